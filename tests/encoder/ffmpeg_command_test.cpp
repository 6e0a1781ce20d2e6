/*
 * Checks, without running ffmpeg, how a parsed Brantixenc job turns into an ffmpeg argument list.
 * parseArguments reads an option string, buildFfmpegArguments combines the job with a hand-made
 * SourceInfo, and the tests read single flag values out of the result. translate does both steps
 * with a fixed input, output, time limit and progress descriptor, so each table varies only the
 * options and the source. The tables cover every format row and every MP4-family row, the scale
 * and pad filters, rates and codecs, refusals, the locale, rational fitting, ffmpeg's progress
 * lines and the values taken from a probe.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <clocale>
#include <map>

#include "encoder/job/ArgumentParser.h"
#include "encoder/plan/FfmpegCommand.h"
#include "encoder/run/ProgressParser.h"
#include "encoder/probe/SourceInfo.h"
#include "format_strings.h"
#include "tests/helpers/comma_locale.h"

using namespace brantixenc;
using namespace encodertest;

namespace {

using Args = std::vector<std::string>;

// A probe result like the shared standard clip: 160 x 120, 25 fps, 2 s, stereo at 32 kHz, with
// video as stream 0 and sound as stream 1. Only the size and the pixel aspect pair vary; sarNum
// stays 0 unless a case gives one, as the anamorphic cases give 32/27.
SourceInfo clipInfo(int width = 160, int height = 120, int sarNum = 0, int sarDen = 1)
{
    SourceInfo s;
    s.readable = true;
    s.width = width;
    s.height = height;
    s.sarNum = sarNum;
    s.sarDen = sarDen;
    s.rateNum = 25;
    s.rateDen = 1;
    s.durationSeconds = 2;
    s.videoStream = 0;
    s.audioStream = 1;
    s.audioChannels = 2;
    s.audioSampleRate = 32000;
    return s;
}

// Parses the options after the head built from the two paths, then builds the ffmpeg list for
// source. The limit goes after -endpos, so 9:0:0 comes back as -t 32400 in every format row. The
// descriptor 3 becomes -progress pipe:3, and the temporary path is the last argument. A failure in
// either step is reported through EXPECT and yields an empty list, which callers catch with
// ASSERT_FALSE(args.empty()).
Args translate(const std::string& options, const SourceInfo& source = clipInfo(),
               const std::string& limit = "9:0:0")
{
    std::string error;
    // The input and output names hold a space; the later checks show each still passed as a single
    // file: argument, with no shell quoting.
    auto job = parseArguments(head("/in/a b.avi", "/out/a b.avi") + options + " -endpos " + limit + " 0 3",
                              &error);
    EXPECT_TRUE(job) << error;
    // EXPECT_TRUE does not stop the test, so a missing job must be caught here before it is
    // dereferenced.
    if (!job)
        return {};
    auto args = buildFfmpegArguments(*job, source, "/out/.tmp.part", 3, &error);
    EXPECT_TRUE(args) << error;
    return args.value_or(Args{});
}

// The value after a flag, "" when the flag is absent.
std::string valueOf(const Args& args, const std::string& flag)
{
    // Only the first occurrence counts. A flag that is the last argument also gives "", so ""
    // cannot tell an absent flag from one that has no value.
    auto it = std::find(args.begin(), args.end(), flag);
    return it == args.end() || it + 1 == args.end() ? "" : *(it + 1);
}

}  // namespace

// Walks kFormatRows in order against the table below. For each row, it translates the options for
// the default clip, compares sixteen flags, and then checks the parts every conversion shares.
TEST(FfmpegCommand, TranslatesEveryFormatRow)
{
    // Flags whose value is checked for every row; "" means the flag must be absent.
    const std::vector<std::string> flags = {"-c:v", "-b:v", "-q:v", "-g",     "-bufsize", "-minrate",
                                            "-maxrate", "-vf", "-r",  "-vtag", "-c:a",    "-b:a",
                                            "-af",  "-ac",  "-ar",  "-f"};
    struct Expected {
        const char* row;
        std::vector<std::string> values;  // in the order of flags
    };
    // Each values list lines up with flags by position, so adding a flag means adding a value to
    // every row at the same place.
    const Expected expected[] = {
        {"AviDivxMp3", {"mpeg4", "1000k", "", "250", "", "", "", "scale=320:240:flags=bicubic,setsar=1/1",
                        "30000/1001", "DX50", "libmp3lame", "128k", "", "1", "", "avi"}},
        {"AviDivxAc3", {"mpeg4", "1000k", "", "250", "", "", "", "setsar=1/1", "25/1", "DX50", "ac3",
                        "128k", "pan=5.1|c0=c0|c1=c1", "", "44100", "avi"}},
        {"AviXvidMp3", {"libxvid", "640k", "", "150", "", "", "", "scale=176:144:flags=bicubic,setsar=12/11",
                        "15000/1001", "XVID", "libmp3lame", "96k", "volume=5dB", "1", "", "avi"}},
        {"AviXvidAc3", {"libxvid", "2500k", "", "240", "", "", "", "setsar=1/1", "24/1", "XVID", "ac3",
                        "224k", "volume=-3dB,pan=5.1|c0=c0|c1=c1", "", "44100", "avi"}},
        {"Mpeg1", {"mpeg1video", "1000k", "", "18", "327k", "1000k", "1000k",
                   "scale=320:240:flags=bicubic,setsar=1/1", "25/1", "", "mp2", "192k", "", "", "44100", "mpeg"}},
        {"Mpeg2", {"mpeg2video", "2000k", "", "18", "1835k", "", "9400k",
                   "scale=352:288:flags=bicubic,setsar=16/11", "30000/1001", "", "mp2", "160k", "", "", "44100",
                   "mpeg"}},
        {"VcdNtsc", {"mpeg1video", "1152k", "", "18", "327k", "1152k", "1152k",
                     "scale=352:240:flags=bicubic,setsar=10/11", "24000/1001", "", "mp2", "192k", "", "", "44100",
                     "vcd"}},
        {"VcdPal", {"mpeg1video", "1152k", "", "15", "327k", "1152k", "1152k",
                    "scale=352:288:flags=bicubic,setsar=16/11", "25/1", "", "mp2", "192k", "", "", "44100", "vcd"}},
        {"SvcdNtsc", {"mpeg2video", "800k", "", "18", "917k", "600k", "1650k",
                      "scale=480:480:flags=bicubic,setsar=4/3", "30000/1001", "", "mp2", "128k", "", "", "44100",
                      "svcd"}},
        {"DvdPalAc3", {"mpeg2video", "5000k", "", "15", "1835k", "", "9400k",
                       "scale=720:576:flags=bicubic,setsar=64/45", "25/1", "", "ac3", "224k", "", "", "48000",
                       "dvd"}},
        {"DvdNtscMp2", {"mpeg2video", "800k", "", "18", "1835k", "", "9400k",
                        "scale=720:480:flags=bicubic,setsar=8/9", "30000/1001", "", "mp2", "112k", "volume=20dB",
                        "", "48000", "dvd"}},
        {"WmvWmav2", {"wmv2", "", "16", "250", "", "", "", "scale=320:240:flags=bicubic,setsar=1/1", "", "",
                      "wmav2", "128k", "", "", "44100", "asf"}},
        {"WmvWmav1", {"wmv2", "", "29", "250", "", "", "", "setsar=1/1", "", "", "wmav1", "64k", "volume=-20dB",
                      "", "44100", "asf"}},
        {"AsfMsmpeg4Wmav1", {"msmpeg4", "", "9", "250", "", "", "", "scale=320:240:flags=bicubic,setsar=1/1", "",
                             "", "wmav1", "224k", "", "", "44100", "asf"}},
        {"AsfMsmpeg4v2Wmav2", {"msmpeg4v2", "", "21", "250", "", "", "", "scale=320:240:flags=bicubic,setsar=1/1",
                               "", "", "wmav2", "96k", "", "", "44100", "asf"}},
        {"AsfWmv2Wmav2", {"wmv2", "", "26", "250", "", "", "", "scale=160:120:flags=bicubic,setsar=1/1", "", "",
                          "wmav2", "64k", "", "", "44100", "asf"}},
    };
    // A row added to or removed from kFormatRows fails here, and the name check below catches a
    // reordering.
    ASSERT_EQ(std::size(expected), std::size(kFormatRows));
    for (size_t i = 0; i < std::size(kFormatRows); ++i) {
        const auto& row = kFormatRows[i];
        ASSERT_STREQ(expected[i].row, row.name);
        Args args = translate(row.options);
        ASSERT_FALSE(args.empty()) << row.name;
        for (size_t f = 0; f < flags.size(); ++f)
            EXPECT_EQ(valueOf(args, flags[f]), expected[i].values[f]) << row.name << " " << flags[f];

        // What every conversion shares.
        EXPECT_EQ(args.front(), "ffmpeg");
        // Input and output carry ffmpeg's file: protocol prefix.
        EXPECT_EQ(valueOf(args, "-i"), "file:/in/a b.avi") << row.name;
        EXPECT_EQ(args.back(), "file:/out/.tmp.part") << row.name;
        EXPECT_EQ(valueOf(args, "-progress"), "pipe:3") << row.name;
        // From -endpos 9:0:0 in translate: 9 * 3600 = 32400 seconds.
        EXPECT_EQ(valueOf(args, "-t"), "32400") << row.name;
        EXPECT_EQ(valueOf(args, "-threads"), "0") << row.name;
        EXPECT_EQ(valueOf(args, "-pix_fmt"), "yuv420p") << row.name;
        // Two maps, one for the video and one for the sound stream of a source that has both.
        EXPECT_EQ(std::count(args.begin(), args.end(), "-map"), 2) << row.name;
        // The Windows Media "Auto" rate keeps the source's timing.
        bool wm = valueOf(args, "-f") == "asf";
        // Only asf rows get passthrough; every other row must carry no -fps_mode at all.
        EXPECT_EQ(valueOf(args, "-fps_mode"), wm ? "passthrough" : "") << row.name;
    }
}

// The same scheme for kMp4FamilyRows, whose encoders take quality, preset and speed flags in place
// of the lavc ones. It then checks given options against the defaults and a container taken from
// the output name.
TEST(FfmpegCommand, TranslatesEveryMp4FamilyRow)
{
    const std::vector<std::string> flags = {"-c:v",  "-crf",      "-preset", "-cpu-used",     "-deadline", "-b:v",
                                            "-g",    "-vf",       "-r",      "-tag:v",        "-movflags", "-x265-params",
                                            "-c:a",  "-b:a",      "-af",     "-ar",           "-f"};
    struct Expected {
        const char* row;
        std::vector<std::string> values;  // in the order of flags
    };
    // From clipInfo(): 160 x 120 at 25 fps. Key frames every ten seconds of
    // the output rate, less one frame.
    const Expected expected[] = {
        {"Mp4H264Aac", {"libx264", "22", "veryfast", "", "", "", "249", "setsar=1/1", "", "", "+faststart", "",
                        "aac", "160k", "", "48000", "mp4"}},
        {"Mp4H265Mp3", {"libx265", "24", "superfast", "", "", "", "238", "scale=320:240:flags=bicubic,setsar=1/1",
                        "24000/1001", "hvc1", "+faststart", "log-level=error", "libmp3lame", "160k", "", "48000",
                        "mp4"}},
        {"Mp4Av1Aac", {"libsvtav1", "48", "11", "", "", "", "499", "setsar=1/1", "50/1", "", "+faststart", "",
                       "aac", "96k", "volume=-6dB", "48000", "mp4"}},
        {"MkvAv1Opus", {"libsvtav1", "35", "11", "", "", "", "598",
                        "scale=640:480:flags=bicubic,pad=854:480:107:0:black,setsar=1/1", "60000/1001", "", "", "",
                        "libopus", "160k", "", "48000", "matroska"}},
        {"MkvVp9Ac3", {"libvpx-vp9", "28", "", "5", "good", "0", "298", "setsar=1/1", "30000/1001", "", "", "",
                       "ac3", "192k", "", "48000", "matroska"}},
        // A 4:3 picture scaled to 1280 x 720 keeps its shape on screen.
        {"WebmVp9Vorbis", {"libvpx-vp9", "35", "", "5", "good", "0", "249",
                           "scale=1280:720:flags=bicubic,setsar=3/4", "25/1", "", "", "", "libvorbis", "160k", "",
                           "48000", "webm"}},
    };
    // As above, any change to kMp4FamilyRows must be mirrored in this table, in the same order.
    ASSERT_EQ(std::size(expected), std::size(kMp4FamilyRows));
    for (size_t i = 0; i < std::size(kMp4FamilyRows); ++i) {
        const auto& row = kMp4FamilyRows[i];
        ASSERT_STREQ(expected[i].row, row.name);
        Args args = translate(row.options);
        ASSERT_FALSE(args.empty()) << row.name;
        // With no -r, the source's 25 fps sets the key interval: 10 * 25 - 1 = 249. Mp4Av1Aac at
        // 50/1 gives 10 * 50 - 1 = 499.
        for (size_t f = 0; f < flags.size(); ++f)
            EXPECT_EQ(valueOf(args, flags[f]), expected[i].values[f]) << row.name << " " << flags[f];
        EXPECT_EQ(valueOf(args, "-pix_fmt"), "yuv420p") << row.name;
        EXPECT_EQ(valueOf(args, "-fps_mode"), "") << row.name;
        EXPECT_EQ(valueOf(args, "-ac"), "") << row.name;  // the source's channels
        EXPECT_EQ(args.back(), "file:/out/.tmp.part") << row.name;
    }

    // Given options win over the defaults; an encoder without its list gets
    // its own defaults.
    Args given = translate(" -ovc x264 -x264encopts keyint=12:preset=slow -oac lavc -lavcopts acodec=aac -of lavf"
                           " -lavfopts format=mp4");
    // keyint=12 and preset=slow from -x264encopts replace the defaults, while the quality, which
    // is not given, stays at 23.
    EXPECT_EQ(valueOf(given, "-g"), "12");
    EXPECT_EQ(valueOf(given, "-preset"), "slow");
    EXPECT_EQ(valueOf(given, "-crf"), "23");
    // With no option list for svtav1, the AV1 encoder falls back to quality 35 and preset 10, and
    // acodec=opus maps to libopus.
    Args bare = translate(" -ovc svtav1 -oac lavc -lavcopts acodec=opus -of lavf -lavfopts format=webm");
    EXPECT_EQ(valueOf(bare, "-crf"), "35");
    EXPECT_EQ(valueOf(bare, "-preset"), "10");
    EXPECT_EQ(valueOf(bare, "-c:a"), "libopus");
    // Without a format, the container follows from the output name.
    std::string error;
    // No -lavfopts format is given, so only the .webm output name can choose the container.
    auto job = parseArguments(head("/in/a.avi", "/out/a.webm") + " -ovc vp9 -oac lavc -lavcopts acodec=opus -of lavf" +
                                  tail(0, 3),
                              &error);
    ASSERT_TRUE(job) << error;
    // Built directly rather than through translate, with -1 as the descriptor argument; only -f is
    // checked.
    auto byName = buildFfmpegArguments(*job, clipInfo(), "/out/.tmp", -1, &error);
    ASSERT_TRUE(byName) << error;
    EXPECT_EQ(valueOf(*byName, "-f"), "webm");
}

// Checks the whole -vf chain: scaling, padding from expand, the scaler's flags, and the setsar
// that keeps the displayed aspect.
TEST(FfmpegCommand, ScalesThenPadsAndKeepsTheDisplayAspect)
{
    struct Case {
        const char* name;
        std::string options;
        SourceInfo source;
        std::string filters;
    };
    const std::string lavcAuto = " -oac lavc -ovc lavc -lavcopts vcodec=mpeg4:autoaspect=1 -of avi";
    const std::string lavcPlain = " -oac lavc -ovc lavc -lavcopts vcodec=mpeg4 -of avi";
    // The DVD string asks for 16:9 with autoaspect on.
    const std::string dvd = " -oac lavc -ovc lavc -of mpeg -mpegopts format=dvd"
                            " -lavcopts vcodec=mpeg2video:autoaspect=1:aspect=16/9";
    // For dvd letterbox, 640 x 480 scaled to width 720 is 720 * 480 / 640 = 540 rows high; padding
    // to 576 leaves 36 rows, 18 of them on top. In pillar box, 624 - 470 = 154 gives a left offset
    // of 77, and in avi letterbox 240 - 214 = 26 gives a top offset of 13.
    const Case cases[] = {
        // Scale to the target width, pad top and bottom, centred.
        {"dvd letterbox", dvd + " -vf scale=720:-3,harddup,expand=720:576", clipInfo(640, 480),
         "scale=720:540:flags=bicubic,pad=720:576:0:18:black,setsar=64/45"},
        // The width that follows the height is rounded up to even: 352*640/480 = 469.
        {"pillar box", lavcAuto + " -vf scale=-3:352,harddup,expand=624:352", clipInfo(640, 480),
         "scale=470:352:flags=bicubic,pad=624:352:77:0:black,setsar=1/1"},
        // 320*480/720 = 213 becomes 214; the kept pixel aspect is 321:320, close to 255:254.
        {"avi letterbox", lavcAuto + " -vf scale=320:-3,harddup,expand=320:240", clipInfo(720, 480),
         "scale=320:214:flags=bicubic,pad=320:240:0:13:black,setsar=255/254"},
        // A 16:9 anamorphic source keeps 16:9 through a 4:3 frame size with autoaspect...
        {"anamorphic autoaspect", lavcAuto + " -vf scale=320:240", clipInfo(720, 480, 32, 27),
         "scale=320:240:flags=bicubic,setsar=4/3"},
        // ...and loses it without.
        {"anamorphic plain", lavcPlain + " -vf scale=320:240", clipInfo(720, 480, 32, 27),
         "scale=320:240:flags=bicubic,setsar=1/1"},
        // Expand never crops a picture larger than its size.
        {"expand smaller", lavcAuto + " -vf scale=400:300,expand=320:240", clipInfo(),
         "scale=400:300:flags=bicubic,pad=400:300:0:0:black,setsar=1/1"},
        {"other scaler", lavcAuto + " -sws 9 -vf scale=80:60", clipInfo(), "scale=80:60:flags=lanczos,setsar=1/1"},
        {"2.21 aspect", " -oac lavc -ovc lavc -lavcopts vcodec=mpeg2video:aspect=2.21/1 -of mpeg"
                        " -vf scale=720:576", clipInfo(), "scale=720:576:flags=bicubic,setsar=221/125"},
        {"1:1 aspect", " -oac lavc -ovc lavc -lavcopts vcodec=mpeg1video:aspect=1/1 -of mpeg"
                       " -vf scale=352:288", clipInfo(), "scale=352:288:flags=bicubic,setsar=9/11"},
    };
    // Each case passes its own source, since the filters depend on its size and pixel aspect.
    for (const auto& c : cases)
        EXPECT_EQ(valueOf(translate(c.options, c.source), "-vf"), c.filters) << c.name;
}

// One flag per case for the rate, codec, bitrate, sound and filter translations. The test then
// covers the time and size limits, a mono source and a source without sound.
TEST(FfmpegCommand, TranslatesRatesCodecsAndLimits)
{
    struct Case {
        std::string options;
        std::string flag;
        std::string value;
    };
    const std::string base = " -oac lavc -ovc lavc -of avi";
    // An -ofps of 1000 gives no -r but -fps_mode passthrough. -of mpeg with no format gives vob
    // and ignores -ffourcc. A volume with a second field of 1 also adds asoftclip.
    const Case cases[] = {
        {base + " -ofps 29.970030", "-r", "30000/1001"},  // "Original" of a 29.97 fps source
        {base + " -ofps 24.000000", "-r", "24/1"},
        {base + " -ofps 60000/1001", "-r", "60000/1001"},
        {base + " -ofps 1000.000000", "-fps_mode", "passthrough"},
        {base + " -ofps 1000.000000", "-r", ""},
        {base, "-r", ""},
        {base + " -lavcopts vbitrate=20000", "-b:v", "20000"},  // above 16000 lavc reads bit/s
        {base + " -lavcopts vbitrate=16000", "-b:v", "16000k"},
        {base, "-b:v", "800k"},  // lavc's defaults: 800 kbit/s, mpeg4, key frame every 250, mp2 at 224
        {base, "-c:v", "mpeg4"},
        {base, "-c:a", "mp2"},
        {base, "-b:a", "224k"},
        {base + " -lavcopts mbd=1", "-mbd", "bits"},
        {" -oac mp3lame -ovc lavc -of avi -lameopts cbr:br=192", "-b:a", "192k"},
        {" -oac mp3lame -ovc lavc -of avi -lameopts vbr=2:q=2", "-q:a", "2"},
        {" -oac mp3lame -ovc lavc -of avi -lameopts mode=1", "-ac", "2"},
        {" -oac mp3lame -ovc lavc -of avi", "-ac", ""},
        {" -oac copy -ovc copy -of avi", "-c:v", "copy"},
        {" -oac copy -ovc copy -of avi", "-vf", ""},
        {" -oac lavc -ovc xvid -xvidencopts fixed_quant=4 -of avi", "-q:v", "4"},
        {" -oac lavc -ovc xvid -of avi -ffourcc DIVX", "-vtag", "DIVX"},
        {" -oac lavc -ovc lavc -of mpeg", "-f", "vob"},
        {" -oac lavc -ovc lavc -of mpeg -mpegopts format=mpeg1", "-f", "mpeg"},
        {" -oac lavc -ovc lavc -of mpeg -ffourcc DX50", "-vtag", ""},
        {" -oac lavc -ovc lavc -of lavf -lavfopts format=asf", "-f", "asf"},
        {" -oac lavc -ovc lavc -of lavf", "-f", "avi"},  // from the output name
        {base + " -af volume=3:1", "-af", "volume=3dB,asoftclip"},
        {base + " -af volume=-2.5db", "-af", "volume=-2.5dB"},
        // A separate channels filter copies channel for channel; the rest is silent.
        // lavc's default MP2 carries two of the six.
        {base + " -af channels=6", "-af", "pan=5.1|c0=c0|c1=c1,aformat=channel_layouts=stereo"},
        {base + " -af channels=1,lavcresample=22050", "-af", "pan=mono|c0=c0,aresample=22050"},
        {base + " -af channels=2", "-af", ""},
    };
    for (const auto& c : cases)
        EXPECT_EQ(valueOf(translate(c.options), c.flag), c.value) << c.options << " " << c.flag;

    // -endpos 1:30 is read as minutes and seconds: 60 + 30 = 90.
    EXPECT_EQ(valueOf(translate(base, clipInfo(), "1:30"), "-t"), "90");
    // A size limit switches to -fs with 10 * 1024 * 1024 = 10485760 bytes and leaves out -t.
    Args sized = translate(base, clipInfo(), "10mb");
    EXPECT_EQ(valueOf(sized, "-fs"), "10485760");
    EXPECT_EQ(valueOf(sized, "-t"), "");

    // For a one-channel source, channels=2 copies c0 into both outputs. On the stereo clip, the
    // same option gives no -af at all.
    SourceInfo mono = clipInfo();
    mono.audioChannels = 1;
    EXPECT_EQ(valueOf(translate(base + " -af channels=2", mono), "-af"), "pan=stereo|c0=c0|c1=c0");

    // Without a sound stream, only the video is mapped, -an turns sound off, and no audio codec is
    // set even though -oac lavc is given.
    SourceInfo silent = clipInfo();
    silent.audioStream = -1;
    Args args = translate(base, silent);
    EXPECT_EQ(std::count(args.begin(), args.end(), "-map"), 1);
    EXPECT_NE(std::find(args.begin(), args.end(), "-an"), args.end());
    EXPECT_EQ(valueOf(args, "-c:a"), "");
}

// The encoder's library may run in a process that took the user's locale:
// decimals it reads and hands to ffmpeg keep their decimal point.
TEST(FfmpegCommand, DecimalsIgnoreTheLocale)
{
    // The comma locale must be prepared and active and must really write decimal commas; otherwise
    // the checks below would pass without testing anything.
    ASSERT_EQ(quelvo::test::prepareCommaLocale(QUELVO_TEST_BIN), "");
    ASSERT_NE(std::setlocale(LC_ALL, quelvo::test::kCommaLocale), nullptr);
    ASSERT_TRUE(quelvo::test::writesDecimalComma());
    const std::string base = " -oac lavc -ovc lavc -of avi";
    // Each value below holds a fraction that the comma locale would write with a comma: -2.5 dB,
    // +0.25 dB, 12.5 fps as 25/2, a 1.5 s limit and a 2.21 aspect.
    EXPECT_EQ(valueOf(translate(base + " -af volume=-2.5db"), "-af"), "volume=-2.5dB");
    // The leading plus is dropped, and channels=2 on the stereo clip adds no pan.
    EXPECT_EQ(valueOf(translate(base + " -af volume=+0.25db:0:channels=2"), "-af"), "volume=0.25dB");
    EXPECT_EQ(valueOf(translate(base + " -ofps 12.500000"), "-r"), "25/2");
    EXPECT_EQ(valueOf(translate(base, clipInfo(), "1.5"), "-t"), "1.5");
    EXPECT_EQ(valueOf(translate(" -oac lavc -ovc lavc -lavcopts vcodec=mpeg2video:aspect=2.21 -of mpeg"
                                " -vf scale=720:576"),
                      "-vf"),
              "scale=720:576:flags=bicubic,setsar=221/125");
    // Restores the C locale so that tests run later in the same process read numbers as usual.
    std::setlocale(LC_ALL, "C");
}

// For each case, parseArguments must accept the options and buildFfmpegArguments must then fail
// with exactly the given message.
TEST(FfmpegCommand, RefusesWhatCannotBeDone)
{
    struct Case {
        std::string options;
        SourceInfo source;
        std::string error;
    };
    // A default-constructed SourceInfo, which produces the no-readable-video-stream error in the
    // last case.
    SourceInfo unreadable;
    // Both the stream index and the sound track list are cleared for the m4a case, which then has
    // nothing to encode.
    SourceInfo silent = clipInfo();
    silent.audioStream = -1;
    silent.soundTracks.clear();
    const Case cases[] = {
        {" -oac lavc -of avi", clipInfo(), "no video encoder (-ovc)"},
        {" -ovc lavc -of avi", clipInfo(), "the source has sound but no audio encoder (-oac) is given"},
        {" -oac lavc -ovc lavc -of avi -lavcopts vcodec=h264", clipInfo(), "-lavcopts: unknown video codec h264"},
        {" -oac lavc -ovc lavc -of avi -lavcopts acodec=alac", clipInfo(), "-lavcopts: unknown audio codec alac"},
        {" -novideo -oac lavc -lavcopts acodec=aac -of lavf -lavfopts format=m4a", silent, "it holds no sound"},
        {" -oac lavc -ovc lavc -of lavf -lavfopts format=nut", clipInfo(), "-lavfopts: unknown format nut"},
        {" -oac lavc -ovc svtav1 -of lavf -lavfopts format=webm -vf scale=80:60", clipInfo(),
         "libsvtav1 needs a picture of at least 64 x 64, not 80 x 60"},
        {" -oac lavc -ovc lavc -of avi -vf scale=-3:-1", clipInfo(),
         "-vf scale: the width follows a height that is not given"},
        {" -oac lavc -ovc lavc -of avi", unreadable, "the source has no readable video stream"},
    };
    for (const auto& c : cases) {
        // A null error pointer is passed to parseArguments; only the build step's message is
        // compared.
        auto job = parseArguments(head("/a", "/b.avi") + c.options + tail(0, 3), nullptr);
        ASSERT_TRUE(job) << c.options;
        std::string error;
        EXPECT_FALSE(buildFfmpegArguments(*job, c.source, "/t", 3, &error)) << c.options;
        EXPECT_EQ(error, c.error);
    }
    // The .xyz output with -of lavf and no format leaves nothing to pick a container from.
    auto job = parseArguments(head("/a", "/b.xyz") + " -oac lavc -ovc lavc -of lavf" + tail(0, 3), nullptr);
    ASSERT_TRUE(job);
    std::string error;
    EXPECT_FALSE(buildFfmpegArguments(*job, clipInfo(), "/t", 3, &error));
    EXPECT_EQ(error, "cannot tell the container from the output name; give -lavfopts format=");
}

// bestRational fits a value to a fraction within the given numerator and denominator limits.
// 29.970030 with denominators up to 1001 gives 30000/1001, a huge value is clamped to 255/1, and
// 0.001, zero and negative values give 0/1.
TEST(FfmpegCommand, FindsTheClosestRatio)
{
    struct Case {
        double value;
        int64_t maxNum, maxDen;
        Rational expected;
    };
    const Case cases[] = {
        {29.970030, 1 << 30, 1001, {30000, 1001}}, {23.976024, 1 << 30, 1001, {24000, 1001}},
        {25.0, 1 << 30, 1001, {25, 1}},            {12.5, 1 << 30, 1001, {25, 2}},
        {64.0 / 45, 255, 255, {64, 45}},          {2.21, 255, 255, {221, 100}},
        {1e20, 255, 255, {255, 1}},               {0.001, 255, 255, {0, 1}},
        {0.0, 255, 255, {0, 1}},                  {-1.0, 255, 255, {0, 1}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(bestRational(c.value, c.maxNum, c.maxDen), c.expected) << c.value;
}

// Feeds ffmpeg -progress lines one at a time. Only a progress= line yields an update, so the five
// such lines give five updates.
TEST(ProgressParser, ReadsCapturedProgressBlocks)
{
    // As ffmpeg 5.1 writes it with -progress; "N/A" and a negative time come first.
    const char* lines[] = {
        "frame=0", "out_time_us=N/A", "out_time=N/A", "progress=continue",
        "frame=1", "out_time_us=-23220", "progress=continue",
        "frame=30", "fps=0.00", "stream_0_0_q=-0.0", "bitrate=N/A", "total_size=N/A",
        "out_time_us=1204490", "out_time_ms=1204490", "out_time=00:00:01.204490",
        "dup_frames=0", "drop_frames=0", "speed= 112x", "progress=continue",
        "garbage without equals", "out_time_us=12x", "total_size=48x", "progress=continue",
        "total_size=262144", "out_time_us=2037551\r", "progress=end",
    };
    ProgressParser parser;
    std::vector<ProgressUpdate> updates;
    for (const char* l : lines)
        if (auto u = parser.feedLine(l))
            updates.push_back(*u);
    // N/A and the negative time both read as 0, and the malformed 12x and 48x keep the values of
    // the block before. The end block has its flag set and carries 262144, with the trailing
    // carriage return dropped from its time.
    const std::vector<ProgressUpdate> expected = {
        {0, false, 0}, {0, false, 0}, {1204490, false, 0}, {1204490, false, 0}, {2037551, true, 262144}};
    EXPECT_EQ(updates, expected);
}

// probeValues reduces a SourceInfo to four integers: the rounded duration, the width, the height,
// and the frame rate times ten million.
TEST(SourceInfo, ProbeValuesRoundTheDurationAndScaleTheRate)
{
    struct Case {
        double duration;
        int rateNum, rateDen;
        bool readable;
        ProbeValues expected;
    };
    // 30000/1001 * 10^7 = 299700299.7 rounds to 299700300. 2.04 s rounds down to 2 and 2.5 s up to
    // 3, while durations below one second or unknown become 1. Values past the int32 range are
    // clamped to INT32_MAX, and an unreadable source gives all zeros.
    const Case cases[] = {
        {2.04, 30000, 1001, true, {2, 160, 120, 299700300}},
        {2.5, 25, 1, true, {3, 160, 120, 250000000}},
        {0.4, 25, 1, true, {1, 160, 120, 250000000}},  // a short clip is not a failure
        {-1, 25, 1, true, {1, 160, 120, 250000000}},   // duration unknown
        {1e12, 1000000, 1, true, {INT32_MAX, 160, 120, INT32_MAX}},
        {2, 0, 1, true, {2, 160, 120, 0}},             // rate unknown
        {2, 25, 1, false, {0, 0, 0, 0}},
    };
    // Each case changes only the duration, the rate and the readability of the default clip.
    for (const auto& c : cases) {
        SourceInfo s = clipInfo();
        s.durationSeconds = c.duration;
        s.rateNum = c.rateNum;
        s.rateDen = c.rateDen;
        s.readable = c.readable;
        EXPECT_EQ(probeValues(s), c.expected) << c.duration << " " << c.rateNum;
    }
}

// The older MPEG strings' constant rate holds up to HD; a larger picture at
// Original keeps only the ceiling, which ffmpeg's MPEG encoders can meet.
TEST(FfmpegCommand, MpegConstantRateOnlyUpToHd)
{
    // A fixed MPEG-1 setting whose minimum, target and maximum rates are all 1000, with a buffer
    // of 327.
    const std::string mpeg1 =
        " -oac lavc -ovc lavc -lavcopts vcodec=mpeg1video:keyint=18:vrc_buf_size=327:vrc_minrate=1000"
        ":vbitrate=1000:vrc_maxrate=1000:acodec=mp2:abitrate=192 -of mpeg -ofps 25";
    struct Case {
        int width, height;
        const char* minrate;
    };
    // 1920 x 1080 and 1920 x 1088 keep -minrate, while a wider picture (2048 x 1080) or one larger
    // both ways (3840 x 2160) drops it. -maxrate and -bufsize stay in every case.
    for (const Case& c : {Case{1920, 1080, "1000k"}, Case{1920, 1088, "1000k"}, Case{3840, 2160, ""},
                          Case{2048, 1080, ""}}) {
        const Args args = translate(mpeg1, clipInfo(c.width, c.height));
        EXPECT_EQ(valueOf(args, "-minrate"), c.minrate) << c.width << " x " << c.height;
        EXPECT_EQ(valueOf(args, "-maxrate"), "1000k") << c.width << " x " << c.height;
        EXPECT_EQ(valueOf(args, "-bufsize"), "327k") << c.width << " x " << c.height;
    }
}
