/*
 * Checks that the combo lists built from OutputSettings agree with the tables the encoder uses:
 * quality presets, frame size and rate tables, and codec lists. Each list is a ChoiceList of item
 * texts, a selection index and an enabled flag. Selection is -1 when the stored value is outside
 * the list, and lists for an unknown format are empty and disabled. The store functions go the
 * other way, writing a combo's index into the field the working format uses and ignoring -1.
 * Sound-only formats show "None" in every picture list and drop changes made there.
 */
#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "settings/ChoiceLists.h"

using namespace quelvo;

namespace {

// Default settings with only the format changed, so the other fields keep the defaults that the
// selection checks rely on.
OutputSettings withFormat(int32_t format)
{
    OutputSettings s;
    s.outputFormat = format;
    return s;
}

}  // namespace

// The quality texts state the bitrates the encoder is given; they must not drift apart.
TEST(ChoiceLists, QualityTextsStateThePresetBitrates)
{
    // Walks every format from 0 to kFormatCount - 1, so a format added to the presets without
    // texts fails here.
    for (int32_t f = 0; f < kFormatCount; ++f) {
        const ChoiceList list = qualityChoices(withFormat(f));
        const auto presets = qualityPresets(f);
        // One quality item per encoder preset, in the same order.
        ASSERT_EQ(list.items.size(), presets.size()) << f;
        for (size_t i = 0; i < presets.size(); ++i) {
            const std::string& text = list.items[i];
            int number = 0, video = 0, audio = 0;
            // The sound alone: LAME's levels by their name and average,
            // FLAC's by their number, the others by their bitrate.
            if (f == FormatMp3) {
                // MP3 items name the VBR level from V0 up, e.g. item 2 reads "V2 (VBR, about
                // 190kbps)", with the average bitrate taken from the preset.
                ASSERT_EQ(std::sscanf(text.c_str(), "V%d (VBR, about %dkbps)", &number, &audio), 2) << text;
                EXPECT_EQ(number, static_cast<int>(i)) << text;
                EXPECT_EQ(audio, presets[i].audio) << text;
                continue;
            }
            if (f == FormatFlac) {
                // FLAC items carry only the compression level, numbered from 0 by index; there is
                // no bitrate to check.
                ASSERT_EQ(std::sscanf(text.c_str(), "Compression level %d", &number), 1) << text;
                EXPECT_EQ(number, static_cast<int>(i)) << text;
                continue;
            }
            // Every other item has its numbers in brackets after the label, so parsing starts at
            // the opening bracket.
            const size_t open = text.find('(');
            ASSERT_NE(open, std::string::npos) << text;
            if (formatInfo(f)->family == FormatFamily::Sound) {
                // Sound items are numbered from 1, e.g. index 3 reads "4.Good   (audio
                // bitrate:192kbps)".
                ASSERT_EQ(std::sscanf(text.c_str(), "%d.", &number), 1) << text;
                EXPECT_EQ(number, static_cast<int>(i) + 1) << text;
                ASSERT_EQ(std::sscanf(text.c_str() + open, "(audio bitrate:%dkbps)", &audio), 1) << text;
                EXPECT_EQ(audio, presets[i].audio) << text;
                continue;
            }
            ASSERT_EQ(std::sscanf(text.c_str(), "%d.", &number), 1) << text;
            EXPECT_EQ(number, static_cast<int>(i) + 1) << text;
            // The MP4 family names its constant quality on H.264's scale.
            if (formatInfo(f)->family == FormatFamily::Mp4) {
                // Index i shows constantQuality(H264, i) as its CRF, so the default item at index
                // 3, "4.Medium", shows CRF 22.
                ASSERT_EQ(std::sscanf(text.c_str() + open, "(video quality: CRF %d; audio bitrate:%dkbps)",
                                      &video, &audio), 2) << text;
                EXPECT_EQ(video, constantQuality(VideoCodec::H264, static_cast<int32_t>(i))) << text;
            } else {
                // The older formats state the preset's video bitrate directly.
                ASSERT_EQ(std::sscanf(text.c_str() + open, "(video bitrate:%dkbps; audio bitrate:%dkbps)",
                                      &video, &audio), 2) << text;
                EXPECT_EQ(video, presets[i].video) << f << " " << text;
            }
            // Every format with a bracket must state the preset's audio bitrate.
            EXPECT_EQ(audio, presets[i].audio) << f << " " << text;
        }
    }
}

