#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <numeric>

#include "encoder/job/ArgumentParser.h"
#include "encoder/plan/FfmpegArguments.h"
#include "encoder/plan/FfmpegCommand.h"
#include "encoder/plan/SizeLimit.h"
#include "format_strings.h"

using namespace brantixenc;
using namespace encodertest;

namespace {

using Args = std::vector<std::string>;

// The bytes a plan's rates make over the whole length, with the container's share.
double plannedBytes(const FitRequest& r, const FitPlan& p)
{
    const int sound = std::accumulate(p.soundKbps.begin(), p.soundKbps.end(), 0);
    return (p.videoKbps + sound) * 1000.0 / 8 * r.durationSeconds +
           double(containerOverheadBytes(r.durationSeconds, r.fps, int(p.soundKbps.size())));
}

FitRequest request(int mb, double seconds, std::vector<int> sound, int w, int h, double fps = 25)
{
    FitRequest r;
    r.limitBytes = mb * kBytesPerMb;
    r.durationSeconds = seconds;
    r.soundKbps = std::move(sound);
    r.width = w;
    r.height = h;
    r.fps = fps;
    return r;
}

}  // namespace

TEST(SizeLimitPlan, RatesFillTheLimitWithEverySoundTrackCounted)
{
    struct Case {
        const char* name;
        FitRequest r;
        std::vector<int> sound;  // what the plan keeps
        int height;              // 0: the picture stays as it is
    };
    const Case cases[] = {
        {"roomy 1080p", request(25, 20, {128}, 1920, 1080), {128}, 0},
        {"three tracks", request(25, 20, {128, 128, 128}, 1920, 1080), {128, 128, 128}, 0},
        {"no sound", request(5, 20, {}, 1280, 720), {}, 0},
        // 366 kbit/s in all: 256 leaves the picture too little, one step
        // down (224) is enough and the picture keeps its size.
        {"sound one step down", request(1, 20, {256}, 640, 360), {224}, 0},
        // 1080p at 1 MB for 20 s: the sound goes to its floor and the
        // picture to 540 lines.
        {"picture smaller", request(1, 20, {128}, 1920, 1080), {48}, 540},
        {"many hours into a lot", request(100000, 3 * 3600, {160, 160}, 3840, 2160, 60), {160, 160}, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const FitPlan p = planFit(c.r);
        ASSERT_TRUE(p.fits) << p.reason;
        EXPECT_EQ(p.soundKbps, c.sound);
        EXPECT_EQ(p.height, c.height);
        if (c.height > 0) {
            EXPECT_EQ(p.width % 2, 0);
            EXPECT_NEAR(double(p.width) / p.height, double(c.r.width) / c.r.height, 0.01);
            EXPECT_GE(p.videoKbps, minimumVideoKbps(p.width, p.height, c.r.fps));
        }
        // Aimed inside the band, with room for the encoder's drift both ways.
        const double bytes = plannedBytes(c.r, p);
        EXPECT_LE(bytes, 0.96 * double(c.r.limitBytes));
        EXPECT_GE(bytes, 0.93 * double(c.r.limitBytes));
    }
    // Each extra track's bitrate and its packets come out of the picture's share.
    const int one = planFit(request(25, 20, {128}, 1920, 1080)).videoKbps;
    const int three = planFit(request(25, 20, {128, 128, 128}, 1920, 1080)).videoKbps;
    EXPECT_NEAR(one - three, 256 + 2 * 50 * 12 * 8 / 1000.0, 1.5);
}

TEST(SizeLimitPlan, WhatCannotFitIsRefusedWithTheSizeItNeeds)
{
    struct Case {
        const char* name;
        FitRequest r;
        const char* reason;
    };
    const Case cases[] = {
        {"ten minutes of 720p into 1 MB", request(1, 600, {128}, 1280, 720),
         "it does not fit in 1 MB: its 600 s need at least"},
        {"an hour without sound into 1 MB", request(1, 3600, {}, 640, 480),
         "it does not fit in 1 MB: its 3600 s need at least"},
        {"length unknown", request(5, -1, {128}, 640, 480), "its length is not known"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const FitPlan p = planFit(c.r);
        EXPECT_FALSE(p.fits);
        EXPECT_EQ(p.reason.rfind(c.reason, 0), 0u) << p.reason;
    }
    // The size named is one that does fit.
    const FitPlan refused = planFit(request(1, 600, {128}, 1280, 720));
    const std::string need = refused.reason.substr(refused.reason.rfind("least ") + 6);
    const int mb = int(std::ceil(std::stod(need)));
    EXPECT_TRUE(planFit(request(mb, 600, {128}, 1280, 720)).fits) << refused.reason;
    EXPECT_FALSE(planFit(request(mb - 1, 600, {128}, 1280, 720)).fits);
}

TEST(SizeLimitPlan, PictureNeverGoesBelowWhatTheEncoderTakes)
{
    // 100 s of 320 x 240 in 1 MB: only 144 lines get enough.
    FitRequest r = request(1, 100, {128}, 320, 240);
    FitPlan p = planFit(r);
    ASSERT_TRUE(p.fits) << p.reason;
    EXPECT_EQ(std::pair(p.width, p.height), std::pair(192, 144));
    // An encoder that takes nothing that small: refused rather than shrunk.
    r.minimumSide = 150;
    p = planFit(r);
    EXPECT_FALSE(p.fits);
    EXPECT_NE(p.reason.find("does not fit in 1 MB"), std::string::npos) << p.reason;
}

TEST(SizeLimitPlan, CorrectionsAimBackIntoTheBand)
{
    const FitRequest r = request(5, 20, {128}, 1280, 720);
    const FitPlan p = planFit(r);
    ASSERT_TRUE(p.fits);
    struct Case {
        double resultShare;  // of the limit
        bool lower;
    };
    for (const Case c : {Case{1.02, true}, Case{1.001, true}, Case{1.3, true}, Case{0.8, false}, Case{0.5, false}}) {
        SCOPED_TRACE(c.resultShare);
        const int next = correctedVideoKbps(r, p, int64_t(c.resultShare * double(r.limitBytes)));
        if (c.lower) {
            EXPECT_LE(next, int(p.videoKbps * 0.97));
        } else {
            EXPECT_GT(next, p.videoKbps);
        }
    }
    // Just over the limit still comes down by a margin.
    EXPECT_LT(correctedVideoKbps(r, p, r.limitBytes + 1), p.videoKbps);
    EXPECT_TRUE(withinBand(r.limitBytes, r.limitBytes));
    EXPECT_TRUE(withinBand(r.limitBytes, r.limitBytes * 9 / 10));
    EXPECT_FALSE(withinBand(r.limitBytes, r.limitBytes + 1));
    EXPECT_FALSE(withinBand(r.limitBytes, r.limitBytes * 9 / 10 - 1));
}

TEST(SizeLimitCommand, SoundRatesAreReadFromThePlan)
{
    auto track = [](std::optional<int> kbps, bool copy = false) {
        SoundTrackPlan t;
        t.kbps = kbps;
        t.copy = copy;
        return t;
    };
    struct Case {
        std::vector<SoundTrackPlan> sound;
        std::vector<int> kbps;
    };
    const Case cases[] = {
        {{track(160)}, {160}},
        {{track(96), track(64), track(128)}, {96, 64, 128}},
        {{track(std::nullopt, true)}, {}},
        {{track(96), track(std::nullopt, true), track(std::nullopt)}, {96}},
        {{}, {}},
    };
    for (const Case& c : cases) {
        FfmpegPlan plan;
        plan.sound = c.sound;
        EXPECT_EQ(soundBitrates(plan), c.kbps);
    }

}

// A picture made smaller to fit keeps the shape it is shown in: a phone's
// portrait clip stays upright with square pixels, an anamorphic one keeps
// its display aspect.
TEST(SizeLimitCommand, APictureMadeSmallerKeepsItsShape)
{
    struct Case {
        const char* name;
        int width, height, rotation, sarNum, sarDen;
        const char* sampleAspect;
    };
    const Case cases[] = {
        {"landscape", 1920, 1080, 0, 1, 1, "1/1"},
        {"phone, turned", 1280, 720, 90, 1, 1, "1/1"},
        {"anamorphic", 720, 576, 0, 64, 45, "1/1"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SourceInfo s;
        s.readable = true;
        s.width = c.width;
        s.height = c.height;
        s.rotation = c.rotation;
        s.sarNum = c.sarNum;
        s.sarDen = c.sarDen;
        s.rateNum = 30;
        s.durationSeconds = 60;
        s.videoStream = 0;
        s.audioStream = 1;
        s.audioChannels = 2;
        s.audioSampleRate = 48000;
        std::string error;
        auto job = parseArguments(head("/in/a.mov", "/out/a.mp4") +
                                      " -ovc x264 -x264encopts crf=22:preset=veryfast:sizelimit=1 -oac lavc"
                                      " -lavcopts acodec=aac:abitrate=128 -of lavf -lavfopts format=mp4" +
                                      tail(0, 3),
                                  &error);
        ASSERT_TRUE(job) << error;
        const auto base = buildFfmpegCommand(*job, s, "/out/.tmp.part", 3, &error);
        ASSERT_TRUE(base) << error;
        // As players show it: turned, square pixels.
        const DisplaySize shown = displaySize(s);
        const FitPlan fit = planFit(fitRequest(base->plan, kBytesPerMb, s));
        ASSERT_TRUE(fit.fits) << fit.reason;
        ASSERT_GT(fit.height, 0) << "1 MB for a minute makes the picture smaller";
        // Upright stays upright, and the smaller picture has the shape shown.
        EXPECT_EQ(fit.width < fit.height, shown.width < shown.height);
        EXPECT_NEAR(double(fit.width) / fit.height, double(shown.width) / shown.height, 0.01);
        const Args a = renderArguments(passPlan(base->plan, fit, Pass::Second, "/tmp/st/pass"));
        const auto vf = std::find(a.begin(), a.end(), "-vf");
        ASSERT_NE(vf, a.end());
        const std::string scale = "scale=" + std::to_string(fit.width) + ":" + std::to_string(fit.height);
        const std::string chain = *(vf + 1);
        EXPECT_NE(chain.find(scale), std::string::npos) << chain;
        // The pixel aspect comes last, after the scale it describes.
        EXPECT_EQ(chain.substr(chain.rfind(',') + 1), std::string("setsar=") + c.sampleAspect) << chain;
    }
}

TEST(SizeLimitCommand, PassesReplaceTheQualityByTheRate)
{
    SourceInfo s;
    s.readable = true;
    s.width = 1280;
    s.height = 720;
    s.rateNum = 25;
    s.durationSeconds = 20;
    s.videoStream = 0;
    s.audioStream = 1;
    s.audioChannels = 2;
    s.audioSampleRate = 48000;
    FitPlan plan;
    plan.fits = true;
    plan.videoKbps = 1234;
    plan.soundKbps = {64};
    plan.width = 640;
    plan.height = 360;
    struct Case {
        const char* ovc;
        const char* codec;
        bool twoPass;
    };
    const Case cases[] = {{"x264 -x264encopts crf=22:preset=veryfast", "libx264", true},
                          {"x265 -x265encopts crf=24:preset=superfast", "libx265", true},
                          {"svtav1 -svtav1encopts crf=30:preset=11", "libsvtav1", false},
                          {"vp9 -vp9encopts crf=31:preset=5", "libvpx-vp9", true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.codec);
        std::string error;
        auto job = parseArguments(head("/in/a.mov", "/out/a.mp4") + " -ovc " + c.ovc +
                                      ":sizelimit=5 -oac lavc -lavcopts acodec=aac:abitrate=160"
                                      " -of lavf -lavfopts format=mkv -endpos 9:0:0 0 3",
                                  &error);
        ASSERT_TRUE(job) << error;
        const auto base = buildFfmpegCommand(*job, s, "/out/.tmp.part", 3, &error);
        ASSERT_TRUE(base) << error;
        EXPECT_EQ(base->plan.video.codec, c.codec);
        EXPECT_EQ(twoPassCodec(c.codec), c.twoPass);

        const Args preset = renderArguments(presetPlan(base->plan, 5 * kBytesPerMb));
        EXPECT_EQ(std::count(preset.begin(), preset.end(), "-fs"), 1);
        EXPECT_EQ(preset.back(), renderArguments(base->plan).back());

        for (Pass pass : {Pass::Only, Pass::First, Pass::Second}) {
            const Args a = renderArguments(passPlan(base->plan, plan, pass, "/tmp/st/pass"));
            auto value = [&](const std::string& flag) {
                auto it = std::find(a.begin(), a.end(), flag);
                return it == a.end() || it + 1 == a.end() ? std::string("(none)") : *(it + 1);
            };
            EXPECT_EQ(std::count(a.begin(), a.end(), "-crf"), 0);
            EXPECT_EQ(std::count(a.begin(), a.end(), "-b:v"), 1);
            EXPECT_EQ(value("-b:v"), "1234k");
            EXPECT_NE(value("-vf").find("scale=640:360,setsar="), std::string::npos) << value("-vf");
            // Both passes see the same frames: Matroska's own choice, said out loud.
            EXPECT_EQ(value("-fps_mode"), "vfr");
            const std::string n = pass == Pass::First ? "1" : "2";
            if (pass == Pass::Only) {
                EXPECT_EQ(value("-pass"), "(none)");
            } else if (std::string(c.codec) == "libx265") {
                EXPECT_NE(value("-x265-params").find("log-level=error:pass=" + n + ":stats=/tmp/st/pass.x265"),
                          std::string::npos)
                    << value("-x265-params");
            } else {
                EXPECT_EQ(value("-pass"), n);
                EXPECT_EQ(value("-passlogfile"), "/tmp/st/pass");
            }
            if (pass == Pass::First) {
                // No file and no sound: the statistics are the pass's only result.
                EXPECT_EQ(Args(a.end() - 4, a.end()), (Args{"-an", "-f", "null", "-"}));
                EXPECT_EQ(std::count(a.begin(), a.end(), "file:/out/.tmp.part"), 0);
            } else {
                EXPECT_EQ(value("-b:a"), "64k");
                EXPECT_EQ(a.back(), "file:/out/.tmp.part");
            }
        }
    }
}

// Sizes that do not follow the rate in proportion (SVT-AV1 on grain: the
// tries of a 5 MB fit as they came out): once tries lie on both sides of the
// limit, each next rate lies strictly between the best under and the lowest
// over, where the straight line between them meets the aim.
TEST(SizeLimitPlan, TriesOnBothSidesNarrowTheRateBetweenThem)
{
    const FitRequest r = request(5, 20, {160}, 1920, 1080);
    FitPlan p = planFit(r);
    ASSERT_TRUE(p.fits);
    FitSearch search(r);
    struct Step {
        int kbps;
        int64_t bytes;
    };
    // 54 %, then 137 %, then 79 %, then 116 %: a proportional correction
    // swings between them; the search closes in.
    const Step steps[] = {{1724, 2709340}, {3270, 6829219}, {2206, 3954750}, {2704, 5788038}};
    int low = 0, high = 1 << 30;
    for (const Step& s : steps) {
        p.videoKbps = s.kbps;
        (s.bytes <= r.limitBytes ? low : high) = s.kbps;
        const int next = search.next(p, s.bytes);
        SCOPED_TRACE(s.kbps);
        if (high < (1 << 30)) {
            EXPECT_GT(next, low);
            EXPECT_LT(next, high);
        }
    }
    // Between 2206 (3.95 MB) and 2704 (5.79 MB) the line meets 4.75 MB at 2422.
    p.videoKbps = 2704;
    EXPECT_NEAR(search.next(p, 5788038), 2422, 2);
    ASSERT_TRUE(search.bestUnder().has_value());
    EXPECT_EQ(search.bestUnder()->videoKbps, 2206);
    // Nothing left between two neighbouring rates.
    FitSearch tight(r);
    p.videoKbps = 2000;
    tight.next(p, r.limitBytes / 2);
    p.videoKbps = 2001;
    EXPECT_EQ(tight.next(p, r.limitBytes + 1), 0);
}
