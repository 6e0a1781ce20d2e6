/*
 * Checks how the probed tracks of a source become ffmpeg stream maps per container. planStreams
 * decides which sound, subtitle and attached-file streams are mapped, converted, made the cover or
 * left out with a reason. attachmentKind, playedSoundTrack and dispositionText are tested on their
 * own. A final test parses the program's own settings into a job and renders the full command
 * through buildFfmpegCommand and renderArguments.
 */
#include <gtest/gtest.h>

#include <algorithm>

#include "encoder/job/ArgumentParser.h"
#include "encoder/plan/FfmpegArguments.h"
#include "encoder/plan/FfmpegCommand.h"
#include "encoder/plan/StreamMaps.h"
#include "program_arguments.h"

using namespace brantixenc;

namespace {

// Builds a track with only a stream index, codec, flags, language and title set. The rest keeps
// TrackInfo's defaults.
TrackInfo track(int stream, const char* codec, int flags = 0, const char* language = "", const char* title = "")
{
    TrackInfo t;
    t.stream = stream;
    t.codec = codec;
    t.flags = flags;
    t.language = language;
    t.title = title;
    return t;
}

// Every sound track made here is 2-channel stereo at 48000 Hz, so tracks differ only by stream,
// codec and flags.
TrackInfo sound(int stream, const char* codec, int flags = 0)
{
    TrackInfo t = track(stream, codec, flags);
    t.channels = 2;
    t.sampleRate = 48000;
    t.layout = "stereo";
    return t;
}

// Sound is on streams 1-3, with the AC3 track on stream 2 flagged default and stream 3 flagged
// commentary. Subtitles cover streams 4-9 across text, picture and closed-caption codecs.
// Attachments use streams 10-14, and only stream 12 has its picture flag set.
SourceInfo film()
{
    SourceInfo s;
    s.readable = true;
    s.width = 640;
    s.height = 360;
    s.rateNum = 25;
    s.videoStream = 0;
    s.soundTracks = {sound(1, "aac"), sound(2, "ac3", kTrackDefault), sound(3, "aac", kTrackComment)};
    // The single-sound fields are copied from the default track, stream 2, so they agree with the
    // track list.
    const TrackInfo& chosen = s.soundTracks[1];
    s.audioStream = chosen.stream;
    s.audioCodec = chosen.codec;
    s.audioChannels = 2;
    s.audioSampleRate = 48000;
    s.audioLayout = "stereo";
    s.subtitleTracks = {track(4, "subrip", 0, "eng"), track(5, "ass", kTrackForced, "fre"),
                        track(6, "mov_text"), track(7, "hdmv_pgs_subtitle"), track(8, "dvd_subtitle"),
                        track(9, "eia_608")};
    s.attachments = {{10, "font/ttf", "Sub.ttf", false},
                     {11, "application/vnd.ms-opentype", "Title.otf", false},
                     {12, "image/jpeg", "cover.jpg", true},
                     {13, "image/webp", "cover.webp", false},
                     {14, "text/plain", "notes.txt", false}};
    return s;
}

}  // namespace

