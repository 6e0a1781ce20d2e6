// The Add dialog as the user meets it: the real file dialog (Qt's own
// widgets, offscreen), opened with Add in the main window, files chosen in
// its list and probed by the real Brantixenc.

#include <QApplication>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QFileDialog>
#include <QLineEdit>
#include <QListView>
#include <QMimeData>
#include <QProcess>
#include <QPushButton>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTimer>
#include <QTreeWidget>
#include <QUrl>
#include <QtTest>

#include <functional>

#include "AddEnds.h"
#include "ScriptedUi.h"
#include "TestClips.h"
#include "app/CConverterApp.h"
#include "sources/SourceListPanel.h"
#include "ui/CConverterDlg.h"
#include "ui/MainWindowIds.h"

using namespace quelvo;
using test::ffmpeg;

namespace {

// Runs act on the file dialog as soon as it is open and leaves it closed
// whatever act did; what went wrong goes into *problem.
void whenFileDialogOpens(std::function<void(QFileDialog*)> act, QString* problem)
{
    // A zero-delay single shot runs the lambda from the event loop, after the caller has gone on
    // to open the dialog; that is why each test arms it just before onCommand(ids::Add).
    QTimer::singleShot(0, [act = std::move(act), problem] {
        QFileDialog* d = nullptr;
        // Polls the active modal widget for up to 5 s; the assignment inside the predicate leaves
        // d pointing at the dialog once found. If none appears, act never runs and only problem is
        // set.
        if (!QTest::qWaitFor([&] { return (d = qobject_cast<QFileDialog*>(QApplication::activeModalWidget())); },
                             5000)) {
            *problem = "no file dialog opened";
            return;
        }
        act(d);
        // A dialog still visible after act means act neither accepted nor rejected it. A problem
        // act already recorded is kept; otherwise the first 200 characters of the name field are
        // reported. reject() then closes it so the Add command can return.
        if (d->isVisible()) {
            if (problem->isEmpty())
                *problem = "the dialog stayed open; its name field reads: " +
                           d->findChild<QLineEdit*>("fileNameEdit")->text().left(200);
            d->reject();
        }
    });
}

// Found by object name, which only Qt's own widget dialog has; the tests rely on the non-native
// dialog.
QListView* listOf(QFileDialog* d)
{
    return d->findChild<QListView*>("listView");
}

// Reads the rows under the view's root index, the folder now shown. Sorting ignores case so
// results compare with lists sorted the same way, whatever order the dialog uses.
QStringList shownNames(QFileDialog* d)
{
    QListView* view = listOf(d);
    QStringList names;
    for (int r = 0; r < view->model()->rowCount(view->rootIndex()); ++r)
        names << view->model()->index(r, 0, view->rootIndex()).data().toString();
    names.sort(Qt::CaseInsensitive);
    return names;
}

// The user goes to the folder and waits until its files are listed.
bool openFolder(QFileDialog* d, const QString& folder, int entries)
{
    // The dialog's model fills the folder in later, so the count is polled for up to 10 s. entries
    // is the number expected after filtering: 14 videos under the first filter in
    // filtersReadAsGiven, not 15 with notes.txt.
    d->setDirectory(folder);
    return QTest::qWaitFor([&] { return shownNames(d).size() == entries; }, 10000);
}

}  // namespace

// Each test drives the real main window and its Add command, with the dialog worked by helpers
// armed beforehand through whenFileDialogOpens.
class TestFileDialog : public QObject {
    Q_OBJECT

    QTemporaryDir dir;
    // Folder of clip01.avi to clip17.avi plus quote".avi, made in initTestCase.
    QString clips;
    // Folder holding a link to the built Brantixenc; its path is given to each CConverterDlg.
    QString program;
    // Holds todaysFolder's result; it stays empty until every file was written, so a failed
    // attempt is made again on the next call.
    QString today;

