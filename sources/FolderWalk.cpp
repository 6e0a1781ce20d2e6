/*
 * Lists a folder tree through POSIX directory calls and keeps the files whose extension matches,
 * each folder's files before its subfolders, names in natural order. WalkFolder strips the root's
 * trailing slashes, fills a Walker with the extensions, the root's resolved path and the stop
 * flag, and marks the skip folders and the root as visited. Walker::walk then recurses, sharing
 * one set of (device, inode) pairs so that no folder is listed twice. Links whose target resolves
 * outside the root are recorded, not followed.
 */
#include "sources/FolderWalk.h"

#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <climits>
#include <cstdlib>
#include <set>
#include <utility>

namespace quelvo {

namespace {

char lower(char c)
{
    return static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
}

bool isDigit(char c)
{
    return c >= '0' && c <= '9';
}

std::string lowerText(std::string s)
{
    std::transform(s.begin(), s.end(), s.begin(), lower);
    return s;
}

bool hasExtension(const std::string& name, std::span<const std::string> extensions)
{
    // A name with no dot, or only a leading one (".mkv"), has no extension; the rest is lowered,
    // so the list must hold lower-case extensions.
    const size_t dot = name.rfind('.');
    if (dot == std::string::npos || dot == 0)
        return false;
    const std::string ext = lowerText(name.substr(dot + 1));
    return std::find(extensions.begin(), extensions.end(), ext) != extensions.end();
}

// The path with every link resolved, or empty.
std::string realPath(const std::string& path)
{
    char* resolved = ::realpath(path.c_str(), nullptr);
    if (!resolved)
        return {};
    std::string out = resolved;
    std::free(resolved);
    return out;
}

bool isBelow(const std::string& path, const std::string& root)
{
    // With root "/" the prefix test below would demand a second '/' after the first character, so
    // every absolute path is accepted here.
    if (root == "/")
        return true;
    // The '/' after the prefix keeps "/a/bc" from counting as below "/a/b".
    return path == root || (path.size() > root.size() && path.compare(0, root.size(), root) == 0 &&
                            path[root.size()] == '/');
}

struct Walker {
    std::span<const std::string> extensions;
    std::set<std::pair<dev_t, ino_t>> visited;
    FolderWalk result;
    std::string realRoot;
    const std::atomic<bool>* stop = nullptr;

    // Sticky: once result.stopped is set, every later call returns true even if the flag is
    // cleared again.
    bool stopAsked()
    {
        if (stop && stop->load(std::memory_order_relaxed))
            result.stopped = true;
        return result.stopped;
    }

    // A link that leads out of the walked folder: named, not followed.
    bool leavesRoot(const std::string& path, std::vector<std::string>& outside)
    {
        struct stat link {};
        if (::lstat(path.c_str(), &link) != 0 || !S_ISLNK(link.st_mode))
            return false;
        const std::string target = realPath(path);
        // An empty target means realpath failed; the entry then goes on as an ordinary one.
        if (target.empty() || isBelow(target, realRoot))
            return false;  // dangling: an unreadable entry, as before
        outside.push_back(path);
        return true;
    }

    // False when the folder was walked already.
    bool firstVisit(const struct stat& st) { return visited.insert({st.st_dev, st.st_ino}).second; }

