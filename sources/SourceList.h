#pragma once
// The ordered batch of source files with the media values the encoder
// reported for each when it was added. Row i and entry i of every table
// describe the same file; the entry at index count is the staging slot that
// receives the reports of the file being probed. The tables grow with the
// list: each holds at least count + 1 entries.

#include <array>
#include <climits>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace quelvo {

struct SourceList;

// A probe report (code 1..4) as the value stored for it: nullopt when the
// value fails the probe (a duration, width or height of 0 or less, a rate
// of 0); a negative rate counts as 2147483647. Codes outside 1..4 give
// nullopt too: callers check the code first.
std::optional<double> ProbeReportValue(uint32_t code, int32_t value);
// Stores a value of probe report `code` (1..4) in the staging slot.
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
    // the slot held.
    void storeInto(SourceList& list) const;
};

struct SourceList {
    int32_t count = 0;
    double totalDuration = 0.0;  // sum of durationSeconds of the rows; never recomputed
    bool probeFailed = false;
    std::vector<double> durationSeconds = std::vector<double>(1);
    std::vector<int32_t> frameWidth = std::vector<int32_t>(1);
    std::vector<int32_t> frameHeight = std::vector<int32_t>(1);
    std::vector<double> frameRate = std::vector<double>(1);
    std::vector<std::string> path = std::vector<std::string>(1);
    // Where below the output folder the row's output goes: the subfolder of
    // the folder it was added through; empty for a file added by itself.
    std::vector<std::string> subfolder = std::vector<std::string>(1);

    // Appends the file in the staging slot as a row; the next entry of every
    // table becomes the staging slot.
    bool appendRow(const std::string& filePath, const std::string& rowSubfolder = {});
    // Removes row s, moving the later entries down; false for a bad index.
    bool removeRow(int32_t s);
    // Exchanges the entries (path and values) of rows a and b.
    bool swapRows(int32_t a, int32_t b);
    // Every table at least count + 1 entries long, so the staging slot can
    // be written.
    void fitTables();
};

}  // namespace quelvo
