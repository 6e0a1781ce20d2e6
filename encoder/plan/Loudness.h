#pragma once
// Even loudness: every sound track measured after the layout steps that
// shape it for its encoder, then brought to one integrated level by one
// gain, with an oversampled true-peak limiter only where that gain would
// clip. A gain keeps the programme's loudness curve as it was; a limiter
// holds only the peaks. Since a lossy encoder moves both the level (its band
// limit) and the peaks (its decoder overshoots), each level is tried through
// the track's real encoder and the decoded trial measured again.

#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "encoder/job/EncoderJob.h"
#include "encoder/plan/FfmpegArguments.h"
#include "encoder/probe/SourceInfo.h"

namespace brantixenc {

constexpr double kLoudnessTarget = -16.0;  // LUFS
// The decoded output's true peaks stay at or below this.
constexpr double kPeakCeiling = -1.0;  // dBTP
// Where the limiter starts holding peaks: the encoders' usual overshoot
// below the ceiling. A trial that still goes over lowers it.
constexpr double kLimiterCeiling = -2.0;  // dBTP
// Quieter than this is silence or hiss: left as it is, never amplified.
constexpr double kSilenceBelow = -70.0;
// Integrated loudness is a mean of 0.4 s blocks: a shorter clip has none.
constexpr double kShortestMeasured = 0.4;  // seconds

// loudnorm's measuring reports in an ffmpeg log, by the filter's index in
// its graph ("[Parsed_loudnorm_3 @ ...]" gives 3). Blocks that do not read
// whole are left out.
std::map<int, LoudnessMeasure> parseLoudnessReports(std::string_view log);

// The first level to try for a track so measured; nullopt when it is to
// stay as it is (not measured, silence, too short to measure).
std::optional<SoundLevel> firstLevel(const std::optional<LoudnessMeasure>& measure, double targetLufs);

// A trial of `tried` decoded to `heard`: nullopt when it is on the level and
// under the ceiling, else the level to try next. source is the track's own
// reading.
std::optional<SoundLevel> nextLevel(const SoundLevel& tried, const LoudnessMeasure& source,
                                    const LoudnessMeasure& heard, double targetLufs);

// Whether a trial's reading is on the level with its peaks under the ceiling.
bool levelReached(const LoudnessMeasure& heard, double targetLufs);

// The filters of a level for a track at that sample rate (0: not known).
std::vector<std::string> levelFilters(const SoundLevel& level, int sampleRate);

// Sound that a clip of that length (below 0: not known) holds too briefly
// for its loudness to be measured, so that it cannot be levelled.
bool tooShortToMeasure(const LoudnessMeasure& measure, double seconds);

// One track to measure: its stream in the source and the filters that
// shape it as its encoder will receive it.
struct LoudnessTrack {
    int stream = -1;
    std::vector<std::string> shaping;
};

// The measuring run's command: reads only the sound of all tracks at once
// (no picture is decoded), with -progress on progressDescriptor. reportIndex
// receives, for each track in order, the index loudnorm's report will carry.
std::vector<std::string> loudnessMeasureArguments(const EncoderJob& job, const std::vector<LoudnessTrack>& tracks,
                                                  int progressDescriptor, std::vector<int>* reportIndex);
// The same for any input, read whole or for its first seconds.
std::vector<std::string> loudnessMeasureArguments(const std::string& input, std::optional<double> seconds,
                                                  const std::vector<LoudnessTrack>& tracks, int progressDescriptor,
                                                  std::vector<int>* reportIndex);

// One track of a trial: its stream, the filters up to and with its level, and
// its encoder as the encode sets it.
struct TrialTrack {
    int stream = -1;
    std::vector<std::string> filters;
    TrialEncoder encoder;
};

// The trial's command: the tracks' sound alone, each through its filters and
// its encoder, into output as Matroska, whose streams keep the tracks' order.
std::vector<std::string> loudnessTrialArguments(const EncoderJob& job, const std::vector<TrialTrack>& tracks,
                                                const std::string& output, int progressDescriptor);

// A track of the source (as withSoundTrack gives it) at that level, with the
// filters and the encoder's options the encode will give it.
TrialTrack trialTrack(const EncoderJob& job, const SourceInfo& source, int stream, const SoundLevel& level);

// The track as the sound steps shape it for the job's encoder, less the
// level steps: what the encoder would receive at +0db.
LoudnessTrack shapedTrack(const EncoderJob& job, const SourceInfo& source, int stream);

}  // namespace brantixenc
