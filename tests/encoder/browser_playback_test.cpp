// The files a browser is given: the program's MP4 (H.264 + AAC) and WebM
// (VP9 + Opus, AV1 + Opus) outputs, and MP4s whose streams were copied from
// an MKV and from a turned MP4, played in Chromium's <video> element.

#include <gtest/gtest.h>

#include <fstream>
#include <map>
#include <sstream>

#include "protocol/ExitCodes.h"
#include "encoder_harness.h"
#include "format_strings.h"
#include "program_arguments.h"
#include "SourceCorpus.h"

using namespace encodertest;

namespace {

// Plays every video muted and writes one line per video into #result once
// each has played for a while: its duration, picture size, the position when
// it started and a while later, and how much sound it decoded.
const char* const kPage = R"(<!DOCTYPE html>
<html><body><pre id="result">pending</pre>
<script>
const names = NAMES;
const lines = {};
function done(name, text) {
  lines[name] = name + ' ' + text;
  if (Object.keys(lines).length === names.length)
    document.getElementById('result').textContent = names.map(n => lines[n]).join('\n');
}
for (const name of names) {
  const v = document.createElement('video');
  v.muted = true;
  v.src = name;
  document.body.appendChild(v);
  v.addEventListener('error', () => done(name, 'error ' + (v.error ? v.error.code : '?')));
  v.addEventListener('playing', () => {
    const start = v.currentTime;
    setTimeout(() => done(name, 'duration=' + v.duration + ' width=' + v.videoWidth + ' height=' +
                                v.videoHeight + ' start=' + start + ' later=' + v.currentTime +
                                ' audio=' + v.webkitAudioDecodedByteCount +
                                ' tracks=' + (v.audioTracks ? v.audioTracks.length : -1)), 800);
  }, {once: true});
  v.play().catch(e => done(name, 'play failed ' + e));
}
</script></body></html>
)";

std::map<std::string, double> fields(const std::string& line)
{
    std::map<std::string, double> values;
    std::istringstream in(line);
    std::string word;
    while (in >> word) {
        auto eq = word.find('=');
        if (eq != std::string::npos)
            values[word.substr(0, eq)] = std::atof(word.substr(eq + 1).c_str());
    }
    return values;
}

// Plays the named files of a folder in Chromium; one result line per name.
std::map<std::string, std::string> playInChromium(const TempFolder& out, const std::vector<std::string>& files)
{
    std::string names = "[";
    for (const std::string& f : files)
        names += std::string(names.size() > 1 ? ", '" : "'") + f + "'";
    names += "]";
    std::string page = kPage;
    page.replace(page.find("NAMES"), 5, names);
    std::ofstream(out / "page.html") << page;

    // Virtual time lets the timers and the playback run without waiting for
    // the wall clock; running as root needs --no-sandbox.
    Captured dom = runCapture({"chromium", "--headless", "--no-sandbox", "--disable-gpu", "--mute-audio",
                               "--autoplay-policy=no-user-gesture-required",
                               "--enable-blink-features=AudioVideoTracks", "--user-data-dir=" + (out / "profile"),
                               "--virtual-time-budget=20000", "--dump-dom", "file://" + (out / "page.html")},
                              true);
    EXPECT_NE(dom.exitCode, 127) << "chromium is not installed (tools/install-deps installs it)";
    EXPECT_EQ(dom.exitCode, 0);
    std::map<std::string, std::string> lines;
    const auto open = dom.out.find("<pre id=\"result\">");
    const auto close = dom.out.find("</pre>", open);
    if (open == std::string::npos) {
        ADD_FAILURE() << dom.out;
        return lines;
    }
    std::istringstream result(dom.out.substr(open + 17, close - open - 17));
    std::string line;
    while (std::getline(result, line))
        lines[line.substr(0, line.find(' '))] = line;
    return lines;
}

}  // namespace

