#pragma once
// The one place where a plan becomes ffmpeg's command line: every ffmpeg
// flag Brantixenc writes is spelled here.

#include <optional>
#include <string>
#include <vector>

#include "encoder/plan/FfmpegPlan.h"

namespace brantixenc {

// The full argument vector, "ffmpeg" first.
std::vector<std::string> renderArguments(const FfmpegPlan& plan);

// A run that only reads the sound through a filter graph and writes
// nothing: the loudness measure.
struct MeasurePlan {
    int progressDescriptor = -1;
    std::string input;
    std::optional<double> endSeconds;
    std::string graph;        // one chain per track, each ending in [m<k>]
    size_t graphOutputs = 0;  // how many
};
std::vector<std::string> renderMeasureArguments(const MeasurePlan& plan);

// A trial of even loudness: each track's sound alone, through its filters
// and its encoder, into a Matroska file whose streams keep the tracks' order.
struct TrialEncoder {
    std::string codec;
    std::optional<int> kbps;
    std::optional<int> channels;
    std::optional<int> sampleRate;
    bool operator==(const TrialEncoder&) const = default;
};
struct TrialPlan {
    int progressDescriptor = -1;
    std::string input;
    std::optional<double> endSeconds;
    std::string graph;  // one chain per track, each ending in [t<k>]
    std::vector<TrialEncoder> tracks;
    std::string output;
};
std::vector<std::string> renderTrialArguments(const TrialPlan& plan);

}  // namespace brantixenc
