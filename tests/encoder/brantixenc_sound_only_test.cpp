// The sound alone (M4A, MP3, FLAC, Opus) through the real Brantixenc, from
// sources made here as today's tools write them: a film with three sound
// tracks (the second flagged default), chapters, tags, a date and a cover;
// 24-bit PCM and FLAC in Matroska; a video without sound. Each goes to all
// four formats in one table; the file's tags, chapters and cover are read
// back with ffprobe and exiftool, where music players look for them.

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <algorithm>
#include <fstream>
#include <set>

#include "encoder_harness.h"
#include "format_strings.h"
#include "protocol/ExitCodes.h"
#include "protocol/ReportProtocol.h"

using namespace encodertest;

namespace {

struct SoundClips {
    TempFolder folder;
    std::string film, pcm24, flac, alac, silent, noise;

    SoundClips()
    {
        const std::string meta = folder / "meta.txt";
        std::ofstream(meta) << ";FFMETADATA1\ntitle=Concert\nartist=The Band\nalbum=Live at Home\n"
                               "date=2025\ncomment=Filmed on a phone\n"
                               "[CHAPTER]\nTIMEBASE=1/1000\nSTART=0\nEND=1000\ntitle=Opening\n"
                               "[CHAPTER]\nTIMEBASE=1/1000\nSTART=1000\nEND=2000\ntitle=Encore\n";
        const std::string cover = folder / "cover.jpg";
        make({"-f", "lavfi", "-i", "color=red:s=64x64:d=1", "-frames:v", "1", cover});
        film = folder / "film.mp4";
        make({"-f", "lavfi", "-i", "testsrc=s=160x120:r=25:d=2", "-f", "lavfi", "-i", "sine=f=300:d=2",
              "-f", "lavfi", "-i", "sine=f=440:d=2:sample_rate=44100", "-f", "lavfi", "-i", "sine=f=600:d=2",
              "-i", meta, "-i", cover, "-map", "0", "-map", "1", "-map", "2", "-map", "3", "-map", "5",
              "-map_metadata", "4", "-map_chapters", "4", "-c:v:0", "libx264", "-preset", "ultrafast",
              "-c:v:1", "mjpeg", "-disposition:v:1", "attached_pic", "-c:a", "aac", "-ac:a:0", "1", "-ac:a:1", "2",
              "-ac:a:2", "1", "-disposition:a:0", "0", "-disposition:a:1", "default", "-disposition:a:2", "0",
              "-metadata:s:a:0", "language=fra", "-metadata:s:a:1", "language=eng",
              "-metadata", "creation_time=2024-05-01T18:30:00Z", film});
        pcm24 = folder / "pcm24.mkv";
        make({"-f", "lavfi", "-i", "testsrc=s=160x120:r=25:d=2", "-f", "lavfi", "-i",
              "anoisesrc=d=2:c=pink:r=48000:a=0.3", "-c:v", "libx264", "-preset", "ultrafast", "-c:a",
              "pcm_s24le", "-ac", "2", pcm24});
        flac = folder / "flac.mkv";
        make({"-f", "lavfi", "-i", "testsrc=s=160x120:r=25:d=2", "-f", "lavfi", "-i",
              "anoisesrc=d=2:c=brown:r=44100:a=0.3", "-c:v", "libx264", "-preset", "ultrafast", "-c:a", "flac",
              "-sample_fmt", "s16", "-ac", "2", flac});
        alac = folder / "alac.mov";
        make({"-f", "lavfi", "-i", "testsrc=s=160x120:r=25:d=2", "-f", "lavfi", "-i",
              "anoisesrc=d=2:c=pink:r=96000:a=0.3", "-c:v", "libx264", "-preset", "ultrafast", "-c:a", "alac",
              "-sample_fmt", "s32p", "-ac", "2", alac});
        silent = folder / "silent.mp4";
        make({"-f", "lavfi", "-i", "testsrc=s=160x120:r=25:d=1", "-c:v", "libx264", "-preset", "ultrafast", silent});
        // Noise does not shrink in the encoder: 30 s of it at 320 kbit/s is
        // more than 1 MB.
        noise = folder / "noise.mkv";
        make({"-f", "lavfi", "-i", "color=black:s=64x64:r=5:d=30", "-f", "lavfi", "-i",
              "anoisesrc=d=30:c=white:r=48000:a=0.5", "-c:v", "libx264", "-preset", "ultrafast", "-c:a",
              "pcm_s16le", "-ac", "2", noise});
        // The outputs must keep the sources' time, not take the test's.
        for (const std::string& f : {film, pcm24, flac, alac, silent, noise}) {
            const timespec old[2] = {{1600000000, 0}, {1600000000, 0}};
            ::utimensat(AT_FDCWD, f.c_str(), old, 0);
        }
    }

