// Everything a source holds besides the picture and one sound, through the
// program's own argument strings and the real Brantixenc and ffmpeg: every
// sound track with its language, title and flags, subtitles of every kind,
// chapters, the container's dates, a phone's camera keys and place, and the
// file's own time.

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <iterator>
#include <set>

#include "protocol/ExitCodes.h"
#include "encoder/probe/ProbeCache.h"
#include "encoder/probe/SourceProbe.h"
#include "encoder_harness.h"
#include "program_arguments.h"

using namespace encodertest;

namespace {

// ffprobe's answer as one line per stream (or chapter), fields by name.
using Fields = std::map<std::string, std::string>;

// Runs ffprobe with "-v error", the caller's options, "-of compact" and the path, then turns each
// line of its output into a map of fields. Tags come out as keys such as "tag:language" and flags
// as "disposition:default", so callers look fields up under those prefixed names. Lines are
// returned in the order ffprobe printed them, so index k is the k-th stream or chapter of the kind
// asked for.
std::vector<Fields> probeLines(const std::string& path, const std::vector<std::string>& what)
{
    std::vector<std::string> argv = {"ffprobe", "-v", "error"};
    argv.insert(argv.end(), what.begin(), what.end());
    argv.insert(argv.end(), {"-of", "compact", path});
    const Captured c = runCapture(argv);
    std::vector<Fields> lines;
    std::istringstream in(c.out);
    std::string line;
    while (std::getline(in, line)) {
        Fields f;
        std::istringstream parts(line);
        std::string part;
        // Only the first '=' splits a part, so a value may itself hold '='. The leading section
        // name of a compact line, such as "stream" or "chapter", has no '=' and is dropped here.
        while (std::getline(parts, part, '|'))
            if (const size_t eq = part.find('='); eq != std::string::npos)
                f[part.substr(0, eq)] = part.substr(eq + 1);
        // A line that yielded no key=value pair, such as an empty trailing line, adds no entry.
        if (!f.empty())
            lines.push_back(f);
    }
    return lines;
}

// Asks for one fixed set of stream fields (index, codec, language, title, handler, mimetype,
// filename and four flags) and keeps only the streams whose codec_type equals the given type, e.g.
// "audio", "subtitle", "attachment", "video" or "data". Container order is kept.
std::vector<Fields> streamsOf(const std::string& path, const std::string& type)
{
    std::vector<Fields> all = probeLines(
        path, {"-show_entries",
               "stream=index,codec_type,codec_name:stream_tags=language,title,handler_name,mimetype,filename:"
               "stream_disposition=default,forced,comment,attached_pic"});
    // at() throws std::out_of_range if a line has no codec_type field, so every line here must be
    // a stream line.
    std::erase_if(all, [&](const Fields& f) { return f.at("codec_type") != type; });
    return all;
}

// Returns an empty string for an absent key, so a missing tag compares equal to "" rather than
// failing the lookup.
std::string get(const Fields& f, const std::string& key)
{
    auto it = f.find(key);
    return it == f.end() ? std::string() : it->second;
}

// Matroska writes its tags' names in capitals.
std::string tagAnyCase(const Fields& f, std::string key)
{
    // Compares whole names letter by letter without case and returns the first match in the map's
    // own sorted order. Returns an empty string when no name matches.
    for (const auto& [name, value] : f) {
        if (name.size() == key.size() &&
            std::equal(name.begin(), name.end(), key.begin(), [](char a, char b) {
                return std::tolower(static_cast<unsigned char>(a)) == std::tolower(static_cast<unsigned char>(b));
            }))
            return value;
    }
    return {};
}

// One subtitle cue with start and end in seconds; text lines are joined by newlines.
struct Cue {
    double start = 0, end = 0;
    std::string text;
};

// SubRip text as cues.
std::vector<Cue> parseCues(const std::string& srt)
{
    std::vector<Cue> cues;
    std::istringstream in(srt);
    std::string line;
    // Reads "HH:MM:SS,mmm"; e.g. "00:00:01,600" gives 0*3600 + 0*60 + 1 + 600/1000 = 1.6. Fields
    // sscanf cannot read stay 0, and trailing text after the number is ignored.
    auto seconds = [](const std::string& t) {
        int h = 0, m = 0, s = 0, ms = 0;
        std::sscanf(t.c_str(), "%d:%d:%d,%d", &h, &m, &s, &ms);
        return h * 3600.0 + m * 60.0 + s + ms / 1000.0;
    };
    // A cue starts at any line holding " --> "; its number line and blank separators are passed
    // over because they lack the arrow.
    while (std::getline(in, line)) {
        const size_t arrow = line.find(" --> ");
        if (arrow == std::string::npos)
            continue;
        Cue c{seconds(line.substr(0, arrow)), seconds(line.substr(arrow + 5)), {}};
        // Every following non-empty line belongs to the cue until a blank line or the end of
        // input. A cue with no text lines keeps empty text, which callers filter out.
        while (std::getline(in, line) && !line.empty())
            c.text += (c.text.empty() ? "" : "\n") + line;
        cues.push_back(c);
    }
    return cues;
}

// The first picture's time: cues are in time when they keep their distance
// from it.
double pictureStart(const std::string& path)
{
    // "-read_intervals %+#1" reads only the first packet of the first video stream, and "csv=p=0"
    // prints its pts_time alone. atof gives 0 when nothing is printed.
    return std::atof(runCapture({"ffprobe", "-v", "error", "-select_streams", "v:0", "-show_entries",
                                 "packet=pts_time", "-read_intervals", "%+#1", "-of", "csv=p=0", path})
                         .out.c_str());
}

// One stream's subtitles as SubRip text: the cues with their times.
std::string cues(const std::string& path, int subtitle)
{
    // The number counts among subtitle streams only ("0:s:N"), not container indexes. The result
    // is the stream written as SubRip text on stdout.
    return runCapture({"ffmpeg", "-nostdin", "-v", "error", "-i", path, "-map", "0:s:" + std::to_string(subtitle),
                       "-f", "srt", "-"})
        .out;
}

// Copies the chosen stream's packets without decoding into ffmpeg's streamhash muxer, so equal
// results mean equal packet data. The stream is a specifier such as "a:1" or "t:0". Returns
// everything from "MD5=" on, or "none" when no hash was printed.
std::string streamHash(const std::string& path, const std::string& stream)
{
    Captured c = runCapture({"ffmpeg", "-nostdin", "-v", "error", "-i", path, "-map", "0:" + stream, "-c", "copy",
                             "-f", "streamhash", "-hash", "md5", "-"});
    const size_t at = c.out.find("MD5=");
    return at == std::string::npos ? std::string("none") : c.out.substr(at);
}

// "-s3" makes exiftool print only the tag's value. Trailing newlines and carriage returns are cut
// so the result compares directly with expected text; an absent tag gives an empty string.
std::string exif(const std::string& path, const std::string& tag)
{
    Captured c = runCapture({"exiftool", "-s3", "-" + tag, path});
    while (!c.out.empty() && (c.out.back() == '\n' || c.out.back() == '\r'))
        c.out.pop_back();
    return c.out;
}

// The MP4 family at its defaults with the fastest codecs; the MKV keeps
// H.264 so that its text subtitles are checked without a slow encode.
quelvo::OutputSettings family(int32_t format)
{
    // Only the format and the two codec fields are set; every other setting keeps the default of
    // OutputSettings.
    quelvo::OutputSettings s;
    s.outputFormat = format;
    s.mkvVideoCodec = 1;   // H.264
    s.webmVideoCodec = 0;  // VP9
    return s;
}

struct Output {
    const char* name;
    int32_t format;
};
// The three outputs most tests convert into; the name labels SCOPED_TRACE messages and output file
// names.
const Output kFamily[] = {{"MP4", quelvo::FormatMp4}, {"MKV", quelvo::FormatMkv}, {"WebM", quelvo::FormatWebm}};

// The result of one conversion; exit stays -1 until the run's exit code is stored.
struct Converted {
    int exit = -1;
    std::string error;
    std::vector<quelvo::LeftOutItem> leftOut;
    std::vector<int32_t> positions;
};

// Starts the encoder with the argument strings the program itself builds from the settings, then
// reads every report before waiting for the process to end. Left-out reports whose value
// parseLeftOut cannot read are dropped; position reports are kept in the order they arrived.
Converted convert(const quelvo::OutputSettings& s, const std::string& source, const std::string& output)
{
    EncoderRun run(programArguments(s, source, output));
    Converted c;
    for (const quelvo::Report& r : run.answerAll()) {
        if (r.code == quelvo::kReportLeftOut) {
            if (auto item = quelvo::parseLeftOut(r.value))
                c.leftOut.push_back(*item);
        } else if (r.code == quelvo::kReportPosition) {
            c.positions.push_back(r.value);
        }
    }
    c.exit = run.wait();
    c.error = run.errorText();
    return c;
}

void writeFile(const std::string& path, const std::string& text)
{
    // The temporary stream writes the text as is and is closed at the end of the statement; write
    // errors are not checked.
    std::ofstream(path) << text;
}

// A film: three sound tracks (English, French, an English commentary with
// its title), English and forced French SubRip, two named chapters, a title
// and a comment.
std::string makeFilm(const TempFolder& folder)
{
    // English has two cues (0.2–0.8 s and 1.0–1.6 s), French one (0.3–0.9 s); these are the cues
    // later compared against each output.
    writeFile(folder / "en.srt", "1\n00:00:00,200 --> 00:00:00,800\nHello there\n\n"
                                 "2\n00:00:01,000 --> 00:00:01,600\nSecond line\n\n");
    writeFile(folder / "fr.srt", "1\n00:00:00,300 --> 00:00:00,900\nBonjour\n\n");
    // FFMETADATA with a millisecond time base: "Opening" runs 0–1000 ms and "Ending" 1000–2000 ms,
    // which is why the second chapter is later expected to start at 1.0 s.
    writeFile(folder / "meta.txt", ";FFMETADATA1\ntitle=The Film\ncomment=A test film\n\n"
                                   "[CHAPTER]\nTIMEBASE=1/1000\nSTART=0\nEND=1000\ntitle=Opening\n\n"
                                   "[CHAPTER]\nTIMEBASE=1/1000\nSTART=1000\nEND=2000\ntitle=Ending\n");
    const std::string film = folder / "film.mkv";
    // Inputs are numbered 0 video, 1–3 the 440, 660 and 880 Hz sines, 4 and 5 the two SubRip
    // files, 6 the metadata file. The maps put video at stream 0, the sound tracks at 1–3 and the
    // subtitles at 4–5, and a:N and s:N count in that map order. EXPECT rather than ASSERT lets
    // the caller go on even if ffmpeg failed.
    EXPECT_EQ(runCapture({"ffmpeg", "-nostdin", "-v", "error", "-y", "-f", "lavfi", "-i",
                          "testsrc=size=160x120:rate=25:duration=2", "-f", "lavfi", "-i",
                          "sine=frequency=440:sample_rate=48000:duration=2", "-f", "lavfi", "-i",
                          "sine=frequency=660:sample_rate=48000:duration=2", "-f", "lavfi", "-i",
                          "sine=frequency=880:sample_rate=48000:duration=2", "-i", folder / "en.srt", "-i",
                          folder / "fr.srt", "-i", folder / "meta.txt", "-map", "0", "-map", "1", "-map", "2", "-map",
                          "3", "-map", "4", "-map", "5", "-map_metadata", "6", "-map_chapters", "6", "-c:v", "libx264",
                          "-preset", "ultrafast", "-c:a", "aac", "-c:s", "copy", "-metadata:s:a:0", "language=eng",
                          "-metadata:s:a:1", "language=fre", "-metadata:s:a:2", "language=eng", "-metadata:s:a:2",
                          "title=Director's commentary", "-disposition:a:0", "default", "-disposition:a:1", "0",
                          "-disposition:a:2", "comment", "-metadata:s:s:0", "language=eng", "-metadata:s:s:1",
                          "language=fre", "-disposition:s:0", "0", "-disposition:s:1", "forced", film})
                  .exitCode,
              0);
    return film;
}

}  // namespace

