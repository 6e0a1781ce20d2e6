/*
 * Builds the main window from its control template and routes every button, combo, shortcut and
 * menu choice through onCommand, which looks the id up in kCommands. Settings are read from the
 * program directory and then overlaid from the settings directory, and are written once when the
 * window is destroyed. While files are being probed, commands marked in the table are refused.
 * commandDepth_ counts the commands still on the stack. A close asked for while the encoder runs
 * or an add is busy stops that work and sets pendingClose_. closeWhenIdle then carries the close
 * out once the depth is back at zero, or once an add ends.
 */
#include "ui/CConverterDlg.h"

#include <QCloseEvent>
#include <QComboBox>
#include <QContextMenuEvent>
#include <QDir>
#include <QKeyEvent>
#include <QLineEdit>
#include <QPushButton>
#include <QShortcut>
#include <QTreeWidget>

#include "app/AppInfo.h"
#include "controls/CImageButton.h"
#include "encoding/CProgressDlg.h"
#include "encoding/ConversionRun.h"
#include "encoding/ProgressReporter.h"
#include "platform/Resources.h"
#include "platform/SettingsLocation.h"
#include "platform/UiServices.h"
#include "settings/COutputSettingsDlg.h"
#include "settings/ChoiceLists.h"
#include "sources/SourceListPanel.h"
#include "ui/HelpCommands.h"
#include "ui/MainWindowIds.h"
#include "ui/MainWindowTemplate.h"

