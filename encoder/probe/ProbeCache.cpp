/*
 * Caches what probeSource finds as one text entry per file, in a folder of this user's under
 * XDG_RUNTIME_DIR, named by a hash of the path. probeSourceKept asks keptProbe first, and on a
 * miss probes and hands the result to keepProbe. An entry counts only when its header, its path
 * and the file's present device, inode, size and modify and change times all match, and the file
 * had stopped changing kSettledSeconds before the probe. keepProbe writes and keptProbe reads the
 * lines in one fixed order, and any malformed, missing or extra line rejects the whole entry.
 */
#include "encoder/probe/ProbeCache.h"

#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <charconv>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <fstream>
#include <sstream>

#include "encoder/probe/SourceProbe.h"

namespace brantixenc {

namespace {

// Raise the number whenever probeSource comes to find other values for the
// same file: entries of an older encoder then count for nothing.
constexpr const char* kHeader = "quelvo-probe 7";
// How long before the probe the file must have last changed for the entry
// to count: far above the file system's clock tick.
constexpr double kSettledSeconds = 2.0;

// The real-time clock, because the result is compared with the file's modify and change times from
// stat.
double wallSeconds()
{
    timespec now{};
    ::clock_gettime(CLOCK_REALTIME, &now);
    return double(now.tv_sec) + double(now.tv_nsec) / 1e9;
}

// Sixteen hex digits of a 64-bit hash of the path; two paths with one hash share an entry file,
// which is why keptProbe also compares the stored path.
std::string entryName(const std::string& path)
{
    uint64_t h = 14695981039346656037ull;  // FNV-1a
    for (unsigned char c : path) {
        h ^= c;
        h *= 1099511628211ull;
    }
    // Sixteen digits plus the terminating zero.
    char name[17];
    std::snprintf(name, sizeof name, "%016llx", static_cast<unsigned long long>(h));
    return name;
}

// The file's identity and times, as one line of numbers.
std::optional<std::string> identity(const std::string& path, double* lastChange)
{
    struct stat st {};
    // Only regular files get an identity, so nothing else is ever cached.
    if (::stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode))
        return std::nullopt;
    std::ostringstream out;
    // The change time is kept too, because it also moves when a write sets the modify time back.
    out << st.st_dev << ' ' << st.st_ino << ' ' << st.st_size << ' ' << st.st_mtim.tv_sec << ' '
        << st.st_mtim.tv_nsec << ' ' << st.st_ctim.tv_sec << ' ' << st.st_ctim.tv_nsec;
    // lastChange is the later of the two times: modify at 100.5 and change at 102.0 give 102.0.
    const double m = double(st.st_mtim.tv_sec) + double(st.st_mtim.tv_nsec) / 1e9;
    const double c = double(st.st_ctim.tv_sec) + double(st.st_ctim.tv_nsec) / 1e9;
    *lastChange = m > c ? m : c;
    return out.str();
}

// Shortest text that reads back as the same double; on failure it writes "x", which parse rejects,
// so such an entry is dropped when read.
std::string number(double v)
{
    char buf[64];
    auto [end, ec] = std::to_chars(buf, buf + sizeof buf, v);
    return ec == std::errc() ? std::string(buf, end) : "x";
}

// The whole text must be the number: "2.5s" stops at the s and fails, and empty text fails too.
bool parse(const std::string& text, double* v)
{
    auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), *v);
    return ec == std::errc() && end == text.data() + text.size();
}

// The names a probe found, one line each, in the entry's order.
std::array<std::string*, 7> textFields(SourceInfo& info)
{
    // keepProbe writes and keptProbe reads these in this one order; reordering them would read old
    // entries into the wrong fields.
    return {&info.videoCodec,  &info.pixelFormat, &info.colorTransfer, &info.colorPrimaries,
            &info.fieldOrder,  &info.audioCodec,  &info.audioLayout};
}

