// Which streams a job that asks to copy what fits copies, from the probed
// source: each condition alone, the containers, and what ffmpeg is told.

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>

#include "encoder/job/ArgumentParser.h"
#include "encoder/plan/FfmpegCommand.h"
#include "encoder/plan/StreamCopy.h"
#include "format_strings.h"

using namespace brantixenc;
using namespace encodertest;

namespace {

using Args = std::vector<std::string>;

// A phone-like H.264 + AAC source that fits MP4 as it is.
SourceInfo fittingSource()
{
    // Each field holds a value that every copy condition accepts for MP4: an even 1920x1080 size,
    // square 1:1 pixels, progressive 8-bit yuv420p and a bt709 transfer. The tests below change
    // one field at a time from here.
    SourceInfo s;
    s.readable = true;
    s.width = 1920;
    s.height = 1080;
    s.sarNum = 1;
    s.sarDen = 1;
    s.rateNum = 30000;
    s.rateDen = 1001;
    s.durationSeconds = 12;
    s.videoStream = 0;
    s.audioStream = 1;
    s.audioChannels = 2;
    s.audioSampleRate = 44100;
    s.videoCodec = "h264";
    s.pixelFormat = "yuv420p";
    s.colorTransfer = "bt709";
    s.colorPrimaries = "bt709";
    s.fieldOrder = "progressive";
    s.audioCodec = "aac";
    s.audioLayout = "stereo";
    return s;
}

// The program's MP4 string with both wishes: H.264 and AAC, size and rate kept.
const std::string kCopyBoth = " -ovc copy,x264 -x264encopts crf=22:preset=veryfast -oac copy,lavc"
                              " -lavcopts acodec=aac:abitrate=160 -of lavf -lavfopts format=mp4"
                              " -af volume=+0db:0 -srate 48000";

// This is the same parsing wrapper as elsewhere, but with an .mp4 output, and a failure message
// that quotes the options that did not parse.
EncoderJob job(const std::string& options)
{
    std::string error;
    auto parsed = parseArguments(head("/in/a.mkv", "/out/a.mp4") + options + tail(0, 3), &error);
    EXPECT_TRUE(parsed) << options << ": " << error;
    return parsed.value_or(EncoderJob{});
}

// Builds the full ffmpeg argument list for the parsed job, writing to "/out/.a.part" with 3 as the
// progress descriptor, which later shows as "-progress pipe:3". On failure it records the error
// and returns an empty list.
Args translate(const std::string& options, const SourceInfo& source)
{
    std::string error;
    auto args = buildFfmpegArguments(job(options), source, "/out/.a.part", 3, &error);
    EXPECT_TRUE(args) << error;
    return args.value_or(Args{});
}

// Returns the argument after the first occurrence of the flag. It returns an empty string when the
// flag is absent or is the last argument, so later occurrences such as further -map entries are
// never seen.
std::string valueOf(const Args& args, const std::string& flag)
{
    auto it = std::find(args.begin(), args.end(), flag);
    return it == args.end() || it + 1 == args.end() ? "" : *(it + 1);
}

bool has(const Args& args, const std::string& flag)
{
    return std::find(args.begin(), args.end(), flag) != args.end();
}

// The conditions of a list that do not hold.
std::vector<std::string> failing(std::span<const CopyCondition> conditions, const EncoderJob& j,
                                 const SourceInfo& s, std::string_view container)
{
    // Keeps the `what` text of each condition whose holds() is false, in list order. A test can
    // then demand exactly one named failure and nothing else.
    std::vector<std::string> out;
    for (const CopyCondition& c : conditions)
        if (!c.holds(j, s, container))
            out.emplace_back(c.what);
    return out;
}

}  // namespace

// decideStreamCopy returns {video, audio}. A stream is copied only when its -ovc or -oac begins
// with "copy," and it passes its conditions.
TEST(StreamCopy, AFittingSourceIsCopiedOnlyWhereItIsAskedFor)
{
    const SourceInfo source = fittingSource();
    EXPECT_EQ(decideStreamCopy(job(kCopyBoth), source, "mp4"), (StreamCopy{true, true}));
    EXPECT_EQ(decideStreamCopy(job(" -ovc copy,x264 -oac lavc -lavcopts acodec=aac"), source, "mp4"),
              (StreamCopy{true, false}));
    EXPECT_EQ(decideStreamCopy(job(" -ovc x264 -oac copy,lavc -lavcopts acodec=aac"), source, "mp4"),
              (StreamCopy{false, true}));
    EXPECT_EQ(decideStreamCopy(job(" -ovc x264 -oac lavc -lavcopts acodec=aac"), source, "mp4"), StreamCopy{});
    // With no audio stream (-1) the sound cannot be copied, even though kCopyBoth asks for it.
    SourceInfo silent = source;
    silent.audioStream = -1;
    EXPECT_EQ(decideStreamCopy(job(kCopyBoth), silent, "mp4"), (StreamCopy{true, false}));
}

