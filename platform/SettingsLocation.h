#pragma once
// Where the program keeps the files it writes for the user: beside the
// program while that folder is writable (a copy run from a folder of its
// own), else in the user's configuration folder, as an installed program
// must. Writes that fail are remembered for the one message at exit.

#include <span>
#include <string>
#include <vector>

namespace quelvo {

// $XDG_CONFIG_HOME when it is an absolute path, else <userHomeFolder>/.config;
// no trailing separator.
std::string userConfigFolder();
// $HOME when it is an absolute path, else the account's home from the
// password database, else "/".
std::string userHomeFolder();

// The folder that holds option.ini, with a trailing separator:
// programDirectory itself when it is writable, else <configFolder>/Quelvo/.
std::string settingsFolderFor(const std::string& programDirectory, bool programDirectoryWritable,
                              const std::string& configFolder);

// Whether this process may create files in folder ("" is the current folder).
bool folderWritable(const std::string& folder);

// settingsFolderFor for this process: its program directory's access and
// its environment.
std::string settingsFolder(const std::string& programDirectory);

// Creates folder with every missing level; false when it does not exist
// afterwards.
bool ensureFolder(const std::string& folder);

// Files this run failed to write, each named once, in the order they failed.
void noteWriteFailure(const std::string& path);
const std::vector<std::string>& writeFailures();
void clearWriteFailures();

// The text of the message that names them; empty for none.
std::string writeFailureText(std::span<const std::string> paths);

}  // namespace quelvo
