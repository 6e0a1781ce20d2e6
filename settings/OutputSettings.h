#pragma once
// The one settings record that decides what every conversion produces, the
// fixed tables its indices select from, and the values resolved from it
// before each encoder run.

#include <array>
#include <span>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace quelvo {

// Index 0..16, in the order of the format combo boxes.
enum OutputFormat : int32_t {
    FormatAvi = 0,
    FormatMpeg1 = 1,
    FormatMpeg2 = 2,
    FormatDivx = 3,
    FormatXvid = 4,
    FormatVcd = 5,
    FormatSvcd = 6,
    FormatDvd = 7,
    FormatWmv = 8,
    FormatAsf = 9,
    FormatMp4 = 10,
    FormatMkv = 11,
    FormatWebm = 12,
    FormatM4a = 13,
    FormatMp3 = 14,
    FormatFlac = 15,
    FormatOpus = 16,
};
constexpr int kFormatCount = 17;

// Mp4: MP4, MKV and WebM, which share quality, resolution and frame rate.
// Sound: M4A, MP3, FLAC and Opus, which carry no picture.
enum class FormatFamily { Avi, Mpeg, Disc, WindowsMedia, Mp4, Sound };

struct FormatInfo {
    const char* comboText;  // "AVI Format (*.avi)" ...
    FormatFamily family;
    const char* extension;  // "avi", "mpeg", "vob", "wmv", "asf", "mp4", "mkv", "webm", "m4a", ...
};
// Table of the formats; nullptr for an index outside 0..16.
const FormatInfo* formatInfo(int32_t format);
// M4A, MP3, FLAC and Opus: the sound alone, no picture decoded.
bool soundOnly(int32_t format);

// The cores this process may run on, at most kMaxSimultaneousConversions:
// the default number of encoder runs side by side.
constexpr int32_t kMaxSimultaneousConversions = 8;
int32_t DefaultSimultaneousConversions();

// The MP4 family's codecs; each format offers some of them (first = default).
enum class VideoCodec { H264, H265, Av1, Vp9 };
enum class AudioCodec { Aac, Mp3, Opus, Ac3, Vorbis };
struct StreamCodecs {
    VideoCodec video;
    AudioCodec audio;
    bool operator==(const StreamCodecs&) const = default;
};

// Fields in option-file order. Every field but outputFolder is an index, a
// step or a flag taken from the option file without range checks.
struct OutputSettings {
    int32_t letterbox = 1;
    std::string outputFolder;  // defaultOutputFolder() unless loaded
    int32_t outputFormat = FormatAvi;
    int32_t tvMode = 0;
    int32_t mpegAspectRatio = 2;
    int32_t dvdAspectRatio = 1;
    int32_t aviQuality = 4;
    int32_t mpeg1Quality = 3;
    int32_t mpeg2Quality = 3;
    int32_t svcdQuality = 4;
    int32_t dvdQuality = 5;
    int32_t wmvQuality = 5;
    int32_t aviVideoCodec = 0;
    int32_t asfVideoCodec = 2;
    int32_t aviAudioCodec = 0;
    int32_t divxAudioCodec = 0;
    int32_t xvidAudioCodec = 0;
    int32_t dvdAudioCodec = 0;
    int32_t wmvAudioCodec = 1;
    int32_t asfAudioCodec = 1;
    int32_t aviResolution = 0;
    int32_t mpegResolution = 0;
    int32_t aviFrameRate = 0;
    int32_t mpegFrameRate = 0;
    int32_t volume = 20;
    // The MP4 family's keys, appended after the original 25.
    int32_t mp4Quality = 3;
    int32_t mp4VideoCodec = 0;
    int32_t mp4AudioCodec = 0;
    int32_t mkvVideoCodec = 0;
    int32_t mkvAudioCodec = 0;
    int32_t webmVideoCodec = 0;
    int32_t webmAudioCodec = 0;
    int32_t mp4Resolution = 0;
    int32_t mp4FrameRate = 0;
    // Encoder runs at once in a batch (and probes at once in an add); 1 is
    // one file after the other.
    int32_t simultaneousConversions = DefaultSimultaneousConversions();
    // The MP4 family: copy the source's video or sound stream instead of
    // encoding it, for each file whose stream already fits (the encoder
    // decides); 0 off, anything else on.
    int32_t mp4CopyVideo = 0;
    int32_t mp4CopyAudio = 0;
    // The MP4 family: every output at most this many MB (1,000,000 bytes);
    // 0 is off. 1..kMaxSizeLimitMb.
    int32_t mp4SizeLimit = 0;
    // Every format: each file's sound measured and brought to one loudness,
    // in place of the volume step; 0 off, anything else on.
    int32_t evenLoudness = 0;
    // The sound-only formats' quality choices: M4A's and Opus' bitrate
    // presets, LAME's VBR level (V0..V9) and FLAC's compression level.
    int32_t m4aQuality = 3;
    int32_t mp3Quality = 2;  // kDefaultLameLevel
    int32_t flacLevel = 5;   // kDefaultFlacLevel
    int32_t opusQuality = 3;
    // The sound-only formats: each sound track to a file of its own
    // ("name.<language>.ext") instead of the one a player plays; 0 off.
    int32_t everySoundTrack = 0;

    OutputSettings();
    bool operator==(const OutputSettings&) const = default;
};

