// The conversion run with the stand-in encoder (each source "video" is its
// script), scripted message boxes and a clock the tests control; one run
// through the real Brantixenc and ffmpeg.

#include <QDialog>
#include <QDir>
#include <QProcess>
#include <QPushButton>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QtTest>

#include <fstream>
#include <algorithm>
#include <functional>
#include <optional>
#include <memory>

#include "ScriptedUi.h"
#include "TestClips.h"
#include "app/AppInfo.h"
#include "encoding/CProgressDlg.h"
#include "encoding/ConversionRun.h"
#include "encoding/EncoderInterface.h"
#include "encoding/ProgressReporter.h"
#include "settings/OutputSettings.h"

using namespace quelvo;

namespace {

// The main window's part in a run: the records, a window to disable, the
// progress window, the reports and the run, wired as the main window does.
struct Harness {
    // Shared state of the run that tests read back afterwards: the sources added by addRow, the
    // settings (simultaneousConversions, outputFormat, outputFolder) and the run record
    // (currentIndex, doneSeconds).
    ConverterContext ctx;
    // Plays the main window. It owns every message box the tests check, and it is the parent
    // handed to the progress window, the encoder, the reporter and the run. Tests expect it
    // disabled while a run is under way and enabled again once ConvertAll returns.
    QDialog window;
    // Held by pointer so they can be built in the constructor body, after the settings are set and
    // the shared clock exists. Because they are declared after window and ctx, they are destroyed
    // before them.
    std::unique_ptr<CProgressDlg> progress;
    std::unique_ptr<EncoderInterface> encoder;
    std::unique_ptr<ProgressReporter> reporter;
    std::unique_ptr<ConversionRun> run;
    QString folderText;
    // Only 4096 ms below the 32-bit wrap, so the first minute step already wraps. Elapsed time
    // must come from unsigned subtraction. For example, after three reports now is 0xFFFFF000 +
    // 180000 mod 2^32 = 175904, and 175904 − 4294963200 mod 2^32 = 180000 ms, shown as 00:03:00.
    uint32_t now = 0xFFFFF000u;  // wraps during the run
    // Runs after each progress report has been answered.
    std::function<void(double position)> afterReport;
    // Window state the first time a report arrives in each run.
    QStringList firstReportState;

    // Defaults to one conversion at a time; tests that want runs side by side pass 2, 3 or 4.
    explicit Harness(int simultaneous = 1)
    {
        // Cases that count reports a minute apart see one file at a time
        // unless they ask for more.
        ctx.settings.simultaneousConversions = simultaneous;
        // Built first because the reporter and the run take it by reference.
        progress = std::make_unique<CProgressDlg>(&window);
        // The test encoder's path is set here; tests that need a missing or real encoder replace
        // it after construction.
        encoder = std::make_unique<EncoderInterface>(ctx, &window);
        encoder->setEncoderPath(QUELVO_TEST_BIN "/test_encoder");
        // Reads now each time it is called rather than copying it. Moving h.now is therefore seen
        // by both the reporter and the run, which share this one clock until a test swaps it with
        // setClock.
        auto clock = [this] { return now; };
        reporter = std::make_unique<ProgressReporter>(ctx, *progress, &window, clock);
        // Every report from an encoder passes through here. It takes a snapshot for the first
        // report, lets the reporter update the window, advances the clock, runs the test hook, and
        // returns the reporter's answer to the encoder. Tests read that answer back from the log
        // as the last number of a "result" line.
        encoder->setProgressSink([this](double position) {
            // convert() increments runs before ConvertAll, so this holds for exactly the first
            // report of each run. The snapshot is taken before ReportSink changes anything, which
            // shows the state the run reset the window to.
            if (firstReportState.size() < runs)
                firstReportState << progress->statusText() + QStringLiteral(" | %1").arg(progress->barPosition());
            const int32_t result = reporter->ReportSink(1, position);
            // The clock moves after the report, so a run's first report is seen at the run's own
            // start time (Elapsed 00:00:00). Each later report is seen one minute after the one
            // before, which makes the totals a count of reports times one minute.
            now += 60000;  // each report a minute later
            // Runs after the reporter has updated the bar and text. Hooks therefore see the window
            // as it stands after this report, and can click Cancel before the next one.
            if (afterReport)
                afterReport(position);
            return result;
        });
        // The folder is passed as a lambda, so tests can set folderText after the harness is
        // built; it is read when ConvertAll runs.
        run = std::make_unique<ConversionRun>(ctx, *encoder, *progress, &window,
                                              [this] { return folderText; }, clock);
    }

    // Fills the slot at index count with duration, frame size and rate, and only then appends the
    // path into it. Shares are computed against durationSeconds, so the second argument is the
    // length the share arithmetic uses, whatever the script reports.
    void addRow(const QString& path, double seconds, int width = 320, int height = 240)
    {
        SourceList& s = ctx.sources;
        s.row(s.count).durationSeconds = seconds;
        s.row(s.count).frameWidth = width;
        s.row(s.count).frameHeight = height;
        s.row(s.count).frameRate = 25;
        s.appendRow(path.toStdString());
    }

    // Counting the run before starting it is what lets the sink's firstReportState check capture
    // the first report of this run.
    void convert()
    {
        ++runs;
        run->ConvertAll();
    }

    // Finds the progress window's Cancel button by its control id and clicks it as a user would.
    // Clicking twice tests that a second click asks nothing more.
    void clickCancel() { control<QPushButton>(progress.get(), progress_ids::Cancel)->click(); }

    // Number of convert() calls so far; compared with firstReportState's size in the sink.
    int runs = 0;
};

// The caption every message box is expected to carry.
QString appName()
{
    return QString::fromStdString(ApplicationName());
}

}  // namespace

// Each case works inside one temporary folder. Sources and scripts go in in/, outputs in out/, and
// the marks that order concurrent runs in m/; the encoder log is log.txt. init() empties all of
// these before every case.
class TestConversion : public QObject {
    Q_OBJECT