bool readFlags(const std::string& line, SourceInfo& info)
{
    std::istringstream fields(line);
    // rotation and the reorder delay go straight into info before they are checked; on failure
    // keptProbe throws info away.
    int mirrored = 0, estimated = 0, timesMissing = 0;
    std::string videoLead, audioLead, rest;
    if (!(fields >> info.rotation >> mirrored >> estimated >> info.videoReorderDelay >> timesMissing >> videoLead >>
          audioLead) ||
        (fields >> rest) || info.rotation % 90 != 0 || info.rotation < 0 || info.rotation > 270 ||
        (mirrored != 0 && mirrored != 1) || (estimated != 0 && estimated != 1) || info.videoReorderDelay < 0 ||
        (timesMissing != 0 && timesMissing != 1) || !parse(videoLead, &info.videoCutLead) ||
        !parse(audioLead, &info.audioCutLead))
        return false;
    info.mirrored = mirrored;
    info.durationEstimated = estimated;
    info.videoTimesMissing = timesMissing;
    return true;
}

// Every other track, the attachments and the container's data: a line of
// counts, then per track a line of numbers and its names one a line, then
// per attachment the same.
void writeEverythingElse(std::ostream& out, const SourceInfo& info)
{
    // The line of counts comes before any track, so the reader can size its vectors first.
    out << info.creationTime << '\n' << info.location << '\n' << info.cameraKeys << ' '
        << info.soundTracks.size() << ' ' << info.subtitleTracks.size() << ' ' << info.attachments.size() << '\n';
    // Sound tracks, then subtitle tracks: the order in which readEverythingElse fills them.
    for (const auto* tracks : {&info.soundTracks, &info.subtitleTracks})
        for (const TrackInfo& t : *tracks)
            out << t.stream << ' ' << t.channels << ' ' << t.sampleRate << ' ' << t.flags << ' ' << t.decodable << '\n'
                << t.codec << '\n' << t.layout << '\n' << t.language << '\n' << t.title << '\n';
    for (const AttachmentInfo& a : info.attachments)
        out << a.stream << ' ' << a.picture << ' ' << a.bytes << '\n' << a.mimeType << '\n' << a.fileName << '\n';
    // Chapter starts go through number so they read back exactly.
    out << info.dateTag << ' ' << info.chapters.size() << '\n';
    for (const ChapterInfo& c : info.chapters)
        out << number(c.startSeconds) << '\n' << c.title << '\n';
}

// Each name takes a line of its own, so a newline inside one would shift every later field.
bool oneLine(const std::string& text)
{
    return text.find('\n') == std::string::npos;
}

// Checked before anything is written: one name of several lines anywhere means no entry at all.
bool everythingElseFits(const SourceInfo& info)
{
    if (!oneLine(info.creationTime) || !oneLine(info.location))
        return false;
    for (const auto* tracks : {&info.soundTracks, &info.subtitleTracks})
        for (const TrackInfo& t : *tracks)
            if (!oneLine(t.codec) || !oneLine(t.layout) || !oneLine(t.language) || !oneLine(t.title))
                return false;
    for (const AttachmentInfo& a : info.attachments)
        if (!oneLine(a.mimeType) || !oneLine(a.fileName))
            return false;
    for (const ChapterInfo& c : info.chapters)
        if (!oneLine(c.title))
            return false;
    return true;
}

