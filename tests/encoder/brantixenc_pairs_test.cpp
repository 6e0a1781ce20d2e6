// Every pair of the things people combine: a phone's turned clip, HDR,
// anamorphic pixels, three sound tracks of which two stay silent,
// subtitles, an attached font, a size limit, even loudness and copy when it
// fits. Each pair is a source made at test time with the program's own
// argument strings into MKV, through the real Brantixenc; its output is
// checked against every promise that applies to either half.

#include <gtest/gtest.h>

#include <cmath>
#include <fstream>

#include "protocol/ExitCodes.h"
#include "protocol/ReportProtocol.h"
#include "encoder_harness.h"
#include "program_arguments.h"

using namespace encodertest;

namespace {

enum Feature { Turned, Hdr, Anamorphic, ThreeTracks, Subtitles, Font, SizeLimit, EvenLoudness, CopyWhenFits };
constexpr const char* kFeatureNames[] = {"Turned",    "Hdr",  "Anamorphic", "ThreeTracks", "Subtitles",
                                         "Font",      "SizeLimit", "EvenLoudness", "CopyWhenFits"};
constexpr int kFeatures = int(std::size(kFeatureNames));

struct Pair {
    Feature a, b;
    bool has(Feature f) const { return a == f || b == f; }
};

// A phone writes no fonts, and no container of this ffmpeg holds both a
// display matrix and attached files: that pair is left out.
std::vector<Pair> everyPair()
{
    std::vector<Pair> pairs;
    for (int a = 0; a < kFeatures; ++a)
        for (int b = a + 1; b < kFeatures; ++b)
            if (!(a == Turned && b == Font))
                pairs.push_back({Feature(a), Feature(b)});
    return pairs;
}

void PrintTo(const Pair& p, std::ostream* out)
{
    *out << kFeatureNames[p.a] << "With" << kFeatureNames[p.b];
}

constexpr double kSeconds = 4;
constexpr int32_t kLimitMb = 1;

// The source for a pair: what the pair's source features ask for on a
// 4-second clip with a quiet tone. Under a size limit the picture is grain,
// so that the chosen quality comes out larger than the limit.
struct MadeSource {
    std::string path;
    int soundTracks = 1;
    bool portrait = false;
};

MadeSource makeSource(const TempFolder& folder, const Pair& p)
{
    MadeSource made;
    made.portrait = p.has(Turned);
    const bool grain = p.has(SizeLimit);
    std::string size = grain ? "640x360" : "320x180";
    std::string picture;
    if (p.has(Anamorphic)) {
        size = grain ? "720x480" : "360x240";
        picture = ",setsar=32/27";  // 16:9 shown from a 3:2 frame, as on a DVD
    }
    picture = "testsrc2=size=" + size + ":rate=25:duration=4" + (grain ? ",noise=alls=40:allf=t+u" : "") + picture;

    const std::string extension = p.has(Turned) ? ".mp4" : ".mkv";
    made.path = folder / ("source" + extension);
    std::vector<std::string> argv = {"ffmpeg", "-nostdin", "-v", "error", "-y", "-f", "lavfi", "-i", picture,
                                     "-f", "lavfi", "-i", "sine=f=440:sample_rate=48000:duration=4,volume=-20dB"};
    int inputs = 2;
    if (p.has(ThreeTracks)) {
        for (int i = 0; i < 2; ++i)
            argv.insert(argv.end(), {"-f", "lavfi", "-i", "anullsrc=r=48000:cl=stereo"});
        inputs += 2;
        made.soundTracks = 3;
    }
    if (p.has(Subtitles)) {
        const std::string srt = folder / "cues.srt";
        std::ofstream(srt) << "1\n00:00:00,500 --> 00:00:01,500\nFirst line\n\n2\n00:00:02,000 --> 00:00:03,000\n"
                              "Second line\n";
        argv.insert(argv.end(), {"-i", srt});
        ++inputs;
    }
    for (int i = 0; i < inputs; ++i)
        argv.insert(argv.end(), {"-map", std::to_string(i)});
    if (p.has(Hdr))
        argv.insert(argv.end(), {"-c:v", "libx265", "-preset", "ultrafast", "-pix_fmt", "yuv420p10le", "-x265-params",
                                 "log-level=error:colorprim=bt2020:transfer=smpte2084:colormatrix=bt2020nc",
                                 "-color_primaries", "bt2020", "-color_trc", "smpte2084", "-colorspace", "bt2020nc",
                                 "-tag:v", p.has(Turned) ? "hvc1" : "hev1"});
    else
        argv.insert(argv.end(), {"-c:v", "libx264", "-preset", "ultrafast", "-crf", "18", "-pix_fmt", "yuv420p"});
    argv.insert(argv.end(), {"-c:a", "aac", "-t", "4"});
    if (p.has(Subtitles))
        argv.insert(argv.end(), {"-c:s", p.has(Turned) ? "mov_text" : "srt"});
    if (p.has(Font)) {
        const std::string font = folder / "Caption Sans.ttf";
        std::ofstream(font, std::ios::binary) << std::string(4096, 'f');
        argv.insert(argv.end(), {"-attach", font, "-metadata:s:t", "mimetype=font/ttf"});
    }

    std::string key;
    for (const auto& a : argv)
        key += a + '\0';
    const bool ok = cachedFile(made.path, key + (p.has(Turned) ? "turned" : ""), [&](const std::string& to) {
        // As a phone writes it: stored landscape, shown upright.
        const std::string stored = p.has(Turned) ? to + ".stored.mp4" : to;
        std::vector<std::string> run = argv;
        run.push_back(stored);
        if (runCapture(run).exitCode != 0)
            return false;
        if (!p.has(Turned))
            return true;
        const bool turned = runCapture({"ffmpeg", "-nostdin", "-v", "error", "-y", "-i", stored, "-map", "0", "-c",
                                        "copy", "-metadata:s:v", "rotate=90", to})
                                .exitCode == 0;
        fs::remove(stored);
        return turned;
    });
    EXPECT_TRUE(ok) << "cannot make the source for " << kFeatureNames[p.a] << " with " << kFeatureNames[p.b];
    return made;
}

// What the window's add learns of a file: Brantixenc's own probe.
struct Probed {
    int32_t width = 0, height = 0;
    double rate = 0;
};

Probed probe(const std::string& source, const std::string& unusedOutput)
{
    quelvo::OutputSettings s;
    quelvo::EncodeParameters p;
    const std::string text = quelvo::BuildProbeCommandLine(s, p, {source}, unusedOutput, 0);
    EncoderRun run(text.substr(0, text.rfind(' ')));
    Probed probed;
    for (const quelvo::Report& r : run.answerAll()) {
        if (r.code == quelvo::kReportWidth)
            probed.width = r.value;
        else if (r.code == quelvo::kReportHeight)
            probed.height = r.value;
        else if (r.code == quelvo::kReportFrameRate)
            probed.rate = r.value / 1e7;
    }
    EXPECT_EQ(run.wait(), brantixenc::kExitOk) << run.errorText();
    return probed;
}

// One line of ffprobe's compact output per stream, fields by name.
std::vector<std::map<std::string, std::string>> streamsOf(const std::string& path)
{
    const Captured c = runCapture({"ffprobe", "-v", "error", "-show_entries",
                                   "stream=codec_type,codec_name,width,height,sample_aspect_ratio,pix_fmt,"
                                   "color_transfer:stream_tags=mimetype:stream_side_data=rotation",
                                   "-of", "compact", path});
    std::vector<std::map<std::string, std::string>> streams;
    std::istringstream in(c.out);
    std::string line;
    while (std::getline(in, line)) {
        if (line.rfind("stream|", 0) != 0)
            continue;
        std::map<std::string, std::string> fields;
        std::istringstream parts(line);
        std::string part;
        while (std::getline(parts, part, '|')) {
            const size_t eq = part.find('=');
            if (eq != std::string::npos)
                fields[part.substr(0, eq)] = part.substr(eq + 1);
        }
        streams.push_back(fields);
    }
    return streams;
}

std::string videoPacketsHash(const std::string& path)
{
    return runCapture({"ffmpeg", "-nostdin", "-v", "error", "-i", path, "-map", "0:v:0", "-c", "copy", "-f",
                       "streamhash", "-hash", "md5", "-"})
        .out;
}

class Pairs : public ::testing::TestWithParam<Pair> {};

}  // namespace

