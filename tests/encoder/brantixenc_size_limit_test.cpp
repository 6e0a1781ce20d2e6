// A size limit end to end: the program's own argument strings through the
// real Brantixenc and ffmpeg, on clips made here: a grainy one that the
// chosen quality makes far too big, a still slide with a moving line that it
// makes small, and a long one that cannot fit.

#include <gtest/gtest.h>

#include <cstdlib>

#include "protocol/ExitCodes.h"
#include "encoder_harness.h"
#include "program_arguments.h"

using namespace encodertest;

namespace {

constexpr double kSeconds = 6;

class LimitClips {
public:
    static const LimitClips& get()
    {
        static LimitClips clips;
        return clips;
    }
    // Grain changes every pixel in every frame: about 2.5 Mbit/s at the
    // chosen quality with every codec.
    std::string hard() const
    {
        return made("hard.mkv",
                    "testsrc2=size=320x180:rate=25:duration=" + std::to_string(int(kSeconds)) +
                        ",noise=alls=40:allf=t+u",
                    int(kSeconds), {"-c:v", "libx264", "-preset", "ultrafast", "-crf", "12"});
    }
    // A white slide with one short line moving across.
    std::string easy() const
    {
        const std::string d = std::to_string(int(kSeconds));
        return made("easy.mkv",
                    "color=white:s=640x360:r=25:d=" + d + "[bg];color=black:s=200x4:r=25:d=" + d +
                        "[l];[bg][l]overlay=x=mod(t*60\\,440):y=180:shortest=1",
                    int(kSeconds), {"-c:v", "libx264", "-preset", "ultrafast", "-crf", "12"});
    }
    // Ten minutes of 720p: no sensible rate puts it in 1 MB.
    std::string tenMinutes() const
    {
        return made("ten-minutes.mkv", "color=gray:s=1280x720:r=5:d=600", 600,
                    {"-c:v", "libx264", "-preset", "ultrafast", "-crf", "30"});
    }

private:
    std::string made(const std::string& name, const std::string& video, int seconds,
                     std::vector<std::string> encode) const
    {
        const std::string path = folder_ / name;
        if (!fs::exists(path)) {
            encode.insert(encode.end(), {"-c:a", "libmp3lame", "-b:a", "128k", "-ac", "2", "-shortest"});
            makeClip(path, video, "sine=frequency=440:sample_rate=48000:duration=" + std::to_string(seconds), encode);
        }
        return path;
    }
    TempFolder folder_;
};

quelvo::OutputSettings limited(int32_t format, int32_t video, int32_t mb)
{
    quelvo::OutputSettings s = mp4FamilySettings(format, video, 0);
    s.mp4SizeLimit = mb;
    return s;
}

struct Outcome {
    int exitCode = -1;
    std::string error;
    std::vector<int32_t> positions;
};

Outcome convert(const quelvo::OutputSettings& s, const std::string& source, const std::string& output,
                int width = 640, int height = 360)
{
    EncoderRun run(programArguments(s, source, output, width, height));
    Outcome o;
    for (const quelvo::Report& r : run.answerAll())
        if (r.code == quelvo::kReportPosition)
            o.positions.push_back(r.value);
    o.exitCode = run.wait();
    o.error = run.errorText();
    return o;
}

// Every stream decodes to its end without an error.
void expectDecodes(const std::string& path)
{
    const Captured c = runCapture({"ffmpeg", "-nostdin", "-v", "error", "-xerror", "-i", path, "-map", "0",
                                   "-f", "null", "-"});
    EXPECT_EQ(c.exitCode, 0) << path;
}

int64_t bytesOf(const std::string& path)
{
    std::error_code ec;
    const auto size = fs::file_size(path, ec);
    return ec ? -1 : int64_t(size);
}

void expectForwardOnly(const std::vector<int32_t>& positions, double seconds)
{
    ASSERT_FALSE(positions.empty());
    for (size_t i = 1; i < positions.size(); ++i)
        EXPECT_GE(positions[i], positions[i - 1]) << "position " << i;
    EXPECT_LE(positions.back(), int32_t(seconds) + 1);
}

struct Row {
    const char* name;
    int32_t format;
    int32_t video;  // index in the format's list
    const char* extension;
    const char* codec;  // ffprobe's
};

const Row kRows[] = {
    {"Mp4H264", quelvo::FormatMp4, 0, "mp4", "h264"},  {"Mp4H265", quelvo::FormatMp4, 1, "mp4", "hevc"},
    {"Mp4Av1", quelvo::FormatMp4, 2, "mp4", "av1"},    {"MkvH264", quelvo::FormatMkv, 1, "mkv", "h264"},
    {"WebmVp9", quelvo::FormatWebm, 0, "webm", "vp9"},
};

void PrintTo(const Row& row, std::ostream* out)
{
    *out << row.name;
}

class SizeLimitHardClip : public ::testing::TestWithParam<Row> {};

}  // namespace

