#include <gtest/gtest.h>

#include <algorithm>

#include "encoder/ArgumentParser.h"
#include "encoder/FfmpegCommand.h"
#include "encoder/StreamMaps.h"
#include "program_arguments.h"

using namespace brantixenc;

namespace {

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

TrackInfo sound(int stream, const char* codec, int flags = 0)
{
    TrackInfo t = track(stream, codec, flags);
    t.channels = 2;
    t.sampleRate = 48000;
    t.layout = "stereo";
    return t;
}

SourceInfo film()
{
    SourceInfo s;
    s.readable = true;
    s.width = 640;
    s.height = 360;
    s.rateNum = 25;
    s.videoStream = 0;
    s.soundTracks = {sound(1, "aac"), sound(2, "ac3", kTrackDefault), sound(3, "aac", kTrackComment)};
    const TrackInfo& chosen = s.soundTracks[1];
    s.audioStream = chosen.stream;
    s.audioCodec = chosen.codec;
    s.audioChannels = 2;
    s.audioSampleRate = 48000;
    s.audioLayout = "stereo";
    s.subtitleTracks = {track(4, "subrip", 0, "eng"), track(5, "ass", kTrackForced, "fre"),
                        track(6, "mov_text"), track(7, "hdmv_pgs_subtitle"), track(8, "dvd_subtitle"),
                        track(9, "eia_608")};
    s.fontStreams = {10, 11};
    return s;
}

}  // namespace

// What each container makes of each kind of track.
TEST(StreamMaps, EachContainerKeepsWhatItCanHold)
{
    using K = LeftOutKind;
    struct Case {
        const char* container;
        std::vector<std::pair<int, std::string>> subtitles;  // stream, codec
        std::vector<LeftOut> leftOut;
        std::vector<int> fonts;
    };
    const Case cases[] = {
        {"matroska",
         {{4, "copy"}, {5, "copy"}, {6, "srt"}, {7, "copy"}, {8, "copy"}},
         {{K::Subtitles, 9}},
         {10, 11}},
        {"mp4",
         {{4, "mov_text"}, {5, "mov_text"}, {6, "copy"}},
         {{K::PictureSubtitles, 7}, {K::PictureSubtitles, 8}, {K::Subtitles, 9}},
         {}},
        {"webm",
         {{4, "webvtt"}, {5, "webvtt"}, {6, "webvtt"}},
         {{K::PictureSubtitles, 7}, {K::PictureSubtitles, 8}, {K::Subtitles, 9}},
         {}},
    };
    const SourceInfo source = film();
    for (const Case& c : cases) {
        const StreamMap map = planStreams(source, c.container);
        EXPECT_TRUE(map.everyTrack) << c.container;
        ASSERT_EQ(map.sound.size(), 3u) << c.container;
        for (size_t k = 0; k < 3; ++k)
            EXPECT_EQ(map.sound[k].stream, int(k + 1)) << c.container << ": the source's order";
        std::vector<std::pair<int, std::string>> subtitles;
        for (const SubtitleMap& s : map.subtitles)
            subtitles.emplace_back(s.track.stream, s.codec);
        EXPECT_EQ(subtitles, c.subtitles) << c.container;
        EXPECT_EQ(map.leftOut, c.leftOut) << c.container;
        EXPECT_EQ(map.fonts, c.fonts) << c.container;
    }
    // The older formats carry the chosen sound alone, and name nothing.
    for (const char* older : {"avi", "mpeg", "vob", "dvd", "asf"}) {
        const StreamMap map = planStreams(source, older);
        ASSERT_EQ(map.sound.size(), 1u) << older;
        EXPECT_EQ(map.sound[0].stream, 2) << older;
        EXPECT_TRUE(map.subtitles.empty() && map.leftOut.empty() && map.fonts.empty()) << older;
    }
    // A sound no decoder knows is named, not converted.
    SourceInfo unknown = film();
    unknown.soundTracks[2].codec = "none";
    const StreamMap map = planStreams(unknown, "matroska");
    EXPECT_EQ(map.sound.size(), 2u);
    EXPECT_EQ(map.leftOut.front(), (LeftOut{K::SoundTrack, 3}));
}

TEST(StreamMaps, FlagsMoveTheDefaultToThePlayedTrack)
{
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
    for (const std::string& a : command->args)
        text += a + " ";
    const char* const parts[] = {
        "-i file:/in/film.mkv -map 0:0 -map 0:1 -map 0:2 -map 0:3 -map 0:4 -map 0:5 -map 0:6 -map 0:7 -map 0:8 "
        "-map 0:10 -map 0:11 ",
        // MKV's default sound is AAC: the AAC tracks are copied, the AC3 one converted.
        "-c:a:0 copy -c:a:1 aac -b:a:1 ",
        "-c:a:2 copy -disposition:a:0 0 -disposition:a:1 default -disposition:a:2 comment ",
        "-c:s:0 copy -disposition:s:0 0 -c:s:1 copy -disposition:s:1 forced -c:s:2 srt -disposition:s:2 0 "
        "-c:s:3 copy -disposition:s:3 0 -c:s:4 copy -disposition:s:4 0 -c:t copy ",
        "-metadata creation_time=2024-07-01T10:11:12.000000Z -f matroska file:/out/.film.part ",
    };
    for (const char* part : parts)
        EXPECT_NE(text.find(part), std::string::npos) << part << "\nin: " << text;
    EXPECT_EQ(command->leftOut, (std::vector<LeftOut>{{LeftOutKind::Subtitles, 9}}));

    // MP4 names tracks by their handlers and keeps a phone's place as a key.
    s.outputFormat = quelvo::FormatMp4;
    source.location = "+48.8584+002.2945/";
    job = parseArguments(encodertest::programArguments(s, "/in/film.mkv", "/out/film.mp4") + " 7", &error);
    ASSERT_TRUE(job) << error;
    command = buildFfmpegCommand(*job, source, "/out/.film.part", -1, &error);
    ASSERT_TRUE(command) << error;
    text.clear();
    for (const std::string& a : command->args)
        text += a + " ";
    for (const char* part : {"-metadata:s:a:2 handler_name=Commentary ",
                             "-metadata com.apple.quicktime.location.ISO6709=+48.8584+002.2945/ ",
                             "-movflags +faststart+use_metadata_tags "})
        EXPECT_NE(text.find(part), std::string::npos) << part << "\nin: " << text;
}
