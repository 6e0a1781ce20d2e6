/*
 * Keeps the latest out_time_us and total_size values and returns them as a ProgressUpdate when a
 * "progress=" line closes a block. Both values only rise, so an unparsable, "N/A" or smaller value
 * leaves the last one in place.
 */
#include "encoder/run/ProgressParser.h"

#include <charconv>

namespace brantixenc {

std::optional<ProgressUpdate> ProgressParser::feedLine(std::string_view line)
{
    // A trailing carriage return is dropped so numbers still parse and "end" still compares equal.
    if (!line.empty() && line.back() == '\r')
        line.remove_suffix(1);
    auto eq = line.find('=');
    if (eq == std::string_view::npos)
        return std::nullopt;
    std::string_view key = line.substr(0, eq), value = line.substr(eq + 1);
    if (key == "out_time_us") {
        // "N/A" before the first packet, and a negative time right at the
        // start of some files: keep what we had.
        int64_t us = 0;
        auto [ptr, ec] = std::from_chars(value.data(), value.data() + value.size(), us);
        // The whole value must parse: "12x" stops at the x and is refused.
        if (ec == std::errc() && ptr == value.data() + value.size() && us >= outTimeUs_)
            outTimeUs_ = us;
    } else if (key == "total_size") {
        int64_t bytes = 0;
        auto [ptr, ec] = std::from_chars(value.data(), value.data() + value.size(), bytes);
        if (ec == std::errc() && ptr == value.data() + value.size() && bytes >= totalBytes_)
            totalBytes_ = bytes;
    } else if (key == "progress") {
        // end is true only for "progress=end"; "continue" or anything else gives false.
        return ProgressUpdate{outTimeUs_, value == "end", totalBytes_};
    }
    return std::nullopt;
}

}  // namespace brantixenc
