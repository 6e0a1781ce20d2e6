#pragma once
// A file's work may take several ffmpeg passes (a measuring read, a first
// pass, the encode). The program sees one position that goes from 0 to the
// file's length across all of them, so each pass covers a share of it.

#include <cstdint>

namespace brantixenc {

struct PassSpan {
    double from = 0;  // shares of the file's work, 0..1
    double to = 1;
    // Only the last pass may report past the probed length: there the real
    // length is known to be longer, and the program lets the row grow.
    bool last = true;
};

// The position to report for a pass that has reached passSeconds of a file
// the probe found durationSeconds long (0 or less: not known).
int32_t spanPosition(const PassSpan& span, double durationSeconds, double passSeconds);

}  // namespace brantixenc
