#include "encoder/job/VideoEncoders.h"

namespace brantixenc {

namespace {

constexpr std::string_view kX26xPresets[] = {"ultrafast", "superfast", "veryfast", "faster", "fast",
                                             "medium",    "slow",      "slower",   "veryslow", "placebo"};
// x265 writes its own log to stderr unless told otherwise.
constexpr std::string_view kX265Params[] = {"log-level=error"};

// Apple's players take H.265 in MP4 only as "hvc1" (parameter sets in the
// sample entry), not ffmpeg's default "hev1". x265 takes no side below 16.
// libvpx: constant quality needs a zero target bitrate; row multithreading
// lets both cores work on one frame.
constexpr VideoEncoderRow kRows[] = {
    {"x264", "-x264encopts", "libx264", 0, 51, 23, kX26xPresets, 0, 0, "medium", "preset", false, false, {}, "", 1},
    {"x265", "-x265encopts", "libx265", 0, 51, 28, kX26xPresets, 0, 0, "medium", "preset", false, false,
     kX265Params, "hvc1", 16},
    {"svtav1", "-svtav1encopts", "libsvtav1", 1, 63, 35, {}, 0, 13, "10", "preset", false, false, {}, "", 64},
    {"vp9", "-vp9encopts", "libvpx-vp9", 0, 63, 31, {}, 0, 8, "1", "cpu-used", true, true, {}, "", 1},
};

}  // namespace

std::span<const VideoEncoderRow> videoEncoders()
{
    return kRows;
}

const VideoEncoderRow* findVideoEncoder(std::string_view name)
{
    for (const VideoEncoderRow& r : kRows)
        if (r.name == name)
            return &r;
    return nullptr;
}

const VideoEncoderRow* findVideoEncoderOption(std::string_view option)
{
    for (const VideoEncoderRow& r : kRows)
        if (r.option == option)
            return &r;
    return nullptr;
}

}  // namespace brantixenc
