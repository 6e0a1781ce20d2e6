#pragma once
// One conversion as plain values: what goes in, what each output stream
// becomes, how the file is written and, for the size limit, at what rate
// and in which pass. The command steps fill it from the job and the probed
// source; stream copy, the size limit and even loudness change its fields;
// renderArguments (FfmpegArguments.cpp) is the one place that spells it as
// ffmpeg's flags. Nothing reads a finished argument vector back.

#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "encoder/plan/PictureSteps.h"
#include "encoder/probe/SourceInfo.h"

namespace brantixenc {

struct Rational {
    int64_t num = 0;
    int64_t den = 1;
    bool operator==(const Rational&) const = default;
};

// How the video encoder is told what it may spend.
struct VideoPlan {
    bool present = true;  // false: the output carries no picture
    bool copy = false;
    std::string codec;  // ffmpeg's encoder: "libx264"
    std::optional<int> crf;
    std::optional<int> qscale;
    std::string bitrate;  // "1000k" as the encoder takes it; empty when none
    // The encoder's speed setting and the option it goes to ("preset",
    // "cpu-used"); empty when none.
    std::string presetOption;
    std::string preset;
    bool zeroBitrateForQuality = false;  // libvpx needs b:v 0 for constant quality
    bool goodDeadlineRowThreads = false;  // libvpx: good deadline, row multithreading
    std::vector<std::string> x265Params;  // key=value, joined with ':'
    std::string macroblockDecision;       // lavc: "simple", "bits", "rd"
    std::optional<int> qmin, qmax;
    std::optional<int> keyint;
    std::optional<int> bufferKbit, minKbps, maxKbps;

    std::vector<std::string> filters;  // the filter chain, in order
    Rational sampleAspect;             // written last in the chain; 0/1: none
    std::string pixelFormat;           // "yuv420p"
    bool bt709Tags = false;            // a tone-mapped picture says it is BT.709
    std::optional<Rational> frameRate;  // a constant output rate
    bool passthroughTiming = false;    // frames keep their own times
    PictureShape shape;                // the picture as written: size and display aspect
    std::string fourcc;                // AVI and ASF tag
    std::string isoTag;                // MP4 sample entry

    int minimumSide = 1;  // the smallest side the encoder takes
};

// One sound track of the output.
struct SoundTrackPlan {
    TrackInfo track;  // as the source holds it
    bool copy = false;
    std::string codec;
    // LAME: its quality scale, average-rate mode and stereo mode.
    std::optional<int> lameQuality;
    bool lameAverage = false;
    std::optional<bool> jointStereo;
    std::optional<int> kbps;
    std::optional<int> compressionLevel;  // FLAC's
    int channelsIn = 0;  // what the encoder receives: its rates depend on them
    int rateIn = 0;
    std::vector<std::string> filters;
    std::optional<int> channels;
    std::optional<int> sampleRate;
    std::string disposition;  // empty: the muxer decides
};

struct SubtitlePlan {
    TrackInfo track;
    std::string codec;  // ffmpeg's encoder, or "copy"
    std::string disposition;
};

// The size limit's own settings of one run.
struct RatePass {
    enum class Kind { None, Only, First, Second };
    std::optional<int> videoKbps;      // replaces the constant quality
    std::string frameTiming;           // "cfr", "vfr", or empty
    Kind pass = Kind::None;
    std::string statsPrefix;           // the first pass's statistics
    bool passInEncoderParams = false;  // x265 takes its pass among its own parameters
    std::optional<int64_t> stopAtBytes;  // the encode stops once its output passes this
    // Matroska holds a cluster back until it closes, out of sight of the
    // stop above: small clusters let it see the size as it grows.
    std::optional<int64_t> clusterBytes;
    std::optional<int> clusterMs;
};

struct FfmpegPlan {
    int progressDescriptor = -1;
    std::string input;  // the source's path
    std::vector<int> maps;  // source streams in output order
    std::optional<int64_t> endBytes;
    std::optional<double> endSeconds;

    VideoPlan video;
    std::vector<SoundTrackPlan> sound;
    std::vector<SubtitlePlan> subtitles;
    bool copyAttachments = false;
    size_t copiedAttachments = 0;
    // Attached pictures that go in as files (Matroska's covers): the run
    // writes each out and fills in its path; one without a path is left out.
    struct AttachedFile {
        int stream = -1;
        std::string mimeType;
        std::string fileName;
        std::string path;
    };
    std::vector<AttachedFile> attachFiles;
    int coverStream = -1;  // the source's attached picture, the output's cover

    std::vector<std::pair<std::string, std::string>> metadata;  // the file's tags
    // Track names as MP4 handlers: "a" or "s", the output index, the name.
    struct TrackName {
        std::string kind;
        size_t index = 0;
        std::string name;
    };
    std::vector<TrackName> trackNames;

    std::string format;  // ffmpeg's muxer
    std::string movFlags;  // MP4 and MOV: "+faststart"
    bool noTimecodeTrack = false;
    std::string output;  // path; a first pass writes nothing

    RatePass rate;
};

}  // namespace brantixenc