// The MP4 outputs of today's sources, at the default MP4 settings, as the
// program converts them after an add: upright, square and even, they play
// at the size they are shown at.
TEST(BrowserPlayback, ChromiumPlaysTheMp4OutputsOfTodaysSources)
{
    TempFolder out;
    std::vector<std::string> files;
    for (const CorpusKind& kind : tableRows(kCorpusKinds)) {
        const std::string source = SourceCorpus::get().path(kind);
        ASSERT_FALSE(source.empty()) << kind.name;
        EncoderRun probe(head(source, "/nonexistent/unused.avi") + kFormatRows[0].options + " -endpos 9:0:0 1");
        int32_t width = 0, height = 0, rate = 0;
        for (const quelvo::Report& r : probe.answerAll()) {
            if (r.code == quelvo::kReportWidth) width = r.value;
            if (r.code == quelvo::kReportHeight) height = r.value;
            if (r.code == quelvo::kReportFrameRate) rate = r.value;
        }
        ASSERT_EQ(probe.wait(), brantixenc::kExitOk) << kind.name;
        const std::string name = std::to_string(files.size()) + ".mp4";
        EncoderRun run(programArguments(mp4FamilySettings(quelvo::FormatMp4, 0, 0), source, out / name, width, height,
                                        rate / 1e7));
        run.answerAll();
        ASSERT_EQ(run.wait(), brantixenc::kExitOk) << kind.name << ": " << run.errorText();
        files.push_back(name);
    }
    auto lines = playInChromium(out, files);
    for (size_t i = 0; i < files.size(); ++i) {
        const CorpusKind& kind = kCorpusKinds[i];
        SCOPED_TRACE(kind.name);
        ASSERT_TRUE(lines.count(files[i]));
        const std::string& text = lines[files[i]];
        auto v = fields(text);
        ASSERT_TRUE(v.count("duration") && v.count("later")) << text;
        EXPECT_NEAR(v["duration"], kind.seconds, kind.seconds * 0.03 + 0.05) << text;
        EXPECT_EQ(v["width"], kind.shownWidth & ~1) << text;
        EXPECT_EQ(v["height"], kind.shownHeight & ~1) << text;
        EXPECT_GT(v["later"], v["start"]) << text;
        if (kind.sound) {
            EXPECT_GT(v["audio"], 0) << text;
        }
    }
}

TEST(BrowserPlayback, ChromiumPlaysTheMp4AndWebmOutputs)
{
    // Clips::get().standard() unless said: 2 s, 160 x 120, 25 fps, stereo.
    TempFolder out;
    struct Output {
        const char* name;
        quelvo::OutputSettings settings;
        int width, height;
        std::string from = Clips::get().standard();
    };
    // H.264 + AAC to copy, as it comes from a camera: in MKV, and in an MP4
    // whose picture is turned a quarter for display.
    const std::string mkv = out / "camera.mkv";
    makeClip(mkv, "testsrc2=size=320x240:rate=25:duration=2", "sine=duration=2",
             {"-c:v", "libx264", "-preset", "ultrafast", "-pix_fmt", "yuv420p", "-c:a", "aac", "-shortest"});
    const std::string turned = out / "turned-source.mp4";
    ASSERT_EQ(runCapture({"ffmpeg", "-nostdin", "-v", "error", "-i", mkv, "-c", "copy", "-metadata:s:v:0",
                          "rotate=90", turned})
                  .exitCode,
              0);
    quelvo::OutputSettings copied = mp4FamilySettings(quelvo::FormatMp4, 0, 0);
    copied.mp4CopyVideo = copied.mp4CopyAudio = 1;
    quelvo::OutputSettings mp4 = mp4FamilySettings(quelvo::FormatMp4, 0, 0);  // H.264 + AAC
    mp4.mp4Resolution = 10;                                                      // 320 x 240
    const quelvo::OutputSettings vp9 = mp4FamilySettings(quelvo::FormatWebm, 0, 0);  // VP9 + Opus
    quelvo::OutputSettings av1 = mp4FamilySettings(quelvo::FormatWebm, 1, 0);        // AV1 + Opus
    av1.mp4FrameRate = 5;                                                            // 30 fps
    const Output outputs[] = {{"h264-aac.mp4", mp4, 320, 240},
                              {"vp9-opus.webm", vp9, 160, 120},
                              {"av1-opus.webm", av1, 160, 120},
                              {"copied.mp4", copied, 320, 240, mkv},
                              {"copied-turned.mp4", copied, 240, 320, turned}};
    std::vector<std::string> files;
    for (const Output& o : tableRows(outputs)) {
        EncoderRun run(programArguments(o.settings, o.from, out / o.name));
        run.answerAll();
        ASSERT_EQ(run.wait(), brantixenc::kExitOk) << o.name << ": " << run.errorText();
        files.push_back(o.name);
    }
    auto lines = playInChromium(out, files);

    for (const Output& o : tableRows(outputs)) {
        SCOPED_TRACE(o.name);
        ASSERT_TRUE(lines.count(o.name));
        const std::string& text = lines[o.name];
        auto v = fields(text);
        ASSERT_TRUE(v.count("duration") && v.count("later")) << text;
        EXPECT_NEAR(v["duration"], 2.0, 0.1) << text;
        EXPECT_EQ(v["width"], o.width) << text;
        EXPECT_EQ(v["height"], o.height) << text;
        EXPECT_GT(v["later"], v["start"]) << text;
        EXPECT_GT(v["audio"], 0) << text;
    }
}