    QTemporaryDir dir;
    // Log written by the encoder runs of the current case; init() deletes it and points
    // TEST_ENCODER_LOG at it.
    QString logPath;
    // Working folder at start. A run changes the process's current folder to its output folder, so
    // cleanup() restores this after every case.
    QString startFolder;

    // Writes text to a path under the temporary folder, creating missing folders, and returns the
    // full path. The file serves as the row's source and as the script the test encoder follows.
    QString script(const QString& relPath, const QString& text)
    {
        const QString path = dir.filePath(relPath);
        QDir().mkpath(QFileInfo(path).path());
        std::ofstream(path.toStdString()) << text.toStdString();
        return path;
    }
    // Gives "<missing>" when the file cannot be opened, so a comparison fails with a readable
    // value rather than an empty one.
    static QString read(const QString& path)
    {
        QFile f(path);
        return f.open(QIODevice::ReadOnly) ? QString::fromUtf8(f.readAll()) : QStringLiteral("<missing>");
    }
    // Returns an empty list when no encoder ran, because the log then does not exist.
    // SkipEmptyParts drops the empty entry after the final newline.
    QStringList log()
    {
        if (!QFile::exists(logPath))
            return {};
        return read(logPath).split('\n', Qt::SkipEmptyParts);
    }
    // A mark one stand-in run leaves and another awaits, so that runs side
    // by side report in a known order.
    QString mark(const QString& name) { return dir.filePath("m/" + name); }
    // "args <source name>" and "exit <code>" in the order the runs logged them.
    QStringList runSequence()
    {
        // The list is built in log order, which is the order in which the runs wrote their lines.
        QStringList out;
        for (const QString& line : log()) {
            if (line.startsWith("args ")) {
                // The text between the quote at index 5 and the next quote, i.e. the first quoted
                // argument. For a line such as args "/t/in/a.avi" ... this yields "start a.avi".
                const QString source = line.mid(6, line.indexOf('"', 6) - 6);
                out << "start " + QFileInfo(source).fileName();
            } else if (line.startsWith("exit ")) {
                out << line;
            }
        }
        return out;
    }

    // The -o argument of every encoder run, in order.
    QStringList outputsRun()
    {
        QStringList out;
        for (const QString& line : log()) {
            if (!line.startsWith("args "))
                continue;
            // Skips the five characters of ` -o "` to land on the first character of the output
            // path, which runs to the next quote.
            const int o = line.indexOf(" -o \"") + 5;
            out << line.mid(o, line.indexOf('"', o) - o);
        }
        return out;
    }

private slots:
    // Recorded once, before any run has changed the current folder.
    void initTestCase() { startFolder = QDir::currentPath(); }
    void init()
    {
        logPath = dir.filePath("log.txt");
        QFile::remove(logPath);
        // The encoder runs started by this process write to this case's own log.
        qputenv("TEST_ENCODER_LOG", logPath.toUtf8());
        QDir(dir.filePath("out")).removeRecursively();
        QDir(dir.filePath("in")).removeRecursively();
        QDir(dir.filePath("m")).removeRecursively();
        // m/ is recreated empty so that no mark left by an earlier case can satisfy an await.
        QDir().mkpath(dir.filePath("m"));
    }
    // ConvertAll leaves the current folder at the output folder (checked in twoRowsThenAnotherRun
    // and outputFolder).
    void cleanup() { QDir::setCurrent(startFolder); }

    // With no rows the run only shows "No file in the list". It creates no output folder, never
    // shows the progress window, and leaves the main window enabled.
    void emptyList()
    {
        test::ScriptedUi ui;
        Harness h;
        h.folderText = dir.filePath("out/");
        h.convert();
        QCOMPARE(ui.messageTexts(), QStringList{"No file in the list"});
        QCOMPARE(ui.messages[0].owner, &h.window);
        QCOMPARE(ui.messages[0].caption, appName());
        QCOMPARE(ui.messages[0].buttons, MessageButtons::Ok);
        // The folder is not created, so the empty check comes before the folder is made.
        QVERIFY(!QDir(dir.filePath("out")).exists());
        QVERIFY(h.window.isEnabled());
        QVERIFY(!h.progress->isVisible());
    }

    // The progress window stands centred on the main window wherever that
    // has been moved since the progress window was made.
    void progressWindowIsCentredOnTheMainWindow()
    {
        // The main window is moved after the harness made the progress window. The centre is taken
        // while the completion box is up, when the progress window is still shown; the 8-pixel
        // Manhattan tolerance allows for frame decorations.
        test::ScriptedUi ui;
        Harness h;
        h.window.resize(600, 400);
        h.window.move(310, 170);
        h.window.show();
        h.folderText = dir.filePath("out/");
        h.addRow(script("in/centred.avi", "[convert]\nreport 6 1\nwrite x\n"), 2);
        QPoint progressCentre;
        ui.onMessage = [&](const MessageBoxRequest&) { progressCentre = h.progress->frameGeometry().center(); };
        h.convert();
        QCOMPARE(ui.messageTexts().size(), 1);
        QVERIFY2((progressCentre - h.window.frameGeometry().center()).manhattanLength() <= 8,
                 qPrintable(QStringLiteral("%1,%2").arg(progressCentre.x()).arg(progressCentre.y())));
    }

