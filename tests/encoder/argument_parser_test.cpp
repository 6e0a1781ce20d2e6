/*
 * Checks parseArguments, which reads one argument string into an EncoderJob: a quoted source, -o
 * with an output path, encoder and filter options, and a tail of -endpos, a mode and a report
 * descriptor. Most strings are built with head and tail around a format row's options, so every
 * row is read in both modes. The tests compare single fields of the job, such as encoder names,
 * per-encoder quality lists, copy wishes, audio filters and end positions. For each malformed
 * string they compare the exact error text. The last test checks that joinArguments turns split
 * arguments back into a string that parses to the same paths.
 */
#include <gtest/gtest.h>

#include "encoder/job/ArgumentParser.h"
#include "format_strings.h"

using namespace brantixenc;
using namespace encodertest;

namespace {

// The DVD example: PAL, preset 5, AC3, 16:9, volume step 20, letterboxed.
const std::string kDvdExample =
    "\"C:\\my videos\\clip one.avi\" -o \"/home/u/output video/clip one.vob\""
    " -oac lavc -ovc lavc -of mpeg"
    " -lavcopts vcodec=mpeg2video:keyint=15:vrc_buf_size=1835:vrc_maxrate=9400:vbitrate=5000"
    ":acodec=ac3:abitrate=224:autoaspect=1:aspect=16/9 -mpegopts format=dvd"
    " -af volume=+0db:0:lavcresample=48000 -srate 48000 -ofps 25.000000"
    " -vf scale=720:-3,harddup,expand=720:576 -endpos 9:0:0 0 17";

// The AVI example: Divx with MP3, 320 x 240 from a 29.97 fps source, volume step 25.
const std::string kAviExample =
    "\"/v/a.avi\" -o \"/o/a.avi\" -oac mp3lame -ovc lavc -lameopts vbr=3:br=128:mode=3"
    " -lavcopts vcodec=mpeg4:vbitrate=1000:vhq:vqmin=1:vqmax=31:autoaspect=1 -ffourcc DX50"
    " -of lavf -lavfopts i_certify_that_my_video_stream_does_not_use_b_frames:format=avi -sws 2"
    " -af volume=+5db:0:channels=2 -ofps 30000/1001 -vf scale=320:-3,harddup,expand=320:240"
    " -endpos 9:0:0 0 -5";

}  // namespace

TEST(ArgumentParser, ReadsTheDvdExample)
{
    std::string error;
    // The double-quoted source keeps its backslashes and blank unchanged, and the report
    // descriptor is the final 17.
    auto job = parseArguments(kDvdExample, &error);
    ASSERT_TRUE(job) << error;
    EXPECT_EQ(job->sourcePath, "C:\\my videos\\clip one.avi");
    EXPECT_EQ(job->outputPath, "/home/u/output video/clip one.vob");
    EXPECT_EQ(job->audioEncoder, "lavc");
    EXPECT_EQ(job->videoEncoder, "lavc");
    EXPECT_EQ(job->muxer, "mpeg");
    EXPECT_EQ(job->mpegFormat, "dvd");
    EXPECT_EQ(job->lavc.videoCodec, "mpeg2video");
    EXPECT_EQ(job->lavc.keyint, 15);
    EXPECT_EQ(job->lavc.bufferSize, 1835);
    EXPECT_EQ(job->lavc.maxRate, 9400);
    // Only vrc_maxrate is given, so the minimum rate stays unset.
    EXPECT_EQ(job->lavc.minRate, std::nullopt);
    EXPECT_EQ(job->lavc.videoBitrate, 5000);
    EXPECT_EQ(job->lavc.audioCodec, "ac3");
    EXPECT_EQ(job->lavc.audioBitrate, 224);
    EXPECT_EQ(job->lavc.aspect, "16/9");
    EXPECT_EQ(job->lavc.autoaspect, true);
    // The resampling chained onto the gain is a filter of its own.
    EXPECT_EQ(job->audioFilters, (AudioFilters{0.0, false, std::nullopt, 48000, std::nullopt}));
    // -srate is read on its own, apart from the resampling inside -af, though both are 48000 here.
    EXPECT_EQ(job->sampleRate, 48000);
    ASSERT_TRUE(job->outputFrameRate);
    // "25.000000" is read as the value 25.0.
    EXPECT_DOUBLE_EQ(job->outputFrameRate->value, 25.0);
    const std::vector<VideoFilter> filters = {
        {VideoFilter::Kind::Scale, 720, -3},
        {VideoFilter::Kind::HardDup},
        {VideoFilter::Kind::Expand, 720, 576},
    };
    // The -vf chain keeps its order. harddup carries no numbers, and scale's -3 is stored as
    // given.
    EXPECT_EQ(job->videoFilters, filters);
    ASSERT_TRUE(job->endPosition);
    // 9:0:0 is nine hours, 9 × 3600 = 32400 seconds.
    EXPECT_DOUBLE_EQ(job->endPosition->seconds, 9 * 3600);
    // Mode 0 converts, as the "0 17" at the end of the tail says.
    EXPECT_EQ(job->mode, kModeConvert);
    EXPECT_EQ(job->reportDescriptor, 17);
}

