#include "encoder/plan/CommandSteps.h"

namespace brantixenc {

namespace {

bool quickTime(const std::string& format)
{
    return format == "mp4" || format == "mov";
}

bool creationDateHolders(const std::string& format)
{
    return quickTime(format) || format == "matroska" || format == "webm" || format == "asf";
}

}  // namespace

bool keepsCameraKeys(const SourceInfo& source, const std::string& format)
{
    return quickTime(format) && (source.cameraKeys || !source.location.empty());
}

// ffmpeg copies the title, the comment, the chapters and every other tag by
// itself, but not the creation date, and MP4 keeps a phone's keys and place
// only as QuickTime keys, the form photo libraries read.
bool addContainerData(CommandState& state)
{
    const SourceInfo& source = state.source;
    FfmpegPlan& plan = state.plan;
    if (!source.creationTime.empty()) {
        // AVI's date is the RIFF day of creation; MPEG streams have none.
        if (state.format == "avi")
            plan.metadata.emplace_back("date", source.creationTime.substr(0, 10));
        else if (creationDateHolders(state.format))
            plan.metadata.emplace_back("creation_time", source.creationTime);
    }
    if (!quickTime(state.format))
        return true;
    // An Android phone writes its place as ©xyz, which an MP4 cannot hold.
    if (!source.location.empty())
        plan.metadata.emplace_back("com.apple.quicktime.location.ISO6709", source.location);
    // MP4 names a track by its handler.
    auto name = [&](const std::string& kind, size_t k, const TrackInfo& t) {
        if (!t.title.empty())
            plan.trackNames.push_back({kind, k, t.title});
    };
    for (size_t k = 0; k < state.streams.sound.size(); ++k)
        name("a", k, state.streams.sound[k]);
    for (size_t k = 0; k < state.streams.subtitles.size(); ++k)
        name("s", k, state.streams.subtitles[k].track);
    return true;
}

}  // namespace brantixenc