    // Two 60 s rows converted to DVD give .vob files. A second run over the same folder gets new
    // names, because the first run's outputs already exist.
    void twoRowsThenAnotherRun()
    {
        test::ScriptedUi ui;
        Harness h;
        h.folderText = dir.filePath("out/");
        const QString a = script("in/first.mpg", "[convert]\nreport 6 20\nreport 6 40\nwrite one\n");
        const QString b = script("in/second", "[convert]\nreport 6 30\nwrite two\n");
        h.addRow(a, 60);
        h.addRow(b, 60);
        h.ctx.settings.outputFormat = FormatDvd;

        // The last report is 30 s into the second file, so (60 + 30) / 120 = 75 %. The bar counts
        // in tenths of a percent, giving 750.
        bool lastReportShown = false;
        h.afterReport = [&](double position) {
            // The last report (30 s into the second of two 60 s files).
            if (position == 30)
                lastReportShown = h.progress->barPosition() == 750 &&
                                  h.progress->statusText().endsWith(";Finished 75.0%");
        };
        bool windowStateOk = false;
        // The completion box appears while the main window is still disabled and the progress
        // window still shown, at 1000 and 100 %.
        ui.onMessage = [&](const MessageBoxRequest&) {
            // Both files ended: each counts whole.
            windowStateOk = !h.window.isEnabled() && h.progress->isVisible() && h.progress->isEnabled() &&
                            h.progress->barPosition() == 1000 &&
                            h.progress->statusText().endsWith(";Finished 100.0%");
        };
        h.convert();

        QVERIFY(lastReportShown);
        QVERIFY(windowStateOk);
        // Three reports a minute apart.
        QCOMPARE(ui.messageTexts(), QStringList{"Mission accomplished! Total Time:00:03:00"});
        QCOMPARE(ui.messages[0].icon, MessageIcon::Information);
        QCOMPARE(ui.messages[0].caption, appName());
        QCOMPARE(ui.messages[0].owner, &h.window);
        QCOMPARE(read(dir.filePath("out/first.vob")).trimmed(), QStringLiteral("one"));
        QCOMPARE(read(dir.filePath("out/second.vob")).trimmed(), QStringLiteral("two"));
        QCOMPARE(outputsRun(), (QStringList{dir.filePath("out/first.vob"), dir.filePath("out/second.vob")}));
        // The first run's arguments end with this endpos pattern followed by a number.
        QVERIFY(log().first().contains(QRegularExpression(" -endpos 9:0:0 0 \\d+$")));
        // The run made the output folder the process's working folder.
        QCOMPARE(QDir::currentPath(), dir.filePath("out"));  // the encoder's working folder
        // The setting keeps the folder text exactly as given, trailing separator included.
        QCOMPARE(h.ctx.settings.outputFolder, dir.filePath("out/").toStdString());
        // After the batch the run record points at the last row, and doneSeconds is the sum of
        // both durations.
        QCOMPARE(h.ctx.run.currentIndex, 1);
        QCOMPARE(h.ctx.run.doneSeconds, 120.0);
        QVERIFY(h.window.isEnabled());
        QVERIFY(!h.progress->isVisible());

        // The next run starts again from the initial text and an empty bar,
        // and writes anew over outputs of an earlier run.
        h.progress->setStatusText("left over");
        h.convert();
        // Status text and bar of the first report of each run, recorded before that report is
        // applied.
        const QString initial = "Total time:00:00:00,Elapsed time:00:00:00;Finished 0.0% | 0";
        QCOMPARE(h.firstReportState, (QStringList{initial, initial}));
        // first.vob and second.vob exist from the first run, so the new outputs use the source's
        // extension in the stem: first_mpg.vob, and second_.vob for the source without an
        // extension.
        QCOMPARE(outputsRun().mid(2), (QStringList{dir.filePath("out/first_mpg.vob"), dir.filePath("out/second_.vob")}));
    }

    // Two rows: a (30 s), whose reports are 10 and 20, and b (200 s), with reports 110, 120 and
    // 130. Each script writes its output before any report, so an output exists whenever a run is
    // stopped.
    void cancel_data()
    {
        QTest::addColumn<double>("clickAfter");  // position after which Cancel is clicked
        QTest::addColumn<int>("clicks");
        QTest::addColumn<int>("answer");
        QTest::addColumn<QStringList>("messages");
        QTest::addColumn<QStringList>("outputs");  // files left in out/
        QTest::addColumn<bool>("secondRun");        // the second file was started

        const QString q = "Do you really want to stop?";
        // Five reports one minute apart make 00:05:00.
        const QString done = "Mission accomplished! Total Time:00:05:00";
        QTest::addRow("No: the run goes on") << 110.0 << 1 << kAnswerNo << QStringList{q, done}
                                             << QStringList{"a.avi", "b.avi"} << true;
        QTest::addRow("twice, asked once") << 110.0 << 2 << kAnswerNo << QStringList{q, done}
                                           << QStringList{"a.avi", "b.avi"} << true;
        // Clicking after 110 (b's first report) asks at b's next report, 120. Yes stops b there
        // and removes its output; a's finished output stays.
        QTest::addRow("Yes: stopped, earlier output kept")
            << 110.0 << 1 << kAnswerYes << QStringList{q} << QStringList{"a.avi"} << true;
        // The file was complete: it stays, and the question comes when its
        // run ends, since no report is left to ask at.
        QTest::addRow("after the last report of a file, Yes")
            << 20.0 << 1 << kAnswerYes << QStringList{q} << QStringList{"a.avi"} << false;
        QTest::addRow("after the last report of a file, No")
            << 20.0 << 1 << kAnswerNo << QStringList{q, done} << QStringList{"a.avi", "b.avi"} << true;
    }
    // Clicks Cancel after the given position and answers the question from the table. The expected
    // messages, the files left in out/ and the number of runs started are then compared.
    void cancel()
    {
        QFETCH(double, clickAfter);
        QFETCH(int, clicks);
        QFETCH(int, answer);
        QFETCH(QStringList, messages);
        QFETCH(QStringList, outputs);
        QFETCH(bool, secondRun);

        test::ScriptedUi ui;
        ui.messageAnswers = {answer};
        Harness h;
        h.folderText = dir.filePath("out");
        h.addRow(script("in/a.mpg", "[convert]\nwrite a\nreport 6 10\nreport 6 20\n"), 30);
        h.addRow(script("in/b.mpg", "[convert]\nwrite b\nreport 6 110\nreport 6 120\nreport 6 130\n"), 200);
        h.afterReport = [&](double position) {
            if (position == clickAfter)
                for (int i = 0; i < clicks; ++i)
                    h.clickCancel();
        };
        // When the question is asked, the progress window shows "Cancel processing...".
        ui.onMessage = [&](const MessageBoxRequest& r) {
            if (r.buttons == MessageButtons::YesNo)
                QCOMPARE(h.progress->statusText(), QStringLiteral("Cancel processing..."));
        };
        h.convert();

        QCOMPARE(ui.messageTexts(), messages);
        QStringList left = QDir(dir.filePath("out")).entryList(QDir::Files, QDir::Name);
        QCOMPARE(left, outputs);
        QCOMPARE(outputsRun().size(), secondRun ? 2 : 1);
        // After Yes, the report at 120 is answered 1 and the run ends before reporting 130.
        if (answer == kAnswerYes && secondRun) {
            QVERIFY(log().contains("result 6 120 1"));
            QVERIFY(!log().join('\n').contains("result 6 130"));
        }
        // After No, the report at 120 is answered 0 and no cancel request remains.
        if (answer == kAnswerNo) {
            // The report after the question overwrote "Cancel processing...".
            QVERIFY(log().contains("result 6 120 0"));
            QVERIFY(!h.progress->cancelRequested());
        }
        QVERIFY(h.window.isEnabled());
        QVERIFY(!h.progress->isVisible());
    }