TEST(ArgumentParser, ReadsTheAviExampleButNotANegativeDescriptor)
{
    std::string error;
    // The rest of the string is valid, yet the trailing -5 refuses the whole job.
    EXPECT_FALSE(parseArguments(kAviExample, &error));
    EXPECT_EQ(error, "bad report descriptor -5");

    // Drops the two characters "-5" and appends "4", so the tail ends in "0 4".
    std::string good = kAviExample.substr(0, kAviExample.size() - 2) + "4";
    auto job = parseArguments(good, &error);
    ASSERT_TRUE(job) << error;
    // Built from vbr=3:br=128:mode=3, with its last field empty because no quality was given.
    EXPECT_EQ(job->lame, (LameOptions{3, 128, 3, std::nullopt}));
    EXPECT_TRUE(job->lavc.highQuality);
    EXPECT_EQ(job->lavc.qmin, 1);
    EXPECT_EQ(job->lavc.qmax, 31);
    EXPECT_EQ(job->fourcc, "DX50");
    EXPECT_EQ(job->lavfFormat, "avi");
    // -sws 2 is stored as scaler 2.
    EXPECT_EQ(job->scaler, 2);
    // +5db gives a 5.0 gain and channels=2 gives two channels. Neither resampling nor a loudness
    // level is set.
    EXPECT_EQ(job->audioFilters, (AudioFilters{5.0, false, 2, std::nullopt, std::nullopt}));
    // A rate given as a fraction keeps its numerator and denominator next to its quotient, which
    // here is about 29.97.
    EXPECT_EQ(job->outputFrameRate, (FrameRate{30000, 1001, 30000.0 / 1001}));
    EXPECT_EQ(job->reportDescriptor, 4);
}

TEST(ArgumentParser, AcceptsEveryFormatRowInBothModes)
{
    std::vector<FormatRow> rows(std::begin(kFormatRows), std::end(kFormatRows));
    // These are the same rows as in the golden test: the older format rows followed by the
    // mp4-family ones.
    rows.insert(rows.end(), std::begin(kMp4FamilyRows), std::end(kMp4FamilyRows));
    for (const auto& row : rows) {
        for (int mode : {kModeConvert, kModeProbe}) {
            // Each row gets paths with blanks around it, in both modes, with report descriptor 9.
            std::string text = head("/in/a b.avi", "/out/a b.avi") + row.options + tail(mode, 9);
            std::string error;
            auto job = parseArguments(text, &error);
            ASSERT_TRUE(job) << row.name << ": " << error;
            EXPECT_EQ(job->mode, mode) << row.name;
            EXPECT_EQ(job->reportDescriptor, 9) << row.name;
            EXPECT_FALSE(job->videoEncoder.empty()) << row.name;
            EXPECT_FALSE(job->audioEncoder.empty()) << row.name;
        }
    }
}