namespace quelvo {

// One row of the command table: onCommand calls operation on this window when a control reports
// id.
struct CConverterDlg::Command {
    int id;
    void (CConverterDlg::*operation)();
    bool refusedWhileProbing;  // changes the list or starts an encoder run
};

// The command table: every id that reaches an operation.
const CConverterDlg::Command CConverterDlg::kCommands[] = {
    {ids::Add, &CConverterDlg::addFiles, true},
    {ids::SmallAdd, &CConverterDlg::addFiles, true},
    {ids::MenuAddFiles, &CConverterDlg::addFiles, true},
    {ids::MenuAddFolder, &CConverterDlg::addFolder, true},
    {ids::SmallRemove, &CConverterDlg::removeSelected, true},
    {ids::MenuRemove, &CConverterDlg::removeSelected, true},
    {ids::SmallUp, &CConverterDlg::moveUp, true},
    {ids::MenuMoveUp, &CConverterDlg::moveUp, true},
    {ids::SmallDown, &CConverterDlg::moveDown, true},
    {ids::MenuMoveDown, &CConverterDlg::moveDown, true},
    {ids::ChangeFolder, &CConverterDlg::ChooseOutputFolder, false},
    {ids::Help, &CConverterDlg::runHelpMenu, false},
    {ids::HelpContent, &CConverterDlg::helpContents, false},
    {ids::HelpAbout, &CConverterDlg::helpAbout, false},
    {ids::HelpHomePage, &CConverterDlg::homePage, false},
    {ids::HelpTipOfTheDay, &CConverterDlg::tipOfTheDay, false},
    {ids::Convert, &CConverterDlg::convertAll, true},
    {ids::ConvertButton, &CConverterDlg::convertAll, true},
    {ids::Settings, &CConverterDlg::OpenOutputSettings, true},
    {ids::SettingsButton, &CConverterDlg::OpenOutputSettings, true},
    {ids::FormatCombo, &CConverterDlg::OnFormatChanged, false},
    {ids::TvModeCombo, &CConverterDlg::OnTvModeChanged, false},
    {ids::AspectCombo, &CConverterDlg::OnAspectChanged, false},
};

namespace {

// How setUpImageButtons dresses one image button; size is used for both width and height.
struct ImageButtonSetUp {
    int id;
    int icon;
    int size;  // 0: the icon's own size
    const char* tip;
};
const ImageButtonSetUp kImageButtons[] = {
    {ids::Convert, 162, 48, "Start converting"},
    {ids::Settings, 165, 48, "Settings..."},
    {ids::Add, 160, 48, "Add video files to the list"},
    {ids::Help, 150, 0, "About,help,home page,tip of the day."},
    {ids::SmallAdd, 145, 0, "Add video files to the list"},
    {ids::SmallRemove, 146, 0, "Remove the selected video file"},
    {ids::SmallUp, 147, 0, "Move the selected video file up"},
    {ids::SmallDown, 148, 0, "Move the selected video file down"},
};

// The ranges are inclusive, so any id numbered between Convert and Help, or between SmallAdd and
// SmallDown, is built as a CImageButton by the template builder.
bool isImageButton(int id)
{
    return id == ids::ChangeFolder || (id >= ids::Convert && id <= ids::Help) ||
           (id >= ids::SmallAdd && id <= ids::SmallDown);
}

void fillCombo(QComboBox* combo, const ChoiceList& list)
{
    // Blocked so that clearing and reselecting emit no change signals while the list is rebuilt.
    QSignalBlocker block(combo);
    combo->clear();
    for (const auto& item : list.items)
        combo->addItem(QString::fromStdString(item));
    // A selection of -1 leaves the combo with nothing selected.
    combo->setCurrentIndex(list.selection);
    combo->setEnabled(list.enabled);
}

}  // namespace

// ctx_ is declared before encoder_, so it is already constructed when encoder_ receives it.
CConverterDlg::CConverterDlg(QWidget* parent, const std::string& programDirectory)
    : QDialog(parent), encoder_(ctx_, this)
{
    // Construction: the window icon and the settings.
    ctx_.programDirectory = programDirectory.empty() ? ProgramDirectory() : programDirectory;
    setWindowIcon(iconResource(ids::ProgramIcon));
    settingsDirectory_ = settingsFolder(ctx_.programDirectory);
    // version.ini belongs to the program; option.ini to wherever the settings stay.
    LoadOptions(ctx_.programDirectory, ctx_.settings, ctx_.versionText);
    // The second load overlays option.ini from the settings folder; its version text is thrown
    // away, so the version always comes from the program directory.
    if (settingsDirectory_ != ctx_.programDirectory) {
        std::string unused;
        LoadOptions(settingsDirectory_, ctx_.settings, unused);
    }

    // Initialisation: controls from template 102.
    buildDialog(this, mainWindowTemplate(), [](const ControlTemplate& c, QWidget* parent) -> QWidget* {
        return isImageButton(c.id) ? CImageButton::fromTemplate(c, parent) : nullptr;
    });
    formatCombo_ = quelvo::control<QComboBox>(this, ids::FormatCombo);
    tvCombo_ = quelvo::control<QComboBox>(this, ids::TvModeCombo);
    aspectCombo_ = quelvo::control<QComboBox>(this, ids::AspectCombo);
    folderEdit_ = quelvo::control<QLineEdit>(this, ids::OutputFolderEdit);
    for (const auto& name : formatNames())
        formatCombo_->addItem(QString::fromStdString(name));
    tvCombo_->addItems({QStringLiteral("NTSC"), QStringLiteral("PAL")});

    // Every button and combo reports its id to the command table.
    for (QWidget* w : findChildren<QWidget*>(QString(), Qt::FindDirectChildrenOnly)) {
        const int id = controlId(w);
        if (auto* b = qobject_cast<QPushButton*>(w))
            connect(b, &QPushButton::clicked, this, [this, id] { onCommand(id); });
        else if (auto* cb = qobject_cast<QComboBox*>(w))
            connect(cb, &QComboBox::activated, this, [this, id] { onCommand(id); });
    }

    setUpImageButtons();
    auto* listView = quelvo::control<QTreeWidget>(this, ids::SourceListView);
    // Created after the wiring; busyProbing checks list_ for null, so a command arriving before
    // this line is not refused.
    list_ = std::make_unique<SourceListPanel>(ctx_, listView, encoder_, this);
    // An add from the command line or a drop runs outside any command: a
    // close asked for meanwhile is carried out when it returns.
    connect(list_.get(), &SourceListPanel::addEnded, this, [this] {
        if (commandDepth_ == 0 && pendingClose_)
            closeWhenIdle(pendingClose_ == 1);
    });
    auto* addFolderKeys = new QShortcut(QKeySequence(QString::fromUtf8(SourceListPanel::kAddFolderKeys)), this);
    connect(addFolderKeys, &QShortcut::activated, this, [this] { onCommand(ids::MenuAddFolder); });
    connect(listView, &QWidget::customContextMenuRequested, this, [this](const QPoint&) {
        // ShowListMenu returns 0 when nothing was chosen, and then no command is sent.
        if (int command = list_->ShowListMenu())
            onCommand(command);
    });

    // framePresetIndex_ is still -1 here, so startupFrameSize gets that value for the initial
    // target size.
    const FrameSize start = startupFrameSize(framePresetIndex_);
    ctx_.params.targetWidth = start.width;
    ctx_.params.targetHeight = start.height;
    folderEdit_->setText(QString::fromStdString(ctx_.settings.outputFolder));
    // A typed folder is kept as a chosen one is, through to the option file.
    connect(folderEdit_, &QLineEdit::textEdited, this,
            [this](const QString& text) { ctx_.settings.outputFolder = text.toStdString(); });
    ctx_.sources.totalDuration = 0;

    // Parented to the window but deleted explicitly in the destructor, before the settings are
    // saved.
    progress_ = new CProgressDlg(this);
    reporter_ = std::make_unique<ProgressReporter>(ctx_, *progress_, this);
    encoder_.setProgressSink([this](double position) { return reporter_->ReportSink(1, position); });
    run_ = std::make_unique<ConversionRun>(ctx_, encoder_, *progress_, this,
                                           [this] { return folderEdit_->text(); });

    {
        // Blocked so the initial selection raises no change signals while the rest of the window
        // is still being set up.
        QSignalBlocker block(formatCombo_);
        formatCombo_->setCurrentIndex(ctx_.settings.outputFormat);
    }
    UpdateTvModeCombo();
    UpdateAspectCombo();
}

CConverterDlg::~CConverterDlg()
{
    // Nulled after deletion so nothing reaches the deleted progress window through this pointer.
    delete progress_;
    progress_ = nullptr;
    saveSettings();
}

void CConverterDlg::setBatchObserver(BatchObserver* observer)
{
    run_->setObserver(observer);
}

void CConverterDlg::setUpImageButtons()
{
    // A button the template did not create is skipped rather than dereferenced.
    for (const auto& b : kImageButtons) {
        auto* button = quelvo::control<CImageButton>(this, b.id);
        if (!button)
            continue;
        button->SetIconResource(b.icon, b.size, b.size);
        button->SetTipText(QString::fromUtf8(b.tip), true);
        button->UseParentBackground(false);
        button->SetIconPlacement(1, true);
    }
}

QWidget* CConverterDlg::control(int id) const
{
    return controlById(this, id);
}

bool CConverterDlg::busyProbing() const
{
    return list_ && list_->busy();
}

bool CConverterDlg::onCommand(int id)
{
    for (const Command& c : kCommands) {
        if (c.id != id)
            continue;
        if (c.refusedWhileProbing && busyProbing())
            return false;
        // Depth brackets the operation so nested commands are counted. For example, runHelpMenu
        // picks About: depth goes 1→2→1 with no close, and only when the outer call returns to 0
        // is a pending close carried out.
        ++commandDepth_;
        (this->*c.operation)();
        --commandDepth_;
        if (commandDepth_ == 0 && pendingClose_)
            closeWhenIdle(pendingClose_ == 1);
        return true;
    }
    // OK and Cancel are not in the table; they go through accept and reject, so running work is
    // stopped first.
    if (id == kIdOk) {
        accept();
        return true;
    }
    if (id == kIdCancel) {
        reject();
        return true;
    }
    return false;
}

// Refused while probing, as Convert is; the run is bracketed like a command so a close asked for
// during it waits until it returns.
void CConverterDlg::resumeBatch(UnfinishedBatch batch)
{
    if (busyProbing())
        return;
    ++commandDepth_;
    run_->ResumeBatch(std::move(batch));
    --commandDepth_;
    if (commandDepth_ == 0 && pendingClose_)
        closeWhenIdle(pendingClose_ == 1);
}

void CConverterDlg::onSysCommand(int id)
{
    if (isAboutSystemCommand(id))
        helpAbout();
}

void CConverterDlg::addFiles() { list_->AddFiles(); }
void CConverterDlg::addFolder() { list_->AddFolder(); }
void CConverterDlg::removeSelected() { list_->RemoveSelected(); }
void CConverterDlg::moveUp() { list_->MoveSelectedUp(); }
void CConverterDlg::moveDown() { list_->MoveSelectedDown(); }
void CConverterDlg::convertAll() { run_->ConvertAll(); }
void CConverterDlg::helpContents() { showHelpContents(); }
void CConverterDlg::helpAbout() { showAbout(this, ctx_.versionText); }
void CConverterDlg::homePage() { openHomePage(); }
void CConverterDlg::tipOfTheDay() { showTipOfTheDay(this); }

void CConverterDlg::runHelpMenu()
{
    if (int command = showHelpMenu(this))
        onCommand(command);
}

void CConverterDlg::OnFormatChanged()
{
    ctx_.settings.outputFormat = formatCombo_->currentIndex();
    UpdateTvModeCombo();
    UpdateAspectCombo();
}

void CConverterDlg::OnTvModeChanged()
{
    ctx_.settings.tvMode = tvCombo_->currentIndex();
}

void CConverterDlg::OnAspectChanged()
{
    storeQuickAspect(ctx_.settings, aspectCombo_->currentIndex());
}

void CConverterDlg::UpdateTvModeCombo()
{
    QSignalBlocker block(tvCombo_);
    // An index outside the list clears the selection. For example, tvMode 2 with the two items
    // NTSC and PAL gives -1.
    tvCombo_->setCurrentIndex(ctx_.settings.tvMode >= 0 && ctx_.settings.tvMode < tvCombo_->count()
                                  ? ctx_.settings.tvMode
                                  : -1);
    tvCombo_->setEnabled(tvModeEnabled(ctx_.settings.outputFormat));
}

void CConverterDlg::UpdateAspectCombo()
{
    fillCombo(aspectCombo_, quickAspectChoices(ctx_.settings));
}

void CConverterDlg::ChooseOutputFolder()
{
    // The folder already typed, cut to 255 characters, is offered as the starting point.
    FolderRequest request{this, QStringLiteral("Select a temporary folder"), folderEdit_->text().left(255)};
    std::optional<QString> chosen = showFolderChooser(request);
    if (!chosen || chosen->isEmpty())
        return;
    QString folder = QDir::toNativeSeparators(*chosen);
    // Ends with a separator, so outputFolder always does after a choice made here.
    if (!folder.endsWith(QDir::separator()))
        folder += QDir::separator();
    folderEdit_->setText(folder);
    ctx_.settings.outputFolder = folder.toStdString();
}

void CConverterDlg::OpenOutputSettings()
{
    COutputSettingsDlg dialog(ctx_.settings, this);
    // A cancelled dialog leaves the combos untouched; after OK they are refreshed from
    // ctx_.settings.
    if (dialog.exec() != QDialog::Accepted)
        return;
    {
        QSignalBlocker block(formatCombo_);
        formatCombo_->setCurrentIndex(ctx_.settings.outputFormat);
    }
    UpdateTvModeCombo();
    UpdateAspectCombo();
}

void CConverterDlg::saveSettings()
{
    // The saves_ counter keeps the settings from being written more than once.
    if (saves_ > 0)
        return;
    ++saves_;
    // A folder that cannot be created or a failed write is noted with the option file's path.
    if (!ensureFolder(settingsDirectory_) || !SaveOptions(settingsDirectory_, ctx_.settings))
        noteWriteFailure(settingsDirectory_ + "option.ini");
}

void CConverterDlg::closeWhenIdle(bool accepted)
{
    // Cleared first, so a later check of pendingClose_ finds no close still pending.
    pendingClose_ = 0;
    if (accepted)
        QDialog::accept();
    else
        QDialog::reject();
}

// how is 1 for accept and 2 for reject. Returns false when nothing runs, and the caller then
// closes at once.
bool CConverterDlg::closeAfterRunningWork(int how)
{
    if (!encoder_.running() && !list_->busy())
        return false;
    // Closing in the middle of a file stops the encoder first, without the
    // stop question and without adding or converting further files; the
    // window closes when the interrupted command has returned.
    pendingClose_ = how;
    // The progress window is told to stop without asking, adding is stopped, and the encoder is
    // terminated. The true return keeps the caller from closing now; the close happens when the
    // interrupted command returns.
    progress_->requestStopWithoutQuestion();
    list_->stopAdding();
    encoder_.terminate();
    return true;
}

void CConverterDlg::accept()
{
    if (!closeAfterRunningWork(1))
        QDialog::accept();
}

void CConverterDlg::reject()
{
    if (!closeAfterRunningWork(2))
        QDialog::reject();
}

void CConverterDlg::keyPressEvent(QKeyEvent* e)
{
    // Return and Enter never reach QDialog, so they cannot close the window by themselves.
    if (e->key() == Qt::Key_Return || e->key() == Qt::Key_Enter) {
        // Enter ends the typing of a folder; it must not close the window
        // and lose the list.
        if (focusWidget() == folderEdit_)
            return;
        // A focused push button takes Enter as a click, which routes its own id.
        if (auto* b = qobject_cast<QPushButton*>(focusWidget())) {
            b->click();
            return;
        }
        // defaultCommand_ becomes -1 once an image button moves under the pointer; onCommand then
        // finds no entry and returns false.
        onCommand(defaultCommand_);
        return;
    }
    if (e->key() == Qt::Key_Escape) {
        reject();
        return;
    }
    QDialog::keyPressEvent(e);
}

void CConverterDlg::closeEvent(QCloseEvent* e)
{
    // The close box goes through reject, so a running file is stopped and the close waits for the
    // command to return.
    e->ignore();
    reject();
}

void CConverterDlg::contextMenuEvent(QContextMenuEvent* e)
{
    // Our stand-in for the window's system menu.
    static const MenuItem items[] = {{kSysCmdAbout, kAboutMenuText}};
    static const MenuTemplate menu = {0, "System", items};
    if (int command = showPopupMenu(PopupRequest{this, &menu, e->globalPos(), false}))
        onSysCommand(command);
}

void CConverterDlg::customEvent(QEvent* e)
{
    // An image button under the pointer takes the default-button role, as the
    // dialog manager would make it: Enter then sends a command nobody routes.
    if (e->type() == ImageButtonMoveEvent::kType)
        defaultCommand_ = -1;
    QDialog::customEvent(e);
}

}  // namespace quelvo
