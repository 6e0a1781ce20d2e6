// Sources whose timing or shape the container tells only in part, through
// the program's own argument strings and the real Brantixenc: pictures out
// of order without presentation times, an MP4 cut without re-encoding, old
// low-rate MP3, lengths the container does not know, odd-sized HDR, tiny
// pictures for H.265, and timecodes that would become a data track.

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>

#include "protocol/ExitCodes.h"
#include "SourceCorpus.h"
#include "encoder_harness.h"
#include "format_strings.h"
#include "program_arguments.h"

using namespace encodertest;

namespace {

bool ffmpeg(std::vector<std::string> arguments)
{
    arguments.insert(arguments.begin(), {"ffmpeg", "-nostdin", "-v", "error", "-y"});
    return runCapture(arguments).exitCode == 0;
}

// The packets of a file's first video or audio stream ("v", "a"), hashed.
std::string packetHash(const std::string& path, const char* stream)
{
    Captured c = runCapture({"ffmpeg", "-nostdin", "-v", "error", "-i", path, "-map", std::string("0:") + stream + ":0",
                             "-c", "copy", "-f", "streamhash", "-"});
    return c.exitCode == 0 && c.out.find("SHA256=") != std::string::npos ? c.out.substr(c.out.find("SHA256="))
                                                                         : "<none: " + path + ">";
}

// The settings text that x264 and x265 write into a stream they encoded: a
// copy carries the source's along.
std::string encoderSettings(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    const std::string bytes{std::istreambuf_iterator<char>(in), {}};
    const auto at = bytes.find("options: ");
    return at == std::string::npos ? "" : bytes.substr(at, bytes.find('\0', at) - at);
}

std::string probeField(const std::string& path, const std::string& entries)
{
    Captured c = runCapture({"ffprobe", "-v", "error", "-show_entries", entries, "-of",
                             "default=noprint_wrappers=1:nokey=1", path});
    std::string value = c.out;
    while (!value.empty() && (value.back() == '\n' || value.back() == '\r'))
        value.pop_back();
    return value;
}

// The program's MP4, MKV (H.264 and AAC unless given) with "copy when it
// fits" on.
quelvo::OutputSettings copying(int32_t format, int32_t video = -1, int32_t audio = 0)
{
    if (video < 0)
        video = format == quelvo::FormatMkv ? 1 : 0;
    quelvo::OutputSettings s = mp4FamilySettings(format, video, audio);
    s.mp4CopyVideo = s.mp4CopyAudio = 1;
    return s;
}

std::string extensionOf(int32_t format)
{
    return format == quelvo::FormatMp4 ? ".mp4" : format == quelvo::FormatMkv ? ".mkv" : ".webm";
}

// The sources, each made once per run of the test program.
class TimingSources {
public:
    static TimingSources& get()
    {
        static TimingSources sources;
        return sources;
    }
    const TempFolder& folder() const { return folder_; }

    // 3 s of H.264 with B-frames, 160 x 120 at 25 fps, and a tone.
    std::string withBFrames()
    {
        return made("bframes.mp4", [](const std::string& path) {
            return ffmpeg({"-f", "lavfi", "-i", "testsrc2=size=160x120:rate=25:duration=3", "-f", "lavfi", "-i",
                           "sine=frequency=440:sample_rate=48000:duration=3", "-c:v", "libx264", "-preset", "fast",
                           "-bf", "2", "-g", "25", "-pix_fmt", "yuv420p", "-c:a", "aac", "-shortest", path});
        });
    }
    // The same pictures in AVI (with MP3) and as a raw stream: no presentation times.
    std::string bFramesAvi()
    {
        const std::string source = withBFrames();
        return made("bframes.avi", [&](const std::string& path) {
            return ffmpeg({"-i", source, "-c:v", "copy", "-c:a", "libmp3lame", path});
        });
    }
    std::string bFramesRaw()
    {
        const std::string source = withBFrames();
        return made("bframes.h264", [&](const std::string& path) {
            return ffmpeg({"-i", source, "-map", "0:v", "-c", "copy", "-bsf:v", "h264_mp4toannexb", path});
        });
    }
    // Cut at 0.5 s without re-encoding: an edit list hides the 0.52 s
    // before, back to the key frame.
    std::string cutMp4()
    {
        const std::string source = withBFrames();
        return made("cut.mp4", [&](const std::string& path) {
            return ffmpeg({"-ss", "0.5", "-i", source, "-c", "copy", path});
        });
    }

private:
    template <typename Make>
    std::string made(const std::string& name, Make make)
    {
        const std::string path = folder_ / name;
        if (!fs::exists(path)) {
            EXPECT_TRUE(make(path)) << "cannot make " << name;
        }
        return path;
    }
    TempFolder folder_;
};

struct Converted {
    int exitCode;
    std::string errors;
    int32_t lastPosition = -1;
};

Converted convert(const quelvo::OutputSettings& s, const std::string& source, const std::string& output, int width,
                  int height)
{
    EncoderRun run(programArguments(s, source, output, width, height, 25.0));
    Converted c;
    for (const auto& r : run.answerAll())
        if (r.code == quelvo::kReportPosition)
            c.lastPosition = r.value;
    c.exitCode = run.wait();
    c.errors = run.errorText();
    return c;
}

// The length the probe reports, as the program's Add asks for it.
int32_t probedSeconds(const std::string& source)
{
    EncoderRun probe(head(source, "/nonexistent folder/unused.avi") + kFormatRows[0].options + " -endpos 9:0:0 1");
    const auto reports = probe.answerAll();
    EXPECT_EQ(probe.wait(), brantixenc::kExitOk) << source << ": " << probe.errorText();
    return reports.empty() || reports[0].code != quelvo::kReportDuration ? -1 : reports[0].value;
}

}  // namespace

