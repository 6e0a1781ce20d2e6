// Stopping through the main window: Cancel when the runs have sent their
// last reports, closing during an add that no command started (files on
// the command line, a drop), and probes that never return (a FIFO with the
// real Brantixenc, a stand-in that ignores SIGTERM).

#include <QElapsedTimer>
#include <QMimeData>
#include <QPushButton>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTimer>
#include <QTreeWidget>
#include <QUrl>
#include <QtTest>

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <functional>
#include <memory>

#include "AddEnds.h"
#include "ScriptedUi.h"
#include "TestClips.h"
#include "app/CConverterApp.h"
#include "encoding/BatchObserver.h"
#include "encoding/CProgressDlg.h"
#include "encoding/EncoderProcess.h"
#include "platform/DialogTemplate.h"
#include "fault_system.h"
#include "sources/SourceListPanel.h"
#include "ui/CConverterDlg.h"
#include "ui/MainWindowIds.h"

using namespace quelvo;
using test::ScriptedUi;

namespace {

const QString kQuestion = QStringLiteral("Do you really want to stop?");

using test::comparable;
using test::kDone;

// What a stand-in probe of a 10 s 320 x 240 clip reports.
const char* kProbe = "[probe]\nreport 1 10\nreport 2 320\nreport 3 240\nreport 4 250000000\n";

// One run of the program: its folder with option.ini (and the real encoder
// beside it), and the main window, running the stand-in unless asked not to.
struct Session {
    QString programFolder;
    std::unique_ptr<CConverterDlg> window;

    Session(const QString& folder, const QString& outputFolder, int simultaneous, bool realEncoder)
        : programFolder(folder + "/")
    {
        QDir().mkpath(folder);
        QFile::link(QUELVO_BIN_DIR "/Brantixenc", programFolder + "Brantixenc");
        QFile options(programFolder + "option.ini");
        if (options.open(QIODevice::WriteOnly))
            options.write(QStringLiteral("[Destinate]\r\nTemporary folder=%1/\r\nSimultaneous conversions=%2\r\n")
                              .arg(outputFolder)
                              .arg(simultaneous)
                              .toUtf8());
        options.close();
        window = std::make_unique<CConverterDlg>(nullptr, programFolder.toStdString());
        if (!realEncoder)
            window->encoder().setEncoderPath(QUELVO_TEST_BIN "/test_encoder");
    }
    QStringList rows() const
    {
        const SourceList& s = window->context().sources;
        QStringList out;
        for (int i = 0; i < s.count; ++i)
            out << QString::fromStdString(s.row(i).path);
        return out;
    }
    // Files dropped from the file manager onto the list.
    void drop(const QStringList& files)
    {
        QMimeData mime;
        QList<QUrl> urls;
        for (const QString& f : files)
            urls << QUrl::fromLocalFile(f);
        mime.setUrls(urls);
        QWidget* target = qobject_cast<QTreeWidget*>(window->control(ids::SourceListView))->viewport();
        QDragEnterEvent enter(QPoint(5, 5), Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
        QCoreApplication::sendEvent(target, &enter);
        QDropEvent drop(QPointF(5, 5), Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
        QCoreApplication::sendEvent(target, &drop);
    }
};

}  // namespace

class TestStopping : public QObject {
    Q_OBJECT

    QTemporaryDir dir;
    QString logPath;
    int cases = 0;

    QString fresh(const QString& kind)
    {
        const QString path = dir.filePath(QStringLiteral("%1/%2").arg(kind).arg(++cases));
        QDir().mkpath(path);
        return path;
    }
    QString script(const QString& path, const QString& text)
    {
        QDir().mkpath(QFileInfo(path).path());
        std::ofstream(path.toStdString()) << text.toStdString();
        return path;
    }
    QString logText() const
    {
        QFile f(logPath);
        return f.open(QIODevice::ReadOnly) ? QString::fromUtf8(f.readAll()) : QString();
    }