    // Made once, at first use: 1 s of testsrc2 at 160 x 120 in each
    // container (DV and MXF at the sizes they allow), and a text file.
    QString todaysFolder()
    {
        if (!today.isEmpty())
            return today;
        const QString folder = dir.filePath("today");
        QDir().mkpath(folder);
        // Reused by each entry that encodes H.264.
        const QStringList h264 = {"-c:v", "libx264", "-pix_fmt", "yuv420p"};
        const struct {
            const char* name;
            QStringList args;
        } made[] = {
            {"phone.mp4", h264}, {"CAMERA.MP4", h264}, {"itunes.m4v", h264}, {"edit.mov", h264},
            {"two tracks.mkv", h264}, {"web.webm", {"-c:v", "libvpx-vp9"}}, {"old.avi", {"-c:v", "mpeg4"}},
            {"vcd.mpg", {"-c:v", "mpeg1video"}}, {"tv.mpeg", {"-c:v", "mpeg2video"}},
            {"stream.m2v", {"-c:v", "mpeg2video"}}, {"disc.vob", {"-c:v", "mpeg2video", "-f", "vob"}},
            {"tv.ts", {"-c:v", "mpeg2video"}}, {"camcorder.mts", h264 + QStringList{"-f", "mpegts"}},
            {"bluray.m2ts", h264 + QStringList{"-f", "mpegts"}}, {"flash.flv", {"-c:v", "flv1"}},
            {"phone.3gp", {"-c:v", "h263", "-s", "176x144"}}, {"phone.3g2", {"-c:v", "h263", "-s", "176x144"}},
            {"theora.ogv", {"-c:v", "libtheora"}}, {"theora.ogg", {"-c:v", "libtheora", "-f", "ogg"}},
            {"tape.dv", {"-s", "720x576", "-pix_fmt", "yuv420p", "-f", "dv"}}, {"media.wmv", {"-c:v", "wmv2"}},
            {"media.asf", {"-c:v", "wmv2"}}, {"film.divx", {"-c:v", "mpeg4", "-f", "avi"}},
            {"film.xvid", {"-c:v", "mpeg4", "-f", "avi"}}, {"studio.mxf", {"-c:v", "mpeg2video", "-s", "720x576"}},
            {"UPPER.MKV", h264},
        };
        // Every file is encoded from the same lavfi source with its entry's arguments. The output
        // format follows the file name unless the arguments carry -f, as for disc.vob or
        // film.divx. Any failure returns an empty string, which todaysContainersGoIn rejects.
        for (const auto& m : made) {
            if (!ffmpeg(QStringList{"-f", "lavfi", "-i", "testsrc2=size=160x120:rate=25:duration=1"} + m.args +
                        QStringList{folder + "/" + m.name})) {
                qWarning("ffmpeg could not write %s", m.name);
                return {};
            }
        }
        // The one non-video beside the 26 clips, which the first filter must leave out.
        QFile notes(folder + "/notes.txt");
        if (!notes.open(QIODevice::WriteOnly) || notes.write("not a video\n") <= 0)
            return {};
        today = folder;
        return today;
    }


private slots:
    void initTestCase()
    {
        // QSKIP ends the whole test case here when ffmpeg cannot be found.
        if (QStandardPaths::findExecutable("ffmpeg").isEmpty())
            QSKIP("ffmpeg is not installed");
        QVERIFY2(QFile::exists(QUELVO_BIN_DIR "/Brantixenc"), "Brantixenc is not built");
        QVERIFY(dir.isValid());
        // Settings read or written through the XDG config location land in the temporary folder.
        qputenv("XDG_CONFIG_HOME", dir.filePath("config").toUtf8());
        // The trailing slash lets program + "Brantixenc" form the link's path.
        program = dir.filePath("program/");
        QDir().mkpath(program);
        QVERIFY(QFile::link(QUELVO_BIN_DIR "/Brantixenc", program + "Brantixenc"));
        clips = dir.filePath("clips");
        QDir().mkpath(clips);
        const QString first = clips + "/clip01.avi";
        QVERIFY(ffmpeg({"-f", "lavfi", "-i", "testsrc=duration=1:size=64x48:rate=10", "-c:v", "mpeg4", first}));
        // arg(i, 2, 10, '0') pads to two digits, so i = 2 gives clip02.avi, through clip17.avi.
        for (int i = 2; i <= 17; ++i)
            QVERIFY(QFile::copy(first, clips + QStringLiteral("/clip%1.avi").arg(i, 2, 10, QChar('0'))));
        // A path holding a double quote, which wholeFolderSelected expects to be refused.
        QVERIFY(QFile::copy(first, clips + "/quote\".avi"));
    }

