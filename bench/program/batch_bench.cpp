// A batch through the main window with the real Brantixenc: adds the files
// as a drop does, converts them, and prints what the program process itself
// used, apart from its encoder children, as one line of key=value pairs:
//
//   rows            files in the list after the add
//   add_s           wall time of the add (one probe run per file)
//   add_cpu_s       CPU time of this process during the add
//   convert_s       wall time of the conversion run
//   convert_cpu_s   CPU time of this process during the conversion run
//   encoder_cpu_s   CPU time of the encoders and their ffmpeg children then
//   peak_rss_kb     peak resident memory of this process
//   dialog_s        with --dialog: Add pressed to the file dialog's answer
//   runs            encoder runs allowed at once (Simultaneous conversions)
//
// --simultaneous N sets the setting for this run only (the option file
// keeps its own value). --dialog adds through the real file dialog, as a
// user does: Add, then Ctrl+A in the dialog's file list and Open; the files
// must be all the files of their folder.
//
// With QUELVO_BENCH_LOG set, the line is appended to that file too.
//
//   quelvo_bench_batch [--add-only] [--dialog] [--simultaneous N] <program folder> <output folder> <file>...

#include <QAbstractItemView>
#include <QApplication>
#include <QDialogButtonBox>
#include <QDir>
#include <QEventLoop>
#include <QFileDialog>
#include <QFileInfo>
#include <QKeyEvent>
#include <QLineEdit>
#include <QPushButton>
#include <QTimer>

#include <sys/resource.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>

#include "tests/gui/ScriptedUi.h"
#include "ui/CConverterDlg.h"
#include "ui/MainWindowIds.h"
#include "sources/SourceListPanel.h"

namespace {

double seconds(const timeval& t)
{
    return double(t.tv_sec) + double(t.tv_usec) / 1e6;
}

double cpuSeconds(int who)
{
    rusage u{};
    getrusage(who, &u);
    return seconds(u.ru_utime) + seconds(u.ru_stime);
}

double wallSeconds()
{
    using namespace std::chrono;
    return duration<double>(steady_clock::now().time_since_epoch()).count();
}

// Message boxes scripted; the file dialog the real one, driven as a user
// drives it once it lists the folder.
struct DialogUi : quelvo::test::ScriptedUi {
    int expected = 0;
    double seconds = 0;
    std::optional<QStringList> openFiles(const quelvo::FileOpenRequest& r) override
    {
        const double start = wallSeconds();
        QTimer poll;
        QObject::connect(&poll, &QTimer::timeout, [&] {
            // Without a window manager nothing is made active: look it up.
            QFileDialog* dialog = nullptr;
            for (QWidget* w : QApplication::topLevelWidgets())
                if (auto* d = qobject_cast<QFileDialog*>(w); d && d->isVisible())
                    dialog = d;
            // The file list, in whichever of its two views the dialog shows.
            QAbstractItemView* view = nullptr;
            if (dialog)
                for (const char* name : {"listView", "treeView"})
                    if (auto* v = dialog->findChild<QAbstractItemView*>(name); v && v->isVisible())
                        view = v;
            if (!view)
                return;
            const int listed = view->model()->rowCount(view->rootIndex());
            if (listed < expected)
                return;
            poll.stop();
            view->setFocus();
            QKeyEvent all(QEvent::KeyPress, Qt::Key_A, Qt::ControlModifier);
            QApplication::sendEvent(view, &all);
            auto* buttons = dialog->findChild<QDialogButtonBox*>("buttonBox");
            if (QPushButton* open = buttons ? buttons->button(QDialogButtonBox::Open) : nullptr)
                open->click();
        });
        poll.start(1);
        quelvo::setUiHooks(nullptr);
        std::optional<QStringList> chosen = quelvo::showOpenFilesDialog(r);
        quelvo::setUiHooks(this);
        seconds = wallSeconds() - start;
        return chosen;
    }
};

}  // namespace