// Packets without presentation times copied as they are would get pts = dts:
// out of order in MP4, refused by Matroska. Such pictures are encoded.
TEST(BrantixencSourceTiming, PicturesOutOfOrderWithoutTimesAreEncoded)
{
    TimingSources& sources = TimingSources::get();
    struct Case {
        const char* name;
        std::string source;
        int32_t format;
    };
    const Case cases[] = {
        {"AVI into MKV", sources.bFramesAvi(), quelvo::FormatMkv},
        {"AVI into MP4", sources.bFramesAvi(), quelvo::FormatMp4},
        {"raw H.264 into MKV", sources.bFramesRaw(), quelvo::FormatMkv},
        {"raw H.264 into MP4", sources.bFramesRaw(), quelvo::FormatMp4},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TempFolder out;
        const std::string output = out / ("out" + extensionOf(c.format));
        const Converted run = convert(copying(c.format), c.source, output, 160, 120);
        EXPECT_EQ(run.exitCode, brantixenc::kExitOk) << run.errors;
        if (run.exitCode != brantixenc::kExitOk)
            continue;
        EXPECT_NE(encoderSettings(output), encoderSettings(c.source)) << "the picture was copied";
        EXPECT_NE(encoderSettings(output), "");
        EXPECT_EQ(MediaInfo(output).stream("video", "codec_name"), "h264");
        EXPECT_NEAR(MediaInfo(output).duration(), 3.0, 0.15);
    }
    // The same pictures with their times are still copied.
    TempFolder out;
    const std::string output = out / "out.mkv";
    ASSERT_EQ(convert(copying(quelvo::FormatMkv), sources.withBFrames(), output, 160, 120).exitCode,
              brantixenc::kExitOk);
    EXPECT_EQ(packetHash(output, "v"), packetHash(sources.withBFrames(), "v"));
}