TEST(ArgumentParser, ReadsTheConstantQualityEncodersOwnOptions)
{
    std::string error;
    // crf 35 is not in the appended -svtav1encopts, so it survives from the row while preset=12
    // replaces the preset. The x264 list is kept even though svtav1 is the encoder.
    auto job = parseArguments(head("/in.mov", "/out.mkv") + kMp4FamilyRows[3].options +
                                  " -x264encopts keyint=48 -svtav1encopts preset=12" + tail(0, 5),
                              &error);
    ASSERT_TRUE(job) << error;
    EXPECT_EQ(job->videoEncoder, "svtav1");
    // Each list belongs to its encoder; a later one adds to the earlier.
    EXPECT_EQ(job->encoderOptions.at("svtav1"), (QualityOptions{35, "12", std::nullopt}));
    // The x264 list comes from keyint=48 alone, so its first field is unset and its preset is the
    // empty text.
    EXPECT_EQ(job->encoderOptions.at("x264"), (QualityOptions{std::nullopt, "", 48}));
    EXPECT_EQ(job->audioEncoder, "lavc");
    EXPECT_EQ(job->lavc.audioCodec, "opus");
    EXPECT_EQ(job->lavc.audioBitrate, 160);
    EXPECT_EQ(job->lavfFormat, "mkv");
    EXPECT_EQ(job->sampleRate, 48000);
    EXPECT_EQ(job->outputFrameRate, (FrameRate{60000, 1001, 60000.0 / 1001}));
    ASSERT_EQ(job->videoFilters.size(), 3u);
    // The third filter is an expand to 854 × 480.
    EXPECT_EQ(job->videoFilters[2], (VideoFilter{VideoFilter::Kind::Expand, 854, 480, -1, -1}));

    // The kept size and rate write neither -vf nor -ofps.
    job = parseArguments(head("/in.mov", "/out.mp4") + kMp4FamilyRows[0].options + tail(0, 5), &error);
    ASSERT_TRUE(job) << error;
    EXPECT_EQ(job->encoderOptions.at("x264"), (QualityOptions{22, "veryfast", std::nullopt}));
    EXPECT_FALSE(job->outputFrameRate);
    EXPECT_TRUE(job->videoFilters.empty());

    // The size limit rides with the encoder it limits.
    job = parseArguments(head("/in.mov", "/out.webm") +
                             " -ovc copy,vp9 -vp9encopts crf=31:preset=5:sizelimit=100000 -oac lavc"
                             " -lavcopts acodec=opus:abitrate=128 -of lavf -lavfopts format=webm" +
                             tail(0, 5),
                         &error);
    ASSERT_TRUE(job) << error;
    // sizelimit=100000 is the largest limit accepted, and it lands in the fourth field of the vp9
    // list.
    EXPECT_EQ(job->encoderOptions.at("vp9"), (QualityOptions{31, "5", std::nullopt, 100000}));
    // "copy,vp9" sets the copy wish while videoEncoder stays vp9.
    EXPECT_TRUE(job->copyVideoWhenItFits);
}