    // Starts the add as the user did, presses Esc on the main window once
    // ready() holds, and waits for the window to close. If it has not closed
    // after limitMs, rescue() unblocks whatever holds it and the window is
    // closed by force: false then.
    bool escapeCloses(Session& s, const std::function<void()>& startAdd, const std::function<bool()>& ready,
                      const std::function<void()>& rescue, int limitMs, qint64* closedAfterMs)
    {
        CConverterDlg& w = *s.window;
        w.show();
        QElapsedTimer sinceEsc;
        bool pressed = false;
        QTimer esc;
        QObject::connect(&esc, &QTimer::timeout, &w, [&] {
            if (!pressed && ready()) {
                pressed = true;
                sinceEsc.start();
                QTest::keyClick(&w, Qt::Key_Escape);
            }
        });
        esc.start(5);
        bool rescued = false;
        QTimer rescuer;
        rescuer.setSingleShot(true);
        QObject::connect(&rescuer, &QTimer::timeout, &w, [&] {
            rescued = true;
            rescue();
        });
        rescuer.start(limitMs);
        startAdd();
        const bool closed = QTest::qWaitFor([&] { return !w.isVisible(); }, limitMs + 5000);
        esc.stop();
        rescuer.stop();
        *closedAfterMs = pressed ? sinceEsc.elapsed() : -1;
        if (!closed)
            w.done(QDialog::Accepted);
        return pressed && closed && !rescued;
    }

private slots:
    void init()
    {
        logPath = dir.filePath("log.txt");
        QFile::remove(logPath);
        qputenv("TEST_ENCODER_LOG", logPath.toUtf8());
    }
    void cleanup() { qunsetenv("TEST_ENCODER_LOG"); }

    // Two runs side by side have both sent their last report when Cancel is
    // clicked, then both complete. Complete outputs stay; the question
    // comes only when a row is still waiting to start.
    void cancelAfterTheLastReports_data()
    {
        QTest::addColumn<bool>("thirdRow");
        QTest::addColumn<int>("answer");
        QTest::addColumn<QStringList>("messages");
        QTest::addColumn<QStringList>("outputs");
        QTest::addRow("nothing waiting") << false << kAnswerNo << QStringList{kDone}
                                         << QStringList{"a.avi", "b.avi"};
        QTest::addRow("a row waiting, Yes") << true << kAnswerYes << QStringList{kQuestion}
                                            << QStringList{"a.avi", "b.avi"};
        QTest::addRow("a row waiting, No") << true << kAnswerNo << QStringList{kQuestion, kDone}
                                           << QStringList{"a.avi", "b.avi", "c.avi"};
    }
    void cancelAfterTheLastReports()
    {
        QFETCH(bool, thirdRow);
        QFETCH(int, answer);
        QFETCH(QStringList, messages);
        QFETCH(QStringList, outputs);
        const QString in = fresh("in");
        const QString out = fresh("out");
        const QString marks = fresh("marks");
        auto run = [&](const QString& name) {
            return script(in + "/" + name + ".mpg",
                          QStringLiteral("%1[convert]\nwrite %2\nreport 6 5\nreport 6 10\ntouch %3/%2-last\n"
                                         "await %3/cancelled\n")
                              .arg(kProbe, name, marks));
        };
        QStringList files{run("a"), run("b")};
        if (thirdRow)
            files << script(in + "/c.mpg", QStringLiteral("%1[convert]\nwrite c\nreport 6 10\n").arg(kProbe));

        ScriptedUi ui;
        Session s(fresh("program"), out, 2, false);
        s.window->show();
        ui.fileAnswers = {files};
        QVERIFY(s.window->onCommand(ids::Add));
        QVERIFY(test::addEnded(s.window->sourceList()));
        QCOMPARE(s.rows(), files);

        ui.messageAnswers = {answer};
        QTimer cancel;
        QObject::connect(&cancel, &QTimer::timeout, [&] {
            if (QFile::exists(marks + "/a-last") && QFile::exists(marks + "/b-last")) {
                cancel.stop();
                QTest::mouseClick(control<QPushButton>(&s.window->progressWindow(), progress_ids::Cancel),
                                  Qt::LeftButton);
                std::ofstream((marks + "/cancelled").toStdString());
            }
        });
        cancel.start(5);
        QVERIFY(s.window->onCommand(ids::Convert));
        QVERIFY(!cancel.isActive());

        QCOMPARE(comparable(ui.messageTexts()), messages);
        QCOMPARE(test::folderEntries(out), outputs);
        QVERIFY(s.window->isEnabled());
        QVERIFY(!s.window->progressWindow().isVisible());
        QVERIFY(!s.window->encoder().running());
    }

