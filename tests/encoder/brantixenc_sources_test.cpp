// Today's sources end to end: each kind of the corpus probed and converted by
// the real Brantixenc and ffmpeg with the program's own argument strings,
// the outputs checked with ffprobe and by their pictures.

#include <gtest/gtest.h>

#include <cctype>
#include <cmath>
#include <sstream>

#include "protocol/ExitCodes.h"
#include "encoder/probe/SourceProbe.h"
#include "encoder_harness.h"
#include "format_strings.h"
#include "program_arguments.h"
#include "SourceCorpus.h"

using namespace encodertest;

namespace {

struct Probed {
    int32_t duration = 0, width = 0, height = 0;
    double rate = 0;
};

// The add: a probe run as the program makes it.
Probed probe(const std::string& path)
{
    EncoderRun run(head(path, "/nonexistent/unused.avi") + kFormatRows[0].options + " -endpos 9:0:0 1");
    const auto reports = run.answerAll();
    EXPECT_EQ(run.wait(), brantixenc::kExitOk) << path << ": " << run.errorText();
    Probed p;
    for (const quelvo::Report& r : reports) {
        if (r.code == quelvo::kReportDuration) p.duration = r.value;
        if (r.code == quelvo::kReportWidth) p.width = r.value;
        if (r.code == quelvo::kReportHeight) p.height = r.value;
        if (r.code == quelvo::kReportFrameRate) p.rate = r.value / 1e7;
    }
    return p;
}

// The conversion of an added file, with the probe's values as the list keeps them.
bool convert(const quelvo::OutputSettings& s, const std::string& source, const Probed& p, const std::string& output,
             std::string* why)
{
    const std::string arguments = programArguments(s, source, output, p.width, p.height, p.rate);
    EncoderRun run(arguments);
    run.answerAll();
    const int code = run.wait();
    *why = arguments + "\n" + run.errorText();
    return code == brantixenc::kExitOk;
}

// ffprobe's values of the first video stream that MediaInfo does not read.
std::map<std::string, std::string> videoValues(const std::string& path)
{
    Captured c = runCapture({"ffprobe", "-v", "error", "-select_streams", "v:0", "-show_entries",
                             "stream=width,height,sample_aspect_ratio,color_transfer,color_primaries,color_space:"
                             "stream_side_data=rotation",
                             "-of", "flat", path});
    std::map<std::string, std::string> values;
    std::istringstream in(c.out);
    std::string line;
    while (std::getline(in, line)) {
        const auto eq = line.find('=');
        if (eq == std::string::npos)
            continue;
        std::string key = line.substr(0, eq), value = line.substr(eq + 1);
        if (value.size() >= 2 && value.front() == '"')
            value = value.substr(1, value.size() - 2);
        values[key.substr(key.rfind('.') + 1)] = value;
    }
    return values;
}

// How long the picture lasts: from the first frame's time to the end of the
// last (the sound's own priming and padding are the sound's checks).
double videoLength(const std::string& path)
{
    Captured c = runCapture({"ffprobe", "-v", "error", "-select_streams", "v:0", "-show_entries",
                             "packet=pts_time,duration_time", "-of", "csv=p=0", path});
    std::istringstream in(c.out);
    std::string line;
    double first = 1e300, end = -1e300;
    while (std::getline(in, line)) {
        const auto comma = line.find(',');
        if (comma == std::string::npos || line.compare(0, 3, "N/A") == 0)
            continue;
        const double pts = std::atof(line.c_str()), duration = std::atof(line.c_str() + comma + 1);
        first = std::min(first, pts);
        end = std::max(end, pts + duration);
    }
    return end - first;
}

// The shape on screen: width x sample aspect / height.
double shownAspect(const std::map<std::string, std::string>& v)
{
    const double w = std::atof(v.at("width").c_str()), h = std::atof(v.at("height").c_str());
    int num = 1, den = 1;
    if (std::sscanf(v.count("sample_aspect_ratio") ? v.at("sample_aspect_ratio").c_str() : "", "%d:%d", &num, &den) != 2 ||
        num <= 0 || den <= 0)
        num = den = 1;
    return w * num / den / h;
}

// One decoded frame as RGB, with its size.
struct Frame {
    int width = 0, height = 0;
    std::string rgb;
    bool red(int x, int y) const
    {
        const size_t i = (size_t(y) * width + x) * 3;
        return static_cast<unsigned char>(rgb[i]) > 160 && static_cast<unsigned char>(rgb[i + 1]) < 90 &&
               static_cast<unsigned char>(rgb[i + 2]) < 90;
    }
    double columnLight(int x) const
    {
        double sum = 0;
        for (int y = 0; y < height; ++y)
            for (int c = 0; c < 3; ++c)
                sum += static_cast<unsigned char>(rgb[(size_t(y) * width + x) * 3 + c]);
        return sum / (3.0 * height);
    }
};

// As ffmpeg shows it (turned by any display matrix); a PPM says its size.
Frame firstFrame(const std::string& path)
{
    Frame f;
    const std::string ppm = runCapture({"ffmpeg", "-nostdin", "-v", "error", "-i", path, "-frames:v", "1", "-f",
                                        "image2pipe", "-c:v", "ppm", "-"})
                                .out;
    std::istringstream header(ppm);
    std::string magic;
    int maxValue = 0;
    header >> magic >> f.width >> f.height >> maxValue;
    const size_t start = size_t(header.tellg()) + 1;
    if (magic != "P6" || maxValue != 255 || ppm.size() != start + size_t(f.width) * f.height * 3) {
        ADD_FAILURE() << "no frame from " << path;
        return {};
    }
    f.rgb = ppm.substr(start);
    return f;
}

// Which corners hold the red block: "TL", "TR", "BL", "BR".
std::string redCorners(const Frame& f)
{
    if (f.width < 12 || f.height < 12)
        return "?";
    std::string corners;
    const struct {
        const char* name;
        int x, y;
    } at[] = {{"TL", 3, 3}, {"TR", f.width - 4, 3}, {"BL", 3, f.height - 4}, {"BR", f.width - 4, f.height - 4}};
    for (const auto& c : at)
        if (f.red(c.x, c.y))
            corners += std::string(corners.empty() ? "" : ",") + c.name;
    return corners;
}

// The picture between the black columns of a pillar box: first and last lit column.
std::pair<int, int> litColumns(const Frame& f)
{
    int first = 0, last = f.width - 1;
    while (first < f.width && f.columnLight(first) < 24)
        ++first;
    while (last >= 0 && f.columnLight(last) < 24)
        --last;
    return {first, last};
}

struct FormatCase {
    int32_t format;
    const char* name;
    const char* extension;
    bool keepsShape;  // no fixed aspect of its own at the default settings
};
const FormatCase kFormats[] = {
    {quelvo::FormatAvi, "AVI", "avi", true},      {quelvo::FormatMpeg1, "MPEG1", "mpeg", false},
    {quelvo::FormatMpeg2, "MPEG2", "mpeg", false}, {quelvo::FormatDivx, "DivX", "avi", true},
    {quelvo::FormatXvid, "Xvid", "avi", true},     {quelvo::FormatVcd, "VCD", "mpeg", false},
    {quelvo::FormatSvcd, "SVCD", "mpeg", false},   {quelvo::FormatDvd, "DVD", "vob", false},
    {quelvo::FormatWmv, "WMV", "wmv", true},       {quelvo::FormatAsf, "ASF", "asf", true},
    {quelvo::FormatMp4, "MP4", "mp4", true},       {quelvo::FormatMkv, "MKV", "mkv", true},
    {quelvo::FormatWebm, "WebM", "webm", true},
};

quelvo::OutputSettings defaults(int32_t format)
{
    quelvo::OutputSettings s;
    s.outputFormat = format;
    return s;
}

}  // namespace