// The probe names every track with its language, title and flags, and a
// kept probe gives back the same.
TEST(KeepEverything, TheProbeNamesEveryTrackAndKeepsThem)
{
    // A folder that every file of this test is written into.
    TempFolder folder;
    const std::string film = makeFilm(folder);
    const brantixenc::SourceInfo probed = brantixenc::probeSource(film);
    ASSERT_TRUE(probed.readable) << probed.problem;
    ASSERT_EQ(probed.soundTracks.size(), 3u);
    // Stream 1 is the first sound track, since the film's video is stream 0.
    EXPECT_EQ(probed.audioStream, 1);
    EXPECT_EQ(probed.soundTracks[0].flags, brantixenc::kTrackDefault);
    EXPECT_EQ(probed.soundTracks[1].language, "fre");
    EXPECT_EQ(probed.soundTracks[2].title, "Director's commentary");
    EXPECT_EQ(probed.soundTracks[2].flags, brantixenc::kTrackComment);
    ASSERT_EQ(probed.subtitleTracks.size(), 2u);
    EXPECT_EQ(probed.subtitleTracks[1].codec, "subrip");
    EXPECT_EQ(probed.subtitleTracks[1].flags, brantixenc::kTrackForced);

    const std::string cache = folder / "cache";
    fs::create_directory(cache);
    // The fourth argument is the time the probe is stamped with.
    brantixenc::keepProbe(cache, film, probed, 4e9);  // probed long after any change
    const std::optional<brantixenc::SourceInfo> kept = brantixenc::keptProbe(cache, film);
    ASSERT_TRUE(kept);
    // The whole SourceInfo must round-trip through the cache unchanged.
    EXPECT_TRUE(*kept == probed);
}