int main(int argc, char** argv)
{
    int first = 1;
    bool addOnly = false;
    bool throughDialog = false;
    int simultaneous = 0;
    for (; first < argc && std::strncmp(argv[first], "--", 2) == 0; ++first) {
        if (std::strcmp(argv[first], "--add-only") == 0)
            addOnly = true;
        else if (std::strcmp(argv[first], "--dialog") == 0)
            throughDialog = true;
        else if (std::strcmp(argv[first], "--simultaneous") == 0 && first + 1 < argc)
            simultaneous = std::atoi(argv[++first]);
    }
    if (argc - first < 3) {
        std::fputs("usage: quelvo_bench_batch [--add-only] [--dialog] [--simultaneous N] <program folder> "
                   "<output folder> <file>...\n",
                   stderr);
        return 2;
    }
    QApplication app(argc, argv);
    const QString programFolder = QString::fromLocal8Bit(argv[first]);
    const QString outputFolder = QString::fromLocal8Bit(argv[first + 1]);
    QStringList files;
    for (int i = first + 2; i < argc; ++i)
        files << QString::fromLocal8Bit(argv[i]);

    // Every message box is answered at once and kept for the check below.
    DialogUi ui;
    ui.expected = static_cast<int>(files.size());
    quelvo::CConverterDlg window(nullptr, (programFolder + "/").toStdString());
    qobject_cast<QLineEdit*>(window.control(quelvo::ids::OutputFolderEdit))->setText(outputFolder);
    int32_t& setting = window.context().settings.simultaneousConversions;
    const int32_t saved = setting;
    if (simultaneous > 0)
        setting = simultaneous;
    const int runs = setting;

    double wall = wallSeconds();
    double self = cpuSeconds(RUSAGE_SELF);
    if (throughDialog) {
        window.show();
        QDir::setCurrent(QFileInfo(files[0]).absolutePath());
        window.onCommand(quelvo::ids::Add);
    } else {
        window.sourceList().addPaths(files);
    }
    // The add goes on in the window's loop and ends by a signal.
    if (window.sourceList().busy()) {
        QEventLoop adding;
        QObject::connect(&window.sourceList(), &quelvo::SourceListPanel::addEnded, &adding, &QEventLoop::quit);
        adding.exec();
    }
    const double addWall = wallSeconds() - wall;
    const double addCpu = cpuSeconds(RUSAGE_SELF) - self;
    const int rows = window.context().sources.count;
    if (!ui.messages.empty() || rows != files.size()) {
        std::fprintf(stderr, "the add failed: %d of %lld rows, %zu messages\n", rows,
                     static_cast<long long>(files.size()), ui.messages.size());
        return 1;
    }

    double convertWall = 0, convertCpu = 0, encoderCpu = 0;
    if (!addOnly) {
        wall = wallSeconds();
        self = cpuSeconds(RUSAGE_SELF);
        const double children = cpuSeconds(RUSAGE_CHILDREN);
        window.onCommand(quelvo::ids::Convert);
        convertWall = wallSeconds() - wall;
        convertCpu = cpuSeconds(RUSAGE_SELF) - self;
        encoderCpu = cpuSeconds(RUSAGE_CHILDREN) - children;
        const QStringList texts = ui.messageTexts();
        if (texts.size() != 1 || !texts[0].startsWith("Mission accomplished!")) {
            std::fprintf(stderr, "the conversion failed: %s\n", qPrintable(texts.join(" | ")));
            return 1;
        }
    }

    setting = saved;  // the option file written at exit keeps its value
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    char line[512];
    std::snprintf(line, sizeof line,
                  "rows=%d add_s=%.4f add_cpu_s=%.4f convert_s=%.4f convert_cpu_s=%.4f encoder_cpu_s=%.4f "
                  "peak_rss_kb=%ld dialog_s=%.4f runs=%d\n",
                  rows, addWall, addCpu, convertWall, convertCpu, encoderCpu, usage.ru_maxrss, ui.seconds, runs);
    std::fputs(line, stdout);
    if (const char* log = std::getenv("QUELVO_BENCH_LOG"))
        std::ofstream(log, std::ios::app) << line;
    return 0;
}
