#pragma once
// Today's sources, one of each kind a phone, a camera, the web or an editor
// makes, generated with ffmpeg the first time a test asks for them and kept
// in the build's test folder for the other tests of the run (each test is a
// process of its own; a lock keeps two from making the same file). Each is a few seconds and small; what makes
// the kind (a rotation flag, HDR tags, fields, odd size, pixel shape) is
// real, the content is ffmpeg's test pattern with a red block in the
// displayed top-left corner, so that tests can tell up from down.

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cstdint>
#include <fstream>
#include <iterator>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "encoder_harness.h"

namespace encodertest {

struct CorpusKind {
    const char* name;
    const char* file;    // its name in the corpus folder
    int shownWidth;      // as players show it
    int shownHeight;
    double seconds;      // its real length
    bool sound;
};

// One row per kind; SourceCorpus::path(kind) makes the file.
inline const CorpusKind kCorpusKinds[] = {
    {"phone portrait", "phone-portrait.mp4", 360, 640, 2, true},
    {"HDR HEVC", "hdr-hevc.mov", 320, 180, 2, true},
    {"variable rate phone", "variable-rate.mp4", 320, 240, 2, true},
    {"MKV two tracks and subtitles", "two-tracks.mkv", 320, 240, 2, true},
    {"interlaced camcorder", "camcorder.mts", 640, 360, 2, true},
    {"WebM", "web.webm", 320, 180, 2, true},
    {"4K", "uhd.mp4", 3840, 2160, 1, true},
    {"FLV", "flash.flv", 320, 240, 2, true},
    {"3GP", "phone.3gp", 176, 144, 2, true},
    {"screen recording", "screen.mp4", 321, 241, 2, false},
    {"OGV", "theora.ogv", 320, 240, 2, true},
    {"ProRes", "prores.mov", 320, 180, 2, true},
    {"DV", "tape.dv", 768, 576, 2, true},
    {"CAMERA.MP4", "CAMERA.MP4", 320, 240, 2, true},
    {"M4V", "clip.m4v", 320, 240, 2, true},
};

class SourceCorpus {
public:
    static SourceCorpus& get()
    {
        static SourceCorpus corpus;
        return corpus;
    }

    const CorpusKind& kind(const std::string& name) const
    {
        for (const CorpusKind& k : kCorpusKinds)
            if (name == k.name)
                return k;
        ADD_FAILURE() << "no corpus kind " << name;
        return kCorpusKinds[0];
    }

    // The file of a kind, made on first use; "" when ffmpeg could not make it.
    std::string path(const CorpusKind& kind)
    {
        const Lock lock(*this);
        const std::string file = (folder_ / kind.file).string();
        if (fs::exists(file))
            return file;
        // Made aside and moved into place whole.
        const std::string making = (fs::path(making_) / kind.file).string();
        if (!make(kind, making))
            return "";
        fs::rename(making, file);
        return file;
    }
    std::string path(const std::string& name) { return path(kind(name)); }

    // A copy of a small MP4 whose track header carries the given display
    // matrix (a, b, c, d in QuickTime's order, each -1, 0 or 1): the turns and
    // flips that ffmpeg 5.1 cannot write itself.
    std::string withDisplayMatrix(int a, int b, int c, int d)
    {
        const Lock lock(*this);
        const std::string base = (folder_ / "matrix-base.mp4").string();
        const std::string making = (fs::path(making_) / "matrix-base.mp4").string();
        if (!fs::exists(base)) {
            if (!run({"-f", "lavfi", "-i", "color=gray:size=160x90:rate=25:duration=1," + marker(0, 160), "-c:v",
                      "libx264", "-preset", "ultrafast", "-pix_fmt", "yuv420p", making}))
                return "";
            fs::rename(making, base);
        }
        const std::string file = (folder_ / ("matrix" + std::to_string(a) + std::to_string(b) + std::to_string(c) +
                                            std::to_string(d) + ".mp4")).string();
        if (fs::exists(file))
            return file;
        std::ifstream in(base, std::ios::binary);
        std::string bytes{std::istreambuf_iterator<char>(in), {}};
        const size_t tkhd = bytes.find("tkhd");
        if (tkhd == std::string::npos)
            return "";
        const bool version1 = bytes[tkhd + 4] == 1;
        // type, version and flags, times, track id, reserved, duration,
        // reserved, layer, group, volume, reserved: then the matrix.
        size_t at = tkhd + 4 + 4 + (version1 ? 32 : 20) + 8 + 8;
        const int w = 160, h = 90;
        // The translation brings the turned picture back into view.
        const int tx = a < 0 || c < 0 ? (a == 0 ? h : w) : 0;
        const int ty = b < 0 || d < 0 ? (a == 0 ? w : h) : 0;
        const int64_t values[9] = {int64_t(a) << 16, int64_t(b) << 16, 0, int64_t(c) << 16, int64_t(d) << 16, 0,
                                   int64_t(tx) << 16, int64_t(ty) << 16, int64_t(1) << 30};
        for (int64_t v : values) {
            const uint32_t u = uint32_t(int32_t(v));
            for (int shift = 24; shift >= 0; shift -= 8)
                bytes[at++] = char((u >> shift) & 0xff);
        }
        const std::string temp = (fs::path(making_) / fs::path(file).filename()).string();
        std::ofstream(temp, std::ios::binary) << bytes;
        fs::rename(temp, file);
        return file;
    }

private:
    SourceCorpus()
    {
        // Raise the number when a recipe changes.
        folder_ = fs::path(QUELVO_TEST_BIN) / "source-corpus-1";
        making_ = folder_ / "making";
        fs::create_directories(making_);
    }