// One change at a time to the fitting source or the job: exactly the named
// condition fails, and only that stream is encoded.
TEST(StreamCopy, EachConditionStopsItsStreamAlone)
{
    // An empty source function leaves fittingSource() as it is. The options default to kCopyBoth,
    // so some cases fail through the job (scale, expand, -ofps, -af) rather than the source.
    struct Case {
        const char* what;  // the condition that fails
        bool video;        // a condition of the picture, else of the sound
        std::function<void(SourceInfo&)> source;
        std::string options = kCopyBoth;
    };
    const Case cases[] = {
        {"the source's video codec is the chosen one", true, [](SourceInfo& s) { s.videoCodec = "hevc"; }},
        {"the source's video codec is the chosen one", true, [](SourceInfo& s) { s.videoCodec.clear(); }},
        {"the container holds the video codec", true, [](SourceInfo& s) { s.videoCodec = "vp9"; },
         " -ovc copy,vp9 -oac copy,lavc -lavcopts acodec=aac -of lavf -lavfopts format=mp4"},
        {"the size is the source's", true, {}, kCopyBoth + " -vf scale=1280:720,harddup"},
        // A letter box comes with its scaling.
        {"no letter box", true, {}, kCopyBoth + " -vf expand=1920:1088"},
        {"the frame rate is the source's", true, {}, kCopyBoth + " -ofps 25"},
        {"8-bit 4:2:0 pixels", true, [](SourceInfo& s) { s.pixelFormat = "yuv420p10le"; }},
        {"8-bit 4:2:0 pixels", true, [](SourceInfo& s) { s.pixelFormat = "yuv422p"; }},
        {"8-bit 4:2:0 pixels", true, [](SourceInfo& s) { s.pixelFormat = "yuvj420p"; }},
        {"8-bit 4:2:0 pixels", true, [](SourceInfo& s) { s.pixelFormat.clear(); }},
        {"no PQ or HLG transfer to tone map", true, [](SourceInfo& s) { s.colorTransfer = "smpte2084"; }},
        {"no PQ or HLG transfer to tone map", true, [](SourceInfo& s) { s.colorTransfer = "arib-std-b67"; }},
        {"progressive", true, [](SourceInfo& s) { s.fieldOrder = "tt"; }},
        {"progressive", true, [](SourceInfo& s) { s.fieldOrder = "bt"; }},
        {"square pixels", true, [](SourceInfo& s) { s.sarNum = 4; s.sarDen = 3; }},
        {"an even width and height", true, [](SourceInfo& s) { s.width = 1919; }},
        {"an even width and height", true, [](SourceInfo& s) { s.height = 1081; }},
        {"the source's audio codec is the chosen one", false, [](SourceInfo& s) { s.audioCodec = "ac3"; }},
        {"the source's audio codec is the chosen one", false, [](SourceInfo& s) { s.audioCodec.clear(); }},
        {"the container holds the audio codec", false, [](SourceInfo& s) { s.audioCodec = "vorbis"; },
         " -ovc copy,x264 -oac copy,lavc -lavcopts acodec=vorbis -of lavf -lavfopts format=mp4"},
        {"the volume is kept", false, {},
         " -ovc copy,x264 -oac copy,lavc -lavcopts acodec=aac -of lavf -lavfopts format=mp4 -af volume=-3db:0"},
        {"the volume is kept", false, {},
         " -ovc copy,x264 -oac copy,lavc -lavcopts acodec=aac -of lavf -lavfopts format=mp4 -af volume=+0db:1"},
        {"the channels are kept", false, {},
         " -ovc copy,x264 -oac copy,lavc -lavcopts acodec=aac -of lavf -lavfopts format=mp4 -af channels=6"},
        {"the channels are kept", false, [](SourceInfo& s) { s.audioCodec = "mp3"; },
         " -ovc copy,x264 -oac copy,mp3lame -lameopts cbr:br=128:mode=3 -of lavf -lavfopts format=mp4"},
        {"no resampling filter", false, {},
         " -ovc copy,x264 -oac copy,lavc -lavcopts acodec=aac -of lavf -lavfopts format=mp4"
         " -af lavcresample=48000"},
        {"presentation times for pictures stored out of order", true,
         [](SourceInfo& s) { s.videoReorderDelay = 2; s.videoTimesMissing = true; }},
        {"a sample rate the container takes", false,
         [](SourceInfo& s) { s.audioCodec = "mp3"; s.audioSampleRate = 11025; },
         " -ovc copy,x264 -oac copy,mp3lame -lameopts cbr:br=128 -of lavf -lavfopts format=mp4"},
    };
    // Each case must fail one condition in the list of its own stream and none in the other list.
    for (const Case& c : cases) {
        SourceInfo source = fittingSource();
        if (c.source)
            c.source(source);
        const EncoderJob j = job(c.options);
        SCOPED_TRACE(c.options);
        EXPECT_EQ(failing(videoCopyConditions(), j, source, "mp4"),
                  c.video ? std::vector<std::string>{c.what} : std::vector<std::string>{});
        EXPECT_EQ(failing(audioCopyConditions(), j, source, "mp4"),
                  c.video ? std::vector<std::string>{} : std::vector<std::string>{c.what});
        // A failed picture condition yields {false, true} and a failed sound condition {true,
        // false}, so the other stream is still copied.
        EXPECT_EQ(decideStreamCopy(j, source, "mp4"), (StreamCopy{!c.video, c.video}));
    }

    // What does not stop a copy: the sound's own rate against -srate, a
    // channel count or rate the filters keep, an unknown field order and
    // sample aspect, a turned picture into MP4.
    SourceInfo source = fittingSource();
    // An empty field order, a sample aspect numerator of 0, a 90-degree turn with mirroring, and a
    // sound rate of 48000 that equals -srate all leave both streams copyable.
    source.fieldOrder.clear();
    source.sarNum = 0;
    source.rotation = 90;
    source.mirrored = true;
    source.audioSampleRate = 48000;
    // channels=2 and lavcresample=48000 match the stereo 48000 Hz source, so these filters change
    // nothing and do not count as resampling or channel changes.
    const EncoderJob kept = job(kCopyBoth + " -af volume=+0db:0:channels=2:lavcresample=48000");
    EXPECT_EQ(decideStreamCopy(kept, source, "mp4"), (StreamCopy{true, true}));
    // harddup alone does not break the size or rate conditions, unlike scale.
    EXPECT_EQ(decideStreamCopy(job(kCopyBoth + " -vf harddup"), source, "mp4"), (StreamCopy{true, true}));
}