// The resolution and frame rate items are indices into the resolve tables.
TEST(ChoiceLists, SizeAndRateItemsFollowTheResolveTables)
{
    // Item 0 is always "Original"; the others must spell out the table's width and height at the
    // same index.
    for (int32_t f : {FormatAvi, FormatMpeg1, FormatMpeg2, FormatDivx, FormatXvid, FormatWmv, FormatAsf,
                      FormatMp4, FormatMkv, FormatWebm}) {
        const ChoiceList sizes = resolutionChoices(withFormat(f));
        const auto table = frameSizeTable(f);
        ASSERT_EQ(sizes.items.size(), table.size()) << f;
        EXPECT_EQ(sizes.items[0], "Original");
        for (size_t i = 1; i < table.size(); ++i)
            EXPECT_EQ(sizes.items[i], std::to_string(table[i].width) + " x " + std::to_string(table[i].height));
    }
    // The rate list must keep the table's order; stod reads the number and stops at " fps".
    for (int32_t f : {FormatAvi, FormatMpeg1, FormatMpeg2, FormatDivx, FormatXvid, FormatMp4, FormatMkv,
                      FormatWebm}) {
        const ChoiceList rates = frameRateChoices(withFormat(f));
        const auto table = frameRateTable(f);
        ASSERT_EQ(rates.items.size(), table.size()) << f;
        EXPECT_EQ(rates.items[0], "Original");
        for (size_t i = 1; i < table.size(); ++i)
            EXPECT_DOUBLE_EQ(std::stod(rates.items[i]), table[i]) << rates.items[i];
    }
}

// The disc lists show what the TV mode resolves to.
TEST(ChoiceLists, DiscListsSelectByTvMode)
{
    // Each disc format in each TV mode: mode 0 and mode 1 select the size and rate of that
    // standard.
    struct Case { int32_t format; int32_t tv; const char* size; const char* rate; };
    const Case cases[] = {
        {FormatVcd, 0, "352 x 240", "23.976 fps"}, {FormatVcd, 1, "352 x 288", "25.0 fps"},
        {FormatSvcd, 0, "480 x 480", "29.97 fps"}, {FormatSvcd, 1, "480 x 576", "25.0 fps"},
        {FormatDvd, 0, "720 x 480", "29.97 fps"},  {FormatDvd, 1, "720 x 576", "25.0 fps"},
    };
    for (const Case& c : cases) {
        OutputSettings s = withFormat(c.format);
        s.tvMode = c.tv;
        // Size and rate are fixed by the TV mode, so those lists are shown but disabled, and only
        // the TV mode list can be changed.
        const ChoiceList sizes = resolutionChoices(s), rates = frameRateChoices(s), tv = tvModeChoices(s);
        ASSERT_EQ(sizes.selection, c.tv);
        EXPECT_EQ(sizes.items[sizes.selection], c.size);
        EXPECT_EQ(rates.items[rates.selection], c.rate);
        EXPECT_FALSE(sizes.enabled);
        EXPECT_FALSE(rates.enabled);
        EXPECT_TRUE(tv.enabled);
        EXPECT_EQ(tv.selection, c.tv);
    }
}