    static void make(std::vector<std::string> args)
    {
        args.insert(args.begin(), {"ffmpeg", "-nostdin", "-v", "error", "-y"});
        ASSERT_EQ(runCapture(args).exitCode, 0) << args.back();
    }

    static const SoundClips& get()
    {
        static SoundClips clips;
        return clips;
    }
};

const encodertest::FormatRow& row(const std::string& name)
{
    for (const auto& r : kSoundOnlyRows)
        if (r.name == name)
            return r;
    throw std::runtime_error("no row " + name);
}

struct Converted {
    int exitCode = -1;
    std::string error;
    std::set<std::pair<int, int>> leftOut;  // (kind, stream)
};

Converted convert(const std::string& source, const std::string& output, const std::string& options)
{
    EncoderRun run(head(source, output) + options + " -endpos 9:0:0 0");
    Converted c;
    for (const quelvo::Report& r : run.answerAll())
        if (r.code == quelvo::kReportLeftOut)
            if (auto item = quelvo::parseLeftOut(r.value))
                c.leftOut.insert({int(item->kind), item->stream});
    c.exitCode = run.wait();
    c.error = run.errorText();
    return c;
}

std::string capture(const std::vector<std::string>& args)
{
    return runCapture(args, true).out;
}

// One value of ffprobe for the file, as "key=value" lines.
std::string probe(const std::string& path, const std::string& entries)
{
    return capture({"ffprobe", "-v", "error", "-show_entries", entries, "-of", "default=nw=1", path});
}

// The decoded samples' MD5 at 32 bits, so that 24-bit sound is compared whole.
std::string decodedMd5(const std::string& path)
{
    return capture({"ffmpeg", "-nostdin", "-v", "error", "-i", path, "-map", "0:a:0", "-c:a", "pcm_s32le", "-f",
                    "md5", "-"});
}

std::string packetHash(const std::string& path, const std::string& stream)
{
    return capture({"ffmpeg", "-nostdin", "-v", "error", "-i", path, "-map", stream, "-c", "copy", "-f",
                    "streamhash", "-hash", "md5", "-"});
}

// exiftool's tags with their group, one a line: "-ID3v2_4:Title=Concert".
std::string exif(const std::string& path)
{
    return capture({"exiftool", "-a", "-G1", "-args", path});
}

// The length a player plays: the container's, less the encoder's delay
// that it marks at the start.
double playedSeconds(const std::string& path)
{
    const std::string text = probe(path, "format=duration,start_time");
    auto value = [&](const std::string& key) {
        const size_t at = text.find(key + "=");
        return at == std::string::npos ? -1.0 : std::atof(text.c_str() + at + key.size() + 1);
    };
    return value("duration") - std::max(0.0, value("start_time"));
}

timespec modified(const std::string& path)
{
    struct stat st {};
    ::stat(path.c_str(), &st);
    return st.st_mtim;
}

struct Format {
    const char* row;
    const char* extension;
    const char* codec;
    const char* tagGroup;   // where exiftool finds the tags
    bool keepsCover;
    double frameSeconds;    // one codec frame at the output's rate
};
const Format kFormats[] = {
    {"M4aAac", "m4a", "aac", "-ItemList:", true, 1024.0 / 44100},
    {"Mp3V2", "mp3", "mp3", "-ID3v2_4:", true, 1152.0 / 44100},
    {"FlacLevel8", "flac", "flac", "-Vorbis:", true, 4608.0 / 44100},
    {"OpusLouder", "opus", "opus", "-Vorbis:", false, 960.0 / 48000},
};

}  // namespace

