// A batch cut off by SIGKILL in the middle, and the program started again:
// the question, Yes, the rows not yet converted and nothing twice. The cut
// off program is this test binary run again as a child, driving the real
// main window with the stand-in encoder.

#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QProcess>
#include <QtTest>

#include <signal.h>

#include <fstream>
#include <memory>

#include "EncoderLog.h"
#include "ScriptedUi.h"
#include "encoding/BatchState.h"
#include "sources/SourceListPanel.h"
#include "ui/BatchResume.h"
#include "ui/CConverterDlg.h"
#include "ui/MainWindowIds.h"

using namespace quelvo;
using quelvo::test::ScriptedUi;

namespace {

void writeFile(const QString& path, const QString& text)
{
    QDir().mkpath(QFileInfo(path).path());
    std::ofstream(path.toStdString()) << text.toStdString();
}

QString readFile(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? QString::fromUtf8(f.readAll()) : QString();
}

// Whether any process has text in its command line.
bool processNaming(const QString& text)
{
    for (const QString& pid : QDir("/proc").entryList(QDir::Dirs)) {
        QFile f("/proc/" + pid + "/cmdline");
        if (f.open(QIODevice::ReadOnly) && QString::fromUtf8(f.readAll()).contains(text))
            return true;
    }
    return false;
}

std::unique_ptr<CConverterDlg> mainWindow(const QString& program)
{
    auto w = std::make_unique<CConverterDlg>(nullptr, program.toStdString() + "/");
    w->encoder().setEncoderPath(QUELVO_TEST_BIN "/test_encoder");
    return w;
}

// The child: adds the folder, picks MP4 as a user does and converts, until
// it is killed.
int runChild(int argc, char** argv)
{
    QApplication app(argc, argv);
    ScriptedUi ui;
    auto w = mainWindow(qEnvironmentVariable("RESUME_PROGRAM"));
    w->show();
    w->sourceList().addPaths({qEnvironmentVariable("RESUME_FOLDER")});
    auto* format = qobject_cast<QComboBox*>(w->control(ids::FormatCombo));
    format->setCurrentIndex(FormatMp4);
    w->onCommand(ids::FormatCombo);
    w->onCommand(ids::Convert);
    return 0;
}

}  // namespace

class TestResume : public QObject {
    Q_OBJECT

