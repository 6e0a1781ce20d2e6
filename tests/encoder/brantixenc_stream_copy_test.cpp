// Copying what fits, end to end: sources made with ffmpeg, the program's own
// argument strings with the copy settings, the real Brantixenc. A copied
// stream's packets are the source's; an encoded one has the preset's
// settings.

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>

#include "protocol/ExitCodes.h"
#include "encoder_harness.h"
#include "program_arguments.h"

using namespace encodertest;

namespace {

std::string fileBytes(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
}

// The packets of a file's first video or audio stream ("v", "a"), hashed as
// ffmpeg reads them out without decoding.
std::string packetHash(const std::string& path, const char* stream)
{
    Captured c = runCapture({"ffmpeg", "-nostdin", "-v", "error", "-i", path, "-map", std::string("0:") + stream + ":0",
                             "-c", "copy", "-f", "streamhash", "-"});
    return c.exitCode == 0 && c.out.find("SHA256=") != std::string::npos ? c.out.substr(c.out.find("SHA256="))
                                                                         : "<none: " + path + ">";
}

// A value of the first video stream's display matrix side data ("rotation").
std::string videoSideData(const std::string& path, const std::string& key)
{
    Captured c = runCapture({"ffprobe", "-v", "error", "-select_streams", "v:0", "-show_entries",
                             "stream_side_data=" + key, "-of", "default=noprint_wrappers=1:nokey=1", path});
    std::string value = c.out;
    while (!value.empty() && (value.back() == '\n' || value.back() == '\r'))
        value.pop_back();
    return value;
}

// The encoder's settings text that x264 and x265 write into the stream.
std::string encoderSettings(const std::string& path)
{
    const std::string bytes = fileBytes(path);
    const auto at = bytes.find("options: ");
    return at == std::string::npos ? "" : bytes.substr(at, bytes.find('\0', at) - at);
}

// 2 s of moving picture and a tone, 320 x 240 at 25 fps, with the codecs given.
class CopySources {
public:
    static const CopySources& get()
    {
        static CopySources sources;
        return sources;
    }
    std::string make(const std::string& name, const std::vector<std::string>& encode,
                     const std::string& filter = "") const
    {
        const std::string path = folder_ / name;
        if (fs::exists(path))
            return path;
        std::vector<std::string> args = encode;
        if (!filter.empty())
            args.insert(args.begin(), {"-vf", filter});
        args.insert(args.end(), {"-ac", "2", "-shortest"});
        makeClip(path, "testsrc2=size=320x240:rate=25:duration=2", "sine=frequency=660:sample_rate=48000:duration=2",
                 args);
        return path;
    }

private:
    TempFolder folder_;
};

const std::vector<std::string> kH264 = {"-c:v", "libx264", "-preset", "ultrafast", "-pix_fmt", "yuv420p"};
std::vector<std::string> with(std::vector<std::string> a, const std::vector<std::string>& b)
{
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

}  // namespace

// Sources x settings: which stream is copied, which encoded, per file. Each
// case is a test of its own (an encode at the sanitizers' pace takes a while).
namespace {

struct Source {
    const char* name;
    std::vector<std::string> encode;
    const char* filter = "";
};
const Source kH264AacMkv = {"h264-aac.mkv", with(kH264, {"-c:a", "aac", "-b:a", "96k"})};

struct CopyCase {
    const char* name;
    Source source;
    int32_t format, video, audio;  // format and codec choices
    void (*change)(quelvo::OutputSettings&);
    bool videoCopied, audioCopied;
    const char* videoCodec;  // the output's, ffprobe's name
    const char* audioCodec;
    const char* settingsText;  // in the encoded picture's encoder settings
};

void noChange(quelvo::OutputSettings&) {}

void PrintTo(const CopyCase& c, std::ostream* os)
{
    *os << c.name;
}

const CopyCase kCopyCases[] = {
    {"H264AacMkvToMp4", kH264AacMkv, quelvo::FormatMp4, 0, 0, noChange, true, true, "h264", "aac", ""},
    {"HevcMain8MovToMp4WithH265",
     {"hevc.mov", {"-c:v", "libx265", "-preset", "ultrafast", "-x265-params", "log-level=error", "-pix_fmt",
                   "yuv420p", "-tag:v", "hvc1", "-c:a", "aac"}},
     quelvo::FormatMp4, 1, 0, noChange, true, true, "hevc", "aac", ""},
    {"Vp9OpusWebmToMkv",
     {"vp9-opus.webm",
      {"-c:v", "libvpx-vp9", "-deadline", "realtime", "-cpu-used", "8", "-b:v", "300k", "-c:a", "libopus"}},
     quelvo::FormatMkv, 3, 1, noChange, true, true, "vp9", "opus", ""},
    {"H264Ac3ToMp4WithAac", {"h264-ac3.mkv", with(kH264, {"-c:a", "ac3"})}, quelvo::FormatMp4, 0, 0, noChange, true,
     false, "h264", "aac", ""},
    {"H264MkvToMp4At1280x720", kH264AacMkv, quelvo::FormatMp4, 0, 0,
     [](quelvo::OutputSettings& s) { s.mp4Resolution = 21; }, false, true, "h264", "aac", "crf=22.0"},
    {"H264MkvToMp4At50Fps", kH264AacMkv, quelvo::FormatMp4, 0, 0,
     [](quelvo::OutputSettings& s) { s.mp4FrameRate = 6; }, false, true, "h264", "aac", "crf=22.0"},
    {"VolumeChanged", kH264AacMkv, quelvo::FormatMp4, 0, 0, [](quelvo::OutputSettings& s) { s.volume = 26; }, true,
     false, "h264", "aac", ""},
    {"CopySettingsOff", kH264AacMkv, quelvo::FormatMp4, 0, 0,
     [](quelvo::OutputSettings& s) { s.mp4CopyVideo = s.mp4CopyAudio = 0; }, false, false, "h264", "aac",
     "crf=22.0"},
    {"H264MkvToMkvWithH265Chosen", kH264AacMkv, quelvo::FormatMkv, 0, 0, noChange, false, true, "hevc", "aac",
     "crf=24.0"},
    {"HdrX265Main10WithPq",
     {"hdr.mkv", {"-c:v", "libx265", "-preset", "ultrafast", "-pix_fmt", "yuv420p10le", "-x265-params",
                  "log-level=error:colorprim=bt2020:transfer=smpte2084:colormatrix=bt2020nc", "-c:a", "aac"}},
     quelvo::FormatMkv, 0, 0, noChange, false, true, "hevc", "aac", "crf=24.0"},
    {"InterlacedH264", {"interlaced.mkv", with(kH264, {"-flags", "+ildct+ilme", "-c:a", "aac"}), "setfield=tff"},
     quelvo::FormatMp4, 0, 0, noChange, false, true, "h264", "aac", "crf=22.0"},
};

}  // namespace

class BrantixencStreamCopyCase : public testing::TestWithParam<CopyCase> {};

TEST_P(BrantixencStreamCopyCase, CopiesWhatFitsAndEncodesTheRest)
{
    const CopyCase& c = GetParam();
    const std::string source = CopySources::get().make(c.source.name, c.source.encode, c.source.filter);
    quelvo::OutputSettings settings = mp4FamilySettings(c.format, c.video, c.audio);
    settings.mp4CopyVideo = settings.mp4CopyAudio = 1;
    c.change(settings);
    TempFolder out;
    const std::string extension = c.format == quelvo::FormatMp4 ? "mp4" : "mkv";
    const std::string output = out / ("out." + extension);
    const std::string arguments = programArguments(settings, source, output, 320, 240, 25.0);
    EncoderRun run(arguments);
    const auto reports = run.answerAll();
    ASSERT_EQ(run.wait(), brantixenc::kExitOk) << arguments << "\n" << run.errorText();
    // Positions come as for an encode, up to the end.
    ASSERT_FALSE(reports.empty());
    EXPECT_EQ(reports.back().code, quelvo::kReportPosition);
    EXPECT_EQ(reports.back().value, 2);

    MediaInfo media(output);
    ASSERT_TRUE(media.ok());
    EXPECT_EQ(media.stream("video", "codec_name"), c.videoCodec);
    EXPECT_EQ(media.stream("audio", "codec_name"), c.audioCodec);
    EXPECT_EQ(packetHash(output, "v") == packetHash(source, "v"), c.videoCopied);
    EXPECT_EQ(packetHash(output, "a") == packetHash(source, "a"), c.audioCopied);
    if (!c.videoCopied) {
        EXPECT_EQ(media.stream("video", "pix_fmt"), "yuv420p");
        EXPECT_NE(encoderSettings(output).find(c.settingsText), std::string::npos) << encoderSettings(output);
    }
    if (!c.audioCopied) {
        EXPECT_EQ(media.stream("audio", "sample_rate"), "48000");
    }
    EXPECT_NEAR(media.duration(), 2.0, 0.1);
    if (extension == "mp4") {
        const std::string bytes = fileBytes(output);
        EXPECT_LT(bytes.find("moov"), bytes.find("mdat"));  // faststart
        if (std::string(c.videoCodec) == "hevc") {
            EXPECT_EQ(media.stream("video", "codec_tag_string"), "hvc1");
        }
    }
}

INSTANTIATE_TEST_SUITE_P(SourcesAndSettings, BrantixencStreamCopyCase, testing::ValuesIn(kCopyCases),
                         [](const testing::TestParamInfo<CopyCase>& info) { return std::string(info.param.name); });

// A phone's turned picture: copied into MP4 with its display matrix, so it
// shows as the source does.
TEST(BrantixencStreamCopy, ATurnedPictureIsCopiedWithItsTurn)
{
    const CopySources& src = CopySources::get();
    const std::string plain = src.make("upright.mp4", with(kH264, {"-c:a", "aac"}));
    TempFolder out;
    const std::string turned = out / "turned.mp4";
    ASSERT_EQ(runCapture({"ffmpeg", "-nostdin", "-v", "error", "-i", plain, "-c", "copy", "-metadata:s:v:0",
                          "rotate=90", turned})
                  .exitCode,
              0);
    const std::string turn = videoSideData(turned, "rotation");
    ASSERT_FALSE(turn.empty() || turn == "0") << "ffmpeg did not turn the source";

    quelvo::OutputSettings s = mp4FamilySettings(quelvo::FormatMp4, 0, 0);
    s.mp4CopyVideo = s.mp4CopyAudio = 1;
    const std::string output = out / "copied.mp4";
    EncoderRun run(programArguments(s, turned, output, 320, 240, 25.0));
    run.answerAll();
    ASSERT_EQ(run.wait(), brantixenc::kExitOk) << run.errorText();
    EXPECT_EQ(packetHash(output, "v"), packetHash(turned, "v"));
    EXPECT_EQ(packetHash(output, "a"), packetHash(turned, "a"));
    EXPECT_EQ(videoSideData(output, "rotation"), turn);
    EXPECT_EQ(videoSideData(output, "displaymatrix"), videoSideData(turned, "displaymatrix"));
}

// A copy stopped at its first report, or whose program went away, leaves
// nothing in the output folder.
TEST(BrantixencStreamCopy, AStoppedOrOrphanedCopyLeavesNothing)
{
    quelvo::OutputSettings s = mp4FamilySettings(quelvo::FormatMp4, 0, 0);
    s.mp4CopyVideo = s.mp4CopyAudio = 1;
    for (const bool stop : {true, false}) {
        SCOPED_TRACE(stop ? "stopped" : "program gone");
        TempFolder out;
        EncoderRun run(programArguments(s, CopySources::get().make(kH264AacMkv.name, kH264AacMkv.encode), out / "clip.mp4", 320, 240, 25.0));
        auto first = run.nextReport();
        ASSERT_TRUE(first);
        EXPECT_EQ(first->code, quelvo::kReportPosition);
        if (stop)
            run.answer(quelvo::kResultStop);
        else
            run.closeProgramEnd();
        EXPECT_EQ(run.wait(), stop ? brantixenc::kExitStopped : brantixenc::kExitReportChannelLost)
            << run.errorText();
        EXPECT_TRUE(out.names().empty());
    }
}