    // Three failures come from three causes: a nonzero exit after a partial write, exit 139, and a
    // name too long to form. They are listed in one box in list order, and only good.avi remains
    // in out/.
    void failedFilesAreNamed()
    {
        test::ScriptedUi ui;
        Harness h;
        h.folderText = dir.filePath("out");
        const QString bad = script("in/bad.avi", "[convert]\nwrite partial\nreport 6 5\nexit 2\n");
        const QString good = script("in/good.avi", "[convert]\nwrite fine\n");
        const QString killed = script("in/killed.avi", "[convert]\nwrite partial\nexit 139\n");
        // Folder and name together beyond 255 characters: no name to write.
        const QString longName = script("in/" + QString(256 - dir.filePath("out/").size(), 'n') + ".avi", "");
        h.addRow(bad, 10);
        h.addRow(good, 10);
        h.addRow(killed, 10);
        h.addRow(longName, 10);
        // The user takes an hour over each failure box; the batch was over
        // before the first one.
        ui.onMessage = [&](const MessageBoxRequest& r) {
            if (r.text.endsWith("could not be converted:"))
                h.now += 3600000;
        };
        // Only one report occurs in the whole batch (bad's report 6 5), so the total time is one
        // minute.
        h.convert();

        // One list for the three, not a box each.
        QCOMPARE(ui.messageTexts(), (QStringList{QStringLiteral("3 files could not be converted:\n%1\n%2\n%3")
                                                     .arg(bad, killed, longName),
                                                 "Mission accomplished! Total Time:00:01:00"}));
        for (const auto& m : ui.messages) {
            QCOMPARE(m.owner, &h.window);
            QCOMPARE(m.caption, appName());
            QCOMPARE(m.buttons, MessageButtons::Ok);
        }
        QCOMPARE(QDir(dir.filePath("out")).entryList(QDir::Files), QStringList{"good.avi"});
        QCOMPARE(outputsRun().size(), 3);
    }

    // A missing encoder is reported once by its path. Every row is then named as a failure, and
    // the completion box still follows with no reports, so the time is zero.
    void missingEncoderFailsEveryFile()
    {
        test::ScriptedUi ui;
        Harness h;
        h.encoder->setEncoderPath(dir.filePath("no-such-encoder").toStdString());
        h.folderText = dir.filePath("out");
        // Files that are there: only the encoder is missing.
        for (const char* name : {"in/x.avi", "in/y.avi"}) {
            QDir().mkpath(dir.filePath("in"));
            QFile f(dir.filePath(name));
            QVERIFY(f.open(QIODevice::WriteOnly));
        }
        h.addRow(dir.filePath("in/x.avi"), 10);
        h.addRow(dir.filePath("in/y.avi"), 10);
        h.convert();
        const QStringList texts = ui.messageTexts();
        QCOMPARE(texts.size(), 3);
        QVERIFY2(texts[0].contains("no-such-encoder"), qPrintable(texts[0]));  // told once
        QCOMPARE(texts.mid(1), (QStringList{QStringLiteral("2 files could not be converted:\n%1\n%2")
                                                .arg(dir.filePath("in/x.avi"), dir.filePath("in/y.avi")),
                                            "Mission accomplished! Total Time:00:00:00"}));
    }

