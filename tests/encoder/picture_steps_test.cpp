// What a source's picture needs, step by step: which steps a source and an
// output format call for, what each adds, and that a source needing none
// gets exactly the ffmpeg arguments it got before there were steps.

#include <gtest/gtest.h>

#include <algorithm>

#include "encoder/job/ArgumentParser.h"
#include "encoder/plan/FfmpegCommand.h"
#include "encoder/plan/PictureSteps.h"
#include "format_strings.h"

using namespace brantixenc;
using namespace encodertest;

namespace {

using Args = std::vector<std::string>;

SourceInfo source(int width, int height)
{
    SourceInfo s;
    s.readable = true;
    s.width = width;
    s.height = height;
    s.rateNum = 25;
    s.durationSeconds = 2;
    s.videoStream = 0;
    s.audioStream = 1;
    s.audioChannels = 2;
    s.audioSampleRate = 48000;
    return s;
}

// The kinds of source the steps tell apart.
struct Kind {
    const char* name;
    SourceInfo info;
};

SourceInfo plainPhone()
{
    SourceInfo s = source(1920, 1080);
    s.videoCodec = "h264";
    s.pixelFormat = "yuv420p";
    s.colorTransfer = "bt709";
    s.colorPrimaries = "bt709";
    s.fieldOrder = "progressive";
    return s;
}

SourceInfo upright()
{
    SourceInfo s = plainPhone();
    s.rotation = 90;
    return s;
}

SourceInfo hdr(const char* transfer)
{
    SourceInfo s = source(3840, 2160);
    s.videoCodec = "hevc";
    s.pixelFormat = "yuv420p10le";
    s.colorTransfer = transfer;
    s.colorPrimaries = "bt2020";
    s.fieldOrder = "progressive";
    return s;
}

SourceInfo camcorder()
{
    SourceInfo s = source(1920, 1080);
    s.videoCodec = "h264";
    s.fieldOrder = "tt";
    return s;
}

SourceInfo dv()
{
    SourceInfo s = source(720, 576);
    s.sarNum = 16;
    s.sarDen = 15;
    s.videoCodec = "dvvideo";
    return s;
}

Args translate(const std::string& options, const SourceInfo& info)
{
    std::string error;
    auto job = parseArguments(head("/in/a.mov", "/out/a.out") + options + tail(0, 3), &error);
    EXPECT_TRUE(job) << error;
    if (!job)
        return {};
    auto args = buildFfmpegArguments(*job, info, "/out/.tmp", 3, &error);
    EXPECT_TRUE(args) << error;
    return args.value_or(Args{});
}

std::string valueOf(const Args& args, const std::string& flag)
{
    auto it = std::find(args.begin(), args.end(), flag);
    return it == args.end() || it + 1 == args.end() ? "" : *(it + 1);
}

const FormatRow& formatRow(const char* name)
{
    for (const FormatRow& r : kFormatRows)
        if (std::string(r.name) == name)
            return r;
    for (const FormatRow& r : kMp4FamilyRows)
        if (std::string(r.name) == name)
            return r;
    ADD_FAILURE() << name;
    return kFormatRows[0];
}

const std::string kToneMap =
    "zscale=tin=smpte2084:pin=bt2020:min=bt2020nc:t=linear:npl=100,format=gbrpf32le,zscale=p=bt709,"
    "tonemap=tonemap=hable:desat=0,zscale=t=bt709:m=bt709:r=tv,format=yuv420p";
const std::string kDeinterlace = "bwdif=mode=send_frame:parity=auto:deint=interlaced";

}  // namespace

TEST(PictureSteps, TheDisplayedSizeIsTurnedAndSquare)
{
    struct Case {
        int width, height, sarNum, sarDen, rotation;
        DisplaySize shown;
    };
    const Case cases[] = {
        {1920, 1080, 0, 1, 0, {1920, 1080}},
        {1920, 1080, 1, 1, 90, {1080, 1920}},
        {1920, 1080, 0, 1, 270, {1080, 1920}},
        {1920, 1080, 0, 1, 180, {1920, 1080}},
        {720, 576, 16, 15, 0, {768, 576}},   // PAL DV, 4:3
        {720, 576, 64, 45, 0, {1024, 576}},  // PAL 16:9
        {720, 480, 32, 27, 0, {854, 480}},   // NTSC 16:9: 853.3 to the nearest even width
        {720, 480, 10, 11, 90, {480, 654}},  // NTSC 4:3, turned
        {321, 241, 0, 1, 0, {321, 241}},     // odd sizes are shown as they are
    };
    for (const Case& c : cases) {
        SourceInfo s = source(c.width, c.height);
        s.sarNum = c.sarNum;
        s.sarDen = c.sarDen;
        s.rotation = c.rotation;
        EXPECT_EQ(displaySize(s), c.shown) << c.width << "x" << c.height << " " << c.sarNum << ":" << c.sarDen << " "
                                           << c.rotation;
        const ProbeValues v = probeValues(s);
        EXPECT_EQ(v.width, c.shown.width);
        EXPECT_EQ(v.height, c.shown.height);
    }
}

