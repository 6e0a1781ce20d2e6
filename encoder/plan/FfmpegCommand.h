#pragma once
// Translates an EncoderJob into the ffmpeg command that does the same work,
// keeping MEncoder's meaning of every option (including its defaults where
// ffmpeg's differ, and where its effect is surprising).

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "encoder/job/EncoderJob.h"
#include "encoder/plan/FfmpegPlan.h"
#include "encoder/probe/SourceInfo.h"
#include "protocol/ReportProtocol.h"

namespace brantixenc {

// The closest ratio whose terms stay within the bounds; {0, 1} for a value
// that is not positive and finite.
Rational bestRational(double value, int64_t maxNum, int64_t maxDen);

// Something of the source that the output does not keep, as the report
// channel names it.
using LeftOut = quelvo::LeftOutItem;
using LeftOutKind = quelvo::LeftOutKind;

// Why a sound-only conversion of a source without sound is refused; the
// window names the file with it.
inline constexpr const char* kHoldsNoSound = "it holds no sound";

// The plan is spelled as ffmpeg's arguments only where it runs
// (renderArguments), after everything that changes it.
struct FfmpegCommand {
    FfmpegPlan plan;
    std::vector<LeftOut> leftOut;
    std::vector<TrackInfo> encodedSound;  // the sound tracks converted, not copied
};

// The full argument vector, "ffmpeg" first. The output goes to outputPath
// (the temporary name) and the machine-readable progress to progressDescriptor.
// nullopt with a one-line reason when the job asks for something impossible.
std::optional<std::vector<std::string>> buildFfmpegArguments(const EncoderJob& job,
                                                             const SourceInfo& source,
                                                             const std::string& outputPath,
                                                             int progressDescriptor,
                                                             std::string* error);
// The same with what the output leaves out of the source.
// allowCopy false encodes every stream, even one the job would copy.
std::optional<FfmpegCommand> buildFfmpegCommand(const EncoderJob& job, const SourceInfo& source,
                                               const std::string& outputPath, int progressDescriptor,
                                               std::string* error, bool allowCopy = true);

}  // namespace brantixenc
