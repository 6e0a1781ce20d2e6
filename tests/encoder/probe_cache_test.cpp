// A kept probe stands in for probing the same, unchanged file again; any
// change to the file, a damaged entry or a folder that is not private brings
// a fresh probe.

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <time.h>

#include <cstdlib>
#include <fstream>
#include <functional>
#include <optional>
#include <thread>

#include "../core/TestFiles.h"
#include "protocol/ExitCodes.h"
#include "encoder/probe/ProbeCache.h"
#include "encoder/probe/SourceProbe.h"
#include "encoder_harness.h"
#include "format_strings.h"

using namespace encodertest;
using brantixenc::SourceInfo;

namespace {

double now()
{
    timespec t{};
    clock_gettime(CLOCK_REALTIME, &t);
    return double(t.tv_sec) + double(t.tv_nsec) / 1e9;
}

// A probe made this long after the file last changed counts as settled.
constexpr double kLater = 10.0;

void expectSame(const SourceInfo& a, const SourceInfo& b, const std::string& what)
{
    EXPECT_EQ(a.readable, b.readable) << what;
    EXPECT_EQ(a.durationSeconds, b.durationSeconds) << what;
    EXPECT_EQ(a.width, b.width) << what;
    EXPECT_EQ(a.height, b.height) << what;
    EXPECT_EQ(a.sarNum, b.sarNum) << what;
    EXPECT_EQ(a.sarDen, b.sarDen) << what;
    EXPECT_EQ(a.rateNum, b.rateNum) << what;
    EXPECT_EQ(a.rateDen, b.rateDen) << what;
    EXPECT_EQ(a.videoStream, b.videoStream) << what;
    EXPECT_EQ(a.audioStream, b.audioStream) << what;
    EXPECT_EQ(a.audioChannels, b.audioChannels) << what;
    EXPECT_EQ(a.audioSampleRate, b.audioSampleRate) << what;
    EXPECT_TRUE(a == b) << what << ": a name or flag differs";
}

// XDG_RUNTIME_DIR as the test sets it, and as it was again afterwards.
class RuntimeFolderSetting {
public:
    RuntimeFolderSetting()
    {
        if (const char* was = std::getenv("XDG_RUNTIME_DIR"))
            saved_ = was;
    }
    ~RuntimeFolderSetting()
    {
        if (saved_)
            ::setenv("XDG_RUNTIME_DIR", saved_->c_str(), 1);
        else
            ::unsetenv("XDG_RUNTIME_DIR");
    }
    void set(const std::string& folder) { ::setenv("XDG_RUNTIME_DIR", folder.c_str(), 1); }
    void unset() { ::unsetenv("XDG_RUNTIME_DIR"); }

private:
    std::optional<std::string> saved_;
};

// The only entry in the folder.
std::string onlyEntry(const std::string& folder)
{
    std::string found;
    for (const auto& e : fs::directory_iterator(folder))
        found = e.path().string();
    return found;
}

}  // namespace

// Every value comes back exactly as probed, for sources with what matters:
// a fractional rate and duration, a sample aspect, audio after video or none.
TEST(ProbeCache, KeepsEveryValueExactly)
{
    TempFolder folder;
    const std::string cache = folder / "cache";
    fs::create_directory(cache);
    const std::string anamorphic = folder / "anamorphic.mp4";
    makeClip(anamorphic, "testsrc=size=176x144:rate=30000/1001:duration=1.3,setsar=12/11",
             "sine=frequency=440:sample_rate=22050:duration=1.3", {"-c:v", "libx264", "-c:a", "aac", "-ac", "1"});
    const std::string silent = folder / "silent.mkv";
    makeClip(silent, "testsrc=size=64x48:rate=24:duration=0.7", "", {"-c:v", "mpeg4"});

    for (const std::string& path : {Clips::get().standard(), Clips::get().ntsc(), anamorphic, silent}) {
        const SourceInfo probed = brantixenc::probeSource(path);
        ASSERT_TRUE(probed.readable) << path << ": " << probed.problem;
        brantixenc::keepProbe(cache, path, probed, now() + kLater);
        const std::optional<SourceInfo> kept = brantixenc::keptProbe(cache, path);
        ASSERT_TRUE(kept) << path;
        expectSame(*kept, probed, path);
    }
    const SourceInfo named = brantixenc::probeSource(anamorphic);
    EXPECT_EQ(named.sarNum, 12);
    EXPECT_EQ(named.videoCodec, "h264");
    EXPECT_EQ(named.pixelFormat, "yuv444p");  // testsrc is RGB, which x264 keeps as 4:4:4
    EXPECT_EQ(named.audioCodec, "aac");
    EXPECT_EQ(named.audioLayout, "mono");
}

