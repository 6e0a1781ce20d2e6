#include <gtest/gtest.h>

#include <algorithm>
#include <limits>
#include <string>
#include <vector>

#include "TestFiles.h"
#include "encoding/OutputPaths.h"
#include "encoding/ParallelBatch.h"
#include "encoding/Progress.h"
#include "settings/OutputSettings.h"
#include "sources/SourceList.h"

using namespace quelvo;
using test::TempFolder;
using Outcome = ParallelBatch::Outcome;

namespace {

std::vector<ParallelBatch::Row> rowsOf(const std::vector<double>& durations)
{
    std::vector<ParallelBatch::Row> rows;
    for (size_t i = 0; i < durations.size(); ++i)
        rows.push_back({durations[i], "/out/" + std::to_string(i) + ".avi"});
    return rows;
}

// Steps of a batch, one per line of a table: start, report, finish.
struct Step {
    char what;        // 's' start (row = the one expected), 'r' report, 'f' finish
    int row;
    double position;  // report: position; finish: 0 ok, 1 failed
    uint32_t tick;
    int32_t permille; // report: -1 not taken
    const char* text; // report: the status text when taken
};

void play(ParallelBatch& batch, const std::vector<Step>& steps)
{
    int n = 0;
    for (const Step& s : steps) {
        SCOPED_TRACE("step " + std::to_string(n++));
        if (s.what == 's') {
            EXPECT_EQ(batch.startNext(), s.row);
        } else if (s.what == 'f') {
            batch.finish(s.row, s.position == 0 ? Outcome::Succeeded : Outcome::Failed);
        } else {
            const ProgressStep step = batch.report(s.row, s.position, s.tick);
            EXPECT_EQ(step.taken, s.permille >= 0);
            if (s.permille >= 0) {
                EXPECT_EQ(step.permille, s.permille);
                EXPECT_EQ(step.statusText, s.text);
            }
        }
    }
}

}  // namespace

// Three rows of 60, 60 and 120 s, two at a time: the share is the finished
// durations and the positions of the running rows against 240 s, with the
// one-at-a-time estimate (elapsed / share).
TEST(ParallelBatch, SharesAndEstimatesOfRunsSideBySide)
{
    RunState run;
    run.startTick = 1000;
    ParallelBatch batch(rowsOf({60, 60, 120}), 2, run, 240);
    play(batch, {
        {'s', 0}, {'s', 1}, {'s', -1},  // both slots busy
        {'r', 0, 30, 1000, 125, "Total time:00:00:00;Elapsed time:00:00:00;Finished 12.5%"},
        {'r', 1, 20, 61000, 208, "Total time:00:04:48;Elapsed time:00:01:00;Finished 20.8%"},
        // The same position again from the same run changes nothing ...
        {'r', 1, 20, 62000, -1},
        // ... but from the other run it is news; the bar does not go back.
        {'r', 0, 20, 121000, 208, "Total time:00:09:36;Elapsed time:00:02:00;Finished 20.8%"},
        {'r', 0, 60, 121000, 333, "Total time:00:06:00;Elapsed time:00:02:00;Finished 33.3%"},
        {'f', 0, 0}, {'s', 2},
        {'r', 2, 100, 181000, 750, "Total time:00:04:00;Elapsed time:00:03:00;Finished 75.0%"},
        {'f', 2, 0},
        {'r', 1, 50, 241000, 958, "Total time:00:04:10;Elapsed time:00:04:00;Finished 95.8%"},
        // Beyond its duration: the row is that long, the share stays whole.
        {'r', 1, 61, 242000, 1000, "Total time:00:04:01;Elapsed time:00:04:01;Finished 100.0%"},
        {'f', 1, 0},
    });
    EXPECT_TRUE(batch.over());
    EXPECT_EQ(run.doneSeconds, 241.0);
    EXPECT_EQ(run.currentIndex, 2);
    EXPECT_TRUE(batch.failedRows().empty());
}

// With one slot the batch is the one-at-a-time arithmetic report for
// report, repeated positions included; a row's first report is taken even
// when it repeats the last one of the row before (row 2 starts at 45).
TEST(ParallelBatch, OneSlotIsTheOneAtATimeArithmetic)
{
    const std::vector<double> durations = {60, 45, 200};
    const std::vector<std::vector<double>> positions = {
        {0, 10, 10, 59, 60, 999}, {60, 60, 1, 44, 45}, {45, 0, 100, 100, 199, 201, 5000}};
    RunState viaBatch;
    RunState direct;
    for (int round = 0; round < 2; ++round) {  // the last position carries over
        viaBatch.startTick = direct.startTick = 0xFFFFF000u + round;
        viaBatch.doneSeconds = direct.doneSeconds = 0;
        direct.outgrownSeconds = 0;
        direct.shownPermille = 0;
        ParallelBatch batch(rowsOf(durations), 1, viaBatch, 305);
        uint32_t tick = viaBatch.startTick;
        for (int row = 0; row < 3; ++row) {
            ASSERT_EQ(batch.startNext(), row);
            EXPECT_EQ(batch.startNext(), -1);
            direct.lastPosition = std::numeric_limits<double>::quiet_NaN();
            for (double p : positions[static_cast<size_t>(row)]) {
                tick += 7919;
                const ProgressStep a = batch.report(row, p, tick);
                const ProgressStep b = TakeProgressReport(direct, 305, p, tick, durations[static_cast<size_t>(row)]);
                EXPECT_EQ(a.taken, b.taken) << row << " " << p;
                EXPECT_EQ(a.permille, b.permille) << row << " " << p;
                EXPECT_EQ(a.statusText, b.statusText) << row << " " << p;
                EXPECT_EQ(viaBatch.lastPosition, direct.lastPosition);
            }
            batch.finish(row, Outcome::Succeeded);
            const double over = std::max(0.0, direct.lastPosition - durations[static_cast<size_t>(row)]);
            direct.doneSeconds += durations[static_cast<size_t>(row)] + over;
            direct.outgrownSeconds += over;
            EXPECT_EQ(viaBatch.doneSeconds, direct.doneSeconds);
        }
        EXPECT_TRUE(batch.over());
    }
}

