#include "encoder/plan/EncoderLimits.h"

#include <algorithm>
#include <climits>
#include <span>
#include <string_view>

namespace brantixenc {

namespace {

struct VideoRow {
    std::string_view encoder;
    RateRange range;
};

// SVT-AV1 refuses a target above 100 Mbit/s; below 16 kbit/s no encoder
// makes a picture worth having, and two-pass x264 stops converging.
constexpr VideoRow kVideo[] = {
    {"libx264", {16, 0}},
    {"libx265", {16, 0}},
    {"libsvtav1", {16, 100000}},
    {"libvpx-vp9", {16, 0}},
};

constexpr int kAc3Rates[] = {32, 40, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320, 384, 448, 512, 576, 640};
constexpr int kMp2Rates[] = {32, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320, 384};
// MPEG-2's half rates, below 32 kHz.
constexpr int kMp2LowRates[] = {8, 16, 24, 32, 40, 48, 56, 64, 80, 96, 112, 128, 144, 160};

struct SoundRow {
    std::string_view encoder;
    RateRange (*range)(int channels, bool lowSampleRate);
    std::span<const int> (*steps)(bool lowSampleRate);  // nullptr: any whole rate
};

const SoundRow kSound[] = {
    // 500 bit/s to 256 kbit/s a channel.
    {"libopus", [](int n, bool) { return RateRange{1, 256 * n}; }, nullptr},
    // libvorbis' managed ranges at 44.1 and 48 kHz, found by trying: it
    // refuses to set up outside them. Six channels get a coupled 5.1
    // setup; other counts code each channel alone.
    {"libvorbis",
     [](int n, bool) {
         return RateRange{n == 1 ? 32 : n == 2 ? 48 : n == 6 ? 96 : 32 * n, n == 1 ? 240 : n == 2 ? 448 : 192 * n};
     },
     nullptr},
    // Below some 24 kbit/s a full channel the bit allocation fails on tonal
    // sound; the low-frequency channel of 5.1 costs little.
    {"ac3", [](int n, bool) { return RateRange{24 * (n >= 6 ? n - 1 : n), 640}; },
     [](bool) { return std::span<const int>(kAc3Rates); }},
    // Mono up to 192, stereo from 64, as MPEG-1 Layer II allows them.
    {"mp2",
     [](int n, bool low) { return low ? RateRange{8, 160} : n == 1 ? RateRange{32, 192} : RateRange{64, 384}; },
     [](bool low) { return low ? std::span<const int>(kMp2LowRates) : std::span<const int>(kMp2Rates); }},
    {"libmp3lame", [](int, bool) { return RateRange{8, 320}; }, nullptr},
};

const SoundRow* soundRow(const std::string& encoder)
{
    for (const SoundRow& r : kSound)
        if (r.encoder == encoder)
            return &r;
    return nullptr;
}

int within(int kbps, RateRange r)
{
    return std::clamp(kbps, r.floorKbps, r.ceilingKbps > 0 ? r.ceilingKbps : INT_MAX);
}

}  // namespace

RateRange videoRateRange(const std::string& encoder)
{
    for (const VideoRow& r : kVideo)
        if (r.encoder == encoder)
            return r.range;
    return {};
}

int videoRateWithin(const std::string& encoder, int kbps)
{
    return within(kbps, videoRateRange(encoder));
}

RateRange soundRateRange(const std::string& encoder, int channels, int sampleRate)
{
    const SoundRow* row = soundRow(encoder);
    return row ? row->range(std::max(channels, 1), sampleRate > 0 && sampleRate < 32000) : RateRange{};
}

int soundRateWithin(const std::string& encoder, int kbps, int channels, int sampleRate)
{
    const SoundRow* row = soundRow(encoder);
    if (!row)
        return kbps;
    const bool low = sampleRate > 0 && sampleRate < 32000;
    const RateRange range = row->range(std::max(channels, 1), low);
    if (!row->steps)
        return within(kbps, range);
    // The allowed step nearest to the one asked (the higher one on a tie).
    int best = -1;
    for (int r : row->steps(low)) {
        if (r < range.floorKbps || (range.ceilingKbps > 0 && r > range.ceilingKbps))
            continue;
        if (best < 0 || std::abs(r - kbps) < std::abs(best - kbps) ||
            (std::abs(r - kbps) == std::abs(best - kbps) && r > best))
            best = r;
    }
    return best < 0 ? kbps : best;
}

}  // namespace brantixenc