    // Esc while the files of an add that no command started are probed:
    // the window closes once the add has returned, as it does for Add.
    void closingDuringAnAddFromOutside_data()
    {
        QTest::addColumn<QString>("how");
        QTest::addRow("files on the command line") << "command line";
        QTest::addRow("files dropped") << "drop";
    }
    void closingDuringAnAddFromOutside()
    {
        QFETCH(QString, how);
        const QString in = fresh("in");
        QStringList files;
        for (const char* name : {"a.avi", "b.avi", "c.avi"})
            files << script(in + "/" + name, "[probe]\nreport 1 60\nsleep 3000\n");
        ScriptedUi ui;
        Session s(fresh("program"), fresh("out"), 1, false);
        auto add = [&] {
            if (how == "drop")
                s.drop(files);
            else
                addFilesAtStart(*s.window, files);
        };
        qint64 closedAfter = 0;
        const bool closed = escapeCloses(
            s, add, [&] { return logText().contains("result "); }, [] {}, 10000, &closedAfter);
        QVERIFY2(closed, qPrintable(QStringLiteral("the window stayed open (%1 ms after Esc)").arg(closedAfter)));
        QCOMPARE(s.window->result(), int(QDialog::Rejected));
        QCOMPARE(s.window->context().sources.count, 0);
        QVERIFY(ui.messages.empty());
        QCOMPARE(logText().count("args "), 1);
        QTRY_COMPARE(test::childrenNaming("test_encoder").size(), 0);
    }

    // A probe that never returns: the real Brantixenc on a FIFO (its open
    // waits for a writer), or a stand-in that ignores SIGTERM. Esc closes
    // the window within the stop's grace, and no encoder is left.
    void closingDuringAProbeThatNeverReturns_data()
    {
        QTest::addColumn<bool>("fifo");
        QTest::addColumn<QString>("how");
        QTest::addRow("FIFO, Add") << true << "Add";
        QTest::addRow("FIFO, command line") << true << "command line";
        QTest::addRow("SIGTERM ignored, Add") << false << "Add";
        QTest::addRow("SIGTERM ignored, drop") << false << "drop";
    }
    void closingDuringAProbeThatNeverReturns()
    {
        QFETCH(bool, fifo);
        QFETCH(QString, how);
        if (fifo && QStandardPaths::findExecutable("ffmpeg").isEmpty())
            QSKIP("ffmpeg is not installed");
        const QString in = fresh("in");
        QString source = in + "/stuck.avi";
        if (fifo)
            QCOMPARE(::mkfifo(QFile::encodeName(source).constData(), 0644), 0);
        else
            script(source, QStringLiteral("[probe]\nignore-term\ntouch %1/ignoring\nhang\n").arg(in));
        const QString other = in + "/other.avi";
        QVERIFY(test::ffmpeg({"-f", "lavfi", "-i", "testsrc2=size=160x120:rate=25:duration=1", "-c:v", "mpeg4", other}));
        ScriptedUi ui;
        Session s(fresh("program"), fresh("out"), 1, fifo);
        ui.fileAnswers = {QStringList{source, other}};
        auto add = [&] {
            if (how == "Add")
                QMetaObject::invokeMethod(s.window.get(), [&] { s.window->onCommand(ids::Add); }, Qt::QueuedConnection);
            else if (how == "drop")
                s.drop({source, other});
            else
                addFilesAtStart(*s.window, {source, other});
        };
        const QString encoderName = fifo ? "Brantixenc" : "test_encoder";
        // The probe has been under way for a moment (the stand-in ignores
        // SIGTERM by then).
        QElapsedTimer probing;
        auto ready = [&] {
            if (test::childrenNaming(source).isEmpty() || (!fifo && !QFile::exists(in + "/ignoring")))
                return false;
            if (!probing.isValid())
                probing.start();
            return probing.elapsed() > 300;
        };
        // What frees a stuck probe if the window cannot.
        auto rescue = [&] {
            if (fifo) {
                const int fd = ::open(QFile::encodeName(source).constData(), O_WRONLY | O_NONBLOCK);
                if (fd >= 0)
                    ::close(fd);
            }
            for (const auto& p : test::childrenNaming(source))
                ::kill(p.pid, SIGKILL);
        };
        qint64 closedAfter = 0;
        const bool closed = escapeCloses(s, add, ready, rescue, 15000, &closedAfter);
        QVERIFY2(closed, qPrintable(QStringLiteral("the window stayed open (%1 ms after Esc)").arg(closedAfter)));
        // Within the grace after SIGTERM, and some time for a loaded machine.
        QVERIFY2(closedAfter < EncoderProcess::kStopGraceMs + 3000, qPrintable(QString::number(closedAfter)));
        QCOMPARE(s.window->result(), int(QDialog::Rejected));
        QCOMPARE(s.window->context().sources.count, 0);
        QVERIFY(ui.messages.empty());
        QTRY_COMPARE(test::childrenNaming(encoderName).size(), 0);
    }