TEST(KeepEverything, AFilmKeepsEveryTrackWithItsLanguageTitleAndFlags)
{
    TempFolder folder;
    const std::string film = makeFilm(folder);
    // Checks the source itself before any conversion, so a failure here points at ffmpeg rather
    // than the encoder.
    ASSERT_EQ(streamsOf(film, "audio").size(), 3u);

    for (const Output& o : kFamily) {
        SCOPED_TRACE(o.name);
        const std::string output = folder / (std::string("film-") + o.name);
        const Converted c = convert(family(o.format), film, output);
        // ASSERT ends this iteration on failure; the remaining formats are skipped too.
        ASSERT_EQ(c.exit, brantixenc::kExitOk) << c.error;
        // WebM has no commentary flag, and says so.
        std::vector<quelvo::LeftOutItem> named;
        // Stream 3 is the commentary track, the third sound track after video stream 0. It is the
        // only item named, and only for WebM.
        if (o.format == quelvo::FormatWebm)
            named.push_back({quelvo::LeftOutKind::CommentMark, 3});
        // For MP4 and MKV the expected list is empty, so any left-out report there fails the test.
        EXPECT_EQ(c.leftOut, named);

        const std::vector<Fields> sound = streamsOf(output, "audio");
        ASSERT_EQ(sound.size(), 3u);
        // Expected languages follow the source's track order, so the order of tracks must also be
        // kept.
        const char* const languages[] = {"eng", "fre", "eng"};
        for (size_t k = 0; k < 3; ++k) {
            EXPECT_EQ(get(sound[k], "tag:language"), languages[k]) << k;
            // One default: the track a player played before.
            EXPECT_EQ(get(sound[k], "disposition:default"), k == 0 ? "1" : "0") << k;
        }
        // MP4 names a track by its handler; WebM has no commentary flag.
        const std::string title = o.format == quelvo::FormatMp4 ? "tag:handler_name" : "tag:title";
        EXPECT_EQ(get(sound[2], title), "Director's commentary");
        if (o.format != quelvo::FormatWebm) {
            EXPECT_EQ(get(sound[2], "disposition:comment"), "1");
        }

        const std::vector<Fields> subtitles = streamsOf(output, "subtitle");
        ASSERT_EQ(subtitles.size(), 2u);
        // Each container gets its own text subtitle codec: mov_text in MP4, SubRip kept in MKV,
        // WebVTT in WebM.
        const char* const codec = o.format == quelvo::FormatMp4   ? "mov_text"
                                  : o.format == quelvo::FormatMkv ? "subrip"
                                                                  : "webvtt";
        EXPECT_EQ(get(subtitles[0], "codec_name"), codec);
        EXPECT_EQ(get(subtitles[0], "tag:language"), "eng");
        EXPECT_EQ(get(subtitles[1], "tag:language"), "fre");
        EXPECT_EQ(get(subtitles[1], "disposition:forced"), "1");
        // Texts as the source has them, at the same distance from the first
        // picture (within a frame: the sound's priming may move the start).
        for (int track : {0, 1}) {
            // Both sides are read back through ffmpeg as SubRip, so every output codec is compared
            // in the same text form.
            std::vector<Cue> in = parseCues(cues(film, track)), out = parseCues(cues(output, track));
            std::erase_if(out, [](const Cue& c) { return c.text.empty(); });  // mov_text's gaps
            ASSERT_EQ(out.size(), in.size()) << cues(output, track);
            // Times are compared relative to each file's first picture. The 0.04 tolerance is one
            // frame at the film's 25 fps (1/25 s).
            const double shift = pictureStart(output) - pictureStart(film);
            for (size_t i = 0; i < in.size(); ++i) {
                EXPECT_EQ(out[i].text, in[i].text);
                EXPECT_NEAR(out[i].start - shift, in[i].start, 0.04) << out[i].text;
                EXPECT_NEAR(out[i].end - shift, in[i].end, 0.04) << out[i].text;
            }
        }

        // Chapters come from the film's metadata file, so titles and the 1000 ms start must
        // survive conversion.
        const std::vector<Fields> chapters = probeLines(output, {"-show_chapters"});
        ASSERT_EQ(chapters.size(), 2u);
        EXPECT_EQ(get(chapters[0], "tag:title"), "Opening");
        EXPECT_EQ(get(chapters[1], "tag:title"), "Ending");
        EXPECT_NEAR(std::atof(get(chapters[1], "start_time").c_str()), 1.0, 0.01);
        // The container title comes from the metadata file's "title=The Film".
        const std::vector<Fields> format = probeLines(output, {"-show_entries", "format_tags=title"});
        ASSERT_EQ(format.size(), 1u);
        EXPECT_EQ(get(format[0], "tag:title"), "The Film");

        // At least one position report must arrive and the positions must never go down; equal
        // neighbours are allowed.
        ASSERT_FALSE(c.positions.empty());
        EXPECT_TRUE(std::is_sorted(c.positions.begin(), c.positions.end()));
    }
}

