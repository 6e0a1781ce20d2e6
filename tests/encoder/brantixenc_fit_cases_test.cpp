// The size limit on the files people send under one: a phone's portrait
// clip, a screen recording with silent tracks, a 5.1 film into WebM, a long
// slideshow, a short burst of 1080p grain, each through the real Brantixenc
// with the program's own argument strings. Each output must keep its
// promises: at most the limit, and at least 90 % of it where the chosen
// quality makes the file larger; upright with square pixels; every sound
// track kept; decoding to the source's length without an error.

#include <gtest/gtest.h>

#include <charconv>
#include <fstream>

#include "protocol/ExitCodes.h"
#include "encoder_harness.h"
#include "program_arguments.h"

using namespace encodertest;

namespace {

struct Source {
    std::string video;  // lavfi
    std::vector<std::string> sounds;  // lavfi, one track each
    std::vector<std::string> encode;
    bool turned = false;  // a phone's display matrix: a quarter turn
};

// Seconds as lavfi reads them, whatever the locale.
std::string shortText(double seconds)
{
    char buf[32];
    const auto end = std::to_chars(buf, buf + sizeof buf, seconds).ptr;
    return std::string(buf, end);
}

// Grain changes every pixel in every frame: no chosen quality makes it small.
std::string grain(const std::string& size, int rate, double seconds)
{
    return "testsrc2=size=" + size + ":rate=" + std::to_string(rate) + ":duration=" + shortText(seconds) +
           ",noise=alls=40:allf=t+u";
}

void make(const std::string& path, const Source& s)
{
    std::vector<std::string> argv = {"ffmpeg", "-nostdin", "-v", "error", "-y", "-f", "lavfi", "-i", s.video};
    for (const std::string& sound : s.sounds)
        argv.insert(argv.end(), {"-f", "lavfi", "-i", sound});
    for (size_t i = 0; i <= s.sounds.size(); ++i)
        argv.insert(argv.end(), {"-map", std::to_string(i)});
    argv.insert(argv.end(), s.encode.begin(), s.encode.end());
    argv.insert(argv.end(), {"-shortest", path});
    ASSERT_EQ(runCapture(argv).exitCode, 0) << "cannot make " << path;
    if (s.turned) {
        // As a phone writes it: stored landscape, shown upright.
        const std::string stored = path + ".stored.mp4";
        fs::rename(path, stored);
        ASSERT_EQ(runCapture({"ffmpeg", "-nostdin", "-v", "error", "-y", "-i", stored, "-map", "0", "-c", "copy",
                              "-metadata:s:v", "rotate=90", path})
                      .exitCode,
                  0);
        fs::remove(stored);
    }
}

struct Case {
    const char* name;
    Source source;
    const char* extension;
    double seconds;
    int32_t format, video, audio;
    int32_t limitMb;
    int width, height;  // as the probe shows the source
    bool mustFillTheBand;  // the chosen quality is larger than the limit
};

const std::vector<std::string> kX264 = {"-c:v", "libx264", "-preset", "ultrafast", "-crf", "10"};

std::vector<std::string> with(std::vector<std::string> a, std::initializer_list<std::string> more)
{
    a.insert(a.end(), more);
    return a;
}

const Case kCases[] = {
    // Long enough that 1 MB leaves too little for its full size.
    {"PortraitPhoneClip",
     {"testsrc2=size=1280x720:rate=24:duration=16,noise=alls=12:allf=t+u",
      {"sine=f=440:sample_rate=48000:duration=16"}, with(kX264, {"-c:a", "aac"}), true},
     "mp4", 16, quelvo::FormatMp4, 0, 0, 1, 720, 1280, true},
    // The voice, and two tracks that stay silent from start to end.
    {"ScreenRecordingWithSilentTracks",
     {grain("640x360", 30, 10),
      {"sine=f=300:sample_rate=48000:duration=10", "anullsrc=r=48000:cl=stereo", "anullsrc=r=48000:cl=stereo"},
      with(kX264, {"-c:a", "aac"}), false},
     "mkv", 10, quelvo::FormatMkv, 1, 0, 1, 640, 360, true},
    {"SurroundFilmIntoWebmAv1Opus",
     {grain("320x180", 25, 60), {"sine=f=220:sample_rate=48000:duration=60,pan=5.1|c0=c0|c1=c0|c2=c0|c3=c0|c4=c0|c5=c0"},
      with(kX264, {"-c:a", "ac3", "-b:a", "448k"}), false},
     "webm", 60, quelvo::FormatWebm, 1, 0, 1, 320, 180, true},
    {"SurroundFilmIntoWebmVp9Vorbis",
     {grain("320x180", 25, 60), {"sine=f=220:sample_rate=48000:duration=60,pan=5.1|c0=c0|c1=c0|c2=c0|c3=c0|c4=c0|c5=c0"},
      with(kX264, {"-c:a", "ac3", "-b:a", "448k"}), false},
     "webm", 60, quelvo::FormatWebm, 0, 1, 1, 320, 180, true},
    // Ten minutes of one picture and silence: small at the chosen quality,
    // kept as it is although a moving picture of that length would not fit.
    {"LongSlideshow",
     {"color=gray:s=640x360:r=5:d=600", {"anullsrc=r=48000:cl=stereo"},
      {"-c:v", "libx264", "-preset", "ultrafast", "-c:a", "aac", "-t", "600"}, false},
     "mp4", 600, quelvo::FormatMp4, 0, 0, 2, 640, 360, false},
    {"ShortBurstOfGrainIntoAv1",
     {grain("1920x1080", 25, 0.5), {"sine=f=440:sample_rate=48000:duration=0.5"}, with(kX264, {"-c:a", "aac"}), false},
     "mp4", 0.5, quelvo::FormatMp4, 2, 0, 1, 1920, 1080, false},
};

void PrintTo(const Case& c, std::ostream* out)
{
    *out << c.name;
}

class FitCase : public ::testing::TestWithParam<Case> {};

int64_t bytesOf(const std::string& path)
{
    std::error_code ec;
    const auto size = fs::file_size(path, ec);
    return ec ? -1 : int64_t(size);
}

}  // namespace