TEST(PictureSteps, EachStepIsDecidedFromTheSourceAndTheOutput)
{
    struct Case {
        const char* source;
        SourceInfo info;
        const char* row;  // of format_strings.h
        std::vector<PictureStep> steps;
    };
    SourceInfo mirrored = plainPhone();
    mirrored.mirrored = true;
    SourceInfo unknownOrder = plainPhone();
    unknownOrder.fieldOrder = "";
    SourceInfo bottomFirst = camcorder();
    bottomFirst.fieldOrder = "bb";
    using S = PictureStep;
    const Case cases[] = {
        {"plain", plainPhone(), "Mp4H264Aac", {}},
        {"plain", plainPhone(), "DvdPalAc3", {}},
        {"upright", upright(), "Mp4H264Aac", {S::Turn}},
        {"upright", upright(), "AviDivxMp3", {S::Turn}},
        {"mirrored", mirrored, "WmvWmav2", {S::Turn}},
        {"PQ", hdr("smpte2084"), "WebmVp9Vorbis", {S::ToneMap}},
        {"HLG", hdr("arib-std-b67"), "VcdPal", {S::ToneMap}},
        {"camcorder", camcorder(), "Mp4H264Aac", {S::Deinterlace}},
        {"camcorder", camcorder(), "AviXvidAc3", {S::Deinterlace}},
        {"camcorder", camcorder(), "AsfMsmpeg4Wmav1", {S::Deinterlace}},
        {"camcorder", camcorder(), "WmvWmav1", {S::Deinterlace}},
        {"camcorder", camcorder(), "MkvVp9Ac3", {S::Deinterlace}},
        {"camcorder bottom first", bottomFirst, "Mpeg1", {S::Deinterlace}},
        // The disc formats and MPEG-2 keep what they wrote before.
        {"camcorder", camcorder(), "Mpeg2", {}},
        {"camcorder", camcorder(), "VcdNtsc", {}},
        {"camcorder", camcorder(), "SvcdNtsc", {}},
        {"camcorder", camcorder(), "DvdNtscMp2", {}},
        {"DV", dv(), "AviDivxAc3", {S::Deinterlace, S::Square}},
        {"DV", dv(), "DvdPalAc3", {S::Square}},
        // No field order and no codec that flags its frames: taken as progressive.
        {"unknown order", unknownOrder, "Mp4H264Aac", {}},
    };
    const PictureStep all[] = {S::Deinterlace, S::ToneMap, S::Turn, S::Square};
    for (const Case& c : cases) {
        std::string error;
        auto job = parseArguments(head("/a", "/b") + formatRow(c.row).options + tail(0, 3), &error);
        ASSERT_TRUE(job) << error;
        auto args = buildFfmpegArguments(*job, c.info, "/t", 3, &error);
        ASSERT_TRUE(args) << error;
        const PictureOutput output{*job, valueOf(*args, "-f"), "bicubic"};
        std::vector<PictureStep> needed;
        for (PictureStep s : all)
            if (pictureStepNeeded(s, c.info, output))
                needed.push_back(s);
        EXPECT_EQ(needed, c.steps) << c.source << " to " << c.row;
    }
}

