#pragma once
// The argument string the program hands Brantixenc for a source with the given
// probe values, minus the report descriptor, which EncoderRun appends.

#include <string>

#include "encoding/CommandLine.h"

namespace encodertest {

inline std::string programArguments(const quelvo::OutputSettings& s, const std::string& source,
                                    const std::string& output, int width = 160, int height = 120,
                                    double rate = 25.0)
{
    quelvo::EncodeParameters p;
    const quelvo::Padding pad = quelvo::ComputePadding(s, p, width, height);
    const std::string text = quelvo::BuildEncoderCommandLine(s, p, source, output, pad.width, pad.height,
                                                             quelvo::kModeConvert, rate, 0);
    return text.substr(0, text.rfind(' '));
}

// An MP4-family record with the same codec choice in each format's fields.
inline quelvo::OutputSettings mp4FamilySettings(int32_t format, int32_t video, int32_t audio)
{
    quelvo::OutputSettings s;
    s.outputFormat = format;
    s.mp4VideoCodec = s.mkvVideoCodec = s.webmVideoCodec = video;
    s.mp4AudioCodec = s.mkvAudioCodec = s.webmAudioCodec = audio;
    return s;
}

}  // namespace encodertest
