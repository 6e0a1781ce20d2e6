/*
 * Checks that spanPosition turns the seconds ffmpeg reports for one pass into a whole-second
 * position in the whole run. Each pass owns a fraction of the probed length. The last pass may run
 * past that length, while an earlier pass is held to its share. Results are truncated and clamped
 * to the int32 range.
 */
#include <gtest/gtest.h>

#include "encoder/run/PassProgress.h"

using brantixenc::PassSpan;
using brantixenc::spanPosition;

namespace {

// One table row: the span's start and end fractions plus a last-pass flag, the probed length
// (negative when unknown), the pass's reported seconds, and the expected position.
struct Case {
    const char* name;
    PassSpan span;
    double duration;
    double passSeconds;
    int32_t expected;
};

TEST(PassProgress, PassesShareOutTheFilesLength)
{
    // Example: the second of two passes, spanning 0.4 to 1 of 100 s and 50 s in, gives 0.4 × 100 +
    // 50 = 70.
    const Case cases[] = {
        {"a single pass reports its own time", {0, 1, true}, 60, 12.7, 12},
        {"a single pass may outgrow the probed length", {0, 1, true}, 60, 75, 75},
        {"a measuring tenth starts at 0", {0, 0.1, false}, 60, 0, 0},
        {"a measuring tenth at its end", {0, 0.1, false}, 60, 60, 6},
        {"an earlier pass never passes its share", {0, 0.1, false}, 60, 600, 6},
        {"the encode after a measuring tenth starts there", {0.1, 1, true}, 60, 0, 6},
        {"and ends at the full length", {0.1, 1, true}, 60, 60, 60},
        {"first of two passes halfway", {0, 0.4, false}, 100, 50, 20},
        {"second of two passes halfway", {0.4, 1, true}, 100, 50, 70},
        {"an unknown length keeps earlier passes at the start", {0, 0.5, false}, -1, 30, 0},
        {"and the last pass reports as one pass", {0.5, 1, true}, -1, 30, 30},
        {"a negative time from ffmpeg counts as the start", {0, 1, true}, 60, -0.04, 0},
        {"a huge time stays a 32-bit position", {0, 1, true}, 60, 1e12, INT32_MAX},
    };
    // Each row's name is streamed so that a failure identifies its case.
    for (const Case& c : cases)
        EXPECT_EQ(spanPosition(c.span, c.duration, c.passSeconds), c.expected) << c.name;
}

}  // namespace