// What must bring a fresh probe instead of the kept one.
TEST(ProbeCache, AnyChangeOrDamageBringsAFreshProbe)
{
    TempFolder folder;
    const std::string cache = folder / "cache";
    fs::create_directory(cache);
    const std::string clip = folder / "clip.avi";
    const std::string other = folder / "other.avi";

    struct Case {
        const char* name;
        std::function<void()> change;
    };
    const Case cases[] = {
        {"rewritten in place, same size, times put back",
         [&] {
             struct stat before {};
             ::stat(clip.c_str(), &before);
             std::string bytes = quelvo::test::readText(clip);
             bytes[bytes.size() / 2] ^= 0x55;
             std::ofstream(clip, std::ios::binary | std::ios::in | std::ios::out) << bytes;
             const timespec times[2] = {before.st_atim, before.st_mtim};
             ::utimensat(AT_FDCWD, clip.c_str(), times, 0);  // the change time still moves
         }},
        {"replaced by another file", [&] { fs::copy_file(other, clip, fs::copy_options::overwrite_existing); }},
        {"replaced by a rename", [&] {
             fs::copy_file(clip, folder / "copy.avi");
             fs::rename(folder / "copy.avi", clip);
         }},
        {"grown", [&] { std::ofstream(clip, std::ios::binary | std::ios::app) << "more"; }},
        {"removed", [&] { fs::remove(clip); }},
        {"entry cut short", [&] {
             const std::string entry = onlyEntry(cache);
             const std::string text = quelvo::test::readText(entry);
             quelvo::test::writeText(entry, text.substr(0, text.size() - 9));
         }},
        {"entry of another version", [&] {
             const std::string entry = onlyEntry(cache);
             std::string text = quelvo::test::readText(entry);
             text.replace(0, text.find('\n'), "quelvo-probe 0");
             quelvo::test::writeText(entry, text);
         }},
        {"entry with a letter in a number", [&] {
             const std::string entry = onlyEntry(cache);
             std::string text = quelvo::test::readText(entry);
             text[text.rfind(' ') + 1] = 'x';
             quelvo::test::writeText(entry, text);
         }},
        {"entry names another path", [&] {
             const std::string entry = onlyEntry(cache);
             std::string text = quelvo::test::readText(entry);
             const size_t at = text.find(clip);
             text.replace(at, clip.size(), other);
             quelvo::test::writeText(entry, text);
         }},
    };
    for (const Case& c : cases) {
        fs::remove_all(cache);
        fs::create_directory(cache);
        makeClip(clip, "testsrc=size=64x48:rate=25:duration=1", "", {"-c:v", "mpeg4"});
        makeClip(other, "testsrc=size=80x64:rate=25:duration=1", "", {"-c:v", "mpeg4"});
        brantixenc::keepProbe(cache, clip, brantixenc::probeSource(clip), now() + kLater);
        ASSERT_TRUE(brantixenc::keptProbe(cache, clip)) << c.name;
        c.change();
        EXPECT_FALSE(brantixenc::keptProbe(cache, clip)) << c.name;
    }

    // A file that changed just before its probe is not kept: the change and
    // the probe may have shared a tick of the file system's clock.
    fs::remove_all(cache);
    fs::create_directory(cache);
    brantixenc::keepProbe(cache, other, brantixenc::probeSource(other), now());
    EXPECT_TRUE(fs::is_empty(cache));
    // Nor is an unreadable file.
    const std::string text = folder / "notes.avi";
    quelvo::test::writeText(text, "not a video");
    brantixenc::keepProbe(cache, text, brantixenc::probeSource(text), now() + kLater);
    EXPECT_TRUE(fs::is_empty(cache));
}

