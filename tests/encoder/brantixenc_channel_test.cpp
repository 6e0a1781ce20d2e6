/*
 * Tests Brantixenc's report channel and the way it ends a run. Each test starts the encoder
 * through EncoderRun, reads its reports, answers them and then checks three things: the exit code,
 * a one-line error text, and that the output folder holds only the finished file or nothing at
 * all. While a report is unanswered, ffmpeg is expected to stand stopped. A stop answer, a lost
 * channel or SIGTERM must end both processes and remove the partial output. In the interruption
 * tests a forked process plays the program side and sends the encoder's pid back over a pipe
 * before it is killed.
 */
#include <gtest/gtest.h>

#include <sys/prctl.h>

#include "protocol/ExitCodes.h"
#include "encoder_harness.h"
#include "format_strings.h"

using namespace encodertest;
namespace exitcode = brantixenc;

namespace {

// The options are copied once into a function-local static, on the first call.
const std::string& dvdOptions()
{
    static const std::string options = kFormatRows[9].options;  // DvdPalAc3: slow enough to catch running
    return options;
}

// The encoder's first child process is taken as its ffmpeg, and eventually polls until one
// appears. If none appears, found stays 0, which every caller rejects with ASSERT_NE.
pid_t ffmpegOf(pid_t encoder)
{
    pid_t found = 0;
    eventually([&] {
        auto children = childrenOf(encoder);
        found = children.empty() ? 0 : children.front();
        return found != 0;
    });
    return found;
}

}  // namespace

// The folder name holds a quote, a non-ASCII letter and brackets, and the file name starts with a
// dash. The checks below require the output to appear under exactly that name.
TEST(BrantixencReports, PositionsRiseToTheEndAndOnlyTheOutputRemains)
{
    TempFolder out;
    const fs::path folder = out.path() / "out 'ü' [1]";
    fs::create_directory(folder);
    const std::string output = (folder / "-lead name.avi").string();
    EncoderRun run(head(Clips::get().longer(), output) + kFormatRows[0].options + " -endpos 0:0:4 0");
    // Every report is answered so that the run goes on to completion, and all the reports received
    // are returned.
    auto reports = run.answerAll();
    ASSERT_EQ(run.wait(), exitcode::kExitOk) << run.errorText();

    ASSERT_GE(reports.size(), 2u);
    // The first report is always position 0, and positions never fall after it.
    EXPECT_EQ(reports.front().value, 0);
    for (size_t i = 0; i < reports.size(); ++i) {
        EXPECT_EQ(reports[i].code, quelvo::kReportPosition);
        if (i > 0) {
            EXPECT_GE(reports[i].value, reports[i - 1].value);
        }
    }
    // -endpos 0:0:4 limits the output to four seconds of the 30.
    EXPECT_GE(reports.back().value, 3);
    EXPECT_LE(reports.back().value, 4);
    // Only the output may remain in the folder, with no temporary or partial files beside it.
    EXPECT_EQ(std::vector<std::string>{"-lead name.avi"}, [&] {
        std::vector<std::string> n;
        for (const auto& e : fs::directory_iterator(folder))
            n.push_back(e.path().filename().string());
        return n;
    }());
    Captured d = runCapture({"ffprobe", "-v", "error", "-show_entries", "format=duration", "-of", "csv=p=0", output});
    ASSERT_EQ(d.exitCode, 0);
    // With csv=p=0, ffprobe prints the bare duration in seconds, which must be 4 within 0.2.
    EXPECT_NEAR(std::stod(d.out), 4.0, 0.2);
}

// DvdPalAc3 is slow enough that ffmpeg is still running at the first report. That lets the test
// watch ffmpeg being paused and resumed.
TEST(BrantixencReports, AWaitingReportPausesFfmpegAndAStopEndsTheRun)
{
    TempFolder out;
    const std::string output = out / "stopped.vob";
    EncoderRun run(head(Clips::get().longer(), output) + dvdOptions() + " -endpos 9:0:0 0");
    auto first = run.nextReport();
    ASSERT_TRUE(first);
    EXPECT_EQ(first->code, quelvo::kReportPosition);
    pid_t ffmpeg = ffmpegOf(run.pid());
    ASSERT_NE(ffmpeg, 0);
    // While the program has not answered, ffmpeg stands still.
    EXPECT_TRUE(eventually([&] { return processState(ffmpeg) == 'T'; })) << processState(ffmpeg);
    run.answer(quelvo::kResultContinue);
    EXPECT_TRUE(eventually([&] { char s = processState(ffmpeg); return s != 'T'; }));

    auto second = run.nextReport();
    ASSERT_TRUE(second);
    EXPECT_GE(second->value, first->value);
    run.answer(quelvo::kResultStop);
    // After a stop, no further report comes and the channel closes.
    EXPECT_FALSE(run.nextReport());
    EXPECT_EQ(run.wait(), exitcode::kExitStopped);
    EXPECT_EQ(run.errorText(), "Brantixenc: stopped at the program's request\n");
    // A state of 0 means that no such process exists any more.
    EXPECT_EQ(processState(ffmpeg), 0);
    EXPECT_EQ(out.names(), std::vector<std::string>{});
}

// How a conversion is interrupted from outside.
enum class Interruption { KillProgramWhileAsking, KillProgramWhileRunning, TerminateEncoder };

class BrantixencInterrupted : public testing::TestWithParam<Interruption> {};

// The names are indexed by the enumerator's value, so they must keep the order of the Interruption
// declaration.
std::string interruptionName(const testing::TestParamInfo<Interruption>& info)
{
    const char* names[] = {"KillProgramWhileAsking", "KillProgramWhileRunning", "TerminateEncoder"};
    return names[int(info.param)];
}

