/*
 * Describes, for each output format, what every settings combo but the format combo offers and
 * which OutputSettings field holds its choice. A table of rules, one entry per format and read by
 * position, gives for each combo its item texts, the field whose value is the selected index,
 * whether the user may change it, and the field a change is written to. The public choice
 * functions look up the rule for the record's outputFormat and build a ChoiceList from it. The
 * store functions write a combo index back through the same rule, so both directions stay in step.
 * Format and TV mode are stored directly, and the items of the other lists depend on them, so the
 * lists are built again after either changes.
 */
#include "settings/ChoiceLists.h"

#include <array>
#include <cstdio>
#include <span>

namespace quelvo {

namespace {

using Items = std::span<const char* const>;
using Field = int32_t OutputSettings::*;

// Item texts exactly as the combos show them, padding blanks included.
constexpr const char* kAviQuality[] = {
    "1.Lowest (video bitrate: 384kbps; audio bitrate: 64kbps)",
    "2.Lower  (video bitrate: 512kbps; audio bitrate: 80kbps)",
    "3.Low    (video bitrate: 640kbps; audio bitrate: 96kbps)",
    "4.Normal (video bitrate: 768kbps; audio bitrate: 96kbps)",
    "5.Medium (video bitrate:1000kbps; audio bitrate:128kbps)",
    "6.Good   (video bitrate:1200kbps; audio bitrate:128kbps)",
    "7.Better (video bitrate:1500kbps; audio bitrate:160kbps)",
    "8.High   (video bitrate:2000kbps; audio bitrate:192kbps)",
    "9.Best   (video bitrate:2500kbps; audio bitrate:224kbps)",
};
// Shared through mpeg1Quality by MPEG1 and VCD, so a preset picked under one shows under the
// other.
constexpr const char* kMpeg1Quality[] = {
    "1.Low    (video bitrate: 512kbps; audio bitrate: 96kbps)",
    "2.Normal (video bitrate: 640kbps; audio bitrate:128kbps)",
    "3.Medium (video bitrate: 800kbps; audio bitrate:128kbps)",
    "4.Good   (video bitrate:1000kbps; audio bitrate:192kbps)",
    "5.Best   (video bitrate:1152kbps; audio bitrate:192kbps)",
};
constexpr const char* kMpeg2Quality[] = {
    "1.Lower  (video bitrate: 800kbps; audio bitrate: 96kbps)",
    "2.Low    (video bitrate:1200kbps; audio bitrate:112kbps)",
    "3.Normal (video bitrate:1600kbps; audio bitrate:128kbps)",
    "4.Medium (video bitrate:2000kbps; audio bitrate:160kbps)",
    "5.Good   (video bitrate:3000kbps; audio bitrate:224kbps)",
    "6.Best   (video bitrate:5000kbps; audio bitrate:224kbps)",
};
constexpr const char* kSvcdQuality[] = {
    "1.Low    (video bitrate: 800kbps; audio bitrate:128kbps)",
    "2.Normal (video bitrate:1200kbps; audio bitrate:192kbps)",
    "3.Medium (video bitrate:1600kbps; audio bitrate:224kbps)",
    "4.Good   (video bitrate:2000kbps; audio bitrate:224kbps)",
    "5.Best   (video bitrate:2500kbps; audio bitrate:224kbps)",
};
// The MPEG2 list but for the audio rate of its first preset.
constexpr const char* kDvdQuality[] = {
    "1.Lower  (video bitrate: 800kbps; audio bitrate:112kbps)",
    "2.Low    (video bitrate:1200kbps; audio bitrate:112kbps)",
    "3.Normal (video bitrate:1600kbps; audio bitrate:128kbps)",
    "4.Medium (video bitrate:2000kbps; audio bitrate:160kbps)",
    "5.Good   (video bitrate:3000kbps; audio bitrate:224kbps)",
    "6.Best   (video bitrate:5000kbps; audio bitrate:224kbps)",
};
// Used by WMV and ASF alike, both through wmvQuality.
constexpr const char* kWmvQuality[] = {
    "1.Lowest (video bitrate: 192kbps; audio bitrate: 64kbps)",
    "2.Lower  (video bitrate: 256kbps; audio bitrate: 64kbps)",
    "3.Low    (video bitrate: 384kbps; audio bitrate: 80kbps)",
    "4.Normal (video bitrate: 640kbps; audio bitrate: 96kbps)",
    "5.Medium (video bitrate: 768kbps; audio bitrate:128kbps)",
    "6.Good   (video bitrate:1000kbps; audio bitrate:128kbps)",
    "7.Better (video bitrate:1250kbps; audio bitrate:160kbps)",
    "8.High   (video bitrate:1500kbps; audio bitrate:192kbps)",
    "9.Best   (video bitrate:2000kbps; audio bitrate:224kbps)",
};
// Constant quality named on H.264's scale; each codec gets its own value
// for the same look.
constexpr const char* kMp4Quality[] = {
    "1.Lowest (video quality: CRF 30; audio bitrate: 96kbps)",
    "2.Low    (video quality: CRF 27; audio bitrate:112kbps)",
    "3.Normal (video quality: CRF 24; audio bitrate:128kbps)",
    "4.Medium (video quality: CRF 22; audio bitrate:160kbps)",
    "5.Good   (video quality: CRF 20; audio bitrate:192kbps)",
    "6.High   (video quality: CRF 18; audio bitrate:224kbps)",
    "7.Best   (video quality: CRF 16; audio bitrate:256kbps)",
};

// The sound-only formats: bitrates where the codec is known by them, LAME's
// own VBR scale, FLAC's compression level.
constexpr const char* kM4aQuality[] = {
    "1.Lowest (audio bitrate: 96kbps)", "2.Low    (audio bitrate:128kbps)",
    "3.Normal (audio bitrate:160kbps)", "4.Good   (audio bitrate:192kbps)",
    "5.High   (audio bitrate:256kbps)", "6.Best   (audio bitrate:320kbps)",
};
// The item index equals the V number (index 0 is V0, index 9 is V9), so mp3Quality holds the VBR
// level itself.
constexpr const char* kMp3Quality[] = {
    "V0 (VBR, about 245kbps)", "V1 (VBR, about 225kbps)", "V2 (VBR, about 190kbps)",
    "V3 (VBR, about 175kbps)", "V4 (VBR, about 165kbps)", "V5 (VBR, about 130kbps)",
    "V6 (VBR, about 115kbps)", "V7 (VBR, about 100kbps)", "V8 (VBR, about 85kbps)",
    "V9 (VBR, about 65kbps)",
};
// Likewise, the index is the compression level, 0 to 8, as held in flacLevel.
constexpr const char* kFlacQuality[] = {
    "Compression level 0 (fastest)", "Compression level 1", "Compression level 2",
    "Compression level 3",           "Compression level 4", "Compression level 5",
    "Compression level 6",           "Compression level 7", "Compression level 8 (smallest)",
};
constexpr const char* kOpusQuality[] = {
    "1.Lowest (audio bitrate: 48kbps)", "2.Lower  (audio bitrate: 64kbps)",
    "3.Low    (audio bitrate: 96kbps)", "4.Normal (audio bitrate:128kbps)",
    "5.Good   (audio bitrate:160kbps)", "6.High   (audio bitrate:192kbps)",
    "7.Best   (audio bitrate:256kbps)",
};

constexpr const char* kDivxXvid[] = {"Divx", "Xvid"};
constexpr const char* kDivx[] = {"Divx"};
constexpr const char* kXvid[] = {"Xvid"};
constexpr const char* kMpeg1Video[] = {"MPEG1"};
constexpr const char* kMpeg2Video[] = {"MPEG2"};
constexpr const char* kWmv8[] = {"WMV8"};
// ASF's three codecs, so asfVideoCodec ranges 0 to 2.
constexpr const char* kAsfVideo[] = {"msmpeg4", "msmpeg4v2", "WMV8"};
constexpr const char* kMp3Ac3[] = {"MP3", "AC3"};
constexpr const char* kMp2[] = {"MP2"};
constexpr const char* kAc3Mp2[] = {"AC3", "MP2"};
constexpr const char* kWma[] = {"WMAv1", "WMAv2"};
// In the order of the codec lists in OutputSettings.cpp.
constexpr const char* kMp4Video[] = {"H.264", "H.265", "AV1"};
// Each container keeps its own codec field, and the same index names different codecs. Audio index
// 0 is AAC for MP4 and MKV but Opus for WebM, and video index 0 is H.264 in MP4 but H.265 in MKV.
constexpr const char* kMp4Audio[] = {"AAC", "MP3"};
constexpr const char* kMkvVideo[] = {"H.265", "H.264", "AV1", "VP9"};
constexpr const char* kMkvAudio[] = {"AAC", "Opus", "AC3"};
constexpr const char* kWebmVideo[] = {"VP9", "AV1"};
constexpr const char* kWebmAudio[] = {"Opus", "Vorbis"};
constexpr const char* kAac[] = {"AAC"};
constexpr const char* kMp3[] = {"MP3"};
constexpr const char* kFlac[] = {"FLAC"};
constexpr const char* kOpus[] = {"Opus"};

// Index 0 is NTSC and 1 is PAL. The disc size and rate lists below use this same index as their
// selection.
constexpr const char* kTvModes[] = {"NTSC", "PAL"};
// The single item shown, disabled, wherever a format has nothing to choose.
constexpr const char* kNone[] = {"None"};

// Same order as the frame-size tables the encoder resolves from.
constexpr const char* kAviSizes[] = {
    "Original", "80 x 60", "96 x 72", "128 x 96", "160 x 120", "176 x 120", "176 x 144",
    "192 x 144", "240 x 180", "320 x 200", "320 x 240", "352 x 240", "352 x 288", "480 x 272",
    "480 x 480", "480 x 576", "624 x 352", "640 x 480", "720 x 480", "720 x 576",
};
// The AVI list with five larger sizes after "720 x 576", so indexes 0 to 19 name the same size in
// both lists. MP4, MKV and WebM share mp4Resolution.
constexpr const char* kMp4Sizes[] = {
    "Original", "80 x 60", "96 x 72", "128 x 96", "160 x 120", "176 x 120", "176 x 144",
    "192 x 144", "240 x 180", "320 x 200", "320 x 240", "352 x 240", "352 x 288", "480 x 272",
    "480 x 480", "480 x 576", "624 x 352", "640 x 480", "720 x 480", "720 x 576",
    "854 x 480", "1280 x 720", "1920 x 1080", "2560 x 1440", "3840 x 2160",
};
// Lacks "480 x 272" and "624 x 352", so from index 13 on an index names a different size than in
// the AVI list. That is why it is kept in mpegResolution, apart from aviResolution.
constexpr const char* kMpegSizes[] = {
    "Original", "80 x 60", "96 x 72", "128 x 96", "160 x 120", "176 x 120",
    "176 x 144", "192 x 144", "240 x 180", "320 x 200", "320 x 240", "352 x 240",
    "352 x 288", "480 x 480", "480 x 576", "640 x 480", "720 x 480", "720 x 576",
};
// Disc sizes and rates, item index = TV mode.
constexpr const char* kVcdSizes[] = {"352 x 240", "352 x 288"};
constexpr const char* kSvcdSizes[] = {"480 x 480", "480 x 576"};
constexpr const char* kDvdSizes[] = {"720 x 480", "720 x 576"};

constexpr const char* kAviRates[] = {"Original", "14.985 fps", "20.0 fps", "23.976 fps",
                                     "24.0 fps", "25.0 fps", "29.97 fps", "30.0 fps"};
constexpr const char* kMpegRates[] = {"Original", "23.976 fps", "24.0 fps",
                                      "25.0 fps", "29.97 fps", "30.0 fps"};
constexpr const char* kMp4Rates[] = {"Original",  "23.976 fps", "24.0 fps",  "25.0 fps", "29.97 fps",
                                     "30.0 fps",  "50.0 fps",   "59.94 fps", "60.0 fps"};
// Indexed by TV mode: VCD gives 23.976 for NTSC and 25 for PAL, while SVCD and DVD give 29.97 and
// 25.
constexpr const char* kVcdRates[] = {"23.976 fps", "25.0 fps"};
constexpr const char* kSvcdDvdRates[] = {"29.97 fps", "25.0 fps"};
// WMV and ASF show this one rate; a change to it still goes to aviFrameRate.
constexpr const char* kAuto[] = {"Auto"};

constexpr const char* kMpegAspects[] = {"1:1    (PC VAG)", "4:3    (Standard TV)",
                                        "16:9   (Wide screen TV)", "2.21:1 (CinemaScope movie)"};
// Also offered by the quick aspect list for every format outside MPEG1 and MPEG2.
constexpr const char* kDiscAspects[] = {"4:3    (Standard TV)", "16:9   (Wide screen TV)"};

// One combo's rule for a format: its items, the field holding the selection
// (none: the single item is selected), whether the user may change it, and
// the field a change is stored in (none: a change is dropped).
struct ListRule {
    // Spans over the arrays above, which have static storage, so a rule's items stay valid for the
    // whole run.
    Items items;
    // Null means index 0 is selected, which for a one-item list is that item.
    Field selection;
    bool enabled;
    // Null means a change is dropped. It may differ from selection, as for the disc sizes, which
    // read tvMode but write aviResolution.
    Field store;
};

// One rule per combo; apply and store reach the right one through a pointer to member.
struct FormatRules {
    ListRule quality, videoCodec, audioCodec, tvMode, resolution, frameRate, aspect;
};

// A null pointer to member tests false, which is how apply and store tell that a rule has no
// field.
constexpr Field kNoField = nullptr;
using S = OutputSettings;

// An editable list whose selection is read from and written to the same field.
constexpr ListRule choose(Items items, Field f) { return {items, f, true, f}; }
// Disabled and showing item 0; by default a change is dropped.
constexpr ListRule fixed(Items items, Field store = kNoField) { return {items, kNoField, false, store}; }
// Disabled, with the selection read from f and a change written to store. With f = tvMode, DVD
// with tvMode 1 selects "720 x 576".
constexpr ListRule shown(Items items, Field f, Field store) { return {items, f, false, store}; }

constexpr ListRule kTvChoice = choose(kTvModes, &S::tvMode);
constexpr ListRule kTvNone = fixed(kNone);
// Shows "None", yet a change is written to dvdAspectRatio, the field the disc aspect lists read.
constexpr ListRule kAspectNone = fixed(kNone, &S::dvdAspectRatio);
constexpr ListRule kMpegAspect = choose(kMpegAspects, &S::mpegAspectRatio);
constexpr ListRule kDiscAspect = choose(kDiscAspects, &S::dvdAspectRatio);
constexpr ListRule kMp4Size = choose(kMp4Sizes, &S::mp4Resolution);
constexpr ListRule kMp4Rate = choose(kMp4Rates, &S::mp4FrameRate);
// No picture: every picture list shows "None", disabled.
constexpr ListRule kPictureNone = fixed(kNone);
// Only quality is chosen. The codec shows its single item, disabled and storing nothing, and the
// TV mode, picture and aspect lists show "None".
constexpr FormatRules soundRules(ListRule quality, Items audio)
{
    return {quality, kPictureNone, fixed(audio), kTvNone, kPictureNone, kPictureNone, kAspectNone};
}

// Entry i holds the rules for outputFormat i, in the order labelled. AVI, DivX and Xvid share the
// quality, size and rate fields, so switching among them keeps those choices, while each keeps its
// own audio codec field.
const std::array<FormatRules, kFormatCount> kRules = {{
    // AVI
    {choose(kAviQuality, &S::aviQuality), choose(kDivxXvid, &S::aviVideoCodec),
     choose(kMp3Ac3, &S::aviAudioCodec), kTvNone, choose(kAviSizes, &S::aviResolution),
     choose(kAviRates, &S::aviFrameRate), kAspectNone},
    // MPEG1
    {choose(kMpeg1Quality, &S::mpeg1Quality), fixed(kMpeg1Video), fixed(kMp2), kTvNone,
     choose(kMpegSizes, &S::mpegResolution), choose(kMpegRates, &S::mpegFrameRate), kMpegAspect},
    // MPEG2
    {choose(kMpeg2Quality, &S::mpeg2Quality), fixed(kMpeg2Video), fixed(kMp2), kTvNone,
     choose(kMpegSizes, &S::mpegResolution), choose(kMpegRates, &S::mpegFrameRate), kMpegAspect},
    // DivX
    {choose(kAviQuality, &S::aviQuality), fixed(kDivx), choose(kMp3Ac3, &S::divxAudioCodec),
     kTvNone, choose(kAviSizes, &S::aviResolution), choose(kAviRates, &S::aviFrameRate),
     kAspectNone},
    // Xvid
    {choose(kAviQuality, &S::aviQuality), fixed(kXvid), choose(kMp3Ac3, &S::xvidAudioCodec),
     kTvNone, choose(kAviSizes, &S::aviResolution), choose(kAviRates, &S::aviFrameRate),
     kAspectNone},
    // VCD
    {choose(kMpeg1Quality, &S::mpeg1Quality), fixed(kMpeg1Video), fixed(kMp2), kTvChoice,
     shown(kVcdSizes, &S::tvMode, &S::aviResolution), shown(kVcdRates, &S::tvMode, &S::aviFrameRate),
     kDiscAspect},
    // SVCD
    {choose(kSvcdQuality, &S::svcdQuality), fixed(kMpeg2Video), fixed(kMp2), kTvChoice,
     shown(kSvcdSizes, &S::tvMode, &S::aviResolution),
     shown(kSvcdDvdRates, &S::tvMode, &S::aviFrameRate), kDiscAspect},
    // DVD
    {choose(kDvdQuality, &S::dvdQuality), fixed(kMpeg2Video), choose(kAc3Mp2, &S::dvdAudioCodec),
     kTvChoice, shown(kDvdSizes, &S::tvMode, &S::aviResolution),
     shown(kSvcdDvdRates, &S::tvMode, &S::aviFrameRate), kDiscAspect},
    // WMV
    {choose(kWmvQuality, &S::wmvQuality), fixed(kWmv8), choose(kWma, &S::wmvAudioCodec), kTvNone,
     choose(kAviSizes, &S::aviResolution), fixed(kAuto, &S::aviFrameRate), kAspectNone},
    // ASF
    {choose(kWmvQuality, &S::wmvQuality), choose(kAsfVideo, &S::asfVideoCodec),
     choose(kWma, &S::asfAudioCodec), kTvNone, choose(kAviSizes, &S::aviResolution),
     fixed(kAuto, &S::aviFrameRate), kAspectNone},
    // MP4
    {choose(kMp4Quality, &S::mp4Quality), choose(kMp4Video, &S::mp4VideoCodec),
     choose(kMp4Audio, &S::mp4AudioCodec), kTvNone, kMp4Size, kMp4Rate, kAspectNone},
    // MKV
    {choose(kMp4Quality, &S::mp4Quality), choose(kMkvVideo, &S::mkvVideoCodec),
     choose(kMkvAudio, &S::mkvAudioCodec), kTvNone, kMp4Size, kMp4Rate, kAspectNone},
    // WebM
    {choose(kMp4Quality, &S::mp4Quality), choose(kWebmVideo, &S::webmVideoCodec),
     choose(kWebmAudio, &S::webmAudioCodec), kTvNone, kMp4Size, kMp4Rate, kAspectNone},
    // M4A, MP3, FLAC, Opus
    soundRules(choose(kM4aQuality, &S::m4aQuality), kAac),
    soundRules(choose(kMp3Quality, &S::mp3Quality), kMp3),
    soundRules(choose(kFlacQuality, &S::flacLevel), kFlac),
    soundRules(choose(kOpusQuality, &S::opusQuality), kOpus),
}};

// A null result for an out-of-range format turns into an empty list in apply and a dropped change
// in store.
const FormatRules* rulesFor(int32_t format)
{
    if (format < 0 || format >= kFormatCount)
        return nullptr;
    return &kRules[static_cast<size_t>(format)];
}

bool isMpeg(int32_t format)
{
    return format == FormatMpeg1 || format == FormatMpeg2;
}

// A hand-edited option file may hold any number; such an index selects nothing.
int validSelection(int32_t index, size_t count)
{
    // For example, index 7 with 5 items gives -1. The sign is tested before the cast, so a
    // negative index never wraps to a huge size_t.
    return index >= 0 && static_cast<size_t>(index) < count ? index : -1;
}

// Copies the texts into owned strings and clamps the selection to the items actually present.
ChoiceList makeList(Items items, int32_t index, bool enabled)
{
    ChoiceList list;
    list.items.assign(items.begin(), items.end());
    list.selection = validSelection(index, list.items.size());
    list.enabled = enabled;
    return list;
}

ChoiceList apply(const OutputSettings& s, ListRule FormatRules::* which)
{
    const FormatRules* rules = rulesFor(s.outputFormat);
    // An unknown format gives an empty, disabled list with nothing selected.
    if (!rules)
        return {{}, -1, false};
    const ListRule& rule = rules->*which;
    // Example: VCD with tvMode 1 takes shown(kVcdSizes, tvMode, ...), giving the two VCD sizes
    // with index 1 ("352 x 288") selected and the list disabled.
    return makeList(rule.items, rule.selection ? s.*rule.selection : 0, rule.enabled);
}

void store(OutputSettings& s, ListRule FormatRules::* which, int index)
{
    const FormatRules* rules = rulesFor(s.outputFormat);
    if (!rules || index < 0)
        return;
    const ListRule& rule = rules->*which;
    // Fixed lists without a store field leave the record untouched.
    if (rule.store)
        s.*rule.store = index;
}

}  // namespace

const std::vector<std::string>& formatNames()
{
    // Built once on the first call as a function-local static, one name per format index from
    // formatInfo's comboText. It relies on formatInfo giving an entry for every index below
    // kFormatCount.
    static const std::vector<std::string> names = [] {
        std::vector<std::string> v;
        for (int32_t f = 0; f < kFormatCount; ++f)
            v.emplace_back(formatInfo(f)->comboText);
        return v;
    }();
    return names;
}

ChoiceList formatChoices(const OutputSettings& s)
{
    // Always enabled; an outputFormat outside the names selects nothing.
    ChoiceList list{formatNames(), validSelection(s.outputFormat, formatNames().size()), true};
    return list;
}

ChoiceList qualityChoices(const OutputSettings& s) { return apply(s, &FormatRules::quality); }
ChoiceList videoCodecChoices(const OutputSettings& s) { return apply(s, &FormatRules::videoCodec); }
ChoiceList audioCodecChoices(const OutputSettings& s) { return apply(s, &FormatRules::audioCodec); }
ChoiceList tvModeChoices(const OutputSettings& s) { return apply(s, &FormatRules::tvMode); }
ChoiceList resolutionChoices(const OutputSettings& s) { return apply(s, &FormatRules::resolution); }
ChoiceList frameRateChoices(const OutputSettings& s) { return apply(s, &FormatRules::frameRate); }
ChoiceList aspectChoices(const OutputSettings& s) { return apply(s, &FormatRules::aspect); }

// MPEG1 and MPEG2 get the four MPEG aspects from mpegAspectRatio, enabled. Every other format gets
// the two disc aspects from dvdAspectRatio, enabled only for VCD, SVCD and DVD, so AVI, for
// example, shows them greyed.
ChoiceList quickAspectChoices(const OutputSettings& s)
{
    if (isMpeg(s.outputFormat))
        return makeList(kMpegAspects, s.mpegAspectRatio, true);
    return makeList(kDiscAspects, s.dvdAspectRatio, tvModeEnabled(s.outputFormat));
}

bool tvModeEnabled(int format)
{
    return format == FormatVcd || format == FormatSvcd || format == FormatDvd;
}

// The level 20 is +0db: 15 gives "-5db", 20 gives "+0db" and 27 gives "+7db". The 32-byte buffer
// holds any int's text.
std::string volumeLabel(int volume)
{
    char text[32];
    if (volume < 20)
        std::snprintf(text, sizeof text, "-%ddb", 20 - volume);
    else
        std::snprintf(text, sizeof text, "+%ddb", volume - 20);
    return text;
}

// No upper bound is checked here. A larger index makes rulesFor return null, so the other lists
// then come back empty.
void storeFormat(OutputSettings& s, int index)
{
    if (index >= 0)
        s.outputFormat = index;
}

void storeQuality(OutputSettings& s, int index) { store(s, &FormatRules::quality, index); }
void storeVideoCodec(OutputSettings& s, int index) { store(s, &FormatRules::videoCodec, index); }
void storeAudioCodec(OutputSettings& s, int index) { store(s, &FormatRules::audioCodec, index); }
void storeResolution(OutputSettings& s, int index) { store(s, &FormatRules::resolution, index); }
void storeFrameRate(OutputSettings& s, int index) { store(s, &FormatRules::frameRate, index); }
void storeAspect(OutputSettings& s, int index) { store(s, &FormatRules::aspect, index); }

// Written whatever the format, unlike the rule-driven stores, because the disc size and rate lists
// read it as their selection.
void storeTvMode(OutputSettings& s, int index)
{
    if (index >= 0)
        s.tvMode = index;
}

// Picks the field by format alone, with the same split as quickAspectChoices, so what is shown and
// what is stored agree.
void storeQuickAspect(OutputSettings& s, int index)
{
    if (index < 0)
        return;
    if (isMpeg(s.outputFormat))
        s.mpegAspectRatio = index;
    else
        s.dvdAspectRatio = index;
}

}  // namespace quelvo
