#pragma once
// A folder of one run's own under the system's temporary folder, for files
// ffmpeg reads or writes beside the output (a first pass's statistics, a
// cover written out), removed with everything in it at the end.

#include <cstdlib>
#include <filesystem>
#include <string>

namespace brantixenc {

class PrivateFolder {
public:
    PrivateFolder()
    {
        std::error_code ec;
        std::string pattern = (std::filesystem::temp_directory_path(ec) / "brantixenc-XXXXXX").string();
        if (ec)
            pattern = "/tmp/brantixenc-XXXXXX";
        if (::mkdtemp(pattern.data()))
            path_ = pattern;
    }
    ~PrivateFolder()
    {
        std::error_code ec;
        if (!path_.empty())
            std::filesystem::remove_all(path_, ec);
    }
    PrivateFolder(const PrivateFolder&) = delete;
    PrivateFolder& operator=(const PrivateFolder&) = delete;
    bool made() const { return !path_.empty(); }
    const std::string& path() const { return path_; }

private:
    std::string path_;
};

}  // namespace brantixenc
