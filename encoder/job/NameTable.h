#pragma once
// Tables that give ffmpeg's name for one of MEncoder's, and a one-line
// reason for a step that cannot go on.

#include <optional>
#include <string>
#include <string_view>

namespace brantixenc {

struct NamePair {
    std::string_view ours;
    std::string_view ffmpeg;
};

template <size_t N>
std::optional<std::string> lookup(const NamePair (&table)[N], std::string_view name)
{
    for (const auto& p : table)
        if (p.ours == name)
            return std::string(p.ffmpeg);
    return std::nullopt;
}

// Sets the reason (where one is asked for) and gives false.
inline bool fail(std::string* error, std::string message)
{
    if (error)
        *error = std::move(message);
    return false;
}

}  // namespace brantixenc
