/*
 * These tests build encoder command lines with quelvo's builder and feed them through
 * parseArguments and then buildFfmpegArguments, so that builder and parser cannot drift apart. The
 * first test sweeps every output format with three choices, both letterbox states and both modes,
 * and checks that the mode, report descriptor and source path survive parsing. The second sweeps
 * the MP4, Matroska and WebM formats across each listed video and audio codec and 25 steps of
 * quality, size, rate and copy settings, then checks the ffmpeg flags that come out. Each test
 * counts its cases, so a loop that silently ran short fails the final check.
 */
#include <gtest/gtest.h>

#include <algorithm>

#include "encoder/job/ArgumentParser.h"
#include "encoder/plan/FfmpegCommand.h"
#include "encoding/CommandLine.h"

using namespace brantixenc;

// The strings the program's own builder makes, for every format and choice,
// are read and translated without complaint.
TEST(ProgramStrings, EveryBuiltStringIsAcceptedAndTranslated)
{
    // A readable source with video on stream 0 and stereo sound on stream 1 gives
    // buildFfmpegArguments what it needs to translate each parsed job.
    SourceInfo source;
    source.readable = true;
    source.width = 720;
    source.height = 480;
    // 30000/1001 frames per second is the same rate as the 29.97002997 handed to the builder
    // below.
    source.rateNum = 30000;
    source.rateDen = 1001;
    source.videoStream = 0;
    source.audioStream = 1;
    source.audioChannels = 2;

    int checked = 0;
    for (int32_t format = 0; format < quelvo::kFormatCount; ++format) {
        // One counter drives many fields: choice % 2 toggles the two-way settings, choice / 2 is 1
        // only for choice 2, and choice itself gives asfVideoCodec the values 0, 1 and 2.
        for (int32_t choice = 0; choice < 3; ++choice) {  // codec, aspect and TV choices
            for (int32_t letterbox : {0, 1}) {
                quelvo::OutputSettings s;
                s.outputFormat = format;
                s.letterbox = letterbox;
                s.tvMode = choice % 2;
                s.aviVideoCodec = choice % 2;
                s.aviAudioCodec = choice / 2;
                s.divxAudioCodec = s.xvidAudioCodec = choice % 2;
                s.dvdAudioCodec = choice % 2;
                s.wmvAudioCodec = s.asfAudioCodec = choice % 2;
                s.asfVideoCodec = choice;
                s.mpegAspectRatio = choice + letterbox;  // 0..3
                s.dvdAspectRatio = choice % 2;
                s.aviResolution = 10 + choice;
                s.mpegResolution = choice * 5;
                s.volume = choice * 20;
                quelvo::EncodeParameters p;
                auto pad = quelvo::ComputePadding(s, p, source.width, source.height);
                for (int32_t mode : {quelvo::kModeConvert, quelvo::kModeProbe}) {
                    // The paths hold a space, an apostrophe and brackets, so quoting has to
                    // survive the round trip; the parsed source path is compared with this exact
                    // text.
                    std::string text = quelvo::BuildEncoderCommandLine(
                        s, p, "/in/my clip's [1].avi", "/out/my clip's [1].out", pad.width, pad.height, mode,
                        29.97002997, 7);
                    std::string error;
                    auto job = parseArguments(text, &error);
                    // ASSERT ends the test before a null job is dereferenced, and prints the built
                    // string next to the parser's error.
                    ASSERT_TRUE(job) << text << "\n" << error;
                    EXPECT_EQ(job->mode, mode);
                    EXPECT_EQ(job->reportDescriptor, 7);
                    EXPECT_EQ(job->sourcePath, "/in/my clip's [1].avi");
                    EXPECT_TRUE(buildFfmpegArguments(*job, source, "/t", 3, &error)) << text << "\n" << error;
                    ++checked;
                }
            }
        }
    }
    // For example, with five formats this would be 5 x 3 x 2 x 2 = 60 strings.
    EXPECT_EQ(checked, quelvo::kFormatCount * 3 * 2 * 2);
}

