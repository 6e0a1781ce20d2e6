/*
 * For each planned subtitle track k, appends its output codec and its disposition, keeping the
 * source's own default flag, then copies attachment streams unchanged when any exist; it always
 * succeeds.
 */
#include "encoder/CommandSteps.h"

namespace brantixenc {

bool addSubtitles(CommandState& state)
{
    const std::vector<SubtitleMap>& subtitles = state.streams.subtitles;
    for (size_t k = 0; k < subtitles.size(); ++k) {
        const std::string n = std::to_string(k);
        state.args.insert(state.args.end(), {"-c:s:" + n, subtitles[k].codec, "-disposition:s:" + n,
                                             dispositionText(subtitles[k].track, false, true)});
    }
    if (!state.streams.attachments.empty())
        state.args.insert(state.args.end(), {"-c:t", "copy"});
    return true;
}

}  // namespace brantixenc
