// Every ffmpeg command Brantixenc makes, for every format row, a set of
// probed sources and the options that change the command (copy when it
// fits, even loudness, the size limit's passes), written into one committed
// file and compared byte for byte. A change to how commands are assembled
// leaves the file as it is; a change to what a command does shows in its
// diff, and nowhere else.
//
// After a change that means to alter commands:
//   QUELVO_UPDATE_GOLDEN=1 build/tests/encoder_tests --gtest_filter='ArgumentGolden.*'
// and read the diff of the file before committing it.

#include <gtest/gtest.h>

#include <clocale>
#include <cstdlib>
#include <fstream>
#include <sstream>

#include "encoder/job/ArgumentParser.h"
#include "encoder/plan/FfmpegArguments.h"
#include "encoder/plan/FfmpegCommand.h"
#include "encoder/run/FitRun.h"
#include "encoder/plan/Loudness.h"
#include "encoder/plan/SizeLimit.h"
#include "encoder/probe/SourceInfo.h"
#include "encoder/plan/StreamMaps.h"
#include "format_strings.h"
#include "tests/helpers/comma_locale.h"

using namespace brantixenc;
using namespace encodertest;

namespace {

// Points into the source tree rather than the build tree, so an update run rewrites the committed
// file itself and its change shows in the diff.
const char* const kGoldenPath = QUELVO_SOURCE_DIR "/tests/encoder/golden/ffmpeg_arguments.txt";

// Every track gets a 48000 Hz rate, so sources differ only in codec, channel count, layout and
// tags. Language, flags and title default to empty or zero, which gives an untagged track.
TrackInfo sound(int stream, const std::string& codec, int channels, const std::string& layout,
                const std::string& language = "", int flags = 0, const std::string& title = "")
{
    TrackInfo t;
    t.stream = stream;
    t.codec = codec;
    t.channels = channels;
    t.sampleRate = 48000;
    t.layout = layout;
    t.language = language;
    t.flags = flags;
    t.title = title;
    return t;
}

// Only stream, codec, language and flags are set; channels, rate and layout keep whatever
// TrackInfo defaults to.
TrackInfo subtitle(int stream, const std::string& codec, const std::string& language, int flags = 0)
{
    TrackInfo t;
    t.stream = stream;
    t.codec = codec;
    t.language = language;
    t.flags = flags;
    return t;
}

// Every source starts as readable, with its video on stream 0, in yuv420p and progressive. A
// caller changes pixel format, field order, aspect, rotation or tags afterwards. The rate is a
// fraction, so 24000/1001 gives the 23.976 frames per second of the hdr source.
SourceInfo video(int width, int height, const std::string& codec, int rateNum, int rateDen, double seconds)
{
    SourceInfo s;
    s.readable = true;
    s.width = width;
    s.height = height;
    s.rateNum = rateNum;
    s.rateDen = rateDen;
    s.durationSeconds = seconds;
    s.videoStream = 0;
    s.videoCodec = codec;
    s.pixelFormat = "yuv420p";
    s.fieldOrder = "progressive";
    return s;
}

// The tracks are moved into s first, and t then refers into s.soundTracks, so chosen must be a
// valid index into the list passed in. The chosen track's stream, codec, channels, rate and layout
// are copied into the source's single-sound fields. That is how the probe marks the track it
// picked; with the default 0, it is the first track.
void withSound(SourceInfo& s, std::vector<TrackInfo> tracks, size_t chosen = 0)
{
    s.soundTracks = std::move(tracks);
    const TrackInfo& t = s.soundTracks[chosen];
    s.audioStream = t.stream;
    s.audioCodec = t.codec;
    s.audioChannels = t.channels;
    s.audioSampleRate = t.sampleRate;
    s.audioLayout = t.layout;
}

// The name is written into each section heading of the golden file, as in a heading ending in " /
// plain".
struct NamedSource {
    const char* name;
    SourceInfo info;
};

// The sources people bring, as the probe describes them.
std::vector<NamedSource> sources()
{
    // The order of this list is the order of the sections under every row in the golden file, so
    // adding, removing or reordering a source rewrites large parts of it.
    std::vector<NamedSource> all;

    SourceInfo plain = video(1920, 1080, "h264", 25, 1, 60);
    withSound(plain, {sound(1, "aac", 2, "stereo", "und", kTrackDefault)});
    all.push_back({"plain", plain});

    SourceInfo anamorphic = video(720, 576, "mpeg2video", 25, 1, 30);
    // A sample aspect of 64/45 on 720 pixels gives a display width of 720 × 64 / 45 = 1024, so the
    // picture shows at 1024 × 576.
    anamorphic.sarNum = 64;
    anamorphic.sarDen = 45;
    withSound(anamorphic, {sound(1, "mp2", 2, "stereo")});
    all.push_back({"anamorphic", anamorphic});

    SourceInfo turned = video(1280, 720, "h264", 30, 1, 12.5);
    // A quarter turn together with a creation time, a location and cameraKeys gives the commands
    // both a rotation and metadata to deal with.
    turned.rotation = 90;
    turned.creationTime = "2026-06-01T10:20:30.000000Z";
    turned.location = "+48.8584+002.2945/";
    turned.cameraKeys = true;
    withSound(turned, {sound(1, "aac", 1, "mono", "eng", kTrackDefault)});
    all.push_back({"turned", turned});

    SourceInfo hdr = video(3840, 2160, "hevc", 24000, 1001, 20);
    hdr.pixelFormat = "yuv420p10le";
    hdr.colorTransfer = "smpte2084";
    hdr.colorPrimaries = "bt2020";
    withSound(hdr, {sound(1, "eac3", 6, "5.1(side)", "eng", kTrackDefault)});
    all.push_back({"hdr", hdr});

    SourceInfo interlaced = video(1920, 1080, "h264", 25, 1, 40);
    interlaced.fieldOrder = "tt";
    withSound(interlaced, {sound(1, "ac3", 6, "5.1(side)")});
    all.push_back({"interlaced", interlaced});

    // Both dimensions are odd, and the rate 30000/1001 is about 29.97 frames per second.
    SourceInfo odd = video(641, 359, "vp9", 30000, 1001, 8);
    withSound(odd, {sound(1, "opus", 2, "stereo")});
    all.push_back({"odd", odd});

    // A screen recording: the voice, then two tracks that stay silent.
    SourceInfo tracks = video(1280, 720, "h264", 30, 1, 10);
    // withSound picks index 0 by default, so Voice is the chosen track. The other two differ from
    // it in flags, language, channel count and title.
    withSound(tracks, {sound(1, "aac", 2, "stereo", "eng", kTrackDefault, "Voice"),
                       sound(2, "aac", 2, "stereo", "eng", 0, "System"),
                       sound(3, "aac", 1, "mono", "fra", kTrackComment, "Commentary")});
    all.push_back({"tracks", tracks});

    SourceInfo subtitles = video(1280, 720, "h264", 24, 1, 90);
    withSound(subtitles, {sound(1, "ac3", 6, "5.1", "jpn", kTrackDefault)});
    // Two text codecs and one bitmap codec, with the default flag on the English track and the
    // forced flag on the French one.
    subtitles.subtitleTracks = {subtitle(2, "subrip", "eng", kTrackDefault), subtitle(3, "ass", "jpn"),
                                subtitle(4, "dvd_subtitle", "fra", kTrackForced)};
    all.push_back({"subtitles", subtitles});

    SourceInfo attachments = video(1280, 720, "h264", 24000, 1001, 24);
    withSound(attachments, {sound(1, "aac", 2, "stereo", "jpn", kTrackDefault)});
    attachments.subtitleTracks = {subtitle(2, "ass", "eng", kTrackDefault)};
    // Each entry gives a stream, a MIME type, a file name, a flag and a number. The JPEG alone has
    // its flag set, next to two font files.
    attachments.attachments = {{3, "font/ttf", "Title.ttf", false, 60000},
                               {4, "application/vnd.ms-opentype", "Body.otf", false, 40000},
                               {5, "image/jpeg", "cover.jpg", true, 20000}};
    all.push_back({"attachments", attachments});
    return all;
}

// Besides those, what the sound-only formats meet: a lossless track with
// chapters and a date of its own, 24-bit PCM, an MP3, and no sound at all.
std::vector<NamedSource> soundSources()
{
    // Starts from every video source, so each sound-only row is also run against all of them, then
    // appends four more.
    std::vector<NamedSource> all = sources();

    SourceInfo flac = video(1920, 1080, "h264", 25, 1, 240);
    withSound(flac, {sound(1, "flac", 2, "stereo", "eng", kTrackDefault)});
    // Three chapters, the last without a title. 3725.25 seconds is 1 hour, 2 minutes and 5.25
    // seconds, so one start needs an hour field.
    flac.chapters = {{0, "Opening"}, {61.5, "Encore"}, {3725.25, ""}};
    flac.dateTag = true;
    flac.creationTime = "2025-11-02T20:00:00.000000Z";
    all.push_back({"flac", flac});

    SourceInfo pcm = video(1280, 720, "h264", 30, 1, 5);
    withSound(pcm, {sound(1, "pcm_s24le", 2, "stereo")});
    all.push_back({"pcm24", pcm});

    SourceInfo mp3 = video(640, 480, "mpeg4", 25, 1, 180);
    withSound(mp3, {sound(1, "mp3", 2, "stereo")});
    all.push_back({"mp3", mp3});

    SourceInfo silent = video(1280, 720, "h264", 30, 1, 10);
    // There is no withSound call, so soundTracks is empty and the audio fields keep their
    // defaults.
    all.push_back({"silent", silent});
    return all;
}

std::string quoted(const std::string& arg)
{
    // A non-empty argument without a blank, quote or backslash is left bare. Anything else,
    // including the empty string, goes in single quotes, with each ' written as '\''. For example,
    // it's becomes 'it'\''s' and the empty string becomes ''.
    if (!arg.empty() && arg.find_first_of(" '\"\\") == std::string::npos)
        return arg;
    std::string out = "'";
    for (char c : arg)
        out += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return out + "'";
}

std::string line(const std::vector<std::string>& args)
{
    // Since quoted never returns an empty text, text is empty only before the first argument,
    // which therefore gets no leading blank.
    std::string text;
    for (const std::string& a : args)
        text += (text.empty() ? "" : " ") + quoted(a);
    return text;
}

std::optional<EncoderJob> jobOf(const std::string& options, std::ostream& out)
{
    std::string error;
    // tail(0, 3) means mode 0, converting, with report descriptor 3. A refused job writes its
    // reason into the section, so a row that stops parsing shows up in the diff.
    auto job = parseArguments(head("/in/clip.mov", "/out/clip.out") + options + tail(0, 3), &error);
    if (!job)
        out << "  job refused: " << error << "\n";
    return job;
}

void writeCommand(const EncoderJob& job, const SourceInfo& source, std::ostream& out)
{
    std::string error;
    // A refusal is written as text instead of failing the test, so each expected refusal is pinned
    // in the golden file too.
    auto command = buildFfmpegCommand(job, source, "/out/.clip.part", 3, &error);
    if (!command) {
        out << "  refused: " << error << "\n";
        return;
    }
    out << "  " << line(renderArguments(command->plan)) << "\n";
    // The kind is printed as its integer value, so renumbering the kinds of LeftOut changes the
    // file.
    for (const LeftOut& l : command->leftOut)
        out << "  left out: kind " << int(l.kind) << " stream " << l.stream << "\n";
}

// The measure of each converted track, then the encode at the first level
// the measure gives: one track needs a plain gain, the next would clip at it.
void writeLoudness(const EncoderJob& job, SourceInfo source, std::ostream& out)
{
    std::string error;
    // The plain command is built first only to learn which tracks it encodes. When it encodes
    // none, the section keeps just its heading.
    auto command = buildFfmpegCommand(job, source, "/out/.clip.part", 3, &error);
    if (!command || command->encodedSound.empty())
        return;
    std::vector<LoudnessTrack> tracks;
    for (const TrackInfo& t : command->encodedSound)
        tracks.push_back(shapedTrack(job, withSoundTrack(source, t), t.stream));
    std::vector<int> reportIndex;
    out << "  measure: " << line(loudnessMeasureArguments(job, tracks, 3, &reportIndex)) << "\n";
    for (size_t k = 0; k < command->encodedSound.size(); ++k) {
        LoudnessMeasure m;
        // Tracks alternate: even k measures -27.25 LUFS with a -12 dB true peak, and odd k
        // measures -9.5 LUFS with -0.4 dB. A source with one encoded track gets only the quiet
        // measure; one with three gets quiet, loud, quiet.
        m.integrated = k % 2 ? -9.5 : -27.25;
        m.truePeak = k % 2 ? -0.4 : -12.0;
        m.range = 6.5;
        // The threshold sits 10 below the integrated level, so it is -37.25 for the quiet measure.
        m.threshold = m.integrated - 10;
        m.targetOffset = 0.25;
        // source is this function's own copy, since it is taken by value, so these measures and
        // levels stay out of every other section.
        source.loudness[command->encodedSound[k].stream] = m;
        // When firstLevel gives nothing, only the measure is stored, and the second command is
        // built without a level for that track.
        if (const auto level = firstLevel(m, kLoudnessTarget))
            source.levels[command->encodedSound[k].stream] = *level;
    }
    out << "  measured:\n";
    writeCommand(job, source, out);
}

// What the size limit does with the command: the request it works out, the
// encode at the preset stopped at the limit, and the passes at a fixed plan.
void writeSizeLimit(const EncoderJob& job, const SourceInfo& source, std::ostream& out)
{
    std::string error;
    auto preset = buildFfmpegCommand(job, source, "/out/.clip.part", 3, &error);
    // The same job is built twice, the second time with the extra false argument. The preset line
    // comes from the first build; the fit request and the passes come from the second.
    auto limit = buildFfmpegCommand(job, source, "/out/.clip.part", 3, &error, false);
    if (!preset || !limit)
        return;
    // Computed in 64 bits, because the parser accepts limits up to 100000 MB, and that many
    // megabytes in bytes overflow a 32-bit int.
    const int64_t limitBytes = int64_t(sizeLimitMbOf(job)) * kBytesPerMb;
    const std::vector<int> soundKbps = soundBitrates(limit->plan);
    const PictureShape picture = limit->plan.video.shape;
    out << "  fit request: sound";
    for (int k : soundKbps)
        out << " " << k;
    out << " kbit/s, picture " << picture.width << " x " << picture.height << "\n";
    out << "  preset: " << line(renderArguments(presetPlan(preset->plan, limitBytes))) << "\n";
    FitPlan plan;
    // A fixed plan stands in place of a fitted one, so the passes show only how a plan becomes
    // arguments. It gives 700 kbit/s for the picture, 96 for the first sound track and 64 for each
    // later one, so three tracks get 96 64 64.
    plan.fits = true;
    plan.videoKbps = 700;
    for (size_t k = 0; k < soundKbps.size(); ++k)
        plan.soundKbps.push_back(k ? 64 : 96);
    // A copied picture, or a codec without two passes, gets a single pass; otherwise both the
    // first and the second pass are written.
    const bool twoPass = !limit->plan.video.copy && twoPassCodec(limit->plan.video.codec);
    auto pass = [&](const char* name, Pass p) {
        // The label gains " smaller" once plan.height is set, and only the second round sets it.
        out << "  " << name << (plan.height ? " smaller" : "") << ": "
            << line(renderArguments(passPlan(limit->plan, plan, p, "/tmp/stats/pass"))) << "\n";
    };
    for (bool smaller : {false, true}) {
        if (smaller) {
            // The second round asks for 640 × 360, so the passes also show a picture scaled down
            // to fit.
            plan.width = 640;
            plan.height = 360;
        }
        if (twoPass) {
            pass("first", Pass::First);
            pass("second", Pass::Second);
        } else {
            pass("only", Pass::Only);
        }
    }
}

std::string replaced(std::string text, const std::string& from, const std::string& to)
{
    // The search resumes after the inserted text, so a replacement that contains its own pattern
    // is not replaced again. For example, "crf=22:preset=veryfast" becomes
    // "crf=22:preset=veryfast:sizelimit=1" exactly once, where searching again from the same place
    // would never end.
    for (size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size()))
        text.replace(at, from.size(), to);
    return text;
}