// The sound-only outputs at the program's default settings for each: M4A,
// MP3, FLAC and Opus all play, their sound decoded, for the source's length.
TEST(BrowserPlayback, ChromiumPlaysTheSoundOnlyOutputs)
{
    TempFolder out;
    struct Output {
        const char* name;
        int32_t format;
    };
    const Output outputs[] = {{"sound.m4a", quelvo::FormatM4a},
                              {"sound.mp3", quelvo::FormatMp3},
                              {"sound.flac", quelvo::FormatFlac},
                              {"sound.opus", quelvo::FormatOpus}};
    std::vector<std::string> files;
    for (const Output& o : tableRows(outputs)) {
        quelvo::OutputSettings settings;
        settings.outputFormat = o.format;
        EncoderRun run(programArguments(settings, Clips::get().standard(), out / o.name));
        run.answerAll();
        ASSERT_EQ(run.wait(), brantixenc::kExitOk) << o.name << ": " << run.errorText();
        files.push_back(o.name);
    }
    auto lines = playInChromium(out, files);
    for (const Output& o : tableRows(outputs)) {
        SCOPED_TRACE(o.name);
        ASSERT_TRUE(lines.count(o.name));
        const std::string& text = lines[o.name];
        auto v = fields(text);
        ASSERT_TRUE(v.count("duration") && v.count("later")) << text;
        EXPECT_NEAR(v["duration"], 2.0, 0.1) << text;
        EXPECT_EQ(v["width"], 0) << text;
        EXPECT_GT(v["later"], v["start"]) << text;
        EXPECT_GT(v["audio"], 0) << text;
    }
}

// A film with three sound tracks and two subtitle tracks, converted to MP4:
// it plays, and the browser lists every sound track (ffprobe counts them
// where the browser does not say).
TEST(BrowserPlayback, ChromiumPlaysAFilmWithEveryTrack)
{
    TempFolder out;
    std::ofstream(out / "en.srt") << "1\n00:00:00,200 --> 00:00:01,000\nHello\n\n";
    const std::string film = out / "film.mkv";
    ASSERT_EQ(runCapture({"ffmpeg", "-nostdin", "-v", "error", "-y", "-f", "lavfi", "-i",
                          "testsrc2=size=320x240:rate=25:duration=2", "-f", "lavfi", "-i",
                          "sine=frequency=440:duration=2", "-f", "lavfi", "-i", "sine=frequency=660:duration=2", "-f",
                          "lavfi", "-i", "sine=frequency=880:duration=2", "-i", out / "en.srt", "-i", out / "en.srt",
                          "-map", "0", "-map", "1", "-map", "2", "-map", "3", "-map", "4", "-map", "5", "-c:v", "libx264",
                          "-preset", "ultrafast", "-c:a", "ac3", "-c:s", "copy", film})
                  .exitCode,
              0);
    EncoderRun run(programArguments(mp4FamilySettings(quelvo::FormatMp4, 0, 0), film, out / "film.mp4", 320, 240));
    run.answerAll();
    ASSERT_EQ(run.wait(), brantixenc::kExitOk) << run.errorText();
    ASSERT_EQ(MediaInfo(out / "film.mp4").streamCount("audio"), 3);

    auto lines = playInChromium(out, {"film.mp4"});
    ASSERT_TRUE(lines.count("film.mp4"));
    auto v = fields(lines["film.mp4"]);
    ASSERT_TRUE(v.count("duration") && v.count("tracks")) << lines["film.mp4"];
    EXPECT_NEAR(v["duration"], 2.0, 0.1);
    EXPECT_GT(v["later"], v["start"]);
    EXPECT_GT(v["audio"], 0);
    if (v["tracks"] >= 0) {
        EXPECT_EQ(v["tracks"], 3) << lines["film.mp4"];
    }
}

// Files fitted into a size limit by two passes play like any other.
TEST(BrowserPlayback, ChromiumPlaysFilesFittedInASizeLimit)
{
    TempFolder out;
    const std::string grain = out / "grain.mkv";
    makeClip(grain, "testsrc2=size=320x180:rate=25:duration=6,noise=alls=40:allf=t+u", "sine=duration=6",
             {"-c:v", "libx264", "-preset", "ultrafast", "-crf", "12", "-c:a", "aac", "-shortest"});
    struct Fitted {
        const char* name;
        quelvo::OutputSettings settings;
    };
    std::vector<Fitted> fitted = {{"fitted.mp4", mp4FamilySettings(quelvo::FormatMp4, 0, 0)},
                                  {"fitted.webm", mp4FamilySettings(quelvo::FormatWebm, 0, 0)}};
    std::vector<std::string> files;
    for (Fitted& f : fitted) {
        f.settings.mp4SizeLimit = 1;
        EncoderRun run(programArguments(f.settings, grain, out / f.name, 320, 180));
        run.answerAll();
        ASSERT_EQ(run.wait(), brantixenc::kExitOk) << f.name << ": " << run.errorText();
        ASSERT_LE(fs::file_size(out / f.name), 1000000u) << f.name;
        files.push_back(f.name);
    }
    auto lines = playInChromium(out, files);
    for (const std::string& name : files) {
        ASSERT_TRUE(lines.count(name)) << name;
        auto v = fields(lines[name]);
        ASSERT_TRUE(v.count("duration") && v.count("later")) << lines[name];
        EXPECT_NEAR(v["duration"], 6.0, 0.2) << name;
        EXPECT_EQ(v["width"], 320) << name;
        EXPECT_GT(v["later"], v["start"]) << name;
        EXPECT_GT(v["audio"], 0) << name;
    }
}