// What each container makes of each kind of track, and what it names.
TEST(StreamMaps, EachContainerKeepsWhatItCanHold)
{
    using K = LeftOutKind;
    // Each subtitle pair is a stream and the codec it is written with, where "copy" means it is
    // not converted. cover is -1 when no attached picture becomes the file's cover.
    struct Case {
        const char* container;
        std::vector<std::pair<int, std::string>> subtitles;  // stream, codec
        std::vector<LeftOut> leftOut;
        std::vector<int> attachments;
        int cover;  // the attached picture kept as the file's cover
    };
    // The list for a container that keeps no attachments: streams 10 and 11 as fonts, 12 and 13 as
    // covers, and 14 as a plain attachment.
    const std::vector<LeftOut> noAttachments = {{K::Font, 10}, {K::Font, 11}, {K::Cover, 12}, {K::Cover, 13},
                                                {K::Attachment, 14}};
    auto plus = [](std::vector<LeftOut> a, const std::vector<LeftOut>& b) {
        a.insert(a.end(), b.begin(), b.end());
        return a;
    };
    // Matroska converts only mov_text (stream 6) to srt and drops the eia_608 captions. MP4 turns
    // text subtitles into mov_text, leaves out picture subtitles and keeps stream 12 as its cover.
    // WebM writes webvtt and also names stream 3 for its commentary mark.
    const Case cases[] = {
        // Every attached file.
        {"matroska",
         {{4, "copy"}, {5, "copy"}, {6, "srt"}, {7, "copy"}, {8, "copy"}},
         {{K::Subtitles, 9}},
         {10, 11, 13, 14},
         -1},
        // The picture ffmpeg shows as a video stream is the MP4's cover.
        {"mp4",
         {{4, "mov_text"}, {5, "mov_text"}, {6, "copy"}},
         plus({{K::PictureSubtitles, 7}, {K::PictureSubtitles, 8}, {K::Subtitles, 9}},
              {{K::Font, 10}, {K::Font, 11}, {K::Cover, 13}, {K::Attachment, 14}}),
         {},
         12},
        // WebM has no commentary flag either.
        {"webm",
         {{4, "webvtt"}, {5, "webvtt"}, {6, "webvtt"}},
         plus({{K::CommentMark, 3}, {K::PictureSubtitles, 7}, {K::PictureSubtitles, 8}, {K::Subtitles, 9}},
              noAttachments),
         {},
         -1},
    };
    const SourceInfo source = film();
    for (const Case& c : cases) {
        const StreamMap map = planStreams(source, c.container);
        EXPECT_TRUE(map.everyTrack) << c.container;
        // Every container in this family maps all three sound tracks, and they must keep the
        // source's order 1, 2, 3.
        ASSERT_EQ(map.sound.size(), 3u) << c.container;
        for (size_t k = 0; k < 3; ++k)
            EXPECT_EQ(map.sound[k].stream, int(k + 1)) << c.container << ": the source's order";
        std::vector<std::pair<int, std::string>> subtitles;
        for (const SubtitleMap& s : map.subtitles)
            subtitles.emplace_back(s.track.stream, s.codec);
        EXPECT_EQ(subtitles, c.subtitles) << c.container;
        EXPECT_EQ(map.leftOut, c.leftOut) << c.container;
        EXPECT_EQ(map.attachments, c.attachments) << c.container;
        EXPECT_EQ(map.cover, c.cover) << c.container;
        // Matroska takes the picture ffmpeg shows as a video stream as an
        // attached file again.
        EXPECT_EQ(map.pictureFiles, std::string(c.container) == "matroska" ? std::vector<int>{12} : std::vector<int>{})
            << c.container;
    }
    // The older formats carry the chosen sound alone, and name nothing.
    for (const char* older : {"avi", "mpeg", "vob", "dvd", "asf"}) {
        // The older formats map only the played track, stream 2, with no subtitles, attachments or
        // left-out entries.
        const StreamMap map = planStreams(source, older);
        ASSERT_EQ(map.sound.size(), 1u) << older;
        EXPECT_EQ(map.sound[0].stream, 2) << older;
        EXPECT_TRUE(map.subtitles.empty() && map.leftOut.empty() && map.attachments.empty()) << older;
    }
    // A sound no decoder knows is named, not converted.
    SourceInfo unknown = film();
    // The commentary track is marked undecodable, so Matroska maps two sound tracks and the first
    // left-out entry names stream 3 as a sound track.
    unknown.soundTracks[2].codec = "none";
    unknown.soundTracks[2].decodable = false;
    const StreamMap map = planStreams(unknown, "matroska");
    EXPECT_EQ(map.sound.size(), 2u);
    EXPECT_EQ(map.leftOut.front(), (LeftOut{K::SoundTrack, 3}));
}

