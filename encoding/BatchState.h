#pragma once
// What survives of a batch when the program does not: the rows with their
// probed values, where each row's output goes and how far it got, and
// whether the batch ended. The rows are written whole now and then; a row's
// progress in between goes to a log beside them, one checked line per
// change, so a change costs a line however long the batch. A crash at any
// moment leaves the state as of some change, never a mixture.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "settings/OutputSettings.h"
#include "sources/SourceList.h"

namespace quelvo {

enum class RowProgress : int32_t { Waiting = 0, Running = 1, Done = 2, Failed = 3 };

struct BatchRow {
    std::string path;
    std::string subfolder;
    std::string output;  // as planned when the batch started
    double durationSeconds = 0;
    int32_t frameWidth = 0;
    int32_t frameHeight = 0;
    double frameRate = 0;
    RowProgress progress = RowProgress::Waiting;
    bool operator==(const BatchRow&) const = default;

    // The list's row it was planned from, and back: the batch keeps the
    // rows as the list held them.
    static BatchRow planned(const SourceRow& row, std::string output)
    {
        return {row.path, row.subfolder, std::move(output), row.durationSeconds, row.frameWidth,
                row.frameHeight, row.frameRate, RowProgress::Waiting};
    }
    SourceRow source() const { return {path, subfolder, durationSeconds, frameWidth, frameHeight, frameRate}; }
};

struct BatchState {
    bool ended = false;
    // The settings the batch was started with; a state written before they
    // were kept in it has none (they lay beside it in option.ini).
    std::optional<OutputSettings> settings;
    std::vector<BatchRow> rows;
    bool operator==(const BatchState&) const = default;
};

// The file's text: a header, one line per row, and a last line that holds a
// checksum of everything before it. Numbers in the C locale's form.
std::string FormatBatchState(const BatchState& state);
// Nothing unless the text is a whole state: a file cut short anywhere, or
// changed, is refused.
std::optional<BatchState> ParseBatchState(std::string_view text);

// $XDG_STATE_HOME/Quelvo/, else ~/.local/state/Quelvo/ (ends with "/").
std::string BatchStateFolder();
// Where a batch's state lies in that folder: slot 1 is "batch", a batch
// run beside it by another window of the program takes "batch-2" and so on.
constexpr int kBatchSlots = 16;
std::string BatchStatePath(const std::string& folder, int slot = 1);

// Makes the process that holds it the one owner of a batch's state: an
// flock on "<state>.lock", taken without waiting. The kernel lets it go
// when the process ends, however it ends, so a state whose lock can be
// taken belongs to no living run.
class BatchLock {
public:
    BatchLock() = default;
    // Not held when another process owns the state (or the lock file
    // cannot be opened).
    static BatchLock take(const std::string& statePath);
    BatchLock(BatchLock&& other) noexcept;
    BatchLock& operator=(BatchLock&& other) noexcept;
    ~BatchLock();
    bool held() const { return fd_ >= 0; }
    void release();

private:
    int fd_ = -1;
};

// A state that no living run owns and that did not end, with its lock held.
struct UnfinishedBatch {
    std::string path;
    BatchState state;
    BatchLock lock;
};
// A state that could not be read: moved aside to keep its bytes.
struct DamagedBatch {
    std::string path;
    std::string keptAs;  // empty when it could not be moved
};
// Moves a state that cannot be used to "<state>.damaged-N" beside it, its
// log with it gone; the new name, or empty when it could not be moved.
std::string SetAsideBatchState(const std::string& path);
// The first unfinished batch in the folder that nobody owns; every damaged
// state met on the way (nobody's either) is moved to "<state>.damaged-N"
// beside it and listed.
std::optional<UnfinishedBatch> FindUnfinishedBatch(const std::string& folder,
                                                   std::vector<DamagedBatch>* damaged = nullptr);
// The log of row changes beside a state file.
std::string BatchLogPath(const std::string& statePath);

// Writes to a temporary file in the same folder, flushes it to the disk and
// renames it over the old one, creating the folder first; a log written for
// the state before goes. False on failure.
bool WriteBatchState(const std::string& path, const BatchState& state);
// The state with the changes of its log applied, up to the first line that
// is not whole.
std::optional<BatchState> ReadBatchState(const std::string& path);

// The running batch's state: a row's change is appended to the log and
// flushed; once the log has as many lines as the batch has rows, the rows
// are written whole again and the log starts anew.
class BatchJournal {
public:
    explicit BatchJournal(std::string folder) : folder_(std::move(folder)) {}
    BatchJournal(BatchJournal&& other) noexcept;
    BatchJournal& operator=(BatchJournal&& other) noexcept;
    ~BatchJournal();
    const std::string& folder() const { return folder_; }

    // Takes the first slot that nobody owns and that holds no batch left
    // to go on with; without one the batch runs without a state.
    void start(BatchState state);
    // Goes on with a batch found unfinished, in its own slot.
    void resume(UnfinishedBatch batch);
    // The state file of the batch running now, or empty.
    const std::string& statePath() const { return path_; }
    void setProgress(size_t row, RowProgress progress);
    // ended: the batch is over as the user will see it (done, failed rows,
    // stopped on request); false for a batch cut off by the program closing.
    void finish(bool ended);

private:
    void writeWhole();
    void closeLog();

    std::string folder_;
    std::string path_;
    BatchLock lock_;
    BatchState state_;
    bool active_ = false;
    int log_ = -1;
    size_t logLines_ = 0;
};

}  // namespace quelvo