bool readEverythingElse(std::istream& in, SourceInfo& info)
{
    std::string counts;
    if (!std::getline(in, info.creationTime) || !std::getline(in, info.location) || !std::getline(in, counts))
        return false;
    std::istringstream fields(counts);
    int cameraKeys = 0;
    size_t sound = 0, subtitles = 0, attachments = 0;
    std::string rest;
    // The caps keep a damaged count from making resize allocate without bound.
    if (!(fields >> cameraKeys >> sound >> subtitles >> attachments) || (fields >> rest) ||
        (cameraKeys != 0 && cameraKeys != 1) || sound > 4096 || subtitles > 4096 || attachments > 4096)
        return false;
    info.cameraKeys = cameraKeys;
    // The vectors are sized from the counts, then each element must find its own lines; running
    // out of input rejects the entry.
    info.soundTracks.resize(sound);
    info.subtitleTracks.resize(subtitles);
    for (auto* tracks : {&info.soundTracks, &info.subtitleTracks}) {
        for (TrackInfo& t : *tracks) {
            std::string numbers;
            if (!std::getline(in, numbers))
                return false;
            std::istringstream n(numbers);
            int decodable = 0;
            // stream must not be negative and decodable must be 0 or 1; the four names follow one
            // a line and may be empty.
            if (!(n >> t.stream >> t.channels >> t.sampleRate >> t.flags >> decodable) || (n >> rest) ||
                t.stream < 0 || (decodable != 0 && decodable != 1) || !std::getline(in, t.codec) ||
                !std::getline(in, t.layout) || !std::getline(in, t.language) || !std::getline(in, t.title))
                return false;
            t.decodable = decodable;
        }
    }
    info.attachments.resize(attachments);
    for (AttachmentInfo& a : info.attachments) {
        std::string numbers;
        if (!std::getline(in, numbers))
            return false;
        std::istringstream n(numbers);
        int picture = 0;
        // Same layout for an attachment: numbers, then its type and file name one a line.
        if (!(n >> a.stream >> picture >> a.bytes) || (n >> rest) || a.stream < 0 || a.bytes < 0 ||
            (picture != 0 && picture != 1) ||
            !std::getline(in, a.mimeType) || !std::getline(in, a.fileName))
            return false;
        a.picture = picture;
    }
    std::string chapterLine;
    if (!std::getline(in, chapterLine))
        return false;
    std::istringstream c(chapterLine);
    int dateTag = 0;
    size_t chapters = 0;
    // dateTag must be 0 or 1; each chapter is a start line that parse accepts, then a title line.
    if (!(c >> dateTag >> chapters) || (c >> rest) || (dateTag != 0 && dateTag != 1) || chapters > 100000)
        return false;
    info.dateTag = dateTag;
    info.chapters.resize(chapters);
    for (ChapterInfo& chapter : info.chapters) {
        std::string start;
        if (!std::getline(in, start) || !parse(start, &chapter.startSeconds) || !std::getline(in, chapter.title))
            return false;
    }
    return true;
}

}  // namespace

// Empty when XDG_RUNTIME_DIR is unset or not absolute, or when the folder fails the checks below;
// an empty folder turns caching off in both keptProbe and keepProbe.
std::string probeCacheFolder()
{
    const char* runtime = std::getenv("XDG_RUNTIME_DIR");
    if (!runtime || runtime[0] != '/')
        return {};
    const std::string folder = std::string(runtime) + "/quelvo-probes";
    ::mkdir(folder.c_str(), 0700);
    // Ours alone, and no link to somewhere else.
    struct stat st {};
    // mkdir's result is ignored because the folder may already exist; lstat rather than stat makes
    // a symbolic link fail the S_ISDIR test.
    if (::lstat(folder.c_str(), &st) != 0 || !S_ISDIR(st.st_mode) || st.st_uid != ::getuid() ||
        (st.st_mode & 077) != 0)
        return {};
    return folder;
}

std::optional<SourceInfo> keptProbe(const std::string& folder, const std::string& path)
{
    if (folder.empty())
        return std::nullopt;
    // A missing or unreadable entry file fails the first getline and gives nullopt.
    std::ifstream in(folder + "/" + entryName(path));
    std::string header, keptPath, keptIdentity, probedText, values;
    // The stored path tells apart two paths that share an entry name.
    if (!std::getline(in, header) || header != kHeader || !std::getline(in, keptPath) || keptPath != path ||
        !std::getline(in, keptIdentity) || !std::getline(in, probedText) || !std::getline(in, values))
        return std::nullopt;
    double lastChange = 0, probedAt = 0;
    const std::optional<std::string> now = identity(path, &lastChange);
    // The file changed at 100.0 and probed at 101.5 gives 100.0 > 99.5, rejected; probed at 103.0
    // it passes.
    if (!now || *now != keptIdentity || !parse(probedText, &probedAt) || lastChange > probedAt - kSettledSeconds)
        return std::nullopt;

    SourceInfo info;
    std::istringstream fields(values);
    std::string duration, rest;
    // Eleven numbers, in the order keepProbe writes them.
    if (!(fields >> info.width >> info.height >> info.sarNum >> info.sarDen >> info.rateNum >> info.rateDen >>
          info.videoStream >> info.audioStream >> info.audioChannels >> info.audioSampleRate >> duration) ||
        (fields >> rest) || !parse(duration, &info.durationSeconds))
        return std::nullopt;
    // Entries with an empty picture or no video stream are refused on read.
    if (info.width <= 0 || info.height <= 0 || info.videoStream < 0)
        return std::nullopt;
    std::string flags;
    for (std::string* name : textFields(info))
        if (!std::getline(in, *name))
            return std::nullopt;
    if (!std::getline(in, flags) || !readFlags(flags, info) || !readEverythingElse(in, info))
        return std::nullopt;
    std::string beyond;
    // Any line past the chapters means the entry is not one this reader wrote.
    if (std::getline(in, beyond))
        return std::nullopt;
    // readable is not stored: keepProbe keeps only readable probes, so a loaded entry sets it.
    info.readable = true;
    return info;
}

