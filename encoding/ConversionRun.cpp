#include "encoding/ConversionRun.h"

#include <QComboBox>
#include <QStringList>
#include <QEventLoop>
#include <QStringList>
#include <QTimer>
#include <QWidget>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <memory>
#include <system_error>
#include <vector>

#include "app/AppInfo.h"
#include "protocol/ExitCodes.h"
#include "encoding/CProgressDlg.h"
#include "encoding/CommandLine.h"
#include "encoding/EncoderInterface.h"
#include "encoding/LeftOutMessage.h"
#include "encoding/OutputPaths.h"
#include "encoding/ParallelBatch.h"
#include "encoding/ProgressReporter.h"
#include "protocol/ReportProtocol.h"
#include "encoding/WhenDone.h"
#include "encoding/RunMemory.h"
#include "encoding/Progress.h"
#include "platform/UiServices.h"

namespace quelvo {

namespace fs = std::filesystem;

namespace {

// A missing file is no error; a folder of that name is left alone.
void deleteFile(const std::string& path)
{
    std::error_code ec;
    if (!path.empty() && !fs::is_directory(fs::symlink_status(path, ec)))
        fs::remove(path, ec);
}

// The folder as an absolute path, so that the output names stay right after
// EnsureFolder has moved the current directory.
std::string absoluteFolder(const std::string& folder)
{
    if (folder.empty() || fs::path(folder).is_absolute())
        return folder;
    std::error_code ec;
    std::string absolute = fs::absolute(folder, ec).string();
    return ec ? folder : absolute;
}

QString caption()
{
    return QString::fromStdString(ApplicationName());
}

}  // namespace

ConversionRun::ConversionRun(ConverterContext& context, EncoderInterface& encoder,
                             CProgressDlg& progress, QWidget* mainWindow, FolderText folderText,
                             Clock clock)
    : context_(context),
      encoder_(encoder),
      progress_(progress),
      mainWindow_(mainWindow),
      folderText_(std::move(folderText)),
      clock_(std::move(clock)),
      availableMemory_(AvailableMemory),
      whenDone_(attachWhenDoneChoice(&progress))
{
}

bool ConversionRun::prepareFolder(const QString& folderText)
{
    const std::string folder = absoluteFolder(context_.settings.outputFolder);
    // A folder no file can be written to would fail every row; say so once.
    if (EnsureFolder(folder) == -1 || !FolderWritable(folder)) {
        showMessageBox(mainWindow_, QStringLiteral("Fail to create tmp folder %1").arg(folderText), caption());
        return false;
    }
    return true;
}

void ConversionRun::ConvertAll()
{
    if (running_ || encoder_.running())
        return;
    SourceList& list = context_.sources;
    if (list.count == 0) {
        showMessageBox(mainWindow_, QStringLiteral("No file in the list"), caption());
        return;
    }
    const QString folderText =
        folderText_ ? folderText_() : QString::fromStdString(context_.settings.outputFolder);
    context_.settings.outputFolder = folderText.toStdString();
    if (!prepareFolder(folderText))
        return;
    const std::string folder = absoluteFolder(context_.settings.outputFolder);

    // Every name is decided, in list order, before any encoder starts, so
    // runs side by side never pick the same one; the state keeps them, so
    // that a batch gone on with after a crash writes the same names.
    std::vector<std::string> sources;
    std::vector<std::string> subfolders;
    for (const SourceRow& r : list) {
        sources.push_back(r.path);
        subfolders.push_back(r.subfolder);
    }
    const std::vector<std::string> outputs =
        PlanOutputPaths(folder, context_.settings.outputFormat, sources, subfolders);
    BatchState state;
    state.settings = context_.settings;
    std::vector<PlannedRow> plan;
    for (int32_t i = 0; i < list.count; ++i) {
        const auto r = static_cast<size_t>(i);
        state.rows.push_back(BatchRow::planned(list.row(i), outputs[r]));
        plan.push_back({list.row(i), outputs[r], r});
    }
    journal_.start(std::move(state));
    runPlan(std::move(plan));
}

void ConversionRun::ResumeBatch(UnfinishedBatch batch)
{
    if (running_ || encoder_.running())
        return;
    if (!prepareFolder(QString::fromStdString(context_.settings.outputFolder)))
        return;
    std::vector<PlannedRow> plan;
    for (size_t r = 0; r < batch.state.rows.size(); ++r) {
        const BatchRow& row = batch.state.rows[r];
        if (row.progress != RowProgress::Done)
            plan.push_back({row.source(), row.output, r});
    }
    journal_.resume(std::move(batch));
    runPlan(std::move(plan));
}

void ConversionRun::runPlan(std::vector<PlannedRow> plan)
{
    plan_ = std::move(plan);
    running_ = true;
    leftOut_.clear();
    // Each conversion tells why the encoder could not be started, once.
    encoder_.resetStartFailureNotice();
    RunState& run = context_.run;
    run.startTick = clock_();
    progress_.setCancelRequested(false);
    mainWindow_->setEnabled(false);
    // An owned window is disabled with its owner; the progress window must
    // stay usable.
    progress_.setEnabled(true);
    progress_.setStatusText(QString::fromUtf8(kInitialStatusText));
    progress_.setBarRange(0, 1000);
    progress_.setBarPosition(0);
    whenDone_->setCurrentIndex(0);
    // Centred on the main window where it stands now, not where it stood
    // before it was first shown.
    progress_.centerOnOwner();
    progress_.show();
    run.doneSeconds = 0;

    std::vector<ParallelBatch::Row> rows;
    double total = 0;
    for (const PlannedRow& p : plan_) {
        const SourceRow& r = p.source;
        rows.push_back({r.durationSeconds, p.output, EstimatedRunMemory(context_.settings, r.frameWidth, r.frameHeight)});
        total += r.durationSeconds;
    }
    // Side by side only as many runs as the memory holds, however many the
    // setting allows.
    const std::optional<uint64_t> available = availableMemory_ ? availableMemory_() : std::nullopt;
    ParallelBatch batch(std::move(rows), SimultaneousRuns(context_.settings), run, total,
                        available ? RunMemoryBudget(*available) : 0);
    run.batch = &batch;
    notFitting_.clear();
    noSound_.clear();
    gone_.clear();
    subfolderFailure_.clear();
    observeStart(batch);
    runBatch(batch);
    run.batch = nullptr;
    run.reportingRow = -1;
    observeEnd(batch);
    // Cut off by the program closing (a logout), the batch may go on later.
    journal_.finish(!(batch.stopped() && progress_.stopWithoutQuestion()));

    const WhenDone whenDone = whenDoneChoice(whenDone_);
    if (batch.stopped()) {
        for (const std::string& output : batch.unfinishedOutputs())
            deleteFile(output);
        if (!progress_.stopWithoutQuestion())
            carryOutWhenDone(whenDone, true, observer_, mainWindow_);
        finish();
        return;
    }
    // The batch ends here; reading the failure boxes is not part of it,
    // nor the wait before the machine goes down.
    const uint32_t elapsed = clock_() - run.startTick;
    // Before the boxes: at night nobody is there to answer them.
    carryOutWhenDone(whenDone, false, observer_, mainWindow_);
    const std::vector<int> failed = batch.failedRows();
    // One file is said in a sentence; more are one list that scrolls, not
    // a box to click away for each.
    QStringList failures;
    for (int row : failed) {
        const QString source = QString::fromStdString(plan_[static_cast<size_t>(row)].source.path);
        QString why;
        if (gone_.count(row))
            why = QStringLiteral("the file is no longer there");
        else if (notFitting_.count(row))
            why = QStringLiteral("it does not fit in %1 MB").arg(context_.settings.mp4SizeLimit);
        else if (noSound_.count(row))
            why = QStringLiteral("it holds no sound");
        else if (const auto reason = subfolderFailure_.find(row); reason != subfolderFailure_.end())
            why = reason->second;
        failures << (failed.size() == 1 ? QStringLiteral("Convert file %1 failed").arg(source) : source) +
                        (why.isEmpty() ? QString() : QStringLiteral(": ") + why);
    }
    if (failures.size() == 1)
        showMessageBox(mainWindow_, failures[0] + u'.', caption());
    else if (!failures.isEmpty())
        showLongMessage(mainWindow_, QStringLiteral("%1 files could not be converted:").arg(failures.size()),
                        failures, caption(), MessageIcon::Warning);
    std::vector<LeftOutFile> kept;
    for (const auto& [row, items] : leftOut_)
        if (std::find(failed.begin(), failed.end(), row) == failed.end())
            kept.push_back({plan_[static_cast<size_t>(row)].source.path, items});
    if (const LeftOutText text = LeftOutMessage(kept, context_.settings.outputFormat); !text.lines.empty()) {
        QStringList lines;
        for (const std::string& line : text.lines)
            lines << QString::fromStdString(line);
        showLongMessage(mainWindow_, QString::fromStdString(text.summary), lines, caption(), MessageIcon::Warning,
                        QString::fromStdString(text.hint));
    }
    showMessageBox(mainWindow_,
                   QStringLiteral("Mission accomplished! Total Time:%1")
                       .arg(QString::fromStdString(TimeText(elapsed / 1000))),
                   caption(), MessageButtons::Ok, MessageIcon::Information);
    finish();
}

void ConversionRun::runBatch(ParallelBatch& batch)
{
    std::vector<std::unique_ptr<EncoderProcess>> runs(static_cast<size_t>(batch.size()));
    QEventLoop loop;

    auto others = [&](int row, bool held) {
        for (size_t r = 0; r < runs.size(); ++r)
            if (runs[r] && static_cast<int>(r) != row && runs[r]->running())
                runs[r]->setHeld(held);
    };
    auto stopAll = [&](const EncoderProcess* except) {
        batch.stop();
        for (auto& r : runs)
            if (r && r->running() && r.get() != except)
                r->terminate();
    };
    // While a report is answered, or a run's end asks, the question may be open.
    bool asking = false;
    std::function<void()> startRows;
    startRows = [&] {
        for (int row; (row = batch.startNext()) >= 0;) {
            const std::string& output = batch.row(row).output;
            const PlannedRow& planned = plan_[static_cast<size_t>(row)];
            const size_t stateRow = planned.stateRow;
            if (output.empty()) {
                batch.finish(row, ParallelBatch::Outcome::Failed);
                journal_.setProgress(stateRow, RowProgress::Failed);
                continue;
            }
            // A source removed or unmounted since it was added: said as such,
            // not as the encoder's failure.
            if (std::error_code gone; !fs::exists(planned.source.path, gone)) {
                gone_.insert(row);
                batch.finish(row, ParallelBatch::Outcome::Failed);
                journal_.setProgress(stateRow, RowProgress::Failed);
                continue;
            }
            // A row added through a folder goes to the same subfolder here.
            // A file where a folder belongs (or no room, no right) fails
            // the row, and the user learns why.
            std::error_code ec;
            const fs::path subfolder = fs::path(output).parent_path();
            fs::create_directories(subfolder, ec);
            if (ec || !fs::is_directory(subfolder)) {
                std::error_code there;
                const bool fileInTheWay = fs::exists(fs::symlink_status(subfolder, there)) && !fs::is_directory(subfolder, there);
                subfolderFailure_[row] = QStringLiteral("the folder %1 could not be made: %2")
                                             .arg(QString::fromStdString(subfolder.string()),
                                                  fileInTheWay ? QStringLiteral("a file has that name")
                                                               : QString::fromStdString(ec.message()));
                batch.finish(row, ParallelBatch::Outcome::Failed);
                journal_.setProgress(stateRow, RowProgress::Failed);
                continue;
            }
            deleteFile(output);
            const Padding pad = ComputePadding(context_.settings, context_.params, planned.source.frameWidth,
                                               planned.source.frameHeight);
            // Running before the encoder can write a byte: a crash after
            // that must find what it wrote.
            journal_.setProgress(stateRow, RowProgress::Running);
            std::unique_ptr<EncoderProcess> process = encoder_.startRun(
                planned.source.path, output, pad.width, pad.height, kModeConvert, planned.source.frameRate);
            if (!process) {
                batch.finish(row, ParallelBatch::Outcome::Failed);
                journal_.setProgress(stateRow, RowProgress::Failed);
                continue;
            }
            // A source that blocks (a FIFO, a hung mount) keeps the encoder
            // from its first report; it gets the time a probe gets.
            process->startTimeLimit(EncoderProcess::kProbeTimeLimitMs);
            process->setReportHandler([&, row, run = process.get()](uint32_t code, int32_t value) -> int32_t {
                run->stopTimeLimit();
                if (code == kReportLeftOut) {
                    if (const std::optional<LeftOutItem> item = parseLeftOut(value))
                        leftOut_[row].push_back(*item);
                    return kResultContinue;
                }
                // A confirmed stop ends every run at its next report.
                if (code == kReportPosition && batch.stopped())
                    return kResultStop;
                // One report at a time: while it is taken (and while the stop
                // question is open) the other runs wait for their answers,
                // and so pause.
                others(row, true);
                context_.run.reportingRow = row;
                asking = true;
                const int32_t result = encoder_.OnEncoderReport(code, value);
                asking = false;
                if (code == kReportPosition)
                    observeProgress(batch);
                if (code == kReportPosition && result == kResultStop) {
                    stopAll(runs[static_cast<size_t>(row)].get());
                } else if (batch.held() && !progress_.cancelRequested()) {
                    // The user chose to go on.
                    batch.setHeld(false);
                    startRows();
                }
                others(row, false);
                return result;
            });
            QObject::connect(process.get(), &EncoderProcess::finished, &loop, [&, row] {
                const bool succeeded = runs[static_cast<size_t>(row)]->result().succeeded();
                if (runs[static_cast<size_t>(row)]->result().exitCode == brantixenc::kExitDoesNotFit)
                    notFitting_.insert(row);
                if (runs[static_cast<size_t>(row)]->result().exitCode == brantixenc::kExitNoSound)
                    noSound_.insert(row);
                if (progress_.stopWithoutQuestion())
                    batch.stop();
                // A run that completed keeps its output, whatever was asked
                // meanwhile; only unfinished outputs go, after a Yes.
                batch.finish(row, succeeded ? ParallelBatch::Outcome::Succeeded : ParallelBatch::Outcome::Failed);
                // A stopped row is no converted row: it stays Running, so
                // a batch cut off here redoes it.
                if (succeeded || !batch.stopped())
                    journal_.setProgress(plan_[static_cast<size_t>(row)].stateRow,
                                         succeeded ? RowProgress::Done : RowProgress::Failed);
                if (!succeeded && !batch.stopped())
                    deleteFile(batch.row(row).output);
                if (!batch.stopped() && progress_.cancelRequested()) {
                    // Cancel came after this run's last report. The next
                    // report of a run still going asks; nothing new starts
                    // until then. With none left to ask at, ask now, if a
                    // row is still waiting (else the batch is done anyway).
                    if (batch.running() > 0) {
                        batch.setHeld(true);
                    } else if (batch.waitingRow() >= 0) {
                        asking = true;
                        const bool stop = ConfirmStop(progress_, mainWindow_);
                        asking = false;
                        if (stop)
                            batch.stop();
                        else
                            batch.setHeld(false);
                    }
                }
                // The row counts whole now, not at some later report.
                showProgress(batch);
                observeProgress(batch);
                startRows();
                if (batch.over())
                    loop.quit();
            });
            runs[static_cast<size_t>(row)] = std::move(process);
        }
    };

    // The elapsed time goes on between reports (a clip that reports only
    // its start, a run that has not reported yet).
    QTimer refresh;
    QObject::connect(&refresh, &QTimer::timeout, &loop, [&] { showProgress(batch); });
    refresh.start(kRefreshMs);
    // Cancel is answered at the next report, as the encoders wait for it
    // there; when none comes (every run stuck before its first one, or
    // between files) the question comes all the same.
    QTimer silence;
    silence.setSingleShot(true);
    QObject::connect(&progress_, &CProgressDlg::cancelPressed, &loop, [&] {
        if (!silence.isActive())
            silence.start(kCancelWithoutReportMs);
    });
    QObject::connect(&silence, &QTimer::timeout, &loop, [&] {
        if (asking || batch.stopped() || !progress_.cancelRequested() || progress_.stopWithoutQuestion())
            return;
        others(-1, true);
        const bool stop = ConfirmStop(progress_, mainWindow_);
        others(-1, false);
        if (stop) {
            stopAll(nullptr);
        } else if (batch.held()) {
            batch.setHeld(false);
            startRows();
        }
        if (batch.over())
            loop.quit();
    });
    startRows();
    if (!batch.over())
        loop.exec();
}

void ConversionRun::showProgress(ParallelBatch& batch)
{
    // "Cancel processing..." stays until the question is answered.
    if (progress_.cancelRequested())
        return;
    const ProgressStep step = batch.progress(clock_());
    if (!step.taken)
        return;
    progress_.setStatusText(QString::fromStdString(step.statusText));
    progress_.setBarPosition(step.permille);
}

void ConversionRun::observeStart(const ParallelBatch& batch)
{
    throttle_.reset();
    if (observer_)
        observer_->batchStarted(batch.size());
}

void ConversionRun::observeProgress(const ParallelBatch& batch)
{
    if (!observer_)
        return;
    // The share the progress window's bar shows (tenths of a percent).
    double share = progress_.barPosition() / 1000.0;
    const int left = FilesLeft(batch);
    if (throttle_.take(&share, left, clock_()))
        observer_->batchProgress(share, left);
}

void ConversionRun::observeEnd(const ParallelBatch& batch)
{
    if (!observer_)
        return;
    const BatchCounts counts = CountBatch(batch);
    BatchSummary summary;
    if (batch.stopped())
        summary.ending = progress_.stopWithoutQuestion() ? BatchEnding::Exiting : BatchEnding::Stopped;
    else
        summary.ending = counts.failed > 0 ? BatchEnding::WithFailures : BatchEnding::Accomplished;
    summary.files = counts.files;
    summary.converted = counts.converted;
    summary.failed = counts.failed;
    summary.elapsedMs = clock_() - context_.run.startTick;
    observer_->batchEnded(summary);
}

void ConversionRun::finish()
{
    mainWindow_->setEnabled(true);
    progress_.hide();
    running_ = false;
}

}  // namespace quelvo
