#pragma once
// The batch conversion behind the Convert buttons: the output folder is
// made ready, every row is converted by one encoder run while the progress
// window shows the share done, and the user learns which files failed and
// how long the batch took.

#include <QString>

#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>
#include <set>

#include "encoding/BatchObserver.h"
#include "encoding/BatchState.h"
#include "encoding/ConverterContext.h"
#include "protocol/ReportProtocol.h"

class QComboBox;
class QWidget;

namespace quelvo {

class CProgressDlg;
class EncoderInterface;
class ParallelBatch;

class ConversionRun {
public:
    using FolderText = std::function<QString()>;  // the text of edit 1018
    using Clock = std::function<uint32_t()>;      // milliseconds, wrapping at 32 bits
    using MemoryFigure = std::function<std::optional<uint64_t>()>;  // bytes available

    // mainWindow is disabled during the run and owns the messages.
    ConversionRun(ConverterContext& context, EncoderInterface& encoder, CProgressDlg& progress,
                  QWidget* mainWindow, FolderText folderText, Clock clock = tickCount);

    // Converts every row, up to the setting's number of rows side by side.
    // Ignored while an encoder run is in progress (a probe, or this batch
    // itself).
    void ConvertAll();
    // Goes on with a batch the program did not end: its rows not done, to
    // the outputs planned when it started, with its own settings (which the
    // caller has made the window's). A done row is never written again; a
    // row whose source is gone is named at the end.
    void ResumeBatch(UnfinishedBatch batch);

    bool running() const { return running_; }
    void setClock(Clock clock) { clock_ = std::move(clock); }
    // Where the memory available comes from (by default /proc/meminfo).
    void setAvailableMemory(MemoryFigure figure) { availableMemory_ = std::move(figure); }
    // Told of every batch's start, progress and end (the desktop's
    // services); nullptr: nobody.
    void setObserver(BatchObserver* observer) { observer_ = observer; }
    // Where the batch's state and settings are kept while it runs.
    void setStateFolder(std::string folder) { journal_ = BatchJournal(std::move(folder)); }
    const std::string& stateFolder() const { return journal_.folder(); }

    // How often the window's times move on without reports, and how long
    // after Cancel the question waits for a report to ask it.
    static constexpr int kRefreshMs = 1000;
    static constexpr int kCancelWithoutReportMs = 2000;

    // One row of a batch as it was planned when the batch started.
    struct PlannedRow {
        SourceRow source;
        std::string output;
        size_t stateRow = 0;  // its row in the batch's state
    };

private:
    // The output folder made ready, or the user told why not.
    bool prepareFolder(const QString& folderText);
    // Runs the planned rows; the journal has been started.
    void runPlan(std::vector<PlannedRow> plan);
    void finish();
    // The share done and the times as they stand now.
    void showProgress(ParallelBatch& batch);
    // Up to SimultaneousRuns() encoder runs at once until the batch is over.
    void runBatch(ParallelBatch& batch);
    // The observer's calls: at the start, after each position report and
    // each finished row (throttled), and once at the end.
    void observeStart(const ParallelBatch& batch);
    // The state that lets a batch go on after a crash.
    void observeProgress(const ParallelBatch& batch);
    void observeEnd(const ParallelBatch& batch);

    ConverterContext& context_;
    EncoderInterface& encoder_;
    CProgressDlg& progress_;
    QWidget* mainWindow_;
    FolderText folderText_;
    Clock clock_;
    MemoryFigure availableMemory_;
    // What each row's output did not keep of its source, by row.
    std::map<int, std::vector<LeftOutItem>> leftOut_;
    bool running_ = false;
    BatchObserver* observer_ = nullptr;
    ProgressThrottle throttle_;
    BatchJournal journal_{BatchStateFolder()};
    QComboBox* whenDone_ = nullptr;  // in the progress window
    // Rows of this batch whose file could not fit in the size limit.
    std::set<int> notFitting_;
    // Rows whose source has no sound for a sound-only format.
    std::set<int> noSound_;
    // Rows whose source was gone when their turn came.
    std::set<int> gone_;
    // Rows whose subfolder could not be made, and why.
    std::map<int, QString> subfolderFailure_;
    std::vector<PlannedRow> plan_;
};

}  // namespace quelvo
