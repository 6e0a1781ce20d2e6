/*
 * Tests the report of what a conversion could not keep. leftOutValue packs a LeftOutItem (a kind
 * and a stream index) into one int32, and parseLeftOut turns it back or refuses a value that names
 * no item. LeftOutMessage turns each file's items into a LeftOutText: a heading that counts files,
 * one line per item, and a closing suggestion. The suggestion appears only where converting to MKV
 * would keep what was lost. Track numbers in the text are the stream index plus one, so stream 4
 * reads as track 5.
 */
#include <gtest/gtest.h>

#include "encoding/LeftOutMessage.h"
#include "settings/OutputSettings.h"

using namespace quelvo;

TEST(LeftOut, TheReportValueCarriesKindAndStream)
{
    // Covers each kind, with streams from 0 up to 65535, the largest index tried.
    for (const LeftOutItem item : {LeftOutItem{LeftOutKind::PictureSubtitles, 0},
                                   LeftOutItem{LeftOutKind::SoundTrack, 7},
                                   LeftOutItem{LeftOutKind::Subtitles, 65535},
                                   LeftOutItem{LeftOutKind::Font, 11}, LeftOutItem{LeftOutKind::Attachment, 12},
                                   LeftOutItem{LeftOutKind::Cover, 3}, LeftOutItem{LeftOutKind::CommentMark, 2},
                                   LeftOutItem{LeftOutKind::NotLevelled, 1},
                                   LeftOutItem{LeftOutKind::OtherSoundTrack, 2}})
        EXPECT_EQ(parseLeftOut(leftOutValue(item)), item);
    // parseLeftOut refuses 0 while the PictureSubtitles item with stream 0 round-trips, so packing
    // never yields 0 for a valid item.
    for (int32_t junk : {-1, 0, 5, 10 * 65536, INT32_MIN, INT32_MAX})
        EXPECT_FALSE(parseLeftOut(junk)) << junk;
}

TEST(LeftOut, TheMessageNamesEachFileAndWhatItLacks)
{
    using K = LeftOutKind;
    // Two files hold three items between them; the heading counts the two files, not the items.
    const std::vector<LeftOutFile> files = {
        {"/videos/film.mkv", {{K::PictureSubtitles, 4}, {K::Subtitles, 6}}},
        {"/videos/old.avi", {{K::SoundTrack, 2}}},
    };
    // The MP4 subtitles would fit in MKV, hence the suggestion. The second call shows that an
    // undecodable sound track alone earns none, since no format would help.
    EXPECT_EQ(LeftOutMessage(files, FormatMp4),
              (LeftOutText{"2 files could not keep everything:",
                           {"/videos/film.mkv: the picture subtitles of track 5, which MP4 cannot hold.",
                            "/videos/film.mkv: the subtitles of track 7, of a kind MP4 cannot hold.",
                            "/videos/old.avi: the sound of track 3, which no decoder reads."},
                           "Convert to MKV to keep everything."}));
    // MKV already keeps every subtitle: nothing to suggest.
    EXPECT_EQ(LeftOutMessage({{"/v/a.mp4", {{K::SoundTrack, 1}}}}, FormatMkv),
              (LeftOutText{"1 file could not keep everything:",
                           {"/v/a.mp4: the sound of track 2, which no decoder reads."},
                           ""}));
    // Only the format's display name in the line is checked here.
    const LeftOutText webm = LeftOutMessage({{"/v/a.vob", {{K::PictureSubtitles, 3}}}}, FormatWebm);
    ASSERT_EQ(webm.lines.size(), 1u);
    EXPECT_NE(webm.lines[0].find("which WebM cannot hold"), std::string::npos);
    // No files, or a file with an empty item list, give an empty text with no heading, so files
    // that lost nothing are not counted.
    EXPECT_EQ(LeftOutMessage({}, FormatMp4), LeftOutText{});
    EXPECT_EQ(LeftOutMessage({{"/v/a.mp4", {}}}, FormatMp4), LeftOutText{});
    // Fonts and attachments use the same stream-plus-one numbering as tracks.
    EXPECT_EQ(LeftOutMessage({{"/v/anime.mkv", {{K::CommentMark, 2}, {K::Font, 5}, {K::Attachment, 6}}}}, FormatWebm),
              (LeftOutText{"1 file could not keep everything:",
                           {"/v/anime.mkv: the commentary mark of track 3, which WebM has no flag for.",
                            "/v/anime.mkv: the font attached as track 6, which WebM cannot hold.",
                            "/v/anime.mkv: the file attached as track 7, which WebM cannot hold."},
                           "Convert to MKV to keep everything."}));
    // MKV does not carry covers either: nothing to suggest.
    EXPECT_EQ(LeftOutMessage({{"/v/song.webm", {{K::Cover, 2}}}}, FormatWebm),
              (LeftOutText{"1 file could not keep everything:",
                           {"/v/song.webm: the cover picture of track 3, which is not carried into WebM."},
                           ""}));
    // A clip too short to measure keeps its sound as it was; another format
    // would not change that.
    EXPECT_EQ(LeftOutMessage({{"/v/click.mp4", {{K::NotLevelled, 1}}}}, FormatMp4),
              (LeftOutText{"1 file could not keep everything:",
                           {"/v/click.mp4: the sound of track 2, too short to measure, which is not levelled."},
                           ""}));
    // A sound-only file keeps one track and says how to keep each; MKV is
    // no answer for someone who wants the sound alone.
    EXPECT_EQ(LeftOutMessage({{"/v/lecture.mkv", {{K::OtherSoundTrack, 2}, {K::Subtitles, 3}}}}, FormatOpus),
              (LeftOutText{"1 file could not keep everything:",
                           {"/v/lecture.mkv: the sound of track 3: Opus keeps one track (Every sound track as its "
                            "own file keeps each).",
                            "/v/lecture.mkv: the subtitles of track 4, of a kind Opus cannot hold."},
                           ""}));
}
