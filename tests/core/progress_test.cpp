#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "app/AppInfo.h"
#include "encoding/ParallelBatch.h"
#include "encoding/Progress.h"

using namespace quelvo;

namespace {

TEST(Progress, StatusLineBarAndEstimate)
{
    struct Case {
        const char* name;
        double total;       // totalDuration, s
        double done;        // doneSeconds, s
        double position;    // s
        uint32_t startTick;
        uint32_t tick;
        int32_t permille;
        const char* text;
    };
    const Case cases[] = {
        {"second of two 60 s rows at 30 s", 120, 60, 30, 1000, 46000, 750,
         "Total time:00:01:00;Elapsed time:00:00:45;Finished 75.0%"},
        {"half an hour at a quarter", 14400, 0, 3600, 0, 1800000, 250,
         "Total time:02:00:00;Elapsed time:00:30:00;Finished 25.0%"},
        // elapsed * 1000 passes 32 bits after 71 minutes.
        {"two hours at a half", 14400, 3600, 3600, 0, 7200000, 500,
         "Total time:04:00:00;Elapsed time:02:00:00;Finished 50.0%"},
        {"nothing done yet: the total is the estimate", 3725, 0, 0, 500, 500, 0,
         "Total time:01:02:05;Elapsed time:00:00:00;Finished 0.0%"},
        {"tenths truncated", 3, 0, 1, 0, 1000, 333,
         "Total time:00:00:03;Elapsed time:00:00:01;Finished 33.3%"},
        {"the whole batch", 90, 30, 60, 0, 90000, 1000,
         "Total time:00:01:30;Elapsed time:00:01:30;Finished 100.0%"},
        {"tick count wrapped", 100, 0, 50, 0xFFFFFC18u, 0x000003E8u, 500,
         "Total time:00:00:04;Elapsed time:00:00:02;Finished 50.0%"},
        {"hundred hours", 720000, 0, 360000, 0, 360000000u, 500,
         "Total time:200:00:00;Elapsed time:100:00:00;Finished 50.0%"},
    };
    for (const Case& c : cases) {
        RunState run;
        run.startTick = c.startTick;
        run.doneSeconds = c.done;
        const ProgressStep step = TakeProgressReport(run, c.total, c.position, c.tick);
        EXPECT_TRUE(step.taken) << c.name;
        EXPECT_EQ(step.permille, c.permille) << c.name;
        EXPECT_EQ(step.statusText, c.text) << c.name;
        EXPECT_EQ(run.lastPosition, c.position) << c.name;
    }
}

TEST(Progress, IgnoredReports)
{
    RunState run;  // lastPosition starts at 999
    run.doneSeconds = 0;
    const double total = 100;
    struct Step {
        double position;
        bool taken;
        double lastAfter;
    };
    const Step steps[] = {
        {999, false, 999},  // equal to the start value
        {10, true, 10},
        {10, false, 10},    // repeated
        {101, true, 101},   // past the total: the row is that long
        {101, false, 101},
        {-5, false, -5},    // a negative share is nothing to show
        {100, true, 100},   // 1000 permille, held
    };
    for (const Step& s : steps) {
        const ProgressStep step = TakeProgressReport(run, total, s.position, 0);
        EXPECT_EQ(step.taken, s.taken) << s.position;
        EXPECT_EQ(run.lastPosition, s.lastAfter) << s.position;
        if (!s.taken) {
            EXPECT_EQ(step.statusText, "") << s.position;
        }
    }
}

TEST(Progress, EmptyTotalShowsNothing)
{
    // Rows whose probe reported no duration add up to 0 s.
    for (double position : {0.0, 5.0}) {
        RunState run;
        EXPECT_FALSE(TakeProgressReport(run, 0.0, position, 0).taken) << position;
    }
}

// Probed durations that the positions outgrow (a container that only
// guessed the length from a bitrate): one at a time and side by side, the
// share never passes 100 % nor goes back, every report moves the Elapsed
// time on, and the Total time grows to the real length of the run.
TEST(Progress, DurationsThatThePositionsOutgrow)
{
    struct Row {
        double probed, real;
    };
    struct Case {
        const char* name;
        std::vector<Row> rows;
        int slots;  // 0: TakeProgressReport without row durations
    };
    const Case cases[] = {
        {"the reported stream: 6 s probed, 40 s long", {{6, 40}}, 1},
        {"the same without the row's duration", {{6, 40}}, 0},
        {"one at a time, the guessed row first", {{6, 40}, {30, 30}, {10, 12}}, 1},
        {"side by side, the guessed row first", {{6, 40}, {30, 30}, {10, 12}}, 2},
        {"side by side, the guessed row last", {{30, 30}, {20, 20}, {3, 25}}, 2},
        {"side by side, every row outgrown", {{1, 9}, {2, 14}, {1, 7}, {4, 4}}, 3},
    };
    for (const Case& c : cases) {
        RunState run;
        run.startTick = 5000;
        double total = 0;
        for (const Row& r : c.rows)
            total += r.probed;
        std::vector<ParallelBatch::Row> rows;
        for (const Row& r : c.rows)
            rows.push_back({r.probed, "out"});
        ParallelBatch batch(rows, std::max(c.slots, 1), run, total);
        std::vector<double> position(c.rows.size(), 0);
        std::vector<int> running;
        for (int row; (row = batch.startNext()) >= 0;)
            running.push_back(row);

        // Each running row moves on a second of its file every 250 ms, in turn.
        uint32_t tick = run.startTick;
        int32_t shown = 0, reports = 0;
        long long lastTotal = 0;
        while (!running.empty()) {
            for (size_t i = 0; i < running.size();) {
                const int row = running[i];
                tick += 250;
                position[size_t(row)] += 1;
                const ProgressStep step = c.slots ? batch.report(row, position[size_t(row)], tick)
                                                  : TakeProgressReport(run, total, position[size_t(row)], tick);
                ++reports;
                ASSERT_TRUE(step.taken) << c.name << ": report " << reports;
                EXPECT_LE(step.permille, 1000) << c.name;
                EXPECT_GE(step.permille, shown) << c.name << ": went back at report " << reports;
                shown = step.permille;
                int th, tm, ts, eh, em, es, whole, tenth;
                ASSERT_EQ(std::sscanf(step.statusText.c_str(),
                                      "Total time:%d:%d:%d;Elapsed time:%d:%d:%d;Finished %d.%d%%", &th, &tm, &ts,
                                      &eh, &em, &es, &whole, &tenth),
                          8)
                    << step.statusText;
                const long long elapsed = (tick - run.startTick) / 1000, estimate = th * 3600LL + tm * 60 + ts;
                EXPECT_EQ(eh * 3600LL + em * 60 + es, elapsed) << c.name << ": " << step.statusText;
                EXPECT_GE(estimate, elapsed) << c.name << ": " << step.statusText;
                EXPECT_EQ(whole * 10 + tenth, step.permille) << c.name;
                lastTotal = estimate;
                if (position[size_t(row)] >= c.rows[size_t(row)].real) {
                    batch.finish(row, ParallelBatch::Outcome::Succeeded);
                    running.erase(running.begin() + long(i));
                    for (int next; (next = batch.startNext()) >= 0;)
                        running.push_back(next);
                } else {
                    ++i;
                }
            }
        }
        // The last estimate is the run's real length (within a report).
        const long long runSeconds = (tick - run.startTick) / 1000;
        EXPECT_NEAR(double(lastTotal), double(runSeconds), 1.0 + runSeconds * 0.02) << c.name;
        EXPECT_EQ(shown, 1000) << c.name;
    }
}

}  // namespace