// Fonts by any type a muxer has written, covers by picture or image type.
TEST(StreamMaps, AttachmentsAreKnownByTheirType)
{
    using A = AttachmentKind;
    struct Case {
        AttachmentInfo attachment;
        AttachmentKind kind;
    };
    // Mime types match regardless of case, as "Font/TTF" shows. The picture flag alone makes a
    // cover even with an empty type. A ".ttf" name under application/octet-stream stays Other, so
    // these cases never decide by file name.
    const Case cases[] = {
        {{1, "font/ttf", "a.ttf", false}, A::Font},
        {{1, "font/otf", "a.otf", false}, A::Font},
        {{1, "font/sfnt", "a.ttf", false}, A::Font},
        {{1, "font/collection", "a.ttc", false}, A::Font},
        {{1, "application/x-truetype-font", "a.ttf", false}, A::Font},
        {{1, "application/vnd.ms-opentype", "a.otf", false}, A::Font},
        {{1, "application/font-sfnt", "a.ttf", false}, A::Font},
        {{1, "application/x-font", "a.ttf", false}, A::Font},
        {{1, "Font/TTF", "A.TTF", false}, A::Font},
        {{1, "image/jpeg", "cover.jpg", true}, A::Cover},
        {{1, "", "", true}, A::Cover},  // an MP4's cover says no type
        {{1, "image/webp", "cover.webp", false}, A::Cover},
        {{1, "text/plain", "notes.txt", false}, A::Other},
        {{1, "application/octet-stream", "a.ttf", false}, A::Other},
        {{1, "", "", false}, A::Other},
    };
    for (const Case& c : cases)
        EXPECT_EQ(attachmentKind(c.attachment), c.kind) << c.attachment.mimeType << " " << c.attachment.picture;
}