// "-ovc x264" becomes "-ovc copy,x264"; the sound likewise.
std::string copyWhenItFits(const std::string& options)
{
    std::string out = options;
    for (const char* encoder : {"x264", "x265", "svtav1", "vp9"})
        out = replaced(out, std::string("-ovc ") + encoder + " ", std::string("-ovc copy,") + encoder + " ");
    out = replaced(out, "-oac lavc ", "-oac copy,lavc ");
    out = replaced(out, "-oac mp3lame ", "-oac copy,mp3lame ");
    return out;
}

std::string evenLoudness(const std::string& options)
{
    // Each gain the rows use becomes a -16 LUFS level with the same trailing :0, so the rest of
    // each filter chain is kept. A gain not listed here stays a gain.
    std::string out = replaced(options, "volume=+0db:0", "volume=-16lufs:0");
    out = replaced(out, "volume=+5db:0", "volume=-16lufs:0");
    out = replaced(out, "volume=-3db:0", "volume=-16lufs:0");
    out = replaced(out, "volume=-6db:0", "volume=-16lufs:0");
    out = replaced(out, "volume=+20db:0", "volume=-16lufs:0");
    out = replaced(out, "volume=-20db:0", "volume=-16lufs:0");
    return out;
}

std::string sizeLimited(const std::string& options)
{
    std::string out = options;
    // Appends sizelimit=1, which is one MB and the smallest value the parser accepts, after each
    // quality string the rows use. A quality not listed here gets no limit.
    for (const char* quality : {"crf=22:preset=veryfast", "crf=24:preset=superfast", "crf=48:preset=11",
                                "crf=35:preset=11", "crf=28:preset=5", "crf=35:preset=5"})
        out = replaced(out, quality, std::string(quality) + ":sizelimit=1");
    return out;
}