TEST(PictureSteps, EachStepAddsItsFiltersAndHandsOnItsPicture)
{
    EncoderJob job;
    job.videoEncoder = "x264";
    const PictureOutput output{job, "mp4", "bicubic"};
    struct Case {
        const char* name;
        PictureStep step;
        SourceInfo info;
        std::vector<std::string> filters;
        bool bt709Tags;
        int width, height;
        double displayAspect;
    };
    SourceInfo hlg = hdr("arib-std-b67");
    const Case cases[] = {
        {"deinterlace", PictureStep::Deinterlace, camcorder(), {kDeinterlace}, false, 1920, 1080, 16.0 / 9},
        {"tone map PQ", PictureStep::ToneMap, hdr("smpte2084"),
         {"zscale=tin=smpte2084:pin=bt2020:min=bt2020nc:t=linear:npl=100", "format=gbrpf32le", "zscale=p=bt709",
          "tonemap=tonemap=hable:desat=0", "zscale=t=bt709:m=bt709:r=tv", "format=yuv420p"},
         true, 3840, 2160, 16.0 / 9},
        {"tone map HLG", PictureStep::ToneMap, hlg,
         {"zscale=tin=arib-std-b67:pin=bt2020:min=bt2020nc:t=linear:npl=100", "format=gbrpf32le", "zscale=p=bt709",
          "tonemap=tonemap=hable:desat=0", "zscale=t=bt709:m=bt709:r=tv", "format=yuv420p"},
         true, 3840, 2160, 16.0 / 9},
        // ffmpeg turns the picture itself; the step only follows it.
        {"turn", PictureStep::Turn, upright(), {}, false, 1080, 1920, 9.0 / 16},
        {"square", PictureStep::Square, dv(), {"scale=768:576:flags=bicubic"}, false, 768, 576, 4.0 / 3},
    };
    for (const Case& c : cases) {
        PicturePlan plan;
        const double sar = c.info.sarNum > 0 ? double(c.info.sarNum) / c.info.sarDen : 1.0;
        plan.shape = {c.info.width, c.info.height, c.info.width * sar / c.info.height};
        ASSERT_TRUE(pictureStepNeeded(c.step, c.info, output)) << c.name;
        applyPictureStep(c.step, c.info, output, plan);
        EXPECT_EQ(plan.filters, c.filters) << c.name;
        EXPECT_EQ(plan.bt709Tags, c.bt709Tags) << c.name;
        EXPECT_EQ(plan.shape.width, c.width) << c.name;
        EXPECT_EQ(plan.shape.height, c.height) << c.name;
        EXPECT_NEAR(plan.shape.displayAspect, c.displayAspect, 1e-9) << c.name;
    }

    struct EvenCase {
        PictureShape in;
        std::string filter;
        int width, height;
    };
    const EvenCase evens[] = {
        {{320, 240, 4.0 / 3}, "", 320, 240},
        {{321, 241, 321.0 / 241}, "crop=320:240:0:0", 320, 240},
        {{321, 240, 321.0 / 240}, "crop=320:240:0:0", 320, 240},
        {{1080, 1919, 1080.0 / 1919}, "crop=1080:1918:0:0", 1080, 1918},
    };
    for (const EvenCase& e : evens) {
        PictureShape shape = e.in;
        const double sar = shape.displayAspect * shape.height / shape.width;
        EXPECT_EQ(evenSizeFilter(shape), e.filter);
        EXPECT_EQ(shape.width, e.width);
        EXPECT_EQ(shape.height, e.height);
        EXPECT_NEAR(shape.displayAspect * shape.height / shape.width, sar, 1e-12);  // the pixels keep their shape
    }
}