    // A file added as it should be, then replaced by a FIFO: the real
    // Brantixenc's conversion blocks before its first report. Cancel asks
    // all the same; No leaves the run to its probe's time limit, after
    // which the file is named as failed. Either way the batch ends and
    // the desktop is told (the machine may sleep again).
    void cancelWhileTheSourceBlocks_data()
    {
        QTest::addColumn<int>("answer");
        QTest::addColumn<bool>("failedBox");
        QTest::addRow("Yes") << kAnswerYes << false;
        QTest::addRow("No, then the time is up") << kAnswerNo << true;
    }
    void cancelWhileTheSourceBlocks()
    {
        QFETCH(int, answer);
        QFETCH(bool, failedBox);
        if (QStandardPaths::findExecutable("ffmpeg").isEmpty())
            QSKIP("ffmpeg is not installed");
        const QString in = fresh("in");
        const QString out = fresh("out");
        const QString source = in + "/clip.avi";
        QVERIFY(test::ffmpeg({"-f", "lavfi", "-i", "testsrc2=size=160x120:rate=25:duration=1", "-c:v", "mpeg4", source}));
        ScriptedUi ui;
        Session s(fresh("program"), out, 1, true);
        struct Ends : BatchObserver {
            QList<BatchEnding> endings;
            void batchStarted(int) override {}
            void batchProgress(double, int) override {}
            void batchEnded(const BatchSummary& summary) override { endings << summary.ending; }
        } desktop;
        s.window->setBatchObserver(&desktop);
        s.window->show();
        ui.fileAnswers = {QStringList{source}};
        QVERIFY(s.window->onCommand(ids::Add));
        QVERIFY(test::addEnded(s.window->sourceList()));
        QCOMPARE(s.rows(), QStringList{source});
        QVERIFY(QFile::remove(source));
        QCOMPARE(::mkfifo(QFile::encodeName(source).constData(), 0644), 0);

        ui.messageAnswers = {answer};
        QElapsedTimer probing;
        QTimer cancel;
        QObject::connect(&cancel, &QTimer::timeout, [&] {
            if (test::childrenNaming(source).isEmpty())
                return;
            if (!probing.isValid())
                probing.start();
            if (probing.elapsed() > 300) {
                cancel.stop();
                QTest::mouseClick(control<QPushButton>(&s.window->progressWindow(), progress_ids::Cancel),
                                  Qt::LeftButton);
            }
        });
        cancel.start(5);
        // What frees the FIFO if the window cannot.
        bool rescued = false;
        QTimer rescuer;
        rescuer.setSingleShot(true);
        QObject::connect(&rescuer, &QTimer::timeout, [&] {
            rescued = true;
            const int fd = ::open(QFile::encodeName(source).constData(), O_WRONLY | O_NONBLOCK);
            if (fd >= 0)
                ::close(fd);
        });
        rescuer.start(EncoderProcess::kProbeTimeLimitMs + 20000);
        QElapsedTimer took;
        took.start();
        QVERIFY(s.window->onCommand(ids::Convert));
        rescuer.stop();
        QVERIFY2(!rescued, "the conversion of the FIFO never ended");
        QVERIFY(!cancel.isActive());

        QStringList expected{kQuestion};
        if (failedBox)
            expected << QStringLiteral("Convert file %1 failed.").arg(source) << kDone;
        QCOMPARE(comparable(ui.messageTexts()), expected);
        if (failedBox)
            QVERIFY(took.elapsed() >= EncoderProcess::kProbeTimeLimitMs);
        else
            QVERIFY2(took.elapsed() < EncoderProcess::kProbeTimeLimitMs, qPrintable(QString::number(took.elapsed())));
        QCOMPARE(desktop.endings, QList<BatchEnding>{failedBox ? BatchEnding::WithFailures : BatchEnding::Stopped});
        QCOMPARE(test::folderEntries(out), QStringList{});
        QVERIFY(s.window->isEnabled());
        QVERIFY(!s.window->progressWindow().isVisible());
        QTRY_COMPARE(test::childrenNaming("Brantixenc").size(), 0);
    }

