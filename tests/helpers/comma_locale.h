#pragma once
// A locale that writes numbers with a decimal comma, as many users run the
// program. The container may have none installed, so it is compiled once
// from Debian's locale sources (package "locales") into the test folder and
// found through LOCPATH, which this process and its children inherit.

#include <clocale>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <system_error>
#include <unistd.h>

namespace quelvo::test {

inline constexpr const char* kCommaLocale = "de_DE.UTF-8";

// Makes kCommaLocale loadable; returns why not, or empty.
inline std::string prepareCommaLocale(const std::string& folder)
{
    namespace fs = std::filesystem;
    const fs::path root = fs::path(folder) / "locale";
    const fs::path target = root / kCommaLocale;
    if (!fs::exists(target / "LC_NUMERIC")) {
        std::error_code ec;
        fs::create_directories(root, ec);
        // Built beside its final place and renamed, so tests that start at
        // the same time never see half a locale.
        const fs::path work = root / ("build-" + std::to_string(::getpid()));
        fs::remove_all(work, ec);
        fs::create_directories(work, ec);
        const std::string command = "localedef -i de_DE -f UTF-8 '" + (work / kCommaLocale).string() +
                                    "' >/dev/null 2>&1";
        const int rc = std::system(command.c_str());
        if (fs::exists(work / kCommaLocale / "LC_NUMERIC"))
            fs::rename(work / kCommaLocale, target, ec);  // loses to a finished twin: fine
        fs::remove_all(work, ec);
        if (!fs::exists(target / "LC_NUMERIC"))
            return "localedef could not build " + std::string(kCommaLocale) + " (exit " +
                   std::to_string(rc) + "); is Debian's locales package installed?";
    }
    ::setenv("LOCPATH", root.c_str(), 1);
    return {};
}

// Sets the environment a user of that locale starts the program with.
inline std::string enterCommaLocaleEnvironment(const std::string& folder)
{
    if (std::string why = prepareCommaLocale(folder); !why.empty())
        return why;
    ::setenv("LANG", kCommaLocale, 1);
    ::setenv("LC_ALL", kCommaLocale, 1);
    return {};
}

// True when the C library now writes 2.5 as "2,5".
inline bool writesDecimalComma()
{
    char buf[16];
    std::snprintf(buf, sizeof buf, "%.1f", 2.5);
    return std::string(buf) == "2,5";
}

}  // namespace quelvo::test
