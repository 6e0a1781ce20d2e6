#pragma once
// Where the converted files go: the output folder is made to exist (and
// becomes the current directory, which the encoder inherits), and each
// source's output name is derived from its file name and the format.

#include <cstdint>
#include <set>
#include <span>
#include <string>
#include <unordered_set>
#include <utility>
#include <vector>

namespace quelvo {

// Paths are kept to this many characters (bytes of their UTF-8 text).
constexpr size_t kMaxPathLength = 255;

// Makes sure the folder exists, creating every missing level from the top,
// and makes it the current directory. 0 on success, -1 otherwise (also for a
// path that names a file). A trailing separator is ignored; "/" is accepted.
int EnsureFolder(const std::string& path);

// True when a file can be created in the folder (checked by creating and
// removing one), so an unwritable folder is found before a batch starts.
bool FolderWritable(const std::string& folder);

// The output file for sourcePath under outputFolder in outputFormat's
// extension: <folder>/<name up to its last dot>.<ext>, or the variant
// <name>_<source ext>.<ext> when that exists. A name that would be one of
// the protected paths (the list's sources, or outputs of the same batch) gets
// "_2", "_3" ... before the extension instead, the first that neither is
// protected nor exists. Empty when no name of at most kMaxPathLength
// characters can be made or the format is unknown.
std::string MakeOutputPath(const std::string& outputFolder, int32_t outputFormat,
                           const std::string& sourcePath,
                           std::span<const std::string> protectedPaths = {});

// The output of every source, decided in list order before any run starts:
// each name is protected from the later ones, as outputs this batch writes
// are. An entry is empty where MakeOutputPath gives none. A source with a
// subfolder (given where the list holds one) goes into that subfolder of
// outputFolder, so a tree added through its top folder comes out as the same
// tree.
std::vector<std::string> PlanOutputPaths(const std::string& outputFolder, int32_t outputFormat,
                                         std::span<const std::string> sources,
                                         std::span<const std::string> subfolders = {});

// outputFolder with subfolder ("2024/07") below it, ending with a separator;
// outputFolder as it is for an empty subfolder.
std::string SubfolderOf(const std::string& outputFolder, const std::string& subfolder);

// Names that must not be taken, looked up without asking the file system
// once per name: a batch of thousands would otherwise compare every
// candidate with every source.
class ProtectedPaths {
public:
    void add(const std::string& path);
    // Same file as one added: by its normal absolute name, or as the same
    // existing file (a link, another spelling).
    bool contains(const std::string& path) const;

private:
    std::unordered_set<std::string> names_;
    std::set<std::pair<uint64_t, uint64_t>> files_;  // device and inode
};

// MakeOutputPath with the protected names already gathered.
std::string MakeOutputPath(const std::string& outputFolder, int32_t outputFormat,
                           const std::string& sourcePath, const ProtectedPaths& protectedPaths);

// Where one sound track goes when each becomes its own file: the batch's
// output ("<folder>/name.m4a") with the track's language before the
// extension ("name.eng.m4a"), or its number among the sound tracks from 1
// where it names none ("name.2.m4a"); a name that is taken follows
// MakeOutputPath's rules, with the tracks written so far protected.
std::string SoundTrackOutputPath(const std::string& batchOutput, const std::string& sourcePath,
                                 const std::string& language, int number, const ProtectedPaths& protectedPaths);

// True when a and b name the same file: equal after making them absolute and
// normal, or both existing and equivalent (links).
bool samePath(const std::string& a, const std::string& b);

}  // namespace quelvo
