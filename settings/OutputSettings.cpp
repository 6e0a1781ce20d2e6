/*
 * Holds the lookup tables behind the output settings and turns a settings record into encoder
 * parameters. Per-format tables are either indexed by outputFormat or searched by format number.
 * Every index taken from the record passes through entry(), which yields null outside its table,
 * so out-of-range values fall back to defaults instead of reading past the table. Each Resolve
 * function fills one part of an EncodeParameters; some leave their part untouched where no rule
 * applies. ResolveFrameRate also takes the source's rate for the "Original" choice.
 */
#include "settings/OutputSettings.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <optional>

#include "platform/ProfileFile.h"
#include "platform/UserFolders.h"

#include <thread>

#ifdef __linux__
#include <sched.h>
#endif
#ifndef _WIN32
#include <pwd.h>
#include <unistd.h>
#endif

namespace quelvo {

namespace {

// One row per format, in format-number order; the family chosen here decides which size, rate,
// codec and quality rules apply below.
constexpr FormatInfo kFormats[kFormatCount] = {
    {"AVI Format (*.avi)", FormatFamily::Avi, "avi"},
    {"MPEG1 Format (*.mpg)", FormatFamily::Mpeg, "mpeg"},
    {"MPEG2 Format (*.mpg)", FormatFamily::Mpeg, "mpeg"},
    {"DivX Format (*.avi)", FormatFamily::Avi, "avi"},
    {"Xvid Format (*.avi)", FormatFamily::Avi, "avi"},
    {"VCD compatible MPEG1 Format (*.mpg)", FormatFamily::Disc, "mpeg"},
    {"SVCD compatible MPEG2 Format (*.mpg)", FormatFamily::Disc, "mpeg"},
    {"DVD compatible MPEG2 Format (*.vob)", FormatFamily::Disc, "vob"},
    {"WMV Format (*.wmv)", FormatFamily::WindowsMedia, "wmv"},
    {"ASF Format (*.ASF)", FormatFamily::WindowsMedia, "asf"},
    {"MP4 Format (*.mp4)", FormatFamily::Mp4, "mp4"},
    {"MKV Format (*.mkv)", FormatFamily::Mp4, "mkv"},
    {"WebM Format (*.webm)", FormatFamily::Mp4, "webm"},
    {"M4A Format (*.m4a)", FormatFamily::Sound, "m4a"},
    {"MP3 Format (*.mp3)", FormatFamily::Sound, "mp3"},
    {"FLAC Format (*.flac)", FormatFamily::Sound, "flac"},
    {"Opus Format (*.opus)", FormatFamily::Sound, "opus"},
};

// Each pair is {video, audio}, as ResolveBitrates reads them; the quality field's value is the row
// index, so aviQuality 4 gives video 1000 and audio 128.
constexpr Bitrates kAviPresets[] = {{384, 64},   {512, 80},   {640, 96},   {768, 96},  {1000, 128},
                                    {1200, 128}, {1500, 160}, {2000, 192}, {2500, 224}};
constexpr Bitrates kMpeg1Presets[] = {{512, 96}, {640, 128}, {800, 128}, {1000, 192}, {1152, 192}};
constexpr Bitrates kMpeg2Presets[] = {{800, 96},   {1200, 112}, {1600, 128},
                                      {2000, 160}, {3000, 224}, {5000, 224}};
constexpr Bitrates kSvcdPresets[] = {{800, 128}, {1200, 192}, {1600, 224}, {2000, 224}, {2500, 224}};
constexpr Bitrates kDvdPresets[] = {{800, 112},  {1200, 112}, {1600, 128},
                                    {2000, 160}, {3000, 224}, {5000, 224}};
constexpr Bitrates kWindowsMediaPresets[] = {{192, 64},   {256, 64},   {384, 80},
                                             {640, 96},   {768, 128},  {1000, 128},
                                             {1250, 160}, {1500, 192}, {2000, 224}};
// Constant quality: the video side lives in kConstantQuality.
constexpr Bitrates kMp4Presets[] = {{0, 96},  {0, 112}, {0, 128}, {0, 160},
                                    {0, 192}, {0, 224}, {0, 256}};
// One row per preset, one column per VideoCodec. H.264's CRF is the
// reference; the others were matched to it at the default preset by SSIM and
// PSNR at the speed presets the program uses (x265 at superfast gains
// little over x264, hence only +2), and follow their own scale's slope
// above and below.
constexpr std::array<int32_t, 4> kConstantQuality[] = {
    {30, 32, 48, 48}, {27, 29, 43, 43}, {24, 26, 38, 38}, {22, 24, 35, 35},
    {20, 22, 32, 32}, {18, 20, 29, 29}, {16, 18, 25, 25},
};
// mp4Quality indexes both the bitrate rows and the CRF rows, so the two tables must have the same
// row count.
static_assert(std::size(kConstantQuality) == std::size(kMp4Presets));
// Sound alone: AAC in M4A and Opus by bitrate; LAME's VBR levels by the
// average rate LAME gives for each on music; FLAC's levels change the time
// taken, not the sound, and have no rate.
constexpr Bitrates kM4aPresets[] = {{0, 96}, {0, 128}, {0, 160}, {0, 192}, {0, 256}, {0, 320}};
// Row index is the LAME VBR level, so the average rate falls as the index rises: level 0 is 245,
// level 9 is 65.
constexpr Bitrates kMp3Presets[] = {{0, 245}, {0, 225}, {0, 190}, {0, 175}, {0, 165},
                                    {0, 130}, {0, 115}, {0, 100}, {0, 85},  {0, 65}};
// lameVbrLevel checks mp3Quality against the same kLameLevels, so the table and that check stay in
// step.
static_assert(std::size(kMp3Presets) == kLameLevels);
// All-zero rows still let flacLevel index a row, and they give ResolveBitrates zero rates for
// FLAC; the assertion ties the count to kFlacLevels, which flacCompressionLevel checks too.
constexpr Bitrates kFlacPresets[] = {{0, 0}, {0, 0}, {0, 0}, {0, 0}, {0, 0}, {0, 0}, {0, 0}, {0, 0}, {0, 0}};
static_assert(std::size(kFlacPresets) == kFlacLevels);
constexpr Bitrates kOpusPresets[] = {{0, 48}, {0, 64}, {0, 96}, {0, 128}, {0, 160}, {0, 192}, {0, 256}};

// Preset table and the field that indexes it, by format.
struct QualityRule {
    std::span<const Bitrates> presets;
    int32_t OutputSettings::*index;
};
// Indexed by outputFormat. DivX and Xvid share aviQuality with AVI, VCD shares mpeg1Quality with
// MPEG1, WMV and ASF share wmvQuality, and the three MP4-family formats share mp4Quality, so
// changing one format's quality changes its siblings' too.
const QualityRule kQualityRules[kFormatCount] = {
    {kAviPresets, &OutputSettings::aviQuality},
    {kMpeg1Presets, &OutputSettings::mpeg1Quality},
    {kMpeg2Presets, &OutputSettings::mpeg2Quality},
    {kAviPresets, &OutputSettings::aviQuality},
    {kAviPresets, &OutputSettings::aviQuality},
    {kMpeg1Presets, &OutputSettings::mpeg1Quality},
    {kSvcdPresets, &OutputSettings::svcdQuality},
    {kDvdPresets, &OutputSettings::dvdQuality},
    {kWindowsMediaPresets, &OutputSettings::wmvQuality},
    {kWindowsMediaPresets, &OutputSettings::wmvQuality},
    {kMp4Presets, &OutputSettings::mp4Quality},
    {kMp4Presets, &OutputSettings::mp4Quality},
    {kMp4Presets, &OutputSettings::mp4Quality},
    {kM4aPresets, &OutputSettings::m4aQuality},
    {kMp3Presets, &OutputSettings::mp3Quality},
    {kFlacPresets, &OutputSettings::flacLevel},
    {kOpusPresets, &OutputSettings::opusQuality},
};

// The MP4 family's codec choices by format: the field holding each combo's
// index and the codecs in combo order.
using V = VideoCodec;
using A = AudioCodec;
// Combo order matters: listed() falls back to the first entry, so an out-of-range choice gives
// H.264 for MP4 but H.265 for MKV.
constexpr VideoCodec kMp4Videos[] = {V::H264, V::H265, V::Av1};
constexpr AudioCodec kMp4Audios[] = {A::Aac, A::Mp3};
constexpr VideoCodec kMkvVideos[] = {V::H265, V::H264, V::Av1, V::Vp9};
constexpr AudioCodec kMkvAudios[] = {A::Aac, A::Opus, A::Ac3};
constexpr VideoCodec kWebmVideos[] = {V::Vp9, V::Av1};
constexpr AudioCodec kWebmAudios[] = {A::Opus, A::Vorbis};
struct CodecRule {
    int32_t format;
    int32_t OutputSettings::*videoChoice;
    std::span<const VideoCodec> videos;
    int32_t OutputSettings::*audioChoice;
    std::span<const AudioCodec> audios;
};
// Only these three formats have codec choices; codecRule returns null for every other format, so
// streamCodecs gives nullopt there.
const CodecRule kCodecRules[] = {
    {FormatMp4, &OutputSettings::mp4VideoCodec, kMp4Videos, &OutputSettings::mp4AudioCodec, kMp4Audios},
    {FormatMkv, &OutputSettings::mkvVideoCodec, kMkvVideos, &OutputSettings::mkvAudioCodec, kMkvAudios},
    {FormatWebm, &OutputSettings::webmVideoCodec, kWebmVideos, &OutputSettings::webmAudioCodec,
     kWebmAudios},
};

// Row 0 is {0, 0}, the same target ResolveFrameSize writes when no row applies.
constexpr FrameSize kAviFrameSizes[] = {
    {0, 0},     {80, 60},   {96, 72},   {128, 96},  {160, 120}, {176, 120}, {176, 144},
    {192, 144}, {240, 180}, {320, 200}, {320, 240}, {352, 240}, {352, 288}, {480, 272},
    {480, 480}, {480, 576}, {624, 352}, {640, 480}, {720, 480}, {720, 576},
};
// The AVI table and today's sizes.
constexpr FrameSize kMp4FrameSizes[] = {
    {0, 0},      {80, 60},    {96, 72},    {128, 96},    {160, 120},   {176, 120},
    {176, 144},  {192, 144},  {240, 180},  {320, 200},   {320, 240},   {352, 240},
    {352, 288},  {480, 272},  {480, 480},  {480, 576},   {624, 352},   {640, 480},
    {720, 480},  {720, 576},  {854, 480},  {1280, 720},  {1920, 1080}, {2560, 1440},
    {3840, 2160},
};
// The AVI table without 480 x 272 and 624 x 352.
constexpr FrameSize kMpegFrameSizes[] = {
    {0, 0},     {80, 60},   {96, 72},   {128, 96},  {160, 120}, {176, 120},
    {176, 144}, {192, 144}, {240, 180}, {320, 200}, {320, 240}, {352, 240},
    {352, 288}, {480, 480}, {480, 576}, {640, 480}, {720, 480}, {720, 576},
};

// Disc formats: NTSC and PAL frame size, NTSC and PAL frame rate.
struct DiscRule {
    int32_t format;
    FrameSize ntsc, pal;
    double ntscRate, palRate;
};
constexpr DiscRule kDiscRules[] = {
    {FormatVcd, {352, 240}, {352, 288}, 23.976, 25.0},
    {FormatSvcd, {480, 480}, {480, 576}, 29.97, 25.0},
    {FormatDvd, {720, 480}, {720, 576}, 29.97, 25.0},
};

// Index 0 of each rate list stands for "Original" and is handled by ResolveFrameRate before
// listedRate is called.
constexpr double kAviFrameRates[] = {0.0, 14.985, 20.0, 23.976, 24.0, 25.0, 29.97, 30.0};
constexpr double kMpegFrameRates[] = {0.0, 23.976, 24.0, 25.0, 29.97, 30.0};
constexpr double kMp4FrameRates[] = {0.0, 23.976, 24.0, 25.0, 29.97, 30.0, 50.0, 59.94, 60.0};
// Written for the Windows Media family and for a format number outside kFormats.
constexpr double kAutoFrameRate = 1000.0;   // Windows Media: "Auto"
constexpr double kOtherFrameRate = 30.0;    // a list index outside the list

// mpegAspectRatio indexes kMpegAspects; dvdAspectRatio indexes kDvdAspects for all three disc
// formats.
constexpr const char* kMpegAspects[] = {"1/1", "4/3", "16/9", "2.21/1"};
constexpr const char* kDvdAspects[] = {"4/3", "16/9"};

// Picked by startupFrameSize; an index outside the list gives 320 x 240.
constexpr FrameSize kStartupFrameSizes[] = {
    {160, 80},  {160, 120}, {288, 256}, {320, 160}, {320, 180}, {320, 240},
    {480, 240}, {480, 360}, {480, 480}, {576, 400}, {592, 384}, {624, 368},
    {640, 272}, {640, 352}, {672, 336}, {720, 320}, {752, 304}, {784, 288},
};

// Bounds check shared by every lookup: a negative index, or one at or past the end, gives null,
// and an empty span gives null for any index.
template <typename T>
const T* entry(std::span<const T> table, int32_t index)
{
    if (index < 0 || static_cast<size_t>(index) >= table.size())
        return nullptr;
    return &table[static_cast<size_t>(index)];
}

// Linear search over the three disc rows; null for every non-disc format.
const DiscRule* discRule(int32_t format)
{
    for (const DiscRule& r : kDiscRules)
        if (r.format == format)
            return &r;
    return nullptr;
}

bool isMpeg(int32_t format)
{
    return format == FormatMpeg1 || format == FormatMpeg2;
}

// Goes through formatInfo, so a format number outside the table counts as not MP4-family.
bool isMp4Family(int32_t format)
{
    const FormatInfo* info = formatInfo(format);
    return info && info->family == FormatFamily::Mp4;
}

const CodecRule* codecRule(int32_t format)
{
    for (const CodecRule& r : kCodecRules)
        if (r.format == format)
            return &r;
    return nullptr;
}

// Falls back to the list's first item; only streamCodecs calls this, with the non-empty codec
// lists.
template <typename T>
T listed(std::span<const T> list, int32_t index)
{
    const T* item = entry(list, index);
    return item ? *item : list.front();
}

// A list's rate by index; 0 is "Original" and handled by the caller.
double listedRate(std::span<const double> list, int32_t index)
{
    // Index 0, negatives and indices past the end all give kOtherFrameRate; for example,
    // mpegFrameRate 9 gives 30.0.
    const double* rate = index >= 1 ? entry(list, index) : nullptr;
    return rate ? *rate : kOtherFrameRate;
}

// Snaps a source rate to the nearest MPEG rate at or below its band: 26.0 gives 25.0, 28.5 gives
// 29.97, 0 gives 23.976 and anything from 30 up gives 30.0.
double mpegOriginalRate(double source)
{
    if (source < 24.0)
        return 23.976;
    if (source < 25.0)
        return 24.0;
    if (source < 28.0)
        return 25.0;
    if (source < 30.0)
        return 29.97;
    return 30.0;
}

// Keeps the source rate within 14.985..60: 10 gives 14.985, 120 gives 30.0, and 59.94 passes
// through.
double aviOriginalRate(double source)
{
    if (source < 14.985)
        return 14.985;
    if (source > 60.0)
        return 30.0;
    return source;
}

}  // namespace

const FormatInfo* formatInfo(int32_t format)
{
    return entry(std::span<const FormatInfo>(kFormats), format);
}

// An empty span for a format outside kQualityRules.
std::span<const Bitrates> qualityPresets(int32_t format)
{
    const QualityRule* rule = entry(std::span<const QualityRule>(kQualityRules), format);
    return rule ? rule->presets : std::span<const Bitrates>();
}

// Every format that is neither MPEG1/MPEG2 nor MP4-family gets the AVI table, including the disc,
// Windows Media and sound formats; ResolveFrameSize skips the table for disc and sound formats.
std::span<const FrameSize> frameSizeTable(int32_t format)
{
    if (isMpeg(format))
        return kMpegFrameSizes;
    if (isMp4Family(format))
        return kMp4FrameSizes;
    return kAviFrameSizes;
}

std::span<const double> frameRateTable(int32_t format)
{
    if (isMpeg(format))
        return kMpegFrameRates;
    if (isMp4Family(format))
        return kMp4FrameRates;
    return kAviFrameRates;
}

std::span<const VideoCodec> videoCodecList(int32_t format)
{
    const CodecRule* rule = codecRule(format);
    return rule ? rule->videos : std::span<const VideoCodec>();
}

std::span<const AudioCodec> audioCodecList(int32_t format)
{
    const CodecRule* rule = codecRule(format);
    return rule ? rule->audios : std::span<const AudioCodec>();
}

// Each choice index out of range falls back to the first codec; for example, webmAudioCodec 5
// gives Opus.
std::optional<StreamCodecs> streamCodecs(const OutputSettings& s)
{
    const CodecRule* rule = codecRule(s.outputFormat);
    if (rule == nullptr)
        return std::nullopt;
    return StreamCodecs{listed(rule->videos, s.*rule->videoChoice),
                        listed(rule->audios, s.*rule->audioChoice)};
}

// Used in place of a stored level outside 0..kLameLevels-1 or 0..kFlacLevels-1.
constexpr int32_t kDefaultLameLevel = 2;
constexpr int32_t kDefaultFlacLevel = 5;

bool soundOnly(int32_t format)
{
    const FormatInfo* info = formatInfo(format);
    return info != nullptr && info->family == FormatFamily::Sound;
}

// Stream copy applies to the MP4 family and the sound formats; video copy applies to the MP4
// family alone.
bool streamCopyApplies(int32_t format)
{
    return isMp4Family(format) || soundOnly(format);
}

bool videoCopyApplies(int32_t format)
{
    return isMp4Family(format);
}

// The size limit applies wherever stream copy does, except FLAC.
bool sizeLimitApplies(int32_t format)
{
    return streamCopyApplies(format) && format != FormatFlac;
}

int32_t lameVbrLevel(const OutputSettings& s)
{
    return s.mp3Quality >= 0 && s.mp3Quality < kLameLevels ? s.mp3Quality : kDefaultLameLevel;
}

int32_t flacCompressionLevel(const OutputSettings& s)
{
    return s.flacLevel >= 0 && s.flacLevel < kFlacLevels ? s.flacLevel : kDefaultFlacLevel;
}

// Returns 0 when the format takes no limit or the stored value lies outside 1..kMaxSizeLimitMb;
// otherwise returns the stored megabytes.
int32_t sizeLimitMb(const OutputSettings& s)
{
    if (!sizeLimitApplies(s.outputFormat) || s.mp4SizeLimit < 1 || s.mp4SizeLimit > kMaxSizeLimitMb)
        return 0;
    return s.mp4SizeLimit;
}

// The codec's enum value selects the column, so columns follow VideoCodec's order. Example: preset
// 2 in column 1 gives 26. A preset outside the rows gives -1, which ResolveBitrates treats as no
// value.
int32_t constantQuality(VideoCodec codec, int32_t preset)
{
    const auto* row = entry(std::span<const std::array<int32_t, 4>>(kConstantQuality), preset);
    return row ? (*row)[static_cast<size_t>(codec)] : -1;
}

const char* mpegAspectText(int32_t index)
{
    const char* const* text = entry(std::span<const char* const>(kMpegAspects), index);
    return text ? *text : nullptr;
}

const char* dvdAspectText(int32_t index)
{
    const char* const* text = entry(std::span<const char* const>(kDvdAspects), index);
    return text ? *text : nullptr;
}

FrameSize startupFrameSize(int32_t presetIndex)
{
    const FrameSize* size = entry(std::span<const FrameSize>(kStartupFrameSizes), presetIndex);
    return size ? *size : FrameSize{320, 240};
}

// An unknown format leaves p untouched, and an out-of-range quality index leaves both bitrates as
// they were. For the three codec-rule formats, the chosen video codec's CRF for mp4Quality also
// sets videoQuality; their bitrate rows carry video 0.
void ResolveBitrates(const OutputSettings& s, EncodeParameters& p)
{
    const QualityRule* rule = entry(std::span<const QualityRule>(kQualityRules), s.outputFormat);
    if (rule == nullptr)
        return;
    if (const Bitrates* row = entry(rule->presets, s.*rule->index)) {
        p.videoBitrate = row->video;
        p.audioBitrate = row->audio;
    }
    if (auto codecs = streamCodecs(s); codecs && constantQuality(codecs->video, s.mp4Quality) >= 0)
        p.videoQuality = constantQuality(codecs->video, s.mp4Quality);
}

// Always writes the target size: {0, 0} for sound formats and for a resolution index outside its
// table, the NTSC or PAL size for discs, and otherwise the family table's row.
void ResolveFrameSize(const OutputSettings& s, EncodeParameters& p)
{
    FrameSize size{0, 0};
    if (soundOnly(s.outputFormat)) {
        // No picture: nothing to scale or pad.
    } else if (const DiscRule* disc = discRule(s.outputFormat)) {
        size = s.tvMode == 0 ? disc->ntsc : disc->pal;
    } else {
        const int32_t index = isMpeg(s.outputFormat)        ? s.mpegResolution
                              : isMp4Family(s.outputFormat) ? s.mp4Resolution
                                                            : s.aviResolution;
        if (const FrameSize* row = entry(frameSizeTable(s.outputFormat), index))
            size = *row;
    }
    p.targetWidth = size.width;
    p.targetHeight = size.height;
}

// The null-info test comes first because later branches dereference info. The disc test precedes
// the family tests, since no later branch covers the Disc family and discs would otherwise fall to
// the AVI branch.
void ResolveFrameRate(const OutputSettings& s, EncodeParameters& p, double sourceRate)
{
    // A NaN rate (never reported by a probe) counts as 0 so the rules below
    // still give a listed rate.
    if (std::isnan(sourceRate))
        sourceRate = 0.0;
    const FormatInfo* info = formatInfo(s.outputFormat);
    if (info == nullptr || info->family == FormatFamily::WindowsMedia) {
        p.outputFrameRate = kAutoFrameRate;
    } else if (const DiscRule* disc = discRule(s.outputFormat)) {
        p.outputFrameRate = s.tvMode == 0 ? disc->ntscRate : disc->palRate;
    } else if (info->family == FormatFamily::Sound) {
        p.outputFrameRate = 0.0;
    } else if (info->family == FormatFamily::Mp4) {
        // MP4's "Original" stays 0.0 instead of being snapped to the source rate as MPEG and AVI
        // are.
        p.outputFrameRate = s.mp4FrameRate == 0 ? 0.0 : listedRate(kMp4FrameRates, s.mp4FrameRate);
    } else if (info->family == FormatFamily::Mpeg) {
        p.outputFrameRate = s.mpegFrameRate == 0 ? mpegOriginalRate(sourceRate)
                                                 : listedRate(kMpegFrameRates, s.mpegFrameRate);
    } else {
        p.outputFrameRate = s.aviFrameRate == 0 ? aviOriginalRate(sourceRate)
                                                : listedRate(kAviFrameRates, s.aviFrameRate);
    }
}

// Only MPEG1/MPEG2 and the disc formats set a text; every other format keeps p.aspectText as it
// was.
void ResolveAspectText(const OutputSettings& s, EncodeParameters& p)
{
    // An index outside its list leaves the text alone, as for the bitrates.
    const char* text = nullptr;
    if (isMpeg(s.outputFormat))
        text = mpegAspectText(s.mpegAspectRatio);
    else if (discRule(s.outputFormat))
        text = dvdAspectText(s.dvdAspectRatio);
    if (text)
        p.aspectText = text;
}

// The returned folder always ends in a separator. On Windows it is a fixed path; elsewhere the
// order is the desktop Videos folder, then ~/Videos, then ~/output video.
std::string defaultOutputFolder()
{
#ifdef _WIN32
    return "C:\\output video\\";
#else
    std::string home;
    // HOME counts only if it is absolute; otherwise the password entry's home is used. If both
    // fail, home stays empty and the paths below start at the root.
    if (const char* env = std::getenv("HOME"); env && env[0] == '/')
        home = env;
    else if (const passwd* pw = ::getpwuid(::getuid()); pw && pw->pw_dir && pw->pw_dir[0] == '/')
        home = pw->pw_dir;
    // Strips trailing slashes so "/home/u/" and "/home/u" build the same paths.
    while (!home.empty() && home.back() == '/')
        home.pop_back();
    // The desktop's Videos folder, where a user looks for videos first; the
    // old folder only where the desktop names none and has no ~/Videos.
    if (const std::optional<std::string> videos = DesktopVideosFolder(home))
        return *videos + (videos->back() == '/' ? "" : "/") + "Quelvo/";
    // The error_code overload makes an unreadable path count as absent instead of throwing.
    std::error_code ec;
    if (std::filesystem::is_directory(home + "/Videos", ec))
        return home + "/Videos/Quelvo/";
    return home + "/output video/";
#endif
}

int32_t atoiValue(std::string_view text)
{
    return leadingInteger(text);
}

// On Linux, counts the CPUs in this process's affinity mask. Elsewhere, or if that count fails, it
// uses hardware_concurrency, which may report 0. The result is clamped to
// 1..kMaxSimultaneousConversions, so 0 cores gives 1.
int32_t DefaultSimultaneousConversions()
{
    int cores = 0;
#ifdef __linux__
    // The cores this process may use, which a container or taskset narrows.
    cpu_set_t set;
    CPU_ZERO(&set);
    if (sched_getaffinity(0, sizeof set, &set) == 0)
        cores = CPU_COUNT(&set);
#endif
    if (cores <= 0)
        cores = static_cast<int>(std::thread::hardware_concurrency());
    return std::clamp<int32_t>(cores, 1, kMaxSimultaneousConversions);
}

// Clamps the stored value at use, so 0 or a negative value from the option file runs one
// conversion at a time.
int32_t SimultaneousRuns(const OutputSettings& s)
{
    return std::clamp(s.simultaneousConversions, 1, kMaxSimultaneousConversions);
}

// Computing the folder here means every default-constructed record, including LoadOptions'
// fallback record, probes the environment and filesystem.
OutputSettings::OutputSettings()
    : outputFolder(defaultOutputFolder())
{
}

}  // namespace quelvo
