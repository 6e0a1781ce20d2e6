/*
 * Checks the exact encoder command lines that ComputePadding and BuildEncoderCommandLine produce
 * for every output format, codec choice, quality preset, frame rate, volume and scaling case. Most
 * tests go through the local convert helper. It computes padding into a fresh EncodeParameters and
 * then builds the line from that same object, so padding comes first and the target size it stores
 * is in place for the build. Expected lines are put together from shared pieces: the quoted source
 * and output head, the per-format options, and the -endpos tail carrying mode and channel. The
 * last tests feed random and extreme integers, both through the option file and directly into the
 * fields, and check only the bounds and shape of the result.
 */
#include <gtest/gtest.h>

#include <unistd.h>

#include <clocale>
#include <cmath>
#include <cstdlib>
#include <functional>
#include <limits>
#include <random>
#include <vector>

#include "encoding/CommandLine.h"
#include "platform/ProfileFile.h"
#include "tests/helpers/comma_locale.h"

using namespace quelvo;

namespace {

// Source and output paths used by convert. kHead is what the builder is expected to write for
// them: each path in double quotes, with -o between them.
const std::string kSource = "/in/clip.avi";
const std::string kOutput = "/out/clip.x";
const std::string kHead = "\"/in/clip.avi\" -o \"/out/clip.x\"";
// Channel passed by convert. kTail is the expected end of every convert line: the fixed -endpos
// text, then 0 for kModeConvert (which convert always uses), then this channel.
constexpr int32_t kChannel = 7;
const std::string kTail = " -endpos 9:0:0 0 7";

// Builds a conversion's string the way ConvertAll does: padding first.
std::string convert(const OutputSettings& s, int32_t sw, int32_t sh, double rate)
{
    // A fresh object on every call, so no size, rate or bitrate from an earlier case reaches the
    // next one. ComputePadding also stores the target size in p (the first worked example reads it
    // back), and the builder is handed that same p.
    EncodeParameters p;
    Padding pad = ComputePadding(s, p, sw, sh);
    return BuildEncoderCommandLine(s, p, kSource, kOutput, pad.width, pad.height, kModeConvert,
                                   rate, kChannel);
}

// Starts from default OutputSettings with only the format set, then lets the optional callback
// override single fields. Each case therefore states only what differs from the defaults. The
// empty std::function is tested before the call, because calling an empty one throws
// std::bad_function_call.
OutputSettings settings(int32_t format, const std::function<void(OutputSettings&)>& change = {})
{
    OutputSettings s;
    s.outputFormat = format;
    if (change)
        change(s);
    return s;
}

// The text after "-ofps " up to the next blank.
std::string ofps(const std::string& line)
{
    size_t at = line.find(" -ofps ");
    if (at == std::string::npos)
        return "<none>";
    // Skips the seven characters of " -ofps " to land on the first character of the value.
    at += 7;
    // If the value ends the line, find returns npos, and npos - at exceeds the remaining length,
    // so substr takes everything to the end.
    return line.substr(at, line.find(' ', at) - at);
}

// Default AVI options (DivX video with MP3 sound), shared by the AVI and DivX rows. kAviContainer
// is the container part alone, used where the codec pieces vary.
const std::string kAviDivxMp3 =
    " -oac mp3lame -ovc lavc -lameopts vbr=3:br=128:mode=3"
    " -lavcopts vcodec=mpeg4:vbitrate=1000:vhq:vqmin=1:vqmax=31:autoaspect=1 -ffourcc DX50"
    " -of lavf -lavfopts i_certify_that_my_video_stream_does_not_use_b_frames:format=avi -sws 2"
    " -af volume=+0db:0:channels=2";
const std::string kAviContainer =
    " -of lavf -lavfopts i_certify_that_my_video_stream_does_not_use_b_frames:format=avi -sws 2";

}  // namespace

TEST(CommandLine, WorkedExample1DvdPal)
{
    OutputSettings s = settings(FormatDvd, [](OutputSettings& s) {
        s.tvMode = 1;
        s.dvdQuality = 5;
        s.dvdAudioCodec = 0;
        s.dvdAspectRatio = 1;
        s.volume = 20;
        s.letterbox = 1;
    });
    EncodeParameters p;
    // A 640 x 480 source into the 720 x 576 frame gives a width pad of 720 - 640*576/480 = 720 -
    // 768 = -48 and a height pad of 576 - 480*720/640 = 576 - 540 = 36. The negative width pad
    // yields scale=720:-3 followed by expand=720:576 in the line below.
    Padding pad = ComputePadding(s, p, 640, 480);
    EXPECT_EQ(pad, (Padding{-48, 36}));
    EXPECT_EQ(std::pair(p.targetWidth, p.targetHeight), std::pair(720, 576));
    // With tvMode 1 the rate is written as 25.000000 whatever the 29.97 source rate is, and volume
    // 20 is the neutral level, written as +0db. The DVD audio choice 0 gives ac3 at 224.
    EXPECT_EQ(BuildEncoderCommandLine(s, p, "C:\\in\\a.avi", "D:\\out\\a.vob", pad.width,
                                      pad.height, kModeConvert, 29.97, 1234),
              "\"C:\\in\\a.avi\" -o \"D:\\out\\a.vob\" -oac lavc -ovc lavc -of mpeg"
              " -lavcopts vcodec=mpeg2video:keyint=15:vrc_buf_size=1835:vrc_maxrate=9400"
              ":vbitrate=5000:acodec=ac3:abitrate=224:autoaspect=1:aspect=16/9"
              " -mpegopts format=dvd -af volume=+0db:0:lavcresample=48000 -srate 48000"
              " -ofps 25.000000 -vf scale=720:-3,harddup,expand=720:576 -endpos 9:0:0 0 1234");
    // The builder also leaves the rate it chose in the parameters, not only in the string.
    EXPECT_DOUBLE_EQ(p.outputFrameRate, 25.0);
}

TEST(CommandLine, WorkedExample2AviDivxMp3)
{
    OutputSettings s = settings(FormatAvi, [](OutputSettings& s) {
        s.aviQuality = 4;
        s.aviVideoCodec = 0;
        s.aviAudioCodec = 0;
        s.aviResolution = 10;
        s.aviFrameRate = 0;
        s.volume = 25;
        s.letterbox = 1;
    });
    EncodeParameters p;
    // 720 x 480 into resolution index 10's 320 x 240 gives a width pad of 320 - 720*240/480 = -40
    // and a height pad of 240 - 480*320/720 = 240 - 213 = 27 after integer division.
    Padding pad = ComputePadding(s, p, 720, 480);
    EXPECT_EQ(pad, (Padding{-40, 27}));
    // Volume 25 is 5 above the neutral 20, hence +5db. Frame rate index 0 passes the 29.97 source
    // on as the exact fraction 30000/1001. The negative channel -5 is written unchanged.
    EXPECT_EQ(BuildEncoderCommandLine(s, p, kSource, kOutput, pad.width, pad.height, kModeConvert,
                                      29.97, -5),
              kHead +
                  " -oac mp3lame -ovc lavc -lameopts vbr=3:br=128:mode=3"
                  " -lavcopts vcodec=mpeg4:vbitrate=1000:vhq:vqmin=1:vqmax=31:autoaspect=1"
                  " -ffourcc DX50"
                  " -of lavf -lavfopts i_certify_that_my_video_stream_does_not_use_b_frames:format=avi"
                  " -sws 2 -af volume=+5db:0:channels=2 -ofps 30000/1001"
                  " -vf scale=320:-3,harddup,expand=320:240 -endpos 9:0:0 0 -5");
}