// The film to each format: the default track alone (stereo, 44.1 kHz; the
// two mono ones named as left out), its length within a codec frame, the
// title and the other tags where players read them, both chapters, the
// cover where the format keeps one (named where it does not), the file's
// time the source's.
TEST(SoundOnly, TheFilmKeepsWhatMusicPlayersRead)
{
    const SoundClips& clips = SoundClips::get();
    for (const Format& f : tableRows(kFormats)) {
        SCOPED_TRACE(f.row);
        TempFolder out;
        const std::string output = out / (std::string("film.") + f.extension);
        const Converted c = convert(clips.film, output, row(f.row).options);
        ASSERT_EQ(c.exitCode, 0) << c.error;
        const MediaInfo info(output);
        ASSERT_TRUE(info.ok());
        EXPECT_EQ(info.stream("audio", "codec_name"), f.codec);
        EXPECT_EQ(info.streamCount("audio"), 1);
        EXPECT_EQ(info.stream("audio", "channels"), "2");
        if (std::string(f.codec) != "opus") {
            EXPECT_EQ(info.stream("audio", "sample_rate"), "44100");
        }
        EXPECT_NEAR(playedSeconds(output), 2.0, f.frameSeconds + 0.03);
        // The mono tracks (0:1 and 0:3) are not in the file, and are named.
        EXPECT_TRUE(c.leftOut.count({int(quelvo::LeftOutKind::OtherSoundTrack), 1}));
        EXPECT_TRUE(c.leftOut.count({int(quelvo::LeftOutKind::OtherSoundTrack), 3}));

        const std::string tags = exif(output);
        const std::string group = f.tagGroup;
        for (const std::string& expected : {group + "Title=Concert", group + "Artist=The Band",
                                            group + "Album=Live at Home"})
            EXPECT_NE(tags.find(expected + "\n"), std::string::npos) << expected << "\n" << tags;
        EXPECT_NE(tags.find("Filmed on a phone"), std::string::npos) << tags;
        // No MP4 brands turned into music tags.
        EXPECT_EQ(tags.find("isomiso2"), std::string::npos) << tags;

        const std::string chapters = probe(output, "chapter=start_time:chapter_tags=title");
        EXPECT_NE(chapters.find("TAG:title=Opening"), std::string::npos) << chapters;
        EXPECT_NE(chapters.find("TAG:title=Encore"), std::string::npos) << chapters;
        EXPECT_NE(chapters.find("start_time=1.000000"), std::string::npos) << chapters;

        const std::string covers = probe(output, "stream=codec_type:stream_disposition=attached_pic");
        EXPECT_EQ(covers.find("attached_pic=1") != std::string::npos, f.keepsCover) << covers;
        // Stream 4 is the source's chapter track, 5 its cover.
        EXPECT_EQ(c.leftOut.count({int(quelvo::LeftOutKind::Cover), 5}) == 1, !f.keepsCover);

        EXPECT_EQ(modified(output).tv_sec, 1600000000);
    }
}

// A source without a date tag of its own gets its creation day as the
// date music players show; the MP3 one as ID3v2.4's recording time.
TEST(SoundOnly, TheCreationTimeBecomesTheDate)
{
    const SoundClips& clips = SoundClips::get();
    TempFolder out;
    const std::string output = out / "pcm.mp3";
    // Matroska keeps the creation time as its DateUTC.
    const std::string dated = out / "dated.mkv";
    SoundClips::make({"-i", clips.pcm24, "-c", "copy", "-metadata", "creation_time=2024-05-01T18:30:00Z", dated});
    const Converted c = convert(dated, output, row("Mp3V2").options);
    ASSERT_EQ(c.exitCode, 0) << c.error;
    const std::string tags = exif(output);
    EXPECT_NE(tags.find("-ID3v2_4:RecordingTime=2024:05:01 18:30:00\n"), std::string::npos) << tags;
}