// Values a hand-edited option file may hold select nothing instead of a wrong item.
TEST(ChoiceLists, IndexOutsideAListSelectsNothing)
{
    // Indices past either end of a list must give -1, never a clamped item; the audio codec, left
    // at its default, still selects item 0.
    OutputSettings s;
    s.aviQuality = 9;
    s.aviVideoCodec = -1;
    s.aviResolution = 1000;
    s.aviFrameRate = 8;
    EXPECT_EQ(qualityChoices(s).selection, -1);
    EXPECT_EQ(videoCodecChoices(s).selection, -1);
    EXPECT_EQ(resolutionChoices(s).selection, -1);
    EXPECT_EQ(frameRateChoices(s).selection, -1);
    EXPECT_EQ(audioCodecChoices(s).selection, 0);

    s.outputFormat = FormatDvd;
    s.tvMode = 7;  // encodes as PAL, but is no item
    // Outside the aspect lists, so both the full and the quick aspect list select nothing.
    s.dvdAspectRatio = 2;
    EXPECT_EQ(tvModeChoices(s).selection, -1);
    EXPECT_EQ(resolutionChoices(s).selection, -1);
    EXPECT_EQ(aspectChoices(s).selection, -1);
    EXPECT_EQ(quickAspectChoices(s).selection, -1);

    // -1, one past the 17 format names, and a large number all count as unknown formats.
    for (int32_t bad : {-1, 17, 12345}) {
        s.outputFormat = bad;
        EXPECT_EQ(formatChoices(s).selection, -1);
        for (const ChoiceList& l : {qualityChoices(s), videoCodecChoices(s), audioCodecChoices(s),
                                    tvModeChoices(s), resolutionChoices(s), frameRateChoices(s),
                                    aspectChoices(s)}) {
            // An unknown format gives no items, nothing selected and a disabled list, never
            // another format's list.
            EXPECT_TRUE(l.items.empty());
            EXPECT_EQ(l.selection, -1);
            EXPECT_FALSE(l.enabled);
        }
        const ChoiceList quick = quickAspectChoices(s);
        // The quick aspect list keeps its two items even for an unknown format, but disabled.
        EXPECT_EQ(quick.items.size(), 2u);
        EXPECT_FALSE(quick.enabled);
        EXPECT_FALSE(tvModeEnabled(bad));
    }
}