// Every format with its default settings: a 640 x 480 source at 25 fps.
TEST(CommandLine, OneStringPerFormat)
{
    struct Case { int32_t format; std::string options; };
    // The order of option groups differs between formats (MPEG-1 puts -af first, MPEG-2 puts it
    // after the container), so each row compares the whole string and not pieces. The disc formats
    // write their own -ofps and -vf even for a 25 fps source.
    const Case cases[] = {
        {FormatAvi, kAviDivxMp3 + " -ofps 25.000000"},
        {FormatMpeg1,
         " -af volume=+0db:0:channels=2:lavcresample=44100 -srate 44100 -oac lavc -ovc lavc"
         " -lavcopts vcodec=mpeg1video:keyint=18:vrc_buf_size=327:vrc_minrate=1000:vbitrate=1000"
         ":vrc_maxrate=1000:acodec=mp2:abitrate=192:autoaspect=1:aspect=16/9"
         " -of lavf -lavfopts format=mpg:i_certify_that_my_video_stream_does_not_use_b_frames"
         " -ofps 25.000000"},
        {FormatMpeg2,
         " -oac lavc -ovc lavc -lavcopts vcodec=mpeg2video:keyint=18:vrc_buf_size=1835"
         ":vrc_maxrate=9400:vbitrate=2000:acodec=mp2:abitrate=160:autoaspect=1:aspect=16/9"
         " -of lavf -lavfopts format=mpg:i_certify_that_my_video_stream_does_not_use_b_frames"
         " -af volume=+0db:0:channels=2:lavcresample=44100 -srate 44100 -ofps 25.000000"},
        {FormatDivx, kAviDivxMp3 + " -ofps 25.000000"},
        {FormatXvid,
         " -oac mp3lame -ovc xvid -lameopts vbr=3:br=128:mode=3 -xvidencopts bitrate=1000:autoaspect=1"
         + kAviContainer + " -af volume=+0db:0:channels=2 -ofps 25.000000"},
        {FormatVcd,
         " -oac lavc -ovc lavc -of mpeg -lavcopts vcodec=mpeg1video:keyint=18:vrc_buf_size=327"
         ":vrc_minrate=1000:vbitrate=1000:vrc_maxrate=1000:acodec=mp2:abitrate=192:autoaspect=1"
         ":aspect=16/9 -mpegopts format=xvcd -af volume=+0db:0:channels=2:lavcresample=44100"
         " -srate 44100 -ofps 24000/1001 -vf scale=-3:240,harddup,expand=352:240"},
        {FormatSvcd,
         " -oac lavc -ovc lavc -of mpeg -lavcopts vcodec=mpeg2video:keyint=18:vrc_buf_size=917"
         ":vrc_minrate=600:vrc_maxrate=2500:vbitrate=2500:acodec=mp2:abitrate=224:autoaspect=1"
         ":aspect=16/9 -mpegopts format=xsvcd -af volume=+0db:0:channels=2:lavcresample=44100"
         " -srate 44100 -ofps 30000/1001 -vf scale=480:-3,harddup,expand=480:480"},
        {FormatDvd,
         " -oac lavc -ovc lavc -of mpeg -lavcopts vcodec=mpeg2video:keyint=18:vrc_buf_size=1835"
         ":vrc_maxrate=9400:vbitrate=5000:acodec=ac3:abitrate=224:autoaspect=1:aspect=16/9"
         " -mpegopts format=dvd -af volume=+0db:0:lavcresample=48000 -srate 48000"
         " -ofps 30000/1001 -vf scale=-3:480,harddup,expand=720:480"},
        {FormatWmv,
         " -oac lavc -ovc lavc -lavcopts vcodec=wmv2:acodec=wmav2:vqscale=16:abitrate=128:autoaspect=1"
         " -of lavf -lavfopts i_certify_that_my_video_stream_does_not_use_b_frames:format=wmv"
         " -sws 2 -af volume=+0db:0:channels=2 -srate 44100 -ofps 1000.000000"},
        {FormatAsf,
         " -oac lavc -ovc lavc -lavcopts vcodec=wmv2:acodec=wmav2:vqscale=16:abitrate=128:autoaspect=1"
         " -of lavf -lavfopts i_certify_that_my_video_stream_does_not_use_b_frames:format=asf"
         " -sws 2 -af volume=+0db:0:channels=2 -srate 44100 -ofps 1000.000000"},
        // The MP4 family keeps the source's size and rate unless told otherwise.
        {FormatMp4,
         " -ovc x264 -x264encopts crf=22:preset=veryfast -oac lavc -lavcopts acodec=aac:abitrate=160"
         " -of lavf -lavfopts format=mp4 -af volume=+0db:0 -srate 48000"},
        {FormatMkv,
         " -ovc x265 -x265encopts crf=24:preset=superfast -oac lavc -lavcopts acodec=aac:abitrate=160"
         " -of lavf -lavfopts format=mkv -af volume=+0db:0 -srate 48000"},
        {FormatWebm,
         " -ovc vp9 -vp9encopts crf=35:preset=5 -oac lavc -lavcopts acodec=opus:abitrate=160"
         " -of lavf -lavfopts format=webm -af volume=+0db:0 -srate 48000"},
        // The sound alone: no picture, no rate, no scaling.
        {FormatM4a,
         " -novideo -oac lavc -lavcopts acodec=aac:abitrate=192 -of lavf -lavfopts format=m4a -af volume=+0db:0"},
        {FormatMp3,
         " -novideo -oac mp3lame -lameopts vbr=2:q=2 -of lavf -lavfopts format=mp3 -af volume=+0db:0"},
        {FormatFlac,
         " -novideo -oac lavc -lavcopts acodec=flac:o=compression_level=5 -of lavf -lavfopts format=flac"
         " -af volume=+0db:0"},
        {FormatOpus,
         " -novideo -oac lavc -lavcopts acodec=opus:abitrate=128 -of lavf -lavfopts format=opus"
         " -af volume=+0db:0 -srate 48000"},
        // A format index outside 0..16 has no format options and the "Auto" rate.
        {17, " -ofps 1000.000000"},
        {-1, " -ofps 1000.000000"},
    };
    // Each failure names the format index, because the rows alone are long strings.
    for (const auto& c : cases)
        EXPECT_EQ(convert(settings(c.format), 640, 480, 25.0), kHead + c.options + kTail)
            << "format " << c.format;
}

