#pragma once
// The ordered batch of source files, a row each: its path and the media
// values the encoder reported for it when it was added. The entry just past
// the rows is the staging slot that receives the reports of the file being
// probed; entries past the rows keep what they held, as the slot must.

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

// One file of the list.
struct SourceRow {
    std::string path;
    // Where below the output folder the row's output goes: the subfolder of
    // the folder it was added through; empty for a file added by itself.
    std::string subfolder;
    double durationSeconds = 0.0;  // report 1
    int32_t frameWidth = 0;        // report 2
    int32_t frameHeight = 0;       // report 3
    double frameRate = 0.0;        // report 4 times 0.0000001
    bool operator==(const SourceRow&) const = default;
};

struct SourceList {
    int32_t count = 0;
    double totalDuration = 0.0;  // sum of durationSeconds of the rows; never recomputed
    bool probeFailed = false;

    // Row i, for i below count; at count, the staging slot.
    SourceRow& row(int32_t i);
    const SourceRow& row(int32_t i) const;
    SourceRow& staging() { return row(count); }
    // The rows, without the slot.
    std::vector<SourceRow>::const_iterator begin() const { return entries_.begin(); }
    std::vector<SourceRow>::const_iterator end() const { return entries_.begin() + count; }

    // Appends the file in the staging slot as a row; the next entry becomes
    // the staging slot.
    bool appendRow(const std::string& filePath, const std::string& rowSubfolder = {});
    // Removes row s, moving the later rows up; false for a bad index.
    bool removeRow(int32_t s);
    // Exchanges rows a and b, each with its values.
    bool swapRows(int32_t a, int32_t b);

private:
    // At least count + 1 entries, so that the staging slot can be written.
    void fit();
    std::vector<SourceRow> entries_ = std::vector<SourceRow>(1);
};

}  // namespace quelvo