    QTemporaryDir dir;

private slots:
    void killedHalfwayGoesOnWhereItStopped()
    {
        const QString in = dir.filePath("in");
        const QString out = dir.filePath("out");
        const QString program = dir.filePath("program");
        const QString log = dir.filePath("log.txt");
        const QString state = dir.filePath("state");
        const QString mark = dir.filePath("fourth-begun");
        // Each clip writes the start of its output, a temporary part, waits,
        // and finishes only if the program still answers.
        QStringList clips;
        QStringList outputs;
        for (int i = 1; i <= 6; ++i) {
            const QString rel = QStringLiteral("%1/clip%2.MOV").arg(i <= 3 ? "day1" : "day2").arg(i);
            writeFile(in + "/" + rel,
                      QStringLiteral("[probe]\nreport 1 %1\nreport 2 160\nreport 3 120\nreport 4 250000000\n"
                                     "[convert]\nwrite %2 begun\n%3sleep 150\nreport 6 1\nwrite %2 done\n")
                          .arg(i)
                          .arg(rel)
                          .arg(i == 4 ? QStringLiteral("part unfinished\ntouch %1\n").arg(mark) : QString()));
            clips << in + "/" + rel;
            outputs << out + "/" + QString(rel).replace(".MOV", ".mp4");
        }
        writeFile(program + "/option.ini",
                  QStringLiteral("[Destinate]\r\nTemporary folder=%1/\r\nSimultaneous conversions=1\r\n").arg(out));
        qputenv("XDG_STATE_HOME", state.toUtf8());
        qputenv("TEST_ENCODER_LOG", log.toUtf8());

        QProcess child;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert("RESUME_CHILD", "1");
        env.insert("RESUME_PROGRAM", program);
        env.insert("RESUME_FOLDER", in);
        env.insert("QT_QPA_PLATFORM", "offscreen");
        child.setProcessEnvironment(env);
        child.start(QCoreApplication::applicationFilePath(), {});
        QVERIFY(child.waitForStarted());
        // Killed while the fourth row is being written.
        QTRY_VERIFY_WITH_TIMEOUT(QFile::exists(mark), 30000);
        ::kill(static_cast<pid_t>(child.processId()), SIGKILL);
        QVERIFY(child.waitForFinished(5000));
        // Its encoder goes with it (or finds it gone at its next report).
        QTRY_VERIFY_WITH_TIMEOUT(!processNaming(clips[3]), 10000);
        for (int i = 0; i < 3; ++i)
            QCOMPARE(readFile(outputs[i]), QStringLiteral(" day1/clip%1.MOV begun\n day1/clip%1.MOV done\n").arg(i + 1));
        QCOMPARE(readFile(outputs[3]), QStringLiteral(" day2/clip4.MOV begun\n"));
        QVERIFY(!QDir(out + "/day2").entryList({".brantixenc-*.part"}, QDir::Hidden | QDir::Files).isEmpty());
        // Its second run writes no temporary file: one left is the first run's.
        writeFile(clips[3], QStringLiteral("[convert]\nwrite day2/clip4.MOV begun\nreport 6 1\nwrite day2/clip4.MOV done\n"));

        // Started again: the program's own option file still says AVI.
        {
            ScriptedUi ui;
            ui.messageAnswers = {kAnswerYes};
            auto w = mainWindow(program);
            QStringList rowsAtQuestion{"?"};
            ui.onMessage = [&](const MessageBoxRequest&) {
                if (rowsAtQuestion == QStringList{"?"})
                    rowsAtQuestion = QStringList{QString::number(w->context().sources.count)};
            };
            w->show();
            offerToResumeAtStart(*w);
            QTRY_VERIFY_WITH_TIMEOUT(ui.messages.size() >= 2, 30000);
            QCOMPARE(ui.messages[0].text,
                     QStringLiteral("The last batch did not end: 3 of 6 files are not converted yet. "
                                    "Continue converting them?"));
            QCOMPARE(ui.messages[0].buttons, MessageButtons::YesNo);
            QCOMPARE(rowsAtQuestion, QStringList{"0"});
            QCOMPARE(test::comparable(ui.messageTexts()).mid(1), QStringList{test::kDone});
            QStringList rows;
            for (int i = 0; i < w->context().sources.count; ++i)
                rows << QString::fromStdString(w->context().sources.path[static_cast<size_t>(i)]);
            QCOMPARE(rows, clips.mid(3));
            QCOMPARE(w->context().settings.outputFormat, int(FormatMp4));
        }
        qunsetenv("TEST_ENCODER_LOG");

        // Every output once and whole, the one cut off made again in its
        // place; no other file left behind.
        for (int i = 0; i < 6; ++i) {
            const QString rel = QDir(in).relativeFilePath(clips[i]);
            QCOMPARE(readFile(outputs[i]), QStringLiteral(" %1 begun\n %1 done\n").arg(rel));
            // One probe when the folder was added (the rows come back with
            // their values, unprobed), one conversion; the cut-off row two.
            int runs = 0;
            for (const QString& line : readFile(log).split('\n'))
                runs += line.startsWith("args ") && test::filesOfArgs(line).contains(clips[i]);
            QCOMPARE(runs, i == 3 ? 3 : 2);
        }
        QDirIterator it(out, QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
        QStringList written;
        while (it.hasNext())
            written << it.next();
        written.sort();
        QCOMPARE(written, outputs);

        // The batch ended: the next start asks nothing.
        {
            ScriptedUi ui;
            auto w = mainWindow(program);
            QVERIFY(!offerToResumeBatch(*w));
            QVERIFY(ui.messages.empty());
            QCOMPARE(w->context().sources.count, 0);
        }
        qunsetenv("XDG_STATE_HOME");
    }

    // No: the batch is forgotten and not offered again.
    void noForgetsTheBatch()
    {
        const QString state = dir.filePath("state-no");
        qputenv("XDG_STATE_HOME", state.toUtf8());
        BatchState s;
        s.rows = {{"/v/a.mov", "", "/o/a.mp4", 1, 8, 8, 25, RowProgress::Done},
                  {"/v/b.mov", "", "/o/b.mp4", 1, 8, 8, 25, RowProgress::Running}};
        QVERIFY(WriteBatchState(BatchStatePath(BatchStateFolder()), s));
        ScriptedUi ui;
        ui.messageAnswers = {kAnswerNo};
        auto w = mainWindow(dir.filePath("program-no"));
        QVERIFY(!offerToResumeBatch(*w));
        QCOMPARE(ui.messageTexts(), QStringList{"The last batch did not end: 1 of 2 files are not converted yet. "
                                                "Continue converting them?"});
        QCOMPARE(w->context().sources.count, 0);
        ui.messages.clear();
        QVERIFY(!offerToResumeBatch(*w));
        QVERIFY(ui.messages.empty());
        qunsetenv("XDG_STATE_HOME");
    }
};

int main(int argc, char** argv)
{
    if (qEnvironmentVariableIsSet("RESUME_CHILD"))
        return runChild(argc, argv);
    QApplication app(argc, argv);
    TestResume test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_resume.moc"
