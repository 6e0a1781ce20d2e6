#pragma once
// Which of the source's streams an output carries, and as what. The MP4
// family keeps every sound track, every subtitle track it can hold and, in
// Matroska, every attached file; the older formats carry the picture and
// the one sound track a player would play. What the output cannot keep is
// named. Data tracks (timecode, telemetry) are never carried.

#include <string>
#include <vector>

#include "encoder/plan/FfmpegCommand.h"
#include "encoder/probe/SourceInfo.h"

namespace brantixenc {

struct SubtitleMap {
    TrackInfo track;
    std::string codec;  // ffmpeg's encoder for it, or "copy"
};

struct StreamMap {
    std::vector<TrackInfo> sound;         // in the source's order
    std::vector<SubtitleMap> subtitles;
    std::vector<int> attachments;         // copied as they are
    int cover = -1;                       // an attached picture kept as the file's cover
    std::vector<int> pictureFiles;        // attached pictures Matroska keeps as attached files
    std::vector<LeftOut> leftOut;
    bool everyTrack = false;              // the format keeps all of them
};

enum class AttachmentKind { Font, Cover, Other };
AttachmentKind attachmentKind(const AttachmentInfo& attachment);

// container: ffmpeg's muxer name ("mp4", "matroska", "webm", "avi").
bool keepsEveryTrack(const std::string& container);
// M4A ("ipod"), MP3, FLAC and Opus: the sound alone.
bool soundContainer(const std::string& container);
StreamMap planStreams(const SourceInfo& source, const std::string& container);

// ffmpeg's -disposition value for an output track: isDefault makes it the
// default one; keepDefault keeps the source's own default flag instead.
std::string dispositionText(const TrackInfo& track, bool isDefault, bool keepDefault);

// The source as the sound steps see it for one of its tracks.
SourceInfo withSoundTrack(const SourceInfo& source, const TrackInfo& track);

}  // namespace brantixenc