    // No output may take a source's path. clip.avi sits in out/, and its variant clip_avi.avi is
    // itself a source, so its output becomes clip_avi_2.avi; clip_avi.avi gets clip_avi_avi.avi.
    // The three x.avi sources take x.avi, x_avi.avi and x_avi_2.avi in list order.
    void sourcesAreNeverOverwritten()
    {
        test::ScriptedUi ui;
        Harness h;
        h.folderText = dir.filePath("out");
        // Sources in the output folder, one of them where the variant name lies;
        // three sources of one name from different folders.
        const QString clip = script("out/clip.avi", "[convert]\nwrite from clip\n");
        const QString clipAvi = script("out/clip_avi.avi", "[convert]\nwrite from clip_avi\n");
        const QString x1 = script("in/1/x.avi", "[convert]\nwrite x1\n");
        const QString x2 = script("in/2/x.avi", "[convert]\nwrite x2\n");
        const QString x3 = script("in/3/x.avi", "[convert]\nwrite x3\n");
        for (const QString& s : {clip, clipAvi, x1, x2, x3})
            h.addRow(s, 10);
        // The sources' contents are saved so that the comparison can prove they were not written
        // over.
        const QString clipScript = read(clip);
        const QString clipAviScript = read(clipAvi);

        h.convert();

        QCOMPARE(read(clip), clipScript);
        QCOMPARE(read(clipAvi), clipAviScript);
        const QString out = dir.filePath("out/");
        QCOMPARE(outputsRun(), (QStringList{out + "clip_avi_2.avi", out + "clip_avi_avi.avi", out + "x.avi",
                                            out + "x_avi.avi", out + "x_avi_2.avi"}));
        QCOMPARE(read(out + "clip_avi_2.avi").trimmed(), QStringLiteral("from clip"));
        QCOMPARE(read(out + "x.avi").trimmed(), QStringLiteral("x1"));
        QCOMPARE(read(out + "x_avi.avi").trimmed(), QStringLiteral("x2"));
        QCOMPARE(read(out + "x_avi_2.avi").trimmed(), QStringLiteral("x3"));
        // Exactly one box, the completion box.
        QCOMPARE(ui.messages.size(), size_t(1));
    }

    // Folders that cannot hold outputs: a path naming a file, a path below a file, paths under
    // /proc, and empty text.
    void outputFolder_data()
    {
        QTest::addColumn<QString>("folder");  // "@" stands for the temporary folder
        QTest::addColumn<bool>("works");
        QTest::addRow("nested missing levels") << "@/out/new/sub/" << true;
        QTest::addRow("without trailing separator") << "@/out/plain" << true;
        QTest::addRow("names a file") << "@/out/file.txt" << false;
        QTest::addRow("below a file") << "@/out/file.txt/sub" << false;
        QTest::addRow("cannot be created") << "/proc/quelvo-out" << false;
        QTest::addRow("exists, not writable") << "/proc" << false;
        QTest::addRow("empty") << "" << false;
    }
    void outputFolder()
    {
        QFETCH(QString, folder);
        QFETCH(bool, works);
        folder.replace("@", dir.path());
        // out/file.txt is made for every row, so the "names a file" and "below a file" rows hit a
        // real file.
        script("out/file.txt", "not a folder");
        test::ScriptedUi ui;
        Harness h;
        h.folderText = folder;
        h.addRow(script("in/v.avi", "[convert]\nwrite v\n"), 10);
        h.convert();

        // The folder text is stored in the settings even when the folder cannot be made.
        QCOMPARE(h.ctx.settings.outputFolder, folder.toStdString());
        if (works) {
            QCOMPARE(ui.messageTexts(), QStringList{"Mission accomplished! Total Time:00:00:00"});
            QCOMPARE(read(QDir(folder).filePath("v.avi")).trimmed(), QStringLiteral("v"));
            // cleanPath removes the trailing separator, so "@/out/new/sub/" compares with the
            // working folder without one.
            QCOMPARE(QDir::currentPath(), QDir::cleanPath(folder));
        } else {
            // Failure is a single box naming the folder; no encoder runs and the progress window
            // is never shown.
            QCOMPARE(ui.messageTexts(), QStringList{QStringLiteral("Fail to create tmp folder %1").arg(folder)});
            QCOMPARE(ui.messages[0].caption, appName());
            QCOMPARE(ui.messages[0].owner, &h.window);
            QVERIFY(log().isEmpty());
            QVERIFY(!h.progress->isVisible());
        }
        QVERIFY(h.window.isEnabled());
    }

    // Two clips made by ffmpeg, converted by the real Brantixenc.
    void realEncoderConvertsTwoClipsToTwoFormats()
    {
        // Both tools are needed, ffmpeg to make the clips and ffprobe to check the outputs; the
        // case is skipped if either is missing.
        const QString ffmpeg = QStandardPaths::findExecutable("ffmpeg");
        const QString ffprobe = QStandardPaths::findExecutable("ffprobe");
        if (ffmpeg.isEmpty() || ffprobe.isEmpty())
            QSKIP("ffmpeg is not installed");
        const QString encoder = QUELVO_BIN_DIR "/Brantixenc";
        QVERIFY2(QFile::exists(encoder), "Brantixenc is not built");
        QDir().mkpath(dir.filePath("in"));
        const QStringList clips = {dir.filePath("in/clip one.avi"), dir.filePath("in/clip-two.mpg")};
        for (const QString& clip : clips) {
            // Two seconds of test pattern at 320 x 240, 25 fps, with a sine tone; -shortest stops
            // at the shorter input.
            QVERIFY(test::ffmpeg({"-f", "lavfi", "-i", "testsrc=duration=2:size=320x240:rate=25", "-f", "lavfi",
                                  "-i", "sine=duration=2", "-shortest", clip}));
        }
        struct Target {
            int32_t format;
            const char* extension;
            const char* ffprobeFormat;
        };
        // ffprobe names the WMV container "asf".
        const Target targets[] = {{FormatMpeg1, "mpeg", "mpeg"}, {FormatWmv, "wmv", "asf"}};
        for (const Target& t : targets) {
            test::ScriptedUi ui;
            Harness h;
            h.encoder->setEncoderPath(encoder.toStdString());
            // A real clock for both run and reporter, so their times agree on one time base.
            h.run->setClock(tickCount);
            h.reporter->setClock(tickCount);
            h.folderText = dir.filePath(QStringLiteral("out/%1").arg(t.extension));
            h.ctx.settings.outputFormat = t.format;
            for (const QString& clip : clips)
                h.addRow(clip, 2);
            h.convert();

            QCOMPARE(ui.messages.size(), size_t(1));
            QVERIFY2(ui.messages[0].text.startsWith("Mission accomplished! Total Time:"),
                     qPrintable(ui.messages[0].text));
            for (const QString& name : {QStringLiteral("clip one"), QStringLiteral("clip-two")}) {
                const QString out = QStringLiteral("%1/%2.%3").arg(h.folderText, name, t.extension);
                QProcess probe;
                probe.start(ffprobe, {"-v", "error", "-show_entries", "format=format_name,duration", "-of",
                                      "default=noprint_wrappers=1", out});
                QVERIFY(probe.waitForFinished(60000));
                const QString info = QString::fromUtf8(probe.readAllStandardOutput());
                QVERIFY2(probe.exitCode() == 0, qPrintable(out));
                QVERIFY2(info.contains(QStringLiteral("format_name=%1").arg(t.ffprobeFormat)), qPrintable(info));
                const double seconds =
                    QRegularExpression("duration=([0-9.]+)").match(info).captured(1).toDouble();
                // Duration within a loose window around the 2 s source, allowing for container
                // rounding.
                QVERIFY2(seconds > 1.5 && seconds < 2.6, qPrintable(info));
            }
        }
    }