// The sound alone in a size limit: at its quality stopped at the limit,
// then at the rate that fills it.
void writeSoundSizeLimit(const EncoderJob& job, const SourceInfo& source, std::ostream& out)
{
    std::string error;
    auto preset = buildFfmpegCommand(job, source, "/out/.clip.part", 3, &error);
    auto limit = buildFfmpegCommand(job, source, "/out/.clip.part", 3, &error, false);
    // Only a plan with exactly one sound track is written; a silent source, or one with several
    // tracks, leaves just the heading.
    if (!preset || !limit || limit->plan.sound.size() != 1)
        return;
    const int64_t limitBytes = int64_t(sizeLimitMbOf(job)) * kBytesPerMb;
    out << "  preset: " << line(renderArguments(presetPlan(preset->plan, limitBytes))) << "\n";
    // The rate that fills the limit comes from the single track, the limit in bytes and the probed
    // duration.
    const int kbps = soundOnlyFitKbps(limit->plan.sound.front(), limitBytes, source.durationSeconds);
    out << "  fit at " << kbps << " kbit/s: " << line(renderArguments(soundOnlyRatePlan(limit->plan, kbps))) << "\n";
}

std::string soundSizeLimited(const std::string& options)
{
    std::string out = options;
    // The trailing blank keeps "abitrate=96 " from matching inside "abitrate=960 ". A quality at
    // the very end of the options therefore gets no limit.
    for (const char* quality : {"abitrate=192", "abitrate=96", "q=2"})
        out = replaced(out, std::string(quality) + " ", std::string(quality) + ":sizelimit=1 ");
    return out;
}

