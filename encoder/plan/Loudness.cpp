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

namespace {

// A trial this near the target is kept: the encode is the same sound
// through the same encoder, and the tests allow a whole LU.
constexpr double kLevelTolerance = 0.4;  // LU
// What a trial's peaks must stay under, a little below the ceiling.
constexpr double kTrialPeak = kPeakCeiling - 0.2;
// alimiter takes ceilings down to 1/16 (-24 dB).
constexpr double kLowestLimit = -20.0;

// Four decimals of a linear limit are finer than a hundredth of a dB.
std::string fixed4(double v)
{
    char buf[64];
    const auto [end, ec] = std::to_chars(buf, buf + sizeof buf, v, std::chars_format::fixed, 4);
    return std::string(buf, ec == std::errc() ? end : buf);
}

}  // namespace

std::optional<SoundLevel> firstLevel(const std::optional<LoudnessMeasure>& measure, double targetLufs)
{
    // Not measured, silence, near-silence or too short: left as it is.
    if (!measure || !std::isfinite(measure->integrated) || measure->integrated < kSilenceBelow)
        return std::nullopt;
    SoundLevel level{targetLufs - measure->integrated, std::nullopt};
    if (std::isfinite(measure->truePeak) && measure->truePeak + level.gainDb > kLimiterCeiling)
        level.limitDb = kLimiterCeiling;
    return level;
}

bool levelReached(const LoudnessMeasure& heard, double targetLufs)
{
    return std::fabs(heard.integrated - targetLufs) <= kLevelTolerance && !(heard.truePeak > kTrialPeak);
}

std::optional<SoundLevel> nextLevel(const SoundLevel& tried, const LoudnessMeasure& source,
                                    const LoudnessMeasure& heard, double targetLufs)
{
    if (levelReached(heard, targetLufs) || !std::isfinite(heard.integrated))
        return std::nullopt;
    SoundLevel next = tried;
    // Where the limiter holds more than it lets through, the level rises by
    // less than the gain; steps of the whole shortfall only ever climb
    // towards the gain whose sound is mostly under the ceiling.
    next.gainDb += targetLufs - heard.integrated;
    if (heard.truePeak > kTrialPeak) {
        // The encoder overshot by that much: hold the peaks lower before it.
        const double held = tried.limitDb ? *tried.limitDb
                                          : std::min(kLimiterCeiling, source.truePeak + tried.gainDb);
        next.limitDb = held - (heard.truePeak - kTrialPeak) - 0.3;
    } else if (!tried.limitDb && source.truePeak + next.gainDb > kLimiterCeiling) {
        next.limitDb = kLimiterCeiling;
    }
    if (next.limitDb)
        next.limitDb = std::max(*next.limitDb, kLowestLimit);
    if (next == tried)
        return std::nullopt;
    return next;
}

std::vector<std::string> levelFilters(const SoundLevel& level, int sampleRate)
{
    std::vector<std::string> filters;
    if (std::fabs(level.gainDb) >= 0.005)
        filters.push_back("volume=" + fixed2(level.gainDb) + "dB");
    if (level.limitDb) {
        // At four times the rate the limiter sees the peaks between the
        // samples too; it looks 5 ms ahead and gives the delay back.
        const int rate = sampleRate > 0 ? sampleRate : 48000;
        filters.push_back("aresample=" + std::to_string(4 * rate));
        filters.push_back("alimiter=limit=" + fixed4(std::pow(10.0, *level.limitDb / 20)) +
                          ":attack=5:release=50:level=false:latency=true");
        filters.push_back("aresample=" + std::to_string(rate));
    }
    return filters;
}

bool tooShortToMeasure(const LoudnessMeasure& measure, double seconds)
{
    return seconds >= 0 && seconds < kShortestMeasured && !std::isfinite(measure.integrated) &&
           std::isfinite(measure.truePeak) && measure.truePeak > kSilenceBelow;
}

std::vector<std::string> loudnessMeasureArguments(const EncoderJob& job, const std::vector<LoudnessTrack>& tracks,
                                                  int progressDescriptor, std::vector<int>* reportIndex)
{
    return loudnessMeasureArguments(job.sourcePath, endSecondsOf(job), tracks, progressDescriptor, reportIndex);
}

std::vector<std::string> loudnessMeasureArguments(const std::string& input, std::optional<double> seconds,
                                                  const std::vector<LoudnessTrack>& tracks, int progressDescriptor,
                                                  std::vector<int>* reportIndex)
{
    MeasurePlan plan;
    plan.progressDescriptor = progressDescriptor;
    plan.input = input;
    plan.endSeconds = seconds;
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
        plan.graph += "loudnorm=I=" + fixed2(kLoudnessTarget) + ":TP=" + fixed2(kPeakCeiling) +
                      ":print_format=json[m" + std::to_string(k) + "]";
        if (reportIndex)
            reportIndex->push_back(filterIndex);
        ++filterIndex;
    }
    plan.graphOutputs = tracks.size();
    return renderMeasureArguments(plan);
}

std::vector<std::string> loudnessTrialArguments(const EncoderJob& job, const std::vector<TrialTrack>& tracks,
                                                const std::string& output, int progressDescriptor)
{
    TrialPlan plan;
    plan.progressDescriptor = progressDescriptor;
    plan.input = job.sourcePath;
    plan.endSeconds = endSecondsOf(job);
    for (size_t k = 0; k < tracks.size(); ++k) {
        plan.graph += (k ? ";" : "") + std::string("[0:") + std::to_string(tracks[k].stream) + "]";
        std::string chain;
        for (const std::string& f : tracks[k].filters)
            chain += (chain.empty() ? "" : ",") + f;
        plan.graph += (chain.empty() ? "anull" : chain) + "[t" + std::to_string(k) + "]";
        plan.tracks.push_back(tracks[k].encoder);
    }
    plan.output = output;
    return renderTrialArguments(plan);
}

TrialTrack trialTrack(const EncoderJob& job, const SourceInfo& source, int stream, const SoundLevel& level)
{
    const SoundRequest request = soundRequestOf(job).value_or(SoundRequest{});
    SourceInfo track = source;
    track.audioStream = stream;
    track.levels = {{stream, level}};
    const SoundPlan plan = planSound(job, track, request);
    return {stream, plan.filters, {request.encoder, plan.bitrate, request.forcedChannels, job.sampleRate}};
}

LoudnessTrack shapedTrack(const EncoderJob& job, const SourceInfo& source, int stream)
{
    EncoderJob plain = job;
    plain.audioFilters.volumeDb.reset();
    plain.audioFilters.softClip = false;
    plain.audioFilters.evenLoudness.reset();
    SourceInfo track = source;
    track.audioStream = stream;
    track.levels.clear();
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
