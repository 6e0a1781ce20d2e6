/*
 * Moves the planned subtitle tracks into the command plan, each keeping its source's own default
 * flag, and marks attached files for copying, listing each kept picture with its type and name.
 */
#include "encoder/plan/CommandSteps.h"

namespace brantixenc {

bool addSubtitles(CommandState& state)
{
    const std::vector<SubtitleMap>& subtitles = state.streams.subtitles;
    for (const SubtitleMap& s : subtitles)
        state.plan.subtitles.push_back({s.track, s.codec, dispositionText(s.track, false, true)});
    state.plan.copyAttachments = !state.streams.attachments.empty() || !state.streams.pictureFiles.empty();
    state.plan.copiedAttachments = state.streams.attachments.size();
    // A picture stream absent from the source's attachments adds nothing.
    for (int stream : state.streams.pictureFiles)
        for (const AttachmentInfo& a : state.source.attachments)
            if (a.stream == stream)
                state.plan.attachFiles.push_back({stream, a.mimeType, a.fileName, {}});
    return true;
}

}  // namespace brantixenc
