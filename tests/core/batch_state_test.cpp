/*
 * Checks that a batch's state survives a trip through its text form and through the file on disk,
 * with torn or damaged text refused rather than read wrongly. BatchJournal starts from a whole
 * state, then records each row's progress change in a separate log, and ReadBatchState folds that
 * log back into the state. finish then leaves only the state file. The last test fixes where the
 * state folder lies, given the XDG_STATE_HOME and HOME variables.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>
#include <sys/stat.h>
#include <utility>
#include <vector>

#include "TestFiles.h"
#include "encoding/BatchState.h"

using namespace quelvo;
using quelvo::test::readText;
using quelvo::test::TempFolder;
using quelvo::test::writeText;

namespace {

// Four rows, one per progress value, chosen to strain the text form: tabs, a newline, a carriage
// return, a percent sign and non-ASCII letters in names, empty folder and output fields, a
// near-zero duration and a rate with many decimal places.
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
    // Both values of ended must come back, so the flag is part of the text and not implied by the
    // rows.
    for (bool ended : {false, true}) {
        BatchState s = sample();
        s.ended = ended;
        EXPECT_EQ(ParseBatchState(FormatBatchState(s)), s);
    }
    // An empty state with no rows must also round-trip, not be taken for a torn file.
    EXPECT_EQ(ParseBatchState(FormatBatchState(BatchState{})), BatchState{});

    TempFolder dir;
    // The state lies in a nested folder below the temporary one, so the write below has to succeed
    // there.
    const std::string path = BatchStatePath(dir.dir() + "deeper/Quelvo/");
    ASSERT_TRUE(WriteBatchState(path, sample()));
    EXPECT_EQ(ReadBatchState(path), sample());
    // A second write replaces the first whole and leaves no temporary file.
    BatchState later = sample();
    later.rows[1].progress = RowProgress::Done;
    ASSERT_TRUE(WriteBatchState(path, later));
    EXPECT_EQ(ReadBatchState(path), later);
    // Exactly one entry in the folder means no temporary file and no journal log was left beside
    // the state file.
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.dir() + "deeper/Quelvo"),
                            std::filesystem::directory_iterator{}),
              1);
    // A file that is not there reads as no state at all, not as an empty one.
    EXPECT_EQ(ReadBatchState(dir.file("missing")), std::nullopt);
}

// However the file was cut or damaged, it is refused or read whole.
TEST(BatchState, ATornFileIsRefusedOrReadWhole)
{
    const std::string text = FormatBatchState(sample());
    // Every prefix, from the empty one to one byte short, must be refused, so the text must end in
    // something the parser checks before it accepts anything.
    for (size_t n = 0; n <= text.size(); ++n) {
        const std::optional<BatchState> s = ParseBatchState(std::string_view(text).substr(0, n));
        if (n == text.size())
            EXPECT_EQ(s, sample());
        else
            EXPECT_EQ(s, std::nullopt) << "cut at byte " << n;
    }
    for (size_t i = 0; i < text.size(); ++i) {
        std::string damaged = text;
        // Flipping the lowest bit of each byte in turn: a change that would alter the meaning must
        // be caught, and only harmless ones may read as the same state.
        damaged[i] ^= 0x01;
        const std::optional<BatchState> s = ParseBatchState(damaged);
        EXPECT_TRUE(!s || *s == sample()) << "byte " << i << " changed";
    }
    // Empty text, a bare newline, a header alone, a header with an end line but no rows, and a
    // header with another version number are all refused.
    for (const char* junk : {"", "\n", "Quelvo batch 1\n", "Quelvo batch 1\nrunning\nend 0\n",
                             "Quelvo batch 2\nrunning\nend 1\n"})
        EXPECT_EQ(ParseBatchState(junk), std::nullopt) << junk;
}

namespace {

// Returns the file's inode number, or 0 when stat fails; a new number after a change means the
// state file was replaced whole rather than appended to.
ino_t fileId(const std::string& path)
{
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0 ? st.st_ino : 0;
}

}  // namespace

// A long batch of short clips changes rows thousands of times: each change
// must be read back, without the whole list written again for it.
TEST(BatchJournal, EveryChangeIsReadBackWithoutTheRowsWrittenAgain)
{
    // A short batch of 4 rows may be rewritten up to 4 times in 200 changes; a long one of 1000
    // rows only twice in 1200, so most changes must go to the log.
    struct Case { size_t rows; size_t changes; int mostRewrites; };
    for (const Case c : {Case{4, 200, 4}, Case{1000, 1200, 2}}) {
        TempFolder dir;
        const std::string folder = dir.dir() + "Quelvo/";
        const std::string path = BatchStatePath(folder);
        BatchState expected;
        for (size_t i = 0; i < c.rows; ++i)
            expected.rows.push_back({"/v/clip " + std::to_string(i) + ".mov", "", "/o/clip.mp4", 1, 64, 48, 25,
                                     RowProgress::Waiting});
        BatchJournal journal(folder);
        journal.start(expected);
        int rewrites = 0;
        ino_t id = fileId(path);
        for (size_t k = 0; k < c.changes; ++k) {
            // Stepping by 7 spreads the changes over the rows; with 4 rows it visits 0, 3, 2, 1,
            // 0, and so reaches each row.
            const size_t row = (k * 7) % c.rows;
            // The progress value cycles through 1, 2, 3, 1, so consecutive changes differ.
            const auto progress = static_cast<RowProgress>(1 + k % 3);
            journal.setProgress(row, progress);
            expected.rows[row].progress = progress;
            // The state must read back right after every single change, not only at the end.
            ASSERT_EQ(ReadBatchState(path), expected) << c.rows << " rows, change " << k;
            rewrites += std::exchange(id, fileId(path)) != id;
        }
        EXPECT_LE(rewrites, c.mostRewrites) << c.rows << " rows";
        // Finishing marks the batch ended and folds the log into the state file, so the log is
        // gone afterwards.
        journal.finish(true);
        expected.ended = true;
        EXPECT_EQ(ReadBatchState(path), expected);
        EXPECT_FALSE(std::filesystem::exists(BatchLogPath(path)));
    }
}

// However the log was cut or damaged, the state reads as of the last whole
// change before the fault.
TEST(BatchJournal, ACutOrDamagedLogGivesTheStateAsOfAChange)
{
    TempFolder dir;
    const std::string path = BatchStatePath(dir.dir());
    std::vector<BatchState> states{sample()};
    BatchJournal journal(dir.dir());
    journal.start(states[0]);
    for (size_t k = 0; k < 8; ++k) {
        BatchState next = states.back();
        next.rows[k % 4].progress = static_cast<RowProgress>((k + 1) % 4);
        journal.setProgress(k % 4, next.rows[k % 4].progress);
        states.push_back(next);
    }
    // Log layout as the next assertion fixes it: a header line, then one line per change, each
    // ending in a newline.
    const std::string log = readText(BatchLogPath(path));
    // The byte each change's line ends with.
    std::vector<size_t> ends;
    for (size_t i = 0; i < log.size(); ++i)
        if (log[i] == '\n')
            ends.push_back(i);
    ASSERT_EQ(ends.size(), states.size()) << "a header line, then a line per change";
    // Counts the change lines that end before the given byte. A cut at n keeps the lines whose
    // newline lies below n; a flipped byte spoils its own line, newline included. A fault in the
    // header gives 0, the starting state.
    auto wholeLinesBefore = [&](size_t byte) {
        size_t k = 0;
        while (k + 1 < ends.size() && ends[k + 1] < byte)
            ++k;
        return k;
    };
    for (size_t n = 0; n <= log.size(); ++n) {
        writeText(BatchLogPath(path), log.substr(0, n));
        EXPECT_EQ(ReadBatchState(path), states[wholeLinesBefore(n)]) << "cut at byte " << n;
    }
    for (size_t i = 0; i < log.size(); ++i) {
        std::string damaged = log;
        damaged[i] ^= 0x01;
        writeText(BatchLogPath(path), damaged);
        EXPECT_EQ(ReadBatchState(path), states[wholeLinesBefore(i)]) << "byte " << i << " changed";
    }

    // A log left from another state (cut off before its own log began)
    // changes nothing in it.
    BatchState other = sample();
    other.rows.pop_back();
    ASSERT_TRUE(WriteBatchState(path, other));
    // The old log is put back beside the new state, which must ignore it.
    writeText(BatchLogPath(path), log);
    EXPECT_EQ(ReadBatchState(path), other);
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
    // getenv's results are copied into strings, since setenv may reuse the memory they point to.
    const char* oldState = std::getenv("XDG_STATE_HOME");
    const std::string keepState = oldState ? oldState : "";
    const std::string keepHome = std::getenv("HOME") ? std::getenv("HOME") : "";
    // An absolute XDG_STATE_HOME is used with or without its trailing slash; unset or relative,
    // HOME with .local/state is used. Each case ends in Quelvo/.
    for (const Case& c : cases) {
        if (c.stateHome)
            ::setenv("XDG_STATE_HOME", c.stateHome, 1);
        else
            ::unsetenv("XDG_STATE_HOME");
        ::setenv("HOME", c.home, 1);
        EXPECT_EQ(BatchStateFolder(), c.folder);
    }
    // Restores both variables so later tests see the environment as it was.
    if (oldState)
        ::setenv("XDG_STATE_HOME", keepState.c_str(), 1);
    else
        ::unsetenv("XDG_STATE_HOME");
    ::setenv("HOME", keepHome.c_str(), 1);
}