// Failures are named in list order whatever order the runs end in; a stop
// starts nothing more, and what it leaves unfinished is what it deletes.
TEST(ParallelBatch, FailuresStopAndUnfinishedOutputs)
{
    RunState run;
    ParallelBatch batch(rowsOf({10, 10, 10, 10, 10, 10}), 3, run, 60);
    EXPECT_EQ(batch.startNext(), 0);
    EXPECT_EQ(batch.startNext(), 1);
    EXPECT_EQ(batch.startNext(), 2);
    EXPECT_EQ(batch.slotOf(2), 2);
    batch.finish(2, Outcome::Failed);
    batch.finish(0, Outcome::Failed);
    EXPECT_EQ(batch.startNext(), 3);
    EXPECT_EQ(batch.slotOf(3), 0);  // the first free slot
    EXPECT_EQ(batch.startNext(), 4);
    EXPECT_EQ(batch.startNext(), -1);
    EXPECT_EQ(batch.failedRows(), (std::vector<int>{0, 2}));

    // A stop is being asked about: nothing new starts meanwhile.
    batch.finish(1, Outcome::Succeeded);
    batch.setHeld(true);
    EXPECT_EQ(batch.startNext(), -1);
    batch.setHeld(false);
    EXPECT_EQ(batch.waitingRow(), 5);

    batch.stop();
    EXPECT_EQ(batch.startNext(), -1);
    EXPECT_FALSE(batch.over());
    // Row 3 ends by the stop; row 4 is still going when the outputs are asked for.
    batch.finish(3, Outcome::Failed);
    EXPECT_EQ(batch.unfinishedOutputs(), (std::vector<std::string>{"/out/3.avi", "/out/4.avi"}));
    batch.finish(4, Outcome::Succeeded);  // it made it before the stop reached it
    EXPECT_TRUE(batch.over());
    EXPECT_EQ(batch.unfinishedOutputs(), (std::vector<std::string>{"/out/3.avi"}));
    EXPECT_EQ(batch.failedRows(), (std::vector<int>{0, 2}));
    EXPECT_EQ(run.doneSeconds, 50.0);
}

TEST(ParallelBatch, SkippedRowsAndReportsOfRowsNotRunning)
{
    RunState run;
    ParallelBatch batch(rowsOf({10, 20}), 0, run, 30);  // below 1 counts as 1
    EXPECT_EQ(batch.simultaneous(), 1);
    EXPECT_FALSE(batch.report(0, 5, 0).taken);  // not started
    batch.skipNext();
    EXPECT_EQ(batch.startNext(), 1);
    EXPECT_FALSE(batch.report(0, 5, 0).taken);
    batch.finish(1, Outcome::Succeeded);
    EXPECT_TRUE(batch.over());
    EXPECT_TRUE(batch.failedRows().empty());
    EXPECT_EQ(run.doneSeconds, 20.0);
}

// Every name is settled in list order before any run: the three files
// named x.avi get x.avi, x_avi.avi and x_avi_2.avi however their runs end,
// and a source in the output folder is never a target.
TEST(ParallelBatch, OutputNamesAreDecidedInListOrder)
{
    TempFolder dir;
    const std::string out = dir.file("out");
    test::writeText(dir.file("clip.avi"), "source");
    std::filesystem::create_directory(out);
    test::writeText(out + "/clip.avi", "source in the output folder");
    const std::vector<std::string> sources = {dir.file("a/x.avi"), dir.file("b/x.avi"), out + "/clip.avi",
                                              dir.file("c/x.avi"), dir.file("clip.avi")};
    const std::vector<std::string> names = PlanOutputPaths(out, FormatAvi, sources);
    EXPECT_EQ(names, (std::vector<std::string>{out + "/x.avi", out + "/x_avi.avi", out + "/clip_avi.avi",
                                               out + "/x_avi_2.avi", out + "/clip_avi_2.avi"}));
    // Nothing was written while the names were decided.
    EXPECT_FALSE(std::filesystem::exists(out + "/x.avi"));
}

// A probe's reports are held by the probe and reach the staging slot only
// when its row is appended; what it did not report keeps the slot's value.
TEST(ParallelBatch, ProbeRecordTakesReportsByTheStagingSlotRules)
{
    SourceList list;
    list.row(0).frameWidth = 640;
    list.row(0).frameRate = 25;
    ProbeRecord record;
    record.take(1, 3725);
    record.take(3, 480);
    record.take(4, -1);
    record.take(5, 7);
    record.take(2, 0);  // fails the probe, stores nothing
    EXPECT_TRUE(record.failed);
    EXPECT_FALSE(record.values[1]);  // the width
    record.storeInto(list);
    EXPECT_EQ(list.row(0).durationSeconds, 3725.0);
    EXPECT_EQ(list.row(0).frameWidth, 640);
    EXPECT_EQ(list.row(0).frameHeight, 480);
    EXPECT_DOUBLE_EQ(list.row(0).frameRate, 214.7483647);

    ProbeRecord zeroRate;
    zeroRate.take(4, 0);
    EXPECT_TRUE(zeroRate.failed);
    EXPECT_FALSE(zeroRate.values[3]);  // the rate
}
