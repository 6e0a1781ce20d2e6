#include "encoder/plan/StreamCopy.h"

#include <algorithm>
#include <array>
#include <initializer_list>
#include <iterator>
#include <string>

#include "encoder/plan/PictureSteps.h"

namespace brantixenc {

namespace {

struct Names {
    std::string_view ours;    // -ovc value, or -oac with its codec
    std::string_view source;  // ffmpeg's codec name, as the probe reports it
};

// The codec each encoder writes, in the probe's names.
constexpr Names kVideoCodecs[] = {
    {"x264", "h264"}, {"x265", "hevc"}, {"svtav1", "av1"}, {"vp9", "vp9"},
};

// What each container takes without re-encoding.
struct Holds {
    std::string_view codec;
    std::array<std::string_view, 4> containers;  // "" fills the row
};
// M4A is "ipod"; MP3, FLAC and Opus hold their own codec alone.
const Holds kContainerHolds[] = {
    {"h264", {"mp4", "mov", "matroska"}},
    {"hevc", {"mp4", "mov", "matroska"}},
    {"av1", {"mp4", "matroska", "webm"}},
    {"vp9", {"matroska", "webm"}},
    {"aac", {"mp4", "mov", "matroska", "ipod"}},
    {"mp3", {"mp4", "mov", "matroska", "mp3"}},
    {"ac3", {"mp4", "mov", "matroska"}},
    {"opus", {"matroska", "webm", "opus"}},
    {"vorbis", {"matroska", "webm"}},
    {"flac", {"flac"}},
};

bool isOneOf(std::string_view value, std::initializer_list<std::string_view> list)
{
    return std::find(list.begin(), list.end(), value) != list.end();
}

bool holds(std::string_view container, std::string_view codec)
{
    for (const Holds& h : kContainerHolds)
        if (h.codec == codec)
            return !container.empty() &&
                   std::find(h.containers.begin(), h.containers.end(), container) != h.containers.end();
    return false;
}

std::string_view chosenVideoCodec(const EncoderJob& job)
{
    for (const Names& n : kVideoCodecs)
        if (n.ours == job.videoEncoder)
            return n.source;
    return {};
}

// lavc's acodec names the probe's codec names, but for MP2 by default;
// LAME writes MP3.
std::string_view chosenAudioCodec(const EncoderJob& job)
{
    if (job.audioEncoder == "mp3lame")
        return "mp3";
    if (job.audioEncoder == "lavc")
        return job.lavc.audioCodec.empty() ? std::string_view("mp2") : std::string_view(job.lavc.audioCodec);
    return {};
}

bool hasFilter(const EncoderJob& job, VideoFilter::Kind kind)
{
    return std::any_of(job.videoFilters.begin(), job.videoFilters.end(),
                       [kind](const VideoFilter& f) { return f.kind == kind; });
}

// Quelvo writes 8-bit 4:2:0 at even sizes with square pixels, progressive,
// in SDR: a source that is not already so is encoded.
const CopyCondition kVideoConditions[] = {
    {"the source's video codec is the chosen one",
     [](const EncoderJob& job, const SourceInfo& s, std::string_view) {
         return !s.videoCodec.empty() && s.videoCodec == chosenVideoCodec(job);
     }},
    {"the container holds the video codec",
     [](const EncoderJob& job, const SourceInfo&, std::string_view container) {
         return holds(container, chosenVideoCodec(job));
     }},
    {"the size is the source's",
     [](const EncoderJob& job, const SourceInfo&, std::string_view) { return !hasFilter(job, VideoFilter::Kind::Scale); }},
    {"no letter box",
     [](const EncoderJob& job, const SourceInfo&, std::string_view) { return !hasFilter(job, VideoFilter::Kind::Expand); }},
    {"the frame rate is the source's",
     [](const EncoderJob& job, const SourceInfo&, std::string_view) { return !job.outputFrameRate.has_value(); }},
    {"8-bit 4:2:0 pixels",
     [](const EncoderJob&, const SourceInfo& s, std::string_view) { return s.pixelFormat == "yuv420p"; }},
    // The same tests that send a picture through the tone map and the deinterlacer.
    {"no PQ or HLG transfer to tone map",
     [](const EncoderJob&, const SourceInfo& s, std::string_view) { return !hdrSource(s); }},
    {"progressive",
     [](const EncoderJob&, const SourceInfo& s, std::string_view) { return !interlacedSource(s); }},
    {"square pixels",
     [](const EncoderJob&, const SourceInfo& s, std::string_view) { return s.sarNum == 0 || s.sarNum == s.sarDen; }},
    {"an even width and height",
     [](const EncoderJob&, const SourceInfo& s, std::string_view) { return s.width % 2 == 0 && s.height % 2 == 0; }},
    // MP4 keeps the display matrix of a copied stream; ffmpeg's Matroska
    // muxer drops it, and the copy would show the picture unturned.
    {"a turn or mirror only into MP4",
     [](const EncoderJob&, const SourceInfo& s, std::string_view container) {
         return (s.rotation == 0 && !s.mirrored) || isOneOf(container, {"mp4", "mov"});
     }},
    // Likewise the edit list of a cut MP4: elsewhere the cut-away start plays.
    {"a cut-away start only into MP4",
     [](const EncoderJob&, const SourceInfo& s, std::string_view container) {
         return s.videoCutLead <= 0 || isOneOf(container, {"mp4", "mov"});
     }},
    // Copied without them, every packet gets pts = dts: out of order in MP4,
    // refused by Matroska.
    {"presentation times for pictures stored out of order",
     [](const EncoderJob&, const SourceInfo& s, std::string_view) {
         return s.videoReorderDelay == 0 || !s.videoTimesMissing;
     }},
};

// The longest encoder delay an MP4 edit list hides at the start of the sound
// (AAC's 2112 samples), with the packet it ends in.
constexpr double kPrimingSamples = 2112 + 1024;

// Sample rates a muxer refuses for a codec it otherwise takes.
struct RateFloor {
    std::string_view codec;
    std::string_view container;
    int lowest;
};
constexpr RateFloor kRateFloors[] = {
    {"mp3", "mp4", 16000},
};

const CopyCondition kAudioConditions[] = {
    {"the source's audio codec is the chosen one",
     [](const EncoderJob& job, const SourceInfo& s, std::string_view) {
         return !s.audioCodec.empty() && s.audioCodec == chosenAudioCodec(job);
     }},
    {"the container holds the audio codec",
     [](const EncoderJob& job, const SourceInfo&, std::string_view container) {
         return holds(container, chosenAudioCodec(job));
     }},
    {"the volume is kept",
     [](const EncoderJob& job, const SourceInfo&, std::string_view) {
         return job.audioFilters.volumeDb.value_or(0) == 0 && !job.audioFilters.softClip &&
                !job.audioFilters.evenLoudness;
     }},
    {"the channels are kept",
     [](const EncoderJob& job, const SourceInfo& s, std::string_view) {
         const bool mono = job.audioEncoder == "mp3lame" && job.lame.mode == 3;
         return job.audioFilters.channels.value_or(s.audioChannels) == s.audioChannels &&
                (!mono || s.audioChannels == 1);
     }},
    {"a sample rate the container takes",
     [](const EncoderJob&, const SourceInfo& s, std::string_view container) {
         return std::none_of(std::begin(kRateFloors), std::end(kRateFloors), [&](const RateFloor& f) {
             return f.codec == s.audioCodec && f.container == container && s.audioSampleRate < f.lowest;
         });
     }},
    {"a cut-away start only into MP4",
     [](const EncoderJob&, const SourceInfo& s, std::string_view container) {
         const double samples = s.audioCutLead * (s.audioSampleRate > 0 ? s.audioSampleRate : 48000);
         return samples <= kPrimingSamples || isOneOf(container, {"mp4", "mov", "ipod"});
     }},
    // -srate alone does not stop a copy: the copied sound keeps its own rate.
    {"no resampling filter",
     [](const EncoderJob& job, const SourceInfo& s, std::string_view) {
         return job.audioFilters.resampleRate.value_or(s.audioSampleRate) == s.audioSampleRate;
     }},
};

bool allHold(std::span<const CopyCondition> conditions, const EncoderJob& job, const SourceInfo& source,
             std::string_view container)
{
    return std::all_of(conditions.begin(), conditions.end(),
                       [&](const CopyCondition& c) { return c.holds(job, source, container); });
}

}  // namespace

std::span<const CopyCondition> videoCopyConditions()
{
    return kVideoConditions;
}

std::span<const CopyCondition> audioCopyConditions()
{
    return kAudioConditions;
}

StreamCopy decideStreamCopy(const EncoderJob& job, const SourceInfo& source, std::string_view container)
{
    StreamCopy copy;
    copy.video = job.copyVideoWhenItFits && allHold(kVideoConditions, job, source, container);
    copy.audio = job.copyAudioWhenItFits && source.audioStream >= 0 &&
                 allHold(kAudioConditions, job, source, container);
    return copy;
}

}  // namespace brantixenc
