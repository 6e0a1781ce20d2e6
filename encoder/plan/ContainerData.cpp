#include "encoder/plan/CommandSteps.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>

namespace brantixenc {

namespace {

bool quickTime(const std::string& format)
{
    return format == "mp4" || format == "mov";
}

bool creationDateHolders(const std::string& format)
{
    return quickTime(format) || format == "matroska" || format == "webm" || format == "asf" || format == "ipod";
}

// "HH:MM:SS.mmm", as Vorbis chapter comments write a start.
std::string chapterTime(double seconds)
{
    const int64_t ms = std::max<int64_t>(0, std::llround(seconds * 1000));
    char text[32];
    std::snprintf(text, sizeof text, "%02lld:%02lld:%02lld.%03lld", static_cast<long long>(ms / 3600000),
                  static_cast<long long>(ms / 60000 % 60), static_cast<long long>(ms / 1000 % 60),
                  static_cast<long long>(ms % 1000));
    return text;
}

// What a music player reads: the date (the day the source was made, where
// it names no date of its own), and for FLAC the chapters as CHAPTERxxx
// comments, which its muxer does not write (Ogg's does). MP4's brands and
// the source's encoder name are not the output's and would become tags.
void addSoundOnlyData(CommandState& state)
{
    const SourceInfo& source = state.source;
    FfmpegPlan& plan = state.plan;
    if (!source.dateTag && source.creationTime.size() >= 19)
        plan.metadata.emplace_back("date", source.creationTime.substr(0, 19));
    if (state.format == "ipod")
        return;
    // Emptied first: ffmpeg moves the last tag into the gap a replaced one
    // leaves, which would put a chapter's name before its start.
    for (const char* foreign : {"major_brand", "minor_version", "compatible_brands", "encoder"})
        plan.metadata.emplace_back(foreign, "");
    if (state.format != "flac")
        return;
    for (size_t k = 0; k < source.chapters.size(); ++k) {
        char key[32];
        std::snprintf(key, sizeof key, "CHAPTER%03zu", k);
        plan.metadata.emplace_back(key, chapterTime(source.chapters[k].startSeconds));
        if (!source.chapters[k].title.empty())
            plan.metadata.emplace_back(std::string(key) + "NAME", source.chapters[k].title);
    }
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
    if (soundContainer(state.format))
        addSoundOnlyData(state);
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