    // Two runs at once on rows of 60, 60 and 120 s, their reports ordered by
    // marks, a minute apart: the share is the finished durations and the
    // running positions against 240 s; the third row starts when a slot
    // frees.
    void sideBySideSharesAndEstimates()
    {
        // The displayed share is done durations plus running positions over 240 s, and the total
        // estimate is elapsed divided by share. Report 1: a at 30 gives 30/240 = 12.5 %. Report 2:
        // b at 20 gives 50/240 = 20.8 %, and 60 s / 0.208 = 4:48. Report 3: a at 60 gives 80/240,
        // 6:00. Report 4: c at 120 gives 200/240 = 83.3 %, and 180 / 0.833 = 3:36. Report 5: b at
        // 50 gives 230/240, 4:10.
        test::ScriptedUi ui;
        Harness h(2);
        h.folderText = dir.filePath("out");
        h.addRow(script("in/a.avi", QStringLiteral("[convert]\nwrite a\nreport 6 30\ntouch %1\nawait %2\nreport 6 60\n")
                                        .arg(mark("a30"), mark("b20"))), 60);
        h.addRow(script("in/b.avi", QStringLiteral("[convert]\nwrite b\nawait %1\nreport 6 20\ntouch %2\nawait %3\n"
                                                   "report 6 50\n")
                                        .arg(mark("a30"), mark("b20"), mark("c100"))), 60);
        // Each last report is the file's whole duration, so the share is the
        // same whether its end has been seen yet or not.
        h.addRow(script("in/c.avi", QStringLiteral("[convert]\nwrite c\nreport 6 120\ntouch %1\n").arg(mark("c100"))),
                 120);
        QStringList shown;
        h.afterReport = [&](double) {
            shown << h.progress->statusText() + QStringLiteral(" | %1").arg(h.progress->barPosition());
        };
        h.convert();

        QCOMPARE(shown, (QStringList{"Total time:00:00:00;Elapsed time:00:00:00;Finished 12.5% | 125",
                                     "Total time:00:04:48;Elapsed time:00:01:00;Finished 20.8% | 208",
                                     "Total time:00:06:00;Elapsed time:00:02:00;Finished 33.3% | 333",
                                     "Total time:00:03:36;Elapsed time:00:03:00;Finished 83.3% | 833",
                                     "Total time:00:04:10;Elapsed time:00:04:00;Finished 95.8% | 958"}));
        QCOMPARE(ui.messageTexts(), QStringList{"Mission accomplished! Total Time:00:05:00"});
        QCOMPARE(QDir(dir.filePath("out")).entryList(QDir::Files, QDir::Name),
                 (QStringList{"a.avi", "b.avi", "c.avi"}));
        // a and b together; c only once a has ended.
        const QStringList sequence = runSequence();
        // a and b start together in either order, so the first two starts are sorted before
        // comparing.
        QStringList together = sequence.mid(0, 2);
        together.sort();
        QCOMPARE(together, (QStringList{"start a.avi", "start b.avi"}));
        // c starts only after the first run has exited.
        QVERIFY2(sequence.indexOf("start c.avi") > sequence.indexOf("exit 0"), qPrintable(sequence.join(", ")));
        QCOMPARE(h.ctx.run.doneSeconds, 240.0);
        QVERIFY(h.window.isEnabled());
        QVERIFY(!h.progress->isVisible());
    }

    // With the setting at 1 the encoder runs follow one another exactly as
    // they always did; with 3 they overlap.
    void oneAtATimeRunsInSequence_data()
    {
        QTest::addColumn<int>("simultaneous");
        QTest::addRow("1") << 1;
        QTest::addRow("3") << 3;
    }
    // With one run allowed, each exit comes before the next start. With three, the first three
    // logged lines are all starts. Three reports give 00:03:00 either way.
    void oneAtATimeRunsInSequence()
    {
        QFETCH(int, simultaneous);
        test::ScriptedUi ui;
        Harness h(simultaneous);
        h.folderText = dir.filePath("out");
        for (const char* name : {"p.avi", "q.avi", "r.avi"})
            h.addRow(script(QStringLiteral("in/") + name, "[convert]\nwrite x\nreport 6 1\nsleep 100\n"), 10);
        h.convert();
        const QStringList oneByOne = {"start p.avi", "exit 0", "start q.avi", "exit 0", "start r.avi", "exit 0"};
        if (simultaneous == 1)
            QCOMPARE(runSequence(), oneByOne);
        else
            QCOMPARE(runSequence().mid(0, 3).filter("start ").size(), 3);
        QCOMPARE(ui.messageTexts(), QStringList{"Mission accomplished! Total Time:00:03:00"});
    }

