#pragma once
// The plan of one conversion is filled by steps that run in order, each in
// the file of its subject: inputs and maps, the picture, the sound of every
// track, subtitles, chapters and the container's own data, and the muxer's
// options. Each step reads the job and the probed source and fills its part
// of the plan; a step that finds the job impossible says why and stops.

#include <optional>
#include <string>
#include <vector>

#include "encoder/job/EncoderJob.h"
#include "encoder/plan/FfmpegCommand.h"
#include "encoder/probe/SourceInfo.h"
#include "encoder/plan/StreamCopy.h"
#include "encoder/plan/StreamMaps.h"

namespace brantixenc {

struct CommandState {
    const EncoderJob& job;
    const SourceInfo& source;
    std::string format;                 // ffmpeg's muxer name: "mp4", "avi"
    StreamCopy fits;                    // streams copied because they fit
    StreamMap streams;                  // what the output carries
    FfmpegPlan plan;                    // what the steps have decided so far
    std::vector<LeftOut> leftOut;       // what the output does not keep
    std::vector<TrackInfo> encodedSound;  // the sound tracks converted, not copied
    std::string error;                  // why a step stopped the build
};

using CommandStep = bool (*)(CommandState&);

bool addPicture(CommandState& state);     // VideoCommand.cpp
bool addSound(CommandState& state);       // SoundCommand.cpp, every track
bool addSubtitles(CommandState& state);   // SubtitleCommand.cpp
bool addContainerData(CommandState& state);  // ContainerData.cpp: dates, place, names

// MP4 writes every tag as a QuickTime key where the source has a phone's.
bool keepsCameraKeys(const SourceInfo& source, const std::string& format);

}  // namespace brantixenc
