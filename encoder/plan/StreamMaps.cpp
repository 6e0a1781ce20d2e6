#include "encoder/plan/StreamMaps.h"

#include <algorithm>
#include <cctype>
#include <string_view>

namespace brantixenc {

namespace {

constexpr std::string_view kTextSubtitles[] = {"subrip", "ass", "ssa", "webvtt", "mov_text", "text"};
constexpr std::string_view kPictureSubtitles[] = {"dvd_subtitle", "hdmv_pgs_subtitle", "dvb_subtitle"};
// Font types that Matroska muxers have written over the years, besides
// anything under "font/".
constexpr std::string_view kFontTypes[] = {"application/x-truetype-font", "application/vnd.ms-opentype",
                                           "application/font-sfnt", "application/x-font",
                                           "application/x-font-ttf", "application/x-font-otf"};

template <size_t N>
bool among(const std::string_view (&names)[N], const std::string& name)
{
    return std::find(std::begin(names), std::end(names), name) != std::end(names);
}

LeftOutKind leftOutKind(AttachmentKind kind)
{
    switch (kind) {
    case AttachmentKind::Font: return LeftOutKind::Font;
    case AttachmentKind::Cover: return LeftOutKind::Cover;
    case AttachmentKind::Other: break;
    }
    return LeftOutKind::Attachment;
}

// Matroska takes every attached file as it is. A recognised picture is a
// video stream to ffmpeg, which MP4 keeps as its cover (one) and its
// Matroska muxer would write as a video track: Matroska gets it as an
// attached file again, written out by the run.
void planAttachments(const SourceInfo& source, const std::string& container, StreamMap& map)
{
    for (const AttachmentInfo& a : source.attachments) {
        if (container == "matroska" && !a.picture)
            map.attachments.push_back(a.stream);
        else if (container == "matroska")
            map.pictureFiles.push_back(a.stream);
        else if ((container == "mp4" || container == "mov") && a.picture && map.cover < 0)
            map.cover = a.stream;
        else
            map.leftOut.push_back({leftOutKind(attachmentKind(a)), a.stream});
    }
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

AttachmentKind attachmentKind(const AttachmentInfo& a)
{
    std::string type = a.mimeType;
    std::transform(type.begin(), type.end(), type.begin(), [](unsigned char c) { return char(std::tolower(c)); });
    if (a.picture || type.starts_with("image/"))
        return AttachmentKind::Cover;
    if (type.starts_with("font/") || among(kFontTypes, type))
        return AttachmentKind::Font;
    return AttachmentKind::Other;
}

bool keepsEveryTrack(const std::string& container)
{
    return container == "mp4" || container == "mov" || container == "matroska" || container == "webm";
}

bool soundContainer(const std::string& container)
{
    return container == "ipod" || container == "mp3" || container == "flac" || container == "opus";
}

StreamMap planStreams(const SourceInfo& source, const std::string& container)
{
    StreamMap map;
    if (soundContainer(container)) {
        // The one track a player plays; a cover where the container keeps
        // one as the music's artwork (Ogg cannot); nothing else.
        for (const TrackInfo& t : soundTracksOf(source))
            if (t.stream == source.audioStream)
                map.sound.push_back(t);
            else
                map.leftOut.push_back({t.decodable ? LeftOutKind::OtherSoundTrack : LeftOutKind::SoundTrack, t.stream});
        for (const TrackInfo& t : source.subtitleTracks)
            map.leftOut.push_back({among(kPictureSubtitles, t.codec) ? LeftOutKind::PictureSubtitles
                                                                    : LeftOutKind::Subtitles,
                                   t.stream});
        for (const AttachmentInfo& a : source.attachments) {
            if (a.picture && map.cover < 0 && container != "opus")
                map.cover = a.stream;
            else
                map.leftOut.push_back({leftOutKind(attachmentKind(a)), a.stream});
        }
        return map;
    }
    map.everyTrack = keepsEveryTrack(container);
    if (!map.everyTrack) {
        // The one track a player plays; those it would have tried first
        // cannot be decoded.
        for (const TrackInfo& t : inPlayerOrder(soundTracksOf(source))) {
            if (t.stream == source.audioStream) {
                map.sound.push_back(t);
                break;
            }
            map.leftOut.push_back({LeftOutKind::SoundTrack, t.stream});
        }
        return map;
    }
    // WebM has no commentary flag.
    auto commentMark = [&](const TrackInfo& t) {
        if (container == "webm" && (t.flags & kTrackComment))
            map.leftOut.push_back({LeftOutKind::CommentMark, t.stream});
    };
    for (const TrackInfo& t : soundTracksOf(source)) {
        // A sound no decoder knows cannot be converted, nor checked to fit.
        if (!t.decodable) {
            map.leftOut.push_back({LeftOutKind::SoundTrack, t.stream});
        } else {
            map.sound.push_back(t);
            commentMark(t);
        }
    }
    for (const TrackInfo& t : source.subtitleTracks) {
        const bool picture = among(kPictureSubtitles, t.codec);
        if (!among(kTextSubtitles, t.codec) && !(picture && container == "matroska")) {
            map.leftOut.push_back({picture ? LeftOutKind::PictureSubtitles : LeftOutKind::Subtitles, t.stream});
            continue;
        }
        map.subtitles.push_back({t, picture ? "copy" : textSubtitleCodec(container, t.codec)});
        commentMark(t);
    }
    planAttachments(source, container, map);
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
