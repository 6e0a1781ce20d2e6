// The list at length, in the real main window: filling it with N rows,
// removing the top row (every later row renumbered), moving a row down 100
// times, and planning the batch's output names; and what a row's change
// costs the batch's state on the disk (in $TMPDIR, else /tmp), against the
// whole state written again. With --add DIR, also an
// add of every file of the folder DIR through the encoder at
// QUELVO_ENCODER (default: the program's Brantixenc).
//
//   quelvo_bench_list [ROWS...] [--add DIR]

#include <QApplication>
#include <QElapsedTimer>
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
        s.fitTables();
        s.durationSeconds[static_cast<size_t>(s.count)] = 60;
        s.frameWidth[static_cast<size_t>(s.count)] = 1920;
        s.frameHeight[static_cast<size_t>(s.count)] = 1080;
        s.frameRate[static_cast<size_t>(s.count)] = 30;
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

    const std::vector<std::string> sources(s.path.begin(), s.path.begin() + s.count);
    const std::vector<std::string> subfolders(s.subfolder.begin(), s.subfolder.begin() + s.count);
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

void addFigures(const QString& folder)
{
    CConverterDlg w;
    if (const char* e = std::getenv("QUELVO_ENCODER"))
        w.encoder().setEncoderPath(e);
    QElapsedTimer t;
    t.start();
    w.sourceList().addPaths({folder});
    std::printf("add folder %s: %d rows in %.2f s\n", qPrintable(folder), w.context().sources.count, ms(t) / 1000);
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
