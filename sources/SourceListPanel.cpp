#include "sources/SourceListPanel.h"

#include <QContextMenuEvent>
#include <QCursor>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QEventLoop>
#include <QFileInfo>
#include <QGuiApplication>
#include <QHeaderView>
#include <QKeyEvent>
#include <QMimeData>
#include <QTreeWidget>
#include <QUrl>

#include <algorithm>
#include <array>
#include <deque>
#include <functional>
#include <memory>
#include <utility>
#include <vector>

#include "app/AppInfo.h"
#include "encoding/CommandLine.h"
#include "encoding/EncoderInterface.h"
#include "encoding/OutputPaths.h"
#include "protocol/ReportProtocol.h"
#include "platform/Skin.h"
#include "sources/FolderWalk.h"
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

QString loadFailed(const QString& path)
{
    return QStringLiteral("Load file %1 failed.").arg(path);
}

// Why a path cannot be handed to the encoder, or empty when it can: the
// argument string quotes it, so a double quote would end it early and let
// the rest of the name pass as options.
QString pathRefusal(const QString& path)
{
    const std::string text = path.toStdString();
    if (text.size() > kMaxPathLength)
        // The limit counts the bytes of the path as the system stores it;
        // a letter outside ASCII takes two or more.
        return loadFailed(path) + QStringLiteral(" Its path is longer than 255 bytes.");
    if (text.find('"') != std::string::npos)
        return loadFailed(path) + QStringLiteral(" Its path holds a double quote (\").");
    return {};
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

class BusyCursor {
public:
    BusyCursor() { QGuiApplication::setOverrideCursor(Qt::WaitCursor); }
    ~BusyCursor() { QGuiApplication::restoreOverrideCursor(); }
};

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

SourceListPanel::~SourceListPanel() = default;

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
    sources.fitTables();
    const int row = sources.count;
    const auto seconds = static_cast<long long>(sources.durationSeconds[row]);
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
    SourceList& sources = context_.sources;
    // Each add tells why the encoder could not be started, once.
    encoder_.resetStartFailureNotice();

    // Every chosen file in the chosen order, a folder's files in its place:
    // refused by its path, or probed.
    struct Entry {
        QString path;
        QString message;    // what the user is told afterwards, if anything
        QString subfolder;  // below the folder it was added through
        int probe = -1;     // its row in the probe batch
    };
    std::vector<Entry> entries;
    std::vector<int> probed;  // entry of each probe, in order
    // Probe names are made against the list as it stands and grows, looked up
    // in one set: a list of thousands must not be compared name by name.
    // The same set keeps a folder's file from going in twice: a folder
    // added again adds only what is new in it. A file chosen by itself goes
    // in as often as it is chosen.
    ProtectedPaths listed;
    for (int32_t i = 0; i < sources.count; ++i)
        listed.add(sources.path[static_cast<size_t>(i)]);
    ProtectedPaths chosen;
    auto take = [&](const QString& path, const QString& subfolder, bool throughFolder) {
        const std::string bytes = path.toStdString();
        if (throughFolder && (listed.contains(bytes) || chosen.contains(bytes)))
            return;
        chosen.add(bytes);
        Entry e{path, pathRefusal(path), subfolder};
        if (e.message.isEmpty()) {
            e.probe = static_cast<int>(probed.size());
            probed.push_back(static_cast<int>(entries.size()));
        }
        entries.push_back(std::move(e));
    };
    // What Convert writes is no source: the output folder below an added
    // folder is not walked.
    const std::vector<std::string> outputFolder{context_.settings.outputFolder};
    QStringList outside;
    for (const QString& path : paths) {
        if (!QFileInfo(path).isDir()) {
            take(path, {}, false);
            continue;
        }
        const FolderWalk walk = WalkFolder(path.toStdString(), videoExtensions(), outputFolder);
        // A folder that gives nothing is named, as a file that gives nothing is.
        if (walk.files.empty() && walk.unreadable.empty() && walk.outside.empty())
            entries.push_back(Entry{path, loadFailed(path), {}});
        for (const WalkedFile& f : walk.files)
            take(QString::fromStdString(f.path), QString::fromStdString(f.subfolder), true);
        // What could not be read is named after the add, as a failed probe is.
        for (const std::string& unreadable : walk.unreadable) {
            const QString name = QString::fromStdString(unreadable);
            entries.push_back(Entry{name, loadFailed(name), {}});
        }
        for (const std::string& link : walk.outside)
            outside << QString::fromStdString(link);
    }

    // Files are probed several to a run: the encoder's start (it loads
    // libavformat) costs more than the probe of a short clip. A run that ends
    // before it reaches all of its files hands the rest back, each to be
    // probed alone.
    struct ProbeRun {
        std::unique_ptr<EncoderProcess> process;
        std::vector<int> files;  // probe indices, in order
        int current = -1;        // index into files of the file being probed
    };
    const size_t probeCount = probed.size();
    std::vector<ProbeRecord> records(probeCount);
    std::vector<bool> done(probeCount, false);
    std::vector<bool> alone(probeCount, false);
    std::deque<int> waiting;
    for (size_t p = 0; p < probeCount; ++p)
        waiting.push_back(static_cast<int>(p));
    std::vector<std::unique_ptr<ProbeRun>> running;
    std::vector<std::unique_ptr<ProbeRun>> ended;  // kept: a run ends inside its own signal
    const size_t runSlots = static_cast<size_t>(std::max(1, SimultaneousRuns(context_.settings)));
    size_t nextToAppend = 0;
    QEventLoop loop;

    auto pathOf = [&](int p) -> const QString& { return entries[static_cast<size_t>(probed[static_cast<size_t>(p)])].path; };
    // Rows go in in the chosen order, each as soon as every earlier probe is done.
    auto appendReady = [&] {
        while (nextToAppend < probeCount && done[nextToAppend]) {
            const size_t p = nextToAppend++;
            Entry& e = entries[static_cast<size_t>(probed[p])];
            if (records[p].failed) {
                e.message = loadFailed(e.path);
                continue;
            }
            records[p].storeInto(sources);
            AppendRow(e.path, e.subfolder);
            listed.add(e.path.toStdString());
        }
    };
    auto fileDone = [&](int p, bool failed) {
        if (failed)
            records[static_cast<size_t>(p)].failed = true;
        done[static_cast<size_t>(p)] = true;
    };
    // The files of the next run: split evenly over the slots, so that every
    // slot works and the rows keep coming in order.
    auto takeFiles = [&] {
        std::vector<int> files{waiting.front()};
        waiting.pop_front();
        if (alone[static_cast<size_t>(files.front())])
            return files;
        const size_t even = (waiting.size() + 1 + runSlots - 1) / runSlots;
        const size_t wanted = std::min(kProbeRunFiles, even);
        qsizetype bytes = pathOf(files.front()).size();
        while (files.size() < wanted && !waiting.empty() && !alone[static_cast<size_t>(waiting.front())] &&
               bytes + pathOf(waiting.front()).size() <= kProbeRunPathBytes) {
            bytes += pathOf(waiting.front()).size();
            files.push_back(waiting.front());
            waiting.pop_front();
        }
        return files;
    };
    std::function<void()> startProbes;
    // A run has ended: what it reached is done, the rest goes back.
    auto runEnded = [&](ProbeRun* run) {
        const EncoderRunResult& result = run->process->result();
        const bool several = run->files.size() > 1;
        for (int k = static_cast<int>(run->files.size()) - 1; k >= 0; --k) {
            const int p = run->files[static_cast<size_t>(k)];
            if (k < run->current) {
                continue;  // done when the next one began
            } else if (k == run->current || !several) {
                // Ended by a signal (its time ran out, or it was killed): the
                // file was not read, whatever it reported before.
                fileDone(p, !result.started || !result.exited);
            } else if (!stopRequested_ && !endRequested_) {
                alone[static_cast<size_t>(p)] = true;
                waiting.push_front(p);
            }
        }
        const auto it = std::find_if(running.begin(), running.end(),
                                     [run](const std::unique_ptr<ProbeRun>& r) { return r.get() == run; });
        ended.push_back(std::move(*it));
        running.erase(it);
        if (!stopRequested_) {
            appendReady();
            startProbes();
        }
        if (running.empty())
            loop.quit();
    };
    startProbes = [&] {
        while (!stopRequested_ && !endRequested_ && !waiting.empty() && running.size() < runSlots) {
            auto run = std::make_unique<ProbeRun>();
            run->files = takeFiles();
            std::vector<std::string> paths;
            for (int p : run->files)
                paths.push_back(pathOf(p).toStdString());
            const Entry& first = entries[static_cast<size_t>(probed[static_cast<size_t>(run->files.front())])];
            std::string output = MakeOutputPath(
                SubfolderOf(context_.settings.outputFolder, first.subfolder.toStdString()),
                context_.settings.outputFormat, paths.front(), listed);
            // A probe writes nothing, but the encoder wants a name; the row's
            // own name is settled when it is converted.
            if (output.empty())
                output = "probe.avi";
            run->process = encoder_.startProbe(paths, output);
            if (!run->process) {
                for (int p : run->files)
                    fileDone(p, true);
                appendReady();
                continue;
            }
            ProbeRun* r = run.get();
            if (run->files.size() == 1)
                run->current = 0;
            r->process->startTimeLimit(kProbeTimeLimitMs);
            r->process->setReportHandler([&, r](uint32_t code, int32_t value) -> int32_t {
                if (code != kReportProbeFile) {
                    if (r->current >= 0)
                        records[static_cast<size_t>(r->files[static_cast<size_t>(r->current)])].take(code, value);
                    return kResultContinue;
                }
                if (value != r->current + 1 || value >= static_cast<int32_t>(r->files.size())) {
                    r->process->terminate();  // not the file expected: nothing more it says counts
                    return kResultStop;
                }
                if (r->current >= 0) {
                    fileDone(r->files[static_cast<size_t>(r->current)], false);
                    appendReady();
                }
                if (endRequested_ || stopRequested_)
                    return kResultStop;
                r->current = value;
                // Each file gets the whole time.
                r->process->startTimeLimit(kProbeTimeLimitMs);
                return kResultContinue;
            });
            connect(r->process.get(), &EncoderProcess::finished, &loop, [&, r] { runEnded(r); });
            running.push_back(std::move(run));
        }
    };

    {
        busy_ = true;
        stopRequested_ = false;
        endRequested_ = false;
        BusyCursor cursor;
        startProbes();
        if (!running.empty())
            loop.exec();
        busy_ = false;
    }
    // The window is closing: nothing more to say.
    if (stopRequested_) {
        emit addEnded();
        return;
    }
    // An add ended early names only what it reached.
    const size_t reached = endRequested_ && nextToAppend < probeCount
        ? static_cast<size_t>(probed[nextToAppend])
        : entries.size();
    endRequested_ = false;
    for (size_t i = 0; i < reached; ++i)
        if (!entries[i].message.isEmpty())
            showMessageBox(mainWindow_, entries[i].message, caption());
    // Once for the whole add, however many there were.
    if (!outside.isEmpty())
        showLongMessage(mainWindow_,
                        outside.size() == 1
                            ? QStringLiteral("1 link leads out of the added folder and was not followed:")
                            : QStringLiteral("%1 links lead out of the added folder and were not followed:")
                                  .arg(outside.size()),
                        outside, caption(), MessageIcon::Information);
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