TEST(CommandLine, OneStringPerCodecChoice)
{
    // AC3 sound in the AVI family asks for six channels and resamples to 44100, while MP3 keeps
    // two channels and no resampling. These tails come after the container piece.
    const std::string ac3Audio = " -af volume=+0db:0:channels=6:lavcresample=44100 -srate 44100";
    const std::string mp3Audio = " -af volume=+0db:0:channels=2";
    const std::string divxAc3 =
        " -oac lavc -ovc lavc -lavcopts acodec=ac3:abitrate=128:vcodec=mpeg4:vbitrate=1000:vhq"
        ":vqmin=1:vqmax=31:autoaspect=1 -ffourcc DX50";
    const std::string xvidMp3 =
        " -oac mp3lame -ovc xvid -lameopts vbr=3:br=128:mode=3 -xvidencopts bitrate=1000:autoaspect=1";
    const std::string xvidAc3 =
        " -oac lavc -ovc xvid -lavcopts acodec=ac3:abitrate=128 -xvidencopts bitrate=1000:autoaspect=1";
    const std::string dvd =
        " -oac lavc -ovc lavc -of mpeg -lavcopts vcodec=mpeg2video:keyint=18:vrc_buf_size=1835"
        ":vrc_maxrate=9400:vbitrate=5000:acodec=mp2:abitrate=224:autoaspect=1:aspect=16/9"
        " -mpegopts format=dvd -af volume=+0db:0:lavcresample=48000 -srate 48000 -ofps 30000/1001"
        " -vf scale=-3:480,harddup,expand=720:480";
    // The Windows Media strings differ only in the video codec, the audio codec and the container,
    // so one lambda fills in those three names. The rate for these formats is always 1000.000000.
    auto windowsMedia = [](const char* video, const char* audio, const char* container) {
        return std::string(" -oac lavc -ovc lavc -lavcopts vcodec=") + video + ":acodec=" + audio +
               ":vqscale=16:abitrate=128:autoaspect=1 -of lavf -lavfopts"
               " i_certify_that_my_video_stream_does_not_use_b_frames:format=" + container +
               " -sws 2 -af volume=+0db:0:channels=2 -srate 44100 -ofps 1000.000000";
    };
    struct Case { const char* name; OutputSettings s; std::string options; };
    // An AVI-family video or audio index outside its list leaves out the -oac, -ovc and codec
    // options altogether, while the -af tail still follows the audio field: six channels only for
    // index 1. Other out-of-range indices fall back instead: DVD audio -3 to MP2, WMV audio 7 to
    // WMAv2, ASF video 2 and -1 to wmv2. DivX, Xvid and WMV rows show which fields those formats
    // read and which they ignore.
    const Case cases[] = {
        {"AVI Divx MP3", settings(FormatAvi), kAviDivxMp3},
        {"AVI Divx AC3", settings(FormatAvi, [](auto& s) { s.aviAudioCodec = 1; }),
         divxAc3 + kAviContainer + ac3Audio},
        {"AVI Xvid MP3", settings(FormatAvi, [](auto& s) { s.aviVideoCodec = 1; }),
         xvidMp3 + kAviContainer + mp3Audio},
        {"AVI Xvid AC3", settings(FormatAvi, [](auto& s) { s.aviVideoCodec = 1; s.aviAudioCodec = 1; }),
         xvidAc3 + kAviContainer + ac3Audio},
        {"AVI video 2", settings(FormatAvi, [](auto& s) { s.aviVideoCodec = 2; }), kAviContainer + mp3Audio},
        {"AVI video -1 AC3", settings(FormatAvi, [](auto& s) { s.aviVideoCodec = -1; s.aviAudioCodec = 1; }),
         kAviContainer + ac3Audio},
        {"AVI audio 2", settings(FormatAvi, [](auto& s) { s.aviAudioCodec = 2; }), kAviContainer + mp3Audio},
        {"AVI audio INT_MIN", settings(FormatAvi, [](auto& s) { s.aviAudioCodec = INT32_MIN; }),
         kAviContainer + mp3Audio},
        {"DivX ignores the AVI video choice", settings(FormatDivx, [](auto& s) { s.aviVideoCodec = 1; }),
         kAviDivxMp3},
        {"DivX AC3", settings(FormatDivx, [](auto& s) { s.divxAudioCodec = 1; s.aviAudioCodec = 0; }),
         divxAc3 + kAviContainer + ac3Audio},
        {"DivX audio 5", settings(FormatDivx, [](auto& s) { s.divxAudioCodec = 5; }), kAviContainer + mp3Audio},
        {"Xvid MP3 ignores the AVI audio choice", settings(FormatXvid, [](auto& s) { s.aviAudioCodec = 1; }),
         xvidMp3 + kAviContainer + mp3Audio},
        {"Xvid AC3", settings(FormatXvid, [](auto& s) { s.xvidAudioCodec = 1; }),
         xvidAc3 + kAviContainer + ac3Audio},
        {"DVD MP2", settings(FormatDvd, [](auto& s) { s.dvdAudioCodec = 1; }), dvd},
        {"DVD audio -3 is MP2", settings(FormatDvd, [](auto& s) { s.dvdAudioCodec = -3; }), dvd},
        {"WMV WMAv1", settings(FormatWmv, [](auto& s) { s.wmvAudioCodec = 0; }), windowsMedia("wmv2", "wmav1", "wmv")},
        {"WMV audio 7 is WMAv2", settings(FormatWmv, [](auto& s) { s.wmvAudioCodec = 7; }),
         windowsMedia("wmv2", "wmav2", "wmv")},
        {"WMV ignores the ASF choices",
         settings(FormatWmv, [](auto& s) { s.asfVideoCodec = 0; s.asfAudioCodec = 0; }),
         windowsMedia("wmv2", "wmav2", "wmv")},
        {"ASF msmpeg4", settings(FormatAsf, [](auto& s) { s.asfVideoCodec = 0; }),
         windowsMedia("msmpeg4", "wmav2", "asf")},
        {"ASF msmpeg4v2 WMAv1", settings(FormatAsf, [](auto& s) { s.asfVideoCodec = 1; s.asfAudioCodec = 0; }),
         windowsMedia("msmpeg4v2", "wmav1", "asf")},
        {"ASF video 2", settings(FormatAsf, [](auto& s) { s.asfVideoCodec = 2; }), windowsMedia("wmv2", "wmav2", "asf")},
        {"ASF video -1", settings(FormatAsf, [](auto& s) { s.asfVideoCodec = -1; }),
         windowsMedia("wmv2", "wmav2", "asf")},
    };
    for (const auto& c : cases) {
        // Disc formats carry their own -ofps inside the expected options. The other rows get the
        // source's 25 appended, written with six decimals.
        const bool hasRate = c.options.find(" -ofps ") != std::string::npos;
        EXPECT_EQ(convert(c.s, 640, 480, 25.0),
                  kHead + c.options + (hasRate ? "" : " -ofps 25.000000") + kTail)
            << c.name;
    }
}

TEST(CommandLine, DiscKeyFrameIntervalFollowsTvMode)
{
    struct Case { int32_t format; int32_t tvMode; const char* keyint; };
    // Only VCD, SVCD and DVD switch on the TV mode: 0 gives keyint=18, and any other value, -1 and
    // 5 included, gives 15. MPEG-1 and MPEG-2 stay at 18 even with tvMode 1.
    const Case cases[] = {
        {FormatVcd, 0, "keyint=18"}, {FormatVcd, 1, "keyint=15"}, {FormatSvcd, 0, "keyint=18"},
        {FormatSvcd, 1, "keyint=15"}, {FormatDvd, 0, "keyint=18"}, {FormatDvd, 5, "keyint=15"},
        {FormatDvd, -1, "keyint=15"}, {FormatMpeg1, 1, "keyint=18"}, {FormatMpeg2, 1, "keyint=18"},
    };
    for (const auto& c : cases) {
        // The line is searched for the keyint piece only, so each row does not depend on the rest
        // of the string.
        const std::string line = convert(settings(c.format, [&](auto& s) { s.tvMode = c.tvMode; }), 640, 480, 25);
        EXPECT_NE(line.find(c.keyint), std::string::npos) << c.format << "/" << c.tvMode << ": " << line;
    }
    // A 352 x 288 source in VCD mode 1 matches the 352 x 288 frame exactly. Both pads are zero, so
    // the line scales straight to that size without expand, and the rate is 25 instead of the
    // 24000/1001 the default settings give.
    EXPECT_EQ(convert(settings(FormatVcd, [](auto& s) { s.tvMode = 1; }), 352, 288, 25.0),
              kHead +
                  " -oac lavc -ovc lavc -of mpeg -lavcopts vcodec=mpeg1video:keyint=15:vrc_buf_size=327"
                  ":vrc_minrate=1000:vbitrate=1000:vrc_maxrate=1000:acodec=mp2:abitrate=192:autoaspect=1"
                  ":aspect=16/9 -mpegopts format=xvcd -af volume=+0db:0:channels=2:lavcresample=44100"
                  " -srate 44100 -ofps 25.000000 -vf scale=352:288,harddup" + kTail);
}

