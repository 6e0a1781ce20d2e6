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

// A probe report (code 1..4) as the value stored for it: nullopt when the
// value fails the probe (a duration, width or height of 0 or less, a rate
// of 0); a negative rate counts as 2147483647. Codes outside 1..4 give
// nullopt too: callers check the code first.
std::optional<double> ProbeReportValue(uint32_t code, int32_t value);
// Stores a value of probe report `code` (1..4) in the staging slot; nothing
// when the list is full.
void StoreProbeValue(SourceList& list, uint32_t code, double value);

// What one probe reported, held until its file's row is appended: probes
// side by side cannot share the staging slot.
struct ProbeRecord {
    bool failed = false;
    std::array<std::optional<double>, 4> values;  // reports 1..4, as stored

    // A report with code 1..4, by ProbeReportValue: a failing value fails the
    // probe and keeps nothing. Other codes change nothing.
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
