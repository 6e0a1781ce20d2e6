#pragma once
// The desktop's named folders of a user (xdg-user-dirs), as the file
// manager shows them.

#include <optional>
#include <string>

namespace quelvo {

// XDG_VIDEOS_DIR as user-dirs.dirs (in $XDG_CONFIG_HOME, else ~/.config)
// sets it: "$HOME/..." or an absolute path, without a trailing separator.
// Nothing when the file or the line is missing, or when it names the home
// folder itself (the desktop's way of saying "none").
std::optional<std::string> DesktopVideosFolder(const std::string& home);

// One line of user-dirs.dirs for `key`: its value with $HOME replaced, or
// nothing when the line is for another key or not of the form the file
// takes (KEY="$HOME/..." or KEY="/...").
std::optional<std::string> UserDirsValue(const std::string& line, const std::string& key,
                                         const std::string& home);

}  // namespace quelvo
