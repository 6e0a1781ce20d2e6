#include "encoder/run/FitRun.h"

#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <sys/stat.h>

#include "encoder/job/VideoEncoders.h"
#include "encoder/plan/FfmpegArguments.h"
#include "encoder/plan/FfmpegCommand.h"
#include "encoder/plan/SizeLimit.h"
#include "encoder/probe/SourceProbe.h"
#include "encoder/run/PrivateFolder.h"
#include "protocol/ExitCodes.h"

namespace brantixenc {

namespace {

// Tries at the limit's rates: the first, then corrections either way.
constexpr int kTries = 5;

int64_t sizeOf(const std::string& path)
{
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0 ? int64_t(st.st_size) : -1;
}


std::string megabytesText(int64_t bytes)
{
    const int64_t tenths = (bytes + kBytesPerMb / 10 - 1) / (kBytesPerMb / 10);
    return std::to_string(tenths / 10) + "." + std::to_string(tenths % 10);
}

// The sound alone: kept at its quality when that fits, else encoded at
// the rate that fills the limit and, while it comes out over, lower.
int runSoundWithinLimit(const FfmpegPlan& preset, const FfmpegPlan& limitPlan, const SourceInfo& source,
                        const std::string& temp, int64_t limit, FfmpegPass& passes)
{
    bool overLimit = false;
    if (int code = passes.runUpTo(renderArguments(presetPlan(preset, limit)), PassSpan{0, 0.5, false}, limit,
                                  &overLimit);
        code != kExitOk)
        return code;
    const int64_t presetBytes = sizeOf(temp);
    if (!overLimit && presetBytes > 0 && presetBytes <= limit)
        return passes.finish();
    if (limitPlan.sound.size() != 1)
        return exitWithReason(kExitBadArguments, "a sound-only output carries one sound track");
    const SoundTrackPlan& track = limitPlan.sound.front();
    const int mb = int(limit / kBytesPerMb);
    int kbps = soundOnlyFitKbps(track, limit, source.durationSeconds);
    if (kbps <= 0)
        return exitWithReason(kExitDoesNotFit, source.durationSeconds > 0
                                                   ? "it does not fit in " + std::to_string(mb) +
                                                         " MB even at the lowest rate its sound encoder takes"
                                                   : "its length is not known, so no rate can be worked out");
    double from = 0.5;
    for (int t = 0; t < kTries && kbps > 0; ++t) {
        const double to = t == 0 ? 0.95 : 0.95 + 0.05 * t / (kTries - 1);
        if (int code = passes.run(renderArguments(soundOnlyRatePlan(limitPlan, kbps)), PassSpan{from, to, false});
            code != kExitOk)
            return code;
        from = to;
        const int64_t bytes = sizeOf(temp);
        if (bytes <= 0)
            return exitWithReason(kExitEncodingFailed, "ffmpeg wrote no output");
        if (bytes <= limit)
            return passes.finish();
        kbps = soundOnlyCorrectedKbps(track, kbps, bytes, limit);
    }
    return exitWithReason(kExitDoesNotFit, "it does not fit in " + std::to_string(mb) +
                                               " MB even at the lowest rate its sound encoder takes");
}

}  // namespace

int sizeLimitMbOf(const EncoderJob& job)
{
    if (job.noVideo)
        return job.soundSizeLimitMb.value_or(0);
    const auto options = job.encoderOptions.find(job.videoEncoder);
    if (options == job.encoderOptions.end() || !options->second.sizeLimitMb)
        return 0;
    return *options->second.sizeLimitMb;
}

int runWithinLimit(const EncoderJob& job, const SourceInfo& source, const FfmpegPlan& preset, const std::string& temp,
                   int limitMb, int progressDescriptor, FfmpegPass& passes)
{
    const int64_t limit = int64_t(limitMb) * kBytesPerMb;

    // A stream copied because it fits stays copied only while the whole
    // file fits; encoded to the limit, everything is encoded.
    FfmpegPlan limitPlan = preset;
    if (job.copyVideoWhenItFits || job.copyAudioWhenItFits) {
        std::string error;
        auto encoded = buildFfmpegCommand(job, source, temp, progressDescriptor, &error, false);
        if (!encoded)
            return exitWithReason(kExitBadArguments, error);
        limitPlan = std::move(encoded->plan);
        limitPlan.attachFiles = preset.attachFiles;  // as the run wrote them out
    }
    if (!limitPlan.video.present) {
        // Lossless sound has no rate to give way.
        if (!limitPlan.sound.empty() && limitPlan.sound.front().codec == "flac")
            return exitWithReason(kExitBadArguments, "FLAC keeps every sample: its size cannot be limited");
        return runSoundWithinLimit(preset, limitPlan, source, temp, limit, passes);
    }
    if (limitPlan.video.copy)
        return exitWithReason(kExitBadArguments, "a copied picture cannot be fitted in a size limit");
    const std::string codec = limitPlan.video.codec;

    const FitRequest request = fitRequest(limitPlan, limit, source);
    FitPlan plan = planFit(request);
    // What no rate makes smaller is already too much: nothing to try.
    if (plan.fixedOverLimit)
        return exitWithReason(kExitDoesNotFit, plan.reason);

    // At the chosen quality first: a file that fits so (or whose copy fits)
    // is kept as it is, and one that does not stops as soon as its output
    // passes the limit.
    const bool twoPass = twoPassCodec(codec);
    const double presetShare = twoPass ? 0.25 : 0.3;
    bool overLimit = false;
    if (int code = passes.runUpTo(renderArguments(presetPlan(preset, limit)), PassSpan{0, presetShare, false}, limit,
                                  &overLimit);
        code != kExitOk)
        return code;
    const int64_t presetBytes = sizeOf(temp);
    if (!overLimit && presetBytes > 0 && presetBytes < limit)
        return passes.finish();
    if (!plan.fits && plan.videoKbps <= 0)
        return exitWithReason(kExitDoesNotFit, plan.reason);

    PrivateFolder stats;
    if (twoPass && !stats.made())
        return exitWithReason(kExitCannotWriteOutput, "cannot make a folder for the first pass's statistics");
    const std::string statsPrefix = stats.path() + "/pass";
    const Pass pass = twoPass ? Pass::Second : Pass::Only;
    auto encodeAt = [&](int videoKbps, const PassSpan& span) {
        FitPlan at = plan;
        at.videoKbps = videoKbps;
        return passes.run(renderArguments(passPlan(limitPlan, at, pass, statsPrefix)), span);
    };
    double from = presetShare;
    if (twoPass) {
        if (int code = passes.run(renderArguments(passPlan(limitPlan, plan, Pass::First, statsPrefix)),
                                  PassSpan{from, 0.45, false});
            code != kExitOk)
            return code;
        from = 0.45;
    }
    FitSearch search(request);
    int64_t bytes = -1;
    int lastKbps = 0;
    for (int t = 0; t < kTries; ++t) {
        // The first try takes nearly all that is left, as it is nearly
        // always the last; corrections share the rest.
        const double to = t == 0 ? 0.95 : 0.95 + 0.04 * t / (kTries - 1);
        if (int code = encodeAt(plan.videoKbps, PassSpan{from, to, false}); code != kExitOk)
            return code;
        from = to;
        lastKbps = plan.videoKbps;
        bytes = sizeOf(temp);
        if (bytes <= 0)
            return exitWithReason(kExitEncodingFailed, "ffmpeg wrote no output");
        if (withinBand(limit, bytes))
            return passes.finish();
        plan.videoKbps = search.next(plan, TryResult(bytes, pictureBytes(temp)));
        if (plan.videoKbps <= 0 || plan.videoKbps == lastKbps)
            break;
    }
    // No try came into the band: the one that came closest under the limit
    // stands, encoded again unless it was the last.
    if (const auto& best = search.bestUnder()) {
        if (lastKbps != best->videoKbps) {
            if (int code = encodeAt(best->videoKbps, PassSpan{from, 1.0, false}); code != kExitOk)
                return code;
            bytes = sizeOf(temp);
        }
        if (bytes > 0 && bytes <= limit)
            return passes.finish();
    }
    if (!plan.fits)
        return exitWithReason(kExitDoesNotFit, plan.reason);
    return exitWithReason(kExitDoesNotFit, "it does not fit in " + std::to_string(limitMb) + " MB: it came out at " +
                                               megabytesText(bytes) + " MB at the lowest rate tried");
}

}  // namespace brantixenc
