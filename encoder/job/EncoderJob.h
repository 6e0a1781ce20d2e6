#pragma once
// What one Brantixenc run is asked to do: the argument string read into plain
// values, still in MEncoder's terms. Translating them for ffmpeg is
// FfmpegCommand's job.

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace brantixenc {

constexpr int32_t kModeConvert = 0;
constexpr int32_t kModeProbe = 1;

struct LameOptions {
    std::optional<int> vbr;      // 0 cbr, 1 mt, 2 rh, 3 abr, 4 mtrh
    std::optional<int> bitrate;  // kbit/s
    std::optional<int> mode;     // 0 stereo, 1 joint stereo, 2 dual channel, 3 mono
    std::optional<int> quality;  // q=0..9
    bool operator==(const LameOptions&) const = default;
};

struct LavcOptions {
    std::string videoCodec;             // vcodec
    std::optional<int> videoBitrate;    // vbitrate: kbit/s up to 16000, bit/s above
    std::optional<int> videoQscale;     // vqscale
    std::optional<int> qmin, qmax;      // vqmin, vqmax
    bool highQuality = false;           // vhq
    std::optional<int> mbDecision;      // mbd
    std::optional<int> keyint;
    std::optional<int> bufferSize;      // vrc_buf_size, kbit
    std::optional<int> minRate;         // vrc_minrate, kbit/s
    std::optional<int> maxRate;         // vrc_maxrate, kbit/s
    std::optional<std::string> aspect;  // as written: "16/9", "2.21/1", "1.7777"
    std::optional<bool> autoaspect;
    std::string audioCodec;             // acodec
    std::optional<int> audioBitrate;    // abitrate, kbit/s
    // o=compression_level=<n>: lavc's own option, passed as MEncoder passed
    // those it had no word for (FLAC: 0 fastest .. 12 smallest).
    std::optional<int> compressionLevel;
    bool operator==(const LavcOptions&) const = default;
};

struct XvidOptions {
    std::optional<int> bitrate;  // kbit/s below 16000, bit/s above
    std::optional<int> fixedQuant;
    std::optional<bool> autoaspect;
    bool operator==(const XvidOptions&) const = default;
};

// -x264encopts, -x265encopts, -svtav1encopts, -vp9encopts: constant
// quality, speed preset (a name or a number, as the encoder knows them) and
// key-frame interval in frames.
struct QualityOptions {
    std::optional<int> crf;
    std::string preset;
    std::optional<int> keyint;
    // sizelimit=<MB>: the output at most this many 1,000,000 bytes; the
    // quality above still holds for a file that fits at it.
    std::optional<int> sizeLimitMb = std::nullopt;
    bool operator==(const QualityOptions&) const = default;
};

// -af: only what each filter's own parser takes from its parameters.
struct AudioFilters {
    std::optional<double> volumeDb;
    bool softClip = false;
    std::optional<int> channels;
    std::optional<int> resampleRate;
    // volume=-16lufs: each sound track measured and brought to that level
    // (LUFS) in place of a set gain.
    std::optional<double> evenLoudness;
    bool operator==(const AudioFilters&) const = default;
};

// -vf scale and expand sizes in MEncoder's encoding: -1 keep, -2/-3 follow the
// other side (display / storage aspect), 0 display size.
struct VideoFilter {
    enum class Kind { Scale, HardDup, Expand };
    Kind kind = Kind::Scale;
    int width = -1;
    int height = -1;
    int x = -1;  // expand: -1 centres
    int y = -1;
    bool operator==(const VideoFilter&) const = default;
};

struct FrameRate {
    int64_t num = 0;  // a ratio as written ("30000/1001"), or 0 for a decimal
    int64_t den = 0;
    double value = 0;
    bool operator==(const FrameRate&) const = default;
};

// -endpos: a time or an output size.
struct EndPosition {
    double seconds = 0;
    int64_t bytes = 0;  // non-zero for a size limit
    bool operator==(const EndPosition&) const = default;
};

struct EncoderJob {
    std::string sourcePath;
    // A probe may name further files after the first: adding a folder of
    // thousands must not pay the encoder's start for each.
    std::vector<std::string> moreSources;
    std::string outputPath;

    std::string audioEncoder;  // -oac: mp3lame, lavc, copy, pcm
    // -novideo: the output is the sound alone; the picture is not read.
    bool noVideo = false;
    // -aid all: each sound track to a file of its own, named after the
    // output with its language or number ("name.eng.m4a").
    bool everySoundTrack = false;
    // sizelimit=<MB> of -lavcopts or -lameopts: a sound-only output at most
    // this many 1,000,000 bytes.
    std::optional<int> soundSizeLimitMb;
    std::string videoEncoder;  // -ovc: lavc, xvid, copy, or a row of videoEncoders()
    // "-ovc copy,x264" and "-oac copy,lavc": copy the source's stream when it
    // fits, else encode it with the encoder named after the comma (which
    // videoEncoder and audioEncoder then hold).
    bool copyVideoWhenItFits = false;
    bool copyAudioWhenItFits = false;
    LameOptions lame;
    LavcOptions lavc;
    XvidOptions xvid;
    std::map<std::string, QualityOptions> encoderOptions;  // by -ovc name: "x264"
    std::string fourcc;  // -ffourcc

    std::string muxer = "avi";  // -of
    std::string lavfFormat;     // -lavfopts format=
    std::string mpegFormat;     // -mpegopts format=

    std::optional<int> scaler;  // -sws
    AudioFilters audioFilters;
    std::optional<int> sampleRate;  // -srate
    std::optional<FrameRate> outputFrameRate;
    std::vector<VideoFilter> videoFilters;
    std::optional<EndPosition> endPosition;

    int32_t mode = kModeConvert;
    int32_t reportDescriptor = -1;

    bool operator==(const EncoderJob&) const = default;
};

// The length -endpos asks for, when it is a time and not a size.
inline std::optional<double> endSecondsOf(const EncoderJob& job)
{
    if (job.endPosition && job.endPosition->bytes == 0 && job.endPosition->seconds > 0)
        return job.endPosition->seconds;
    return std::nullopt;
}

}  // namespace brantixenc
