#pragma once
// What a folder given to the list holds: every video file in it and in its
// subfolders, folder by folder, in the order a person would read the names.

#include <atomic>
#include <span>
#include <string>
#include <vector>

namespace quelvo {

// Names compared as people read them: runs of digits by their value
// ("clip2" before "clip10"), letters without regard to case; names equal so
// far fall back to their bytes, so the order is total.
bool NaturalLess(const std::string& a, const std::string& b);

struct WalkedFile {
    std::string path;
    // The folder that holds it, relative to the walked folder, with "/"
    // between levels; empty for a file directly in it.
    std::string subfolder;
};

struct FolderWalk {
    std::vector<WalkedFile> files;
    // Files and folders that matched but cannot be read, in walk order.
    std::vector<std::string> unreadable;
    // Links whose target lies outside the walked folder, in walk order:
    // not followed.
    std::vector<std::string> outside;
    // The walk was asked to stop before it reached every folder.
    bool stopped = false;
};

// Walks root: a folder's files first, then each of its subfolders in turn,
// names in natural order. Hidden entries (a leading dot) are skipped; a file
// counts when its extension (any case) is one of `extensions` (lower case,
// without the dot). A folder reached twice (a link back up the tree, or two
// links to one folder) is walked the first time only. A link whose target
// lies outside root is not followed (a link to "/" would list the whole
// machine); a folder of `skip` (the output folder) is not entered, unless it
// is root itself. Once *stop is set (it may be set from another thread)
// the walk returns what it found so far, marked stopped.
FolderWalk WalkFolder(const std::string& root, std::span<const std::string> extensions,
                      std::span<const std::string> skip = {}, const std::atomic<bool>* stop = nullptr);

// The extensions of a filter pattern such as "*.avi;*.mkv", lower case.
std::vector<std::string> PatternExtensions(const std::string& pattern);

}  // namespace quelvo
