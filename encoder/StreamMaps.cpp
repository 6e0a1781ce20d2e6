#include "encoder/StreamMaps.h"

#include <algorithm>
#include <string_view>

namespace brantixenc {

namespace {

constexpr std::string_view kTextSubtitles[] = {"subrip", "ass", "ssa", "webvtt", "mov_text", "text"};
constexpr std::string_view kPictureSubtitles[] = {"dvd_subtitle", "hdmv_pgs_subtitle", "dvb_subtitle"};

template <size_t N>
bool among(const std::string_view (&names)[N], const std::string& name)
{
    return std::find(std::begin(names), std::end(names), name) != std::end(names);
}

// What each container makes of a text subtitle: Matroska keeps SubRip, ASS
// and WebVTT as they are (ASS with its styles); MP4 players read only
// mov_text, WebM only WebVTT.
std::string textSubtitleCodec(const std::string& container, const std::string& codec)
{
    if (container == "matroska")
        return codec == "mov_text" || codec == "text" ? "srt" : "copy";
    if (container == "webm")
        return codec == "webvtt" ? "copy" : "webvtt";
    return codec == "mov_text" ? "copy" : "mov_text";
}

// The chosen track alone, for a source that names no tracks of its own.
std::vector<TrackInfo> soundTracksOf(const SourceInfo& source)
{
    if (!source.soundTracks.empty() || source.audioStream < 0)
        return source.soundTracks;
    TrackInfo t;
    t.stream = source.audioStream;
    t.codec = source.audioCodec;
    t.channels = source.audioChannels;
    t.sampleRate = source.audioSampleRate;
    t.layout = source.audioLayout;
    return {t};
}

}  // namespace

// The output track's flags: the source's own, with the default moved to the
// track a player would have played.
std::string dispositionText(const TrackInfo& track, bool isDefault, bool keepDefault)
{
    struct Name {
        int flag;
        const char* text;
    };
    static const Name kNames[] = {{kTrackForced, "forced"},
                                  {kTrackComment, "comment"},
                                  {kTrackHearingImpaired, "hearing_impaired"},
                                  {kTrackVisualImpaired, "visual_impaired"}};
    std::string text = isDefault || (keepDefault && (track.flags & kTrackDefault)) ? "default" : "";
    for (const Name& n : kNames)
        if (track.flags & n.flag)
            text += (text.empty() ? "" : "+") + std::string(n.text);
    return text.empty() ? "0" : text;
}

bool keepsEveryTrack(const std::string& container)
{
    return container == "mp4" || container == "mov" || container == "matroska" || container == "webm";
}

StreamMap planStreams(const SourceInfo& source, const std::string& container)
{
    StreamMap map;
    map.everyTrack = keepsEveryTrack(container);
    if (!map.everyTrack) {
        for (const TrackInfo& t : soundTracksOf(source))
            if (t.stream == source.audioStream)
                map.sound.push_back(t);
        return map;
    }
    for (const TrackInfo& t : soundTracksOf(source)) {
        // A sound no decoder knows cannot be converted, nor checked to fit.
        if (t.codec == "none")
            map.leftOut.push_back({LeftOutKind::SoundTrack, t.stream});
        else
            map.sound.push_back(t);
    }
    for (const TrackInfo& t : source.subtitleTracks) {
        if (among(kTextSubtitles, t.codec))
            map.subtitles.push_back({t, textSubtitleCodec(container, t.codec)});
        else if (among(kPictureSubtitles, t.codec) && container == "matroska")
            map.subtitles.push_back({t, "copy"});
        else
            map.leftOut.push_back({among(kPictureSubtitles, t.codec) ? LeftOutKind::PictureSubtitles
                                                                     : LeftOutKind::Subtitles,
                                   t.stream});
    }
    if (container == "matroska")
        map.fonts = source.fontStreams;
    return map;
}

SourceInfo withSoundTrack(const SourceInfo& source, const TrackInfo& track)
{
    SourceInfo s = source;
    s.audioStream = track.stream;
    s.audioCodec = track.codec;
    s.audioChannels = track.channels;
    s.audioSampleRate = track.sampleRate;
    s.audioLayout = track.layout;
    return s;
}

}  // namespace brantixenc