// "copy,<encoder>": copy the stream when it fits, else encode it with the
// encoder and its own options. A plain "copy" copies whatever comes.
TEST(ArgumentParser, ReadsTheWishToCopyWhatFits)
{
    struct Case {
        std::string options;
        std::string video, audio;
        bool copyVideo, copyAudio;
    };
    // Each case gives the options, the expected encoder names and both copy wishes. The "copy,"
    // prefix is stripped from the name, while a plain copy stays the encoder and sets no wish.
    const Case cases[] = {
        {" -ovc copy,x264 -x264encopts crf=22:preset=veryfast -oac lavc -lavcopts acodec=aac:abitrate=160", "x264",
         "lavc", true, false},
        {" -ovc x265 -oac copy,mp3lame -lameopts cbr:br=160", "x265", "mp3lame", false, true},
        {" -ovc copy,vp9 -oac copy,lavc -lavcopts acodec=opus:abitrate=160", "vp9", "lavc", true, true},
        {" -ovc copy,svtav1 -oac copy,lavc", "svtav1", "lavc", true, true},
        {" -ovc copy -oac copy", "copy", "copy", false, false},
        // The last -ovc and -oac count, the wish with them.
        {" -ovc copy,x264 -ovc x264 -oac copy,lavc -oac lavc", "x264", "lavc", false, false},
        {" -ovc x264 -ovc copy,x265 -oac lavc -oac copy,lavc", "x265", "lavc", true, true},
    };
    for (const Case& c : cases) {
        std::string error;
        auto job = parseArguments(head("/in.mkv", "/out.mp4") + c.options + " -of lavf -lavfopts format=mp4" +
                                      tail(0, 4),
                                  &error);
        ASSERT_TRUE(job) << c.options << ": " << error;
        EXPECT_EQ(job->videoEncoder, c.video) << c.options;
        EXPECT_EQ(job->audioEncoder, c.audio) << c.options;
        EXPECT_EQ(job->copyVideoWhenItFits, c.copyVideo) << c.options;
        EXPECT_EQ(job->copyAudioWhenItFits, c.copyAudio) << c.options;
    }
    std::string error;
    // Under copy, the fallback encoder's own options are still read: crf 20 and preset fast for
    // x264, and aac at 192 for lavc.
    auto job = parseArguments(head("/in.mkv", "/out.mp4") +
                                  " -ovc copy,x264 -x264encopts crf=20:preset=fast -oac copy,lavc"
                                  " -lavcopts acodec=aac:abitrate=192" + tail(0, 4),
                              &error);
    ASSERT_TRUE(job) << error;
    EXPECT_EQ(job->encoderOptions.at("x264"), (QualityOptions{20, "fast", std::nullopt}));
    EXPECT_EQ(job->lavc.audioCodec, "aac");
    EXPECT_EQ(job->lavc.audioBitrate, 192);

    const std::string ok = head("/a.mkv", "/b.mp4");
    // After "copy," exactly one of the listed encoders must follow, so lavc, copy, nothing or two
    // names are each refused. With copy in second place, the whole text is simply an unknown
    // encoder.
    const std::pair<std::string, std::string> refused[] = {
        {" -ovc copy,lavc", "-ovc copy,<encoder>: copy falls back to x264, x265, svtav1 or vp9, not lavc"},
        {" -ovc copy,copy", "-ovc copy,<encoder>: copy falls back to x264, x265, svtav1 or vp9, not copy"},
        {" -ovc copy,", "-ovc copy,<encoder>: copy falls back to x264, x265, svtav1 or vp9, not "},
        {" -ovc copy,x264,x265", "-ovc copy,<encoder>: copy falls back to x264, x265, svtav1 or vp9, not x264,x265"},
        {" -ovc x264,copy", "-ovc: unknown video encoder x264,copy"},
        {" -oac copy,pcm", "-oac copy,<encoder>: copy falls back to lavc or mp3lame, not pcm"},
        {" -oac copy,copy", "-oac copy,<encoder>: copy falls back to lavc or mp3lame, not copy"},
        {" -oac lavc,copy", "-oac: unknown audio encoder lavc,copy"},
    };
    for (const auto& [options, why] : refused) {
        // The expected messages are compared word for word.
        EXPECT_FALSE(parseArguments(ok + options + tail(0, 3), &error)) << options;
        EXPECT_EQ(error, why) << options;
    }
}

TEST(ArgumentParser, TakesPathsAsTheyAre)
{
    // Blanks, quotes, brackets, non-ASCII text, a leading dash, a relative path, a backslash path,
    // and one that spells -o, -endpos and a tail inside itself; each must come back whole.
    const std::string paths[] = {
        "/tmp/with blanks/and 'apostrophes' [1] (2).avi",
        "/tmp/ünïcødé/日本語.avi",
        "-leading dash.avi",
        "relative.avi",
        "C:\\windows\\style path.avi",
        "/tmp/a -o b -endpos 1 0 3.avi",
    };
    for (const auto& p : paths) {
        std::string error;
        auto job = parseArguments(head(p, p + ".out") + kFormatRows[0].options + tail(0, 3), &error);
        ASSERT_TRUE(job) << p << ": " << error;
        EXPECT_EQ(job->sourcePath, p);
        EXPECT_EQ(job->outputPath, p + ".out");
    }
}