// Each combo stores into the field of the working format, and only there.
TEST(ChoiceLists, StoresGoToTheFieldOfTheFormat)
{
    using Store = void (*)(OutputSettings&, int);
    using Field = int32_t OutputSettings::*;
    // A store function paired with the member it must change; nullptr means that store changes
    // nothing for that format.
    struct Case { int32_t format; Store store; Field field; const char* what; };
    const Case cases[] = {
        {FormatAvi, storeQuality, &OutputSettings::aviQuality, "quality avi"},
        {FormatDivx, storeQuality, &OutputSettings::aviQuality, "quality divx"},
        {FormatMpeg1, storeQuality, &OutputSettings::mpeg1Quality, "quality mpeg1"},
        {FormatVcd, storeQuality, &OutputSettings::mpeg1Quality, "quality vcd"},
        {FormatMpeg2, storeQuality, &OutputSettings::mpeg2Quality, "quality mpeg2"},
        {FormatSvcd, storeQuality, &OutputSettings::svcdQuality, "quality svcd"},
        {FormatDvd, storeQuality, &OutputSettings::dvdQuality, "quality dvd"},
        {FormatAsf, storeQuality, &OutputSettings::wmvQuality, "quality asf"},
        {FormatAvi, storeVideoCodec, &OutputSettings::aviVideoCodec, "video avi"},
        {FormatAsf, storeVideoCodec, &OutputSettings::asfVideoCodec, "video asf"},
        {FormatDivx, storeVideoCodec, nullptr, "video divx"},
        {FormatWmv, storeVideoCodec, nullptr, "video wmv"},
        {FormatAvi, storeAudioCodec, &OutputSettings::aviAudioCodec, "audio avi"},
        {FormatDivx, storeAudioCodec, &OutputSettings::divxAudioCodec, "audio divx"},
        {FormatXvid, storeAudioCodec, &OutputSettings::xvidAudioCodec, "audio xvid"},
        {FormatDvd, storeAudioCodec, &OutputSettings::dvdAudioCodec, "audio dvd"},
        {FormatWmv, storeAudioCodec, &OutputSettings::wmvAudioCodec, "audio wmv"},
        {FormatAsf, storeAudioCodec, &OutputSettings::asfAudioCodec, "audio asf"},
        {FormatMpeg1, storeAudioCodec, nullptr, "audio mpeg1"},
        {FormatSvcd, storeAudioCodec, nullptr, "audio svcd"},
        {FormatMpeg2, storeResolution, &OutputSettings::mpegResolution, "size mpeg2"},
        {FormatWmv, storeResolution, &OutputSettings::aviResolution, "size wmv"},
        {FormatDvd, storeResolution, &OutputSettings::aviResolution, "size dvd"},
        {FormatMpeg1, storeFrameRate, &OutputSettings::mpegFrameRate, "rate mpeg1"},
        {FormatXvid, storeFrameRate, &OutputSettings::aviFrameRate, "rate xvid"},
        {FormatMpeg2, storeAspect, &OutputSettings::mpegAspectRatio, "aspect mpeg2"},
        {FormatSvcd, storeAspect, &OutputSettings::dvdAspectRatio, "aspect svcd"},
        {FormatMpeg1, storeQuickAspect, &OutputSettings::mpegAspectRatio, "quick mpeg1"},
        {FormatAvi, storeQuickAspect, &OutputSettings::dvdAspectRatio, "quick avi"},
        {FormatDvd, storeTvMode, &OutputSettings::tvMode, "tv dvd"},
        {FormatMp4, storeQuality, &OutputSettings::mp4Quality, "quality mp4"},
        {FormatWebm, storeQuality, &OutputSettings::mp4Quality, "quality webm"},
        {FormatMp4, storeVideoCodec, &OutputSettings::mp4VideoCodec, "video mp4"},
        {FormatMkv, storeVideoCodec, &OutputSettings::mkvVideoCodec, "video mkv"},
        {FormatWebm, storeVideoCodec, &OutputSettings::webmVideoCodec, "video webm"},
        {FormatMp4, storeAudioCodec, &OutputSettings::mp4AudioCodec, "audio mp4"},
        {FormatMkv, storeAudioCodec, &OutputSettings::mkvAudioCodec, "audio mkv"},
        {FormatWebm, storeAudioCodec, &OutputSettings::webmAudioCodec, "audio webm"},
        {FormatMkv, storeResolution, &OutputSettings::mp4Resolution, "size mkv"},
        {FormatWebm, storeFrameRate, &OutputSettings::mp4FrameRate, "rate webm"},
        {FormatMp4, storeAspect, &OutputSettings::dvdAspectRatio, "aspect mp4"},
        {FormatMkv, storeQuickAspect, &OutputSettings::dvdAspectRatio, "quick mkv"},
        {13, storeQuality, nullptr, "quality bad format"},
    };
    for (const Case& c : cases) {
        const OutputSettings before = withFormat(c.format);
        OutputSettings after = before;
        // Storing 3 must change the expected field and leave every other field as it was.
        c.store(after, 3);
        OutputSettings expected = before;
        if (c.field)
            expected.*c.field = 3;
        EXPECT_TRUE(after == expected) << c.what;

        // A combo that was just emptied reports -1; that is no choice.
        OutputSettings cleared = before;
        // Storing -1 must leave the settings as they were, even where 3 would have been stored.
        c.store(cleared, -1);
        EXPECT_TRUE(cleared == before) << c.what;
    }
}

