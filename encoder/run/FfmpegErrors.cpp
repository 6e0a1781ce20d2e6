/*
 * Picks the stderr line that says why ffmpeg failed: scanning from the end, the first line whose
 * leading bracket holds " @ " wins, else the last non-blank line, else "".
 */
#include "encoder/run/FfmpegErrors.h"

#include <string_view>

namespace brantixenc {

namespace {

bool fromLibraryPart(std::string_view line)
{
    const size_t start = line.find_first_not_of(" \t");
    if (start == std::string_view::npos || line[start] != '[')
        return false;
    const size_t close = line.find(']', start);
    // The " @ " must lie inside the first bracket pair, because the search stops at the first ']';
    // leading spaces or tabs are allowed.
    return close != std::string_view::npos && line.substr(start, close - start).find(" @ ") != std::string_view::npos;
}

bool blank(std::string_view line)
{
    return line.find_first_not_of(" \t\r") == std::string_view::npos;
}

}  // namespace

std::string failureReason(const std::vector<std::string>& lines)
{
    for (auto it = lines.rbegin(); it != lines.rend(); ++it)
        if (fromLibraryPart(*it))
            return *it;
    for (auto it = lines.rbegin(); it != lines.rend(); ++it)
        if (!blank(*it))
            return *it;
    return {};
}

}  // namespace brantixenc
