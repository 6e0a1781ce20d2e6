#pragma once
// What Brantixenc knows about a source file after probing it, and the four
// values a probe run reports.

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace brantixenc {

// A sound or subtitle track as the source holds it.
struct TrackInfo {
    int stream = -1;          // its index in the file
    std::string codec;        // ffmpeg's name: "aac", "subrip", "dvd_subtitle"
    int channels = 0;         // sound only
    int sampleRate = 0;
    std::string layout;       // "stereo", "5.1(side)"
    std::string language;     // "eng"; empty when the file does not say
    std::string title;
    int flags = 0;            // TrackFlag bits
    bool decodable = true;    // ffmpeg has a decoder for it; "none" is a codec it does not know
    bool operator==(const TrackInfo&) const = default;
};

// A file the source carries beside its streams: a font, a cover picture or
// anything else. ffmpeg shows a picture it recognises (an MP4's cover, an
// MKV's JPEG or PNG attachment) as a one-picture video stream instead.
struct AttachmentInfo {
    int stream = -1;
    std::string mimeType;  // "font/ttf", "image/jpeg"; empty when the file does not say
    std::string fileName;
    bool picture = false;  // shown as an attached picture
    int64_t bytes = 0;     // what it takes in an output that keeps it
    bool operator==(const AttachmentInfo&) const = default;
};

// A chapter mark: where it starts and what it is called.
struct ChapterInfo {
    double startSeconds = 0;
    std::string title;
    bool operator==(const ChapterInfo&) const = default;
};

enum TrackFlag : int {
    kTrackDefault = 1,
    kTrackForced = 2,
    kTrackComment = 4,
    kTrackHearingImpaired = 8,
    kTrackVisualImpaired = 16,
};

// One sound track's loudness as loudnorm's measuring run prints it. Silence
// reads as -infinity for the level and the peak.
struct LoudnessMeasure {
    double integrated = 0;  // LUFS
    double truePeak = 0;    // dBTP
    double range = 0;       // LU
    double threshold = 0;   // LUFS, the relative gate
    double targetOffset = 0;
    bool operator==(const LoudnessMeasure&) const = default;
};

// The level even loudness gives one sound track: a gain, and a true-peak
// limiter's ceiling where the gain alone would clip.
struct SoundLevel {
    double gainDb = 0;
    std::optional<double> limitDb;  // dBTP
    bool operator==(const SoundLevel&) const = default;
};

struct SourceInfo {
    bool readable = false;  // has a decodable video stream with a frame size
    std::string problem;    // why not, for the one-line reason on stderr

    double durationSeconds = -1;  // below 0 when the file does not say
    int width = 0;   // the stored picture; displaySize() gives it as shown
    int height = 0;
    int sarNum = 0;  // sample aspect; 0 when unknown (square pixels then)
    int sarDen = 1;
    int rateNum = 0;  // frame rate as a ratio; 0 when unknown
    int rateDen = 1;

    int videoStream = -1;  // stream indices in the file
    int audioStream = -1;  // the sound a player plays; -1: none that can be decoded
    int audioChannels = 0;
    int audioSampleRate = 0;

    // What decides how the picture and the sound are treated, in ffmpeg's
    // names; empty where the file does not say.
    std::string videoCodec;      // "h264", "hevc", "vp9", "av1", "prores"
    std::string pixelFormat;     // "yuv420p", "yuv420p10le"
    std::string colorTransfer;   // "bt709"; "smpte2084" is PQ, "arib-std-b67" HLG
    std::string colorPrimaries;  // "bt709", "bt2020"
    std::string fieldOrder;      // "progressive", "tt", "bb", "tb", "bt"
    int rotation = 0;            // degrees the picture is turned clockwise for display: 0, 90, 180, 270
    bool mirrored = false;       // and then flipped left to right
    std::string audioCodec;      // "aac", "ac3", "opus"
    std::string audioLayout;     // "stereo", "5.1(side)"
    bool durationEstimated = false;  // the container only guessed the length from the bitrate
    int videoReorderDelay = 0;        // pictures stored ahead of their showing (B-frames); 0 when none
    bool videoTimesMissing = false;   // the video packets carry no presentation times (AVI, raw streams)
    // Seconds of picture and sound before the start that the file holds but
    // does not show: an MP4 cut without re-encoding keeps them behind an
    // edit list. AAC's priming shows in the sound's too.
    double videoCutLead = 0;
    double audioCutLead = 0;

    // Everything else the file holds that an output keeps where it can.
    std::vector<TrackInfo> soundTracks;     // in the file's order; audioStream is one of them
    std::vector<TrackInfo> subtitleTracks;
    std::vector<AttachmentInfo> attachments;  // in the file's order
    std::string creationTime;               // the container's "creation_time"
    std::string location;                   // the place in ISO 6709, "+48.8584+002.2945/"
    bool cameraKeys = false;                // QuickTime keys of a phone: make, model, place
    std::vector<ChapterInfo> chapters;      // in the file's order
    bool dateTag = false;                   // the file names a date of its own ("date")
    // Even loudness: each sound track's reading by stream index, and the
    // level its trials settled on, filled by the measuring runs before the
    // encode (never by the probe).
    std::map<int, LoudnessMeasure> loudness;
    std::map<int, SoundLevel> levels;

    bool operator==(const SourceInfo&) const = default;
};

// The picture as players show it: pixels made square (the stored width
// scaled to the nearest even number, the height kept), then turned by the
// rotation flag.
struct DisplaySize {
    int width = 0;
    int height = 0;
    bool operator==(const DisplaySize&) const = default;
};
DisplaySize displaySize(const SourceInfo& info);

struct ProbeValues {
    int32_t durationSeconds = 0;
    int32_t width = 0;
    int32_t height = 0;
    int32_t frameRate = 0;  // frames per second x 10,000,000
    bool operator==(const ProbeValues&) const = default;
};

// Width and height are the displayed size. Duration rounds to the nearest second but is at least 1 for a readable
// file, so a clip shorter than half a second is not taken for a failure; an
// unknown duration also gives 1. An unreadable file gives all zeros, which
// the program takes for a failed probe.
ProbeValues probeValues(const SourceInfo& info);

// The sound tracks in the order a player tries them: those flagged default
// first, then the rest, each in the file's order.
std::vector<TrackInfo> inPlayerOrder(const std::vector<TrackInfo>& soundTracks);
// The stream of the track a player plays: the first of that order that can
// be decoded; -1 when none can.
int playedSoundTrack(const std::vector<TrackInfo>& soundTracks);

}  // namespace brantixenc
