#pragma once
// A conversion whose output must fit in a size limit: refused from the
// arithmetic when nothing sensible fits, kept at the chosen quality when
// that already fits, else encoded to the limit in passes.

#include <string>
#include <vector>

#include "encoder/job/EncoderJob.h"
#include "encoder/run/FfmpegPass.h"
#include "encoder/plan/FfmpegPlan.h"
#include "encoder/probe/SourceInfo.h"

namespace brantixenc {

// The limit a job asks for in MB, or 0.
int sizeLimitMbOf(const EncoderJob& job);

// Writes the output to temp, at most the limit. preset is the plan at the
// chosen quality (FfmpegCommand's); returns Brantixenc's exit code with
// the reason printed, kExitDoesNotFit when the file cannot fit.
int runWithinLimit(const EncoderJob& job, const SourceInfo& source, const FfmpegPlan& preset, const std::string& temp,
                   int limitMb, int progressDescriptor, FfmpegPass& passes);

}  // namespace brantixenc