    // Cancel while three run. The question holds every run: a report that
    // comes from another run while it is open is not answered. No lets all
    // go on; Yes stops all, deletes every unfinished output and keeps the
    // finished one.
    // Three 4K sources to AV1 at 3840 x 2160, four runs allowed: with the
    // memory stated small, one after the other; with more, all at once.
    void memoryLimitsRunsSideBySide_data()
    {
        QTest::addColumn<double>("availableGiB");
        QTest::addColumn<int>("together");  // runs started before the first ended
        QTest::addRow("3 GiB available") << 3.0 << 1;
        QTest::addRow("8 GiB available") << 8.0 << 3;
    }
    // The first exit's index in the sequence equals the number of runs started before any ended:
    // one with 3 GiB, all three with 8 GiB. Four runs are allowed, so memory is the only limit.
    void memoryLimitsRunsSideBySide()
    {
        QFETCH(double, availableGiB);
        QFETCH(int, together);
        test::ScriptedUi ui;
        Harness h(4);
        h.folderText = dir.filePath("out");
        OutputSettings& s = h.ctx.settings;
        s.outputFormat = FormatMp4;
        // The setting holds an index into the MP4 codec list, found here as AV1's position in that
        // list.
        s.mp4VideoCodec = static_cast<int32_t>(std::find(videoCodecList(FormatMp4).begin(),
                                                         videoCodecList(FormatMp4).end(), VideoCodec::Av1) -
                                               videoCodecList(FormatMp4).begin());
        // The last entry of the MP4 frame size table, checked on the next line to be 3840 wide.
        s.mp4Resolution = static_cast<int32_t>(frameSizeTable(FormatMp4).size()) - 1;  // 3840 x 2160
        QCOMPARE(frameSizeTable(FormatMp4)[static_cast<size_t>(s.mp4Resolution)].width, 3840);
        // The run's memory query is replaced by a fixed amount; for example, 3 GiB is 3 × 2^30 =
        // 3221225472 bytes.
        h.run->setAvailableMemory([&] { return std::optional<uint64_t>(uint64_t(availableGiB * (1ull << 30))); });
        for (const char* name : {"p.mov", "q.mov", "r.mov"})
            h.addRow(script(QStringLiteral("in/") + name, "[convert]\nwrite x\nreport 6 1\nsleep 300\n"), 10, 3840, 2160);
        h.convert();
        const QStringList sequence = runSequence();
        QCOMPARE(sequence.size(), 6);
        QCOMPARE(sequence.indexOf(QRegularExpression("exit \\d+")), together);
        QCOMPARE(ui.messageTexts(), QStringList{"Mission accomplished! Total Time:00:03:00"});
        QCOMPARE(QDir(dir.filePath("out")).entryList(QDir::Files, QDir::Name), (QStringList{"p.mp4", "q.mp4", "r.mp4"}));
    }

    void cancelWhileSeveralRun_data()
    {
        QTest::addColumn<int>("answer");
        QTest::addRow("No") << kAnswerNo;
        QTest::addRow("Yes") << kAnswerYes;
    }
    // The marks fix the order of events. done reports 5 and ends. a reports 10, and Cancel is
    // clicked after it. b, held until then, reports 20, and that report opens the question. With
    // "hang", Yes leaves a and b to be stopped by the run.
    void cancelWhileSeveralRun()
    {
        QFETCH(int, answer);
        test::ScriptedUi ui;
        ui.messageAnswers = {answer};
        Harness h(3);
        h.folderText = dir.filePath("out");
        // After the question a goes on (or is stopped); b is told nothing
        // until the question is answered.
        const QString tail = answer == kAnswerYes ? "hang\n" : "write more\n";
        h.addRow(script("in/done.avi", QStringLiteral("[convert]\nwrite d\nreport 6 5\ntouch %1\n").arg(mark("done"))), 30);
        h.addRow(script("in/a.avi", QStringLiteral("[convert]\nwrite a\nawait %1\nreport 6 10\ntouch %2\nawait %3\n"
                                                   "touch %4\nreport 6 12\n%5")
                                        .arg(mark("done"), mark("a10"), mark("asked"), mark("a12"), tail)), 30);
        h.addRow(script("in/b.avi", QStringLiteral("[convert]\nwrite b\nawait %1\nreport 6 20\n%2")
                                        .arg(mark("a10"), tail)), 30);
        h.afterReport = [&](double position) {
            if (position == 10)
                h.clickCancel();
        };
        bool heldWhileAsked = false;
        // Only the question box matters here; other boxes return at once.
        ui.onMessage = [&](const MessageBoxRequest& r) {
            if (r.buttons != MessageButtons::YesNo)
                return;
            // b's report opened the question; now a reports too.
            std::ofstream(mark("asked").toStdString());
            // QTRY_VERIFY keeps the event loop running until a has touched a12. The 300 ms wait
            // then gives its report time to arrive, and no result may be logged for it while the
            // question is open.
            QTRY_VERIFY(QFile::exists(mark("a12")));
            QTest::qWait(300);
            heldWhileAsked = !log().join('\n').contains("result 6 12");
        };
        h.convert();

        QVERIFY(heldWhileAsked);
        const QString q = "Do you really want to stop?";
        // After No, four reports (5, 10, 20, 12) make 00:04:00, and both held reports are answered
        // 0.
        if (answer == kAnswerNo) {
            QCOMPARE(ui.messageTexts(), (QStringList{q, "Mission accomplished! Total Time:00:04:00"}));
            QVERIFY(log().contains("result 6 20 0"));
            QVERIFY(log().contains("result 6 12 0"));
            QCOMPARE(QDir(dir.filePath("out")).entryList(QDir::Files, QDir::Name),
                     (QStringList{"a.avi", "b.avi", "done.avi"}));
        } else {
            QCOMPARE(ui.messageTexts(), QStringList{q});
            // After Yes, b's report is answered 1, and all runs are stopped before the run
            // returns.
            QVERIFY(log().contains("result 6 20 1"));
            // Every unfinished output is gone (the stand-in writes straight
            // into its output), the finished one stays.
            QCOMPARE(QDir(dir.filePath("out")).entryList(QDir::Files, QDir::Name), QStringList{"done.avi"});
            QVERIFY(!h.encoder->running());
        }
        QVERIFY(h.window.isEnabled());
        QVERIFY(!h.progress->isVisible());
    }

