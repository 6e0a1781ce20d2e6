#pragma once
// The ordered batch of source files with the media values the encoder
// reported for each when it was added. Row i and entry i of every table
// describe the same file; the entry at index count is the staging slot that
// receives the reports of the file being probed.

#include <array>
#include <climits>
#include <cstdint>
#include <optional>
#include <string>

namespace quelvo {

constexpr int kSourceCapacity = 99;

struct SourceList;

// What one probe reported, held until its file's row is appended: probes
// side by side cannot share the staging slot.
struct ProbeRecord {
    bool failed = false;
    std::optional<double> duration;
    std::optional<int32_t> width;
    std::optional<int32_t> height;
    std::optional<double> frameRate;

    // A report with code 1..4, taken by the rules of the staging slot: a
    // duration, width or height of 0 or less, or a rate of 0, fails the
    // probe and stores nothing; a negative rate counts as 2147483647.
    // Other codes change nothing.
    void take(uint32_t code, int32_t value);
    // Into the staging slot, only what was reported: the rest keeps what
    // the slot held. Nothing when the list is full.
    void storeInto(SourceList& list) const;
};

struct SourceList {
    int32_t count = 0;
    double totalDuration = 0.0;  // sum of durationSeconds of the rows; never recomputed
    bool probeFailed = false;
    std::array<double, kSourceCapacity> durationSeconds{};
    std::array<int32_t, kSourceCapacity> frameWidth{};
    std::array<int32_t, kSourceCapacity> frameHeight{};
    std::array<double, kSourceCapacity> frameRate{};
    std::array<std::string, kSourceCapacity> path{};

    bool full() const { return count >= kSourceCapacity; }

    // Appends the file in the staging slot as a row; false when the list is full.
    bool appendRow(const std::string& filePath);
    // Removes row s, moving the later entries down; false for a bad index.
    bool removeRow(int32_t s);
    // Exchanges the entries (path and values) of rows a and b.
    bool swapRows(int32_t a, int32_t b);
};

}  // namespace quelvo
