#include "encoding/OutputPaths.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <filesystem>
#include <system_error>

#ifndef _WIN32
#include <sys/stat.h>
#include <unistd.h>
#include <cstdlib>
#endif

#include "app/AppInfo.h"
#include "settings/OutputSettings.h"

namespace quelvo {

namespace fs = std::filesystem;

namespace {

bool entryExists(const std::string& path)
{
    std::error_code ec;
    // A dangling link is still a name that is taken.
    return fs::exists(fs::symlink_status(path, ec));
}

bool enterFolder(const std::string& path)
{
    std::error_code ec;
    fs::current_path(path, ec);
    return !ec;
}

#ifdef _WIN32
// "C:\name": the leaf is the whole path, the drive needs no ensuring.
bool isDriveChild(const std::string& path, size_t lastSeparator)
{
    return lastSeparator > 0 && path[lastSeparator - 1] == ':' &&
           path.rfind(':') == lastSeparator - 1;
}
#endif

}  // namespace

int EnsureFolder(const std::string& pathIn)
{
    const char sep = nativeSeparator();
    std::string path = pathIn;
    while (path.size() > 1 && path.back() == sep)
        path.pop_back();
    if (path.empty())
        return -1;

    std::error_code ec;
    if (fs::is_directory(path, ec))
        return enterFolder(path) ? 0 : -1;
    // A folder the listing does not show but that can be entered (a drive
    // root) is accepted as it is.
    if (enterFolder(path))
        return 0;

    const size_t pos = path.rfind(sep);
    std::string leaf;
    if (pos == std::string::npos) {
        leaf = path;  // one level, below the current directory
#ifdef _WIN32
    } else if (isDriveChild(path, pos)) {
        leaf = path;
#endif
    } else {
        // Ensuring the parent leaves the current directory there, so the
        // leaf is created below it.
        const std::string parent = pos == 0 ? path.substr(0, 1) : path.substr(0, pos);
        if (EnsureFolder(parent) == -1)
            return -1;
        leaf = path.substr(pos + 1);
    }
    if (leaf.empty())
        return -1;
    fs::create_directory(leaf, ec);
    if (ec)
        return -1;
    return enterFolder(leaf) ? 0 : -1;
}

bool FolderWritable(const std::string& folder)
{
    std::string probe = folder;
    if (probe.empty() || probe.back() != nativeSeparator())
        probe += nativeSeparator();
#ifndef _WIN32
    probe += ".quelvo-write-XXXXXX";
    const int fd = mkstemp(probe.data());
    if (fd < 0)
        return false;
    close(fd);
    unlink(probe.c_str());
    return true;
#else
    probe += ".quelvo-write-test";
    FILE* f = std::fopen(probe.c_str(), "wb");
    if (!f)
        return false;
    std::fclose(f);
    std::remove(probe.c_str());
    return true;
#endif
}

bool samePath(const std::string& a, const std::string& b)
{
    std::error_code ec;
    const fs::path pa = fs::absolute(a, ec).lexically_normal();
    const fs::path pb = fs::absolute(b, ec).lexically_normal();
    if (pa == pb)
        return true;
    const bool same = fs::equivalent(a, b, ec);
    return !ec && same;
}

namespace {

std::string normalName(const std::string& path)
{
    std::error_code ec;
    return fs::absolute(path, ec).lexically_normal().string();
}

}  // namespace

void ProtectedPaths::add(const std::string& path)
{
    names_.insert(normalName(path));
    struct stat st {};
    if (::stat(path.c_str(), &st) == 0)
        files_.insert({static_cast<uint64_t>(st.st_dev), static_cast<uint64_t>(st.st_ino)});
}

bool ProtectedPaths::contains(const std::string& path) const
{
    if (names_.count(normalName(path)))
        return true;
    if (files_.empty())
        return false;
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0 &&
           files_.count({static_cast<uint64_t>(st.st_dev), static_cast<uint64_t>(st.st_ino)});
}

// <folder><stem>.<ext>, or when that is taken the variant with the
// source's extension, numbered when that is protected too; empty when none
// is free or the path is too long.
static std::string freeOutputName(const std::string& folder, const std::string& stem, const std::string& sourceExt,
                                  const std::string& ext, const ProtectedPaths& protectedPaths);

std::string MakeOutputPath(const std::string& outputFolder, int32_t outputFormat,
                           const std::string& sourcePath,
                           std::span<const std::string> protectedPaths)
{
    ProtectedPaths keep;
    for (const std::string& p : protectedPaths)
        keep.add(p);
    return MakeOutputPath(outputFolder, outputFormat, sourcePath, keep);
}

std::string MakeOutputPath(const std::string& outputFolder, int32_t outputFormat,
                           const std::string& sourcePath, const ProtectedPaths& protectedPaths)

{
    const FormatInfo* info = formatInfo(outputFormat);
    if (!info)
        return {};
    const char sep = nativeSeparator();
    const std::string ext = info->extension;

    std::string folder = outputFolder;
    if (folder.empty() || folder.back() != sep)
        folder += sep;
    const size_t nameStart = sourcePath.rfind(sep);
    const std::string name =
        nameStart == std::string::npos ? sourcePath : sourcePath.substr(nameStart + 1);
    // The dot is looked for in the name only; a leading dot marks a hidden
    // file, not an extension.
    const size_t dot = name.rfind('.');
    const bool hasExtension = dot != std::string::npos && dot > 0;
    const std::string stem = hasExtension ? name.substr(0, dot) : name;
    const std::string sourceExt = hasExtension ? name.substr(dot + 1) : std::string();
    return freeOutputName(folder, stem, sourceExt, ext, protectedPaths);
}

namespace {

// A language as a file name may carry it: letters, digits and '-' only.
bool nameableLanguage(const std::string& language)
{
    if (language.empty() || language == "und" || language.size() > 16)
        return false;
    return std::all_of(language.begin(), language.end(),
                       [](unsigned char c) { return std::isalnum(c) || c == '-'; });
}

}  // namespace

std::string SoundTrackOutputPath(const std::string& batchOutput, const std::string& sourcePath,
                                 const std::string& language, int number, const ProtectedPaths& protectedPaths)
{
    const char sep = nativeSeparator();
    const size_t nameStart = batchOutput.rfind(sep);
    const std::string folder = nameStart == std::string::npos ? std::string() : batchOutput.substr(0, nameStart + 1);
    const std::string name = nameStart == std::string::npos ? batchOutput : batchOutput.substr(nameStart + 1);
    const size_t dot = name.rfind('.');
    if (dot == std::string::npos || dot == 0)
        return {};
    const std::string tag = nameableLanguage(language) ? language : std::to_string(number);
    const size_t sourceName = sourcePath.rfind(sep);
    const std::string source = sourceName == std::string::npos ? sourcePath : sourcePath.substr(sourceName + 1);
    const size_t sourceDot = source.rfind('.');
    const std::string sourceExt =
        sourceDot != std::string::npos && sourceDot > 0 ? source.substr(sourceDot + 1) : std::string();
    return freeOutputName(folder, name.substr(0, dot) + "." + tag, sourceExt, name.substr(dot + 1), protectedPaths);
}

static std::string freeOutputName(const std::string& folder, const std::string& stem, const std::string& sourceExt,
                                  const std::string& ext, const ProtectedPaths& protectedPaths)
{
    auto isProtected = [&](const std::string& candidate) { return protectedPaths.contains(candidate); };

    std::string chosen = folder + stem + "." + ext;
    if (entryExists(chosen) || isProtected(chosen)) {
        const std::string variantStem = stem + "_" + sourceExt;
        chosen = folder + variantStem + "." + ext;
        // The variant is overwritten when it exists, unless it must be kept;
        // then the first numbered name that is free is taken.
        if (isProtected(chosen)) {
            chosen.clear();
            for (int n = 2; n < 10000 && chosen.empty(); ++n) {
                std::string numbered = folder + variantStem + "_" + std::to_string(n) + "." + ext;
                if (!isProtected(numbered) && !entryExists(numbered))
                    chosen = std::move(numbered);
            }
            if (chosen.empty())
                return {};
        }
    }
    if (chosen.size() > kMaxPathLength)
        return {};
    return chosen;
}

std::string SubfolderOf(const std::string& outputFolder, const std::string& subfolder)
{
    if (subfolder.empty())
        return outputFolder;
    const char sep = nativeSeparator();
    std::string folder = outputFolder;
    if (folder.empty() || folder.back() != sep)
        folder += sep;
    folder += subfolder;
    if (folder.back() != sep)
        folder += sep;
    return folder;
}

std::vector<std::string> PlanOutputPaths(const std::string& outputFolder, int32_t outputFormat,
                                         std::span<const std::string> sources,
                                         std::span<const std::string> subfolders)
{
    ProtectedPaths keep;
    for (const std::string& source : sources)
        keep.add(source);
    std::vector<std::string> outputs;
    outputs.reserve(sources.size());
    for (size_t i = 0; i < sources.size(); ++i) {
        const std::string folder =
            i < subfolders.size() ? SubfolderOf(outputFolder, subfolders[i]) : outputFolder;
        std::string output = MakeOutputPath(folder, outputFormat, sources[i], keep);
        if (!output.empty())
            keep.add(output);
        outputs.push_back(std::move(output));
    }
    return outputs;
}

}  // namespace quelvo
