#include "encoder/plan/CommandSteps.h"

namespace brantixenc {

bool addSubtitles(CommandState& state)
{
    const std::vector<SubtitleMap>& subtitles = state.streams.subtitles;
    for (const SubtitleMap& s : subtitles)
        state.plan.subtitles.push_back({s.track, s.codec, dispositionText(s.track, false, true)});
    state.plan.copyAttachments = !state.streams.attachments.empty();
    return true;
}

}  // namespace brantixenc