// Every format converts the track a player plays among those it can
// decode; the older formats name the ones a player would have tried first,
// the MP4 family every one it cannot read.
TEST(StreamMaps, TheSoundIsThePlayedTrackThatCanBeDecoded)
{
    // tracks lists (flags, decodable) in order, and stream numbers 1, 2, 3 come from each track's
    // position.
    struct Case {
        const char* name;
        std::vector<std::pair<int, bool>> tracks;  // flags, decodable; streams 1, 2, 3
        int played;
        std::vector<int> olderNames;
        std::vector<int> familyNames;
    };
    const int D = kTrackDefault;
    // When none can be read, older formats name the default first ({2, 1}), while the family names
    // tracks in source order ({1, 2}).
    const Case cases[] = {
        {"the default", {{0, true}, {D, true}, {0, true}}, 2, {}, {}},
        {"no default: the first", {{0, true}, {0, true}}, 1, {}, {}},
        {"the default cannot be read: the first other", {{0, true}, {D, false}, {0, true}}, 1, {2}, {2}},
        {"the first cannot be read", {{D, false}, {0, true}, {0, true}}, 2, {1}, {1}},
        {"a second default", {{D, false}, {0, true}, {D, true}}, 3, {1}, {1}},
        {"two unreadable before", {{0, false}, {0, false}, {0, true}}, 3, {1, 2}, {1, 2}},
        {"the unreadable one is not played", {{D, true}, {0, false}}, 1, {}, {2}},
        {"none can be read", {{0, false}, {D, false}}, -1, {2, 1}, {1, 2}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SourceInfo source = film();
        source.soundTracks.clear();
        for (const auto& [flags, decodable] : c.tracks) {
            // An undecodable track gets the codec "none" as well as decodable = false.
            TrackInfo t = sound(int(source.soundTracks.size()) + 1, decodable ? "aac" : "none", flags);
            t.decodable = decodable;
            source.soundTracks.push_back(t);
        }
        // playedSoundTrack returns the chosen stream number, or -1 when no track can be decoded.
        source.audioStream = playedSoundTrack(source.soundTracks);
        EXPECT_EQ(source.audioStream, c.played);
        for (const char* container : {"avi", "dvd", "mp4", "matroska"}) {
            SCOPED_TRACE(container);
            const StreamMap map = planStreams(source, container);
            std::vector<int> sound, named;
            for (const TrackInfo& t : map.sound)
                sound.push_back(t.stream);
            for (const LeftOut& l : map.leftOut)
                if (l.kind == LeftOutKind::SoundTrack)
                    named.push_back(l.stream);
            // everyTrack separates the two groups. In the family each track is either mapped or
            // named, and in the older formats only the played track is mapped.
            if (map.everyTrack) {
                EXPECT_EQ(named, c.familyNames);
                EXPECT_EQ(sound.size() + named.size(), c.tracks.size());
            } else {
                EXPECT_EQ(named, c.olderNames);
                EXPECT_EQ(sound, c.played < 0 ? std::vector<int>{} : std::vector<int>{c.played});
            }
        }
    }
}

TEST(StreamMaps, FlagsMoveTheDefaultToThePlayedTrack)
{
    // A source default flag shows only when keepDefault is set, while isDefault adds "default" of
    // its own. With nothing to show the text is "0", and several flags are joined with "+".
    struct Case {
        int flags;
        bool isDefault, keepDefault;
        const char* expected;
    };
    const Case cases[] = {
        {0, false, false, "0"},
        {0, true, false, "default"},
        {kTrackDefault, false, false, "0"},
        {kTrackDefault, false, true, "default"},
        {kTrackComment, true, false, "default+comment"},
        {kTrackForced | kTrackHearingImpaired | kTrackVisualImpaired, false, true,
         "forced+hearing_impaired+visual_impaired"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(dispositionText(track(1, "aac", c.flags), c.isDefault, c.keepDefault), c.expected) << c.expected;
}

// The whole command for a film into each of the family: every track mapped
// and converted on its own, the default on the chosen track, the names and
// dates where each container keeps them.
TEST(StreamMaps, TheFilmsCommandCarriesEveryTrack)
{
    SourceInfo source = film();
    source.soundTracks[2].title = "Commentary";
    source.creationTime = "2024-07-01T10:11:12.000000Z";
    // mkvVideoCodec 1 picks H.264 and mp4CopyAudio turns on sound copying.
    quelvo::OutputSettings s;
    s.outputFormat = quelvo::FormatMkv;
    s.mkvVideoCodec = 1;  // H.264
    s.mp4CopyAudio = 1;
    std::string error;
    auto job = parseArguments(encodertest::programArguments(s, "/in/film.mkv", "/out/film.mkv") + " 7", &error);
    ASSERT_TRUE(job) << error;
    auto command = buildFfmpegCommand(*job, source, "/out/.film.part", -1, &error);
    ASSERT_TRUE(command) << error;
    std::string text;
    for (const std::string& a : renderArguments(command->plan))
        text += a + " ";
    // Each fragment is searched for as a whole substring, so order matters within a fragment only.
    // The -map list leaves out stream 9, the dropped captions, and stream 12, which is attached as
    // a file.
    const char* const parts[] = {
        "-i file:/in/film.mkv -map 0:0 -map 0:1 -map 0:2 -map 0:3 -map 0:4 -map 0:5 -map 0:6 -map 0:7 -map 0:8 "
        "-map 0:10 -map 0:11 -map 0:13 -map 0:14 ",
        // MKV's default sound is AAC: the AAC tracks are copied, the AC3 one converted.
        "-c:a:0 copy -c:a:1 aac -b:a:1 ",
        "-c:a:2 copy -disposition:a:0 0 -disposition:a:1 default -disposition:a:2 comment ",
        "-c:s:0 copy -disposition:s:0 0 -c:s:1 copy -disposition:s:1 forced -c:s:2 srt -disposition:s:2 0 "
        "-c:s:3 copy -disposition:s:3 0 -c:s:4 copy -disposition:s:4 0 -c:t copy ",
        "-metadata creation_time=2024-07-01T10:11:12.000000Z -f matroska file:/out/.film.part ",
    };
    for (const char* part : parts)
        EXPECT_NE(text.find(part), std::string::npos) << part << "\nin: " << text;
    // The cover goes in as an attached file, written out by the run.
    EXPECT_EQ(command->leftOut, (std::vector<LeftOut>{{LeftOutKind::Subtitles, 9}}));
    ASSERT_EQ(command->plan.attachFiles.size(), 1u);
    EXPECT_EQ(command->plan.attachFiles[0].stream, 12);

    // MP4 names tracks by their handlers and keeps a phone's place as a key.
    s.outputFormat = quelvo::FormatMp4;
    // For MP4 the commentary title becomes a handler_name on sound track 2 and the location goes
    // into the QuickTime key. use_metadata_tags joins faststart in -movflags so that key is
    // written.
    source.location = "+48.8584+002.2945/";
    job = parseArguments(encodertest::programArguments(s, "/in/film.mkv", "/out/film.mp4") + " 7", &error);
    ASSERT_TRUE(job) << error;
    command = buildFfmpegCommand(*job, source, "/out/.film.part", -1, &error);
    ASSERT_TRUE(command) << error;
    text.clear();
    for (const std::string& a : renderArguments(command->plan))
        text += a + " ";
    for (const char* part : {"-metadata:s:a:2 handler_name=Commentary ",
                             "-metadata com.apple.quicktime.location.ISO6709=+48.8584+002.2945/ ",
                             "-movflags +faststart+use_metadata_tags "})
        EXPECT_NE(text.find(part), std::string::npos) << part << "\nin: " << text;
}
