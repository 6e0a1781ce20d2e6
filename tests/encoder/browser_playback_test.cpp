// The files a browser is given: the program's MP4 (H.264 + AAC) and WebM
// (VP9 + Opus, AV1 + Opus) outputs, and MP4s whose streams were copied from
// an MKV and from a turned MP4, played in Chromium's <video> element.

#include <gtest/gtest.h>

#include <fstream>
#include <map>
#include <sstream>

#include "encoder/ExitCodes.h"
#include "encoder_harness.h"
#include "program_arguments.h"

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
                                ' audio=' + v.webkitAudioDecodedByteCount), 800);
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

}  // namespace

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
    std::string names = "[";
    for (const Output& o : outputs) {
        EncoderRun run(programArguments(o.settings, o.from, out / o.name));
        run.answerAll();
        ASSERT_EQ(run.wait(), brantixenc::kExitOk) << o.name << ": " << run.errorText();
        names += std::string(names.size() > 1 ? ", '" : "'") + o.name + "'";
    }
    names += "]";

    std::string page = kPage;
    page.replace(page.find("NAMES"), 5, names);
    std::ofstream(out / "page.html") << page;

    // Virtual time lets the timers and the playback run without waiting for
    // the wall clock; running as root needs --no-sandbox.
    Captured dom = runCapture({"chromium", "--headless", "--no-sandbox", "--disable-gpu", "--mute-audio",
                               "--autoplay-policy=no-user-gesture-required", "--user-data-dir=" + (out / "profile"),
                               "--virtual-time-budget=20000", "--dump-dom", "file://" + (out / "page.html")},
                              true);
    ASSERT_NE(dom.exitCode, 127) << "chromium is not installed (tools/install-deps installs it)";
    ASSERT_EQ(dom.exitCode, 0);
    const auto open = dom.out.find("<pre id=\"result\">");
    const auto close = dom.out.find("</pre>", open);
    ASSERT_NE(open, std::string::npos) << dom.out;
    std::istringstream result(dom.out.substr(open + 17, close - open - 17));
    std::map<std::string, std::string> lines;
    std::string line;
    while (std::getline(result, line))
        lines[line.substr(0, line.find(' '))] = line;

    for (const Output& o : outputs) {
        SCOPED_TRACE(o.name);
        ASSERT_TRUE(lines.count(o.name)) << dom.out.substr(open, close - open);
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
