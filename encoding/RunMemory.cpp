#include "encoding/RunMemory.h"

#include <charconv>
#include <fstream>
#include <sstream>

namespace quelvo {

namespace {

constexpr uint64_t kMiB = 1024 * 1024;
constexpr uint64_t kFixedBytes = 100 * kMiB;
constexpr uint64_t kDecodeBytesPerPixel = 24;

// Peak bytes per output pixel of each encoder at the program's presets:
// 4K peaks of about 1.0 GB (H.264), 1.2 GB (H.265) and 1.6 GB (AV1), with
// the fixed part and the decoder's taken off and rounded up.
uint64_t encodeBytesPerPixel(const OutputSettings& s)
{
    const std::optional<StreamCodecs> codecs = streamCodecs(s);
    if (!codecs)
        return 96;  // the older codecs: never more than x264
    switch (codecs->video) {
    case VideoCodec::H264: return 96;
    case VideoCodec::H265: return 120;
    case VideoCodec::Av1: return 168;
    case VideoCodec::Vp9: return 120;
    }
    return 168;
}

uint64_t pixels(int32_t width, int32_t height)
{
    return width > 0 && height > 0 ? uint64_t(width) * uint64_t(height) : 0;
}

}  // namespace

uint64_t EstimatedRunMemory(const OutputSettings& s, int32_t sourceWidth, int32_t sourceHeight)
{
    EncodeParameters p;
    ResolveFrameSize(s, p);
    const uint64_t source = pixels(sourceWidth, sourceHeight);
    uint64_t output = pixels(p.targetWidth, p.targetHeight);
    if (output == 0)
        output = source;
    return kFixedBytes + source * kDecodeBytesPerPixel + output * encodeBytesPerPixel(s);
}

uint64_t RunMemoryBudget(uint64_t available)
{
    return available / 4 * 3;
}

std::optional<uint64_t> ParseMemAvailable(std::string_view meminfo)
{
    constexpr std::string_view key = "MemAvailable:";
    size_t at = 0;
    while ((at = meminfo.find(key, at)) != std::string_view::npos) {
        if (at == 0 || meminfo[at - 1] == '\n')
            break;
        at += key.size();
    }
    if (at == std::string_view::npos)
        return std::nullopt;
    std::string_view rest = meminfo.substr(at + key.size());
    rest = rest.substr(0, rest.find('\n'));
    const size_t digits = rest.find_first_not_of(' ');
    if (digits == std::string_view::npos)
        return std::nullopt;
    uint64_t kib = 0;
    const char* begin = rest.data() + digits;
    const char* end = rest.data() + rest.size();
    auto [next, error] = std::from_chars(begin, end, kib);
    if (error != std::errc() || next == begin)
        return std::nullopt;
    std::string_view unit(next, size_t(end - next));
    while (!unit.empty() && unit.front() == ' ')
        unit.remove_prefix(1);
    if (unit != "kB")
        return std::nullopt;
    if (kib > UINT64_MAX / 1024)
        return std::nullopt;
    return kib * 1024;
}

std::optional<uint64_t> AvailableMemory()
{
    std::ifstream in("/proc/meminfo");
    if (!in)
        return std::nullopt;
    std::ostringstream text;
    text << in.rdbuf();
    return ParseMemAvailable(text.str());
}

}  // namespace quelvo
