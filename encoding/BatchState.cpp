#include "encoding/BatchState.h"

#include "platform/WholeFile.h"

#include <fcntl.h>
#include <pwd.h>
#include <sys/file.h>
#include <unistd.h>

#include <algorithm>
#include <charconv>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <system_error>
#include <utility>

namespace quelvo {

namespace {

constexpr std::string_view kHeader = "Quelvo batch 2\n";
// Before the settings were kept in the state.
constexpr std::string_view kFirstHeader = "Quelvo batch 1\n";

uint64_t checksum(std::string_view text)
{
    uint64_t h = 14695981039346656037ull;
    for (unsigned char c : text) {
        h ^= c;
        h *= 1099511628211ull;
    }
    return h;
}

// Paths may hold any byte but NUL: the few that would break a line or a
// field are written as %XX.
std::string escaped(const std::string& s)
{
    std::string out;
    for (unsigned char c : s) {
        if (c == '%' || c == '\n' || c == '\r' || c == '\t') {
            char buf[4];
            std::snprintf(buf, sizeof buf, "%%%02X", c);
            out += buf;
        } else {
            out += static_cast<char>(c);
        }
    }
    return out;
}

std::optional<std::string> unescaped(std::string_view s)
{
    std::string out;
    for (size_t i = 0; i < s.size(); ++i) {
        if (s[i] != '%') {
            out += s[i];
            continue;
        }
        unsigned value = 0;
        if (i + 2 >= s.size())
            return std::nullopt;
        const auto r = std::from_chars(s.data() + i + 1, s.data() + i + 3, value, 16);
        if (r.ec != std::errc() || r.ptr != s.data() + i + 3)
            return std::nullopt;
        out += static_cast<char>(value);
        i += 2;
    }
    return out;
}

template <typename T>
std::string number(T value)
{
    char buf[64];
    const auto r = std::to_chars(buf, buf + sizeof buf, value);
    return std::string(buf, r.ptr);
}

template <typename T>
bool readNumber(std::string_view field, T& value)
{
    const auto r = std::from_chars(field.data(), field.data() + field.size(), value);
    return r.ec == std::errc() && r.ptr == field.data() + field.size();
}

std::vector<std::string_view> split(std::string_view line, char sep)
{
    std::vector<std::string_view> out;
    size_t start = 0;
    for (;;) {
        const size_t end = line.find(sep, start);
        out.push_back(line.substr(start, end == std::string_view::npos ? std::string_view::npos : end - start));
        if (end == std::string_view::npos)
            return out;
        start = end + 1;
    }
}

}  // namespace

std::string FormatBatchState(const BatchState& state)
{
    std::string text(kHeader);
    text += state.ended ? "ended\n" : "running\n";
    if (state.settings)
        for (const auto& [key, value] : OptionEntries(*state.settings))
            text += "setting\t" + escaped(key) + "\t" + escaped(value) + "\n";
    for (const BatchRow& r : state.rows) {
        text += "row\t" + number(static_cast<int32_t>(r.progress)) + "\t" + number(r.durationSeconds) + "\t" +
                number(r.frameWidth) + "\t" + number(r.frameHeight) + "\t" + number(r.frameRate) + "\t" +
                escaped(r.path) + "\t" + escaped(r.subfolder) + "\t" + escaped(r.output) + "\n";
    }
    text += "end " + number(checksum(text)) + "\n";
    return text;
}

std::optional<BatchState> ParseBatchState(std::string_view text)
{
    static_assert(kHeader.size() == kFirstHeader.size());
    if (text.size() < kHeader.size() || text.back() != '\n' ||
        (text.substr(0, kHeader.size()) != kHeader && text.substr(0, kHeader.size()) != kFirstHeader))
        return std::nullopt;
    const size_t last = text.rfind('\n', text.size() - 2);
    if (last == std::string_view::npos)
        return std::nullopt;
    const std::string_view body = text.substr(0, last + 1);
    const std::string_view endLine = text.substr(last + 1, text.size() - last - 2);
    uint64_t sum = 0;
    if (endLine.substr(0, 4) != "end " || !readNumber(endLine.substr(4), sum) || sum != checksum(body))
        return std::nullopt;

    std::vector<std::string_view> lines = split(body.substr(kHeader.size(), body.size() - kHeader.size() - 1), '\n');
    if (lines.empty() || (lines[0] != "ended" && lines[0] != "running"))
        return std::nullopt;
    BatchState state;
    state.ended = lines[0] == "ended";
    for (size_t i = 1; i < lines.size(); ++i) {
        const std::vector<std::string_view> f = split(lines[i], '\t');
        if (f.size() == 3 && f[0] == "setting" && state.rows.empty()) {
            const auto key = unescaped(f[1]);
            const auto value = unescaped(f[2]);
            if (!key || !value)
                return std::nullopt;
            if (!state.settings)
                state.settings.emplace();
            ApplyOptionEntry(*state.settings, *key, *value);
            continue;
        }
        if (f.size() != 9 || f[0] != "row")
            return std::nullopt;
        BatchRow r;
        int32_t progress = 0;
        if (!readNumber(f[1], progress) || progress < 0 || progress > 3 || !readNumber(f[2], r.durationSeconds) ||
            !readNumber(f[3], r.frameWidth) || !readNumber(f[4], r.frameHeight) || !readNumber(f[5], r.frameRate))
            return std::nullopt;
        r.progress = static_cast<RowProgress>(progress);
        const auto path = unescaped(f[6]);
        const auto subfolder = unescaped(f[7]);
        const auto output = unescaped(f[8]);
        if (!path || !subfolder || !output)
            return std::nullopt;
        r.path = *path;
        r.subfolder = *subfolder;
        r.output = *output;
        state.rows.push_back(std::move(r));
    }
    return state;
}

std::string BatchStateFolder()
{
    if (const char* s = std::getenv("XDG_STATE_HOME"); s && s[0] == '/')
        return std::string(s) + (std::string_view(s).back() == '/' ? "" : "/") + "Quelvo/";
    std::string home;
    if (const char* h = std::getenv("HOME"); h && h[0] == '/')
        home = h;
    else if (const passwd* pw = ::getpwuid(::getuid()); pw && pw->pw_dir)
        home = pw->pw_dir;
    while (!home.empty() && home.back() == '/')
        home.pop_back();
    return home + "/.local/state/Quelvo/";
}

std::string BatchStatePath(const std::string& folder, int slot)
{
    return folder + (slot <= 1 ? std::string("batch") : "batch-" + number(slot));
}

BatchLock BatchLock::take(const std::string& statePath)
{
    std::error_code ec;
    std::filesystem::create_directories(std::filesystem::path(statePath).parent_path(), ec);
    BatchLock lock;
    // Close-on-exec: an encoder that outlives us must not keep the batch.
    const int fd = ::open((statePath + ".lock").c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    if (fd < 0)
        return lock;
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
        ::close(fd);
        return lock;
    }
    lock.fd_ = fd;
    return lock;
}

BatchLock::BatchLock(BatchLock&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}

BatchLock& BatchLock::operator=(BatchLock&& other) noexcept
{
    if (this != &other) {
        release();
        fd_ = std::exchange(other.fd_, -1);
    }
    return *this;
}

BatchLock::~BatchLock()
{
    release();
}

void BatchLock::release()
{
    if (fd_ >= 0)
        ::close(fd_);
    fd_ = -1;
}

std::string BatchLogPath(const std::string& statePath)
{
    return statePath + ".log";
}

namespace {

// The paths of the user's videos are nobody else's business.
bool replaceStateFile(const std::string& path, std::string_view text)
{
    std::error_code ec;
    std::filesystem::create_directories(std::filesystem::path(path).parent_path(), ec);
    return replaceFile(path, text, 0600);
}

std::optional<std::string> readFile(const std::string& path)
{
    std::string text;
    if (readWholeFile(path, text) != ReadResult::Ok)
        return std::nullopt;
    return text;
}

// The log names the state text it belongs to: a log left from another
// state (a crash between writing the state and starting its log) is not
// applied to it.
std::string logHeader(std::string_view stateText)
{
    return "Quelvo batch log " + number(checksum(stateText)) + "\n";
}

std::string logLine(size_t row, RowProgress progress)
{
    const std::string change = number(row) + "\t" + number(static_cast<int32_t>(progress));
    return change + "\t" + number(checksum(change)) + "\n";
}

void applyLog(std::string_view log, std::string_view stateText, BatchState& state)
{
    const std::string header = logHeader(stateText);
    if (!log.starts_with(header))
        return;
    log.remove_prefix(header.size());
    // A line cut short or damaged ends the log: what came before it stands.
    for (size_t end; (end = log.find('\n')) != std::string_view::npos; log.remove_prefix(end + 1)) {
        const std::vector<std::string_view> f = split(log.substr(0, end), '\t');
        size_t row = 0;
        int32_t progress = 0;
        uint64_t sum = 0;
        if (f.size() != 3 || !readNumber(f[0], row) || !readNumber(f[1], progress) || !readNumber(f[2], sum) ||
            sum != checksum(log.substr(0, f[0].size() + 1 + f[1].size())) || row >= state.rows.size() ||
            progress < 0 || progress > 3)
            return;
        state.rows[row].progress = static_cast<RowProgress>(progress);
    }
}

}  // namespace

bool WriteBatchState(const std::string& path, const BatchState& state)
{
    if (!replaceStateFile(path, FormatBatchState(state)))
        return false;
    ::unlink(BatchLogPath(path).c_str());
    return true;
}

std::optional<BatchState> ReadBatchState(const std::string& path)
{
    const std::optional<std::string> text = readFile(path);
    if (!text)
        return std::nullopt;
    std::optional<BatchState> state = ParseBatchState(*text);
    if (state)
        if (const std::optional<std::string> log = readFile(BatchLogPath(path)))
            applyLog(*log, *text, *state);
    return state;
}

std::string SetAsideBatchState(const std::string& path)
{
    for (int n = 1; n < 1000; ++n) {
        const std::string aside = path + ".damaged-" + number(n);
        if (::access(aside.c_str(), F_OK) == 0)
            continue;
        if (::rename(path.c_str(), aside.c_str()) != 0)
            return {};
        ::unlink(BatchLogPath(path).c_str());
        return aside;
    }
    return {};
}

std::optional<UnfinishedBatch> FindUnfinishedBatch(const std::string& folder, std::vector<DamagedBatch>* damaged)
{
    for (int slot = 1; slot <= kBatchSlots; ++slot) {
        const std::string path = BatchStatePath(folder, slot);
        if (::access(path.c_str(), F_OK) != 0)
            continue;
        BatchLock lock = BatchLock::take(path);
        if (!lock.held())
            continue;  // its batch is running in another window
        std::optional<BatchState> state = ReadBatchState(path);
        if (!state) {
            const std::string aside = SetAsideBatchState(path);
            if (damaged)
                damaged->push_back({path, aside});
            continue;
        }
        if (!state->ended)
            return UnfinishedBatch{path, std::move(*state), std::move(lock)};
    }
    return std::nullopt;
}

BatchJournal::BatchJournal(BatchJournal&& other) noexcept
    : folder_(std::move(other.folder_)),
      path_(std::move(other.path_)),
      lock_(std::move(other.lock_)),
      state_(std::move(other.state_)),
      active_(other.active_),
      log_(std::exchange(other.log_, -1)),
      logLines_(other.logLines_)
{
    other.active_ = false;
}

BatchJournal& BatchJournal::operator=(BatchJournal&& other) noexcept
{
    if (this != &other) {
        closeLog();
        folder_ = std::move(other.folder_);
        path_ = std::move(other.path_);
        lock_ = std::move(other.lock_);
        state_ = std::move(other.state_);
        active_ = std::exchange(other.active_, false);
        log_ = std::exchange(other.log_, -1);
        logLines_ = other.logLines_;
    }
    return *this;
}

BatchJournal::~BatchJournal()
{
    closeLog();
}

void BatchJournal::start(BatchState state)
{
    active_ = false;
    path_.clear();
    lock_.release();
    for (int slot = 1; slot <= kBatchSlots; ++slot) {
        const std::string path = BatchStatePath(folder_, slot);
        BatchLock lock = BatchLock::take(path);
        if (!lock.held())
            continue;
        // A batch nobody went on with yet, or a record that could not be
        // read, is kept for the question at the next start.
        if (::access(path.c_str(), F_OK) == 0) {
            const std::optional<BatchState> old = ReadBatchState(path);
            if (!old || !old->ended)
                continue;
        }
        path_ = path;
        lock_ = std::move(lock);
        break;
    }
    if (path_.empty())
        return;
    state_ = std::move(state);
    state_.ended = false;
    active_ = true;
    writeWhole();
}

void BatchJournal::resume(UnfinishedBatch batch)
{
    path_ = std::move(batch.path);
    lock_ = std::move(batch.lock);
    state_ = std::move(batch.state);
    state_.ended = false;
    active_ = true;
    writeWhole();
}

void BatchJournal::setProgress(size_t row, RowProgress progress)
{
    if (!active_ || row >= state_.rows.size())
        return;
    state_.rows[row].progress = progress;
    // A short batch keeps a few dozen lines; a long one rewrites its rows
    // once per as many changes as it has rows.
    constexpr size_t kFewestLines = 64;
    if (log_ < 0 || logLines_ >= std::max(kFewestLines, state_.rows.size())) {
        writeWhole();
        return;
    }
    if (writeFully(log_, logLine(row, progress)) && ::fdatasync(log_) == 0)
        ++logLines_;
    else
        writeWhole();
}

void BatchJournal::finish(bool ended)
{
    if (!active_)
        return;
    state_.ended = ended;
    closeLog();
    // A row cut off by the closing program was running; the next start
    // removes what it left.
    WriteBatchState(path_, state_);
    active_ = false;
    lock_.release();
}

void BatchJournal::writeWhole()
{
    // A state that cannot be written costs the batch nothing but the
    // chance to go on after a crash.
    closeLog();
    const std::string& path = path_;
    const std::string text = FormatBatchState(state_);
    if (!replaceStateFile(path, text) || !replaceStateFile(BatchLogPath(path), logHeader(text)))
        return;
    log_ = ::open(BatchLogPath(path).c_str(), O_WRONLY | O_APPEND | O_CLOEXEC);
}

void BatchJournal::closeLog()
{
    if (log_ >= 0)
        ::close(log_);
    log_ = -1;
    logLines_ = 0;
}

}  // namespace quelvo