TEST(ChoiceLists, QuickAspectFollowsTheFormat)
{
    OutputSettings s = withFormat(FormatMpeg2);
    // MPEG1 and MPEG2 read their quick aspect from mpegAspectRatio, so index 3 is selected
    // although dvdAspectRatio is 0.
    s.mpegAspectRatio = 3;
    s.dvdAspectRatio = 0;
    ChoiceList l = quickAspectChoices(s);
    ASSERT_EQ(l.items.size(), 4u);
    EXPECT_EQ(l.items[3], "2.21:1 (CinemaScope movie)");
    EXPECT_EQ(l.selection, 3);
    EXPECT_TRUE(l.enabled);

    // Every other format shows the two TV aspects, reading dvdAspectRatio, which is 0 here.
    for (int32_t f = 0; f < kFormatCount; ++f) {
        if (f == FormatMpeg1 || f == FormatMpeg2)
            continue;
        s.outputFormat = f;
        l = quickAspectChoices(s);
        ASSERT_EQ(l.items.size(), 2u);
        EXPECT_EQ(l.items[0], "4:3    (Standard TV)");
        EXPECT_EQ(l.items[1], "16:9   (Wide screen TV)");
        EXPECT_EQ(l.selection, 0);
        const bool disc = f == FormatVcd || f == FormatSvcd || f == FormatDvd;
        // Only the disc formats enable the quick aspect list, the same ones for which
        // tvModeEnabled holds.
        EXPECT_EQ(l.enabled, disc) << f;
        EXPECT_EQ(tvModeEnabled(f), disc) << f;
    }
}

TEST(ChoiceLists, VolumeLabelIsTheGainInDecibels)
{
    struct Case { int volume; const char* text; };
    // The label is volume - 20 in decibels with its sign always shown: 20 gives "+0db" and -5
    // gives "-25db".
    const Case cases[] = {{0, "-20db"}, {19, "-1db"}, {20, "+0db"}, {21, "+1db"}, {40, "+20db"}, {-5, "-25db"}};
    for (const Case& c : cases)
        EXPECT_EQ(volumeLabel(c.volume), c.text) << c.volume;
}

TEST(ChoiceLists, FormatNamesAreTheComboTexts)
{
    const auto& names = formatNames();
    // Seventeen combo texts; the entries checked keep their wording, including the capitals in
    // "(*.ASF)".
    ASSERT_EQ(names.size(), 17u);
    EXPECT_EQ(names[0], "AVI Format (*.avi)");
    EXPECT_EQ(names[7], "DVD compatible MPEG2 Format (*.vob)");
    EXPECT_EQ(names[9], "ASF Format (*.ASF)");
    EXPECT_EQ(names[10], "MP4 Format (*.mp4)");
    EXPECT_EQ(names[11], "MKV Format (*.mkv)");
    EXPECT_EQ(names[12], "WebM Format (*.webm)");
    EXPECT_EQ(names[13], "M4A Format (*.m4a)");
    EXPECT_EQ(names[14], "MP3 Format (*.mp3)");
    EXPECT_EQ(names[15], "FLAC Format (*.flac)");
    EXPECT_EQ(names[16], "Opus Format (*.opus)");
}

// The MP4 family's lists: codecs by format in the order the encoder takes
// them, today's sizes and rates, no TV mode and no aspect.
TEST(ChoiceLists, Mp4FamilyLists)
{
    // Codec texts indexed by the enum's value; each item must name the codec at that position of
    // the format's own list.
    const char* const videoTexts[] = {"H.264", "H.265", "AV1", "VP9"};              // by VideoCodec
    const char* const audioTexts[] = {"AAC", "MP3", "Opus", "AC3", "Vorbis"};        // by AudioCodec
    for (int32_t f : {FormatMp4, FormatMkv, FormatWebm}) {
        const OutputSettings s = withFormat(f);
        const ChoiceList video = videoCodecChoices(s), audio = audioCodecChoices(s);
        ASSERT_EQ(video.items.size(), videoCodecList(f).size()) << f;
        for (size_t i = 0; i < video.items.size(); ++i)
            EXPECT_EQ(video.items[i], videoTexts[size_t(videoCodecList(f)[i])]) << f;
        ASSERT_EQ(audio.items.size(), audioCodecList(f).size()) << f;
        for (size_t i = 0; i < audio.items.size(); ++i)
            EXPECT_EQ(audio.items[i], audioTexts[size_t(audioCodecList(f)[i])]) << f;
        EXPECT_TRUE(video.enabled && audio.enabled);
        // The defaults select the first codec in each list.
        EXPECT_EQ(std::pair(video.selection, audio.selection), std::pair(0, 0));

        const ChoiceList quality = qualityChoices(s);
        // Seven quality items, with the default on the fourth.
        ASSERT_EQ(quality.items.size(), 7u);
        EXPECT_EQ(quality.items[quality.selection], "4.Medium (video quality: CRF 22; audio bitrate:160kbps)");
        const ChoiceList sizes = resolutionChoices(s), rates = frameRateChoices(s);
        // The size list ends at 3840 x 2160 and has 854 x 480 at item 20; the default is
        // "Original".
        EXPECT_EQ(sizes.items.back(), "3840 x 2160");
        EXPECT_EQ(sizes.items[20], "854 x 480");
        EXPECT_EQ(sizes.items[sizes.selection], "Original");
        EXPECT_EQ(rates.items, (std::vector<std::string>{"Original", "23.976 fps", "24.0 fps", "25.0 fps",
                                                         "29.97 fps", "30.0 fps", "50.0 fps", "59.94 fps",
                                                         "60.0 fps"}));
        EXPECT_TRUE(sizes.enabled && rates.enabled);
        EXPECT_FALSE(tvModeChoices(s).enabled);
        EXPECT_FALSE(aspectChoices(s).enabled);
        EXPECT_FALSE(tvModeEnabled(f));
    }
}