TEST(CommandLine, SvcdPeakRateAndWindowsMediaScale)
{
    // SVCD qualities 0 to 4: the peak rate steps by 200 from 1650 up to 2250 and then jumps to
    // 2500 at 4. The bitrate steps by 400 from 800 to 2000, then 2500. The trailing colon keeps
    // 250 from matching 2500.
    const std::pair<int32_t, const char*> svcd[] = {
        {0, "vrc_maxrate=1650:vbitrate=800:"}, {1, "vrc_maxrate=1850:vbitrate=1200:"},
        {2, "vrc_maxrate=2050:vbitrate=1600:"}, {3, "vrc_maxrate=2250:vbitrate=2000:"},
        {4, "vrc_maxrate=2500:vbitrate=2500:"}};
    for (const auto& [quality, text] : svcd) {
        const std::string line = convert(settings(FormatSvcd, [&](auto& s) { s.svcdQuality = quality; }), 640, 480, 25);
        EXPECT_NE(line.find(text), std::string::npos) << quality << ": " << line;
    }
    // WMV indices 0 to 8 give a quantiser scale that falls as quality rises, from 29 to 9, while
    // the audio bitrate rises from 64 to 224. The rows after them pin the exact text written for
    // indices beyond the table, up to both ends of int32.
    const std::pair<int32_t, const char*> wmv[] = {
        {0, "vqscale=29:abitrate=64:"}, {1, "vqscale=26:abitrate=64:"}, {2, "vqscale=24:abitrate=80:"},
        {3, "vqscale=21:abitrate=96:"}, {4, "vqscale=19:abitrate=128:"}, {5, "vqscale=16:abitrate=128:"},
        {6, "vqscale=14:abitrate=160:"}, {7, "vqscale=11:abitrate=192:"}, {8, "vqscale=9:abitrate=224:"},
        // Outside the table: the bitrates stay as resolved before (0 here).
        {12, "vqscale=-1:abitrate=0:"}, {13, "vqscale=-3:abitrate=0:"}, {-1, "vqscale=31:abitrate=0:"},
        {INT32_MAX, "vqscale=-2147483648:abitrate=0:"}, {INT32_MIN, "vqscale=2147483647:abitrate=0:"}};
    for (const auto& [quality, text] : wmv) {
        const std::string line = convert(settings(FormatWmv, [&](auto& s) { s.wmvQuality = quality; }), 640, 480, 25);
        EXPECT_NE(line.find(text), std::string::npos) << quality << ": " << line;
    }
}

TEST(CommandLine, VolumeText)
{
    // The level is written as volume minus 20 decibels with an explicit sign: 0 gives -20db and 40
    // gives +20db. The extremes show the difference is formed without 32-bit wrap: INT32_MIN - 20
    // = -2147483668 and INT32_MAX - 20 = 2147483627.
    const std::pair<int32_t, const char*> cases[] = {
        {20, "+0db:0"}, {0, "-20db:0"}, {40, "+20db:0"}, {19, "-1db:0"}, {21, "+1db:0"},
        {-5, "-25db:0"}, {INT32_MIN, "-2147483668db:0"}, {INT32_MAX, "+2147483627db:0"}};
    for (const auto& [volume, text] : cases) {
        const std::string line = convert(settings(FormatAvi, [&](auto& s) { s.volume = volume; }), 640, 480, 25);
        // Anchoring the search on ":channels=2 -ofps" ties the match to the AVI audio filter and
        // the option that follows it.
        EXPECT_NE(line.find(std::string(" -af volume=") + text + ":channels=2 -ofps"), std::string::npos)
            << volume << ": " << line;
    }
}

// Even loudness puts a level where the volume text stands, in every
// format, whatever the slider says; the rest of the string is as before.
TEST(CommandLine, EvenLoudnessTakesTheVolumeTextsPlace)
{
    // Every format index from 0 to kFormatCount - 1, at the neutral volume, below it and above it.
    for (int32_t format = 0; format < kFormatCount; ++format) {
        for (int32_t volume : {20, 3, 33}) {
            // The two copies differ only in evenLoudness, so any change to the string beyond the
            // volume text fails the equality below.
            OutputSettings off = settings(format, [&](auto& s) { s.volume = volume; s.dvdAudioCodec = 1; });
            OutputSettings on = off;
            on.evenLoudness = 1;
            const std::string before = convert(off, 640, 480, 25);
            const std::string after = convert(on, 640, 480, 25);
            // The gain text as VolumeText derives it: 3 gives -17db:0, 20 gives +0db:0, 33 gives
            // +13db:0.
            const std::string gain = (volume < 20 ? "-" : "+") + std::to_string(std::abs(volume - 20)) + "db:0";
            const size_t at = before.find(" -af volume=" + gain);
            ASSERT_NE(at, std::string::npos) << format << ": " << before;
            std::string expected = before;
            // 12 is the length of " -af volume=", so the replaced span covers that prefix and the
            // gain. Whatever filters follow it, such as channels or resampling, stay where they
            // were.
            expected.replace(at, 12 + gain.size(), " -af volume=-16lufs:0");
            EXPECT_EQ(after, expected) << format;
        }
    }
    // Any value other than 0 in a hand-edited file is on.
    EXPECT_NE(convert(settings(FormatMp4, [](auto& s) { s.evenLoudness = 7; }), 640, 480, 25)
                  .find(" -af volume=-16lufs:0 -srate 48000"),
              std::string::npos);
}

TEST(CommandLine, FrameRateOption)
{
    struct Case { int32_t format; int32_t index; double source; const char* ofps; };
    // Indices 1 to 7 pick the listed rates. For index 0 the rows show the following: the three
    // 1001-denominator rates become exact fractions only within 0.00001; other rates up to 60
    // print with six decimals; 75 becomes 30 and 12 becomes 15000/1001; MPEG formats move the
    // source to a listed rate; WMV and ASF always write 1000.
    const Case cases[] = {
        {FormatAvi, 1, 0, "15000/1001"}, {FormatAvi, 2, 0, "20.000000"}, {FormatAvi, 3, 0, "24000/1001"},
        {FormatAvi, 4, 0, "24.000000"}, {FormatAvi, 5, 0, "25.000000"}, {FormatAvi, 6, 0, "30000/1001"},
        {FormatAvi, 7, 0, "30.000000"},
        // "Original" passes the source rate: the fractions only within 0.00001.
        {FormatAvi, 0, 14.985 + 0.000009, "15000/1001"}, {FormatAvi, 0, 14.985 + 0.00002, "14.985020"},
        {FormatAvi, 0, 23.976 - 0.000009, "24000/1001"}, {FormatAvi, 0, 23.976 + 0.00002, "23.976020"},
        {FormatAvi, 0, 29.97 + 0.000009, "30000/1001"}, {FormatAvi, 0, 29.9701, "29.970100"},
        {FormatAvi, 0, 59.5, "59.500000"}, {FormatAvi, 0, 60.0, "60.000000"}, {FormatAvi, 0, 75.0, "30.000000"},
        {FormatAvi, 0, 12.0, "15000/1001"},
        {FormatMpeg1, 0, 24.5, "24.000000"}, {FormatMpeg2, 0, 23.976, "24000/1001"},
        {FormatMpeg2, 0, 27.9, "25.000000"}, {FormatMpeg1, 0, 29.97, "30000/1001"},
        {FormatMpeg1, 0, 50.0, "30.000000"},
        {FormatWmv, 0, 25.0, "1000.000000"}, {FormatAsf, 0, 25.0, "1000.000000"},
    };
    // A window program runs in the user's locale (QApplication sets it);
    // the encoder reads a decimal point in every one.
    ASSERT_EQ(test::prepareCommaLocale(QUELVO_TEST_BIN), "");
    // Every row runs first in the C locale and then in one whose decimal separator is a comma.
    // writesDecimalComma confirms the switch took effect, so a pass under the second locale shows
    // the rate is printed with a point regardless of the process locale.
    for (const std::string locale : {"C", test::kCommaLocale}) {
        ASSERT_NE(std::setlocale(LC_ALL, locale.c_str()), nullptr) << locale;
        ASSERT_EQ(test::writesDecimalComma(), locale != "C");
        for (const auto& c : cases) {
            // Both rate indices are set, so one row serves the AVI and MPEG formats alike.
            OutputSettings s = settings(c.format, [&](auto& s) { s.aviFrameRate = s.mpegFrameRate = c.index; });
            EXPECT_EQ(ofps(convert(s, 640, 480, c.source)), c.ofps)
                << locale << ": " << c.format << " index " << c.index << " source " << c.source;
        }
    }
    // Puts the C locale back so later tests in the same process format numbers as before.
    std::setlocale(LC_ALL, "C");
}

