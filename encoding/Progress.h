#pragma once
// Turns a progress report of the encoder (the position reached in the file
// being converted) into the share of the batch done, the elapsed time and the
// estimated total time, as the progress window shows them.

#include <cstdint>
#include <string>

#include "encoding/RunState.h"

namespace quelvo {

// The progress window's text when a batch starts (a comma after the first
// time, unlike the live text).
extern const char* const kInitialStatusText;

struct ProgressStep {
    bool taken = false;   // false: the report changes nothing on screen
    int32_t permille = 0; // bar position, 0..1000
    std::string statusText;
};

// Takes one report of `position` seconds within the file being converted at
// clock value `tick` (milliseconds). A position equal to the last one taken
// is not taken, nor a share below 0 (or none for an empty total); every
// report but a repeated one becomes run.lastPosition. A position past the
// row's duration (a length the probe could only estimate) makes the row and
// the total that much longer (without rowDuration, the total at least as long
// as the batch done): the share never passes 1000 permille nor goes back,
// while the elapsed time and the estimate go on.
ProgressStep TakeProgressReport(RunState& run, double totalDuration, double position,
                                uint32_t tick, double rowDuration = -1);

// The share-done half of a report: `doneSeconds` of the batch done (the
// finished files and the positions reached in the running ones) against
// `totalDuration`, `elapsed` milliseconds after the start. Not taken for a
// share below 0 or none (an empty total). The share is at most 1000 permille
// and at least `shownPermille`, what the bar already showed.
ProgressStep ShareProgress(double doneSeconds, double totalDuration, uint32_t elapsed,
                           int32_t shownPermille = 0);

// "Total time:%s;Elapsed time:%s;Finished %d.%01d%%".
std::string ProgressStatusText(uint64_t estimateMs, uint32_t elapsedMs, int32_t permille);

}  // namespace quelvo