TEST_P(FitCase, KeepsEveryPromise)
{
    const Case& c = GetParam();
    TempFolder folder;
    const std::string source = folder / (std::string(c.name) + ".src.mp4");
    make(source, c.source);
    if (HasFatalFailure())
        return;
    const std::string output = folder / (std::string(c.name) + "." + c.extension);
    quelvo::OutputSettings s = mp4FamilySettings(c.format, c.video, c.audio);
    s.mp4SizeLimit = c.limitMb;
    EncoderRun run(programArguments(s, source, output, c.width, c.height));
    run.answerAll();
    ASSERT_EQ(run.wait(), brantixenc::kExitOk) << run.errorText();

    const int64_t limit = int64_t(c.limitMb) * 1000000;
    const int64_t bytes = bytesOf(output);
    EXPECT_LE(bytes, limit);
    if (c.mustFillTheBand) {
        EXPECT_GE(bytes * 10, limit * 9) << bytes << " bytes";
    }
    MediaInfo media(output);
    ASSERT_TRUE(media.ok());
    // Upright as shown, with square pixels: no player has to stretch it.
    const int width = std::stoi(media.stream("video", "width"));
    const int height = std::stoi(media.stream("video", "height"));
    EXPECT_EQ(width < height, c.width < c.height) << width << " x " << height;
    const std::string sar = media.stream("video", "sample_aspect_ratio");
    EXPECT_TRUE(sar == "1:1" || sar.empty() || sar == "N/A") << sar;
    EXPECT_EQ(media.streamCount("audio"), int(c.source.sounds.size()));
    EXPECT_NEAR(media.duration(), c.seconds, std::max(0.2, c.seconds * 0.01));
    const Captured decoded = runCapture({"ffmpeg", "-nostdin", "-v", "error", "-xerror", "-i", output, "-map", "0",
                                         "-f", "null", "-"});
    EXPECT_EQ(decoded.exitCode, 0);
}

INSTANTIATE_TEST_SUITE_P(PeoplesFiles, FitCase, ::testing::ValuesIn(kCases),
                         [](const auto& info) { return std::string(info.param.name); });

// 3 MB of fonts into 1 MB: no rate makes attached files smaller, so it is
// refused at once, with what takes the room named, and nothing is encoded.
TEST(FitRefused, AttachedFilesOverTheLimitAreNamedBeforeEncoding)
{
    TempFolder folder;
    const std::string font = folder / "big.ttf";
    {
        std::ofstream out(font, std::ios::binary);
        std::string block(1000, 'f');
        for (int i = 0; i < 3000; ++i)
            out << block;
    }
    const std::string source = folder / "fonts.mkv";
    ASSERT_EQ(runCapture({"ffmpeg", "-nostdin", "-v", "error", "-y", "-f", "lavfi", "-i", grain("320x180", 25, 4),
                          "-c:v", "libx264", "-preset", "ultrafast", "-attach", font, "-metadata:s:t",
                          "mimetype=font/ttf", source})
                  .exitCode,
              0);
    const std::string output = folder / "fonts.out.mkv";
    quelvo::OutputSettings s = mp4FamilySettings(quelvo::FormatMkv, 1, 0);
    s.mp4SizeLimit = 1;
    EncoderRun run(programArguments(s, source, output, 320, 180));
    std::vector<int32_t> positions;
    for (const quelvo::Report& r : run.answerAll())
        if (r.code == quelvo::kReportPosition)
            positions.push_back(r.value);
    EXPECT_EQ(run.wait(), brantixenc::kExitDoesNotFit);
    EXPECT_NE(run.errorText().find("does not fit in 1 MB: its attached files alone take 3 MB"), std::string::npos)
        << run.errorText();
    for (int32_t p : positions)
        EXPECT_EQ(p, 0);
    EXPECT_FALSE(fs::exists(output));
}
