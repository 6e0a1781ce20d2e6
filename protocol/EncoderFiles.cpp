#include "protocol/EncoderFiles.h"

#include <signal.h>

#include <cerrno>
#include <charconv>
#include <filesystem>
#include <fstream>
#include <string>
#include <system_error>

namespace quelvo {

std::string encoderTemporaryPath(const std::string& outputPath, long pid)
{
    const auto slash = outputPath.rfind('/');
    const std::string folder = slash == std::string::npos ? "" : outputPath.substr(0, slash + 1);
    return folder + ".brantixenc-" + std::to_string(pid) + ".part";
}

namespace {

// A zombie has ended: only its parent has not yet been told.
bool processAlive(long pid)
{
    // EPERM: alive, another user's.
    if (::kill(static_cast<pid_t>(pid), 0) != 0 && errno == ESRCH)
        return false;
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    std::string text;
    std::getline(stat, text);
    const size_t close = text.rfind(')');
    if (close == std::string::npos || close + 2 >= text.size())
        return true;
    const char state = text[close + 2];
    return state != 'Z' && state != 'X';
}

}  // namespace

void removeOrphanedTemporaries(const std::string& outputPath)
{
    namespace fs = std::filesystem;
    constexpr std::string_view prefix = ".brantixenc-";
    constexpr std::string_view suffix = ".part";
    std::error_code ec;
    const fs::path folder = fs::path(outputPath).parent_path();
    for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
        const std::string name = it->path().filename().string();
        if (!name.starts_with(prefix) || !name.ends_with(suffix) || name.size() <= prefix.size() + suffix.size())
            continue;
        const std::string_view digits(name.data() + prefix.size(), name.size() - prefix.size() - suffix.size());
        long pid = 0;
        const auto r = std::from_chars(digits.data(), digits.data() + digits.size(), pid);
        if (r.ec != std::errc() || r.ptr != digits.data() + digits.size() || pid <= 0)
            continue;
        if (processAlive(pid))
            continue;
        std::error_code removeError;
        fs::remove(it->path(), removeError);
    }
}

}  // namespace quelvo