    // A run that fails stops nothing else. The failures are named in list
    // order though they end in another, then the completion box; and every
    // name was decided in list order before the runs began, whatever order
    // they finish in.
    void failuresAndNamesSideBySide()
    {
        // The marks make the second run fail before the first: third touches "third", second then
        // fails, and only then does first fail. The failure box still names first before second.
        test::ScriptedUi ui;
        Harness h(3);
        h.folderText = dir.filePath("out");
        const QString first = script("in/1/x.avi", QStringLiteral("[convert]\nwrite partial\nawait %1\nexit 2\n").arg(mark("second")));
        const QString second = script("in/2/x.avi", QStringLiteral("[convert]\nawait %1\nwrite x2\ntouch %2\nexit 2\n")
                                                        .arg(mark("third"), mark("second")));
        const QString third = script("in/3/x.avi", QStringLiteral("[convert]\nwrite x3\nreport 6 1\ntouch %1\n").arg(mark("third")));
        const QString fourth = script("in/4/x.avi", "[convert]\nwrite x4\n");
        for (const QString& s : {first, second, third, fourth})
            h.addRow(s, 10);
        h.convert();

        QCOMPARE(ui.messageTexts(), (QStringList{QStringLiteral("2 files could not be converted:\n%1\n%2")
                                                     .arg(first, second),
                                                 "Mission accomplished! Total Time:00:01:00"}));
        const QString out = dir.filePath("out/");
        // Taken from each run's own arguments, so names are checked per source whatever order the
        // runs started or ended in.
        QMap<QString, QString> outputOf;  // source -> -o, from the runs' own logs
        for (const QString& line : log()) {
            if (!line.startsWith("args "))
                continue;
            const int o = line.indexOf(" -o \"") + 5;
            outputOf[line.mid(6, line.indexOf('"', 6) - 6)] = line.mid(o, line.indexOf('"', o) - o);
        }
        QCOMPARE(outputOf.size(), 4);
        QCOMPARE(outputOf[first], out + "x.avi");
        QCOMPARE(outputOf[second], out + "x_avi.avi");
        QCOMPARE(outputOf[third], out + "x_avi_2.avi");
        QCOMPARE(outputOf[fourth], out + "x_avi_3.avi");
        // Both failed runs' outputs are removed, and the two successful ones remain under the
        // names given in list order.
        QCOMPARE(QDir(out).entryList(QDir::Files, QDir::Name), (QStringList{"x_avi_2.avi", "x_avi_3.avi"}));
        QCOMPARE(read(out + "x_avi_2.avi").trimmed(), QStringLiteral("x3"));
    }

    // The real Brantixenc: a batch converted three at a time gives the
    // same files, stream for stream, as one at a time.
    void realEncoderSideBySideGivesTheSameFiles()
    {
        // Converting one at a time and three at a time must give identical ffprobe descriptions:
        // frames counted, streams, sizes, rates, channels and durations.
        const QString ffmpeg = QStandardPaths::findExecutable("ffmpeg");
        const QString ffprobe = QStandardPaths::findExecutable("ffprobe");
        if (ffmpeg.isEmpty() || ffprobe.isEmpty())
            QSKIP("ffmpeg is not installed");
        const QString encoder = QUELVO_BIN_DIR "/Brantixenc";
        QVERIFY2(QFile::exists(encoder), "Brantixenc is not built");
        QDir().mkpath(dir.filePath("in"));
        QStringList clips;
        for (int i = 0; i < 3; ++i) {
            clips << dir.filePath(QStringLiteral("in/clip%1.avi").arg(i));
            const QString seconds = QString::number(2 + i);
            QVERIFY(test::ffmpeg({"-f", "lavfi", "-i", "testsrc=duration=" + seconds + ":size=320x240:rate=25",
                                  "-f", "lavfi", "-i", "sine=duration=" + seconds, "-shortest", clips.last()}));
        }
        auto describe = [&](const QString& file) {
            QProcess probe;
            probe.start(ffprobe, {"-v", "error", "-count_frames", "-show_entries",
                                  "format=format_name,duration:stream=codec_name,width,height,sample_rate,channels,"
                                  "nb_read_frames,r_frame_rate",
                                  "-of", "default=noprint_wrappers=1", file});
            probe.waitForFinished(60000);
            return probe.exitCode() == 0 ? QString::fromUtf8(probe.readAllStandardOutput()) : QStringLiteral("<none>");
        };
        // Index 0 holds the one-at-a-time results, index 1 the three-at-a-time results.
        QStringList described[2];
        int k = 0;
        for (int simultaneous : {1, 3}) {
            test::ScriptedUi ui;
            Harness h(simultaneous);
            h.encoder->setEncoderPath(encoder.toStdString());
            h.run->setClock(tickCount);
            h.reporter->setClock(tickCount);
            h.folderText = dir.filePath(QStringLiteral("out/%1").arg(simultaneous));
            for (int i = 0; i < clips.size(); ++i)
                h.addRow(clips[i], 2 + i);
            h.convert();
            QCOMPARE(ui.messages.size(), size_t(1));
            QVERIFY2(ui.messages[0].text.startsWith("Mission accomplished!"), qPrintable(ui.messages[0].text));
            for (int i = 0; i < clips.size(); ++i)
                described[k] << describe(QStringLiteral("%1/clip%2.avi").arg(h.folderText).arg(i));
            ++k;
        }
        // Guards against both sides failing alike: the first description must show a real stream.
        QVERIFY2(described[0][0].contains("width=320"), qPrintable(described[0][0]));
        QCOMPARE(described[1], described[0]);
    }
};

// Makes the application object that the dialogs and message boxes of these cases need.
QTEST_MAIN(TestConversion)
#include "tst_conversion.moc"