void keepProbe(const std::string& folder, const std::string& path, const SourceInfo& info, double probedAt)
{
    double lastChange = 0;
    // The identity is taken when writing, so the entry describes the file as it is after the
    // probe.
    const std::optional<std::string> id = identity(path, &lastChange);
    // A file still changing is not worth an entry that will not hold.
    if (folder.empty() || !info.readable || !id || path.find('\n') != std::string::npos ||
        lastChange > probedAt - kSettledSeconds)
        return;
    std::ostringstream out;
    out << kHeader << '\n' << path << '\n' << *id << '\n' << number(probedAt) << '\n'
        << info.width << ' ' << info.height << ' ' << info.sarNum << ' ' << info.sarDen << ' ' << info.rateNum
        << ' ' << info.rateDen << ' ' << info.videoStream << ' ' << info.audioStream << ' '
        << info.audioChannels << ' ' << info.audioSampleRate << ' ' << number(info.durationSeconds) << '\n';
    // A copy, because textFields needs a SourceInfo it may change.
    SourceInfo names = info;
    for (const std::string* name : textFields(names)) {
        // A name is one line; one that is not cannot be kept.
        if (name->find('\n') != std::string::npos)
            return;
        out << *name << '\n';
    }
    out << info.rotation << ' ' << info.mirrored << ' ' << info.durationEstimated << ' ' << info.videoReorderDelay
        << ' ' << info.videoTimesMissing << ' ' << number(info.videoCutLead) << ' ' << number(info.audioCutLead)
        << '\n';
    // Tested only after the text is built; a failure leaves nothing on disk.
    if (!everythingElseFits(info))
        return;
    writeEverythingElse(out, info);
    const std::string text = out.str();
    // Whole or not at all: written aside, then renamed into place.
    std::string temp = folder + "/.entry-XXXXXX";
    // mkstemp fills in the X's in temp in place and creates the file readable and writable by its
    // owner alone.
    const int fd = ::mkstemp(temp.data());
    if (fd < 0)
        return;
    // A short write counts as failure and is not retried.
    const bool written = ::write(fd, text.data(), text.size()) == static_cast<ssize_t>(text.size());
    ::close(fd);
    // A rename within one folder replaces the entry at once, so a reader finds either the old
    // entry or the new one; on any failure the temporary file is removed.
    if (!written || ::rename(temp.c_str(), (folder + "/" + entryName(path)).c_str()) != 0)
        ::unlink(temp.c_str());
}

SourceInfo probeSourceKept(const std::string& path)
{
    const std::string folder = probeCacheFolder();
    // A hit skips probeSource entirely.
    if (std::optional<SourceInfo> kept = keptProbe(folder, path))
        return *kept;
    // Taken before probing, so the settled test also catches changes made while probeSource was
    // reading.
    const double probedAt = wallSeconds();
    SourceInfo info = probeSource(path);
    // Keeping goes unreported either way; the probe's result is returned whether an entry was
    // written or not.
    keepProbe(folder, path, info, probedAt);
    return info;
}

}  // namespace brantixenc
