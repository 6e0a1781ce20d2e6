// Sources as phones, cameras and films make them, through the program's own
// argument strings and the real Brantixenc and ffmpeg: several sound tracks
// with subtitles and data beside them, a variable frame rate, and an MPEG
// elementary stream whose container only guesses its length.

#include <gtest/gtest.h>

#include <cmath>
#include <iterator>

#include "protocol/ExitCodes.h"
#include "encoder/probe/ProbeCache.h"
#include "encoder/probe/SourceProbe.h"
#include "encoder_harness.h"
#include "format_strings.h"
#include "program_arguments.h"

using namespace encodertest;

namespace {

// Every format at its defaults, the MP4 family with its fastest codecs.
struct FormatCase {
    const char* name;
    int32_t format;
};
const FormatCase kFormats[] = {
    {"AVI", quelvo::FormatAvi},   {"MPEG1", quelvo::FormatMpeg1}, {"MPEG2", quelvo::FormatMpeg2},
    {"DivX", quelvo::FormatDivx}, {"Xvid", quelvo::FormatXvid},   {"VCD", quelvo::FormatVcd},
    {"SVCD", quelvo::FormatSvcd}, {"DVD", quelvo::FormatDvd},     {"WMV", quelvo::FormatWmv},
    {"ASF", quelvo::FormatAsf},   {"MP4", quelvo::FormatMp4},     {"MKV", quelvo::FormatMkv},
    {"WebM", quelvo::FormatWebm},
};

quelvo::OutputSettings defaults(int32_t format)
{
    quelvo::OutputSettings s;
    s.outputFormat = format;
    s.mkvVideoCodec = 1;   // H.264
    s.webmVideoCodec = 1;  // AV1
    return s;
}

// The loudest sample of one of the output's sound tracks, dB; -inf for silence.
double maxVolume(const std::string& path, int track = 0)
{
    Captured c = runCapture({"sh", "-c", "ffmpeg -nostdin -hide_banner -i \"$0\" -map 0:a:$1 -af volumedetect -f null - 2>&1",
                             path, std::to_string(track)});
    const size_t at = c.out.find("max_volume:");
    return at == std::string::npos ? -INFINITY : std::atof(c.out.c_str() + at + 11);
}

// A stream's length from its packets, seconds.
double streamSeconds(const std::string& path, const std::string& stream)
{
    Captured c = runCapture({"ffprobe", "-v", "error", "-select_streams", stream, "-show_entries",
                             "packet=pts_time,duration_time", "-of", "compact=p=0", path});
    std::istringstream in(c.out);
    std::string line;
    double first = INFINITY, last = -INFINITY;
    while (std::getline(in, line)) {
        const size_t pts = line.find("pts_time="), duration = line.find("duration_time=");
        if (pts == std::string::npos || line.compare(pts + 9, 3, "N/A") == 0)
            continue;
        const double at = std::atof(line.c_str() + pts + 9);
        const double length = duration == std::string::npos ? 0 : std::atof(line.c_str() + duration + 14);
        first = std::min(first, at);
        last = std::max(last, at + length);
    }
    return last > first ? last - first : 0;
}

struct TrackSource {
    const char* name;
    const char* extension;
    // After the video input: the sound inputs and what is muxed.
    std::vector<std::string> build;
    bool data = false;  // a timecode track beside them
};

// A silent and a loud track; the loud one is what a player plays.
const TrackSource kTrackSources[] = {
    {"MkvSecondTrackDefaultWithSrtAndAss",
     ".mkv",
     {"-f", "lavfi", "-i", "anullsrc=r=48000:cl=stereo", "-f", "lavfi", "-i", "sine=frequency=440:sample_rate=48000",
      "-i", "SUBS.srt", "-i", "SUBS.ass", "-map", "0:v", "-map", "1:a", "-map", "2:a", "-map", "3:s", "-map", "4:s",
      "-c:v", "mpeg4", "-c:a", "aac", "-c:s:0", "srt", "-c:s:1", "ass", "-disposition:a:0", "0",
      "-disposition:a:1", "default", "-t", "2"}},
    {"MkvNoTrackFlaggedTakesTheFirst",
     ".mkv",
     {"-f", "lavfi", "-i", "sine=frequency=440:sample_rate=48000", "-f", "lavfi", "-i", "anullsrc=r=48000:cl=mono",
      "-i", "SUBS.srt", "-map", "0:v", "-map", "1:a", "-map", "2:a", "-map", "3:s", "-c:v", "mpeg4", "-c:a", "ac3",
      "-c:s", "srt", "-disposition:a:0", "0", "-disposition:a:1", "0", "-t", "2"}},
    {"Mp4SecondTrackDefaultWithMovTextAndData",
     ".mp4",
     {"-f", "lavfi", "-i", "anullsrc=r=48000:cl=stereo", "-f", "lavfi", "-i", "sine=frequency=440:sample_rate=48000",
      "-i", "SUBS.srt", "-map", "0:v", "-map", "1:a", "-map", "2:a", "-map", "3:s", "-c:v", "libx264", "-preset",
      "ultrafast", "-c:a", "aac", "-c:s", "mov_text", "-disposition:a:0", "0", "-disposition:a:1", "default",
      "-timecode", "01:00:00:00", "-write_tmcd", "1", "-t", "2"},
     true},
};

void PrintTo(const TrackSource& source, std::ostream* out)
{
    *out << source.name;
}

class SoundTracks : public ::testing::TestWithParam<TrackSource> {};

}  // namespace