// FLAC from lossless sound (24-bit PCM, FLAC, 24-bit ALAC at 96 kHz)
// decodes to the very samples.
TEST(SoundOnly, FlacFromLosslessSoundIsBitExact)
{
    const SoundClips& clips = SoundClips::get();
    for (const std::string& source : {clips.pcm24, clips.flac, clips.alac}) {
        SCOPED_TRACE(source);
        TempFolder out;
        const std::string output = out / "out.flac";
        const Converted c = convert(source, output, row("FlacLevel8").options);
        ASSERT_EQ(c.exitCode, 0) << c.error;
        const std::string want = decodedMd5(source);
        ASSERT_TRUE(want.starts_with("MD5=")) << want;
        EXPECT_EQ(decodedMd5(output), want);
    }
}

// With "copy when it fits", the packets that fit go over as they are: AAC
// into M4A, FLAC into FLAC, MP3 into MP3, Opus into Opus; a louder volume
// encodes them again.
TEST(SoundOnly, CopyTakesThePacketsAsTheyAre)
{
    const SoundClips& clips = SoundClips::get();
    TempFolder made;
    const std::string mp3Source = made / "mp3.mkv";
    SoundClips::make({"-i", clips.pcm24, "-c:v", "copy", "-c:a", "libmp3lame", "-b:a", "128k", mp3Source});
    const std::string opusSource = made / "opus.mkv";
    SoundClips::make({"-i", clips.pcm24, "-c:v", "copy", "-c:a", "libopus", "-b:a", "96k", opusSource});
    struct Case {
        std::string source;
        std::string sourceStream;
        const char* row;
        const char* extension;
        std::string volume;  // replaces the row's
        bool copied;
    };
    const Case cases[] = {
        {clips.film, "0:a:1", "M4aAac", "m4a", "+0db", true},
        {clips.flac, "0:a:0", "FlacLevel8", "flac", "+0db", true},
        {mp3Source, "0:a:0", "Mp3V2", "mp3", "+0db", true},
        {opusSource, "0:a:0", "OpusLouder", "opus", "+0db", true},
        {mp3Source, "0:a:0", "Mp3V2", "mp3", "+3db", false},
    };
    for (const Case& c : tableRows(cases)) {
        SCOPED_TRACE(std::string(c.row) + " " + c.volume);
        std::string options = row(c.row).options;
        options.replace(options.find("-oac ") + 5, 0, "copy,");
        const size_t volume = options.find("volume=") + 7;
        options.replace(volume, options.find(':', volume) - volume, c.volume);
        TempFolder out;
        const std::string output = out / (std::string("copy.") + c.extension);
        const Converted run = convert(c.source, output, options);
        ASSERT_EQ(run.exitCode, 0) << run.error;
        const std::string before = packetHash(c.source, c.sourceStream);
        const std::string after = packetHash(output, "0:a:0");
        ASSERT_FALSE(before.empty());
        // streamhash names the stream first: "0,a,MD5=..."; the hashes alone.
        EXPECT_EQ(after.substr(after.find("MD5=")) == before.substr(before.find("MD5=")), c.copied)
            << before << after;
    }
}

// Without sound there is nothing to write: the run fails with the reason
// the window names.
TEST(SoundOnly, ASourceWithoutSoundFailsWithItsReason)
{
    const SoundClips& clips = SoundClips::get();
    TempFolder out;
    const Converted c = convert(clips.silent, out / "silent.m4a", row("M4aAac").options);
    EXPECT_EQ(c.exitCode, brantixenc::kExitNoSound);
    EXPECT_NE(c.error.find("it holds no sound"), std::string::npos) << c.error;
    EXPECT_TRUE(out.names().empty());
}

