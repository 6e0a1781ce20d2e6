#include <gtest/gtest.h>

#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>

#include "TestFiles.h"
#include "platform/AppProfile.h"
#include "platform/SettingsLocation.h"

using namespace quelvo;

namespace {

using test::TempFolder;
using test::writeText;

// Sets (or, with nullopt, removes) one environment variable for the
// lifetime of the object.
class EnvOverride {
public:
    EnvOverride(const char* name, std::optional<std::string> value) : name_(name)
    {
        if (const char* o = std::getenv(name))
            old_ = o;
        if (value)
            ::setenv(name, value->c_str(), 1);
        else
            ::unsetenv(name);
    }
    ~EnvOverride()
    {
        if (old_)
            ::setenv(name_, old_->c_str(), 1);
        else
            ::unsetenv(name_);
    }

private:
    const char* name_;
    std::optional<std::string> old_;
};

}  // namespace

TEST(SettingsLocation, ProgramFolderWhenWritableElseTheUsersConfigurationFolder)
{
    struct Case {
        std::optional<std::string> xdg;
        std::optional<std::string> home;
        bool writable;
        const char* folder;
    };
    const Case cases[] = {
        // A copy in a writable folder keeps its settings beside itself.
        {"/x/cfg", "/home/u", true, "/opt/q/"},
        {"/x/cfg", "/home/u", false, "/x/cfg/Quelvo/"},
        {"/x/cfg///", "/home/u", false, "/x/cfg/Quelvo/"},
        // Unset, empty or relative XDG_CONFIG_HOME: ~/.config.
        {std::nullopt, "/home/u", false, "/home/u/.config/Quelvo/"},
        {"", "/home/u", false, "/home/u/.config/Quelvo/"},
        {"cfg", "/home/u/", false, "/home/u/.config/Quelvo/"},
        // Without HOME (or with a relative one) the account's home, never
        // the current folder, which a conversion moves.
        {std::nullopt, std::nullopt, false, nullptr},
        {std::nullopt, "", false, nullptr},
        {std::nullopt, "home/u", false, nullptr},
    };
    const passwd* account = ::getpwuid(::getuid());
    ASSERT_TRUE(account && account->pw_dir && account->pw_dir[0] == '/');
    std::string accountHome = account->pw_dir;
    while (accountHome.size() > 1 && accountHome.back() == '/')
        accountHome.pop_back();
    const std::string accountFolder = (accountHome == "/" ? "" : accountHome) + "/.config/Quelvo/";
    for (const Case& c : cases) {
        EnvOverride xdg("XDG_CONFIG_HOME", c.xdg);
        EnvOverride home("HOME", c.home);
        EXPECT_EQ(settingsFolderFor("/opt/q/", c.writable, userConfigFolder()), c.folder ? c.folder : accountFolder)
            << c.xdg.value_or("(unset)") << " " << c.home.value_or("(unset)") << " " << c.writable;
    }
}

TEST(SettingsLocation, WritabilityIsThatOfThisProcess)
{
    TempFolder dir;
    EXPECT_TRUE(folderWritable(dir.dir()));
    EXPECT_FALSE(folderWritable(dir.file("missing/")));
    writeText(dir.file("plain"), "x");
    EXPECT_FALSE(folderWritable(dir.file("plain/")));
    if (::geteuid() != 0) {
        ::chmod(dir.path.c_str(), 0555);
        EXPECT_FALSE(folderWritable(dir.dir()));
        ::chmod(dir.path.c_str(), 0755);
    }
    // The real choice: a folder that is not there cannot hold option.ini.
    EnvOverride xdg("XDG_CONFIG_HOME", dir.file("cfg"));
    EXPECT_EQ(settingsFolder(dir.dir()), dir.dir());
    EXPECT_EQ(settingsFolder(dir.file("gone/")), dir.file("cfg/Quelvo/"));
}

TEST(SettingsLocation, EnsureFolderCreatesEveryLevelOrSaysItCannot)
{
    TempFolder dir;
    EXPECT_TRUE(ensureFolder(dir.file("a/b/Quelvo/")));
    EXPECT_TRUE(std::filesystem::is_directory(dir.file("a/b/Quelvo")));
    writeText(dir.file("plain"), "x");
    EXPECT_FALSE(ensureFolder(dir.file("plain/Quelvo/")));
}

TEST(WriteFailures, EachFileNamedOnceInOrderInOneText)
{
    clearWriteFailures();
    EXPECT_EQ(writeFailureText(writeFailures()), "");
    noteWriteFailure("/ro/option.ini");
    EXPECT_EQ(writeFailureText(writeFailures()),
              "The settings could not be saved to /ro/option.ini.");
    noteWriteFailure("/cfg/Quelvo.INI");
    noteWriteFailure("/ro/option.ini");
    EXPECT_EQ(writeFailureText(writeFailures()),
              "The settings could not be saved to these files:\n/ro/option.ini\n/cfg/Quelvo.INI");
    clearWriteFailures();
}

TEST(WriteFailures, AFailedApplicationProfileWriteIsNoted)
{
    TempFolder dir;
    writeText(dir.file("plain"), "x");
    clearWriteFailures();
    {
        EnvOverride xdg("XDG_CONFIG_HOME", dir.file("cfg"));
        EXPECT_TRUE(writeAppProfileInt("Tip", "StartUp", 1));
        EXPECT_TRUE(writeFailures().empty());
    }
    EnvOverride xdg("XDG_CONFIG_HOME", dir.file("plain/cfg"));
    EXPECT_FALSE(writeAppProfileInt("Tip", "StartUp", 1));
    EXPECT_FALSE(writeAppProfileInt("Tip", "FilePos", 10));
    ASSERT_EQ(writeFailures().size(), 1u);
    EXPECT_EQ(writeFailures().front(), appProfilePath());
    clearWriteFailures();
}
