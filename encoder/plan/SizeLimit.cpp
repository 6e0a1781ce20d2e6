#include "encoder/plan/SizeLimit.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <limits>
#include <string_view>

#include "encoder/plan/FfmpegCommand.h"

namespace brantixenc {

namespace {

// The share of the limit the rates aim at: two-pass encoders land within a
// few per cent of their rate, which keeps them between 90 % and 100 %.
constexpr double kAim = 0.95;
// The steps the sound's bitrate goes down by, and the last one: below it
// speech still carries but music falls apart.
constexpr int kSoundLadder[] = {320, 256, 224, 192, 160, 128, 112, 96, 80, 64, 48};
constexpr int kSoundFloorKbps = 48;
// Below this many bits per pixel and frame a picture turns to blocks: the
// picture is made smaller rather than starved.
constexpr double kMinBitsPerPixel = 0.02;
constexpr int kVideoFloorKbps = 16;
// The sizes of the shorter side a picture is made smaller to, in turn: a
// portrait picture keeps its shape as a landscape one does.
constexpr int kSmallerSides[] = {1080, 720, 540, 480, 360, 270, 240, 180, 144};
constexpr double kUnknownFps = 30;

int lowerSound(int kbps, int floor)
{
    if (kbps <= floor)
        return kbps;
    for (int step : kSoundLadder)
        if (step < kbps)
            return std::max(step, floor);
    return kbps;
}

int soundFloor(const FitRequest& r, size_t track)
{
    return track < r.soundFloorKbps.size() ? r.soundFloorKbps[track] : kSoundFloorKbps;
}

int videoCeiling(const FitRequest& r)
{
    return r.videoRange.ceilingKbps > 0 ? r.videoRange.ceilingKbps : std::numeric_limits<int>::max();
}

// The other side for a shorter side of newShort, rounded to even.
int evenOther(int shortSide, int longSide, int newShort)
{
    const int other = int(std::lround(double(longSide) * newShort / shortSide));
    return std::max(2, other - other % 2);
}

int64_t soundBytes(const std::vector<int>& kbps, double seconds)
{
    int64_t sum = 0;
    for (int k : kbps)
        sum += k;
    return int64_t(double(sum) * 1000 / 8 * seconds);
}

// Tenths of a MB, for a reason written without the locale.
std::string megabytes(double bytes)
{
    const int64_t tenths = int64_t(std::ceil(bytes / (kBytesPerMb / 10)));
    std::string text = std::to_string(tenths / 10);
    if (tenths % 10 != 0)
        text += "." + std::to_string(tenths % 10);
    return text;
}

}  // namespace

int64_t containerOverheadBytes(double durationSeconds, double fps, int soundTracks)
{
    if (!(fps > 0))
        fps = kUnknownFps;
    // About 50 sound packets a second per track (48 kHz in 1024-sample
    // frames), and about 12 bytes of index and framing for each packet.
    const double packets = durationSeconds * (fps + 50.0 * soundTracks);
    return 16000 + int64_t(packets * 12);
}

int minimumVideoKbps(int width, int height, double fps)
{
    if (!(fps > 0))
        fps = kUnknownFps;
    const double kbps = double(width) * height * fps * kMinBitsPerPixel / 1000;
    return std::max(kVideoFloorKbps, int(std::ceil(kbps)));
}

FitPlan planFit(const FitRequest& r)
{
    FitPlan plan;
    plan.soundKbps = r.soundKbps;
    if (!(r.durationSeconds > 0) || r.limitBytes <= 0) {
        plan.reason = "its length is not known, so no rate can be worked out";
        return plan;
    }
    const int tracks = int(r.soundKbps.size());
    const double budgetBytes = double(r.limitBytes) * kAim -
                               double(containerOverheadBytes(r.durationSeconds, r.fps, tracks)) -
                               double(r.fixedBytes);
    if (r.fixedBytes > 0 && double(r.fixedBytes) >= double(r.limitBytes) * kAim) {
        plan.reason = "it does not fit in " + megabytes(double(r.limitBytes)) + " MB: " + r.fixedWhat +
                      " alone take " + megabytes(double(r.fixedBytes)) + " MB";
        plan.fixedOverLimit = true;
        return plan;
    }
    const double totalKbps = budgetBytes * 8 / 1000 / r.durationSeconds;
    auto videoLeft = [&] {
        double sound = 0;
        for (int k : plan.soundKbps)
            sound += k;
        return totalKbps - sound;
    };

    int width = r.width, height = r.height;
    // The sound gives way first, step by step, as long as the picture would
    // fall apart.
    while (videoLeft() < minimumVideoKbps(width, height, r.fps)) {
        bool lowered = false;
        for (size_t t = 0; t < plan.soundKbps.size(); ++t) {
            int& k = plan.soundKbps[t];
            const int lower = lowerSound(k, soundFloor(r, t));
            lowered = lowered || lower < k;
            k = lower;
        }
        if (!lowered)
            break;
    }
    // Then the picture is made smaller, to the largest size the rate holds.
    if (videoLeft() < minimumVideoKbps(width, height, r.fps)) {
        const bool portrait = r.width < r.height;
        const int shortSide = portrait ? r.width : r.height;
        const int longSide = portrait ? r.height : r.width;
        for (int side : kSmallerSides) {
            if (side >= shortSide)
                continue;
            const int other = evenOther(shortSide, longSide, side);
            const int w = portrait ? side : other;
            const int h = portrait ? other : side;
            if (std::min(w, h) < r.minimumSide)
                break;
            width = w;
            height = h;
            if (videoLeft() >= minimumVideoKbps(w, h, r.fps))
                break;
        }
    }
    if (width != r.width || height != r.height) {
        plan.width = width;
        plan.height = height;
    }
    const int minimum = minimumVideoKbps(width, height, r.fps);
    if (videoLeft() < minimum) {
        double need = double(soundBytes(plan.soundKbps, r.durationSeconds)) +
                      double(minimum) * 1000 / 8 * r.durationSeconds +
                      double(containerOverheadBytes(r.durationSeconds, r.fps, tracks)) + double(r.fixedBytes);
        need /= kAim;
        plan.reason = "it does not fit in " + megabytes(double(r.limitBytes)) + " MB: its " +
                      std::to_string(std::llround(r.durationSeconds)) + " s need at least " +
                      megabytes(need) + " MB";
        // What is left is below what a moving picture needs, but a still
        // one may make do with it.
        const int left = int(std::floor(videoLeft()));
        plan.videoKbps = left >= std::max(r.videoRange.floorKbps, kVideoFloorKbps) ? std::min(left, videoCeiling(r)) : 0;
        return plan;
    }
    plan.fits = true;
    plan.videoKbps = std::min(int(std::floor(videoLeft())), videoCeiling(r));
    return plan;
}

int correctedVideoKbps(const FitRequest& r, const FitPlan& plan, const TryResult& result)
{
    double rest, got;
    if (result.pictureBytes > 0 && result.pictureBytes <= result.bytes) {
        rest = double(result.bytes - result.pictureBytes);
        got = double(result.pictureBytes);
    } else {
        rest = double(soundBytes(plan.soundKbps, r.durationSeconds)) +
               double(containerOverheadBytes(r.durationSeconds, r.fps, int(plan.soundKbps.size()))) +
               double(r.fixedBytes);
        got = double(result.bytes) - rest;
    }
    const double wanted = double(r.limitBytes) * kAim - rest;
    if (wanted <= 0)
        return 0;  // what the picture does not take is already too much
    double next = got > 0 ? plan.videoKbps * wanted / got : plan.videoKbps * 0.5;
    // Over the limit, the next try is lower by a margin the encoder cannot
    // drift across.
    if (result.bytes > r.limitBytes)
        next = std::min(next, plan.videoKbps * 0.97);
    const int kbps = int(std::min(std::floor(next), double(videoCeiling(r))));
    return kbps >= std::max(r.videoRange.floorKbps, kVideoFloorKbps / 2) ? kbps : 0;
}

int FitSearch::next(const FitPlan& plan, const TryResult& result)
{
    const int64_t bytes = result.bytes;
    const Try tried{plan.videoKbps, bytes};
    if (bytes <= request_.limitBytes) {
        if (!under_ || bytes > under_->bytes)
            under_ = tried;
    } else if (!over_ || tried.videoKbps < over_->videoKbps) {
        over_ = tried;
    }
    if (!under_ || !over_)
        return correctedVideoKbps(request_, plan, result);
    const int low = under_->videoKbps;
    const int high = over_->videoKbps;
    if (high - low < 2)
        return 0;  // no whole rate left between them
    const double aim = double(request_.limitBytes) * kAim;
    const double spread = double(over_->bytes - under_->bytes);
    const double kbps = low + (aim - double(under_->bytes)) * (high - low) / spread;
    return std::clamp(int(std::floor(kbps)), low + 1, high - 1);
}

bool withinBand(int64_t limitBytes, int64_t bytes)
{
    return bytes <= limitBytes && bytes * 10 >= limitBytes * 9;
}

std::vector<int> soundBitrates(const FfmpegPlan& plan)
{
    std::vector<int> kbps;
    for (const SoundTrackPlan& t : plan.sound)
        if (!t.copy && t.kbps)
            kbps.push_back(*t.kbps);
    return kbps;
}

FitRequest fitRequest(const FfmpegPlan& plan, int64_t limitBytes, const SourceInfo& source)
{
    FitRequest r;
    r.limitBytes = limitBytes;
    r.durationSeconds = source.durationSeconds;
    r.soundKbps = soundBitrates(plan);
    for (const SoundTrackPlan& t : plan.sound)
        if (!t.copy && t.kbps)
            r.soundFloorKbps.push_back(soundRateWithin(
                t.codec, std::max(kSoundFloorKbps, soundRateRange(t.codec, t.channelsIn, t.rateIn).floorKbps),
                t.channelsIn, t.rateIn));
    r.videoRange = videoRateRange(plan.video.codec);
    // Attached files go in as they are, whatever the rates.
    for (const AttachmentInfo& a : source.attachments)
        if (std::find(plan.maps.begin(), plan.maps.end(), a.stream) != plan.maps.end())
            r.fixedBytes += a.bytes;
    if (r.fixedBytes > 0)
        r.fixedWhat = "its attached files";
    r.width = plan.video.shape.width;
    r.height = plan.video.shape.height;
    if (plan.video.frameRate && plan.video.frameRate->den > 0)
        r.fps = double(plan.video.frameRate->num) / double(plan.video.frameRate->den);
    else if (source.rateNum > 0 && source.rateDen > 0)
        r.fps = double(source.rateNum) / source.rateDen;
    r.minimumSide = plan.video.minimumSide;
    return r;
}

namespace {

// LAME's rates for MPEG-1 layer III and its lower sample rates together.
constexpr int kLameRates[] = {8, 16, 24, 32, 40, 48, 56, 64, 80, 96, 112, 128, 144, 160, 192, 224, 256, 320};

int soundKbpsWithin(const SoundTrackPlan& t, double kbps)
{
    const RateRange range = soundRateRange(t.codec, t.channelsIn, t.rateIn);
    int k = int(std::floor(kbps));
    if (range.ceilingKbps > 0)
        k = std::min(k, range.ceilingKbps);
    if (t.codec == "libmp3lame") {
        int best = 0;
        for (int rate : kLameRates)
            if (rate <= k)
                best = rate;
        k = best;
    }
    return k >= std::max(range.floorKbps, 8) ? k : 0;
}

}  // namespace

int soundOnlyFitKbps(const SoundTrackPlan& track, int64_t limitBytes, double durationSeconds)
{
    if (!(durationSeconds > 0) || limitBytes <= 0)
        return 0;
    const double budget = double(limitBytes) * kAim - double(containerOverheadBytes(durationSeconds, 0, 1)) +
                          kUnknownFps * durationSeconds * 12;  // no picture packets
    if (budget <= 0)
        return 0;
    double kbps = budget * 8 / 1000 / durationSeconds;
    // The chosen rate already came out over the limit (an encoder's average
    // drifts above what it is asked for): never again at or above it.
    if (track.kbps && kbps >= *track.kbps)
        kbps = *track.kbps * 0.9;
    return soundKbpsWithin(track, kbps);
}

int soundOnlyCorrectedKbps(const SoundTrackPlan& track, int kbps, int64_t bytes, int64_t limitBytes)
{
    if (bytes <= 0 || kbps <= 0)
        return 0;
    // A margin the encoder cannot drift across, and always lower.
    const double next = std::min(kbps * double(limitBytes) * kAim / double(bytes), kbps * 0.97);
    const int k = soundKbpsWithin(track, next);
    return k < kbps ? k : 0;
}

FfmpegPlan soundOnlyRatePlan(FfmpegPlan plan, int kbps)
{
    for (SoundTrackPlan& t : plan.sound) {
        t.kbps = kbps;
        t.lameQuality.reset();
        t.lameAverage = false;
    }
    return plan;
}

bool twoPassCodec(const std::string& codec)
{
    // ffmpeg 5.1 passes no statistics to SVT-AV1.
    return codec == "libx264" || codec == "libx265" || codec == "libvpx-vp9";
}

FfmpegPlan presetPlan(FfmpegPlan plan, int64_t limitBytes)
{
    plan.rate.stopAtBytes = limitBytes;
    if (plan.format == "matroska" || plan.format == "webm") {
        // A twentieth of the limit: the stop comes within a few per cent
        // past it instead of several times it.
        plan.rate.clusterBytes = std::max<int64_t>(32 * 1024, limitBytes / 20);
    }
    return plan;
}

FfmpegPlan passPlan(FfmpegPlan plan, const FitPlan& fit, Pass pass, const std::string& statsPrefix)
{
    RatePass& rate = plan.rate;
    rate.videoKbps = fit.videoKbps;
    size_t track = 0;
    for (SoundTrackPlan& t : plan.sound)
        if (!t.copy && t.kbps && track < fit.soundKbps.size())
            t.kbps = fit.soundKbps[track++];
    if (fit.height > 0) {
        // Made smaller with its shape: square pixels stay square.
        VideoPlan& v = plan.video;
        v.filters.push_back("scale=" + std::to_string(fit.width) + ":" + std::to_string(fit.height));
        const bool square = v.sampleAspect.num == v.sampleAspect.den;
        if (!square && v.sampleAspect.num > 0)
            v.sampleAspect = bestRational(v.shape.displayAspect * fit.height / fit.width, 255, 255);
        v.shape.width = fit.width;
        v.shape.height = fit.height;
    }
    // The null muxer of a first pass takes frames as they come, where MP4
    // makes the rate constant: both passes must see the same frames, so
    // both are told what the real muxer would choose.
    if (!plan.video.passthroughTiming)
        rate.frameTiming = plan.format == "mp4" || plan.format == "mov" ? "cfr" : "vfr";
    if (pass != Pass::Only) {
        rate.pass = pass == Pass::First ? RatePass::Kind::First : RatePass::Kind::Second;
        rate.statsPrefix = statsPrefix;
        if (plan.video.codec == "libx265") {
            const std::string n = pass == Pass::First ? "1" : "2";
            plan.video.x265Params.insert(plan.video.x265Params.end(), {"pass=" + n, "stats=" + statsPrefix + ".x265"});
            rate.passInEncoderParams = true;
        }
    } else {
        rate.pass = RatePass::Kind::Only;
    }
    return plan;
}

}  // namespace brantixenc