// A cut MP4 copied into MKV or WebM would show, and sound, the part cut
// away: only MP4 keeps the edit list that hides it.
TEST(BrantixencSourceTiming, ACutMp4KeepsItsCutInEveryContainer)
{
    const std::string cut = TimingSources::get().cutMp4();
    const double length = MediaInfo(cut).duration();
    ASSERT_NEAR(length, 2.5, 0.05);
    struct Case {
        const char* name;
        quelvo::OutputSettings settings;
        bool videoCopied, audioCopied;
    };
    quelvo::OutputSettings soundOnly = copying(quelvo::FormatMkv);
    soundOnly.mp4CopyVideo = 0;
    const Case cases[] = {
        {"MKV", copying(quelvo::FormatMkv), false, false},
        {"MKV, the picture encoded anyway", soundOnly, false, false},
        {"MP4", copying(quelvo::FormatMp4), true, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TempFolder out;
        const std::string output = out / ("out" + extensionOf(c.settings.outputFormat));
        const Converted run = convert(c.settings, cut, output, 160, 120);
        EXPECT_EQ(run.exitCode, brantixenc::kExitOk) << run.errors;
        if (run.exitCode != brantixenc::kExitOk)
            continue;
        EXPECT_NEAR(MediaInfo(output).duration(), length, 0.1);
        EXPECT_EQ(packetHash(output, "v") == packetHash(cut, "v"), c.videoCopied);
        EXPECT_EQ(packetHash(output, "a") == packetHash(cut, "a"), c.audioCopied);
        // Nothing of the sound comes before the picture's start.
        const double soundStart = std::atof(probeField(output, "stream=start_time").c_str());
        EXPECT_GT(soundStart, -0.05) << probeField(output, "stream=start_time");
    }
}

// An old FLV's 11,025 Hz MP3 into MP4 with MP3 chosen: MP4 refuses it as it
// is, so the sound is encoded at a rate MP4 takes.
TEST(BrantixencSourceTiming, LowRateMp3IsEncodedWhereMp4RefusesIt)
{
    const TempFolder& folder = TimingSources::get().folder();
    const std::string flv = folder / "old.flv";
    if (!fs::exists(flv)) {
        ASSERT_TRUE(ffmpeg({"-f", "lavfi", "-i", "testsrc2=size=160x120:rate=25:duration=2", "-f", "lavfi", "-i",
                            "sine=frequency=440:sample_rate=11025:duration=2", "-c:v", "flv1", "-c:a", "libmp3lame",
                            "-ar", "11025", "-shortest", flv}));
    }
    TempFolder out;
    const std::string output = out / "old.mp4";
    const Converted run = convert(copying(quelvo::FormatMp4, 0, 1), flv, output, 160, 120);
    ASSERT_EQ(run.exitCode, brantixenc::kExitOk) << run.errors;
    const MediaInfo media(output);
    EXPECT_EQ(media.stream("audio", "codec_name"), "mp3");
    EXPECT_GE(std::atoi(media.stream("audio", "sample_rate").c_str()), 16000);
    EXPECT_NEAR(media.duration(), 2.0, 0.15);
}

// Lengths the container does not know or gets wrong: raw streams, and
// program and transport streams joined end to end.
TEST(BrantixencSourceTiming, TheProbeMeasuresLengthsTheContainerDoesNotKnow)
{
    const TempFolder& folder = TimingSources::get().folder();
    const std::string h264 = folder / "ten.h264", hevc = folder / "ten.hevc";
    ASSERT_TRUE(ffmpeg({"-f", "lavfi", "-i", "testsrc2=size=160x120:rate=25:duration=10", "-c:v", "libx264",
                        "-preset", "ultrafast", "-pix_fmt", "yuv420p", h264}));
    ASSERT_TRUE(ffmpeg({"-f", "lavfi", "-i", "testsrc2=size=160x120:rate=25:duration=10", "-c:v", "libx265",
                        "-preset", "ultrafast", "-x265-params", "log-level=error", "-pix_fmt", "yuv420p", hevc}));
    // Pieces of 2 s, each starting its clock again, as a camera splits a
    // recording and cat joins it.
    const std::string piece = folder / "piece.mpg", tsPiece = folder / "piece.ts";
    ASSERT_TRUE(ffmpeg({"-f", "lavfi", "-i", "testsrc2=size=160x120:rate=25:duration=2", "-f", "lavfi", "-i",
                        "sine=frequency=440:sample_rate=48000:duration=2", "-c:v", "mpeg2video", "-c:a", "mp2",
                        piece}));
    ASSERT_TRUE(ffmpeg({"-i", piece, "-c", "copy", "-f", "mpegts", tsPiece}));
    const std::string joinedPs = folder / "joined.mpg", joinedTs = folder / "joined.ts";
    for (const auto& [from, to] : {std::pair{piece, joinedPs}, std::pair{tsPiece, joinedTs}}) {
        std::ifstream in(from, std::ios::binary);
        const std::string bytes{std::istreambuf_iterator<char>(in), {}};
        std::ofstream joined(to, std::ios::binary);
        for (int i = 0; i < 5; ++i)
            joined << bytes;
    }
    // An MPEG-2 elementary stream above 64 MB: 1 s pieces of a picture that
    // does not compress, joined.
    const std::string m2vPiece = folder / "noise.m2v", m2v = folder / "large.m2v";
    ASSERT_TRUE(ffmpeg({"-f", "lavfi", "-i", "nullsrc=size=720x576:rate=25:duration=1,geq=random(1)*255:128:128",
                        "-c:v", "mpeg2video", "-q:v", "1", "-qmin", "1", "-g", "1", "-intra_vlc", "1", m2vPiece}));
    const auto pieceSize = fs::file_size(m2vPiece);
    ASSERT_GT(pieceSize, 0u);
    const int pieces = int((64u << 20) / pieceSize) + 1;
    {
        std::ifstream in(m2vPiece, std::ios::binary);
        const std::string bytes{std::istreambuf_iterator<char>(in), {}};
        std::ofstream joined(m2v, std::ios::binary);
        for (int i = 0; i < pieces; ++i)
            joined << bytes;
    }
    ASSERT_GT(fs::file_size(m2v), 64u << 20);

    struct Case {
        const char* name;
        std::string path;
        int32_t seconds;
    };
    const Case cases[] = {
        {"raw H.264", h264, 10},
        {"raw H.265", hevc, 10},
        {"MPEG-PS pieces", joinedPs, 10},
        {"MPEG-TS pieces", joinedTs, 10},
        {"raw MPEG-2 over 64 MB", m2v, pieces},
    };
    for (const Case& c : cases)
        EXPECT_NEAR(probedSeconds(c.path), c.seconds, std::max(1.0, c.seconds * 0.03)) << c.name;
    fs::remove(m2v);
}

// A 321 x 241 PQ screen capture: evened before the tone map's 4:2:0.
TEST(BrantixencSourceTiming, AnOddSizedHdrPictureConverts)
{
    const TempFolder& folder = TimingSources::get().folder();
    const std::string source = folder / "odd-pq.mkv";
    ASSERT_TRUE(ffmpeg({"-f", "lavfi", "-i",
                        "testsrc2=size=322x242:rate=25:duration=1,format=yuv444p10le,crop=321:241:0:0", "-c:v",
                        "libx265", "-preset", "ultrafast", "-pix_fmt", "yuv444p10le", "-x265-params",
                        "log-level=error:colorprim=bt2020:transfer=smpte2084:colormatrix=bt2020nc",
                        "-color_primaries", "bt2020", "-color_trc", "smpte2084", "-colorspace", "bt2020nc", source}));
    ASSERT_EQ(probeField(source, "stream=width,height"), "321\n241");
    for (const int32_t format : {quelvo::FormatMp4, quelvo::FormatMkv}) {
        SCOPED_TRACE(format);
        TempFolder out;
        const std::string output = out / ("out" + extensionOf(format));
        const Converted run = convert(mp4FamilySettings(format, 0, 0), source, output, 321, 241);
        EXPECT_EQ(run.exitCode, brantixenc::kExitOk) << run.errors;
        if (run.exitCode != brantixenc::kExitOk)
            continue;
        const MediaInfo media(output);
        EXPECT_EQ(media.stream("video", "width"), "320");
        EXPECT_EQ(media.stream("video", "height"), "240");
        EXPECT_EQ(media.stream("video", "pix_fmt"), "yuv420p");
        EXPECT_EQ(probeField(output, "stream=color_transfer"), "bt709");
    }
}

// H.265, MKV's default, takes no side below 16: one clear line instead of
// ffmpeg's guess at the parameters.
TEST(BrantixencSourceTiming, H265SaysWhatSizeItNeeds)
{
    const TempFolder& folder = TimingSources::get().folder();
    const std::string tiny = folder / "tiny.mkv";
    ASSERT_TRUE(ffmpeg({"-f", "lavfi", "-i", "color=gray:size=12x12:rate=25:duration=1", "-c:v", "ffv1", tiny}));
    TempFolder out;
    const Converted run = convert(mp4FamilySettings(quelvo::FormatMkv, 0, 0), tiny, out / "tiny.mkv", 12, 12);
    EXPECT_EQ(run.exitCode, brantixenc::kExitBadArguments);
    EXPECT_EQ(run.errors, "Brantixenc: libx265 needs a picture of at least 16 x 16, not 12 x 12\n");
    EXPECT_TRUE(out.names().empty());
}

// A DV tape's timecode and a MOV's would come out as a tmcd data track.
TEST(BrantixencSourceTiming, NoTimecodeTrackIsWritten)
{
    const TempFolder& folder = TimingSources::get().folder();
    const std::string mov = folder / "timecode.mov";
    ASSERT_TRUE(ffmpeg({"-f", "lavfi", "-i", "testsrc2=size=160x120:rate=25:duration=1", "-f", "lavfi", "-i",
                        "sine=frequency=440:sample_rate=48000:duration=1", "-c:v", "libx264", "-preset", "ultrafast",
                        "-pix_fmt", "yuv420p", "-c:a", "aac", "-timecode", "01:00:00:00", mov}));
    ASSERT_EQ(MediaInfo(mov).streamCount("data"), 1);
    const std::string dv = SourceCorpus::get().path("DV");
    ASSERT_FALSE(dv.empty());
    struct Case {
        const char* name;
        std::string source;
        quelvo::OutputSettings settings;
        int width, height;
    };
    const Case cases[] = {
        {"DV to MP4", dv, mp4FamilySettings(quelvo::FormatMp4, 0, 0), 768, 576},
        {"MOV to MP4", mov, mp4FamilySettings(quelvo::FormatMp4, 0, 0), 160, 120},
        {"MOV copied to MP4", mov, copying(quelvo::FormatMp4), 160, 120},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TempFolder out;
        const std::string output = out / "out.mp4";
        const Converted run = convert(c.settings, c.source, output, c.width, c.height);
        EXPECT_EQ(run.exitCode, brantixenc::kExitOk) << run.errors;
        if (run.exitCode != brantixenc::kExitOk)
            continue;
        const MediaInfo media(output);
        EXPECT_EQ(media.streamCount("video"), 1);
        EXPECT_EQ(media.streamCount("audio"), 1);
        EXPECT_EQ(media.streamCount("data"), 0);
    }
}
