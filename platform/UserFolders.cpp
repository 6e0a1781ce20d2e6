#include "platform/UserFolders.h"

#include <cstdlib>
#include <fstream>

namespace quelvo {

namespace {

std::string trimmed(const std::string& s)
{
    const size_t a = s.find_first_not_of(" \t\r");
    if (a == std::string::npos)
        return {};
    return s.substr(a, s.find_last_not_of(" \t\r") - a + 1);
}

}  // namespace

std::optional<std::string> UserDirsValue(const std::string& lineIn, const std::string& key,
                                         const std::string& home)
{
    const std::string line = trimmed(lineIn);
    if (line.compare(0, key.size(), key) != 0 || line.size() < key.size() + 3 || line[key.size()] != '=')
        return std::nullopt;
    std::string value = line.substr(key.size() + 1);
    if (value.size() < 2 || value.front() != '"' || value.back() != '"')
        return std::nullopt;
    value = value.substr(1, value.size() - 2);
    std::string path;
    if (value.compare(0, 5, "$HOME") == 0 && (value.size() == 5 || value[5] == '/'))
        path = home + value.substr(5);
    else if (!value.empty() && value.front() == '/')
        path = value;
    else
        return std::nullopt;
    while (path.size() > 1 && path.back() == '/')
        path.pop_back();
    return path;
}

std::optional<std::string> DesktopVideosFolder(const std::string& home)
{
    std::string config;
    if (const char* c = std::getenv("XDG_CONFIG_HOME"); c && c[0] == '/')
        config = c;
    else
        config = home + "/.config";
    std::ifstream file(config + "/user-dirs.dirs");
    std::optional<std::string> found;
    // The last line for the key counts, as the shell that reads the file sees it.
    for (std::string line; std::getline(file, line);)
        if (std::optional<std::string> v = UserDirsValue(line, "XDG_VIDEOS_DIR", home))
            found = v;
    std::string homeFolder = home;
    while (homeFolder.size() > 1 && homeFolder.back() == '/')
        homeFolder.pop_back();
    if (found && (*found == homeFolder || found->empty()))
        return std::nullopt;
    return found;
}

}  // namespace quelvo
