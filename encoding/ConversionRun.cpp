#include "encoding/ConversionRun.h"

#include <QEventLoop>
#include <QStringList>
#include <QWidget>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <memory>
#include <system_error>
#include <vector>

#include "app/AppInfo.h"
#include "encoder/ExitCodes.h"
#include "encoding/CProgressDlg.h"
#include "encoding/CommandLine.h"
#include "encoding/EncoderInterface.h"
#include "encoding/OutputPaths.h"
#include "encoding/ParallelBatch.h"
#include "encoding/ProgressReporter.h"
#include "encoding/ReportProtocol.h"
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
      availableMemory_(AvailableMemory)
{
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
    const std::string folder = absoluteFolder(context_.settings.outputFolder);
    // A folder no file can be written to would fail every row; say so once.
    if (EnsureFolder(folder) == -1 || !FolderWritable(folder)) {
        showMessageBox(mainWindow_, QStringLiteral("Fail to create tmp folder %1").arg(folderText),
                       caption());
        return;
    }

    running_ = true;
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
    // Centred on the main window where it stands now, not where it stood
    // before it was first shown.
    progress_.centerOnOwner();
    progress_.show();
    run.doneSeconds = 0;

    // Every name is decided, in list order, before any encoder starts, so
    // runs side by side never pick the same one.
    const std::vector<std::string> sources(list.path.begin(), list.path.begin() + list.count);
    const std::vector<std::string> outputs =
        PlanOutputPaths(folder, context_.settings.outputFormat, sources);
    std::vector<ParallelBatch::Row> rows;
    for (int32_t i = 0; i < list.count; ++i)
        rows.push_back({list.durationSeconds[i], outputs[static_cast<size_t>(i)],
                        EstimatedRunMemory(context_.settings, list.frameWidth[i], list.frameHeight[i])});
    // Side by side only as many runs as the memory holds, however many the
    // setting allows.
    const std::optional<uint64_t> available = availableMemory_ ? availableMemory_() : std::nullopt;
    ParallelBatch batch(std::move(rows), SimultaneousRuns(context_.settings), run, list.totalDuration,
                        available ? RunMemoryBudget(*available) : 0);
    run.batch = &batch;
    notFitting_.clear();
    observeStart(batch);
    runBatch(batch);
    run.batch = nullptr;
    run.reportingRow = -1;
    observeEnd(batch);

    if (batch.stopped()) {
        for (const std::string& output : batch.unfinishedOutputs())
            deleteFile(output);
        finish();
        return;
    }
    // The batch ends here; reading the failure boxes is not part of it.
    const uint32_t elapsed = clock_() - run.startTick;
    for (int row : batch.failedRows()) {
        const QString source = QString::fromStdString(sources[static_cast<size_t>(row)]);
        showMessageBox(mainWindow_,
                       notFitting_.count(row)
                           ? QStringLiteral("Convert file %1 failed: it does not fit in %2 MB.")
                                 .arg(source)
                                 .arg(context_.settings.mp4SizeLimit)
                           : QStringLiteral("Convert file %1 failed.").arg(source),
                       caption());
    }
    showMessageBox(mainWindow_,
                   QStringLiteral("Mission accomplished! Total Time:%1")
                       .arg(QString::fromStdString(TimeText(elapsed / 1000))),
                   caption(), MessageButtons::Ok, MessageIcon::Information);
    finish();
}

void ConversionRun::runBatch(ParallelBatch& batch)
{
    SourceList& list = context_.sources;
    std::vector<std::unique_ptr<EncoderProcess>> runs(static_cast<size_t>(batch.size()));
    QEventLoop loop;

    auto others = [&](int row, bool held) {
        for (size_t r = 0; r < runs.size(); ++r)
            if (runs[r] && static_cast<int>(r) != row && runs[r]->running())
                runs[r]->setHeld(held);
    };
    std::function<void()> startRows;
    startRows = [&] {
        for (int row; (row = batch.startNext()) >= 0;) {
            const std::string& output = batch.row(row).output;
            if (output.empty()) {
                batch.finish(row, ParallelBatch::Outcome::Failed);
                continue;
            }
            deleteFile(output);
            const Padding pad = ComputePadding(context_.settings, context_.params, list.frameWidth[row],
                                               list.frameHeight[row]);
            std::unique_ptr<EncoderProcess> process = encoder_.startRun(
                list.path[row], output, pad.width, pad.height, kModeConvert, list.frameRate[row]);
            if (!process) {
                batch.finish(row, ParallelBatch::Outcome::Failed);
                continue;
            }
            process->setReportHandler([&, row](uint32_t code, int32_t value) -> int32_t {
                // A confirmed stop ends every run at its next report.
                if (code == kReportPosition && batch.stopped())
                    return kResultStop;
                // One report at a time: while it is taken (and while the stop
                // question is open) the other runs wait for their answers,
                // and so pause.
                others(row, true);
                context_.run.reportingRow = row;
                const int32_t result = encoder_.OnEncoderReport(code, value);
                if (code == kReportPosition)
                    observeProgress(batch);
                if (code == kReportPosition && result == kResultStop) {
                    batch.stop();
                    for (auto& r : runs)
                        if (r && r->running() && r.get() != runs[static_cast<size_t>(row)].get())
                            r->terminate();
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
                if (progress_.stopWithoutQuestion())
                    batch.stop();
                // A run that completed keeps its output, whatever was asked
                // meanwhile; only unfinished outputs go, after a Yes.
                batch.finish(row, succeeded ? ParallelBatch::Outcome::Succeeded : ParallelBatch::Outcome::Failed);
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
                        if (ConfirmStop(progress_, mainWindow_))
                            batch.stop();
                        else
                            batch.setHeld(false);
                    }
                }
                observeProgress(batch);
                startRows();
                if (batch.over())
                    loop.quit();
            });
            runs[static_cast<size_t>(row)] = std::move(process);
        }
    };
    startRows();
    if (!batch.over())
        loop.exec();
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