// The sound-only formats: their own quality list with today's default
// selected, the codec shown, and every picture list showing "None",
// disabled; a change to a picture list is dropped.
TEST(ChoiceLists, SoundOnlyLists)
{
    // Per sound-only format: the one codec shown, the number of quality items and the default
    // item's text.
    struct Row {
        int32_t format;
        const char* codec;
        size_t qualities;
        const char* selected;
    };
    const Row rows[] = {
        {FormatM4a, "AAC", 6, "4.Good   (audio bitrate:192kbps)"},
        {FormatMp3, "MP3", 10, "V2 (VBR, about 190kbps)"},
        {FormatFlac, "FLAC", 9, "Compression level 5"},
        {FormatOpus, "Opus", 7, "4.Normal (audio bitrate:128kbps)"},
    };
    const std::vector<std::string> none = {"None"};
    for (const Row& r : rows) {
        OutputSettings s = withFormat(r.format);
        const ChoiceList quality = qualityChoices(s);
        // Selection is checked before it indexes the items, so -1 fails here instead of reading
        // out of range.
        ASSERT_EQ(quality.items.size(), r.qualities) << r.format;
        ASSERT_GE(quality.selection, 0);
        EXPECT_EQ(quality.items[size_t(quality.selection)], r.selected);
        EXPECT_TRUE(quality.enabled);
        const ChoiceList audio = audioCodecChoices(s);
        EXPECT_EQ(audio.items, std::vector<std::string>{r.codec});
        EXPECT_EQ(audio.selection, 0);
        // The codec is fixed by the format, so its list shows that one codec, disabled.
        EXPECT_FALSE(audio.enabled);
        // Each picture list is a single "None" at selection 0, disabled.
        for (const ChoiceList& picture : {videoCodecChoices(s), tvModeChoices(s), resolutionChoices(s),
                                          frameRateChoices(s), aspectChoices(s)}) {
            EXPECT_EQ(picture.items, none) << r.format;
            EXPECT_EQ(picture.selection, 0);
            EXPECT_FALSE(picture.enabled) << r.format;
        }
        EXPECT_FALSE(tvModeEnabled(r.format));
        // The quality goes to the format's own field; picture lists store nothing.
        OutputSettings changed = s;
        // A quality store and three picture stores; only the quality store may change anything.
        storeQuality(changed, 1);
        storeResolution(changed, 3);
        storeFrameRate(changed, 3);
        storeVideoCodec(changed, 1);
        // The conditional yields the format's own quality field as an lvalue, so one assignment
        // sets it; FLAC's field is its compression level.
        OutputSettings want = s;
        (r.format == FormatM4a   ? want.m4aQuality
         : r.format == FormatMp3 ? want.mp3Quality
         : r.format == FormatFlac ? want.flacLevel
                                  : want.opusQuality) = 1;
        EXPECT_EQ(changed, want) << r.format;
    }
}