    class Lock {
    public:
        explicit Lock(SourceCorpus& corpus) : guard_(corpus.mutex_)
        {
            fd_ = ::open((corpus.folder_ / ".lock").c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
            if (fd_ >= 0)
                ::flock(fd_, LOCK_EX);
        }
        ~Lock()
        {
            if (fd_ >= 0)
                ::close(fd_);
        }

    private:
        std::lock_guard<std::mutex> guard_;
        int fd_ = -1;
    };

    // A red block in the top-left corner of a picture of the given width.
    static std::string marker(int x, int width)
    {
        const int side = width / 6;
        return "drawbox=x=" + std::to_string(x) + ":y=0:w=" + std::to_string(side) + ":h=" + std::to_string(side) +
               ":color=red:t=fill";
    }

    static std::string pattern(const std::string& size, const std::string& rate, double seconds)
    {
        return "testsrc2=size=" + size + ":rate=" + rate + ":duration=" + std::to_string(seconds);
    }

    bool run(std::vector<std::string> arguments) const
    {
        arguments.insert(arguments.begin(), {"ffmpeg", "-nostdin", "-v", "error", "-y"});
        return runCapture(arguments).exitCode == 0;
    }

    static std::vector<std::string> sine(double seconds, int rate = 48000)
    {
        return {"-f", "lavfi", "-i",
                "sine=frequency=440:sample_rate=" + std::to_string(rate) + ":duration=" + std::to_string(seconds)};
    }

    bool video(const std::string& filter, bool sound, double seconds, const std::vector<std::string>& encode,
               const std::string& file) const
    {
        std::vector<std::string> a = {"-f", "lavfi", "-i", filter};
        if (sound) {
            const auto s = sine(seconds);
            a.insert(a.end(), s.begin(), s.end());
        }
        a.insert(a.end(), encode.begin(), encode.end());
        a.push_back(file);
        return run(a);
    }

