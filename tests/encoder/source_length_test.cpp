// How the probe finds a source's length where the container's is not to be
// trusted: which way for which container, where joined pieces show, and the
// length counted from packets.

#include <gtest/gtest.h>

#include <cmath>

#include "encoder/probe/SourceProbe.h"

using namespace brantixenc;

TEST(SourceLength, TheWayIsChosenFromTheContainersWord)
{
    constexpr int64_t kMb = 1 << 20;
    struct Case {
        const char* name;
        LengthClues clues;
        LengthSource expected;
    };
    using L = LengthSource;
    const Case cases[] = {
        {"an MP4", {false, true, false, false, 40 * kMb, false}, L::Container},
        {"a TS of one piece", {false, true, false, false, 900 * kMb, true}, L::Container},
        {"a TS joined end to end", {false, true, false, true, 900 * kMb, true}, L::ReadThrough},
        {"a small raw .m2v", {true, true, true, false, 20 * kMb, true}, L::ReadThrough},
        // The last megabytes of a raw stream tell nothing of where they are.
        {"a raw .m2v over 64 MB", {true, true, true, false, 300 * kMb, true}, L::ReadThrough},
        {"a raw .h264 without length or bitrate", {true, false, false, false, 5 * kMb, true}, L::ReadThrough},
        {"a file without a length", {false, false, false, false, 5 * kMb, true}, L::ReadThrough},
        {"a program stream guessed from its bitrate", {false, true, true, false, 20 * kMb, true}, L::ReadThrough},
        {"a large one", {false, true, true, false, 300 * kMb, true}, L::Tail},
        {"a large one that cannot seek", {false, true, true, false, 300 * kMb, false}, L::ReadThrough},
    };
    for (const Case& c : cases)
        EXPECT_EQ(lengthSource(c.clues), c.expected) << c.name;
}

TEST(SourceLength, TimesThatGoBackAreJoinedPieces)
{
    struct Case {
        std::vector<double> sampled;
        bool restart;
    };
    const Case cases[] = {
        {{1.4, 12.0, 23.5, 35.1, 46.0, 57.9, 69.2, 80.0}, false},
        {{1.4, 1.2, 2.0, 13.0}, false},  // pictures out of order near each other
        {{1.4, 2.9, 0.5, 2.0, 1.1, 2.5, 0.8, 2.2}, true},  // 3 s pieces
        {{1.4, 23.0, 44.0, 1.6, 22.0, 43.0}, true},         // two pieces
        {{95000.0, 95020.0, 0.4, 19.0}, true},              // a clock that starts high
        {{}, false},
        {{7.0}, false},
    };
    for (const Case& c : cases) {
        std::string text;
        for (double t : c.sampled)
            text += std::to_string(t) + " ";
        EXPECT_EQ(timesRestart(c.sampled), c.restart) << text;
    }
}

TEST(SourceLength, PlayedLengthCountsStepsAndJoinsPieces)
{
    // 25 fps, 2 s pieces: each joined piece starts its clock at 1.4 s again.
    PlayedLength joined(0.04);
    for (int piece = 0; piece < 5; ++piece)
        for (int frame = 0; frame < 50; ++frame)
            joined.add(1.4 + frame * 0.04, 0.04);
    EXPECT_NEAR(joined.seconds(), 10.0, 1e-9);

    // A raw stream: no times, one frame each.
    PlayedLength raw(1.0 / 25);
    for (int frame = 0; frame < 250; ++frame)
        raw.add(std::nullopt);
    EXPECT_NEAR(raw.seconds(), 10.0, 1e-9);

    // A packet without a time between two with times counts once.
    PlayedLength mixed(0.04);
    for (std::optional<double> at : {std::optional<double>(0.0), std::optional<double>(), std::optional<double>(0.08)})
        mixed.add(at);
    EXPECT_NEAR(mixed.seconds(), 0.12, 1e-9);

    // A pause of a second in one recording is kept; a jump of an hour is a join.
    PlayedLength paused(0.04);
    for (double at : {0.0, 0.04, 1.04, 1.08, 3601.08, 3601.12})
        paused.add(at);
    EXPECT_NEAR(paused.seconds(), 1.08 + 0.04 + 0.04 + 0.04, 1e-9);
    EXPECT_EQ(paused.packets(), 6);
    EXPECT_EQ(PlayedLength(0.04).seconds(), 0);
}
