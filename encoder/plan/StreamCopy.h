#pragma once
// Whether a stream the job asks to copy when it fits ("-ovc copy,x264",
// "-oac copy,lavc") does fit, decided per file from the probed source: a
// row of small conditions for the picture and one for the sound. Where one
// fails, the stream is encoded as the rest of the job says.

#include <span>
#include <string_view>

#include "encoder/job/EncoderJob.h"
#include "encoder/probe/SourceInfo.h"

namespace brantixenc {

// container: ffmpeg's muxer name ("mp4", "matroska", "webm").
struct CopyCondition {
    std::string_view what;  // what must hold, for messages
    bool (*holds)(const EncoderJob& job, const SourceInfo& source, std::string_view container);
};

std::span<const CopyCondition> videoCopyConditions();
std::span<const CopyCondition> audioCopyConditions();

struct StreamCopy {
    bool video = false;
    bool audio = false;
    bool operator==(const StreamCopy&) const = default;
};

// Copies only what the job asks to copy and every condition allows; the
// sound only when the source has one.
StreamCopy decideStreamCopy(const EncoderJob& job, const SourceInfo& source, std::string_view container);

}  // namespace brantixenc