// The MP4 family: one row per codec, container and listed rate; a 640 x 480
// source at 25 fps.
TEST(CommandLine, Mp4FamilyPiecesPerChoice)
{
    struct Case {
        const char* name;
        OutputSettings s;
        std::string options;
    };
    const std::string mp4 = " -of lavf -lavfopts format=mp4";
    // Quality picks per-codec CRF values (H.265 at 0 gives 32, AV1 at 6 gives 25, VP9 at 5 gives
    // 29) and audio bitrates (MP3 96 at 0, AAC 256 at 6 and 224 at 5). Listed rates print as
    // fractions or whole numbers without decimals, and index 9 becomes 30. Resolution 22 with
    // letterbox off scales straight to 1920 x 1080. Resolution 24 pads a 4:3 source into 3840 x
    // 2160.
    const Case cases[] = {
        {"MP4 H.265 MP3 lowest", settings(FormatMp4, [](auto& s) { s.mp4VideoCodec = 1; s.mp4AudioCodec = 1; s.mp4Quality = 0; }),
         " -ovc x265 -x265encopts crf=32:preset=superfast -oac mp3lame -lameopts cbr:br=96" + mp4 +
             " -af volume=+0db:0 -srate 48000"},
        {"MP4 AV1 best 23.976", settings(FormatMp4, [](auto& s) { s.mp4VideoCodec = 2; s.mp4Quality = 6; s.mp4FrameRate = 1; }),
         " -ovc svtav1 -svtav1encopts crf=25:preset=11 -oac lavc -lavcopts acodec=aac:abitrate=256" + mp4 +
             " -af volume=+0db:0 -srate 48000 -ofps 24000/1001"},
        {"MKV H.264 Opus 24", settings(FormatMkv, [](auto& s) { s.mkvVideoCodec = 1; s.mkvAudioCodec = 1; s.mp4FrameRate = 2; }),
         " -ovc x264 -x264encopts crf=22:preset=veryfast -oac lavc -lavcopts acodec=opus:abitrate=160"
         " -of lavf -lavfopts format=mkv -af volume=+0db:0 -srate 48000 -ofps 24"},
        {"MKV AV1 AC3 29.97", settings(FormatMkv, [](auto& s) { s.mkvVideoCodec = 2; s.mkvAudioCodec = 2; s.mp4FrameRate = 4; }),
         " -ovc svtav1 -svtav1encopts crf=35:preset=11 -oac lavc -lavcopts acodec=ac3:abitrate=160"
         " -of lavf -lavfopts format=mkv -af volume=+0db:0 -srate 48000 -ofps 30000/1001"},
        {"MKV VP9 high 50", settings(FormatMkv, [](auto& s) { s.mkvVideoCodec = 3; s.mp4Quality = 5; s.mp4FrameRate = 6; }),
         " -ovc vp9 -vp9encopts crf=29:preset=5 -oac lavc -lavcopts acodec=aac:abitrate=224"
         " -of lavf -lavfopts format=mkv -af volume=+0db:0 -srate 48000 -ofps 50"},
        {"WebM AV1 Vorbis 59.94", settings(FormatWebm, [](auto& s) { s.webmVideoCodec = 1; s.webmAudioCodec = 1; s.mp4FrameRate = 7; }),
         " -ovc svtav1 -svtav1encopts crf=35:preset=11 -oac lavc -lavcopts acodec=vorbis:abitrate=160"
         " -of lavf -lavfopts format=webm -af volume=+0db:0 -srate 48000 -ofps 60000/1001"},
        {"WebM louder 60 in 1920 x 1080", settings(FormatWebm, [](auto& s) { s.volume = 26; s.mp4FrameRate = 8; s.mp4Resolution = 22; s.letterbox = 0; }),
         " -ovc vp9 -vp9encopts crf=35:preset=5 -oac lavc -lavcopts acodec=opus:abitrate=160"
         " -of lavf -lavfopts format=webm -af volume=+6db:0 -srate 48000 -ofps 60 -vf scale=1920:1080,harddup"},
        {"MP4 letter box into 3840 x 2160, rate outside the list", settings(FormatMp4, [](auto& s) { s.mp4Resolution = 24; s.mp4FrameRate = 9; }),
         " -ovc x264 -x264encopts crf=22:preset=veryfast -oac lavc -lavcopts acodec=aac:abitrate=160" + mp4 +
             " -af volume=+0db:0 -srate 48000 -ofps 30 -vf scale=-3:2160,harddup,expand=3840:2160"},
        // A codec index outside the list takes the first codec; a quality
        // outside the list gives a string the encoder refuses.
        {"MKV codecs outside the lists, bad quality", settings(FormatMkv, [](auto& s) { s.mkvVideoCodec = 4; s.mkvAudioCodec = -1; s.mp4Quality = 7; }),
         " -ovc x265 -x265encopts crf=-1:preset=superfast -oac lavc -lavcopts acodec=aac:abitrate=0"
         " -of lavf -lavfopts format=mkv -af volume=+0db:0 -srate 48000"},
    };
    // Each row is the whole line between kHead and kTail, at a 640 x 480, 25 fps source.
    for (const auto& c : cases)
        EXPECT_EQ(convert(c.s, 640, 480, 25.0), kHead + c.options + kTail) << c.name;
}