    // Left alone, a FIFO's probe is ended when its time is up: the FIFO is
    // named as a file that could not be read, the other file goes in, and
    // the list takes commands again.
    void fifoIsRefusedWhenItsTimeIsUp()
    {
        if (QStandardPaths::findExecutable("ffmpeg").isEmpty())
            QSKIP("ffmpeg is not installed");
        const QString in = fresh("in");
        const QString source = in + "/pipe.mpg";
        QCOMPARE(::mkfifo(QFile::encodeName(source).constData(), 0644), 0);
        const QString other = in + "/other.avi";
        QVERIFY(test::ffmpeg({"-f", "lavfi", "-i", "testsrc2=size=160x120:rate=25:duration=1", "-c:v", "mpeg4", other}));
        ScriptedUi ui;
        Session s(fresh("program"), fresh("out"), 1, true);
        s.window->show();
        bool rescued = false;
        QTimer rescuer;
        rescuer.setSingleShot(true);
        QObject::connect(&rescuer, &QTimer::timeout, [&] {
            rescued = true;
            const int fd = ::open(QFile::encodeName(source).constData(), O_WRONLY | O_NONBLOCK);
            if (fd >= 0)
                ::close(fd);
        });
        rescuer.start(SourceListPanel::kProbeTimeLimitMs + 20000);
        QElapsedTimer took;
        took.start();
        s.drop({source, other});
        QVERIFY(QTest::qWaitFor([&] { return s.rows().size() == 1 && !s.window->busyProbing(); },
                                SourceListPanel::kProbeTimeLimitMs + 30000));
        QVERIFY2(!rescued, "the probe of the FIFO never ended");
        QVERIFY(took.elapsed() >= SourceListPanel::kProbeTimeLimitMs);
        QCOMPARE(s.rows(), QStringList{other});
        QCOMPARE(ui.messageTexts(), QStringList{QStringLiteral("Load file %1 failed.").arg(source)});
        QTRY_COMPARE(test::childrenNaming("Brantixenc").size(), 0);
        // The list is free again.
        ui.fileAnswers = {QStringList{other}};
        QVERIFY(s.window->onCommand(ids::Add));
        QVERIFY(test::addEnded(s.window->sourceList()));
        QCOMPARE(s.rows(), (QStringList{other, other}));
    }
};

QTEST_MAIN(TestStopping)
#include "tst_stopping.moc"