    // The filter list reads as the descriptions are written; matching
    // ignores the case of the names.
    void filtersReadAsGiven()
    {
        const QString folder = dir.filePath("cases");
        QDir().mkpath(folder);
        // Fifteen copies of one AVI under mixed-case names; only the names matter, since nothing
        // is added.
        for (const char* name : {"UPPER.AVI", "lower.avi", "Mixed.Mpg", "odd.XviD", "show.WMV", "notes.txt",
                                 "CAMERA.MP4", "clip.Mkv", "DISC.VOB", "cam.MTS", "old.FLV", "phone.3GP",
                                 "web.OGV", "tape.DV", "studio.MXF"})
            QVERIFY(QFile::copy(clips + "/clip01.avi", folder + "/" + name));
        CConverterDlg window(nullptr, program.toStdString());
        test::ScriptedUi ui;
        ui.realFileDialog = true;
        QStringList filterTexts;
        QStringList matching;
        QList<QStringList> listed;
        QString problem;
        whenFileDialogOpens(
            [&](QFileDialog* d) {
                // nameFilters gives the patterns handed to the dialog, checked at the end for
                // capital variants; the combo texts are what the user sees.
                matching = d->nameFilters();
                auto* types = d->findChild<QComboBox*>("fileTypeCombo");
                for (int i = 0; i < types->count(); ++i)
                    filterTexts << types->itemText(i);
                if (!openFolder(d, folder, 14))
                    problem = "listed: " + shownNames(d).join(", ");
                listed << shownNames(d);
                // Down on the closed list picks the next filter, as a user does.
                for (int i = 1; i < types->count(); ++i) {
                    QTest::keyClick(types, Qt::Key_Down);
                    const QStringList before = listed.last();
                    (void)QTest::qWaitFor([&] { return shownNames(d) != before; }, 2000);  // may stay the same
                    listed << shownNames(d);
                }
                // Closing without a choice, so the Add ends with nothing added, as the count of 0
                // below confirms.
                d->reject();
            },
            &problem);
        // The armed lambda does its work while this command has the dialog open.
        QVERIFY(window.onCommand(ids::Add));
        QVERIFY(test::addEnded(window.sourceList()));
        QVERIFY2(problem.isEmpty(), qPrintable(problem));
        QCOMPARE(filterTexts,
                 (QStringList{"All support files", "AVI file (*.AVI,*.DivX,*.div,*.Xvid)",
                              "MPEG file (*.MPEG,*.MPG,*.DAT)", "WMV file (*.WMV,*.ASF,*.ASX)",
                              "MP4 file (*.MP4,*.M4V,*.MOV)", "MKV file (*.MKV,*.WebM)", "DVD file (*.VOB,*.M2V)",
                              "MPEG-TS file (*.TS,*.MTS,*.M2TS)", "FLV file (*.FLV)", "3GP file (*.3GP,*.3G2)",
                              "Ogg file (*.OGV,*.OGG)", "DV file (*.DV)", "MXF file (*.MXF)", "All files (*)"}));
        const QStringList everyVideo = {"cam.MTS",  "CAMERA.MP4", "clip.Mkv",  "DISC.VOB", "lower.avi",
                                        "Mixed.Mpg", "odd.XviD",  "old.FLV",   "phone.3GP", "show.WMV",
                                        "studio.MXF", "tape.DV",  "UPPER.AVI", "web.OGV"};
        QStringList everything = everyVideo + QStringList{"notes.txt"};
        everything.sort(Qt::CaseInsensitive);
        // The AVI filter matches lower.avi, odd.XviD and UPPER.AVI alike, so case is ignored; only
        // the last filter, All files, adds notes.txt.
        QCOMPARE(listed, (QList<QStringList>{everyVideo,
                                             {"lower.avi", "odd.XviD", "UPPER.AVI"},
                                             {"Mixed.Mpg"},
                                             {"show.WMV"},
                                             {"CAMERA.MP4"},
                                             {"clip.Mkv"},
                                             {"DISC.VOB"},
                                             {"cam.MTS"},
                                             {"old.FLV"},
                                             {"phone.3GP"},
                                             {"web.OGV"},
                                             {"tape.DV"},
                                             {"studio.MXF"},
                                             everything}));
        QCOMPARE(window.context().sources.count, 0);
        // A desktop's own dialog may match case as written: each extension
        // is asked for in capitals too.
        QVERIFY2(matching.value(0).contains(" *.mp4 *.MP4 ") && matching.value(0).contains(" *.mts *.MTS "),
                 qPrintable(matching.value(0)));
        QVERIFY2(matching.value(1).endsWith("(*.avi *.AVI *.divx *.DIVX *.div *.DIV *.xvid *.XVID)"),
                 qPrintable(matching.value(1)));
        // The pattern list is appended after the description, which already ends in (*).
        QCOMPARE(matching.last(), QStringLiteral("All files (*) (*)"));  // "*" has no capitals
    }