// In a size limit: what fits at its quality stays so (LAME's V0 on this
// noise); what does not (AAC at 320 kbit/s) comes out at a lower rate under
// the limit; FLAC cannot be limited.
TEST(SoundOnly, TheSizeLimitLowersTheRate)
{
    const SoundClips& clips = SoundClips::get();
    struct Case {
        std::string source;
        std::string options;
        const char* extension;
        int exitCode;
        int64_t atLeast;  // bytes; 0: as large as the quality makes it
    };
    const Case cases[] = {
        {clips.noise,
         " -novideo -oac lavc -lavcopts acodec=aac:abitrate=320:sizelimit=1 -of lavf -lavfopts format=m4a"
         " -af volume=+0db:0",
         "m4a", 0, 800000},
        {clips.noise,
         " -novideo -oac mp3lame -lameopts vbr=2:q=0:sizelimit=1 -of lavf -lavfopts format=mp3 -af volume=+0db:0",
         "mp3", 0, 0},
        {clips.noise,
         " -novideo -oac lavc -lavcopts acodec=flac:o=compression_level=5:sizelimit=1 -of lavf -lavfopts format=flac"
         " -af volume=+0db:0",
         "flac", brantixenc::kExitBadArguments, 0},
    };
    for (const Case& c : tableRows(cases)) {
        SCOPED_TRACE(c.extension);
        TempFolder out;
        const std::string output = out / (std::string("fit.") + c.extension);
        const Converted run = convert(c.source, output, c.options);
        ASSERT_EQ(run.exitCode, c.exitCode) << run.error;
        if (c.exitCode != 0) {
            EXPECT_NE(run.error.find("cannot be limited"), std::string::npos) << run.error;
            continue;
        }
        const auto bytes = int64_t(fs::file_size(output));
        EXPECT_LE(bytes, 1000000);
        if (c.atLeast > 0) {
            EXPECT_GE(bytes, c.atLeast);
        } else {
            const std::string direct = out / "direct.mp3";
            SoundClips::make({"-i", c.source, "-vn", "-c:a", "libmp3lame", "-q:a", "0", direct});
            EXPECT_NEAR(double(bytes), double(fs::file_size(direct)), 0.01 * double(bytes));
        }
        EXPECT_NEAR(MediaInfo(output).duration(), 30.0, 0.1);
    }
}

// Every sound track as its own file: the film's French, English and
// unnamed tracks become film.fra, film.eng and film.3 beside where film.m4a
// would be, each its own track; none is named as left out, and the
// position only goes forward across them.
TEST(SoundOnly, EverySoundTrackBecomesItsOwnFile)
{
    const SoundClips& clips = SoundClips::get();
    TempFolder out;
    std::string options = row("M4aAac").options;
    options.replace(options.find("-novideo") + 8, 0, " -aid all");
    EncoderRun run(head(clips.film, out / "film.m4a") + options + " -endpos 9:0:0 0");
    int32_t last = -1;
    bool forward = true;
    std::set<int> leftOutKinds;
    for (const quelvo::Report& r : run.answerAll()) {
        if (r.code == quelvo::kReportPosition) {
            forward = forward && r.value >= last;
            last = r.value;
        } else if (r.code == quelvo::kReportLeftOut) {
            leftOutKinds.insert(r.value / 65536);
        }
    }
    ASSERT_EQ(run.wait(), 0) << run.errorText();
    EXPECT_TRUE(forward);
    EXPECT_EQ(last, 2);
    EXPECT_FALSE(leftOutKinds.count(int(quelvo::LeftOutKind::SoundTrack)));
    EXPECT_FALSE(leftOutKinds.count(int(quelvo::LeftOutKind::OtherSoundTrack)));
    std::vector<std::string> names = out.names();
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, (std::vector<std::string>{"film.3.m4a", "film.eng.m4a", "film.fra.m4a"}));
    const std::pair<const char*, const char*> channels[] = {
        {"film.fra.m4a", "1"}, {"film.eng.m4a", "2"}, {"film.3.m4a", "1"}};
    for (const auto& [name, count] : channels) {
        const MediaInfo info(out / name);
        EXPECT_EQ(info.streamCount("audio"), 1) << name;
        EXPECT_EQ(info.stream("audio", "channels"), count) << name;
        EXPECT_EQ(modified(out / name).tv_sec, 1600000000) << name;
    }
}
