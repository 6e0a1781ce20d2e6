#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>

#include "TestFiles.h"
#include "encoding/BatchState.h"

using namespace quelvo;
using quelvo::test::TempFolder;

namespace {

BatchState sample()
{
    BatchState s;
    s.rows = {
        {"/v/DCIM/2024/07/IMG_1.MOV", "2024/07", "/o/2024/07/IMG_1.mp4", 3725.5, 1920, 1080,
         29.97002997, RowProgress::Done},
        // Names may hold the bytes the file uses to separate things.
        {"/v/odd\tname%41\nline\r.mov", "a\tb", "/o/a\tb/odd.mp4", 0, 0, 0, 0, RowProgress::Running},
        {"/v/l'été.avi", "", "/o/l'été_avi.mp4", 1e-7, 7680, 4320, 214.7483647, RowProgress::Failed},
        {"/v/last.mkv", "", "", 60, 160, 120, 25, RowProgress::Waiting},
    };
    return s;
}

}  // namespace

TEST(BatchState, ReadsBackWhatItWrote)
{
    for (bool ended : {false, true}) {
        BatchState s = sample();
        s.ended = ended;
        EXPECT_EQ(ParseBatchState(FormatBatchState(s)), s);
    }
    EXPECT_EQ(ParseBatchState(FormatBatchState(BatchState{})), BatchState{});

    TempFolder dir;
    const std::string path = BatchStatePath(dir.dir() + "deeper/Quelvo/");
    ASSERT_TRUE(WriteBatchState(path, sample()));
    EXPECT_EQ(ReadBatchState(path), sample());
    // A second write replaces the first whole and leaves no temporary file.
    BatchState later = sample();
    later.rows[1].progress = RowProgress::Done;
    ASSERT_TRUE(WriteBatchState(path, later));
    EXPECT_EQ(ReadBatchState(path), later);
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.dir() + "deeper/Quelvo"),
                            std::filesystem::directory_iterator{}),
              1);
    EXPECT_EQ(ReadBatchState(dir.file("missing")), std::nullopt);
}

// However the file was cut or damaged, it is refused or read whole.
TEST(BatchState, ATornFileIsRefusedOrReadWhole)
{
    const std::string text = FormatBatchState(sample());
    for (size_t n = 0; n <= text.size(); ++n) {
        const std::optional<BatchState> s = ParseBatchState(std::string_view(text).substr(0, n));
        if (n == text.size())
            EXPECT_EQ(s, sample());
        else
            EXPECT_EQ(s, std::nullopt) << "cut at byte " << n;
    }
    for (size_t i = 0; i < text.size(); ++i) {
        std::string damaged = text;
        damaged[i] ^= 0x01;
        const std::optional<BatchState> s = ParseBatchState(damaged);
        EXPECT_TRUE(!s || *s == sample()) << "byte " << i << " changed";
    }
    for (const char* junk : {"", "\n", "Quelvo batch 1\n", "Quelvo batch 1\nrunning\nend 0\n",
                             "Quelvo batch 2\nrunning\nend 1\n"})
        EXPECT_EQ(ParseBatchState(junk), std::nullopt) << junk;
}

TEST(BatchState, LiesInTheUsersStateFolder)
{
    struct Case { const char* stateHome; const char* home; const char* folder; };
    const Case cases[] = {
        {"/xdg/state", "/home/ann", "/xdg/state/Quelvo/"},
        {"/xdg/state/", "/home/ann", "/xdg/state/Quelvo/"},
        {nullptr, "/home/ann", "/home/ann/.local/state/Quelvo/"},
        {"relative", "/home/ann/", "/home/ann/.local/state/Quelvo/"},
    };
    const char* oldState = std::getenv("XDG_STATE_HOME");
    const std::string keepState = oldState ? oldState : "";
    const std::string keepHome = std::getenv("HOME") ? std::getenv("HOME") : "";
    for (const Case& c : cases) {
        if (c.stateHome)
            ::setenv("XDG_STATE_HOME", c.stateHome, 1);
        else
            ::unsetenv("XDG_STATE_HOME");
        ::setenv("HOME", c.home, 1);
        EXPECT_EQ(BatchStateFolder(), c.folder);
    }
    if (oldState)
        ::setenv("XDG_STATE_HOME", keepState.c_str(), 1);
    else
        ::unsetenv("XDG_STATE_HOME");
    ::setenv("HOME", keepHome.c_str(), 1);
}
