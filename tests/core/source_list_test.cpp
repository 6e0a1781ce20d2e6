#include <gtest/gtest.h>

#include <numeric>
#include <string>
#include <vector>

#include "sources/SourceList.h"

using namespace quelvo;

namespace {

struct Media {
    std::string path;
    double duration;
    int32_t width;
    int32_t height;
    double rate;
    bool operator==(const Media&) const = default;
};

// What a probe with every report leaves in the staging slot.
void stage(SourceList& list, const Media& m)
{
    list.row(list.count).durationSeconds = m.duration;
    list.row(list.count).frameWidth = m.width;
    list.row(list.count).frameHeight = m.height;
    list.row(list.count).frameRate = m.rate;
}

Media row(const SourceList& list, int i)
{
    return {list.row(i).path, list.row(i).durationSeconds, list.row(i).frameWidth, list.row(i).frameHeight,
            list.row(i).frameRate};
}

std::vector<Media> rows(const SourceList& list)
{
    std::vector<Media> out;
    for (int i = 0; i < list.count; ++i)
        out.push_back(row(list, i));
    return out;
}

double sum(const SourceList& list)
{
    return std::accumulate(list.begin(), list.end(), 0.0,
                           [](double total, const SourceRow& r) { return total + r.durationSeconds; });
}

const Media kA{"/v/a.avi", 60, 640, 480, 25};
const Media kB{"/v/b b.mpg", 3725, 352, 288, 29.97};
const Media kC{"/v/c.wmv", 10, 320, 240, 15};
const Media kD{"/v/d.asf", 360000, 720, 576, 214.7483647};

class SourceListTest : public ::testing::Test {
protected:
    void add(const Media& m)
    {
        stage(list, m);
        ASSERT_TRUE(list.appendRow(m.path));
    }
    SourceList list;
};

TEST_F(SourceListTest, RowsKeepTheirValuesThroughRemovesAndSwaps)
{
    struct Op {
        enum Kind { Remove, Swap } kind;
        int a, b;
        std::vector<Media> after;
    };
    for (const Media& m : {kA, kB, kC, kD})
        add(m);
    const Op ops[] = {
        {Op::Swap, 0, 1, {kB, kA, kC, kD}},
        {Op::Swap, 3, 2, {kB, kA, kD, kC}},
        {Op::Remove, 1, 0, {kB, kD, kC}},
        {Op::Remove, 2, 0, {kB, kD}},
        {Op::Swap, 1, 0, {kD, kB}},
        {Op::Remove, 0, 0, {kB}},
        {Op::Remove, 0, 0, {}},
    };
    for (const Op& op : ops) {
        const bool ok = op.kind == Op::Remove ? list.removeRow(op.a) : list.swapRows(op.a, op.b);
        EXPECT_TRUE(ok);
        EXPECT_EQ(rows(list), op.after);
        EXPECT_EQ(list.totalDuration, sum(list));
    }
    EXPECT_EQ(list.totalDuration, 0.0);
}

TEST_F(SourceListTest, BadIndicesChangeNothing)
{
    add(kA);
    add(kB);
    const auto before = rows(list);
    EXPECT_FALSE(list.removeRow(-1));
    EXPECT_FALSE(list.removeRow(2));
    EXPECT_FALSE(list.swapRows(0, 2));
    EXPECT_FALSE(list.swapRows(-1, 0));
    EXPECT_EQ(rows(list), before);
    EXPECT_EQ(list.totalDuration, kA.duration + kB.duration);
}

TEST_F(SourceListTest, StagingSlotKeepsWhatNoReportOverwrote)
{
    // A probe that reports nothing into a slot never used: zeros.
    ASSERT_TRUE(list.appendRow("/v/silent.avi"));
    EXPECT_EQ(row(list, 0), (Media{"/v/silent.avi", 0, 0, 0, 0}));

    add(kA);
    add(kB);
    add(kC);
    // Removing B moves C down; the slot behind the rows still holds C's values.
    ASSERT_TRUE(list.removeRow(2));
    ASSERT_TRUE(list.appendRow("/v/unreported.avi"));
    EXPECT_EQ(row(list, 3), (Media{"/v/unreported.avi", kC.duration, kC.width, kC.height, kC.rate}));
    EXPECT_EQ(list.totalDuration, sum(list));

    // A probe that reports the duration only keeps the slot's frame values.
    list.removeRow(3);
    list.row(list.count).durationSeconds = 5;
    ASSERT_TRUE(list.appendRow("/v/partial.avi"));
    EXPECT_EQ(row(list, 3), (Media{"/v/partial.avi", 5, kC.width, kC.height, kC.rate}));
}

// No fixed capacity: a hundredth row and far beyond go in, and the tables
// stay in step however the rows are moved and removed.
TEST_F(SourceListTest, HoldsTenThousandRows)
{
    constexpr int kRows = 10000;
    for (int i = 0; i < kRows; ++i)
        add({"/v/" + std::to_string(i), double(i % 7), i, i + 1, i * 0.5});
    EXPECT_EQ(list.count, kRows);
    EXPECT_EQ(row(list, 99), (Media{"/v/99", 99 % 7, 99, 100, 49.5}));
    EXPECT_EQ(list.totalDuration, sum(list));

    ASSERT_TRUE(list.swapRows(0, kRows - 1));
    ASSERT_TRUE(list.removeRow(50));
    EXPECT_EQ(list.count, kRows - 1);
    EXPECT_EQ(row(list, 0), (Media{"/v/9999", 9999 % 7, 9999, 10000, 4999.5}));
    EXPECT_EQ(row(list, 50), (Media{"/v/51", 51 % 7, 51, 52, 25.5}));
    EXPECT_EQ(row(list, kRows - 2), (Media{"/v/0", 0, 0, 1, 0}));
    EXPECT_EQ(list.totalDuration, sum(list));
    EXPECT_FALSE(list.removeRow(kRows - 1));
}

}  // namespace