// The whole filter chain for the sources that need something, with the
// window's own strings for them (the scale numbers follow the reported,
// displayed size).
TEST(PictureSteps, TheChainTurnsAndSquaresBeforeTheWindowsScaleAndExpand)
{
    const std::string mp4 = formatRow("Mp4H264Aac").options;  // Original size
    SourceInfo odd = source(321, 241);
    SourceInfo dvTurned = dv();
    dvTurned.rotation = 270;
    // A 4:4:4 HDR screen capture of odd size: evened before the tone map
    // makes it 4:2:0, turned or not.
    SourceInfo oddHdr = hdr("smpte2084");
    oddHdr.width = 321;
    oddHdr.height = 241;
    oddHdr.pixelFormat = "yuv444p10le";
    SourceInfo oddHdrTurned = oddHdr;
    oddHdrTurned.rotation = 90;
    const std::string evenFirst = "crop=trunc(iw/2)*2:trunc(ih/2)*2:0:0,";
    struct Case {
        const char* name;
        std::string options;
        SourceInfo info;
        std::string filters;
    };
    const Case cases[] = {
        // Upright phone at Original: ffmpeg's turn, then square pixels.
        {"upright original", mp4, upright(), "setsar=1/1"},
        // 1280 x 720 with the letter box: 720 lines, the width follows the
        // upright picture (405 rounded up to even, its pixels a hair narrow
        // so that it keeps its exact shape), centred.
        {"upright pillar box", mp4 + " -vf scale=-3:720,harddup,expand=1280:720", upright(),
         "scale=406:720:flags=bicubic,pad=1280:720:437:0:black,setsar=254/255"},
        // Without the letter box it fills the frame and keeps its shape on
        // screen (81/256 in the nearest terms up to 255).
        {"upright stretched", mp4 + " -vf scale=1280:720,harddup", upright(),
         "scale=1280:720:flags=bicubic,setsar=56/177"},
        // DV at Original: 4:3 in square pixels.
        {"DV original", mp4, dv(), "bwdif=mode=send_frame:parity=auto:deint=interlaced,scale=768:576:flags=bicubic,"
                                   "setsar=1/1"},
        // DV at 1280 x 720 with the letter box: a 960 px picture, square.
        {"DV pillar box", mp4 + " -vf scale=-3:720,harddup,expand=1280:720", dv(),
         kDeinterlace + ",scale=960:720:flags=bicubic,pad=1280:720:160:0:black,setsar=1/1"},
        // Turned and non-square: the turned picture's height is scaled.
        {"DV turned", mp4, dvTurned, kDeinterlace + ",scale=576:768:flags=bicubic,setsar=1/1"},
        {"odd original", mp4, odd, "crop=320:240:0:0,setsar=1/1"},
        {"odd to a listed size", mp4 + " -vf scale=320:240,harddup", odd, "scale=320:240:flags=bicubic,setsar=1/1"},
        {"HDR original", mp4, hdr("smpte2084"), kToneMap + ",setsar=1/1"},
        {"odd HDR original", mp4, oddHdr, evenFirst + kToneMap + ",setsar=1/1"},
        {"odd HDR turned", mp4, oddHdrTurned, evenFirst + kToneMap + ",setsar=1/1"},
        {"odd HDR to a listed size", mp4 + " -vf scale=320:240,harddup", oddHdr,
         evenFirst + kToneMap + ",scale=320:240:flags=bicubic,setsar=1/1"},
        {"camcorder to DVD", formatRow("DvdPalAc3").options, camcorder(),
         "scale=720:576:flags=bicubic,setsar=64/45"},
        {"camcorder to AVI", formatRow("AviDivxMp3").options, camcorder(),
         kDeinterlace + ",scale=320:240:flags=bicubic,setsar=4/3"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(valueOf(translate(c.options, c.info), "-vf"), c.filters) << c.name;

    Args tonemapped = translate(mp4, hdr("arib-std-b67"));
    EXPECT_EQ(valueOf(tonemapped, "-color_primaries"), "bt709");
    EXPECT_EQ(valueOf(tonemapped, "-color_trc"), "bt709");
    EXPECT_EQ(valueOf(tonemapped, "-colorspace"), "bt709");
    // ffmpeg's own turn clears the flag in the output: nothing asks it to keep it.
    Args turned = translate(mp4, upright());
    EXPECT_EQ(std::find(turned.begin(), turned.end(), "-noautorotate"), turned.end());
}

// A source that needs no step gets the arguments it got before the steps
// existed, byte for byte, for every format: no filter, no output option.
TEST(PictureSteps, SourcesThatNeedNothingGetTheArgumentsOfBefore)
{
    SourceInfo bare = source(640, 360);  // what a probe knew before
    auto plain = [&](auto change) {
        SourceInfo s = bare;
        change(s);
        return s;
    };
    const struct {
        const char* name;
        SourceInfo info;
    } kinds[] = {
        {"H.264 phone clip", plain([](SourceInfo& s) {
             s.videoCodec = "h264";
             s.pixelFormat = "yuv420p";
             s.colorTransfer = "bt709";
             s.colorPrimaries = "bt709";
             s.fieldOrder = "progressive";
         })},
        {"old AVI", plain([](SourceInfo& s) { s.videoCodec = "mpeg4"; })},
        {"10-bit SDR ProRes", plain([](SourceInfo& s) {
             s.videoCodec = "prores";
             s.pixelFormat = "yuv422p10le";
             s.colorTransfer = "bt709";
         })},
        {"square pixels said aloud", plain([](SourceInfo& s) {
             s.sarNum = 1;
             s.sarDen = 1;
         })},
        {"no turn in its matrix", plain([](SourceInfo& s) { s.rotation = 0; })},
        {"progressive MPEG-2", plain([](SourceInfo& s) {
             s.videoCodec = "mpeg2video";
             s.fieldOrder = "progressive";
         })},
    };
    std::vector<FormatRow> rows(std::begin(kFormatRows), std::end(kFormatRows));
    rows.insert(rows.end(), std::begin(kMp4FamilyRows), std::end(kMp4FamilyRows));
    for (const FormatRow& row : rows) {
        const Args before = translate(row.options, bare);
        ASSERT_FALSE(before.empty()) << row.name;
        const std::string filters = valueOf(before, "-vf");
        EXPECT_EQ(filters.find("bwdif"), std::string::npos) << row.name;
        EXPECT_EQ(filters.find("zscale"), std::string::npos) << row.name;
        EXPECT_EQ(filters.find("crop"), std::string::npos) << row.name;
        for (const auto& k : kinds)
            EXPECT_EQ(translate(row.options, k.info), before) << k.name << " to " << row.name;
    }
}
