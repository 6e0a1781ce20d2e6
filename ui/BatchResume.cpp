#include "ui/BatchResume.h"

#include <QComboBox>
#include <QLineEdit>
#include <QPointer>

#include <filesystem>
#include <string>
#include <system_error>

#include "app/AppInfo.h"
#include "encoding/BatchState.h"
#include "platform/UiServices.h"
#include "settings/OutputSettings.h"
#include "sources/SourceListPanel.h"
#include "ui/CConverterDlg.h"
#include "ui/MainWindowIds.h"

namespace quelvo {

namespace fs = std::filesystem;

namespace {

// The output of a row cut off while it was written, and the encoder's
// temporary file beside it, whatever process number it carried.
void removeUnfinished(const std::string& output)
{
    if (output.empty())
        return;
    std::error_code ec;
    fs::remove(output, ec);
    const fs::path folder = fs::path(output).parent_path();
    for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
        const std::string name = it->path().filename().string();
        if (name.starts_with(".brantixenc-") && name.ends_with(".part"))
            fs::remove(it->path(), ec);
    }
}

}  // namespace

bool offerToResumeBatch(CConverterDlg& window)
{
    const std::string folder = BatchStateFolder();
    const std::string path = BatchStatePath(folder);
    std::optional<BatchState> state = ReadBatchState(path);
    if (!state || state->ended)
        return false;
    int left = 0;
    for (const BatchRow& r : state->rows)
        left += r.progress != RowProgress::Done;
    // Nothing left to do: the batch ended in all but its last word.
    const bool ask = left > 0;
    const int answer = ask ? showMessageBox(window.isVisible() ? &window : nullptr,
                                            QStringLiteral("The last batch did not end: %1 of %2 files are not "
                                                           "converted yet. Continue converting them?")
                                                .arg(left)
                                                .arg(state->rows.size()),
                                            QString::fromStdString(ApplicationName()), MessageButtons::YesNo,
                                            MessageIcon::Question)
                           : kAnswerNo;
    if (answer != kAnswerYes) {
        state->ended = true;
        WriteBatchState(path, *state);
        return false;
    }

    ConverterContext& ctx = window.context();
    std::string unused;
    LoadOptions(folder, ctx.settings, unused);
    for (const BatchRow& r : state->rows) {
        if (r.progress == RowProgress::Running)
            removeUnfinished(r.output);
        if (r.progress == RowProgress::Done)
            continue;
        SourceList& list = ctx.sources;
        list.fitTables();
        const auto slot = static_cast<size_t>(list.count);
        list.durationSeconds[slot] = r.durationSeconds;
        list.frameWidth[slot] = r.frameWidth;
        list.frameHeight[slot] = r.frameHeight;
        list.frameRate[slot] = r.frameRate;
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
    window.onCommand(ids::Convert);
    return true;
}

void offerToResumeAtStart(CConverterDlg& window)
{
    QPointer<CConverterDlg> target = &window;
    QMetaObject::invokeMethod(
        &window,
        [target] {
            if (target)
                offerToResumeBatch(*target);
        },
        Qt::QueuedConnection);
}

}  // namespace quelvo
