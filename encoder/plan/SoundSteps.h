#pragma once
// The sound's way from the source to the audio encoder: a table of small
// steps, each decided from what the job asks, the probed sound stream and
// the encoder, so that every layout a source can have reaches the encoder as
// one it takes, at a bitrate it takes for those channels.

#include <optional>
#include <string>
#include <vector>

#include "encoder/job/EncoderJob.h"
#include "encoder/probe/SourceInfo.h"

namespace brantixenc {

// Channels in ffmpeg's order and names ("FL", "LFE"); an empty speaker list
// is a layout whose order nobody knows ("3 channels").
struct SoundLayout {
    std::string name;  // what aformat and pan take: "5.1(side)"; empty when unknown
    std::vector<std::string> speakers;
    int channels = 0;
    bool known() const { return !speakers.empty(); }
    bool operator==(const SoundLayout&) const = default;
};

// From ffmpeg's description of a layout ("5.1(side)", "3 channels",
// "2 channels (FC+LFE)"); count is the stream's channel count, used when the
// description says nothing (an empty text). One or two channels of unknown
// order are mono and stereo, as ffmpeg takes them.
SoundLayout describedLayout(const std::string& description, int count);

// The named layout of that many channels in MEncoder's and Vorbis' order:
// mono, stereo, 3.0, quad, 5.0, 5.1, 6.1, 7.1 (1 to 8).
SoundLayout defaultLayout(int channels);

// The layout among those the encoder (ffmpeg's name: "libopus") carries
// that keeps most of the given one; the given one when it carries any. What
// it cannot place, ffmpeg's resampler mixes into the nearest speakers.
SoundLayout carriedLayout(const std::string& encoder, const SoundLayout& layout);

// The bitrate nearest to the one asked that the encoder takes for that many
// channels at that sample rate; the asked one for an encoder without limits.
int allowedBitrate(const std::string& encoder, int kbps, int channels, int sampleRate);

// What the encoder is asked for, as the argument string gives it.
struct SoundRequest {
    std::string encoder;              // ffmpeg's name: "libmp3lame", "ac3"
    std::optional<int> bitrate;       // kbit/s; none for a quality or lossless mode
    std::optional<int> forcedChannels;  // -ac: LAME's mode decides it
};

// The -af chain and the bitrate for one conversion.
struct SoundPlan {
    std::vector<std::string> filters;
    std::optional<int> bitrate;
    SoundLayout layout;  // what the encoder receives
    int sampleRate = 0;  // what it writes; 0 when unknown
};

SoundPlan planSound(const EncoderJob& job, const SourceInfo& source, const SoundRequest& request);

// The request the job's audio encoder makes; nullopt for a codec Brantixenc
// does not know (SoundCommand.cpp, beside the codec table).
std::optional<SoundRequest> soundRequestOf(const EncoderJob& job);

}  // namespace brantixenc
