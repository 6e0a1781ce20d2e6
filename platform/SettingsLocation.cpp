#include "platform/SettingsLocation.h"

#include <pwd.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <system_error>

namespace quelvo {

namespace {
std::vector<std::string> g_failures;

std::string withoutTrailingSeparators(std::string path)
{
    while (path.size() > 1 && path.back() == '/')
        path.pop_back();
    return path;
}
}  // namespace

std::string userConfigFolder()
{
    const char* xdg = std::getenv("XDG_CONFIG_HOME");
    // The base directory rules ignore a relative XDG_CONFIG_HOME.
    if (xdg && xdg[0] == '/')
        return withoutTrailingSeparators(xdg);
    std::string home = withoutTrailingSeparators(userHomeFolder());
    if (home == "/")
        home.clear();
    return home + "/.config";
}

std::string userHomeFolder()
{
    // Never a relative folder: a conversion moves the current folder into
    // the output folder, and the settings would follow it there.
    if (const char* home = std::getenv("HOME"); home && home[0] == '/')
        return home;
    if (const passwd* pw = ::getpwuid(::getuid()); pw && pw->pw_dir && pw->pw_dir[0] == '/')
        return pw->pw_dir;
    // An account without a home: nowhere the user could write, so the
    // message at exit says the settings were not saved.
    return "/";
}

std::string settingsFolderFor(const std::string& programDirectory, bool programDirectoryWritable,
                              const std::string& configFolder)
{
    if (programDirectoryWritable)
        return programDirectory;
    return configFolder + "/Quelvo/";
}

bool folderWritable(const std::string& folder)
{
    // Writing option.ini makes a temporary file beside it and renames it.
    return ::access(folder.empty() ? "." : folder.c_str(), W_OK | X_OK) == 0;
}

std::string settingsFolder(const std::string& programDirectory)
{
    return settingsFolderFor(programDirectory, folderWritable(programDirectory), userConfigFolder());
}

bool ensureFolder(const std::string& folder)
{
    if (folder.empty())
        return true;
    std::error_code ec;
    std::filesystem::create_directories(folder, ec);
    return std::filesystem::is_directory(folder, ec);
}

void noteWriteFailure(const std::string& path)
{
    if (std::find(g_failures.begin(), g_failures.end(), path) == g_failures.end())
        g_failures.push_back(path);
}

const std::vector<std::string>& writeFailures()
{
    return g_failures;
}

void clearWriteFailures()
{
    g_failures.clear();
}

std::string writeFailureText(std::span<const std::string> paths)
{
    if (paths.empty())
        return {};
    if (paths.size() == 1)
        return "The settings could not be saved to " + paths.front() + ".";
    std::string text = "The settings could not be saved to these files:";
    for (const std::string& p : paths)
        text += "\n" + p;
    return text;
}

}  // namespace quelvo