std::string everyCommand()
{
    std::ostringstream out;
    std::vector<FormatRow> rows(std::begin(kFormatRows), std::end(kFormatRows));
    // Rows from kFormatRows come first and those from kMp4FamilyRows after them. olderRows marks
    // the boundary, and only rows past it get the copy and size-limit sections.
    const size_t olderRows = rows.size();
    rows.insert(rows.end(), std::begin(kMp4FamilyRows), std::end(kMp4FamilyRows));
    const std::vector<NamedSource> all = sources();
    for (size_t r = 0; r < rows.size(); ++r) {
        const FormatRow& row = rows[r];
        const bool mp4Family = r >= olderRows;
        for (const NamedSource& s : all) {
            out << "# " << row.name << " / " << s.name << "\n";
            // Every row and source gets the plain command and the even-loudness variant, each
            // under its own heading. Even when a section writes nothing, its heading still holds a
            // labelled place in the file.
            if (auto job = jobOf(row.options, out))
                writeCommand(*job, s.info, out);
            out << "# " << row.name << " / " << s.name << " / even loudness\n";
            if (auto job = jobOf(evenLoudness(row.options), out))
                writeLoudness(*job, s.info, out);
            if (!mp4Family)
                continue;
            out << "# " << row.name << " / " << s.name << " / copy when it fits\n";
            if (auto job = jobOf(copyWhenItFits(row.options), out))
                writeCommand(*job, s.info, out);
            out << "# " << row.name << " / " << s.name << " / size limit\n";
            if (auto job = jobOf(sizeLimited(row.options), out))
                writeSizeLimit(*job, s.info, out);
            out << "# " << row.name << " / " << s.name << " / copy when it fits, size limit\n";
            // Both edits together: copyWhenItFits runs first, so its "copy," prefix is already in
            // place when the limit is appended to the quality.
            if (auto job = jobOf(sizeLimited(copyWhenItFits(row.options)), out))
                writeSizeLimit(*job, s.info, out);
        }
    }
    for (const FormatRow& row : kSoundOnlyRows) {
        for (const NamedSource& s : soundSources()) {
            out << "# " << row.name << " / " << s.name << "\n";
            if (auto job = jobOf(row.options, out))
                writeCommand(*job, s.info, out);
            out << "# " << row.name << " / " << s.name << " / even loudness\n";
            if (auto job = jobOf(evenLoudness(row.options), out))
                writeLoudness(*job, s.info, out);
            out << "# " << row.name << " / " << s.name << " / copy when it fits\n";
            if (auto job = jobOf(copyWhenItFits(row.options), out))
                writeCommand(*job, s.info, out);
            // Rows whose name starts with Flac stop here and get no size-limit section.
            if (std::string(row.name).starts_with("Flac"))
                continue;
            out << "# " << row.name << " / " << s.name << " / size limit\n";
            if (auto job = jobOf(soundSizeLimited(row.options), out))
                writeSoundSizeLimit(*job, s.info, out);
        }
    }
    return out.str();
}

}  // namespace