// What the source's timing allows, by container: a cut-away start only
// where the edit list is kept, and pictures out of order only with their
// presentation times.
TEST(StreamCopy, TheSourcesTimingDecidesPerContainer)
{
    struct Case {
        const char* name;
        std::function<void(SourceInfo&)> source;
        std::string_view container;
        StreamCopy expected;
    };
    // Matroska cases use this job and all other containers use kCopyBoth. The container argument
    // to decideStreamCopy, not the job's format word, is what the cases vary, as the "mov" case
    // shows.
    const std::string mkv = " -ovc copy,x264 -oac copy,lavc -lavcopts acodec=aac -of lavf -lavfopts format=mkv";
    // The two priming cases hold the same sample count at different rates: 2112 / 44100 is about
    // 0.048 s, and 0.264 s x 8000 Hz is 2112 samples. Both therefore count as priming rather than
    // a cut. A reorder delay blocks the picture only together with videoTimesMissing, in MP4 as
    // well as Matroska.
    const Case cases[] = {
        {"a cut MP4 into MP4", [](SourceInfo& s) { s.videoCutLead = 0.52; s.audioCutLead = 0.5; }, "mp4",
         {true, true}},
        {"into MOV", [](SourceInfo& s) { s.videoCutLead = 0.52; s.audioCutLead = 0.5; }, "mov", {true, true}},
        {"into MKV", [](SourceInfo& s) { s.videoCutLead = 0.52; s.audioCutLead = 0.5; }, "matroska",
         {false, false}},
        {"only the picture cut", [](SourceInfo& s) { s.videoCutLead = 0.04; }, "matroska", {false, true}},
        {"only the sound cut", [](SourceInfo& s) { s.audioCutLead = 0.1; }, "matroska", {true, false}},
        // AAC's priming is hidden the same way in every MP4 and is no cut.
        {"priming at 44.1 kHz", [](SourceInfo& s) { s.audioCutLead = 2112.0 / 44100; }, "matroska", {true, true}},
        {"priming at 8 kHz", [](SourceInfo& s) { s.audioSampleRate = 8000; s.audioCutLead = 0.264; }, "matroska",
         {true, true}},
        {"B-frames without times", [](SourceInfo& s) { s.videoReorderDelay = 1; s.videoTimesMissing = true; },
         "matroska", {false, true}},
        {"B-frames without times into MP4", [](SourceInfo& s) { s.videoReorderDelay = 2; s.videoTimesMissing = true; },
         "mp4", {false, true}},
        {"B-frames with times", [](SourceInfo& s) { s.videoReorderDelay = 2; }, "matroska", {true, true}},
        {"no times but in order", [](SourceInfo& s) { s.videoTimesMissing = true; }, "matroska", {true, true}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SourceInfo source = fittingSource();
        c.source(source);
        EXPECT_EQ(decideStreamCopy(job(c.container == "matroska" ? mkv : kCopyBoth), source, c.container),
                  c.expected);
    }
}

// MP4 refuses MP3 below 16 kHz; MOV and Matroska take it.
TEST(StreamCopy, Mp3BelowSixteenKilohertzIsEncodedForMp4Only)
{
    // The string ends at "format=" so each case can append its own word. The container "matroska"
    // pairs with the word "mkv".
    const std::string mp3 = " -ovc copy,x264 -oac copy,mp3lame -lameopts cbr:br=128 -of lavf -lavfopts format=";
    struct Case {
        int rate;
        std::string_view container;
        const char* format;
        bool copied;
    };
    // 15999 and 16000 sit on either side of the MP4 limit, and 11025 Hz shows that only MP4
    // refuses.
    const Case cases[] = {
        {11025, "mp4", "mp4", false}, {8000, "mp4", "mp4", false},  {15999, "mp4", "mp4", false},
        {16000, "mp4", "mp4", true},  {22050, "mp4", "mp4", true},  {11025, "mov", "mov", true},
        {11025, "matroska", "mkv", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.rate) + " Hz into " + std::string(c.container));
        SourceInfo source = fittingSource();
        source.audioCodec = "mp3";
        source.audioSampleRate = c.rate;
        // The H.264 picture is always copied, so only the sound flag depends on the rate and the
        // container.
        EXPECT_EQ(decideStreamCopy(job(mp3 + c.format), source, c.container), (StreamCopy{true, c.copied}));
    }
}