TEST_P(SoundTracks, TheDefaultTrackConvertsIntoEveryFormat)
{
    const TrackSource& kind = GetParam();
    TempFolder folder;
    {
        std::ofstream(folder / "subs.srt") << "1\n00:00:00,000 --> 00:00:01,500\nHello\n\n";
        ASSERT_EQ(runCapture({"ffmpeg", "-nostdin", "-v", "error", "-y", "-i", folder / "subs.srt", folder / "subs.ass"})
                      .exitCode,
                  0);
    }
    std::vector<std::string> argv = {"ffmpeg", "-nostdin", "-v", "error", "-y", "-f", "lavfi", "-i",
                                     "testsrc=size=160x120:rate=10:duration=2"};
    for (std::string a : kind.build) {
        if (a == "SUBS.srt")
            a = folder / "subs.srt";
        else if (a == "SUBS.ass")
            a = folder / "subs.ass";
        argv.push_back(a);
    }
    const std::string source = folder / (std::string("source") + kind.extension);
    argv.push_back(source);
    ASSERT_EQ(runCapture(argv).exitCode, 0) << "cannot make the source";
    const MediaInfo in(source);
    ASSERT_EQ(in.streamCount("audio"), 2);
    ASSERT_GE(in.streamCount("subtitle"), 1);
    ASSERT_EQ(in.streamCount("data"), kind.data ? 1 : 0);

    for (const FormatCase& f : tableRows(kFormats)) {
        const std::string output = folder / (std::string("out-") + f.name);
        EncoderRun run(programArguments(defaults(f.format), source, output));
        run.answerAll();
        ASSERT_EQ(run.wait(), brantixenc::kExitOk) << f.name << ": " << run.errorText();
        const MediaInfo out(output);
        if (f.format < quelvo::FormatMp4) {
            EXPECT_EQ(out.streamCount("audio"), 1) << f.name;
            EXPECT_EQ(out.streamCount("subtitle"), 0) << f.name;
            EXPECT_GT(maxVolume(output), -30.0) << f.name << ": the silent track was converted";
            continue;
        }
        // The MP4 family keeps every track; the one flagged default is the
        // one a player played before.
        EXPECT_EQ(out.streamCount("audio"), 2) << f.name;
        EXPECT_EQ(out.streamCount("subtitle"), in.streamCount("subtitle")) << f.name;
        EXPECT_EQ(out.streamCount("data"), 0) << f.name << ": a data track was carried";
        const Captured flags = runCapture({"ffprobe", "-v", "error", "-select_streams", "a", "-show_entries",
                                           "stream_disposition=default", "-of", "csv=p=0", output});
        const int loud = flags.out == "0\n1\n" ? 1 : flags.out == "1\n0\n" ? 0 : -1;
        ASSERT_GE(loud, 0) << f.name << ": not one default track: " << flags.out;
        EXPECT_GT(maxVolume(output, loud), -30.0) << f.name << ": the default track is the silent one";
    }
}

INSTANTIATE_TEST_SUITE_P(Sources, SoundTracks, ::testing::ValuesIn(kTrackSources),
                         [](const ::testing::TestParamInfo<TrackSource>& info) { return std::string(info.param.name); });