TEST(ArgumentGolden, EveryCommandIsTheCommittedOne)
{
    // Numbers in commands never follow the user's locale.
    ASSERT_EQ(quelvo::test::prepareCommaLocale(QUELVO_TEST_BIN), "");
    // A locale with a decimal comma is switched on for the whole run, and writesDecimalComma
    // confirms it took. Any number formatted through the C library's locale would then show a
    // comma and differ from the file.
    ASSERT_NE(std::setlocale(LC_ALL, quelvo::test::kCommaLocale), nullptr);
    ASSERT_TRUE(quelvo::test::writesDecimalComma());
    const std::string now = everyCommand();
    // Returns to the C locale before the file is written or read.
    std::setlocale(LC_ALL, "C");
    // Only a value starting with 1 rewrites the file. The test is then skipped, so an update run
    // never compares.
    if (const char* update = std::getenv("QUELVO_UPDATE_GOLDEN"); update && *update == '1') {
        // Binary mode on both write and read keeps line endings untouched, so the comparison is
        // byte for byte on every platform.
        std::ofstream(kGoldenPath, std::ios::binary) << now;
        GTEST_SKIP() << "written anew: " << kGoldenPath;
    }
    std::ifstream file(kGoldenPath, std::ios::binary);
    ASSERT_TRUE(file) << "no golden file at " << kGoldenPath;
    std::stringstream committed;
    committed << file.rdbuf();
    const std::string before = committed.str();
    if (before == now)
        return;
    // The first line that differs, so the failure says where to look.
    std::istringstream a(before), b(now);
    std::string la, lb;
    int number = 1;
    // number starts at 1 and stops at the first pair of lines that differ. b is read only while a
    // still yields a line.
    while (std::getline(a, la) && std::getline(b, lb) && la == lb)
        ++number;
    FAIL() << "line " << number << " differs from the committed file\n  committed: " << la << "\n  now:       " << lb;
}