// What each container takes as it is.
TEST(StreamCopy, TheContainerMustHoldTheCodec)
{
    struct Case {
        const char* ovc;
        const char* videoCodec;
        const char* audio;  // -oac with its options
        const char* audioCodec;
        const char* container;
        StreamCopy copy;
    };
    // A pair is copied only when the source codec matches the chosen one and the container holds
    // it. VP9 and Opus into MP4, and AAC into WebM, are encoded, while AV1 goes into all three
    // containers.
    const Case cases[] = {
        {"x264", "h264", "lavc -lavcopts acodec=aac", "aac", "mp4", {true, true}},
        {"x264", "h264", "lavc -lavcopts acodec=aac", "aac", "matroska", {true, true}},
        {"x264", "h264", "lavc -lavcopts acodec=opus", "opus", "webm", {false, true}},
        {"x265", "hevc", "mp3lame", "mp3", "mp4", {true, true}},
        {"x265", "hevc", "lavc -lavcopts acodec=ac3", "ac3", "matroska", {true, true}},
        {"x265", "hevc", "lavc -lavcopts acodec=vorbis", "vorbis", "webm", {false, true}},
        {"svtav1", "av1", "lavc -lavcopts acodec=aac", "aac", "mp4", {true, true}},
        {"svtav1", "av1", "lavc -lavcopts acodec=opus", "opus", "matroska", {true, true}},
        {"svtav1", "av1", "lavc -lavcopts acodec=opus", "opus", "webm", {true, true}},
        {"vp9", "vp9", "lavc -lavcopts acodec=opus", "opus", "mp4", {false, false}},
        {"vp9", "vp9", "lavc -lavcopts acodec=vorbis", "vorbis", "matroska", {true, true}},
        {"vp9", "vp9", "lavc -lavcopts acodec=aac", "aac", "webm", {true, false}},
        // lavc without acodec writes MP2, which none of them copy.
        {"vp9", "vp9", "lavc", "mp2", "matroska", {true, false}},
    };
    for (const Case& c : cases) {
        SourceInfo source = fittingSource();
        source.videoCodec = c.videoCodec;
        source.audioCodec = c.audioCodec;
        // These jobs name no -of, so the container reaches decideStreamCopy only through its third
        // argument.
        const EncoderJob j = job(std::string(" -ovc copy,") + c.ovc + " -oac copy," + c.audio);
        EXPECT_EQ(decideStreamCopy(j, source, c.container), c.copy) << c.ovc << " " << c.audio << " " << c.container;
    }
    // ffmpeg's Matroska muxer drops the display matrix: a turned picture is
    // encoded there, copied into MP4.
    SourceInfo turned = fittingSource();
    // A rotation of 270 or a mirrored picture stops the picture copy into Matroska only. The sound
    // is copied either way.
    turned.rotation = 270;
    EXPECT_EQ(decideStreamCopy(job(kCopyBoth), turned, "matroska"), (StreamCopy{false, true}));
    EXPECT_EQ(decideStreamCopy(job(kCopyBoth), turned, "mp4"), (StreamCopy{true, true}));
    turned.rotation = 0;
    turned.mirrored = true;
    EXPECT_EQ(decideStreamCopy(job(kCopyBoth), turned, "matroska"), (StreamCopy{false, true}));
}