// The sound alone: -novideo takes no value and needs no video encoder;
// FLAC's level rides on lavc's o=, the size limit on the sound encoder's
// options.
TEST(ArgumentParser, ReadsTheSoundOnlyRows)
{
    // nullopt stands where the row sets no value.
    struct Expect {
        const char* row;
        std::string audioEncoder, codec, format;
        std::optional<int> level, lameQuality, limit;
    };
    const Expect expected[] = {
        {"M4aAac", "lavc", "aac", "m4a", std::nullopt, std::nullopt, std::nullopt},
        {"Mp3V2", "mp3lame", "", "mp3", std::nullopt, 2, std::nullopt},
        {"FlacLevel8", "lavc", "flac", "flac", 8, std::nullopt, std::nullopt},
        {"OpusLouder", "lavc", "opus", "opus", std::nullopt, std::nullopt, std::nullopt},
    };
    // Ties the table to the row list at compile time, so a sound-only row added without an
    // expectation stops the build.
    static_assert(std::size(expected) == std::size(kSoundOnlyRows));
    for (size_t i = 0; i < std::size(expected); ++i) {
        const Expect& e = expected[i];
        // Rows are also checked by name, so reordering kSoundOnlyRows fails here.
        ASSERT_STREQ(kSoundOnlyRows[i].name, e.row);
        for (int mode : {kModeConvert, kModeProbe}) {
            std::string error;
            auto job = parseArguments(head("/in/a.mov", "/out/a.x") + kSoundOnlyRows[i].options + tail(mode, 4), &error);
            ASSERT_TRUE(job) << e.row << ": " << error;
            // -novideo takes no value, and the video encoder stays empty.
            EXPECT_TRUE(job->noVideo);
            EXPECT_TRUE(job->videoEncoder.empty());
            EXPECT_EQ(job->audioEncoder, e.audioEncoder);
            EXPECT_EQ(job->lavc.audioCodec, e.codec);
            EXPECT_EQ(job->lavfFormat, e.format);
            // Only FlacLevel8 sets a compression level, and it comes through lavc's
            // o=compression_level.
            EXPECT_EQ(job->lavc.compressionLevel, e.level);
            EXPECT_EQ(job->lame.quality, e.lameQuality);
            EXPECT_EQ(job->soundSizeLimitMb, e.limit);
            EXPECT_EQ(job->mode, mode);
        }
    }
    std::string error;
    // sizelimit on -lameopts gives the sound size limit in MB, and copy,mp3lame gives the copy
    // wish. Without -aid all, everySoundTrack stays false.
    auto job = parseArguments(head("/a", "/b") + " -novideo -oac copy,mp3lame -lameopts vbr=2:q=0:sizelimit=7" +
                                  tail(0, 3), &error);
    ASSERT_TRUE(job) << error;
    EXPECT_EQ(job->soundSizeLimitMb, 7);
    EXPECT_TRUE(job->copyAudioWhenItFits);
    EXPECT_FALSE(job->everySoundTrack);
    // -aid accepts only all, which sends each sound track to a file of its own.
    job = parseArguments(head("/a", "/b") + " -novideo -aid all -oac lavc" + tail(0, 3), &error);
    ASSERT_TRUE(job) << error;
    EXPECT_TRUE(job->everySoundTrack);
    // The sound size limit is read without -novideo as well, and 100000 is still accepted.
    job = parseArguments(head("/a", "/b") + " -oac lavc -lavcopts acodec=aac:sizelimit=100000" + tail(0, 3), &error);
    ASSERT_TRUE(job) << error;
    EXPECT_FALSE(job->noVideo);
    EXPECT_EQ(job->soundSizeLimitMb, 100000);
}