    void walk(const std::string& folder, const std::string& subfolder)
    {
        if (stopAsked())
            return;
        DIR* dir = ::opendir(folder.c_str());
        if (!dir) {
            result.unreadable.push_back(folder);
            return;
        }
        std::vector<std::string> files;
        std::vector<std::string> folders;
        std::vector<std::string> outside;
        while (const dirent* entry = ::readdir(dir)) {
            // A folder of many entries, or a slow mount, must not hold a stop.
            if (stopAsked())
                break;
            const std::string name = entry->d_name;
            // Skips ".", ".." and every hidden entry.
            if (name.empty() || name[0] == '.')
                continue;
            const std::string path = folder + "/" + name;
            struct stat st {};
            // stat follows links: a link counts as what it points at. A
            // dangling one is a file that cannot be read.
            const bool isFolder = ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
            // A folder is kept whatever its name; only files must match an extension.
            if (!isFolder && !hasExtension(name, extensions))
                continue;
            // Some file systems report DT_UNKNOWN, so those entries also need the lstat in
            // leavesRoot.
            const bool mayBeLink = entry->d_type == DT_LNK || entry->d_type == DT_UNKNOWN;
            if (mayBeLink && leavesRoot(path, outside))
                continue;
            if (isFolder)
                folders.push_back(name);
            else
                files.push_back(name);
        }
        ::closedir(dir);
        // A stop during the listing drops this folder's partial lists, outside links included.
        if (result.stopped)
            return;
        std::sort(files.begin(), files.end(), NaturalLess);
        std::sort(folders.begin(), folders.end(), NaturalLess);
        std::sort(outside.begin(), outside.end(), NaturalLess);
        result.outside.insert(result.outside.end(), outside.begin(), outside.end());
        for (const std::string& name : files) {
            const std::string path = folder + "/" + name;
            // Checked after sorting, so unreadable files are recorded in natural order too.
            if (::access(path.c_str(), R_OK) != 0)
                result.unreadable.push_back(path);
            else
                result.files.push_back({path, subfolder});
        }
        for (const std::string& name : folders) {
            const std::string path = folder + "/" + name;
            struct stat st {};
            // The entry's earlier stat is not kept, so it is taken again; firstVisit skips a
            // folder already reached through a loop or a second link.
            if (::stat(path.c_str(), &st) != 0 || !firstVisit(st))
                continue;
            // Builds the relative subfolder: "a" under the root, then "a/b" below it.
            walk(path, subfolder.empty() ? name : subfolder + "/" + name);
        }
    }
};

}  // namespace

bool NaturalLess(const std::string& a, const std::string& b)
{
    size_t i = 0;
    size_t j = 0;
    while (i < a.size() && j < b.size()) {
        // Example: "clip02" against "clip10": the zeros are skipped, the runs "2" and "10" differ
        // in length, so "clip02" comes first.
        if (isDigit(a[i]) && isDigit(b[j])) {
            // Leading zeros say nothing of the value.
            size_t si = i;
            size_t sj = j;
            while (si < a.size() && a[si] == '0')
                ++si;
            while (sj < b.size() && b[sj] == '0')
                ++sj;
            size_t ei = si;
            size_t ej = sj;
            while (ei < a.size() && isDigit(a[ei]))
                ++ei;
            while (ej < b.size() && isDigit(b[ej]))
                ++ej;
            // Runs are never converted to numbers, so runs of any length compare without overflow:
            // more significant digits is the larger value.
            if (ei - si != ej - sj)
                return ei - si < ej - sj;
            const int c = a.compare(si, ei - si, b, sj, ej - sj);
            if (c != 0)
                return c < 0;
            // Equal values such as "007" and "7" count as the same and comparison goes on after
            // both runs.
            i = ei;
            j = ej;
            continue;
        }
        const char ca = lower(a[i]);
        const char cb = lower(b[j]);
        if (ca != cb)
            return static_cast<unsigned char>(ca) < static_cast<unsigned char>(cb);
        ++i;
        ++j;
    }
    // One name ran out first: the one that is a prefix of the other comes first.
    if ((i < a.size()) != (j < b.size()))
        return j < b.size();
    // Names equal up to case and leading zeros ("A1", "a01") fall back to byte order, so no two
    // distinct names compare equal.
    return a < b;
}

FolderWalk WalkFolder(const std::string& rootIn, std::span<const std::string> extensions,
                      std::span<const std::string> skip, const std::atomic<bool>* stop)
{
    std::string root = rootIn;
    // Keeps a lone "/" so the root of the machine stays a valid path.
    while (root.size() > 1 && root.back() == '/')
        root.pop_back();
    Walker w{extensions, {}, {}, realPath(root), stop};
    struct stat st {};
    if (::stat(root.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) {
        w.result.unreadable.push_back(root);
        return std::move(w.result);
    }
    // A folder counts as walked already: it is never entered.
    for (const std::string& folder : skip) {
        struct stat skipped {};
        // The root itself is left out, so a skip list that names the root does not stop the walk.
        if (::stat(folder.c_str(), &skipped) == 0 && S_ISDIR(skipped.st_mode) &&
            (skipped.st_dev != st.st_dev || skipped.st_ino != st.st_ino))
            w.firstVisit(skipped);
    }
    w.firstVisit(st);
    // Root "/" becomes empty so children are joined as "/name", not "//name".
    w.walk(root == "/" ? std::string() : root, {});
    return std::move(w.result);
}

std::vector<std::string> PatternExtensions(const std::string& pattern)
{
    std::vector<std::string> out;
    size_t start = 0;
    // The <= also handles a final item after the last ';'; only items longer than "*." count, e.g.
    // "*.AVI;*.mkv" gives "avi" and "mkv".
    while (start <= pattern.size()) {
        size_t end = pattern.find(';', start);
        if (end == std::string::npos)
            end = pattern.size();
        const std::string item = pattern.substr(start, end - start);
        if (item.size() > 2 && item.compare(0, 2, "*.") == 0)
            out.push_back(lowerText(item.substr(2)));
        start = end + 1;
    }
    return out;
}

}  // namespace quelvo