// A default sound track of a codec no decoder knows, as a newer muxer
// writes one: every format converts the next track a player would play and
// names the one it could not read.
TEST(UnreadableSound, TheDefaultTrackGivesWayToTheNextPlayable)
{
    TempFolder folder;
    const std::string made = folder / "made.mkv", source = folder / "source.mkv";
    ASSERT_EQ(runCapture({"ffmpeg", "-nostdin", "-v", "error", "-y", "-f", "lavfi", "-i",
                          "testsrc=size=160x120:rate=10:duration=2", "-f", "lavfi", "-i",
                          "sine=frequency=300:sample_rate=48000:duration=2", "-f", "lavfi", "-i",
                          "sine=frequency=440:sample_rate=48000:duration=2", "-map", "0", "-map", "1", "-map", "2",
                          "-c:v", "mpeg4", "-c:a:0", "ac3", "-c:a:1", "aac", "-disposition:a:0", "default",
                          "-disposition:a:1", "0", made})
                  .exitCode,
              0);
    // The AC3 track's codec id becomes one that no ffmpeg knows.
    std::string bytes;
    {
        std::ifstream in(made, std::ios::binary);
        bytes.assign(std::istreambuf_iterator<char>(in), {});
    }
    const size_t at = bytes.find("A_AC3");
    ASSERT_NE(at, std::string::npos);
    ASSERT_EQ(bytes.find("A_AC3", at + 1), std::string::npos);
    bytes.replace(at, 5, "A_QC3");
    std::ofstream(source, std::ios::binary) << bytes;
    // ffmpeg alone stops on it.
    ASSERT_NE(runCapture({"ffmpeg", "-nostdin", "-v", "quiet", "-y", "-i", source, "-map", "0:1", "-f", "null", "-"})
                  .exitCode,
              0);
    // The probe passes it over, and a kept probe remembers why.
    const brantixenc::SourceInfo probed = brantixenc::probeSource(source);
    ASSERT_EQ(probed.soundTracks.size(), 2u);
    EXPECT_FALSE(probed.soundTracks[0].decodable);
    EXPECT_TRUE(probed.soundTracks[1].decodable);
    EXPECT_EQ(probed.audioStream, 2);
    EXPECT_EQ(probed.audioCodec, "aac");
    const std::string cache = folder / "cache";
    fs::create_directory(cache);
    brantixenc::keepProbe(cache, source, probed, 4e9);  // probed long after any change
    const std::optional<brantixenc::SourceInfo> kept = brantixenc::keptProbe(cache, source);
    ASSERT_TRUE(kept);
    EXPECT_TRUE(*kept == probed);

    const FormatCase formats[] = {{"AVI", quelvo::FormatAvi},
                                  {"DVD", quelvo::FormatDvd},
                                  {"MPEG1", quelvo::FormatMpeg1},
                                  {"WMV", quelvo::FormatWmv},
                                  {"MP4", quelvo::FormatMp4},
                                  {"MKV", quelvo::FormatMkv}};
    for (const FormatCase& f : tableRows(formats)) {
        SCOPED_TRACE(f.name);
        const std::string output = folder / (std::string("out-") + f.name);
        EncoderRun run(programArguments(defaults(f.format), source, output));
        const std::vector<quelvo::LeftOutItem> leftOut = leftOutOf(run.answerAll());
        ASSERT_EQ(run.wait(), brantixenc::kExitOk) << run.errorText();
        EXPECT_EQ(leftOut, (std::vector<quelvo::LeftOutItem>{{quelvo::LeftOutKind::SoundTrack, 1}}));
        const MediaInfo out(output);
        ASSERT_EQ(out.streamCount("audio"), 1);
        EXPECT_GT(maxVolume(output), -30.0) << "the readable track was not converted";
        EXPECT_NEAR(streamSeconds(output, "a:0"), 2.0, 0.15);
    }
}