namespace {

// A batch of twenty clips of about a second, each reporting only its start
// (position 0), one at a time and side by side: every row's first report is
// taken although the slot's row before reported the same, a finished row
// counts whole at once, and the elapsed time goes on with every step.
TEST(Progress, ShortClipsMoveTheShareRowByRow)
{
    struct Case {
        const char* name;
        int slots;
        std::vector<double> reports;  // what each row reports
    };
    const Case cases[] = {
        {"one at a time, position 0 only", 1, {0}},
        {"one at a time, 0 twice", 1, {0, 0}},
        {"two side by side, position 0 only", 2, {0}},
        {"three side by side, 0 then 1", 3, {0, 1}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const int rowCount = 20;
        RunState run;  // a batch before this one left its last position at 0
        run.lastPosition = 0;
        run.startTick = 1000;
        std::vector<ParallelBatch::Row> rows(rowCount, ParallelBatch::Row{1.0, "out"});
        ParallelBatch batch(rows, c.slots, run, rowCount * 1.0);
        uint32_t tick = run.startTick;
        int finished = 0;
        std::vector<int> running;
        // A row that starts sends its reports at once; the oldest row ends next.
        auto startRows = [&] {
            for (int row; (row = batch.startNext()) >= 0;) {
                running.push_back(row);
                for (size_t i = 0; i < c.reports.size(); ++i) {
                    tick += 300;
                    const ProgressStep step = batch.report(row, c.reports[i], tick);
                    if (i == 0) {
                        EXPECT_TRUE(step.taken) << "row " << row << "'s first report";
                    }
                }
            }
        };
        startRows();
        while (!running.empty()) {
            tick += 700;
            batch.finish(running.front(), ParallelBatch::Outcome::Succeeded);
            running.erase(running.begin());
            ++finished;
            const ProgressStep step = batch.progress(tick);
            ASSERT_TRUE(step.taken) << "after " << finished << " rows";
            EXPECT_GE(step.permille, finished * 1000 / rowCount) << "after " << finished << " rows";
            const std::string elapsed = "Elapsed time:" + TimeText((tick - run.startTick) / 1000) + ";";
            EXPECT_NE(step.statusText.find(elapsed), std::string::npos) << step.statusText;
            startRows();
        }
        EXPECT_EQ(batch.progress(tick).permille, 1000);
    }
}

}  // namespace