TEST_P(Pairs, KeepEveryPromiseOfBoth)
{
    const Pair& p = GetParam();
    TempFolder folder;
    const MadeSource source = makeSource(folder, p);
    if (HasFailure())
        return;
    const std::string output = folder / "output.mkv";
    const Probed probed = probe(source.path, output);
    ASSERT_GT(probed.width, 0);

    quelvo::OutputSettings s = mp4FamilySettings(quelvo::FormatMkv, 1, 0);  // H.264 and AAC
    if (p.has(SizeLimit))
        s.mp4SizeLimit = kLimitMb;
    if (p.has(EvenLoudness))
        s.evenLoudness = 1;
    if (p.has(CopyWhenFits))
        s.mp4CopyVideo = s.mp4CopyAudio = 1;
    EncoderRun run(programArguments(s, source.path, output, probed.width, probed.height, probed.rate));
    const std::vector<quelvo::LeftOutItem> leftOut = leftOutOf(run.answerAll());
    ASSERT_EQ(run.wait(), brantixenc::kExitOk) << run.errorText();
    // MKV holds every track, cue and attached file of these sources.
    EXPECT_TRUE(leftOut.empty()) << leftOut.size() << " things named as left out, the first of kind "
                                 << int(leftOut.front().kind);

    const auto streams = streamsOf(output);
    auto count = [&](const std::string& type) {
        return std::count_if(streams.begin(), streams.end(),
                             [&](const auto& f) { return f.at("codec_type") == type; });
    };
    ASSERT_EQ(count("video"), 1);
    const auto& video = *std::find_if(streams.begin(), streams.end(),
                                      [](const auto& f) { return f.at("codec_type") == "video"; });

    // Upright as shown, with square pixels.
    int width = std::stoi(video.at("width")), height = std::stoi(video.at("height"));
    const auto rotation = video.find("rotation");
    if (rotation != video.end() && std::abs(std::atoi(rotation->second.c_str())) == 90)
        std::swap(width, height);
    EXPECT_EQ(height > width, source.portrait) << width << " x " << height;
    const std::string sar = video.count("sample_aspect_ratio") ? video.at("sample_aspect_ratio") : "";
    EXPECT_TRUE(sar == "1:1" || sar.empty() || sar == "N/A") << sar;
    if (p.has(Anamorphic)) {
        const double shown = double(std::max(width, height)) / std::min(width, height);
        EXPECT_NEAR(shown, 16.0 / 9, 0.03) << width << " x " << height;
    }
    if (p.has(Hdr)) {
        EXPECT_EQ(video.at("pix_fmt"), "yuv420p");
        const std::string transfer = video.count("color_transfer") ? video.at("color_transfer") : "";
        EXPECT_TRUE(transfer != "smpte2084" && transfer != "arib-std-b67") << transfer;
    }

    // Every track, cue and font kept.
    EXPECT_EQ(count("audio"), source.soundTracks);
    EXPECT_EQ(count("subtitle"), p.has(Subtitles) ? 1 : 0);
    EXPECT_EQ(count("attachment"), p.has(Font) ? 1 : 0);

    if (p.has(SizeLimit)) {
        const int64_t bytes = int64_t(fs::file_size(output)), limit = int64_t(kLimitMb) * 1000000;
        EXPECT_LE(bytes, limit);
        EXPECT_GE(bytes * 10, limit * 9) << bytes << " bytes";
    }
    if (p.has(EvenLoudness)) {
        const Loudness l = measureLoudness(output);
        EXPECT_NEAR(l.integrated, -16.0, 1.0);
        EXPECT_LE(l.truePeak, -1.0);
    }
    // Copied where nothing else in the pair stands in the way: the same
    // packets as the source's.
    if (p.has(CopyWhenFits) && (p.has(ThreeTracks) || p.has(Subtitles) || p.has(Font) || p.has(EvenLoudness)))
    {
        const std::string copied = videoPacketsHash(output);
        EXPECT_NE(copied.find("MD5="), std::string::npos) << copied;
        EXPECT_EQ(copied, videoPacketsHash(source.path));
    }

    MediaInfo media(output);
    EXPECT_NEAR(media.duration(), kSeconds, 0.2);
    // ffmpeg's null output takes no subtitles: the picture and the sound.
    const Captured decoded = runCapture({"ffmpeg", "-nostdin", "-v", "error", "-xerror", "-i", output, "-map", "0:v",
                                         "-map", "0:a", "-f", "null", "-"});
    EXPECT_EQ(decoded.exitCode, 0);
}

INSTANTIATE_TEST_SUITE_P(Combined, Pairs, ::testing::ValuesIn(everyPair()), [](const auto& info) {
    return std::string(kFeatureNames[info.param.a]) + "With" + kFeatureNames[info.param.b];
});
