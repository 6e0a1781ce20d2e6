#pragma once
// The constant-quality video encoders: one row each, read by the argument
// parser (which -ovc names and sub-options exist, what they may hold) and by
// the translation (what ffmpeg is told). A new encoder is a new row.

#include <span>
#include <string_view>

namespace brantixenc {

struct VideoEncoderRow {
    std::string_view name;       // -ovc value
    std::string_view option;     // its sub-option list, "-x264encopts"
    std::string_view ffmpegCodec;
    int crfMin, crfMax;          // the encoder's constant-quality scale
    int defaultCrf;
    // A preset is one of presetNames, or, when there are none, a whole
    // number from presetMin to presetMax.
    std::span<const std::string_view> presetNames;
    int presetMin, presetMax;
    std::string_view defaultPreset;
    std::string_view presetOption;  // the ffmpeg option the preset goes to
    // What the encoder needs besides: libvpx a zero target rate for
    // constant quality, its good deadline and row threads; x265 its own
    // parameters (key=value).
    bool zeroBitrateForQuality;
    bool goodDeadlineRowThreads;
    std::span<const std::string_view> params;
    std::string_view isoTag;  // the sample entry players want in MP4, or ""
    int minimumSide;          // the smallest width and height the encoder takes
};

std::span<const VideoEncoderRow> videoEncoders();
const VideoEncoderRow* findVideoEncoder(std::string_view name);
const VideoEncoderRow* findVideoEncoderOption(std::string_view option);

}  // namespace brantixenc