// How many encoder runs (or probes) go side by side: the setting, a
// hand-edited value brought into 1..kMaxSimultaneousConversions.
int32_t SimultaneousRuns(const OutputSettings& s);

// The output folder of a new installation: the desktop's Videos folder
// (XDG_VIDEOS_DIR, else an existing ~/Videos) with "Quelvo/" below it;
// "<home>/output video/" where there is neither. "C:\output video\" on Windows.
std::string defaultOutputFolder();

// Values derived from OutputSettings before every encoder run.
struct EncodeParameters {
    int32_t videoBitrate = 0;   // kbit/s
    int32_t audioBitrate = 0;   // kbit/s
    int32_t targetWidth = 320;  // start-up value: see startupFrameSize()
    int32_t targetHeight = 240;
    double outputFrameRate = 0.0;  // MP4 family: 0 keeps the source's rate
    std::string aspectText;     // "1/1", "4/3", "16/9", "2.21/1"
    int32_t videoQuality = -1;  // MP4 family: the video codec's constant quality (CRF)
};

struct FrameSize {
    int32_t width;
    int32_t height;
};
struct Bitrates {
    int32_t video;
    int32_t audio;
};

// Tables, each kept in one place.
std::span<const Bitrates> qualityPresets(int32_t format);  // empty for a bad format
// The MPEG table for formats 1 and 2, the MP4 family's (the AVI table and
// today's sizes) for 10..12, the AVI table for every other index (disc
// formats take their size from tvMode, not from a table).
std::span<const FrameSize> frameSizeTable(int32_t format);
// The MPEG list for formats 1 and 2, the MP4 family's for 10..12, the AVI
// list for every other index; [0] is "Original" (0.0). Disc and Windows Media formats use no list.
std::span<const double> frameRateTable(int32_t format);
// The MP4 family's codec lists by format, in combo order; empty for other formats.
std::span<const VideoCodec> videoCodecList(int32_t format);
std::span<const AudioCodec> audioCodecList(int32_t format);
// The codecs an MP4-family record asks for; an index outside its list takes
// the list's first codec. nullopt for the other formats.
std::optional<StreamCodecs> streamCodecs(const OutputSettings& s);
// Whether the copy settings apply to a format: the MP4 family and the
// sound-only formats (which have no picture to copy).
bool streamCopyApplies(int32_t format);
bool videoCopyApplies(int32_t format);
// The size limit applies where the copy settings do, but FLAC: lossless
// sound has no rate to give way.
constexpr int32_t kMaxSizeLimitMb = 100000;
bool sizeLimitApplies(int32_t format);
// LAME's VBR level a record asks for (0 best .. 9), FLAC's compression
// level (0 fastest .. 8 smallest): a hand-edited value outside the list
// takes the default.
int32_t lameVbrLevel(const OutputSettings& s);
int32_t flacCompressionLevel(const OutputSettings& s);
constexpr int32_t kLameLevels = 10;
constexpr int32_t kFlacLevels = 9;
// The limit in MB a record asks for, or 0: off, another format, or a
// hand-edited value outside 1..kMaxSizeLimitMb.
int32_t sizeLimitMb(const OutputSettings& s);
// A quality preset's constant quality on the codec's own scale (one preset
// looks about the same in every codec); -1 for a preset outside the list.
int32_t constantQuality(VideoCodec codec, int32_t preset);
const char* mpegAspectText(int32_t index);                  // nullptr outside 0..3
const char* dvdAspectText(int32_t index);                   // nullptr outside 0..1
// The 18-entry table the main window takes its start-up target size from by
// an index that nothing sets; outside 0..17 it gives 320 x 240.
FrameSize startupFrameSize(int32_t presetIndex);

// Resolve operations: read the settings, write their EncodeParameters fields.
// An index outside its table leaves the bitrates (and the aspect text) as
// they were; a NaN source rate counts as 0. The MP4 family's "Original" rate
// resolves to 0: the source's timing is kept. The sound-only formats have
// no picture: 0 x 0 and a rate of 0.
void ResolveBitrates(const OutputSettings& s, EncodeParameters& p);
void ResolveFrameSize(const OutputSettings& s, EncodeParameters& p);
void ResolveFrameRate(const OutputSettings& s, EncodeParameters& p, double sourceRate);
void ResolveAspectText(const OutputSettings& s, EncodeParameters& p);

// Option file "option.ini" and version file "version.ini" in programDirectory
// (which ends with a separator, or is empty). Loading never fails: missing
// files, sections and keys give the defaults; texts are cut to 255 bytes as
// the original's buffers cut them. Saving writes every key every time, the
// original 25 and the later ones after them, in one atomic rewrite of the
// file, and returns false when that fails.
void LoadOptions(const std::string& programDirectory, OutputSettings& s, std::string& versionText);
bool SaveOptions(const std::string& programDirectory, const OutputSettings& s);
// Every key of the option file with its value, in file order, and one such
// pair applied (false for a key the file does not have): how a batch's own
// settings travel in its state.
std::vector<std::pair<std::string, std::string>> OptionEntries(const OutputSettings& s);
bool ApplyOptionEntry(OutputSettings& s, std::string_view key, std::string_view value);

// C atoi rules: leading white space, optional sign, digits; anything else 0.
// Beyond the 32-bit range the value is clamped to INT32_MIN / INT32_MAX.
int32_t atoiValue(std::string_view text);

}  // namespace quelvo
