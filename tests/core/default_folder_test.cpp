/*
 * Tests how the default output folder is chosen from the desktop's user-dirs.dirs file and from
 * whether ~/Videos exists. UserDirsValue is checked one line at a time, with $HOME swapped for the
 * home it is given. defaultOutputFolder and a default-built OutputSettings are checked against a
 * table of trees built under a temporary HOME. LoadOptions shows that an option file naming a
 * folder keeps that folder. EnvOverride puts each changed variable back, so one case's environment
 * does not leak into the next.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>

#include "TestFiles.h"
#include "platform/UserFolders.h"
#include "settings/OutputSettings.h"

using namespace quelvo;
using quelvo::test::TempFolder;
using quelvo::test::writeText;
namespace fs = std::filesystem;

namespace {

// Sets an environment variable (nullptr: unsets it) for the test's scope.
struct EnvOverride {
    std::string name;
    // Empty when the variable was unset, so the destructor unsets it again instead of setting it
    // to an empty string.
    std::optional<std::string> old;
    EnvOverride(const char* n, const char* value) : name(n)
    {
        // Copied into the string before setenv, since a later setenv may change what the returned
        // pointer shows.
        if (const char* o = std::getenv(n))
            old = o;
        if (value)
            ::setenv(n, value, 1);
        else
            ::unsetenv(n);
    }
    ~EnvOverride()
    {
        if (old)
            ::setenv(name.c_str(), old->c_str(), 1);
        else
            ::unsetenv(name.c_str());
    }
};

}  // namespace

TEST(UserFolders, ReadsALineOfUserDirs)
{
    struct Case { const char* line; std::optional<std::string> value; };
    // The second row trims leading blanks, a trailing carriage return and a trailing slash, giving
    // "/home/ann/Mes vidéos". Lines yield nothing when the key only starts with the wanted name,
    // the line is commented out, the value is relative or unquoted, "$HOMEX" is not "$HOME"
    // followed by a slash, or the quote is never closed.
    const Case cases[] = {
        {"XDG_VIDEOS_DIR=\"$HOME/Videos\"", "/home/ann/Videos"},
        {"  XDG_VIDEOS_DIR=\"$HOME/Mes vidéos/\"\r", "/home/ann/Mes vidéos"},
        {"XDG_VIDEOS_DIR=\"/srv/films\"", "/srv/films"},
        {"XDG_VIDEOS_DIR=\"$HOME\"", "/home/ann"},
        {"XDG_VIDEOS_DIRS=\"$HOME/x\"", std::nullopt},
        {"XDG_MUSIC_DIR=\"$HOME/Music\"", std::nullopt},
        {"# XDG_VIDEOS_DIR=\"$HOME/x\"", std::nullopt},
        {"XDG_VIDEOS_DIR=\"relative/x\"", std::nullopt},
        {"XDG_VIDEOS_DIR=$HOME/Videos", std::nullopt},
        {"XDG_VIDEOS_DIR=\"$HOMEX/y\"", std::nullopt},
        {"XDG_VIDEOS_DIR=\"", std::nullopt},
    };
    for (const Case& c : cases)
        EXPECT_EQ(UserDirsValue(c.line, "XDG_VIDEOS_DIR", "/home/ann"), c.value) << c.line;
}

// A new installation writes into the desktop's Videos folder; the old
// folder stays only where the desktop names none and ~/Videos is missing.
TEST(UserFolders, DefaultOutputFolderFollowsTheDesktop)
{
    struct Case {
        const char* name;
        const char* userDirs;  // nullptr: no file
        bool videosExists;
        const char* expected;  // "~" for the home folder
    };
    // A value of bare $HOME, with or without a slash, counts as switched off and falls back like a
    // missing file: ~/Videos/Quelvo/ when ~/Videos exists, otherwise ~/output video/.
    const Case cases[] = {
        {"nothing", nullptr, false, "~/output video/"},
        {"only ~/Videos", nullptr, true, "~/Videos/Quelvo/"},
        {"named", "XDG_DESKTOP_DIR=\"$HOME/Desktop\"\nXDG_VIDEOS_DIR=\"$HOME/Filme\"\n", true, "~/Filme/Quelvo/"},
        {"absolute", "XDG_VIDEOS_DIR=\"/srv/films/\"\n", false, "/srv/films/Quelvo/"},
        {"last line counts", "XDG_VIDEOS_DIR=\"$HOME/a\"\nXDG_VIDEOS_DIR=\"$HOME/b\"\n", false, "~/b/Quelvo/"},
        {"switched off, no ~/Videos", "XDG_VIDEOS_DIR=\"$HOME/\"\n", false, "~/output video/"},
        {"switched off, ~/Videos", "XDG_VIDEOS_DIR=\"$HOME\"\n", true, "~/Videos/Quelvo/"},
        {"other keys only", "XDG_MUSIC_DIR=\"$HOME/Music\"\n", false, "~/output video/"},
    };
    // Each case runs twice: once with XDG_CONFIG_HOME unset, so the file is read from
    // $HOME/.config, and once with XDG_CONFIG_HOME pointing at a separate folder.
    for (bool ownConfigHome : {false, true}) {
        for (const Case& c : cases) {
            // Fresh folders for each case, so no Videos folder or user-dirs file carries over from
            // an earlier row.
            TempFolder home;
            TempFolder config;
            EnvOverride h("HOME", home.path.c_str());
            EnvOverride x("XDG_CONFIG_HOME", ownConfigHome ? config.path.c_str() : nullptr);
            const std::string configDir = ownConfigHome ? config.path : home.file(".config");
            fs::create_directories(configDir);
            if (c.userDirs)
                writeText(configDir + "/user-dirs.dirs", c.userDirs);
            if (c.videosExists)
                fs::create_directories(home.file("Videos"));
            std::string expected = c.expected;
            // For example, "~/b/Quelvo/" becomes home.path + "/b/Quelvo/".
            if (expected[0] == '~')
                expected = home.path + expected.substr(1);
            EXPECT_EQ(defaultOutputFolder(), expected) << c.name << (ownConfigHome ? " (XDG_CONFIG_HOME)" : "");
            // A default-built OutputSettings must take the same folder, so its default follows the
            // environment at the time it is constructed.
            EXPECT_EQ(OutputSettings().outputFolder, expected) << c.name;
        }
    }
}

// An option file without a folder is a new installation's; one with a
// folder keeps it, wherever the desktop's Videos folder is.
TEST(UserFolders, AnOptionFileKeepsItsFolder)
{
    TempFolder home;
    TempFolder program;
    EnvOverride h("HOME", home.path.c_str());
    // With no config home and no user-dirs file, the existing ~/Videos decides the default.
    EnvOverride x("XDG_CONFIG_HOME", nullptr);
    fs::create_directories(home.file("Videos"));
    std::string version;

    // The [Destinate] section has no folder key, so the file is treated as a new installation's.
    writeText(program.file("option.ini"), "[Destinate]\r\nVolume=30\r\n");
    OutputSettings fresh;
    LoadOptions(program.dir(), fresh, version);
    EXPECT_EQ(fresh.outputFolder, home.path + "/Videos/Quelvo/");

    // The "Temporary folder" key is read as the output folder and wins even though ~/Videos
    // exists.
    writeText(program.file("option.ini"), "[Destinate]\r\nTemporary folder=" + home.path + "/output video/\r\n");
    OutputSettings kept;
    LoadOptions(program.dir(), kept, version);
    EXPECT_EQ(kept.outputFolder, home.path + "/output video/");
}