TEST(BrantixencSources, TheProbeReportsThePictureAsShown)
{
    for (const CorpusKind& kind : kCorpusKinds) {
        SCOPED_TRACE(kind.name);
        const std::string path = SourceCorpus::get().path(kind);
        ASSERT_FALSE(path.empty()) << "ffmpeg could not make it";
        const Probed p = probe(path);
        EXPECT_EQ(p.width, kind.shownWidth);
        EXPECT_EQ(p.height, kind.shownHeight);
        EXPECT_EQ(p.duration, int32_t(std::lround(kind.seconds)));
        EXPECT_GT(p.rate, 0);
    }
}

// The rotation and mirror read from the display matrix, checked against what
// players show: ffmpeg and Chromium put the corner block where this table
// says (seen by hand for all eight), and Brantixenc's output, which carries no
// flag of its own, has it there too at the size shown.
TEST(BrantixencSources, TheDisplayMatrixTurnsAndFlipsOnce)
{
    struct Case {
        int a, b, c, d;  // QuickTime's order
        int rotation;    // clockwise
        bool mirrored;
        const char* corner;  // where players show the stored top-left block
    };
    const Case cases[] = {
        {1, 0, 0, 1, 0, false, "TL"},     {0, 1, -1, 0, 90, false, "TR"},  {-1, 0, 0, -1, 180, false, "BR"},
        {0, -1, 1, 0, 270, false, "BL"},  {-1, 0, 0, 1, 0, true, "TR"},    {0, 1, 1, 0, 90, true, "TL"},
        {1, 0, 0, -1, 180, true, "BL"},   {0, -1, -1, 0, 270, true, "BR"},
    };
    TempFolder out;
    for (const Case& c : cases) {
        const std::string name = std::to_string(c.a) + std::to_string(c.b) + std::to_string(c.c) + std::to_string(c.d);
        SCOPED_TRACE(name);
        const std::string source = SourceCorpus::get().withDisplayMatrix(c.a, c.b, c.c, c.d);
        ASSERT_FALSE(source.empty());
        const brantixenc::SourceInfo info = brantixenc::probeSource(source);
        EXPECT_EQ(info.rotation, c.rotation);
        EXPECT_EQ(info.mirrored, c.mirrored);
        EXPECT_EQ(redCorners(firstFrame(source)), c.corner) << "ffmpeg itself shows the source so";

        const Probed p = probe(source);
        const bool quarter = c.rotation % 180 != 0;
        EXPECT_EQ(p.width, quarter ? 90 : 160);
        EXPECT_EQ(p.height, quarter ? 160 : 90);
        const std::string output = out / (name + ".mp4");
        std::string why;
        ASSERT_TRUE(convert(defaults(quelvo::FormatMp4), source, p, output, &why)) << why;
        const auto v = videoValues(output);
        EXPECT_EQ(v.count("rotation"), 0u) << "the output turns again in players";
        const Frame f = firstFrame(output);
        EXPECT_EQ(f.width, p.width);
        EXPECT_EQ(f.height, p.height);
        EXPECT_EQ(redCorners(f), c.corner);
    }
}

