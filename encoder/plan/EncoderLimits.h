#pragma once
// What each encoder takes, as data: every video encoder's rate range and
// every sound codec's floor, ceiling and steps by channel count. Every
// feature that sets a rate (the settings' own, the size limit's tries)
// keeps inside them, so that no encoder refuses to start.

#include <string>

namespace brantixenc {

struct RateRange {
    int floorKbps = 1;
    int ceilingKbps = 0;  // 0: no ceiling
};

// A video encoder's (ffmpeg's name: "libsvtav1") target rates.
RateRange videoRateRange(const std::string& encoder);
int videoRateWithin(const std::string& encoder, int kbps);

// A sound codec's rates for that many channels at that sample rate (0 when
// not known).
RateRange soundRateRange(const std::string& encoder, int channels, int sampleRate);
// The rate nearest to kbps that the codec takes for those channels: inside
// its range and, for codecs with fixed rates (AC3, MP2), one of them.
int soundRateWithin(const std::string& encoder, int kbps, int channels, int sampleRate);

}  // namespace brantixenc