// The wish to copy what fits: "copy," before the encoder that takes over
// when the source's stream does not fit; the encoder keeps its settings.
// The other formats write what they always wrote.
TEST(CommandLine, StreamCopyWishesPerChoice)
{
    struct Case {
        const char* name;
        OutputSettings s;
        std::string options;
    };
    const std::string mp4 = " -of lavf -lavfopts format=mp4 -af volume=+0db:0 -srate 48000";
    // "copy," goes right before the encoder name on -ovc or -oac, and the encoder options that
    // follow are unchanged. The WebM row shows mp4CopyAudio = 2 counts as on, and that the MKV and
    // WebM formats read the MP4 copy fields too.
    const Case cases[] = {
        {"MP4 video", settings(FormatMp4, [](auto& s) { s.mp4CopyVideo = 1; }),
         " -ovc copy,x264 -x264encopts crf=22:preset=veryfast -oac lavc -lavcopts acodec=aac:abitrate=160" + mp4},
        {"MP4 sound, MP3", settings(FormatMp4, [](auto& s) { s.mp4CopyAudio = 1; s.mp4AudioCodec = 1; }),
         " -ovc x264 -x264encopts crf=22:preset=veryfast -oac copy,mp3lame -lameopts cbr:br=160" + mp4},
        {"MP4 both, H.265, at 720p", settings(FormatMp4, [](auto& s) {
             s.mp4CopyVideo = s.mp4CopyAudio = 1; s.mp4VideoCodec = 1; s.mp4Resolution = 21; s.letterbox = 0; }),
         " -ovc copy,x265 -x265encopts crf=24:preset=superfast -oac copy,lavc -lavcopts acodec=aac:abitrate=160" +
             mp4 + " -vf scale=1280:720,harddup"},
        {"MKV VP9 Opus, both", settings(FormatMkv, [](auto& s) {
             s.mp4CopyVideo = s.mp4CopyAudio = 1; s.mkvVideoCodec = 3; s.mkvAudioCodec = 1; }),
         " -ovc copy,vp9 -vp9encopts crf=35:preset=5 -oac copy,lavc -lavcopts acodec=opus:abitrate=160"
         " -of lavf -lavfopts format=mkv -af volume=+0db:0 -srate 48000"},
        {"WebM AV1 Vorbis, sound, louder", settings(FormatWebm, [](auto& s) {
             s.mp4CopyAudio = 2; s.webmVideoCodec = 1; s.webmAudioCodec = 1; s.volume = 23; }),
         " -ovc svtav1 -svtav1encopts crf=35:preset=11 -oac copy,lavc -lavcopts acodec=vorbis:abitrate=160"
         " -of lavf -lavfopts format=webm -af volume=+3db:0 -srate 48000"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(convert(c.s, 640, 480, 25.0), kHead + c.options + kTail) << c.name;

    // For every format index below FormatMp4, both copy fields leave the line unchanged and the
    // word "copy" appears nowhere in it.
    for (int32_t format = 0; format < FormatMp4; ++format) {
        OutputSettings off = settings(format);
        OutputSettings on = off;
        on.mp4CopyVideo = on.mp4CopyAudio = 1;
        EXPECT_EQ(convert(on, 640, 480, 25.0), convert(off, 640, 480, 25.0)) << format;
        EXPECT_EQ(convert(on, 640, 480, 25.0).find("copy"), std::string::npos) << format;
    }
}

// The size limit rides with the video encoder's own options; with it off,
// and for the other formats, the strings are what they were.
TEST(CommandLine, SizeLimitPerVideoCodec)
{
    struct Case {
        const char* name;
        OutputSettings s;
        std::string video;
    };
    // sizelimit is appended at the end of the video encoder options, also after a copy prefix. The
    // rows accept 1 and 100000 and leave the option out for 0 and 100001. Those two rows match up
    // to " -oac" to prove nothing was appended.
    const Case cases[] = {
        {"MP4 H.264 at 25 MB", settings(FormatMp4, [](auto& s) { s.mp4SizeLimit = 25; }),
         " -ovc x264 -x264encopts crf=22:preset=veryfast:sizelimit=25"},
        {"MP4 H.265 at 1 MB, copy", settings(FormatMp4, [](auto& s) {
             s.mp4SizeLimit = 1; s.mp4VideoCodec = 1; s.mp4CopyVideo = 1; }),
         " -ovc copy,x265 -x265encopts crf=24:preset=superfast:sizelimit=1"},
        {"MKV AV1 at 100000 MB", settings(FormatMkv, [](auto& s) { s.mp4SizeLimit = 100000; s.mkvVideoCodec = 2; }),
         " -ovc svtav1 -svtav1encopts crf=35:preset=11:sizelimit=100000"},
        {"WebM VP9 at 64 MB", settings(FormatWebm, [](auto& s) { s.mp4SizeLimit = 64; }),
         " -ovc vp9 -vp9encopts crf=35:preset=5:sizelimit=64"},
        {"MP4 off", settings(FormatMp4, [](auto& s) { s.mp4SizeLimit = 0; }),
         " -ovc x264 -x264encopts crf=22:preset=veryfast -oac"},
        {"MP4 out of range", settings(FormatMp4, [](auto& s) { s.mp4SizeLimit = 100001; }),
         " -ovc x264 -x264encopts crf=22:preset=veryfast -oac"},
    };
    for (const auto& c : cases)
        EXPECT_NE(convert(c.s, 640, 480, 25.0).find(c.video), std::string::npos)
            << c.name << ": " << convert(c.s, 640, 480, 25.0);

    // Formats below FormatMp4 ignore mp4SizeLimit entirely.
    for (int32_t format = 0; format < FormatMp4; ++format) {
        OutputSettings off = settings(format);
        OutputSettings on = off;
        on.mp4SizeLimit = 25;
        EXPECT_EQ(convert(on, 640, 480, 25.0), convert(off, 640, 480, 25.0)) << format;
    }
}

// The sound-only formats: each quality choice, the copy wish, the size
// limit (never FLAC's), even loudness; hand-edited levels outside LAME's and
// FLAC's scales take the defaults. Letter box and picture settings leave no
// trace.
TEST(CommandLine, SoundOnlyPiecesPerChoice)
{
    struct Case {
        const char* name;
        OutputSettings s;
        std::string options;
    };
    const std::string m4a = " -of lavf -lavfopts format=m4a -af volume=+0db:0";
    const std::string mp3 = " -of lavf -lavfopts format=mp3 -af volume=+0db:0";
    const std::string flac = " -of lavf -lavfopts format=flac -af volume=+0db:0";
    // Only the sound copy wish shows, since -novideo leaves no picture to copy. The size limit
    // joins the audio options. M4A quality 0 gives 96 and quality 5 gives 320. MP3 quality sets q
    // with vbr=2 kept. FLAC takes the level as its compression level. everySoundTrack writes -aid
    // all right after -novideo.
    const Case cases[] = {
        {"M4A lowest, copy", settings(FormatM4a, [](auto& s) { s.m4aQuality = 0; s.mp4CopyAudio = 1; s.mp4CopyVideo = 1; }),
         " -novideo -oac copy,lavc -lavcopts acodec=aac:abitrate=96" + m4a},
        {"M4A best in 25 MB, louder, at 720p", settings(FormatM4a, [](auto& s) {
             s.m4aQuality = 5; s.mp4SizeLimit = 25; s.volume = 25; s.mp4Resolution = 21; s.aviResolution = 10; }),
         " -novideo -oac lavc -lavcopts acodec=aac:abitrate=320:sizelimit=25 -of lavf -lavfopts format=m4a"
         " -af volume=+5db:0"},
        {"MP3 V0, copy", settings(FormatMp3, [](auto& s) { s.mp3Quality = 0; s.mp4CopyAudio = 1; }),
         " -novideo -oac copy,mp3lame -lameopts vbr=2:q=0" + mp3},
        {"MP3 V9 in 3 MB", settings(FormatMp3, [](auto& s) { s.mp3Quality = 9; s.mp4SizeLimit = 3; }),
         " -novideo -oac mp3lame -lameopts vbr=2:q=9:sizelimit=3" + mp3},
        {"MP3 level outside the scale", settings(FormatMp3, [](auto& s) { s.mp3Quality = 10; }),
         " -novideo -oac mp3lame -lameopts vbr=2:q=2" + mp3},
        {"FLAC 0, copy, a limit it cannot take", settings(FormatFlac, [](auto& s) {
             s.flacLevel = 0; s.mp4CopyAudio = 1; s.mp4SizeLimit = 25; }),
         " -novideo -oac copy,lavc -lavcopts acodec=flac:o=compression_level=0" + flac},
        {"FLAC 8", settings(FormatFlac, [](auto& s) { s.flacLevel = 8; }),
         " -novideo -oac lavc -lavcopts acodec=flac:o=compression_level=8" + flac},
        {"FLAC level outside the scale", settings(FormatFlac, [](auto& s) { s.flacLevel = -1; }),
         " -novideo -oac lavc -lavcopts acodec=flac:o=compression_level=5" + flac},
        {"M4A, every sound track", settings(FormatM4a, [](auto& s) { s.everySoundTrack = 1; }),
         " -novideo -aid all -oac lavc -lavcopts acodec=aac:abitrate=192" + m4a},
        {"Opus lowest, even loudness, in 1 MB", settings(FormatOpus, [](auto& s) {
             s.opusQuality = 0; s.evenLoudness = 1; s.mp4SizeLimit = 1; }),
         " -novideo -oac lavc -lavcopts acodec=opus:abitrate=48:sizelimit=1 -of lavf -lavfopts format=opus"
         " -af volume=-16lufs:0 -srate 48000"},
    };
    // Each row is built at 25 and at 75 fps and must match the same string, since sound-only lines
    // carry no rate.
    for (const auto& c : cases)
        for (double rate : {25.0, 75.0})
            EXPECT_EQ(convert(c.s, 640, 480, rate), kHead + c.options + kTail) << c.name;
    // The picture formats never split their sound.
    for (int32_t format = 0; format < FormatM4a; ++format)
        EXPECT_EQ(convert(settings(format, [](auto& s) { s.everySoundTrack = 1; }), 640, 480, 25.0),
                  convert(settings(format), 640, 480, 25.0)) << format;
}

TEST(CommandLine, ScalingBranches)
{
    struct Case {
        const char* name; int32_t resolution; int32_t letterbox; int32_t sw; int32_t sh;
        Padding pad; const char* vf;
    };
    // The pads choose the filter. Zero pads give a plain scale. A positive width pad fixes the
    // height and expands the width: 640 x 480 into 624 x 352 gives 624 - 469 = 155 and 352 - 468 =
    // -116. Otherwise a positive height pad fixes the width, as with 720 x 306 into 720 x 576
    // (-635, 270). Resolution 0 and index 20 write no -vf, and a zero source side gives zero pads.
    const Case cases[] = {
        {"letterbox off", 10, 0, 720, 480, {0, 0}, " -vf scale=320:240,harddup"},
        {"same aspect", 10, 1, 640, 480, {0, 0}, " -vf scale=320:240,harddup"},
        {"pillar box", 16, 1, 640, 480, {155, -116}, " -vf scale=-3:352,harddup,expand=624:352"},
        {"letter box", 19, 1, 720, 306, {-635, 270}, " -vf scale=720:-3,harddup,expand=720:576"},
        {"original size", 0, 1, 640, 480, {0, 0}, ""},
        {"original size without letterbox", 0, 0, 640, 480, {0, 0}, ""},
        {"size index outside the table", 20, 1, 640, 480, {0, 0}, ""},
        {"zero source width", 10, 1, 0, 480, {0, 0}, " -vf scale=320:240,harddup"},
        {"zero source height", 10, 1, 640, 0, {0, 0}, " -vf scale=320:240,harddup"},
        {"letterbox any non-zero", 10, -1, 720, 480, {-40, 27}, " -vf scale=320:-3,harddup,expand=320:240"},
    };
    for (const auto& c : cases) {
        OutputSettings s = settings(FormatAvi, [&](auto& s) {
            s.aviResolution = c.resolution;
            s.letterbox = c.letterbox;
        });
        EncodeParameters p;
        // A fresh parameters object for the direct padding check, separate from the one convert
        // makes.
        EXPECT_EQ(ComputePadding(s, p, c.sw, c.sh), c.pad) << c.name;
        EXPECT_EQ(convert(s, c.sw, c.sh, 25.0),
                  kHead + kAviDivxMp3 + " -ofps 25.000000" + c.vf + kTail) << c.name;
    }
    // The build follows the paddings it is given: width first.
    OutputSettings s = settings(FormatAvi, [](auto& s) { s.aviResolution = 10; });
    EncodeParameters p;
    // Sets the 320 x 240 target size that ComputePadding would otherwise store, since this call
    // hands the builder its own pads.
    ResolveFrameSize(s, p);
    // With both pads at 5, the width pad is tested first, so the height is fixed at 240 and the
    // frame expanded. kModeProbe writes 1 before the channel.
    EXPECT_EQ(BuildEncoderCommandLine(s, p, kSource, kOutput, 5, 5, kModeProbe, 25, 3),
              kHead + kAviDivxMp3 + " -ofps 25.000000 -vf scale=-3:240,harddup,expand=320:240"
                                    " -endpos 9:0:0 1 3");
}

TEST(CommandLine, ProbeAndConvertTails)
{
    OutputSettings s;
    EncodeParameters p;  // start-up size 320 x 240, as before the first conversion
    // Zero pads scale straight to the start-up size, and probe mode writes 1 as the mode digit.
    EXPECT_TRUE(BuildEncoderCommandLine(s, p, kSource, kOutput, 0, 0, kModeProbe, 0.0, 42)
                    .ends_with(" -vf scale=320:240,harddup -endpos 9:0:0 1 42"));
    // The channel is written in full even at INT32_MIN.
    EXPECT_TRUE(BuildEncoderCommandLine(s, p, kSource, kOutput, 0, 0, kModeConvert, 0.0, INT32_MIN)
                    .ends_with(" -endpos 9:0:0 0 -2147483648"));
}

TEST(CommandLine, PathsAreInsertedUnchanged)
{
    OutputSettings s;
    EncodeParameters p;
    // Spaces, braces, inner quotes and a percent sign are copied between the outer quotes as they
    // are, with nothing escaped or expanded.
    const std::string line =
        BuildEncoderCommandLine(s, p, "/a b/{v}\"x\".avi", "/o %d/y.avi", 0, 0, kModeConvert, 25, 1);
    EXPECT_TRUE(line.starts_with("\"/a b/{v}\"x\".avi\" -o \"/o %d/y.avi\" -oac")) << line;
}

TEST(CommandLine, PaddingMatches32BitArithmeticForRealisticSizes)
{
    // A fixed seed keeps the 9500 sampled sizes (19 resolutions times 500) the same on every run.
    std::mt19937 rng(12345);
    std::uniform_int_distribution<int32_t> side(1, 8192);
    for (int32_t resolution = 1; resolution < 20; ++resolution) {
        OutputSettings s = settings(FormatAvi, [&](auto& s) { s.aviResolution = resolution; });
        for (int i = 0; i < 500; ++i) {
            const int32_t sw = side(rng), sh = side(rng);
            EncodeParameters p;
            const Padding pad = ComputePadding(s, p, sw, sh);
            const int32_t w = p.targetWidth, h = p.targetHeight;
            // The expected pads use the same formula in int32 arithmetic: the target side minus
            // the source side times the other target side, divided with truncation toward zero.
            EXPECT_EQ(pad, (Padding{w - (sw * h) / sh, h - (sh * w) / sw})) << sw << "x" << sh;
        }
    }
    struct Case { int32_t sw; int32_t sh; Padding pad; };
    // Against the 320 x 240 target: a result beyond int32 saturates, as INT32_MAX by 1 gives an
    // INT32_MIN width pad. A negative side flips the sign, as -640 x 480 gives 320 + 320 = 640 and
    // 240 + 240 = 480. Equal sides act like a square source (80, -80). Any zero side gives no
    // padding.
    const Case extremes[] = {
        {INT32_MAX, 1, {INT32_MIN, 240}}, {1, INT32_MAX, {320, INT32_MIN}},
        {INT32_MIN, -1, {INT32_MIN, 240}}, {-640, 480, {640, 480}}, {INT32_MIN, INT32_MIN, {80, -80}},
        {INT32_MAX, INT32_MAX, {80, -80}}, {0, 0, {0, 0}}, {0, INT32_MIN, {0, 0}},
    };
    OutputSettings s = settings(FormatAvi, [](auto& s) { s.aviResolution = 10; });
    for (const auto& c : extremes) {
        EncodeParameters p;
        EXPECT_EQ(ComputePadding(s, p, c.sw, c.sh), c.pad) << c.sw << "x" << c.sh;
    }
}

// Any integer in any option key: loading, resolving, padding and building
// never crash and never make the string long.
TEST(CommandLine, AnyOptionValuesGiveABoundedString)
{
    // Small indices, the neighbours of 20 and 40, and both ends of int32, so lookups and level
    // arithmetic meet their edges.
    const int32_t extremes[] = {INT32_MIN, INT32_MIN + 1, -1000, -20, -2, -1, 0, 1, 2, 3, 4, 5,
                                6, 7, 8, 9, 10, 11, 17, 18, 19, 20, 21, 40, 41, 99, 1000,
                                INT32_MAX - 1, INT32_MAX};
    // Zero, negatives, the decimal forms of the 1001-denominator rates, values above 60, huge
    // magnitudes, NaN and both infinities.
    const double rates[] = {0.0, -1.0, 12.0, 14.985, 23.976, 24.5, 29.97, 60.0, 75.0,
                            214.7483647, 1e308, -1e308, std::nan(""),
                            std::numeric_limits<double>::infinity(),
                            -std::numeric_limits<double>::infinity()};
    // Option file keys in the order checked after loading: index 0 is Letterbox, 1 is Output
    // format and the last is Volume.
    const char* const keys[] = {"Letterbox", "Output format", "TV mode", "MPEG aspect ratio",
                                "DVD aspect ratio", "AVI quality", "MPEG1 quality", "MPEG2 quality",
                                "SVCD quality", "DVD quality", "WMV quality", "AVI video codec",
                                "ASF video codec", "AVI audio codec", "Divx audio codec",
                                "Xvid audio codec", "DVD audio codec", "WMV audio codec",
                                "ASF audio codec", "AVI resolution", "MPEG resolution",
                                "AVI frame rate", "MPEG frame rate", "MP4 quality", "MP4 video codec",
                                "MP4 audio codec", "MKV video codec", "MKV audio codec", "WebM video codec",
                                "WebM audio codec", "MP4 resolution", "MP4 frame rate", "Volume"};
    std::mt19937 rng(2024);
    // Returns an element of a built-in array chosen uniformly by index.
    auto pick = [&](auto& list) { return list[std::uniform_int_distribution<size_t>(0, std::size(list) - 1)(rng)]; };
    auto anyInt = [&] {
        // Half the draws come from the edge list, the other half uniformly from the whole int32
        // range, drawn as int64 and then narrowed.
        return rng() % 2 ? pick(extremes)
                         : static_cast<int32_t>(std::uniform_int_distribution<int64_t>(INT32_MIN, INT32_MAX)(rng));
    };
    // A 255-character path in both slots, so the length bound holds even with long paths.
    const std::string longPath = "/" + std::string(254, 'p');

    char folder[] = "/tmp/quelvo-cmdline-XXXXXX";
    // mkdtemp replaces the X characters with a unique name and creates the folder. The trailing
    // slash lets file names be appended directly.
    const std::string dir = std::string(::mkdtemp(folder)) + "/";
    for (int round = 0; round < 20000; ++round) {
        OutputSettings s;
        // The first 300 rounds load settings through the option file. The rest set fields directly
        // and mostly pick a real format.
        if (round < 300) {
            // Through the option file, with junk after the numbers now and then.
            std::vector<ProfileEntry> entries;
            std::vector<int32_t> written;
            for (const char* key : keys) {
                written.push_back(anyInt());
                // A quarter of the values get "junk" appended. The checks below expect the leading
                // number to be read and the suffix ignored.
                entries.push_back({key, std::to_string(written.back()) + (rng() % 4 ? "" : "junk")});
            }
            ASSERT_TRUE(writeProfileStrings(dir + "option.ini", "Destinate", entries));
            std::string version;
            // LoadOptions is given the folder, and the checks below show it read the option.ini
            // just written there.
            LoadOptions(dir, s, version);
            EXPECT_EQ(s.letterbox, written[0]);
            EXPECT_EQ(s.outputFormat, written[1]);
            EXPECT_EQ(s.volume, written.back());
        } else {
            // Each listed int32 field gets a random value. Fields not listed keep their defaults.
            for (int32_t OutputSettings::*field :
                 {&OutputSettings::letterbox, &OutputSettings::outputFormat, &OutputSettings::tvMode,
                  &OutputSettings::mpegAspectRatio, &OutputSettings::dvdAspectRatio,
                  &OutputSettings::aviQuality, &OutputSettings::mpeg1Quality, &OutputSettings::mpeg2Quality,
                  &OutputSettings::svcdQuality, &OutputSettings::dvdQuality, &OutputSettings::wmvQuality,
                  &OutputSettings::aviVideoCodec, &OutputSettings::asfVideoCodec,
                  &OutputSettings::aviAudioCodec, &OutputSettings::divxAudioCodec,
                  &OutputSettings::xvidAudioCodec, &OutputSettings::dvdAudioCodec,
                  &OutputSettings::wmvAudioCodec, &OutputSettings::asfAudioCodec,
                  &OutputSettings::aviResolution, &OutputSettings::mpegResolution,
                  &OutputSettings::aviFrameRate, &OutputSettings::mpegFrameRate, &OutputSettings::volume,
                  &OutputSettings::mp4Quality, &OutputSettings::mp4VideoCodec, &OutputSettings::mp4AudioCodec,
                  &OutputSettings::mkvVideoCodec, &OutputSettings::mkvAudioCodec,
                  &OutputSettings::webmVideoCodec, &OutputSettings::webmAudioCodec,
                  &OutputSettings::mp4Resolution, &OutputSettings::mp4FrameRate})
                s.*field = anyInt();
            // Mostly real formats, so the deep branches are reached often.
            if (rng() % 4)
                s.outputFormat = static_cast<int32_t>(rng() % kFormatCount);
        }
        EncodeParameters p;
        p.videoBitrate = anyInt();  // left from an earlier run when the preset index is bad
        p.audioBitrate = anyInt();
        const double rate = pick(rates);
        // The resolvers run in turn on the same parameters, and each must cope with any field
        // value and any rate.
        ResolveBitrates(s, p);
        ResolveFrameSize(s, p);
        ResolveFrameRate(s, p, rate);
        ResolveAspectText(s, p);
        // Whatever the settings, the aspect text stays within seven characters.
        ASSERT_LE(p.aspectText.size(), 7u);
        // Half the time the pads come from ComputePadding with random sides, the other half they
        // are arbitrary, so the builder also sees pads no real source could produce.
        const Padding pad = rng() % 2 ? ComputePadding(s, p, anyInt(), anyInt()) : Padding{anyInt(), anyInt()};
        const int32_t mode = anyInt(), channel = anyInt();
        const std::string line =
            BuildEncoderCommandLine(s, p, longPath, longPath, pad.width, pad.height, mode, rate, channel);
        // The bound leaves room for the two 257-character quoted paths plus every option group.
        ASSERT_LT(line.size(), 2048u) << line;
        ASSERT_TRUE(line.starts_with("\"" + longPath + "\" -o \"" + longPath + "\""));
        // Mode and channel are written in decimal at the very end, whatever their values.
        ASSERT_TRUE(line.ends_with(" -endpos 9:0:0 " + std::to_string(mode) + " " + std::to_string(channel)));
        // The paths contain no brace, so any brace in the line would have come from the builder
        // itself.
        ASSERT_EQ(line.find('{'), std::string::npos) << line;
        // Only the MP4 family's "Original" keeps the source's rate without
        // -ofps; the sound-only formats have no picture at all.
        const bool keepsRate = formatInfo(s.outputFormat) &&
                               formatInfo(s.outputFormat)->family == FormatFamily::Mp4 && s.mp4FrameRate == 0;
        const bool sound = soundOnly(s.outputFormat);
        ASSERT_EQ(line.find(" -ofps ") == std::string::npos, keepsRate || sound) << line;
        // -novideo appears exactly for the sound-only formats, and those lines carry no -vf
        // either.
        ASSERT_EQ(line.find(" -novideo ") != std::string::npos, sound) << line;
        if (sound) {
            ASSERT_EQ(line.find(" -vf "), std::string::npos) << line;
        }
    }
    // Removes the temporary folder. The mkdtemp name holds no quote, so single quotes keep it a
    // single shell word.
    std::system(("rm -rf '" + dir + "'").c_str());
}