    bool make(const CorpusKind& kind, const std::string& file) const
    {
        const std::string name = kind.name;
        const std::vector<std::string> h264 = {"-c:v", "libx264", "-preset", "ultrafast", "-pix_fmt", "yuv420p"};
        auto with = [](std::vector<std::string> a, const std::vector<std::string>& b) {
            a.insert(a.end(), b.begin(), b.end());
            return a;
        };
        const std::vector<std::string> aac = {"-c:a", "aac", "-b:a", "64k"};
        if (name == "phone portrait") {
            // Filmed upright: stored on its side, with the flag that turns it.
            // ffmpeg 5.1 writes rotate=90 as a quarter turn counter-clockwise
            // (players and ffmpeg itself agree), so the shown top-left corner
            // is the stored top-right one.
            const std::string stored = (making_ / "phone-landscape.mp4").string();
            return video(pattern("640x360", "30", 2) + "," + marker(640 - 60, 360), true, 2, with(h264, aac),
                         stored) &&
                   run({"-i", stored, "-c", "copy", "-metadata:s:v", "rotate=90", file});
        }
        if (name == "HDR HEVC")
            return video(pattern("320x180", "25", 2) + "," + marker(0, 320), true, 2,
                         {"-pix_fmt", "yuv420p10le", "-c:v", "libx265", "-preset", "ultrafast", "-x265-params",
                          "log-level=error:colorprim=bt2020:transfer=smpte2084:colormatrix=bt2020nc",
                          "-color_primaries", "bt2020", "-color_trc", "smpte2084", "-colorspace", "bt2020nc",
                          "-tag:v", "hvc1", "-c:a", "aac", "-b:a", "64k"},
                         file);
        if (name == "variable rate phone")
            // 30 frames at 50 fps, then 35 at 25 fps: 2 s.
            return video(pattern("320x240", "50", 1.3) + "," + marker(0, 320) +
                             ",settb=1/1000,setpts='if(lt(N,30),N*20,600+(N-30)*40)'",
                         true, 2, with(with(h264, aac), {"-fps_mode", "vfr"}), file);
        if (name == "MKV two tracks and subtitles") {
            const std::string subtitles = (making_ / "two-tracks.srt").string();
            std::ofstream(subtitles) << "1\n00:00:00,000 --> 00:00:01,500\nHello\n\n";
            return run({"-f", "lavfi", "-i", pattern("320x240", "25", 2) + "," + marker(0, 320), "-f", "lavfi",
                        "-i", "sine=frequency=440:sample_rate=48000:duration=2", "-f", "lavfi", "-i",
                        "sine=frequency=660:sample_rate=44100:duration=2", "-i", subtitles, "-map", "0", "-map",
                        "1", "-map", "2", "-map", "3", "-c:v", "libx264", "-preset", "ultrafast", "-pix_fmt",
                        "yuv420p", "-c:a:0", "aac", "-c:a:1", "ac3", "-c:s", "srt", "-metadata:s:a:0",
                        "language=eng", "-metadata:s:a:1", "language=deu", file});
        }
        if (name == "interlaced camcorder")
            // Fields woven from a moving 50p picture, coded as fields.
            return video(pattern("640x360", "50", 2) + "," + marker(0, 640) + ",interlace=scan=tff", true, 2,
                         {"-c:v", "libx264", "-preset", "ultrafast", "-pix_fmt", "yuv420p", "-flags",
                          "+ildct+ilme", "-x264opts", "tff=1", "-c:a", "ac3", "-b:a", "128k", "-f", "mpegts"},
                         file);
        if (name == "WebM")
            return video(pattern("320x180", "25", 2) + "," + marker(0, 320), true, 2,
                         {"-c:v", "libvpx-vp9", "-deadline", "realtime", "-cpu-used", "8", "-b:v", "300k",
                          "-c:a", "libopus", "-b:a", "64k"},
                         file);
        if (name == "4K")
            return video(pattern("3840x2160", "5", 1) + "," + marker(0, 3840), true, 1, with(h264, aac), file);
        if (name == "FLV")
            return video(pattern("320x240", "25", 2) + "," + marker(0, 320), true, 2,
                         {"-c:v", "flv1", "-q:v", "5", "-c:a", "libmp3lame", "-b:a", "64k", "-ar", "44100"},
                         file);
        if (name == "3GP")
            return video(pattern("176x144", "15", 2) + "," + marker(0, 176), true, 2,
                         {"-c:v", "h263", "-q:v", "5", "-c:a", "aac", "-b:a", "32k", "-ac", "1", "-ar", "16000"},
                         file);
        if (name == "screen recording")
            // An odd size, as a window's outline gives it: 4:4:4 holds it.
            return video("color=gray:size=322x242:rate=30:duration=2," + marker(0, 322) +
                             ",format=rgb24,crop=321:241:0:0",
                         false, 2, {"-c:v", "libx264", "-preset", "ultrafast", "-pix_fmt", "yuv444p"}, file);
        if (name == "OGV")
            return video(pattern("320x240", "25", 2) + "," + marker(0, 320), true, 2,
                         {"-c:v", "libtheora", "-q:v", "5", "-c:a", "libvorbis", "-q:a", "2"}, file);
        if (name == "ProRes")
            return video(pattern("320x180", "25", 2) + "," + marker(0, 320), true, 2,
                         {"-c:v", "prores_ks", "-profile:v", "0", "-c:a", "pcm_s16le"}, file);
        if (name == "DV")
            // PAL DV: 720 x 576 with 16:15 pixels, 4:3 on screen.
            return video(pattern("768x576", "25", 2) + "," + marker(0, 768) + ",scale=720:576,setsar=16/15", true,
                         2, {"-target", "pal-dv", "-f", "dv"}, file);
        if (name == "CAMERA.MP4" || name == "M4V")
            return video(pattern("320x240", "30", 2) + "," + marker(0, 320), true, 2,
                         with(with(h264, aac), {"-f", name == "M4V" ? "ipod" : "mp4"}), file);
        ADD_FAILURE() << "no recipe for " << name;
        return false;
    }

    fs::path folder_;
    fs::path making_;
    std::mutex mutex_;
};

}  // namespace encodertest