// A phone's variable rate: 30 fps and 15 fps parts joined, with sound all
// through. Sound and picture keep the source's length at the source's
// timing and at a fixed rate.
TEST(VariableFrameRate, SoundAndPictureKeepTheirLength)
{
    TempFolder folder;
    const std::string source = folder / "phone.mp4";
    ASSERT_EQ(runCapture({"ffmpeg", "-nostdin", "-v", "error", "-y", "-f", "lavfi", "-i",
                          "testsrc=size=160x120:rate=30:duration=2", "-f", "lavfi", "-i",
                          "testsrc=size=160x120:rate=15:duration=2", "-f", "lavfi", "-i",
                          "sine=frequency=440:sample_rate=48000:duration=4", "-filter_complex",
                          "[0:v][1:v]concat=n=2:v=1:a=0[v]", "-map", "[v]", "-map", "2:a", "-fps_mode", "vfr",
                          "-c:v", "libx264", "-preset", "ultrafast", "-c:a", "aac", source})
                  .exitCode,
              0);
    const double sound = streamSeconds(source, "a:0"), picture = streamSeconds(source, "v:0");
    ASSERT_NEAR(sound, 4.0, 0.1);
    ASSERT_NEAR(picture, 4.0, 0.1);

    struct Case {
        const char* name;
        quelvo::OutputSettings settings;
    };
    std::vector<Case> cases;
    for (const FormatCase& f : kFormats)
        cases.push_back({f.name, defaults(f.format)});  // Original where the format has it
    quelvo::OutputSettings fixed = defaults(quelvo::FormatMp4);
    fixed.mp4FrameRate = 6;  // 50 fps
    cases.push_back({"MP4 at 50 fps", fixed});
    quelvo::OutputSettings avi = defaults(quelvo::FormatAvi);
    avi.aviFrameRate = 2;
    cases.push_back({"AVI at another rate", avi});

    for (const Case& c : tableRows(cases)) {
        const std::string output = folder / (std::string("out-") + std::to_string(&c - cases.data()));
        EncoderRun run(programArguments(c.settings, source, output, 160, 120, 22.5));
        run.answerAll();
        ASSERT_EQ(run.wait(), brantixenc::kExitOk) << c.name << ": " << run.errorText();
        EXPECT_NEAR(streamSeconds(output, "a:0"), sound, sound * 0.03) << c.name << " sound";
        EXPECT_NEAR(streamSeconds(output, "v:0"), picture, picture * 0.03) << c.name << " picture";
    }
}

// An MPEG-2 elementary stream whose first part says 8 Mbit/s in its
// sequence header and whose rest is far smaller: libavformat takes it for
// 3 s of a 20 s stream.
TEST(EstimatedDuration, TheProbeFindsTheRealLengthAndTheConversionKeepsIt)
{
    TempFolder folder;
    const std::string first = folder / "first.m2v", rest = folder / "rest.m2v", source = folder / "camera.m2v";
    ASSERT_EQ(runCapture({"ffmpeg", "-nostdin", "-v", "error", "-y", "-f", "lavfi", "-i",
                          "testsrc2=size=320x240:rate=25:duration=2", "-c:v", "mpeg2video", "-b:v", "8000k",
                          "-minrate", "8000k", "-maxrate", "8000k", "-bufsize", "1835k", first})
                  .exitCode,
              0);
    ASSERT_EQ(runCapture({"ffmpeg", "-nostdin", "-v", "error", "-y", "-f", "lavfi", "-i",
                          "testsrc2=size=320x240:rate=25:duration=18", "-c:v", "mpeg2video", "-q:v", "10", rest})
                  .exitCode,
              0);
    ASSERT_EQ(runCapture({"sh", "-c", "cat \"$0\" \"$1\" > \"$2\"", first, rest, source}).exitCode, 0);
    // What libavformat makes of it on its own.
    ASSERT_LT(MediaInfo(source).duration(), 5.0);

    EncoderRun probe(head(source, folder / "camera.avi") + " -endpos 9:0:0 1");
    const auto reports = probe.answerAll();
    ASSERT_EQ(probe.wait(), brantixenc::kExitOk) << probe.errorText();
    ASSERT_FALSE(reports.empty());
    EXPECT_EQ(reports[0].code, quelvo::kReportDuration);
    EXPECT_NEAR(reports[0].value, 20, 20 * 0.03);

    const std::string output = folder / "camera.mp4";
    EncoderRun run(programArguments(defaults(quelvo::FormatMp4), source, output, 320, 240, 25));
    int32_t lastPosition = 0;
    for (const auto& r : run.answerAll())
        if (r.code == quelvo::kReportPosition)
            lastPosition = r.value;
    ASSERT_EQ(run.wait(), brantixenc::kExitOk) << run.errorText();
    EXPECT_NEAR(MediaInfo(output).duration(), 20, 20 * 0.03);
    EXPECT_NEAR(lastPosition, 20, 1);
}