// 1 MB for 6 s of grain: the chosen quality would make it about twice
// that; the result lands between 90 % and 100 % of the limit, plays to its
// end and keeps its sound.
TEST_P(SizeLimitHardClip, LandsUnderTheLimitAndNearIt)
{
    const Row& row = GetParam();
    const std::string source = LimitClips::get().hard();
    TempFolder out;
    const std::string output = out / (std::string("hard.") + row.extension);
    const Outcome o = convert(limited(row.format, row.video, 1), source, output, 320, 180);
    ASSERT_EQ(o.exitCode, brantixenc::kExitOk) << o.error;

    const int64_t bytes = bytesOf(output);
    EXPECT_LE(bytes, 1000000);
    EXPECT_GE(bytes, 900000);
    MediaInfo media(output);
    ASSERT_TRUE(media.ok());
    EXPECT_EQ(media.stream("video", "codec_name"), row.codec);
    EXPECT_EQ(media.stream("video", "width") + "x" + media.stream("video", "height"), "320x180");
    EXPECT_EQ(media.streamCount("audio"), 1);
    EXPECT_NEAR(media.duration(), kSeconds, 0.2);
    expectDecodes(output);
    expectForwardOnly(o.positions, kSeconds);
    // The share reaches the end with the last pass, not at the box after it.
    EXPECT_GE(o.positions.back(), int32_t(kSeconds));
    // Nothing but the output is left in its folder.
    EXPECT_EQ(out.names(), std::vector<std::string>{std::string("hard.") + row.extension});
}

INSTANTIATE_TEST_SUITE_P(EveryCodec, SizeLimitHardClip, ::testing::ValuesIn(kRows),
                         [](const auto& info) { return std::string(info.param.name); });

// A clip the chosen quality already makes small is that very encode: the
// limit never makes it bigger.
TEST(SizeLimit, SmallClipStaysAtTheChosenQuality)
{
    const std::string source = LimitClips::get().easy();
    TempFolder out;
    for (const Row& row : {kRows[0], kRows[4]}) {
        SCOPED_TRACE(row.name);
        const std::string free = out / (std::string("free.") + row.extension);
        const std::string fitted = out / (std::string("fitted.") + row.extension);
        ASSERT_EQ(convert(limited(row.format, row.video, 0), source, free).exitCode, brantixenc::kExitOk);
        const Outcome o = convert(limited(row.format, row.video, 5), source, fitted);
        ASSERT_EQ(o.exitCode, brantixenc::kExitOk) << o.error;
        ASSERT_LT(bytesOf(free), 5 * 1000000);
        EXPECT_LE(bytesOf(fitted), bytesOf(free));
        EXPECT_NEAR(MediaInfo(fitted).duration(), kSeconds, 0.2);
        expectDecodes(fitted);
        expectForwardOnly(o.positions, kSeconds);
    }
}

// Ten minutes of 720p with ten minutes of sound into 1 MB: its encode at
// the chosen quality stops at the limit, and no rate is left for a picture
// beside the sound: refused with the reason, and nothing left.
TEST(SizeLimit, WhatCannotFitIsRefusedAndLeavesNothing)
{
    const std::string source = LimitClips::get().tenMinutes();
    TempFolder out;
    const Outcome o = convert(limited(quelvo::FormatMp4, 0, 1), source, out / "long.mp4", 1280, 720);
    EXPECT_EQ(o.exitCode, brantixenc::kExitDoesNotFit);
    EXPECT_NE(o.error.find("does not fit in 1 MB: its 600 s need at least"), std::string::npos) << o.error;
    EXPECT_TRUE(out.names().empty());
}

// Three sound tracks, each kept and each counted in the budget.
TEST(SizeLimit, ThreeSoundTracksAreCountedAndKept)
{
    TempFolder src;
    const std::string source = src / "three.mkv";
    ASSERT_EQ(runCapture({"ffmpeg", "-nostdin", "-v", "error", "-y", "-f", "lavfi", "-i",
                          "testsrc2=size=640x360:rate=25:duration=10,noise=alls=40:allf=t+u", "-f", "lavfi", "-i",
                          "sine=f=300:d=10", "-f", "lavfi", "-i", "sine=f=500:d=10", "-f", "lavfi", "-i",
                          "sine=f=700:d=10", "-map", "0", "-map", "1", "-map", "2", "-map", "3", "-c:v", "libx264",
                          "-preset", "ultrafast", "-crf", "12", "-c:a", "libmp3lame", "-b:a", "128k", source})
                  .exitCode,
              0);
    TempFolder out;
    const std::string output = out / "three.mp4";
    const Outcome o = convert(limited(quelvo::FormatMp4, 0, 2), source, output);
    ASSERT_EQ(o.exitCode, brantixenc::kExitOk) << o.error;
    EXPECT_EQ(MediaInfo(output).streamCount("audio"), 3);
    EXPECT_LE(bytesOf(output), 2 * 1000000);
    EXPECT_GE(bytesOf(output), 2 * 900000);
    expectDecodes(output);
}
