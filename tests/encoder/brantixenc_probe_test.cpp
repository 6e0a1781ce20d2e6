#include <gtest/gtest.h>

#include <sys/stat.h>

#include <fstream>

#include "protocol/ExitCodes.h"
#include "encoder_harness.h"
#include "format_strings.h"
#include "program_arguments.h"

using namespace encodertest;

namespace {

// A probe run gets the full string of the current settings, as the program builds it.
std::string probeArguments(const std::string& source)
{
    return head(source, "/nonexistent folder/unused.avi") + kFormatRows[0].options + " -endpos 9:0:0 1";
}

void writeFile(const std::string& path, const std::string& bytes)
{
    std::ofstream(path, std::ios::binary) << bytes;
}

}  // namespace

TEST(BrantixencProbe, ReportsTheMediaValuesOfReadableClips)
{
    TempFolder folder;
    // Paths with blanks, apostrophes, brackets, UTF-8 and a leading dash.
    const std::string odd = folder / "-clip 'ü' [1] (2).avi";
    fs::copy_file(Clips::get().ntsc(), odd);
    const std::string shortClip = folder / "short.mpg";
    makeClip(shortClip, "testsrc=size=96x72:rate=25:duration=0.4", "", {"-c:v", "mpeg1video"});

    struct Case {
        std::string path;
        int32_t duration, width, height;
        std::vector<int32_t> rates;  // 29.97 fps may round either way
    };
    const Case cases[] = {
        {odd, 2, 160, 120, {299700299, 299700300}},
        {Clips::get().standard(), 2, 160, 120, {250000000}},
        {Clips::get().vga(), 1, 640, 480, {250000000}},
        {shortClip, 1, 96, 72, {250000000}},  // 0.4 s is still a readable clip
    };
    for (const auto& c : cases) {
        EncoderRun run(probeArguments(c.path));
        auto reports = run.answerAll();
        EXPECT_EQ(run.wait(), brantixenc::kExitOk) << c.path << ": " << run.errorText();
        ASSERT_EQ(reports.size(), 4u) << c.path;
        EXPECT_EQ(reports[0], (quelvo::Report{quelvo::kReportDuration, c.duration})) << c.path;
        EXPECT_EQ(reports[1], (quelvo::Report{quelvo::kReportWidth, c.width})) << c.path;
        EXPECT_EQ(reports[2], (quelvo::Report{quelvo::kReportHeight, c.height})) << c.path;
        EXPECT_EQ(reports[3].code, quelvo::kReportFrameRate);
        EXPECT_NE(std::find(c.rates.begin(), c.rates.end(), reports[3].value), c.rates.end())
            << c.path << ": " << reports[3].value;
    }
    EXPECT_FALSE(fs::exists("/nonexistent folder"));
}

TEST(BrantixencProbe, ReportsAZeroDurationForFilesItCannotRead)
{
    TempFolder folder;
    const std::string empty = folder / "empty.avi";
    writeFile(empty, "");
    const std::string text = folder / "notes.avi";
    writeFile(text, "These are not the frames you are looking for.\nJust some text.\n");
    // An AVI header followed by junk where the stream headers should be.
    const std::string corrupt = folder / "corrupt.avi";
    std::string junk = std::string("RIFF\x00\x10\x00\x00" "AVI LIST\x00\x01\x00\x00" "hdrlavih", 28);
    for (size_t i = 0; i < 65536; ++i)
        junk += char((i * 7919 + 13) % 251);
    writeFile(corrupt, junk);
    const std::string soundOnly = folder / "sound.avi";
    makeClip(soundOnly, "sine=frequency=440:sample_rate=44100:duration=1", "", {"-c:a", "libmp3lame"});

    for (const std::string& path : {empty, text, corrupt, soundOnly, folder / "missing.avi"}) {
        EncoderRun run(probeArguments(path));
        auto reports = run.answerAll();
        EXPECT_EQ(run.wait(), brantixenc::kExitCannotReadSource) << path;
        EXPECT_EQ(reports, (std::vector<quelvo::Report>{{quelvo::kReportDuration, 0}})) << path;
        std::string err = run.errorText();
        EXPECT_EQ(err.rfind("Brantixenc: cannot read \"" + path + "\": ", 0), 0u) << err;
        EXPECT_EQ(std::count(err.begin(), err.end(), '\n'), 1) << err;
    }
}