TEST(ArgumentParser, RejectsJunkWithAReason)
{
    // ok has no tail, so the cases that need one append it, and the first three check the tail
    // itself.
    const std::string ok = head("/a.avi", "/b.avi") + " -oac lavc -ovc lavc";
    struct Case {
        std::string text;
        std::string error;
    };
    // Messages are compared exactly. The 11-digit descriptor is beyond any int, and the quoted "3"
    // is refused yet shown without quotes. The NUL case builds a 21-character string, so the
    // embedded zero byte is kept instead of ending the literal.
    const Case cases[] = {
        {"", "missing tail: -endpos <limit> <mode> <descriptor>"},
        {ok, "missing tail: -endpos <limit> <mode> <descriptor>"},
        {ok + " -endpos 9:0:0 0", "missing tail: -endpos <limit> <mode> <descriptor>"},
        {ok + " -endpos 9:0:0 2 3", "bad mode 2 (0 converts, 1 probes)"},
        {ok + " -endpos 9:0:0 0 x", "bad report descriptor x"},
        {ok + " -endpos 9:0:0 0 99999999999", "bad report descriptor 99999999999"},
        {ok + " -endpos 9:0:0 0 \"3\"", "bad report descriptor 3"},
        {ok + " -endpos x 0 3", "-endpos: cannot read time x"},
        {ok + " -endpos 0:0:0 0 3", "-endpos: the limit must be above zero"},
        {"\"/a.avi -o \"/b.avi\"" + tail(0, 3), "no blank after the quoted text \"/a.avi -o \""},
        {"\"/a.avi -o /b.avi" + tail(0, 3), "missing closing quote after \"/a.avi -o /b.avi -endpos 9:0:0 0 3"},
        {"/a\"b.avi -o /b.avi" + tail(0, 3), "stray quote in /a\"b.avi"},
        {"-o \"/b.avi\"" + tail(0, 3), "no source path"},
        {"\"/a.avi\"" + tail(0, 3), "no output path (-o)"},
        {"\"/a.avi\" \"/c.avi\" -o \"/b.avi\"" + tail(0, 3), "more than one source: \"/a.avi\" and \"/c.avi\""},
        {ok + " -foo 1" + tail(0, 3), "unknown option -foo"},
        {ok + " -lavcopts" + tail(0, 3), "option -lavcopts needs a value"},
        {ok + " -srate" + tail(0, 3), "option -srate needs a value"},
        {ok + " -oac -ovc lavc" + tail(0, 3), "option -oac needs a value"},
        {ok + " -oac faac" + tail(0, 3), "-oac: unknown audio encoder faac"},
        {ok + " -ovc h264" + tail(0, 3), "-ovc: unknown video encoder h264"},
        {ok + " -x264encopts crf=52" + tail(0, 3), "-x264encopts: crf needs a whole number from 0 to 51"},
        {ok + " -x265encopts preset=turbo" + tail(0, 3), "-x265encopts: unknown preset turbo"},
        {ok + " -svtav1encopts crf=0" + tail(0, 3), "-svtav1encopts: crf needs a whole number from 1 to 63"},
        {ok + " -svtav1encopts preset=veryfast" + tail(0, 3), "-svtav1encopts: unknown preset veryfast"},
        {ok + " -vp9encopts preset=9" + tail(0, 3), "-vp9encopts: unknown preset 9"},
        {ok + " -vp9encopts keyint=0" + tail(0, 3), "-vp9encopts: keyint needs a whole number from 1 to 100000"},
        {ok + " -vp9encopts bitrate=900" + tail(0, 3), "-vp9encopts: unknown sub-option bitrate"},
        {ok + " -x264encopts sizelimit=0" + tail(0, 3), "-x264encopts: sizelimit needs a whole number from 1 to 100000"},
        {ok + " -svtav1encopts sizelimit=100001" + tail(0, 3),
         "-svtav1encopts: sizelimit needs a whole number from 1 to 100000"},
        {ok + " -x265encopts sizelimit=5MB" + tail(0, 3), "-x265encopts: sizelimit needs a whole number from 1 to 100000"},
        {ok + " -x264encopts" + tail(0, 3), "option -x264encopts needs a value"},
        {ok + " -oac -x264encopts crf=1" + tail(0, 3), "option -oac needs a value"},
        {ok + " -lavcopts vcodec=mpeg4:turbo" + tail(0, 3), "-lavcopts: unknown sub-option turbo"},
        {ok + " -lavcopts vbitrate=fast" + tail(0, 3), "-lavcopts: vbitrate needs a whole number from 4 to 24000000"},
        {ok + " -lavcopts vqscale=40" + tail(0, 3), "-lavcopts: vqscale needs a whole number from 1 to 31"},
        {ok + " -lavcopts aspect=wide" + tail(0, 3), "-lavcopts: cannot read aspect wide"},
        {ok + " -lavcopts aspect=16/0" + tail(0, 3), "-lavcopts: cannot read aspect 16/0"},
        {ok + " -lameopts mode=4" + tail(0, 3), "-lameopts: mode needs a whole number from 0 to 3"},
        {ok + " -mpegopts format=bluray" + tail(0, 3), "-mpegopts: unknown format bluray"},
        {ok + " -af echo=1" + tail(0, 3), "-af: unknown audio filter echo"},
        {ok + " -af channels=0" + tail(0, 3), "-af channels needs a channel count from 1 to 8"},
        {ok + " -af volume=+1db:0:loud" + tail(0, 3), "-af volume: unexpected parameter loud"},
        {ok + " -af volume=+1db:0:channels=9" + tail(0, 3), "-af channels needs a channel count from 1 to 8"},
        {ok + " -af volume=-80lufs:0" + tail(0, 3), "-af volume: a loudness from -70 to 0 lufs"},
        {ok + " -af volume=+3lufs:0" + tail(0, 3), "-af volume: a loudness from -70 to 0 lufs"},
        {ok + " -vf crop=1:1" + tail(0, 3), "-vf: unknown video filter crop"},
        {ok + " -vf scale=a:b" + tail(0, 3), "-vf scale: bad number a"},
        {ok + " -vf scale=-4:240" + tail(0, 3), "-vf scale: unsupported size -4:240"},
        {ok + " -ofps 0" + tail(0, 3), "-ofps: cannot read frame rate 0"},
        {ok + " -ofps 30000/0" + tail(0, 3), "-ofps: cannot read frame rate 30000/0"},
        {ok + " -srate 44k" + tail(0, 3), "-srate takes a sample rate in Hz"},
        // Junk after valid digits is no number.
        {ok + " -srate 44100Hz" + tail(0, 3), "-srate takes a sample rate in Hz"},
        {ok + " -lavcopts vbitrate=800k" + tail(0, 3), "-lavcopts: vbitrate needs a whole number from 4 to 24000000"},
        {ok + " -lavcopts abitrate=128k" + tail(0, 3), "-lavcopts: abitrate needs a whole number from 1 to 10000"},
        {ok + " -lameopts br=128kbit" + tail(0, 3), "-lameopts: br needs a whole number from 0 to 1024"},
        {ok + " -sws 2x" + tail(0, 3), "-sws takes a scaler number from 0 to 10"},
        {ok + " -ofps 25fps" + tail(0, 3), "-ofps: cannot read frame rate 25fps"},
        {ok + " -ofps 25,000000" + tail(0, 3), "-ofps: cannot read frame rate 25,000000"},
        {ok + " -ofps 30000/1001x" + tail(0, 3), "-ofps: cannot read frame rate 30000/1001x"},
        {ok + " -vf scale=320:240px" + tail(0, 3), "-vf scale: bad number 240px"},
        {ok + " -endpos 9:0:0 0 3x", "bad report descriptor 3x"},
        {ok + " -endpos 9:0:0 1x 3", "bad mode 1x (0 converts, 1 probes)"},
        {ok + " -sws 11" + tail(0, 3), "-sws takes a scaler number from 0 to 10"},
        {ok + " -ffourcc DIVX5" + tail(0, 3), "-ffourcc takes up to four characters"},
        {ok + " -lavcopts o=threads=2" + tail(0, 3), "-lavcopts: o= takes compression_level=<n> only"},
        {ok + " -lavcopts o=compression_level=13" + tail(0, 3),
         "-lavcopts: compression_level needs a whole number from 0 to 12"},
        {ok + " -lavcopts sizelimit=0" + tail(0, 3), "-lavcopts: sizelimit needs a whole number from 1 to 100000"},
        {ok + " -lameopts sizelimit=x" + tail(0, 3), "-lameopts: sizelimit needs a whole number from 1 to 100000"},
        {ok + " -oac -novideo" + tail(0, 3), "option -oac needs a value"},
        {ok + " -aid 2" + tail(0, 3), "-aid takes all: each sound track to a file of its own"},
        {std::string("\"/a.avi\" -o \"/b\0.avi\"", 21) + tail(0, 3), "the argument string contains a NUL byte"},
    };
    for (const auto& c : cases) {
        std::string error;
        EXPECT_FALSE(parseArguments(c.text, &error)) << c.text;
        EXPECT_EQ(error, c.error) << c.text;
    }
    // Every prefix of a valid string fails cleanly, without a null error pointer crashing.
    const std::string full = head("/a b.avi", "/c.avi") + kFormatRows[0].options + tail(0, 3);
    // Prefix lengths run from 0 to one short of the whole, so the longest lacks only the final 3
    // of tail(0, 3). Every result is thrown away; only finishing counts.
    for (size_t n = 0; n + 1 < full.size(); ++n)
        parseArguments(std::string_view(full).substr(0, n), nullptr);
}