// The pictures themselves: upright, in their shape, in SDR, without fields,
// at even sizes. One row per kind of source that needs a picture step.
class BrantixencSourcePictures : public testing::TestWithParam<const char*> {};

TEST_P(BrantixencSourcePictures, ComeOutUprightSquareSdrAndProgressive)
{
    const std::string kind = GetParam();
    TempFolder out;
    auto run = [&](const std::string& kindName, quelvo::OutputSettings s, const std::string& name) {
        const std::string source = SourceCorpus::get().path(kindName);
        EXPECT_FALSE(source.empty()) << kindName;
        const std::string output = out / name;
        std::string why;
        EXPECT_TRUE(convert(s, source, probe(source), output, &why)) << why;
        return output;
    };
    quelvo::OutputSettings mp4 = defaults(quelvo::FormatMp4);
    quelvo::OutputSettings mp4At720 = mp4;
    mp4At720.mp4Resolution = 21;  // 1280 x 720
    quelvo::OutputSettings stretched = mp4At720;
    stretched.letterbox = 0;

    if (kind == "phone portrait") {
        SCOPED_TRACE("phone portrait at Original: upright at its shown size");
        const Frame f = firstFrame(run("phone portrait", mp4, "upright.mp4"));
        EXPECT_EQ(f.width, 360);
        EXPECT_EQ(f.height, 640);
        EXPECT_TRUE(f.red(5, 5));
        EXPECT_FALSE(f.red(f.width - 6, 5));
        EXPECT_FALSE(f.red(5, f.height - 6));
    }
    if (kind == "phone portrait") {
        SCOPED_TRACE("phone portrait at 1280 x 720 with the letter box: pillarboxed");
        const Frame f = firstFrame(run("phone portrait", mp4At720, "pillarbox.mp4"));
        ASSERT_EQ(f.width, 1280);
        ASSERT_EQ(f.height, 720);
        const auto [first, last] = litColumns(f);
        // 720 lines of a 9:16 picture: 405 columns (406, even), centred.
        EXPECT_NEAR(last - first + 1, 405, 4);
        EXPECT_NEAR(first, 437, 3);
        EXPECT_TRUE(f.red(first + 5, 5));  // its top is the top
    }
    if (kind == "phone portrait") {
        SCOPED_TRACE("phone portrait at 1280 x 720 without the letter box: the frame, shown 9:16");
        const std::string output = run("phone portrait", stretched, "stretched.mp4");
        const auto v = videoValues(output);
        EXPECT_EQ(v.at("width") + "x" + v.at("height"), "1280x720");
        EXPECT_NEAR(shownAspect(v), 9.0 / 16, 0.01);
        EXPECT_TRUE(firstFrame(output).red(10, 5));
    }
    if (kind == "DV") {
        SCOPED_TRACE("DV: 4:3 at Original, at 1280 x 720 and on DVD");
        auto v = videoValues(run("DV", mp4, "dv.mp4"));
        EXPECT_EQ(v.at("width") + "x" + v.at("height"), "768x576");
        EXPECT_NEAR(shownAspect(v), 4.0 / 3, 0.005);
        const Frame boxed = firstFrame(run("DV", mp4At720, "dv720.mp4"));
        const auto [first, last] = litColumns(boxed);
        EXPECT_NEAR(last - first + 1, 960, 4);
        EXPECT_NEAR(shownAspect(videoValues(out / "dv720.mp4")), 16.0 / 9, 0.005);  // square pixels
        quelvo::OutputSettings dvd = defaults(quelvo::FormatDvd);
        dvd.tvMode = 1;
        dvd.dvdAspectRatio = 0;  // 4:3
        v = videoValues(run("DV", dvd, "dv.vob"));
        EXPECT_EQ(v.at("width") + "x" + v.at("height"), "720x576");
        EXPECT_NEAR(shownAspect(v), 4.0 / 3, 0.005);
    }
    if (kind == "HDR HEVC") {
        SCOPED_TRACE("HDR: tagged BT.709 and close to ffmpeg's own tone map");
        const std::string output = run("HDR HEVC", mp4, "sdr.mp4");
        auto v = videoValues(output);
        EXPECT_EQ(v["color_transfer"], "bt709");
        EXPECT_EQ(v["color_primaries"], "bt709");
        EXPECT_EQ(v["color_space"], "bt709");
        // ffmpeg's documented tone map of the source's first frame, against ours.
        const std::string reference = out / "reference.mkv";
        ASSERT_EQ(runCapture({"ffmpeg", "-nostdin", "-v", "error", "-y", "-i", SourceCorpus::get().path("HDR HEVC"),
                              "-frames:v", "1", "-vf",
                              "zscale=t=linear:npl=100,format=gbrpf32le,zscale=p=bt709,tonemap=tonemap=hable:desat=0,"
                              "zscale=t=bt709:m=bt709:r=tv,format=yuv420p",
                              "-c:v", "ffv1", reference})
                      .exitCode,
                  0);
        const std::string stats = out / "ssim.txt";
        ASSERT_EQ(runCapture({"ffmpeg", "-nostdin", "-v", "error", "-i", output, "-i", reference, "-filter_complex",
                              "[0:v]trim=end_frame=1[a];[a][1:v]ssim=stats_file=" + stats, "-f", "null", "-"})
                      .exitCode,
                  0);
        std::ifstream in(stats);
        std::string line;
        std::getline(in, line);
        const auto all = line.find("All:");
        ASSERT_NE(all, std::string::npos) << line;
        EXPECT_GT(std::atof(line.c_str() + all + 4), 0.95) << line;
    }
    if (kind == "interlaced camcorder") {
        SCOPED_TRACE("camcorder: idet finds the outputs progressive");
        for (const auto& [settings, name] : {std::pair{mp4, "cam.mp4"}, std::pair{defaults(quelvo::FormatAvi), "cam.avi"}}) {
            const std::string output = run("interlaced camcorder", settings, name);
            const std::string metadata = out / (std::string(name) + ".idet");
            ASSERT_EQ(runCapture({"ffmpeg", "-nostdin", "-v", "error", "-i", output, "-vf",
                                  "idet,metadata=mode=print:key=lavfi.idet.multiple.current_frame:file=" + metadata,
                                  "-f", "null", "-"})
                          .exitCode,
                      0);
            std::ifstream in(metadata);
            std::string text{std::istreambuf_iterator<char>(in), {}};
            auto count = [&](const std::string& word) {
                size_t n = 0;
                for (size_t at = text.find("=" + word); at != std::string::npos; at = text.find("=" + word, at + 1))
                    ++n;
                return n;
            };
            const size_t fields = count("tff") + count("bff"), progressive = count("progressive");
            EXPECT_GT(progressive, 20u) << name << "\n" << text.substr(0, 400);
            EXPECT_LE(fields * 10, progressive) << name;
        }
    }
    if (kind == "screen recording") {
        SCOPED_TRACE("screen recording at an odd size: even, with every 4:2:0 encoder");
        struct Codec {
            int32_t format, video;
            const char* name;
        };
        for (const Codec& c : {Codec{quelvo::FormatMp4, 0, "odd.mp4"}, Codec{quelvo::FormatMkv, 0, "odd-h265.mkv"},
                               Codec{quelvo::FormatWebm, 1, "odd-av1.webm"}, Codec{quelvo::FormatMkv, 3, "odd-vp9.mkv"},
                               Codec{quelvo::FormatWmv, 0, "odd.wmv"}, Codec{quelvo::FormatXvid, 0, "odd.avi"}}) {
            auto v = videoValues(run("screen recording", mp4FamilySettings(c.format, c.video, 0), c.name));
            EXPECT_EQ(v["width"] + "x" + v["height"], "320x240") << c.name;
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Kinds, BrantixencSourcePictures,
                         testing::Values("phone portrait", "DV", "HDR HEVC", "interlaced camcorder",
                                         "screen recording"),
                         [](const testing::TestParamInfo<const char*>& info) {
                             std::string name;
                             for (const char* c = info.param; *c; ++c)
                                 name += std::isalnum(static_cast<unsigned char>(*c)) ? *c : '_';
                             return name;
                         });

// Every kind of source converts to each of the thirteen formats at their
// default settings: even sizes, no turning flag, its shape where the format
// keeps the source's, SDR, and the picture's whole length. Each format's
// kinds run in three parts, so that each test stays short on a busy machine.
struct FormatPart {
    FormatCase format;
    size_t firstKind, endKind;
};

class BrantixencSourcesToFormat : public testing::TestWithParam<FormatPart> {};

TEST_P(BrantixencSourcesToFormat, EveryKindConverts)
{
    const FormatCase& format = GetParam().format;
    TempFolder out;
    for (size_t k = GetParam().firstKind; k < GetParam().endKind; ++k) {
        const CorpusKind& kind = kCorpusKinds[k];
        SCOPED_TRACE(std::string(kind.name) + " to " + format.name);
        const std::string source = SourceCorpus::get().path(kind);
        ASSERT_FALSE(source.empty());
        const Probed p = probe(source);
        const std::string output = out / (std::string(kind.file) + "." + format.extension);
        std::string why;
        ASSERT_TRUE(convert(defaults(format.format), source, p, output, &why)) << why;

        MediaInfo media(output);
        ASSERT_TRUE(media.ok());
        // Within 3 %, two frames of the output's rate and one of the
        // source's: converting the rate of a clip this short, or padding a
        // video stream that starts a frame after the sound to a constant
        // rate, moves its end by up to two frames (2.08 s for 2 s at 25 fps),
        // and a raised rate ends with the last source frame's start (0.9 s
        // for 1 s at 5 fps made 29.97): more than 3 % of 2 s.
        int rateNum = 0, rateDen = 0;
        std::sscanf(media.stream("video", "r_frame_rate").c_str(), "%d/%d", &rateNum, &rateDen);
        ASSERT_GT(rateNum, 0);
        ASSERT_GT(p.rate, 0);
        EXPECT_NEAR(videoLength(output), kind.seconds,
                    kind.seconds * 0.03 + 2.0 * rateDen / rateNum + 1 / p.rate);
        // The MP4 family keeps every sound track; the older formats the one
        // a player would play.
        const int tracks = format.format >= quelvo::FormatMp4 ? MediaInfo(source).streamCount("audio") : 1;
        EXPECT_EQ(media.streamCount("audio"), kind.sound ? tracks : 0);
        auto v = videoValues(output);
        EXPECT_EQ(std::atoi(v.at("width").c_str()) % 2, 0) << v.at("width");
        EXPECT_EQ(std::atoi(v.at("height").c_str()) % 2, 0) << v.at("height");
        EXPECT_EQ(v.count("rotation"), 0u);
        EXPECT_NE(v["color_transfer"], "smpte2084");
        if (format.keepsShape) {
            EXPECT_NEAR(shownAspect(v), double(kind.shownWidth) / kind.shownHeight, 0.015);
        }
    }
}

std::vector<FormatPart> formatParts()
{
    const size_t kinds = std::size(kCorpusKinds), part = (kinds + 2) / 3;
    std::vector<FormatPart> parts;
    for (const FormatCase& f : kFormats)
        for (size_t first = 0; first < kinds; first += part)
            parts.push_back({f, first, std::min(first + part, kinds)});
    return parts;
}

INSTANTIATE_TEST_SUITE_P(AllFormats, BrantixencSourcesToFormat, testing::ValuesIn(formatParts()),
                         [](const testing::TestParamInfo<FormatPart>& info) {
                             return std::string(info.param.format.name) + "_kinds" +
                                    std::to_string(info.param.firstKind + 1) + "to" +
                                    std::to_string(info.param.endKind);
                         });