    // A folder of the videos people have today, one small clip per
    // container Debian's ffmpeg writes (upper-case CAMERA.MP4 among them),
    // goes in whole through the Add dialog (its first filter, the whole
    // list selected), the command line and a drop; a text file beside them
    // is not offered.
    void todaysContainersGoIn_data()
    {
        // Each row sends the same folder in by one route: the dialog, the command line or a drop.
        QTest::addColumn<QString>("how");
        QTest::addRow("Add dialog") << "Add";
        QTest::addRow("command line") << "command line";
        QTest::addRow("drop") << "drop";
    }
    void todaysContainersGoIn()
    {
        QFETCH(QString, how);
        const QString folder = todaysFolder();
        QVERIFY(!folder.isEmpty());
        // The folder's files less notes.txt, sorted the way shownNames sorts, so the two lists
        // compare directly.
        QStringList names = QDir(folder).entryList(QDir::Files);
        names.removeAll("notes.txt");
        names.sort(Qt::CaseInsensitive);
        QCOMPARE(names.size(), 26);
        QStringList paths;
        for (const QString& n : names)
            paths << folder + "/" + n;

        CConverterDlg window(nullptr, program.toStdString());
        window.show();
        test::ScriptedUi ui;
        ui.realFileDialog = true;
        QString problem;
        // The same click-first, Ctrl+A, Open sequence as wholeFolderSelected, after checking which
        // filter the dialog chose.
        if (how == "Add") {
            QStringList shown;
            QString filter;
            whenFileDialogOpens(
                [&](QFileDialog* d) {
                    filter = d->selectedNameFilter();
                    if (!openFolder(d, folder, names.size())) {
                        problem = "listed: " + shownNames(d).join(", ");
                        return;
                    }
                    shown = shownNames(d);
                    QListView* view = listOf(d);
                    QWindow* w = d->windowHandle();
                    const QRect first = view->visualRect(view->model()->index(0, 0, view->rootIndex()));
                    // Clicks go to the window handle so they pass through the window like real
                    // input; mapTo(d, …) turns widget points into the dialog's coordinates, which
                    // are the window's.
                    QTest::mouseClick(w, Qt::LeftButton, {}, view->viewport()->mapTo(d, first.center()));
                    QTest::keyClick(w, Qt::Key_A, Qt::ControlModifier);
                    // A short wait lets the selection settle before Open is pressed.
                    QTest::qWait(50);
                    auto* open = d->findChild<QDialogButtonBox*>("buttonBox")->button(QDialogButtonBox::Open);
                    QTest::mouseClick(w, Qt::LeftButton, {}, open->mapTo(d, open->rect().center()));
                },
                &problem);
            QVERIFY(window.onCommand(ids::Add));
            QVERIFY(test::addEnded(window.sourceList()));
            QVERIFY2(problem.isEmpty(), qPrintable(problem));
            // The dialog must open on the first filter, the one that lists every video.
            QVERIFY2(filter.startsWith("All support files"), qPrintable(filter));
            QCOMPARE(shown, names);
        } else if (how == "command line") {
            addFilesAtStart(window, paths);
        } else {
            QMimeData mime;
            QList<QUrl> urls;
            for (const QString& p : paths)
                urls << QUrl::fromLocalFile(p);
            mime.setUrls(urls);
            // Item views take drops on their viewport, so both events go there. The enter must be
            // accepted first, as in a real drag, before the drop is sent.
            QWidget* target = qobject_cast<QTreeWidget*>(window.control(ids::SourceListView))->viewport();
            QDragEnterEvent enter(QPoint(5, 5), Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
            QCoreApplication::sendEvent(target, &enter);
            QVERIFY(enter.isAccepted());
            QDropEvent drop(QPointF(5, 5), Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
            QCoreApplication::sendEvent(target, &drop);
            QVERIFY(drop.isAccepted());
        }
        const SourceList& rows = window.context().sources;
        // Rows arrive and are probed after the route returns; this waits up to 60 s for all 26
        // rows and for probing to finish.
        QVERIFY(QTest::qWaitFor([&] { return rows.count == names.size() && !window.busyProbing(); }, 60000));
        // No message at all means no file was refused.
        QCOMPARE(ui.messageTexts(), QStringList());
        QStringList added;
        for (int i = 0; i < rows.count; ++i) {
            added << QString::fromStdString(rows.row(i).path);
            // A width and a duration above zero show that probing filled the row.
            QVERIFY2(rows.row(i).frameWidth > 0 && rows.row(i).durationSeconds > 0, rows.row(i).path.c_str());
        }
        // Sorted because the order of arrival may differ between routes.
        added.sort(Qt::CaseInsensitive);
        QCOMPARE(added, paths);
    }

    // The whole folder selected in the list (Ctrl+A) and opened: every file
    // the program can take goes in, the one it cannot is named with its
    // reason; the sixth add takes the list past 99 files.
    void wholeFolderSelected()
    {
        CConverterDlg window(nullptr, program.toStdString());
        test::ScriptedUi ui;
        ui.realFileDialog = true;
        // The one message each round must show, for the quoted file only.
        const QString quoteRefusal = QStringLiteral("Load file %1/quote\".avi failed. Its path holds a double quote (\").")
                                         .arg(clips);
        // Six rounds of 17 go from 85 to 102 rows on the sixth, past 99.
        for (int add = 1; add <= 6; ++add) {
            // Cleared so each round's check sees only its own messages.
            ui.messages.clear();
            QStringList shownOrder;
            QString problem;
            whenFileDialogOpens(
                [&](QFileDialog* d) {
                    // 18 entries: the 17 clips and quote".avi.
                    if (!openFolder(d, clips, 18)) {
                        problem = "listed: " + shownNames(d).join(", ");
                        return;
                    }
                    // Click the first file, Ctrl+A, click Open: through the
                    // window, as the events of a real mouse and keyboard come.
                    QListView* view = listOf(d);
                    QWindow* window = d->windowHandle();
                    const QRect first = view->visualRect(view->model()->index(0, 0, view->rootIndex()));
                    QTest::mouseClick(window, Qt::LeftButton, {}, view->viewport()->mapTo(d, first.center()));
                    QTest::keyClick(window, Qt::Key_A, Qt::ControlModifier);
                    QTest::qWait(50);
                    // Recorded in the view's own order, unsorted, unlike shownNames.
                    for (int r = 0; r < view->model()->rowCount(view->rootIndex()); ++r)
                        shownOrder << view->model()->index(r, 0, view->rootIndex()).data().toString();
                    auto* open = d->findChild<QDialogButtonBox*>("buttonBox")->button(QDialogButtonBox::Open);
                    QTest::mouseClick(window, Qt::LeftButton, {}, open->mapTo(d, open->rect().center()));
                },
                &problem);
            QVERIFY(window.onCommand(ids::Add));
            QVERIFY(test::addEnded(window.sourceList()));
            QVERIFY2(problem.isEmpty(), qPrintable(QStringLiteral("add %1: %2").arg(add).arg(problem)));
            const SourceList& rows = window.context().sources;
            // 17 per round, since the quoted file never goes in.
            QCOMPARE(rows.count, 17 * add);
            QCOMPARE(ui.messageTexts(), QStringList{quoteRefusal});
            // In the order the list showed them.
            QStringList added;
            // Only this round's rows, from 17 * (add - 1); add 3 reads rows 34 to 50.
            for (int i = 17 * (add - 1); i < rows.count; ++i)
                added << QFileInfo(QString::fromStdString(rows.row(i).path)).fileName();
            shownOrder.removeAll("quote\".avi");
            // With the quoted name removed, shownOrder has 17 names, as many as added, so the rows
            // must match the shown order exactly.
            QCOMPARE(added, shownOrder.mid(0, added.size()));
        }
        QCOMPARE(window.context().sources.count, 102);
        // No row holds a double quote in its path, so the refused file never got in.
        for (int i = 0; i < 102; ++i)
            QVERIFY(!QString::fromStdString(window.context().sources.row(i).path).contains('"'));
    }
};

// QTEST_MAIN builds the QApplication the widgets need; the moc include is required because the
// Q_OBJECT class is declared in this .cpp.
QTEST_MAIN(TestFileDialog)
#include "tst_filedialog.moc"
