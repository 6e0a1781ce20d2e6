#pragma once
// How much memory one conversion takes at its peak, from the frames it
// decodes and encodes, and how much of the machine's memory a batch may
// fill with runs side by side. No windows and no processes.

#include <cstdint>
#include <optional>
#include <string_view>

#include "settings/OutputSettings.h"

namespace quelvo {

// Bytes a conversion of a source of this size takes at its peak (encoder
// program, ffmpeg, decoder and encoder together):
//   100 MiB + 24 bytes per source pixel + B bytes per output pixel,
// B by the video encoder: H.264 96, H.265 120, AV1 168, VP9 120, and for the
// older codecs (MPEG-1, MPEG-2, MPEG-4, Windows Media), which take far
// less, H.264's 96. A 4K source to 4K: H.264 1.10 GB, H.265 1.30 GB, AV1
// 1.70 GB. The output size is the format's frame size, or the source's
// where the format keeps it (Original).
uint64_t EstimatedRunMemory(const OutputSettings& s, int32_t sourceWidth, int32_t sourceHeight);

// What the runs of a batch may take together: three quarters of the memory
// available, the rest left to the system and the desktop.
uint64_t RunMemoryBudget(uint64_t available);

// MemAvailable of a /proc/meminfo text, in bytes; nullopt without it.
std::optional<uint64_t> ParseMemAvailable(std::string_view meminfo);
// This machine's MemAvailable now; nullopt where it cannot be read.
std::optional<uint64_t> AvailableMemory();

}  // namespace quelvo