// The default moves to the track a player plays, and copied tracks are the
// source's packets.
TEST(KeepEverything, CopiedTracksAreTheSourcesPackets)
{
    TempFolder folder;
    const std::string film = makeFilm(folder);
    // Only MP4 and MKV, the first two entries of kFamily, are tried; WebM is left out of this
    // test.
    for (const Output& o : {kFamily[0], kFamily[1]}) {
        SCOPED_TRACE(o.name);
        quelvo::OutputSettings s = family(o.format);
        s.mp4CopyAudio = 1;  // AAC is the default sound of MP4 and MKV
        const std::string output = folder / (std::string("copy-") + o.name);
        const Converted c = convert(s, film, output);
        ASSERT_EQ(c.exit, brantixenc::kExitOk) << c.error;
        // Every sound track, not just the first, must hash the same as the source's.
        for (int k = 0; k < 3; ++k)
            EXPECT_EQ(streamHash(output, "a:" + std::to_string(k)), streamHash(film, "a:" + std::to_string(k))) << k;
    }
}

// Styled subtitles with the font they are drawn in: Matroska keeps both;
// MP4 and WebM take the text.
TEST(KeepEverything, StyledSubtitlesKeepTheirStylesAndFontInMatroska)
{
    TempFolder folder;
    // An ASS script with one style, "Fancy" in DejaVu Sans at size 24, and a single line shown
    // from 0.20 to 1.50 s.
    writeFile(folder / "styled.ass",
              "[Script Info]\nScriptType: v4.00+\nPlayResX: 160\nPlayResY: 120\n\n"
              "[V4+ Styles]\nFormat: Name, Fontname, Fontsize, PrimaryColour, SecondaryColour, OutlineColour, "
              "BackColour, Bold, Italic, Underline, StrikeOut, ScaleX, ScaleY, Spacing, Angle, BorderStyle, "
              "Outline, Shadow, Alignment, MarginL, MarginR, MarginV, Encoding\n"
              "Style: Fancy,DejaVu Sans,24,&H0000FFFF,&H000000FF,&H00000000,&H00000000,-1,0,0,0,100,100,0,0,1,2,0,"
              "2,10,10,10,1\n\n"
              "[Events]\nFormat: Layer, Start, End, Style, Name, MarginL, MarginR, MarginV, Effect, Text\n"
              "Dialogue: 0,0:00:00.20,0:00:01.50,Fancy,,0,0,0,,Styled words\n");
    // The test needs this system font on disk and stops here where it is missing.
    const std::string font = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf";
    ASSERT_TRUE(fs::exists(font));
    const std::string source = folder / "styled.mkv";
    // "-metadata:s:t" gives every attachment stream the TrueType mimetype; here there is only the
    // one font.
    ASSERT_EQ(runCapture({"ffmpeg", "-nostdin", "-v", "error", "-y", "-f", "lavfi", "-i",
                          "testsrc=size=160x120:rate=25:duration=2", "-i", folder / "styled.ass", "-attach", font,
                          "-metadata:s:t", "mimetype=application/x-truetype-font", "-map", "0", "-map", "1", "-c:v",
                          "libx264", "-preset", "ultrafast", "-c:s", "copy", source})
                  .exitCode,
              0);
    // Checks that the source really carries the font as an attachment before converting.
    ASSERT_EQ(streamsOf(source, "attachment").size(), 1u);

    for (const Output& o : kFamily) {
        SCOPED_TRACE(o.name);
        const std::string output = folder / (std::string("styled-") + o.name);
        const Converted c = convert(family(o.format), source, output);
        ASSERT_EQ(c.exit, brantixenc::kExitOk) << c.error;
        const std::vector<Fields> subtitles = streamsOf(output, "subtitle");
        ASSERT_EQ(subtitles.size(), 1u);
        // Every format must keep the words, whatever subtitle codec it ends up with.
        EXPECT_NE(cues(output, 0).find("Styled words"), std::string::npos);
        if (o.format == quelvo::FormatMkv) {
            EXPECT_EQ(get(subtitles[0], "codec_name"), "ass");
            // Copies the subtitle out as ASS so the style line can be searched as text.
            const std::string ass = runCapture({"ffmpeg", "-nostdin", "-v", "error", "-i", output, "-map", "0:s:0",
                                                "-c", "copy", "-f", "ass", "-"})
                                        .out;
            EXPECT_NE(ass.find("Style: Fancy,DejaVu Sans,24"), std::string::npos) << ass;
            const std::vector<Fields> fonts = streamsOf(output, "attachment");
            ASSERT_EQ(fonts.size(), 1u);
            EXPECT_EQ(get(fonts[0], "tag:mimetype"), "application/x-truetype-font");
            // The font's bytes must match the source's exactly.
            EXPECT_EQ(streamHash(output, "t:0"), streamHash(source, "t:0"));
        } else {
            // MP4 and WebM must not carry the font at all.
            EXPECT_EQ(streamsOf(output, "attachment").size(), 0u);
        }
    }
}

