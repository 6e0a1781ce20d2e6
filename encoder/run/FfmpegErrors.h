#pragma once
// Which of ffmpeg's error lines says why it failed.

#include <string>
#include <vector>

namespace brantixenc {

// ffmpeg's own closing lines ("Error initializing output stream", "Conversion
// failed!") only repeat that something failed; the line of the library part
// that failed, prefixed "[name @ 0x…]", says what. The last such line, else
// the last line; "" when there is none.
std::string failureReason(const std::vector<std::string>& lines);

}  // namespace brantixenc
