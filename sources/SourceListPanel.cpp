#include "sources/SourceListPanel.h"

#include <QContextMenuEvent>
#include <QCursor>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFileInfo>
#include <QGuiApplication>
#include <QHeaderView>
#include <QKeyEvent>
#include <QMimeData>
#include <QTreeWidget>
#include <QUrl>

#include <algorithm>
#include <utility>
#include <vector>

#include "app/AppInfo.h"
#include "encoding/EncoderInterface.h"
#include "platform/Skin.h"
#include "sources/FolderWalk.h"
#include "sources/SourceAdd.h"
#include "ui/MainWindowIds.h"

namespace quelvo {

namespace {

struct Column {
    const char* header;
    int width;
    Qt::Alignment alignment;
};
const Column kColumns[] = {
    {" Number", 90, Qt::AlignLeft | Qt::AlignVCenter},
    {"  File path", 360, Qt::AlignLeft | Qt::AlignVCenter},
    {"   Duration", 122, Qt::AlignHCenter | Qt::AlignVCenter},
};
constexpr int kNumberColumn = 0;
constexpr int kPathColumn = 1;
constexpr int kDurationColumn = 2;

const MenuItem kListMenuItems[] = {
    {ids::MenuAddFiles, "Add video files to list"},
    {ids::MenuAddFolder, "Add Folder...\tCtrl+Shift+O"},
    {ids::MenuRemove, "Remove video file from list"},
    {ids::MenuMoveUp, "Move up"},
    {ids::MenuMoveDown, "Move down"},
};
const MenuTemplate kListMenu = {ids::ListMenu, "Edit", kListMenuItems};

QString numberText(int row)
{
    return QStringLiteral("          %1").arg(row + 1);
}

QString caption()
{
    return QString::fromStdString(ApplicationName());
}

QStringList localFiles(const QMimeData* mime)
{
    QStringList files;
    if (!mime || !mime->hasUrls())
        return files;
    for (const QUrl& url : mime->urls())
        if (url.isLocalFile())
            files << url.toLocalFile();
    return files;
}

}  // namespace

const MenuTemplate& sourceListMenu()
{
    return kListMenu;
}

std::span<const std::string> videoExtensions()
{
    // What a folder adds is what the dialog shows first.
    static const std::vector<std::string> extensions =
        PatternExtensions(videoFileFilters().front().patterns.toStdString());
    return extensions;
}

std::span<const FileFilter> videoFileFilters()
{
    // The four rows of the older sources, then today's families; the first
    // row is every family's patterns together, so that it can never miss
    // one, and the last row every file. The dialog matches patterns without
    // regard to case, so CAMERA.MP4 passes *.mp4.
    static const FileFilter kFamilies[] = {
        {QStringLiteral("AVI file (*.AVI,*.DivX,*.div,*.Xvid)"), QStringLiteral("*.avi;*.divx;*.div;*.xvid")},
        {QStringLiteral("MPEG file (*.MPEG,*.MPG,*.DAT)"), QStringLiteral("*.mpeg;*.mpg;*.dat")},
        {QStringLiteral("WMV file (*.WMV,*.ASF,*.ASX)"), QStringLiteral("*.wmv;*.asf;*.asx")},
        {QStringLiteral("MP4 file (*.MP4,*.M4V,*.MOV)"), QStringLiteral("*.mp4;*.m4v;*.mov")},
        {QStringLiteral("MKV file (*.MKV,*.WebM)"), QStringLiteral("*.mkv;*.webm")},
        {QStringLiteral("DVD file (*.VOB,*.M2V)"), QStringLiteral("*.vob;*.m2v")},
        {QStringLiteral("MPEG-TS file (*.TS,*.MTS,*.M2TS)"), QStringLiteral("*.ts;*.mts;*.m2ts")},
        {QStringLiteral("FLV file (*.FLV)"), QStringLiteral("*.flv")},
        {QStringLiteral("3GP file (*.3GP,*.3G2)"), QStringLiteral("*.3gp;*.3g2")},
        {QStringLiteral("Ogg file (*.OGV,*.OGG)"), QStringLiteral("*.ogv;*.ogg")},
        {QStringLiteral("DV file (*.DV)"), QStringLiteral("*.dv")},
        {QStringLiteral("MXF file (*.MXF)"), QStringLiteral("*.mxf")},
    };
    static const std::vector<FileFilter> filters = [] {
        QStringList all;
        for (const FileFilter& f : kFamilies)
            for (const QString& pattern : f.patterns.split(u';'))
                if (!all.contains(pattern))
                    all << pattern;
        std::vector<FileFilter> rows{{QStringLiteral("All support files"), all.join(u';')}};
        rows.insert(rows.end(), std::begin(kFamilies), std::end(kFamilies));
        rows.push_back({QStringLiteral("All files (*)"), QStringLiteral("*")});
        return rows;
    }();
    return filters;
}

SourceListPanel::SourceListPanel(ConverterContext& context, QTreeWidget* list,
                                 EncoderInterface& encoder, QWidget* mainWindow)
    : context_(context), list_(list), encoder_(encoder), mainWindow_(mainWindow)
{
    list_->setSelectionMode(QAbstractItemView::SingleSelection);
    list_->setSelectionBehavior(QAbstractItemView::SelectRows);
    list_->setColumnCount(static_cast<int>(std::size(kColumns)));
    QTreeWidgetItem* header = list_->headerItem();
    for (int c = 0; c < static_cast<int>(std::size(kColumns)); ++c) {
        header->setText(c, QString::fromUtf8(kColumns[c].header));
        header->setTextAlignment(c, kColumns[c].alignment);
        list_->setColumnWidth(c, kColumns[c].width);
    }
    list_->setContextMenuPolicy(Qt::CustomContextMenu);
    list_->setAcceptDrops(true);
    list_->viewport()->setAcceptDrops(true);
    list_->viewport()->installEventFilter(this);
    list_->installEventFilter(this);
}

SourceListPanel::~SourceListPanel()
{
    if (add_) {
        delete add_;
        QGuiApplication::restoreOverrideCursor();
    }
}

bool SourceListPanel::blocked() const
{
    return busy_ || encoder_.running();
}

int SourceListPanel::firstSelectedRow() const
{
    for (int i = 0; i < list_->topLevelItemCount(); ++i)
        if (list_->topLevelItem(i)->isSelected())
            return i;
    return -1;
}

void SourceListPanel::renumber(int from)
{
    for (int i = from; i < context_.sources.count && i < list_->topLevelItemCount(); ++i)
        list_->topLevelItem(i)->setText(kNumberColumn, numberText(i));
}

void SourceListPanel::AppendRow(const QString& path, const QString& subfolder)
{
    SourceList& sources = context_.sources;
    const int row = sources.count;
    const auto seconds = static_cast<long long>(sources.staging().durationSeconds);
    if (!sources.appendRow(path.toStdString(), subfolder.toStdString()))
        return;
    auto* item = new QTreeWidgetItem;
    item->setText(kNumberColumn, numberText(row));
    item->setText(kPathColumn, path);
    item->setText(kDurationColumn, QString::fromStdString(TimeText(seconds)));
    for (int c = 0; c < static_cast<int>(std::size(kColumns)); ++c)
        item->setTextAlignment(c, kColumns[c].alignment);
    list_->insertTopLevelItem(row, item);
}

void SourceListPanel::RemoveSelected()
{
    SourceList& sources = context_.sources;
    if (blocked() || sources.count == 0)
        return;
    const int s = firstSelectedRow();
    if (s < 0)
        return;
    delete list_->takeTopLevelItem(s);
    sources.removeRow(s);
    renumber(s);
    // The view moves the current row (and with it the selection) to a
    // neighbour of the removed one; only the row that took its place may be
    // selected, and after the last row none.
    list_->clearSelection();
    list_->selectionModel()->clearCurrentIndex();
    if (s < sources.count) {
        list_->topLevelItem(s)->setSelected(true);
        list_->setFocus();
    }
}

void SourceListPanel::MoveSelectedUp()
{
    move(-1);
}

void SourceListPanel::MoveSelectedDown()
{
    move(+1);
}

void SourceListPanel::move(int step)
{
    const int count = context_.sources.count;
    if (blocked() || count < 2)
        return;
    const int s = firstSelectedRow();
    if (s < 0) {
        showMessageBox(mainWindow_, QStringLiteral("No item was selected!"), QStringLiteral("Warning"));
        return;
    }
    const int neighbour = s + step;
    if (neighbour < 0 || neighbour >= count) {
        list_->setFocus();
        return;
    }
    SwapRows(s, neighbour);
}

void SourceListPanel::SwapRows(int a, int b)
{
    QTreeWidgetItem* rowA = list_->topLevelItem(a);
    QTreeWidgetItem* rowB = list_->topLevelItem(b);
    if (!rowA || !rowB || !context_.sources.swapRows(a, b))
        return;
    // The number column stays: numbers belong to positions, not files.
    for (int c : {kPathColumn, kDurationColumn}) {
        const QString textA = rowA->text(c);
        rowA->setText(c, rowB->text(c));
        rowB->setText(c, textA);
    }
    rowB->setSelected(true);
    list_->scrollToItem(rowB, QAbstractItemView::EnsureVisible);
    rowA->setSelected(false);
    list_->setCurrentItem(rowB, 0, QItemSelectionModel::NoUpdate);
    list_->setFocus();
}

int SourceListPanel::ShowListMenu()
{
    const bool fromKeyboard = std::exchange(keyboardMenu_, false);
    return ShowListMenu(fromKeyboard ? keyboardMenuPoint() : QCursor::pos());
}

QPoint SourceListPanel::keyboardMenuPoint() const
{
    // The pointer may be anywhere on the screen; the menu belongs where the
    // keyboard's attention is.
    const int s = firstSelectedRow();
    if (s < 0)
        return list_->mapToGlobal(QPoint(0, 0));
    QTreeWidgetItem* item = list_->topLevelItem(s);
    list_->scrollToItem(item, QAbstractItemView::EnsureVisible);
    const QRect row = list_->visualItemRect(item);
    return list_->viewport()->mapToGlobal(QPoint(row.left(), row.bottom()));
}

int SourceListPanel::ShowListMenu(QPoint screenPos)
{
    QWidget* anchor = mainWindow_ ? mainWindow_ : list_;
    if (screenPos == QPoint(-1, -1))
        screenPos = anchor->mapToGlobal(QPoint(5, 5));
    return skinTrackPopupMenu(PopupRequest{anchor->window(), &kListMenu, screenPos});
}

void SourceListPanel::AddFiles()
{
    if (blocked())
        return;
    FileOpenRequest request;
    request.owner = mainWindow_;
    request.title = QStringLiteral("Import video files");
    request.filters = videoFileFilters();
    request.selectedFilter = 0;
    request.multiSelect = true;
    const std::optional<QStringList> chosen = showOpenFilesDialog(request);
    if (!chosen)
        return;
    addPaths(*chosen);
}

void SourceListPanel::AddFolder()
{
    if (blocked())
        return;
    FolderRequest request{mainWindow_, QStringLiteral("Import a video folder"), QString()};
    const std::optional<QString> chosen = showFolderChooser(request);
    if (!chosen || chosen->isEmpty())
        return;
    addPaths({*chosen});
}

void SourceListPanel::addPaths(const QStringList& paths)
{
    if (blocked())
        return;
    // Each add tells why the encoder could not be started, once.
    encoder_.resetStartFailureNotice();
    busy_ = true;
    QGuiApplication::setOverrideCursor(Qt::WaitCursor);
    const std::span<const std::string> extensions = videoExtensions();
    add_ = new SourceAdd(context_, encoder_, {extensions.begin(), extensions.end()}, this);
    connect(add_, &SourceAdd::rowProbed, this,
            [this](const QString& path, const QString& subfolder, const ProbeRecord& record) {
                record.storeInto(context_.sources);
                AppendRow(path, subfolder);
            });
    connect(add_, &SourceAdd::finished, this, &SourceListPanel::addFinished);
    add_->start(paths);
}

void SourceListPanel::stopAdding()
{
    if (add_)
        add_->stop();
}

void SourceListPanel::endAdding()
{
    if (add_)
        add_->end();
}

bool SourceListPanel::walking() const
{
    return add_ && add_->walking();
}

void SourceListPanel::addFinished()
{
    SourceAdd* add = std::exchange(add_, nullptr);
    // Deleted once the signal that brought us here has returned.
    add->deleteLater();
    busy_ = false;
    QGuiApplication::restoreOverrideCursor();
    // The window is closing: nothing more to say.
    if (!add->stopped()) {
        for (const QString& message : add->messages())
            showMessageBox(mainWindow_, message, caption());
        // Once for the whole add, however many there were.
        const QStringList& outside = add->outside();
        if (!outside.isEmpty())
            showLongMessage(mainWindow_,
                            outside.size() == 1
                                ? QStringLiteral("1 link leads out of the added folder and was not followed:")
                                : QStringLiteral("%1 links lead out of the added folder and were not followed:")
                                      .arg(outside.size()),
                            outside, caption(), MessageIcon::Information);
    }
    emit addEnded();
}

bool SourceListPanel::eventFilter(QObject* watched, QEvent* event)
{
    // The menu request that follows comes from the Menu key or Shift+F10
    // (sent to the focused list) or from the mouse (sent to the viewport).
    if (event->type() == QEvent::ContextMenu && (watched == list_ || watched == list_->viewport()))
        keyboardMenu_ = static_cast<QContextMenuEvent*>(event)->reason() == QContextMenuEvent::Keyboard;
    // X11 turns the Menu key into a menu request, but not Shift+F10.
    if (event->type() == QEvent::KeyPress && watched == list_) {
        const auto* key = static_cast<QKeyEvent*>(event);
        // Esc in the list that fills ends the add; the window stays.
        if (key->key() == Qt::Key_Escape && busy_) {
            endAdding();
            return true;
        }
        if (key->key() == Qt::Key_F10 && key->modifiers() == Qt::ShiftModifier) {
            QContextMenuEvent menu(QContextMenuEvent::Keyboard, QPoint(0, 0), list_->mapToGlobal(QPoint(0, 0)));
            QCoreApplication::sendEvent(list_, &menu);
            return true;
        }
    }
    if (watched != list_->viewport())
        return QObject::eventFilter(watched, event);
    switch (event->type()) {
    case QEvent::DragEnter:
    case QEvent::DragMove: {
        auto* drag = static_cast<QDropEvent*>(event);
        if (!blocked() && !localFiles(drag->mimeData()).isEmpty())
            drag->acceptProposedAction();
        else
            drag->ignore();
        return true;
    }
    case QEvent::Drop: {
        auto* drop = static_cast<QDropEvent*>(event);
        const QStringList files = localFiles(drop->mimeData());
        if (files.isEmpty() || blocked()) {
            drop->ignore();
            return true;
        }
        drop->acceptProposedAction();
        // Probing waits for encoder runs; the drag source gets its answer first.
        QMetaObject::invokeMethod(this, [this, files] { addPaths(files); }, Qt::QueuedConnection);
        return true;
    }
    default:
        return QObject::eventFilter(watched, event);
    }
}

}  // namespace quelvo