TEST(ArgumentParser, ReadsAudioFiltersWithChainedChannelsAndResampling)
{
    struct Case {
        const char* af;
        AudioFilters expected;
    };
    // A bare 3 with :1 sets the second field, and +99db is cut to 60. An unreadable "volume=loud"
    // falls back to no gain without an error, unlike a bad third parameter. Commas chain filters
    // as colons do. The level is read only from lower-case lufs, so -16LUFS becomes a -16 dB gain.
    const Case cases[] = {
        {"volume=+5db:0:channels=2", {5.0, false, 2, std::nullopt, std::nullopt}},
        {"volume=-20db:0:channels=6:lavcresample=44100", {-20.0, false, 6, 44100, std::nullopt}},
        {"volume=+0db:0:lavcresample=48000", {0.0, false, std::nullopt, 48000, std::nullopt}},
        {"volume=3:1", {3.0, true, std::nullopt, std::nullopt, std::nullopt}},
        {"volume=+99db:0", {60.0, false, std::nullopt, std::nullopt, std::nullopt}},  // MEncoder's upper limit
        {"volume=loud", {0.0, false, std::nullopt, std::nullopt, std::nullopt}},
        {"volume=-5db:0,channels=2,lavcresample=44100", {-5.0, false, 2, 44100, std::nullopt}},
        // Even loudness: a level in the gain's place, and no gain.
        {"volume=-16lufs:0:channels=2", {0.0, false, 2, std::nullopt, -16.0}},
        {"volume=-23lufs:0:lavcresample=48000", {0.0, false, std::nullopt, 48000, -23.0}},
        {"volume=-16LUFS:0", {-16.0, false, std::nullopt, std::nullopt, std::nullopt}},  // only the program's spelling
    };
    for (const auto& c : cases) {
        std::string error;
        auto job = parseArguments(head("/a", "/b") + " -af " + c.af + tail(0, 3), &error);
        ASSERT_TRUE(job) << c.af << ": " << error;
        EXPECT_EQ(job->audioFilters, c.expected) << c.af;
    }
}