TEST_P(BrantixencInterrupted, LeavesNoProcessAndNoPartialOutput)
{
    // Orphans of the killed program side come to this process, to be waited for.
    ASSERT_EQ(::prctl(PR_SET_CHILD_SUBREAPER, 1), 0);
    TempFolder out;
    const std::string output = out / "interrupted.vob";
    const std::string arguments = head(Clips::get().longer(), output) + dvdOptions() + " -endpos 9:0:0 0";
    const Interruption how = GetParam();

    // The pipe carries the encoder's pid from the forked program side back to this process.
    int toTest[2];
    ASSERT_EQ(::pipe(toTest), 0);
    // The program side in a process of its own, so that it can be killed.
    pid_t program = ::fork();
    // Child branch: with KillProgramWhileAsking, the first report is left unanswered, so the kill
    // arrives while the encoder waits for an answer.
    if (program == 0) {
        ::close(toTest[0]);
        EncoderRun run(arguments);
        pid_t encoder = run.pid();
        run.nextReport();
        if (how != Interruption::KillProgramWhileAsking)
            run.answer(quelvo::kResultContinue);
        ::write(toTest[1], &encoder, sizeof encoder);
        // Keep answering until killed, as the program would.
        while (run.nextReport())
            run.answer(quelvo::kResultContinue);
        ::pause();
        ::_exit(0);
    }
    ::close(toTest[1]);
    // A short or failed read means the child never got its first report.
    pid_t encoder = 0;
    ASSERT_EQ(::read(toTest[0], &encoder, sizeof encoder), ssize_t(sizeof encoder));
    ::close(toTest[0]);
    pid_t ffmpeg = ffmpegOf(encoder);
    ASSERT_NE(ffmpeg, 0);

    // Killing only the program side breaks the report channel. TerminateEncoder sends SIGTERM to
    // the encoder first, so that signal decides the exit code.
    int expected = exitcode::kExitReportChannelLost;
    if (how == Interruption::TerminateEncoder) {
        ::kill(encoder, SIGTERM);
        expected = exitcode::kExitTerminated;
    }
    ::kill(program, SIGKILL);
    ::waitpid(program, nullptr, 0);

    // The encoder was the killed child's child. As subreaper this process inherits it and can reap
    // it here, polling with WNOHANG.
    int status = 0;
    ASSERT_TRUE(eventually([&] { return ::waitpid(encoder, &status, WNOHANG) == encoder; }))
        << "Brantixenc is still running";
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), expected);
    EXPECT_TRUE(eventually([&] { return processState(ffmpeg) == 0; })) << "ffmpeg survived";
    EXPECT_EQ(out.names(), std::vector<std::string>{});
    ::prctl(PR_SET_CHILD_SUBREAPER, 0);
}

// The three Interruption values each run the test once, named through interruptionName.
INSTANTIATE_TEST_SUITE_P(Ways, BrantixencInterrupted,
                         testing::Values(Interruption::KillProgramWhileAsking,
                                         Interruption::KillProgramWhileRunning,
                                         Interruption::TerminateEncoder),
                         interruptionName);

TEST(BrantixencFailures, ExitNonZeroWithAOneLineReason)
{
    TempFolder out;
    const std::string source = Clips::get().standard();
    const std::string aviOptions = kFormatRows[0].options;
    struct Case {
        const char* name;
        std::string arguments;
        bool appendDescriptor;
        int exitCode;
        std::string reasonStart;
    };
    // The closed-descriptor case leaves appendDescriptor false, so its own trailing 987 stands as
    // the report descriptor. The ffmpeg case uses the Mpeg1 row, whose scale filter forces a
    // too-wide frame.
    const Case cases[] = {
        {"junk", "junk", true, exitcode::kExitBadArguments, "Brantixenc: missing tail"},
        {"closed descriptor", head(source, out / "a.avi") + aviOptions + " -endpos 9:0:0 0 987", false,
         exitcode::kExitBadArguments, "Brantixenc: report descriptor 987 is not open"},
        {"unreadable source", head(out / "missing.avi", out / "a.avi") + aviOptions + " -endpos 9:0:0 0", true,
         exitcode::kExitCannotReadSource, "Brantixenc: cannot read"},
        {"missing folder", head(source, out / "no such folder/a.avi") + aviOptions + " -endpos 9:0:0 0", true,
         exitcode::kExitCannotWriteOutput, "Brantixenc: cannot write in the output folder"},
        // MPEG-1 frames are at most 4095 pixels wide: the encoder refuses.
        {"ffmpeg fails", head(source, out / "a.mpg") + kFormatRows[4].options + " -vf scale=4100:100 -endpos 9:0:0 0",
         true, exitcode::kExitEncodingFailed, "Brantixenc: ffmpeg failed (exit status 1): "},
    };
    for (const auto& c : cases) {
        EncoderRun run(c.arguments, c.appendDescriptor);
        run.answerAll();
        EXPECT_EQ(run.wait(), c.exitCode) << c.name;
        std::string err = run.errorText();
        // An rfind starting at 0 that returns 0 is a prefix test.
        EXPECT_EQ(err.rfind(c.reasonStart, 0), 0u) << c.name << ": " << err;
        // Exactly one newline means the reason fits on one line.
        EXPECT_EQ(std::count(err.begin(), err.end(), '\n'), 1) << c.name << ": " << err;
        EXPECT_EQ(out.names(), std::vector<std::string>{}) << c.name;
    }
}