// What ffmpeg is told for a copied stream, next to the encoded one.
TEST(StreamCopy, CopiedStreamsAreCopiedEncodedOnesKeepTheirSettings)
{
    // When both streams are copied, none of the encoder, filter or rate flags may appear, and MP4
    // output still gets +faststart.
    SourceInfo source = fittingSource();
    Args args = translate(kCopyBoth, source);
    EXPECT_EQ(valueOf(args, "-c:v"), "copy");
    EXPECT_EQ(valueOf(args, "-c:a"), "copy");
    for (const char* flag : {"-crf", "-preset", "-vf", "-pix_fmt", "-g", "-af", "-ar", "-b:a", "-tag:v"})
        EXPECT_FALSE(has(args, flag)) << flag;
    EXPECT_EQ(valueOf(args, "-movflags"), "+faststart");
    EXPECT_EQ(valueOf(args, "-f"), "mp4");
    EXPECT_EQ(valueOf(args, "-progress"), "pipe:3");
    // valueOf sees only the first -map, so this checks that the picture stream 0:0 is mapped
    // first.
    EXPECT_EQ(valueOf(args, "-map"), "0:0");

    // H.265 into MP4 is tagged as the encoder would tag it.
    source.videoCodec = "hevc";
    args = translate(" -ovc copy,x265 -x265encopts crf=24:preset=superfast -oac copy,lavc -lavcopts acodec=aac"
                     " -of lavf -lavfopts format=mp4",
                     source);
    EXPECT_EQ(valueOf(args, "-c:v"), "copy");
    EXPECT_EQ(valueOf(args, "-tag:v"), "hvc1");
    args = translate(" -ovc copy,x265 -oac copy,lavc -lavcopts acodec=aac -of lavf -lavfopts format=mkv", source);
    EXPECT_EQ(valueOf(args, "-c:v"), "copy");
    EXPECT_FALSE(has(args, "-tag:v"));

    // AC3 sound into MP4 with AAC chosen: the picture is copied, the sound
    // encoded with the preset's settings and the volume's filter.
    source = fittingSource();
    // AC3 fails the audio codec condition for AAC, so the sound is encoded with the preset's 160
    // kbit/s and -srate's 48000. The picture is still copied.
    source.audioCodec = "ac3";
    args = translate(" -ovc copy,x264 -x264encopts crf=22:preset=veryfast -oac copy,lavc"
                     " -lavcopts acodec=aac:abitrate=160 -of lavf -lavfopts format=mp4 -af volume=+0db:0 -srate 48000",
                     source);
    EXPECT_EQ(valueOf(args, "-c:v"), "copy");
    EXPECT_EQ(valueOf(args, "-c:a"), "aac");
    EXPECT_EQ(valueOf(args, "-b:a"), "160k");
    EXPECT_EQ(valueOf(args, "-ar"), "48000");

    // A picture that must be scaled is encoded with the preset's settings.
    source = fittingSource();
    // Scaling to 1280x720 stops the picture copy. The x264 settings from -x264encopts (crf 22,
    // veryfast) then appear together with yuv420p, while the sound stays copied.
    args = translate(kCopyBoth + " -vf scale=1280:720,harddup", source);
    EXPECT_EQ(valueOf(args, "-c:v"), "libx264");
    EXPECT_EQ(valueOf(args, "-crf"), "22");
    EXPECT_EQ(valueOf(args, "-preset"), "veryfast");
    EXPECT_EQ(valueOf(args, "-pix_fmt"), "yuv420p");
    EXPECT_EQ(valueOf(args, "-c:a"), "copy");
}
