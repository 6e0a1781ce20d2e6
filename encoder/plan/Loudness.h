#pragma once
// Even loudness: every sound track measured after the layout steps that
// shape it for its encoder, then brought to one integrated level with its
// true peaks under a ceiling. A plain gain where the peaks allow it keeps
// the dynamics as they were; only where a gain alone would clip does
// loudnorm's two-pass limiter take over.

#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "encoder/job/EncoderJob.h"
#include "encoder/probe/SourceInfo.h"

namespace brantixenc {

constexpr double kLoudnessTarget = -16.0;   // LUFS
constexpr double kTruePeakCeiling = -1.5;   // dBTP
// Quieter than this is silence or hiss: left as it is, never amplified.
constexpr double kSilenceBelow = -70.0;

// loudnorm's measuring reports in an ffmpeg log, by the filter's index in
// its graph ("[Parsed_loudnorm_3 @ ...]" gives 3). Blocks that do not read
// whole are left out.
std::map<int, LoudnessMeasure> parseLoudnessReports(std::string_view log);

// The filters that bring a track so measured to targetLufs (none when it
// is to stay as it is). sampleRate and layout ("stereo"; empty when it has
// no name) are the track's before them: loudnorm's limiter works at 192 kHz
// and leaves the layout unnamed, and its output is brought back to both.
std::vector<std::string> loudnessFilters(const std::optional<LoudnessMeasure>& measure, double targetLufs,
                                         int sampleRate, const std::string& layout);

// One track to measure: its stream in the source and the filters that
// shape it as its encoder will receive it.
struct LoudnessTrack {
    int stream = -1;
    std::vector<std::string> shaping;
};

// The measuring run's command: reads only the sound of all tracks at once
// (no picture is decoded), with -progress on progressDescriptor. trackFilter
// receives, for each track in order, the index loudnorm's report will carry.
std::vector<std::string> loudnessMeasureArguments(const EncoderJob& job, const std::vector<LoudnessTrack>& tracks,
                                                  int progressDescriptor, std::vector<int>* reportIndex);

// The track as the sound steps shape it for the job's encoder, less the
// level steps: what the encoder would receive at +0db.
LoudnessTrack shapedTrack(const EncoderJob& job, const SourceInfo& source, int stream);

}  // namespace brantixenc