TEST(ArgumentParser, ReadsEndPositionsAsTimesOrSizes)
{
    struct Case {
        const char* text;
        EndPosition expected;
    };
    // A time is h:m:s, m:s, or seconds with a fraction; a size ends in mb (2^20 bytes), kb (1024)
    // or b. For example, 700mb = 700 << 20 = 734003200 bytes. Times fill the first field and sizes
    // the second.
    const Case cases[] = {
        {"9:0:0", {32400, 0}},  {"1:30", {90, 0}},       {"56.5", {56.5, 0}},
        {"01:02:03.5", {3723.5, 0}}, {"700mb", {0, 700LL << 20}}, {"10kb", {0, 10240}}, {"99b", {0, 99}},
    };
    for (const auto& c : cases) {
        // The tail is written out here, with mode 0 and descriptor 3, and no error text is asked
        // for.
        auto job = parseArguments(head("/a", "/b") + " -endpos " + c.text + " 0 3", nullptr);
        ASSERT_TRUE(job && job->endPosition) << c.text;
        EXPECT_EQ(*job->endPosition, c.expected) << c.text;
    }
}

TEST(ArgumentParser, JoinsSplitArgumentsAndQuotesTheOnesWithBlanks)
{
    const char* one[] = {"Brantixenc", "\"/a b.avi\" -o \"/c.avi\" -endpos 9:0:0 1 3"};
    // A single argument after the program name is taken as the whole string, unchanged.
    EXPECT_EQ(joinArguments(2, one), one[1]);
    const char* split[] = {"Brantixenc", "/a b.avi", "-o", "/c.avi", "-endpos", "9:0:0", "1", "3"};
    // The program name is dropped and the rest joined by blanks; only the argument containing a
    // blank gets double quotes.
    std::string joined = joinArguments(8, split);
    EXPECT_EQ(joined, "\"/a b.avi\" -o /c.avi -endpos 9:0:0 1 3");
    auto job = parseArguments(joined, nullptr);
    ASSERT_TRUE(job);
    EXPECT_EQ(job->sourcePath, "/a b.avi");
    EXPECT_EQ(job->outputPath, "/c.avi");
    // Mode 1, the probing mode, comes through the join intact.
    EXPECT_EQ(job->mode, kModeProbe);
}