// Only a private folder of the user's runtime folder is used.
TEST(ProbeCache, UsesOnlyAPrivateRuntimeFolder)
{
    TempFolder folder;
    const std::string runtime = folder / "runtime";
    fs::create_directory(runtime);
    RuntimeFolderSetting setting;

    setting.set(runtime);
    EXPECT_EQ(brantixenc::probeCacheFolder(), runtime + "/quelvo-probes");
    EXPECT_EQ(fs::status(runtime + "/quelvo-probes").permissions() & fs::perms::all, fs::perms::owner_all);
    fs::permissions(runtime + "/quelvo-probes", fs::perms::group_read | fs::perms::group_exec, fs::perm_options::add);
    EXPECT_EQ(brantixenc::probeCacheFolder(), "");  // others may read it
    fs::remove_all(runtime + "/quelvo-probes");
    fs::create_directory_symlink(folder / "elsewhere", runtime + "/quelvo-probes");
    fs::create_directory(folder / "elsewhere");
    fs::permissions(folder / "elsewhere", fs::perms::owner_all, fs::perm_options::replace);
    EXPECT_EQ(brantixenc::probeCacheFolder(), "");  // a link
    setting.set("relative/runtime");
    EXPECT_EQ(brantixenc::probeCacheFolder(), "");
    setting.unset();
    EXPECT_EQ(brantixenc::probeCacheFolder(), "");
}

// Through the encoder as the program uses it: the probe at the add keeps
// what it found, and the conversion goes by it. The entry is altered to say
// the file has no sound: the output without sound shows it was used.
TEST(ProbeCache, TheConversionGoesByTheProbeOfTheAdd)
{
    TempFolder folder;
    const std::string runtime = folder / "runtime";
    fs::create_directory(runtime);
    fs::permissions(runtime, fs::perms::owner_all, fs::perm_options::replace);
    RuntimeFolderSetting setting;
    setting.set(runtime);

    const std::string clip = folder / "clip.avi";
    fs::copy_file(Clips::get().standard(), clip);
    // A file just made is probed afresh each time, until it has settled.
    std::this_thread::sleep_for(std::chrono::milliseconds(2100));
    const std::string options = kFormatRows[0].options;
    {
        EncoderRun probe(head(clip, folder / "unused.avi") + options + " -endpos 9:0:0 1");
        EXPECT_EQ(probe.answerAll().size(), 4u);
        EXPECT_EQ(probe.wait(), brantixenc::kExitOk) << probe.errorText();
    }
    const std::string entry = onlyEntry(runtime + "/quelvo-probes");
    ASSERT_FALSE(entry.empty());
    const std::optional<SourceInfo> kept = brantixenc::keptProbe(runtime + "/quelvo-probes", clip);
    ASSERT_TRUE(kept);
    ASSERT_GE(kept->audioStream, 0);

    auto convert = [&](const std::string& output) {
        EncoderRun run(head(clip, output) + options + " -endpos 9:0:0 0");
        run.answerAll();
        EXPECT_EQ(run.wait(), brantixenc::kExitOk) << run.errorText();
        return MediaInfo(output);
    };
    const MediaInfo withSound = convert(folder / "with sound.avi");
    EXPECT_EQ(withSound.streamCount("audio"), 1);

    SourceInfo noSound = *kept;
    noSound.audioStream = -1;
    noSound.audioChannels = 0;
    noSound.audioSampleRate = 0;
    fs::remove(entry);
    brantixenc::keepProbe(runtime + "/quelvo-probes", clip, noSound, now());
    ASSERT_TRUE(brantixenc::keptProbe(runtime + "/quelvo-probes", clip));
    const MediaInfo fromEntry = convert(folder / "from entry.avi");
    EXPECT_EQ(fromEntry.streamCount("audio"), 0);
    EXPECT_EQ(fromEntry.stream("video", "width"), withSound.stream("video", "width"));
}