// The bytes of an output's attached file, as ffmpeg writes them out.
std::string fileBytes(const std::string& path)
{
    // Reads the whole file as bytes; a file that cannot be opened gives an empty string.
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

std::string attachedBytes(const std::string& path, int attachment, const std::string& into)
{
    // Removing the target first means a dump left by an earlier call cannot be read back as this
    // attachment's bytes.
    fs::remove(into);
    // ffmpeg dumps the file and then complains that it was given no output.
    runCapture({"ffmpeg", "-nostdin", "-v", "quiet", "-y", "-dump_attachment:t:" + std::to_string(attachment), into,
                "-i", path},
               true);
    // Empty when ffmpeg wrote nothing to the path.
    return fileBytes(into);
}

// An anime episode as today's muxers write it: styled subtitles with their
// fonts typed font/ttf and font/otf, a text file and a cover picture.
// Matroska keeps every attached file with its type and name, the cover as
// one too; MP4 keeps the cover as its own; MP4 and WebM
// hold none, and each is named.
TEST(KeepEverything, EveryAttachmentGoesIntoMatroskaAndIsNamedWhereItCannot)
{
    TempFolder folder;
    // Same script as the earlier styled test, but the style's font is Nimbus Mono PS, the font in
    // the OpenType file.
    writeFile(folder / "styled.ass",
              "[Script Info]\nScriptType: v4.00+\nPlayResX: 160\nPlayResY: 120\n\n"
              "[V4+ Styles]\nFormat: Name, Fontname, Fontsize, PrimaryColour, SecondaryColour, OutlineColour, "
              "BackColour, Bold, Italic, Underline, StrikeOut, ScaleX, ScaleY, Spacing, Angle, BorderStyle, "
              "Outline, Shadow, Alignment, MarginL, MarginR, MarginV, Encoding\n"
              "Style: Fancy,Nimbus Mono PS,24,&H0000FFFF,&H000000FF,&H00000000,&H00000000,-1,0,0,0,100,100,0,0,1,2,"
              "0,2,10,10,10,1\n\n"
              "[Events]\nFormat: Layer, Start, End, Style, Name, MarginL, MarginR, MarginV, Effect, Text\n"
              "Dialogue: 0,0:00:00.20,0:00:01.50,Fancy,,0,0,0,,Styled words\n");
    writeFile(folder / "notes.txt", "Typeset by the fansub group.\n");
    const std::string ttf = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf";
    const std::string otf = "/usr/share/fonts/opentype/urw-base35/NimbusMonoPS-Italic.otf";
    // Both fonts must be on disk for the test to run.
    ASSERT_TRUE(fs::exists(ttf) && fs::exists(otf));
    const std::string cover = folder / "cover.jpg", source = folder / "episode.mkv";
    // A single 160x120 test picture written as JPEG serves as the cover.
    ASSERT_EQ(runCapture({"ffmpeg", "-nostdin", "-v", "error", "-y", "-f", "lavfi", "-i",
                          "testsrc=size=160x120:rate=1", "-frames:v", "1", cover})
                  .exitCode,
              0);
    // Attachments t:0–t:3 are the TrueType font, the OpenType font, the text file and the cover,
    // each given its own mimetype. With video at 0 and the subtitle at 1, they sit at container
    // indexes 2–5, the numbers the probe and the left-out reports use.
    ASSERT_EQ(runCapture({"ffmpeg", "-nostdin", "-v", "error", "-y", "-f", "lavfi", "-i",
                          "testsrc=size=160x120:rate=25:duration=2", "-i", folder / "styled.ass", "-attach", ttf,
                          "-metadata:s:t:0", "mimetype=font/ttf", "-attach", otf, "-metadata:s:t:1",
                          "mimetype=font/otf", "-attach", folder / "notes.txt", "-metadata:s:t:2",
                          "mimetype=text/plain", "-attach", cover, "-metadata:s:t:3", "mimetype=image/jpeg", "-map",
                          "0", "-map", "1", "-c:v", "libx264", "-preset", "ultrafast", "-c:s", "copy", source})
                  .exitCode,
              0);
    // What ffmpeg makes of them: the fonts are of no codec it knows, the
    // cover is a picture.
    const std::vector<Fields> in = streamsOf(source, "attachment");
    // Only three attachment streams: the cover is counted as a second video stream instead.
    ASSERT_EQ(in.size(), 3u);
    // Only the first attachment's codec name is checked.
    ASSERT_EQ(get(in[0], "codec_name"), "unknown");
    ASSERT_EQ(streamsOf(source, "video").size(), 2u);

    // The probe finds each with its type and name, and a kept probe the same.
    const brantixenc::SourceInfo probed = brantixenc::probeSource(source);
    ASSERT_TRUE(probed.readable) << probed.problem;
    // The probe lists all four, the cover included.
    ASSERT_EQ(probed.attachments.size(), 4u);
    // With what each takes: a size limit counts them as they are.
    EXPECT_EQ(probed.attachments[0], (brantixenc::AttachmentInfo{2, "font/ttf", "DejaVuSans.ttf", false,
                                                                 int64_t(fs::file_size(ttf))}));
    EXPECT_EQ(probed.attachments[3],
              (brantixenc::AttachmentInfo{5, "image/jpeg", "cover.jpg", true, int64_t(fs::file_size(cover))}));
    const std::string cache = folder / "cache";
    fs::create_directory(cache);
    brantixenc::keepProbe(cache, source, probed, 4e9);
    const std::optional<brantixenc::SourceInfo> kept = brantixenc::keptProbe(cache, source);
    ASSERT_TRUE(kept);
    EXPECT_TRUE(*kept == probed);

    using K = quelvo::LeftOutKind;
    struct File {
        std::string name, type, path;
    };
    // The names, types and paths expected for MKV's three attachments, in source order.
    const File files[] = {{"DejaVuSans.ttf", "font/ttf", ttf},
                          {"NimbusMonoPS-Italic.otf", "font/otf", otf},
                          {"notes.txt", "text/plain", folder / "notes.txt"}};
    for (const Output& o : kFamily) {
        SCOPED_TRACE(o.name);
        const std::string output = folder / (std::string("episode-") + o.name);
        const Converted c = convert(family(o.format), source, output);
        ASSERT_EQ(c.exit, brantixenc::kExitOk) << c.error;
        const std::vector<Fields> video = streamsOf(output, "video");
        // WebM must keep only the film's own video stream.
        if (o.format == quelvo::FormatWebm) {
            EXPECT_EQ(video.size(), 1u) << "the cover became a video track";
        } else {
            // The picture first, then the cover, as players look for it; in
            // Matroska an attached file, as it was in the source.
            ASSERT_EQ(video.size(), 2u);
            // The film's own picture is not flagged; only the second video stream is the attached
            // picture.
            EXPECT_EQ(get(video[0], "disposition:attached_pic"), "0");
            EXPECT_EQ(get(video[1], "disposition:attached_pic"), "1");
            EXPECT_EQ(get(video[1], "codec_name"), "mjpeg");
            // Only Matroska is checked for the cover's filename and mimetype tags.
            if (o.format == quelvo::FormatMkv) {
                EXPECT_EQ(get(video[1], "tag:filename"), "cover.jpg");
                EXPECT_EQ(get(video[1], "tag:mimetype"), "image/jpeg");
            }
        }
        const std::vector<Fields> out = streamsOf(output, "attachment");
        if (o.format == quelvo::FormatMkv) {
            EXPECT_TRUE(c.leftOut.empty());
            ASSERT_EQ(out.size(), 3u);
            for (size_t k = 0; k < 3; ++k) {
                EXPECT_EQ(get(out[k], "tag:filename"), files[k].name);
                EXPECT_EQ(get(out[k], "tag:mimetype"), files[k].type);
                // k counts among attachment streams ("t:k"), matching the order of files.
                const std::string bytes = attachedBytes(output, int(k), folder / "dumped");
                EXPECT_FALSE(bytes.empty()) << files[k].name;
                // The dumped bytes must equal the original file on disk, not merely be present.
                EXPECT_TRUE(bytes == fileBytes(files[k].path)) << files[k].name << ": not the same bytes";
            }
            // Matroska keeps the styled subtitle as ASS rather than turning it into plain text.
            EXPECT_EQ(get(streamsOf(output, "subtitle").at(0), "codec_name"), "ass");
        } else if (o.format == quelvo::FormatMp4) {
            // MP4 names both fonts (2, 3) and the text file (4); the cover is kept as an attached
            // picture and is not named.
            EXPECT_EQ(c.leftOut,
                      (std::vector<quelvo::LeftOutItem>{{K::Font, 2}, {K::Font, 3}, {K::Attachment, 4}}));
            EXPECT_TRUE(out.empty());
        } else {
            // WebM names all four source streams, the cover at 5 as well.
            EXPECT_EQ(c.leftOut, (std::vector<quelvo::LeftOutItem>{
                                     {K::Font, 2}, {K::Font, 3}, {K::Attachment, 4}, {K::Cover, 5}}));
            EXPECT_TRUE(out.empty());
        }
    }
}

// DVD subtitles are pictures: Matroska takes them as they are; MP4 and WebM
// cannot, and the program is told what was left out.
TEST(KeepEverything, PictureSubtitlesGoIntoMatroskaAndAreNamedWhereTheyCannot)
{
    TempFolder folder;
    const std::string picture = folder / "sub.png", plain = folder / "plain.mpg", source = folder / "dvd.mpg";
    // A transparent 720x576 RGBA frame with one white filled box near the bottom, used as the
    // subtitle picture.
    ASSERT_EQ(runCapture({"ffmpeg", "-nostdin", "-v", "error", "-y", "-f", "lavfi", "-i",
                          "color=c=black@0.0:s=720x576,format=rgba,drawbox=x=100:y=480:w=300:h=40:color=white@1:t=fill",
                          "-frames:v", "1", picture})
                  .exitCode,
              0);
    // A plain PAL DVD program stream with picture and sound, into which the subtitle is muxed
    // next.
    ASSERT_EQ(runCapture({"ffmpeg", "-nostdin", "-v", "error", "-y", "-f", "lavfi", "-i",
                          "testsrc=size=720x576:rate=25:duration=2", "-f", "lavfi", "-i", "sine=duration=2",
                          "-target", "pal-dvd", "-b:v", "1000k", plain})
                  .exitCode,
              0);
    // spumux's XML: one subpicture from 0.20 to 1.50 s drawn from the picture file.
    writeFile(folder / "sub.xml", "<subpictures><stream><spu start=\"00:00:00.20\" end=\"00:00:01.50\" image=\"" +
                                      picture + "\"/></stream></subpictures>");
    // sh -c binds the three paths to $0, $1 and $2, so each is quoted as a single word. spumux
    // reads the plain stream from stdin and writes the muxed one to stdout, with its messages
    // discarded.
    ASSERT_EQ(runCapture({"sh", "-c", "spumux -s 0 \"$0\" < \"$1\" > \"$2\" 2>/dev/null", folder / "sub.xml", plain,
                          source})
                  .exitCode,
              0);
    const std::vector<Fields> in = streamsOf(source, "subtitle");
    ASSERT_EQ(in.size(), 1u);
    ASSERT_EQ(get(in[0], "codec_name"), "dvd_subtitle");
    // The container index of the subtitle stream, which the left-out report for MP4 and WebM must
    // name.
    const int stream = std::atoi(get(in[0], "index").c_str());

    for (const Output& o : kFamily) {
        SCOPED_TRACE(o.name);
        const std::string output = folder / (std::string("dvd-") + o.name);
        const Converted c = convert(family(o.format), source, output);
        ASSERT_EQ(c.exit, brantixenc::kExitOk) << c.error;
        if (o.format == quelvo::FormatMkv) {
            EXPECT_TRUE(c.leftOut.empty());
            const std::vector<Fields> out = streamsOf(output, "subtitle");
            ASSERT_EQ(out.size(), 1u);
            EXPECT_EQ(get(out[0], "codec_name"), "dvd_subtitle");
            // Matroska must carry the DVD subtitle packets unchanged.
            EXPECT_EQ(streamHash(output, "s:0"), streamHash(source, "s:0"));
        } else {
            EXPECT_EQ(streamsOf(output, "subtitle").size(), 0u);
            ASSERT_EQ(c.leftOut.size(), 1u);
            // Exactly one item: the picture subtitles, named by the source's stream index.
            EXPECT_EQ(c.leftOut[0], (quelvo::LeftOutItem{quelvo::LeftOutKind::PictureSubtitles, stream}));
        }
        // The DVD's navigation packets are data: never carried.
        EXPECT_EQ(streamsOf(output, "data").size(), 0u);
    }
}

// A phone's clip keeps its date, place and camera where photo libraries
// read them: QuickTime keys in MP4, tags and the date in Matroska.
TEST(KeepEverything, PhoneClipsKeepTheirDatePlaceAndCamera)
{
    TempFolder folder;
    // Output file names are built from these stems, e.g. "IMG_0001-MP4".
    const std::string iphone = folder / "IMG_0001.MOV", android = folder / "VID_0001.mp4";
    // use_metadata_tags writes the com.apple.quicktime keys as QuickTime metadata keys.
    // creation_time (10:11:12Z) and the local creationdate (12:11:12+0200) are the same instant.
    ASSERT_EQ(runCapture({"ffmpeg", "-nostdin", "-v", "error", "-y", "-f", "lavfi", "-i",
                          "testsrc=size=160x120:rate=30:duration=1", "-f", "lavfi", "-i", "sine=duration=1", "-c:v",
                          "libx264", "-preset", "ultrafast", "-c:a", "aac", "-movflags", "use_metadata_tags",
                          "-metadata", "creation_time=2024-07-01T10:11:12.000000Z", "-metadata",
                          "com.apple.quicktime.make=Apple", "-metadata", "com.apple.quicktime.model=iPhone 13",
                          "-metadata", "com.apple.quicktime.software=17.1", "-metadata",
                          "com.apple.quicktime.creationdate=2024-07-01T12:11:12+0200", "-metadata",
                          "com.apple.quicktime.location.ISO6709=+52.3700+004.8900+010.000/", "-f", "mov", iphone})
                  .exitCode,
              0);
    // Android writes its place as ©xyz, which ffmpeg's QuickTime muxer makes.
    ASSERT_EQ(runCapture({"ffmpeg", "-nostdin", "-v", "error", "-y", "-f", "lavfi", "-i",
                          "testsrc=size=160x120:rate=30:duration=1", "-f", "lavfi", "-i", "sine=duration=1", "-c:v",
                          "libx264", "-preset", "ultrafast", "-c:a", "aac", "-metadata",
                          "creation_time=2024-08-02T09:08:07.000000Z", "-metadata", "location=+48.8584+002.2945/",
                          "-f", "mov", android})
                  .exitCode,
              0);
    // Checks that exiftool reads the sources' camera and place before comparing outputs with them.
    ASSERT_EQ(exif(iphone, "Make"), "Apple");
    ASSERT_FALSE(exif(android, "GPSCoordinates").empty());

    for (const std::string& source : {iphone, android}) {
        SCOPED_TRACE(source);
        for (const Output& o : kFamily) {
            SCOPED_TRACE(o.name);
            const std::string output = folder / (fs::path(source).stem().string() + "-" + o.name);
            const Converted c = convert(family(o.format), source, output);
            ASSERT_EQ(c.exit, brantixenc::kExitOk) << c.error;
            if (o.format == quelvo::FormatMp4) {
                // MP4 output must give exiftool the same four values that the source gives.
                for (const char* tag : {"CreateDate", "GPSCoordinates", "Make", "Model"})
                    EXPECT_EQ(exif(output, tag), exif(source, tag)) << tag;
                // Both sides could read as the zero date and still be equal, so a zero date is
                // ruled out on its own.
                EXPECT_NE(exif(output, "CreateDate"), "0000:00:00 00:00:00");
            } else {
                // Matroska's DateUTC, which exiftool calls the original date.
                const std::string created = source == iphone ? "2024:07:01 10:11:12" : "2024:08:02 09:08:07";
                // The first 19 characters are "YYYY:MM:DD HH:MM:SS"; anything after, such as a
                // fraction or a zone, is not compared.
                EXPECT_EQ(exif(output, "DateTimeOriginal").substr(0, 19), created);
                const std::vector<Fields> tags = probeLines(output, {"-show_entries", "format_tags"});
                ASSERT_EQ(tags.size(), 1u);
                if (source == iphone) {
                    // Matroska may change the tag names' case, so each name is found without
                    // regard to case.
                    EXPECT_EQ(tagAnyCase(tags[0], "tag:com.apple.quicktime.make"), "Apple");
                    EXPECT_EQ(tagAnyCase(tags[0], "tag:com.apple.quicktime.model"), "iPhone 13");
                    EXPECT_EQ(tagAnyCase(tags[0], "tag:com.apple.quicktime.location.ISO6709"),
                              "+52.3700+004.8900+010.000/");
                } else {
                    EXPECT_EQ(tagAnyCase(tags[0], "tag:location"), "+48.8584+002.2945/");
                }
            }
        }
    }
}

// Every format: the output carries the source's modification time, and the
// containers that have a creation date carry the source's.
TEST(KeepEverything, EveryOutputKeepsTheSourcesTime)
{
    TempFolder folder;
    const std::string source = folder / "clip.mov";
    // The QuickTime source carries creation_time 07:08:09 UTC on 2023-05-06, the date the outputs
    // are checked for.
    ASSERT_EQ(runCapture({"ffmpeg", "-nostdin", "-v", "error", "-y", "-f", "lavfi", "-i",
                          "testsrc=size=160x120:rate=25:duration=1", "-f", "lavfi", "-i", "sine=duration=1", "-c:v",
                          "libx264", "-preset", "ultrafast", "-c:a", "aac", "-metadata",
                          "creation_time=2023-05-06T07:08:09.000000Z", source})
                  .exitCode,
              0);
    const timespec filmed[2] = {{1683356889, 0}, {1683356889, 0}};  // 2023-05-06 07:08:09 UTC
    // Sets both access and modification time to the same instant; flags 0 follows a symlink.
    ASSERT_EQ(::utimensat(AT_FDCWD, source.c_str(), filmed, 0), 0);

    struct Case {
        const char* name;
        int32_t format;
        const char* dateTag;  // exiftool's name of the container's date, or ""
        const char* date;
    };
    // An empty dateTag means only the modification time is checked. AVI, DivX and Xvid are
    // compared by day only, the others to the second.
    const Case cases[] = {
        {"AVI", quelvo::FormatAvi, "DateCreated", "2023:05:06"},
        {"MPEG1", quelvo::FormatMpeg1, "", ""},
        {"MPEG2", quelvo::FormatMpeg2, "", ""},
        {"DivX", quelvo::FormatDivx, "DateCreated", "2023:05:06"},
        {"Xvid", quelvo::FormatXvid, "DateCreated", "2023:05:06"},
        {"VCD", quelvo::FormatVcd, "", ""},
        {"SVCD", quelvo::FormatSvcd, "", ""},
        {"DVD", quelvo::FormatDvd, "", ""},
        {"WMV", quelvo::FormatWmv, "CreationDate", "2023:05:06 07:08:09"},
        {"ASF", quelvo::FormatAsf, "CreationDate", "2023:05:06 07:08:09"},
        {"MP4", quelvo::FormatMp4, "CreateDate", "2023:05:06 07:08:09"},
        {"MKV", quelvo::FormatMkv, "DateTimeOriginal", "2023:05:06 07:08:09"},
        {"WebM", quelvo::FormatWebm, "DateTimeOriginal", "2023:05:06 07:08:09"},
    };
    for (const Case& c : tableRows(cases)) {
        SCOPED_TRACE(c.name);
        const std::string output = folder / (std::string("out-") + c.name);
        const Converted run = convert(family(c.format), source, output);
        ASSERT_EQ(run.exit, brantixenc::kExitOk) << run.error;
        // Zero-initialised so the check reads defined memory even if stat fails.
        struct stat st {};
        ASSERT_EQ(::stat(output.c_str(), &st), 0);
        // Only whole seconds of the modification time are compared; nanoseconds are not checked.
        EXPECT_EQ(st.st_mtim.tv_sec, 1683356889);
        if (*c.dateTag) {
            // Only as many characters as the expected date has are compared; e.g. "2023:05:06" is
            // 10 characters, so AVI's time of day is ignored.
            EXPECT_EQ(exif(output, c.dateTag).substr(0, std::string(c.date).size()), c.date);
        }
    }
}
