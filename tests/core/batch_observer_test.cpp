#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "encoding/BatchObserver.h"
#include "encoding/ParallelBatch.h"

using namespace quelvo;
using Outcome = ParallelBatch::Outcome;

TEST(BatchObserver, SummaryTexts)
{
    struct Case {
        BatchEnding ending;
        int files, converted, failed;
        uint32_t ms;
        const char* text;
    };
    const Case cases[] = {
        {BatchEnding::Accomplished, 12, 12, 0, 2467999, "12 files converted in 00:41:07"},
        {BatchEnding::Accomplished, 1, 1, 0, 41000, "1 file converted in 00:00:41"},
        {BatchEnding::WithFailures, 12, 10, 2, 2467000, "10 files converted, 2 failed, in 00:41:07"},
        {BatchEnding::WithFailures, 3, 0, 3, 5000, "3 files failed in 00:00:05"},
        {BatchEnding::WithFailures, 1, 0, 1, 0, "1 file failed in 00:00:00"},
        {BatchEnding::Stopped, 12, 3, 0, 602000, "Stopped: 3 of 12 files converted in 00:10:02"},
        {BatchEnding::Stopped, 12, 3, 1, 602000, "Stopped: 3 of 12 files converted, 1 failed, in 00:10:02"},
        {BatchEnding::Stopped, 1, 0, 0, 3000, "Stopped: 0 of 1 file converted in 00:00:03"},
        // Hours are not wrapped, as in the completion box.
        {BatchEnding::Accomplished, 99, 99, 0, 360000000, "99 files converted in 100:00:00"},
        // The program is closing: nothing to say.
        {BatchEnding::Exiting, 5, 2, 0, 1000, ""},
    };
    for (const Case& c : cases) {
        BatchSummary s;
        s.ending = c.ending;
        s.files = c.files;
        s.converted = c.converted;
        s.failed = c.failed;
        s.elapsedMs = c.ms;
        EXPECT_EQ(BatchSummaryText(s), c.text);
    }
}

// Counts of a batch of five rows, two at a time, through a failure, a
// success and a stop.
TEST(BatchObserver, CountsFollowTheBatch)
{
    RunState run;
    std::vector<ParallelBatch::Row> rows;
    for (int i = 0; i < 5; ++i)
        rows.push_back({10.0, "/out/" + std::to_string(i) + ".avi"});
    ParallelBatch batch(rows, 2, run, 50);
    auto counts = [&] {
        const BatchCounts c = CountBatch(batch);
        EXPECT_EQ(FilesLeft(batch), c.left);
        return std::vector<int>{c.files, c.converted, c.failed, c.left};
    };
    EXPECT_EQ(counts(), (std::vector<int>{5, 0, 0, 5}));
    EXPECT_EQ(batch.startNext(), 0);
    EXPECT_EQ(batch.startNext(), 1);
    EXPECT_EQ(counts(), (std::vector<int>{5, 0, 0, 5}));  // running rows are left
    batch.finish(1, Outcome::Failed);
    EXPECT_EQ(counts(), (std::vector<int>{5, 0, 1, 4}));
    batch.finish(0, Outcome::Succeeded);
    EXPECT_EQ(counts(), (std::vector<int>{5, 1, 1, 3}));
    EXPECT_EQ(batch.startNext(), 2);
    EXPECT_EQ(batch.startNext(), 3);
    batch.finish(2, Outcome::Succeeded);
    EXPECT_EQ(counts(), (std::vector<int>{5, 2, 1, 2}));
    // A stop: the running row is stopped, neither converted nor failed, and
    // the last row never starts (it stays left).
    batch.stop();
    batch.finish(3, Outcome::Failed);
    EXPECT_TRUE(batch.over());
    EXPECT_EQ(counts(), (std::vector<int>{5, 2, 1, 1}));
}

TEST(BatchObserver, CountsOfAFinishedBatch)
{
    RunState run;
    ParallelBatch batch({{10.0, "/out/a.avi"}, {10.0, ""}, {10.0, "/out/c.avi"}}, 1, run, 30);
    for (int row = 0; row < 3; ++row) {
        ASSERT_EQ(batch.startNext(), row);
        // A row without an output name fails at once, as the run does it.
        batch.finish(row, batch.row(row).output.empty() ? Outcome::Failed : Outcome::Succeeded);
    }
    const BatchCounts c = CountBatch(batch);
    EXPECT_EQ(c.converted, 2);
    EXPECT_EQ(c.failed, 1);
    EXPECT_EQ(c.left, 0);
}

// The throttle: the first value at once, then at most one per interval; a
// share never goes back; nothing new is not sent; the clock may wrap.
TEST(BatchObserver, ProgressThrottle)
{
    struct Step {
        double share;
        int left;
        uint32_t tick;
        bool taken;
        double published;
    };
    const Step steps[] = {
        {0.10, 3, 0xFFFFFF00u, true, 0.10},   // first: at once
        {0.20, 3, 0xFFFFFF80u, false, 0.20},  // 128 ms later: held back
        {0.25, 2, 0xFFFFFFF9u, false, 0.25},  // 249 ms: a file done, still held back
        {0.30, 2, 0x000000FAu, true, 0.30},   // 506 ms, across the wrap
        {0.20, 2, 0x00000300u, false, 0.30},  // a smaller share than published: nothing new
        {0.20, 1, 0x00000400u, true, 0.30},   // a file done: published, at the share before
        {std::nan(""), 1, 0x00001000u, false, 0.30},
        {1.70, 0, 0x00002000u, true, 1.0},    // clamped to the whole
    };
    ProgressThrottle throttle;
    int n = 0;
    for (const Step& s : steps) {
        SCOPED_TRACE("step " + std::to_string(n++));
        double share = s.share;
        EXPECT_EQ(throttle.take(&share, s.left, s.tick), s.taken);
        if (s.taken) {
            EXPECT_DOUBLE_EQ(share, s.published);
        }
    }
    // A new batch starts from nothing.
    throttle.reset();
    double share = 0.05;
    EXPECT_TRUE(throttle.take(&share, 4, 0x00002001u));
    EXPECT_DOUBLE_EQ(share, 0.05);
}