// Every MP4-family choice: each format's video x audio codecs, across every
// quality, size and rate, with and without the letter box.
TEST(ProgramStrings, EveryMp4FamilyChoiceIsAcceptedAndTranslated)
{
    SourceInfo source;
    source.readable = true;
    source.width = 640;
    source.height = 480;
    source.rateNum = 25;
    source.rateDen = 1;
    source.videoStream = 0;
    source.audioStream = 1;
    source.audioChannels = 2;

    // Pairs each VideoCodec with the encoder name the parsed job should carry and the codec name
    // ffmpeg should receive.
    struct Names {
        quelvo::VideoCodec video;
        const char* ovc;
        const char* ffmpeg;
    };
    const Names videoNames[] = {{quelvo::VideoCodec::H264, "x264", "libx264"},
                                {quelvo::VideoCodec::H265, "x265", "libx265"},
                                {quelvo::VideoCodec::Av1, "svtav1", "libsvtav1"},
                                {quelvo::VideoCodec::Vp9, "vp9", "libvpx-vp9"}};
    // Indexed by the AudioCodec value that audioCodecList returns.
    const char* const audioNames[] = {"aac", "libmp3lame", "libopus", "ac3", "libvorbis"};  // by AudioCodec
    // Indexed by format - FormatMp4, so the three format constants must follow one another in this
    // order.
    const char* const containers[] = {"mp4", "matroska", "webm"};

    int checked = 0;
    for (int32_t format : {quelvo::FormatMp4, quelvo::FormatMkv, quelvo::FormatWebm}) {
        const auto videos = quelvo::videoCodecList(format);
        const auto audios = quelvo::audioCodecList(format);
        for (size_t v = 0; v < videos.size(); ++v) {
            for (size_t a = 0; a < audios.size(); ++a) {
                // Step 13, for example, gives quality 6, resolution 13, frame rate 4, letterbox
                // on, volume 20, video copy on and audio copy off.
                for (int32_t step = 0; step < 25; ++step) {
                    quelvo::OutputSettings s;
                    s.outputFormat = format;
                    s.mp4VideoCodec = s.mkvVideoCodec = s.webmVideoCodec = int32_t(v);
                    s.mp4AudioCodec = s.mkvAudioCodec = s.webmAudioCodec = int32_t(a);
                    s.mp4Quality = step % 7;
                    s.mp4Resolution = step;
                    s.mp4FrameRate = step % 9;
                    s.letterbox = step % 2;
                    s.volume = step % 3 * 20;
                    // The wish to copy changes nothing for a source whose
                    // codecs the probe did not name.
                    s.mp4CopyVideo = step % 2;
                    s.mp4CopyAudio = step / 2 % 2;
                    quelvo::EncodeParameters p;
                    auto pad = quelvo::ComputePadding(s, p, source.width, source.height);
                    std::string text = quelvo::BuildEncoderCommandLine(s, p, "/in/clip.avi", "/out/clip.x", pad.width,
                                                                       pad.height, quelvo::kModeConvert, 25.0, 7);
                    std::string error;
                    auto job = parseArguments(text, &error);
                    ASSERT_TRUE(job) << text << "\n" << error;
                    auto args = buildFfmpegArguments(*job, source, "/t", 3, &error);
                    // SVT-AV1 takes nothing below 64 x 64: "80 x 60" is refused in one line.
                    if (videos[v] == quelvo::VideoCodec::Av1 && s.mp4Resolution == 1) {
                        EXPECT_FALSE(args) << text;
                        EXPECT_EQ(error, "libsvtav1 needs a picture of at least 64 x 64, not 80 x 60");
                        ++checked;
                        continue;
                    }
                    ASSERT_TRUE(args) << text << "\n" << error;

                    // The table is indexed by enum value; the ASSERT fails if its order stops
                    // matching VideoCodec.
                    const Names& want = videoNames[size_t(videos[v])];
                    ASSERT_EQ(want.video, videos[v]);
                    // Returns the argument that follows the flag, or an empty string when the flag
                    // is absent.
                    auto value = [&](const std::string& flag) {
                        auto it = std::find(args->begin(), args->end(), flag);
                        return it == args->end() ? std::string() : *(it + 1);
                    };
                    EXPECT_EQ(job->videoEncoder, want.ovc) << text;
                    EXPECT_EQ(job->copyVideoWhenItFits, s.mp4CopyVideo != 0) << text;
                    EXPECT_EQ(job->copyAudioWhenItFits, s.mp4CopyAudio != 0) << text;
                    EXPECT_EQ(value("-c:v"), want.ffmpeg) << text;
                    // The -crf value is the quality step mapped through constantQuality for the
                    // chosen codec.
                    EXPECT_EQ(value("-crf"), std::to_string(quelvo::constantQuality(videos[v], s.mp4Quality))) << text;
                    EXPECT_EQ(value("-c:a"), audioNames[size_t(audios[a])]) << text;
                    EXPECT_EQ(value("-ar"), "48000") << text;
                    EXPECT_EQ(value("-f"), containers[format - quelvo::FormatMp4]) << text;
                    // -r appears only when a frame rate other than choice 0 is set.
                    EXPECT_EQ(!value("-r").empty(), s.mp4FrameRate != 0) << text;
                    ++checked;
                }
            }
        }
    }
    // MP4 offers 3 x 2 pairs, Matroska 4 x 3 and WebM 2 x 2, each run for 25 steps; the refused
    // AV1 cases are counted too.
    EXPECT_EQ(checked, (3 * 2 + 4 * 3 + 2 * 2) * 25);
}
