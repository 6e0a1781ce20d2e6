#include "ui/BatchResume.h"

#include <QComboBox>
#include <QFileInfo>
#include <QLineEdit>
#include <QPointer>

#include <filesystem>
#include <string>
#include <system_error>

#include "app/AppInfo.h"
#include "encoding/BatchState.h"
#include "protocol/EncoderFiles.h"
#include "platform/UiServices.h"
#include "settings/OutputSettings.h"
#include "sources/SourceListPanel.h"
#include "ui/CConverterDlg.h"
#include "ui/MainWindowIds.h"

namespace quelvo {

namespace fs = std::filesystem;

namespace {

QString caption()
{
    return QString::fromStdString(ApplicationName());
}

void nameDamaged(CConverterDlg& window, const DamagedBatch& d)
{
    showMessageBox(window.isVisible() ? &window : nullptr,
                   d.keptAs.empty()
                       ? QStringLiteral("The last batch's record could not be read; it stays as %1.")
                             .arg(QString::fromStdString(d.path))
                       : QStringLiteral("The last batch's record could not be read; it was set aside as %1.")
                             .arg(QString::fromStdString(d.keptAs)),
                   caption(), MessageButtons::Ok, MessageIcon::Warning);
}

// The settings the batch ran with: its own, or for a state written before
// they were kept in it, the option file that lay beside it then.
std::optional<OutputSettings> batchSettings(const BatchState& state, const std::string& folder)
{
    if (state.settings)
        return state.settings;
    std::error_code ec;
    if (!fs::exists(folder + "option.ini", ec))
        return std::nullopt;
    OutputSettings s;
    std::string unused;
    LoadOptions(folder, s, unused);
    return s;
}

}  // namespace

bool offerToResumeBatch(CConverterDlg& window)
{
    const std::string folder = BatchStateFolder();
    std::vector<DamagedBatch> damaged;
    std::optional<UnfinishedBatch> found = FindUnfinishedBatch(folder, &damaged);
    for (const DamagedBatch& d : damaged)
        nameDamaged(window, d);
    if (!found)
        return false;
    BatchState& state = found->state;
    int left = 0;
    for (const BatchRow& r : state.rows)
        left += r.progress != RowProgress::Done;
    // Nothing left to do: the batch ended in all but its last word.
    if (left == 0) {
        state.ended = true;
        WriteBatchState(found->path, state);
        return false;
    }
    const std::optional<OutputSettings> settings = batchSettings(state, folder);
    if (!settings) {
        // Going on with other settings would write other files than the
        // batch planned.
        nameDamaged(window, {found->path, SetAsideBatchState(found->path)});
        return false;
    }
    const int answer = showMessageBox(window.isVisible() ? &window : nullptr,
                                      QStringLiteral("The last batch did not end: %1 of %2 files are not "
                                                     "converted yet. Continue converting them?")
                                          .arg(left)
                                          .arg(state.rows.size()),
                                      caption(), MessageButtons::YesNo, MessageIcon::Question);
    if (answer != kAnswerYes) {
        state.ended = true;
        WriteBatchState(found->path, state);
        return false;
    }

    ConverterContext& ctx = window.context();
    ctx.settings = *settings;
    state.settings = *settings;
    for (const BatchRow& r : state.rows) {
        if (r.progress == RowProgress::Running) {
            std::error_code ec;
            fs::remove(r.output, ec);
            removeOrphanedTemporaries(r.output);
        }
        if (r.progress == RowProgress::Done)
            continue;
        ctx.sources.staging() = r.source();
        window.sourceList().AppendRow(QString::fromStdString(r.path), QString::fromStdString(r.subfolder));
    }
    if (auto* edit = qobject_cast<QLineEdit*>(window.control(ids::OutputFolderEdit)))
        edit->setText(QString::fromStdString(ctx.settings.outputFolder));
    if (auto* format = qobject_cast<QComboBox*>(window.control(ids::FormatCombo))) {
        QSignalBlocker block(format);
        format->setCurrentIndex(ctx.settings.outputFormat);
    }
    window.UpdateTvModeCombo();
    window.UpdateAspectCombo();
    window.resumeBatch(std::move(*found));
    return true;
}

void offerToResumeAtStart(CConverterDlg& window)
{
    resumeThenAddAtStart(window, {});
}

void resumeThenAddAtStart(CConverterDlg& window, const QStringList& arguments)
{
    QStringList files;
    for (const QString& arg : arguments)
        files << QFileInfo(arg).absoluteFilePath();
    // Both need the window's loop running. One call, not two queued ones:
    // the add must not begin while the question is open, and a Yes must
    // not convert the rows the add brings.
    QPointer<CConverterDlg> target = &window;
    QMetaObject::invokeMethod(
        &window,
        [target, files] {
            if (!target)
                return;
            const bool shown = target->isVisible();
            offerToResumeBatch(*target);
            // Closed during the resumed batch: nothing more starts.
            if (!target || files.isEmpty() || (shown && !target->isVisible()))
                return;
            target->sourceList().addPaths(files);
        },
        Qt::QueuedConnection);
}

}  // namespace quelvo
