// The list at length, in the real main window: filling it with N rows,
// removing the top row (every later row renumbered), moving a row down 100
// times, and planning the batch's output names; and what a row's change
// costs the batch's state on the disk (in $TMPDIR, else /tmp), against the
// whole state written again. With --add DIR, also an
// add of every file of the folder DIR through the encoder at
// QUELVO_ENCODER (default: the program's Brantixenc), with the longest
// time the window did not answer during it.
//
//   quelvo_bench_list [ROWS...] [--add DIR]

#include <QApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QTimer>
#include <QTreeWidget>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "encoding/BatchState.h"
#include "encoding/OutputPaths.h"
#include "platform/UiServices.h"
#include "sources/FolderWalk.h"
#include "sources/SourceListPanel.h"
#include "ui/CConverterDlg.h"
#include "ui/MainWindowIds.h"

using namespace quelvo;

namespace {

double ms(QElapsedTimer& t)
{
    return static_cast<double>(t.nsecsElapsed()) / 1e6;
}

void listFigures(int rows)
{
    CConverterDlg w;
    auto* view = qobject_cast<QTreeWidget*>(w.control(ids::SourceListView));
    SourceList& s = w.context().sources;
    QElapsedTimer t;
    t.start();
    for (int i = 0; i < rows; ++i) {
        s.staging() = {{}, {}, 60, 1920, 1080, 30};
        w.sourceList().AppendRow(QStringLiteral("/media/DCIM/%1/IMG_%2.MOV").arg(i / 100).arg(i),
                                 QString::number(i / 100));
    }
    const double fill = ms(t);

    view->topLevelItem(0)->setSelected(true);
    t.restart();
    w.onCommand(ids::MenuRemove);
    const double remove = ms(t);

    view->clearSelection();
    view->topLevelItem(s.count / 2)->setSelected(true);
    t.restart();
    for (int i = 0; i < 100; ++i)
        w.onCommand(ids::MenuMoveDown);
    const double move = ms(t) / 100;

    std::vector<std::string> sources;
    std::vector<std::string> subfolders;
    for (const SourceRow& r : s) {
        sources.push_back(r.path);
        subfolders.push_back(r.subfolder);
    }
    t.restart();
    const auto outputs = PlanOutputPaths("/tmp/quelvo-bench-out/", 10, sources, subfolders);
    const double plan = ms(t);
    std::printf("%6d rows: fill %8.1f ms, remove top row %7.2f ms, move down %6.3f ms, plan names %8.1f ms\n",
                rows, fill, remove, move, plan);
}

void stateFigures(int rows)
{
    const char* tmp = std::getenv("TMPDIR");
    std::string folder = std::string(tmp && *tmp ? tmp : "/tmp") + "/quelvo-bench-state-XXXXXX";
    if (!::mkdtemp(folder.data()))
        return;
    folder += "/";
    BatchState state;
    for (int i = 0; i < rows; ++i)
        state.rows.push_back({"/media/DCIM/" + std::to_string(i / 100) + "/IMG_" + std::to_string(i) + ".MOV",
                              std::to_string(i / 100),
                              "/home/ann/Videos/Quelvo/" + std::to_string(i / 100) + "/IMG_" + std::to_string(i) +
                                  ".mp4",
                              60, 1920, 1080, 30, RowProgress::Waiting});
    // Two changes a row (running, then done) over the first rows.
    const int changes = std::min(rows, 100) * 2;
    QElapsedTimer t;
    {
        BatchJournal journal(folder);
        journal.start(state);
        t.start();
        for (int k = 0; k < changes; ++k)
            journal.setProgress(static_cast<size_t>(k / 2), k % 2 ? RowProgress::Done : RowProgress::Running);
    }
    const double logged = ms(t) / changes;
    t.restart();
    for (int k = 0; k < changes; ++k) {
        state.rows[static_cast<size_t>(k / 2)].progress = k % 2 ? RowProgress::Done : RowProgress::Running;
        WriteBatchState(BatchStatePath(folder), state);
    }
    const double whole = ms(t) / changes;
    std::error_code ec;
    std::filesystem::remove_all(folder, ec);
    std::printf("%6d rows: a row's change %7.3f ms, the whole state written %7.3f ms\n", rows, logged, whole);
}

// The add as the user starts it, with the window's loop running; a
// heartbeat timer on that loop measures the longest time the window did not
// answer. Beside it the walk alone, as it ran on the window's thread before.
// The add's closing message (a link out of the folder named) waits for no one.
class NoBoxes : public UiHooks {
public:
    NoBoxes() { previous_ = setUiHooks(this); }
    ~NoBoxes() override { setUiHooks(previous_); }
    int messageBox(const MessageBoxRequest&) override { return kAnswerOk; }
    std::optional<QStringList> openFiles(const FileOpenRequest&) override { return std::nullopt; }
    std::optional<QString> chooseFolder(const FolderRequest&) override { return std::nullopt; }
    int popupMenu(const PopupRequest&) override { return 0; }

private:
    UiHooks* previous_ = nullptr;
};

void addFigures(const QString& folder)
{
    NoBoxes noBoxes;
    CConverterDlg w;
    if (const char* e = std::getenv("QUELVO_ENCODER"))
        w.encoder().setEncoderPath(e);
    QEventLoop loop;
    QObject::connect(&w.sourceList(), &SourceListPanel::addEnded, &loop, &QEventLoop::quit);
    QElapsedTimer beat;
    double longest = 0;
    QTimer heartbeat;
    heartbeat.setInterval(1);
    QObject::connect(&heartbeat, &QTimer::timeout, [&] {
        longest = std::max(longest, ms(beat));
        beat.restart();
    });
    QElapsedTimer t;
    t.start();
    beat.start();
    heartbeat.start();
    w.sourceList().addPaths({folder});
    if (w.sourceList().busy())
        loop.exec();
    const double add = ms(t);
    longest = std::max(longest, ms(beat));
    heartbeat.stop();
    t.restart();
    const FolderWalk walk = WalkFolder(folder.toStdString(), videoExtensions());
    const double walkAlone = ms(t);
    std::printf("add folder %s: %d rows in %.2f s; longest stall %.1f ms; the walk alone %.1f ms (%zu files)\n",
                qPrintable(folder), w.context().sources.count, add / 1000, longest, walkAlone, walk.files.size());
}

}  // namespace

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    std::vector<int> rows;
    QString addFolder;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--add") == 0 && i + 1 < argc)
            addFolder = QString::fromLocal8Bit(argv[++i]);
        else
            rows.push_back(std::atoi(argv[i]));
    }
    if (rows.empty() && addFolder.isEmpty())
        rows = {99, 1000, 10000};
    for (int n : rows)
        listFigures(n);
    for (int n : rows)
        stateFigures(n);
    if (!addFolder.isEmpty())
        addFigures(addFolder);
    return 0;
}