// A source that blocks on open (a FIFO without a writer, like a hung mount)
// holds the probe, in probe mode and before a conversion; SIGTERM still
// ends the run at once, with nothing written.
TEST(BrantixencProbe, SigtermEndsAProbeThatBlocks)
{
    TempFolder folder;
    const std::string fifo = folder / "pipe.avi";
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0644), 0);
    const std::string output = folder / "out.mp4";
    const std::string arguments[] = {
        probeArguments(fifo),
        programArguments(mp4FamilySettings(quelvo::FormatMp4, 0, 0), fifo, output),
    };
    for (const std::string& args : arguments) {
        EncoderRun run(args);
        // Give it time to reach the open that blocks.
        std::this_thread::sleep_for(std::chrono::milliseconds(500));
        int status = 0;
        ASSERT_EQ(::waitpid(run.pid(), &status, WNOHANG), 0) << "ended before it was stopped: " << args;
        ASSERT_EQ(::kill(run.pid(), SIGTERM), 0);
        const auto sent = std::chrono::steady_clock::now();
        bool ended = false;
        while (!ended && std::chrono::steady_clock::now() - sent < std::chrono::seconds(3)) {
            ended = ::waitpid(run.pid(), &status, WNOHANG) == run.pid();
            if (!ended)
                std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        if (!ended) {
            // Unblock it, so that the test ends either way.
            const int writer = ::open(fifo.c_str(), O_WRONLY | O_NONBLOCK);
            if (writer >= 0)
                ::close(writer);
        }
        EXPECT_TRUE(ended) << "SIGTERM did not end it within 3 s: " << args;
        EXPECT_EQ(folder.names(), std::vector<std::string>{"pipe.avi"});
    }
}

// Adding a folder probes its files several to a run, as the program builds
// the string: each file's values after its index, an unreadable one with a
// duration of 0 that does not end the run; a stop answered to an index ends
// the run before that file.
TEST(BrantixencProbe, ProbesSeveralFilesInOneRun)
{
    TempFolder folder;
    const std::string missing = folder / "missing file.avi";
    const std::vector<std::string> files = {Clips::get().standard(), missing, Clips::get().vga()};
    quelvo::OutputSettings settings;
    quelvo::EncodeParameters p;
    std::string text = quelvo::BuildProbeCommandLine(settings, p, files, folder / "unused.avi", 0);
    text = text.substr(0, text.rfind(' '));
    using quelvo::Report;
    const std::vector<Report> whole = {
        {quelvo::kReportProbeFile, 0}, {quelvo::kReportDuration, 2}, {quelvo::kReportWidth, 160},
        {quelvo::kReportHeight, 120}, {quelvo::kReportFrameRate, 250000000},
        {quelvo::kReportProbeFile, 1}, {quelvo::kReportDuration, 0},
        {quelvo::kReportProbeFile, 2}, {quelvo::kReportDuration, 1}, {quelvo::kReportWidth, 640},
        {quelvo::kReportHeight, 480}, {quelvo::kReportFrameRate, 250000000},
    };
    {
        EncoderRun run(text);
        EXPECT_EQ(run.answerAll(), whole);
        EXPECT_EQ(run.wait(), brantixenc::kExitOk) << run.errorText();
        const std::string err = run.errorText();
        EXPECT_EQ(err.rfind("Brantixenc: cannot read \"" + missing + "\": ", 0), 0u) << err;
        EXPECT_EQ(std::count(err.begin(), err.end(), '\n'), 1) << err;
    }
    {
        EncoderRun run(text);
        std::vector<Report> reports;
        while (auto r = run.nextReport()) {
            reports.push_back(*r);
            run.answer(*r == Report{quelvo::kReportProbeFile, 1} ? quelvo::kResultStop : quelvo::kResultContinue);
        }
        EXPECT_EQ(reports, std::vector<Report>(whole.begin(), whole.begin() + 6));
        EXPECT_EQ(run.wait(), brantixenc::kExitStopped) << run.errorText();
    }
    EXPECT_EQ(folder.names(), std::vector<std::string>{});
}
