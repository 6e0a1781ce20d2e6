#include "encoder/plan/Loudness.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "encoder/job/DecimalText.h"
#include "encoder/plan/FfmpegArguments.h"
#include "encoder/plan/SoundSteps.h"

namespace brantixenc {

namespace {

// loudnorm prints its numbers as quoted decimals, "-inf" for silence.
std::optional<double> jsonNumber(std::string_view block, std::string_view key)
{
    const std::string quoted = "\"" + std::string(key) + "\"";
    size_t at = block.find(quoted);
    if (at == std::string_view::npos)
        return std::nullopt;
    at = block.find(':', at + quoted.size());
    if (at == std::string_view::npos)
        return std::nullopt;
    const size_t open = block.find('"', at);
    const size_t close = open == std::string_view::npos ? open : block.find('"', open + 1);
    if (close == std::string_view::npos)
        return std::nullopt;
    const std::string_view text = block.substr(open + 1, close - open - 1);
    if (text == "-inf")
        return -std::numeric_limits<double>::infinity();
    if (text == "inf")
        return std::numeric_limits<double>::infinity();
    double v = 0;
    if (readDecimalPrefix(text, v) != text.size() || text.empty())
        return std::nullopt;
    return v;
}

// Two decimals are what loudnorm prints and reads back.
std::string fixed2(double v)
{
    char buf[64];
    const auto [end, ec] = std::to_chars(buf, buf + sizeof buf, v, std::chars_format::fixed, 2);
    return std::string(buf, ec == std::errc() ? end : buf);
}

}  // namespace

std::map<int, LoudnessMeasure> parseLoudnessReports(std::string_view log)
{
    std::map<int, LoudnessMeasure> found;
    constexpr std::string_view kTag = "[Parsed_loudnorm_";
    size_t at = 0;
    while ((at = log.find(kTag, at)) != std::string_view::npos) {
        at += kTag.size();
        int index = -1;
        const auto [ptr, ec] = std::from_chars(log.data() + at, log.data() + log.size(), index);
        if (ec != std::errc() || index < 0)
            continue;
        const size_t open = log.find('{', at);
        const size_t close = open == std::string_view::npos ? open : log.find('}', open);
        const size_t nextTag = log.find(kTag, at);
        if (close == std::string_view::npos || (nextTag != std::string_view::npos && nextTag < close))
            continue;
        const std::string_view block = log.substr(open, close - open);
        const auto i = jsonNumber(block, "input_i"), tp = jsonNumber(block, "input_tp"),
                   lra = jsonNumber(block, "input_lra"), thresh = jsonNumber(block, "input_thresh"),
                   offset = jsonNumber(block, "target_offset");
        if (i && tp && lra && thresh && offset)
            found[index] = {*i, *tp, *lra, *thresh, *offset};
        at = close;
    }
    return found;
}

std::vector<std::string> loudnessFilters(const std::optional<LoudnessMeasure>& measure, double targetLufs,
                                         int sampleRate, const std::string& layout)
{
    // Not measured, silence or near-silence: left as it is.
    if (!measure || !std::isfinite(measure->integrated) || measure->integrated < kSilenceBelow)
        return {};
    const double gain = targetLufs - measure->integrated;
    if (!std::isfinite(measure->truePeak) || measure->truePeak + gain <= kTruePeakCeiling) {
        if (std::fabs(gain) < 0.005)
            return {};
        return {"volume=" + fixed2(gain) + "dB"};
    }
    // The limiter's second pass: given the first pass's reading it aims at
    // the level with the dynamics it found, holding only the peaks down.
    const double range = std::clamp(measure->range, 1.0, 50.0);
    std::string loudnorm = "loudnorm=I=" + fixed2(targetLufs) + ":TP=" + fixed2(kTruePeakCeiling) +
                           ":LRA=" + fixed2(range) + ":measured_I=" + fixed2(measure->integrated) +
                           ":measured_TP=" + fixed2(measure->truePeak) + ":measured_LRA=" + fixed2(measure->range) +
                           ":measured_thresh=" + fixed2(measure->threshold) +
                           ":offset=" + fixed2(std::isfinite(measure->targetOffset) ? measure->targetOffset : 0) +
                           ":linear=true:print_format=none";
    std::vector<std::string> filters = {loudnorm, "aresample=" + std::to_string(sampleRate > 0 ? sampleRate : 48000)};
    if (!layout.empty())
        filters.push_back("aformat=channel_layouts=" + layout);
    return filters;
}

std::vector<std::string> loudnessMeasureArguments(const EncoderJob& job, const std::vector<LoudnessTrack>& tracks,
                                                  int progressDescriptor, std::vector<int>* reportIndex)
{
    MeasurePlan plan;
    plan.progressDescriptor = progressDescriptor;
    plan.input = job.sourcePath;
    if (job.endPosition && job.endPosition->bytes == 0 && job.endPosition->seconds > 0)
        plan.endSeconds = job.endPosition->seconds;
    // One graph for all tracks, so the reports' filter indices tell the
    // tracks apart (they arrive in no fixed order).
    int filterIndex = 0;
    if (reportIndex)
        reportIndex->clear();
    for (size_t k = 0; k < tracks.size(); ++k) {
        plan.graph += (k ? ";" : "") + std::string("[0:") + std::to_string(tracks[k].stream) + "]";
        for (const std::string& f : tracks[k].shaping) {
            plan.graph += f + ",";
            ++filterIndex;
        }
        plan.graph += "loudnorm=I=" + fixed2(kLoudnessTarget) + ":TP=" + fixed2(kTruePeakCeiling) +
                      ":print_format=json[m" + std::to_string(k) + "]";
        if (reportIndex)
            reportIndex->push_back(filterIndex);
        ++filterIndex;
    }
    plan.graphOutputs = tracks.size();
    return renderMeasureArguments(plan);
}

LoudnessTrack shapedTrack(const EncoderJob& job, const SourceInfo& source, int stream)
{
    EncoderJob plain = job;
    plain.audioFilters.volumeDb.reset();
    plain.audioFilters.softClip = false;
    plain.audioFilters.evenLoudness.reset();
    SourceInfo track = source;
    track.audioStream = stream;
    track.loudness.clear();
    // Only the encoder's layouts and LAME's forced channels matter here; an
    // unknown codec has already stopped the command.
    const SoundRequest request = soundRequestOf(job).value_or(SoundRequest{});
    SoundPlan plan = planSound(plain, track, request);
    // -ac mixes after the filters; the measure hears that mix too.
    if (request.forcedChannels)
        plan.filters.push_back("aformat=channel_layouts=" + defaultLayout(*request.forcedChannels).name);
    return {stream, plan.filters};
}

}  // namespace brantixenc
