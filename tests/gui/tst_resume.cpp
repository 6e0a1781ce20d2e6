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
#include <sys/stat.h>

#include <fstream>
#include <memory>

#include "AddEnds.h"
#include "EncoderLog.h"
#include "ScriptedUi.h"
#include "TestClips.h"
#include "encoding/BatchState.h"
#include "sources/SourceListPanel.h"
#include "ui/BatchResume.h"
#include "ui/CConverterDlg.h"
#include "ui/MainWindowIds.h"

using namespace quelvo;
using quelvo::test::ScriptedUi;

namespace {

// Makes the parent folders first so the stream can open a path under a folder that does not exist
// yet; an existing file is truncated, and a failed write is not reported.
void writeFile(const QString& path, const QString& text)
{
    QDir().mkpath(QFileInfo(path).path());
    std::ofstream(path.toStdString()) << text.toStdString();
}

// A missing or unreadable file reads as an empty string, so a comparison against expected text
// fails instead of stopping the test.
QString readFile(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? QString::fromUtf8(f.readAll()) : QString();
}

// Whether any process has text in its command line.
bool processNaming(const QString& text)
{
    // Entries of /proc that are not process folders have no cmdline file, so the open fails and
    // they are skipped; the arguments in cmdline are NUL-separated, but a path inside one argument
    // is still found by contains.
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

// The child: adds the folder (or the files), picks MP4 as a user does
// (unless told to keep the format) and converts, until it is killed.
int runChild(int argc, char** argv)
{
    // The child builds its own QApplication because main returns to runChild before making one.
    QApplication app(argc, argv);
    ScriptedUi ui;
    auto w = mainWindow(qEnvironmentVariable("RESUME_PROGRAM"));
    if (qEnvironmentVariableIsSet("RESUME_ENCODER"))
        w->encoder().setEncoderPath(qEnvironmentVariable("RESUME_ENCODER").toStdString());
    w->show();
    // RESUME_FILES holds paths joined with newlines, as the second test joins its clips; without
    // it the one folder in RESUME_FOLDER is added.
    if (qEnvironmentVariableIsSet("RESUME_FILES"))
        w->sourceList().addPaths(qEnvironmentVariable("RESUME_FILES").split('\n'));
    else
        w->sourceList().addPaths({qEnvironmentVariable("RESUME_FOLDER")});
    // A failed add ends the child with status 1; the parent does not read the status, it waits for
    // its marker file and times out instead.
    if (!test::addEnded(w->sourceList()))
        return 1;
    // With RESUME_KEEP_FORMAT set the batch keeps the format from the program's option file.
    if (!qEnvironmentVariableIsSet("RESUME_KEEP_FORMAT")) {
        auto* format = qobject_cast<QComboBox*>(w->control(ids::FormatCombo));
        format->setCurrentIndex(FormatMp4);
        // Setting the index alone is followed by the combo's command, as a user's pick would be.
        w->onCommand(ids::FormatCombo);
    }
    // The child is killed while this call is still converting, so the return below is reached only
    // if the batch ends first.
    w->onCommand(ids::Convert);
    return 0;
}

// A file's contents plus its inode: the defaulted == compares both, so an equal pair shows the
// file was neither written again nor replaced by a new file with the same bytes.
struct FileId {
    QByteArray bytes;
    ino_t inode = 0;
    bool operator==(const FileId&) const = default;
};
// Either failure gives an empty FileId (no bytes, inode 0); the caller checks the bytes are not
// empty before keeping one as a reference.
FileId fileId(const QString& path)
{
    QFile f(path);
    struct stat st {};
    if (!f.open(QIODevice::ReadOnly) || ::stat(path.toUtf8().constData(), &st) != 0)
        return {};
    return {f.readAll(), st.st_ino};
}

// Hidden files are included so a leftover dot-named temporary part shows up; paths are relative to
// folder and sorted, so the result compares directly with a literal list.
QStringList filesBelow(const QString& folder)
{
    QDirIterator it(folder, QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
    QStringList found;
    while (it.hasNext())
        found << QDir(folder).relativeFilePath(it.next());
    found.sort();
    return found;
}

// ffprobe prints the duration alone on one line; empty or failed output converts to 0, which then
// fails the tolerance check.
double seconds(const QString& media)
{
    return test::programOutput("ffprobe", {"-v", "error", "-show_entries", "format=duration", "-of",
                                           "default=noprint_wrappers=1:nokey=1", media})
        .toDouble();
}

}  // namespace

// All slots share one temporary folder, so each slot uses its own subpaths and its own
// XDG_STATE_HOME so their batch records do not meet.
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
        // Touched by the fourth clip's script once its conversion has started; its appearance is
        // the signal to kill the child.
        const QString mark = dir.filePath("fourth-begun");
        // Each clip writes the start of its output, a temporary part, waits,
        // and finishes only if the program still answers.
        QStringList clips;
        QStringList outputs;
        // Clips 1 to 3 go under day1 and 4 to 6 under day2; for example i = 4 gives
        // "day2/clip4.MOV".
        for (int i = 1; i <= 6; ++i) {
            const QString rel = QStringLiteral("%1/clip%2.MOV").arg(i <= 3 ? "day1" : "day2").arg(i);
            // The %3 slot is filled only for i == 4, so only the fourth clip leaves an unfinished
            // part and touches the marker.
            writeFile(in + "/" + rel,
                      QStringLiteral("[probe]\nreport 1 %1\nreport 2 160\nreport 3 120\nreport 4 250000000\n"
                                     "[convert]\nwrite %2 begun\n%3sleep 150\nreport 6 1\nwrite %2 done\n")
                          .arg(i)
                          .arg(rel)
                          .arg(i == 4 ? QStringLiteral("part unfinished\ntouch %1\n").arg(mark) : QString()));
            clips << in + "/" + rel;
            // The expected output keeps the relative folder and swaps the extension:
            // in/day2/clip4.MOV becomes out/day2/clip4.mp4.
            outputs << out + "/" + QString(rel).replace(".MOV", ".mp4");
        }
        // One conversion at a time makes the rows run in order, so at the kill rows 1 to 3 are
        // finished and rows 5 and 6 have not started.
        writeFile(program + "/option.ini",
                  QStringLiteral("[Destinate]\r\nTemporary folder=%1/\r\nSimultaneous conversions=1\r\n").arg(out));
        // These variables must be set before systemEnvironment is read below, or the child would
        // keep its batch record and encoder log somewhere else.
        qputenv("XDG_STATE_HOME", state.toUtf8());
        qputenv("TEST_ENCODER_LOG", log.toUtf8());

        QProcess child;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert("RESUME_CHILD", "1");
        env.insert("RESUME_PROGRAM", program);
        env.insert("RESUME_FOLDER", in);
        // The offscreen platform lets the child open its window with no display.
        env.insert("QT_QPA_PLATFORM", "offscreen");
        child.setProcessEnvironment(env);
        // The child is this same binary; main sees RESUME_CHILD and goes to runChild.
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
        // The cut-off conversion has left its hidden temporary part in day2.
        QVERIFY(!QDir(out + "/day2").entryList({".brantixenc-*.part"}, QDir::Hidden | QDir::Files).isEmpty());
        // Its second run writes no temporary file: one left is the first run's.
        writeFile(clips[3], QStringLiteral("[convert]\nwrite day2/clip4.MOV begun\nreport 6 1\nwrite day2/clip4.MOV done\n"));

        // Started again: the program's own option file still says AVI.
        {
            // The window lives only in this block, so its destructor runs before the outputs are
            // checked.
            ScriptedUi ui;
            ui.messageAnswers = {kAnswerYes};
            auto w = mainWindow(program);
            // "?" marks that no message has come yet, so only the first message, the question,
            // records the row count.
            QStringList rowsAtQuestion{"?"};
            ui.onMessage = [&](const MessageBoxRequest&) {
                if (rowsAtQuestion == QStringList{"?"})
                    rowsAtQuestion = QStringList{QString::number(w->context().sources.count)};
            };
            w->show();
            // Returns before the work is done; the wait below is for two messages, the question
            // and the final one.
            offerToResumeAtStart(*w);
            QTRY_VERIFY_WITH_TIMEOUT(ui.messages.size() >= 2, 30000);
            // 3 of 6: rows 1 to 3 were done at the kill, rows 4 to 6 were not.
            QCOMPARE(ui.messages[0].text,
                     QStringLiteral("The last batch did not end: 3 of 6 files are not converted yet. "
                                    "Continue converting them?"));
            QCOMPARE(ui.messages[0].buttons, MessageButtons::YesNo);
            // The window had no rows while the question was shown, so the rows are loaded only
            // after Yes.
            QCOMPARE(rowsAtQuestion, QStringList{"0"});
            // Everything after the question is the single done message, with no failure for any
            // row.
            QCOMPARE(test::comparable(ui.messageTexts()).mid(1), QStringList{test::kDone});
            QStringList rows;
            for (int i = 0; i < w->context().sources.count; ++i)
                rows << QString::fromStdString(w->context().sources.row(i).path);
            // The rows brought back are exactly clips 4 to 6, in their order.
            QCOMPARE(rows, clips.mid(3));
            // The format comes from the batch's record, MP4, and not from the option file.
            QCOMPARE(w->context().settings.outputFormat, int(FormatMp4));
        }
        // Unset here so later slots do not write into this log.
        qunsetenv("TEST_ENCODER_LOG");

        // Every output once and whole, the one cut off made again in its
        // place; no other file left behind.
        for (int i = 0; i < 6; ++i) {
            const QString rel = QDir(in).relativeFilePath(clips[i]);
            // Each output holds both lines once, including clip 4, which was made again in its
            // place.
            QCOMPARE(readFile(outputs[i]), QStringLiteral(" %1 begun\n %1 done\n").arg(rel));
            // One probe when the folder was added (the rows come back with
            // their values, unprobed), one conversion; the cut-off row two.
            int runs = 0;
            for (const QString& line : readFile(log).split('\n'))
                runs += line.startsWith("args ") && test::filesOfArgs(line).contains(clips[i]);
            QCOMPARE(runs, i == 3 ? 3 : 2);
        }
        // Absolute paths sorted match outputs, which were built in sorted order (day1/clip1 to
        // day2/clip6); any extra file, such as a leftover part, breaks the comparison.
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
            // With the batch marked ended there is nothing to offer, no message, and no rows are
            // loaded.
            QVERIFY(!offerToResumeBatch(*w));
            QVERIFY(ui.messages.empty());
            QCOMPARE(w->context().sources.count, 0);
        }
        qunsetenv("XDG_STATE_HOME");
    }

    // Three phones, one clip name: converted to AVI into one flat folder,
    // killed during the third, started again with other settings and Yes.
    // The batch goes on as it planned: the second output is not written
    // again, the third goes to its own name, in the batch's format and
    // folder.
    void sameNamedClipsGoOnToTheirPlannedNames()
    {
        const QString encoder = QUELVO_BIN_DIR "/Brantixenc";
        // A missing encoder fails this slot instead of skipping it.
        QVERIFY2(QFile::exists(encoder), "Brantixenc is not built");
        const QString in = dir.filePath("phones");
        const QString out = dir.filePath("flat");
        const QString program = dir.filePath("program-phones");
        const QString state = dir.filePath("state-phones");
        QStringList clips;
        // Three clips with the same name in different folders, all to be written into one flat
        // folder.
        for (const char* phone : {"phoneA", "phoneB", "phoneC"}) {
            const QString clip = QStringLiteral("%1/%2/IMG_0001.MOV").arg(in, phone);
            QDir().mkpath(QFileInfo(clip).path());
            // The third is long enough to be cut off.
            const QString length = clips.size() < 2 ? "2" : "40";
            QVERIFY(test::ffmpeg({"-f", "lavfi", "-i", "testsrc=duration=" + length + ":size=640x360:rate=25",
                                  "-f", "lavfi", "-i", "sine=duration=" + length, "-c:v", "mpeg4", "-c:a", "aac",
                                  clip}));
            clips << clip;
        }
        writeFile(program + "/option.ini",
                  QStringLiteral("[Destinate]\r\nTemporary folder=%1/\r\nOutput format=0\r\n"
                                 "Simultaneous conversions=1\r\n")
                      .arg(out));
        qputenv("XDG_STATE_HOME", state.toUtf8());

        QProcess child;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert("RESUME_CHILD", "1");
        env.insert("RESUME_PROGRAM", program);
        env.insert("RESUME_FILES", clips.join('\n'));
        env.insert("RESUME_ENCODER", encoder);
        // Keeping the format means the batch runs in the format set in the option file above.
        env.insert("RESUME_KEEP_FORMAT", "1");
        env.insert("QT_QPA_PLATFORM", "offscreen");
        child.setProcessEnvironment(env);
        child.start(QCoreApplication::applicationFilePath(), {});
        QVERIFY(child.waitForStarted());
        // Killed once the third has begun: the first two are there and the
        // encoder's temporary file is being written.
        const QString first = out + "/IMG_0001.avi";
        // The names the same-named clips are expected to get in the flat folder: the first keeps
        // its name, the second and third are given suffixes.
        const QString second = out + "/IMG_0001_MOV.avi";
        const QString third = out + "/IMG_0001_MOV_2.avi";
        // The second output exists and a temporary part is being written, so the third conversion
        // is under way.
        QTRY_VERIFY_WITH_TIMEOUT(QFile::exists(second) &&
                                     !QDir(out).entryList({".brantixenc-*.part"}, QDir::Hidden | QDir::Files).isEmpty(),
                                 60000);
        ::kill(static_cast<pid_t>(child.processId()), SIGKILL);
        QVERIFY(child.waitForFinished(5000));
        QTRY_VERIFY_WITH_TIMEOUT(!processNaming(clips[2]), 10000);
        QVERIFY(!QFile::exists(third));
        // Bytes and inode of the second output before restart, to show later that it was not
        // touched.
        const FileId secondBefore = fileId(second);
        QVERIFY(!secondBefore.bytes.isEmpty());

        // Started again, the program's own settings now say MP4 into
        // another folder.
        const QString elsewhere = dir.filePath("elsewhere");
        // New settings with another format and folder; the batch should ignore both.
        writeFile(program + "/option.ini",
                  QStringLiteral("[Destinate]\r\nTemporary folder=%1/\r\nOutput format=10\r\n").arg(elsewhere));
        {
            ScriptedUi ui;
            ui.messageAnswers = {kAnswerYes};
            auto w = mainWindow(program);
            // mainWindow sets the script-driven encoder, so the real one is set again here.
            w->encoder().setEncoderPath(encoder.toStdString());
            w->show();
            offerToResumeAtStart(*w);
            QTRY_VERIFY_WITH_TIMEOUT(ui.messages.size() >= 2, 60000);
            // 1 of 3: only the third was left.
            QCOMPARE(test::comparable(ui.messageTexts()),
                     QStringList({"The last batch did not end: 1 of 3 files are not converted yet. "
                                  "Continue converting them?",
                                  test::kDone}));
            QCOMPARE(w->context().settings.outputFormat, int(FormatAvi));
        }
        // Same bytes and same inode: the second output was neither converted again nor replaced.
        QVERIFY(fileId(second) == secondBefore);
        // Exactly the three planned names, with no temporary part left behind.
        QCOMPARE(filesBelow(out), QStringList({"IMG_0001.avi", "IMG_0001_MOV.avi", "IMG_0001_MOV_2.avi"}));
        // The third lasts the full 40 s within 1 s, so it is a whole conversion and not the
        // cut-off part; the message shows the measured length on failure.
        QVERIFY2(qAbs(seconds(third) - 40) < 1, qPrintable(QString::number(seconds(third))));
        QVERIFY2(qAbs(seconds(second) - 2) < 0.5, qPrintable(QString::number(seconds(second))));
        // The folder from the new settings was never created.
        QVERIFY(!QFileInfo::exists(elsewhere));
        // The batch ended.
        {
            ScriptedUi ui;
            auto w = mainWindow(program);
            QVERIFY(!offerToResumeBatch(*w));
            QVERIFY(ui.messages.empty());
        }
        qunsetenv("XDG_STATE_HOME");
    }

    // A row whose source went away meanwhile is named as such; the others
    // go on.
    void aSourceGoneIsNamed()
    {
        const QString state = dir.filePath("state-gone");
        const QString out = dir.filePath("out-gone");
        const QString here = dir.filePath("gone/here.MOV");
        // Never written, so this row's source is missing when the batch resumes.
        const QString gone = dir.filePath("gone/gone.MOV");
        writeFile(here, "[convert]\nwrite here\n");
        qputenv("XDG_STATE_HOME", state.toUtf8());
        // Builds the record directly instead of killing a child; both rows are still Waiting.
        BatchState s;
        s.settings = OutputSettings();
        s.settings->outputFolder = out.toStdString() + "/";
        s.settings->outputFormat = FormatMp4;
        s.rows = {{gone.toStdString(), "", (out + "/gone.mp4").toStdString(), 1, 8, 8, 25, RowProgress::Waiting},
                  {here.toStdString(), "", (out + "/here.mp4").toStdString(), 1, 8, 8, 25, RowProgress::Waiting}};
        // Written at the default record path under this slot's XDG_STATE_HOME, where the window
        // looks.
        QVERIFY(WriteBatchState(BatchStatePath(BatchStateFolder()), s));
        ScriptedUi ui;
        ui.messageAnswers = {kAnswerYes};
        auto w = mainWindow(dir.filePath("program-gone"));
        // True here, after Yes was given and the rows converted.
        QVERIFY(offerToResumeBatch(*w));
        QCOMPARE(test::comparable(ui.messageTexts()).mid(1),
                 QStringList({QStringLiteral("Convert file %1 failed: the file is no longer there.").arg(gone),
                              test::kDone}));
        QCOMPARE(readFile(out + "/here.mp4"), QStringLiteral(" here\n"));
        // The row whose source is missing leaves no output.
        QVERIFY(!QFile::exists(out + "/gone.mp4"));
        qunsetenv("XDG_STATE_HOME");
    }

    // A second window while the first converts: its start asks nothing and
    // leaves the first one's files alone, its own batch keeps its own state;
    // once the first is killed, the next start asks.
    void aSecondWindowLeavesARunningBatchAlone()
    {
        const QString state = dir.filePath("state-two");
        const QString in = dir.filePath("two-in");
        const QString out = dir.filePath("two-out");
        const QString program = dir.filePath("program-two");
        const QString begun = dir.filePath("two-begun");
        const QString clip = in + "/long.MOV";
        // The long sleep keeps the first child converting for the whole slot, after it has written
        // a part and touched the marker.
        writeFile(clip, QStringLiteral("[probe]\nreport 1 300\nreport 2 160\nreport 3 120\nreport 4 250000000\n"
                                       "[convert]\nwrite begun\npart unfinished\ntouch %1\nsleep 60000\n")
                            .arg(begun));
        writeFile(program + "/option.ini",
                  QStringLiteral("[Destinate]\r\nTemporary folder=%1/\r\nSimultaneous conversions=1\r\n").arg(out));
        qputenv("XDG_STATE_HOME", state.toUtf8());
        QProcess first;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert("RESUME_CHILD", "1");
        env.insert("RESUME_PROGRAM", program);
        env.insert("RESUME_FOLDER", in);
        env.insert("QT_QPA_PLATFORM", "offscreen");
        first.setProcessEnvironment(env);
        first.start(QCoreApplication::applicationFilePath(), {});
        QVERIFY(first.waitForStarted());
        QTRY_VERIFY_WITH_TIMEOUT(QFile::exists(begun), 30000);
        // Exactly one temporary part exists, the first child's; its name is kept to check it
        // survives.
        const QStringList part = QDir(out).entryList({".brantixenc-*.part"}, QDir::Hidden | QDir::Files);
        QCOMPARE(part.size(), 1);
        // The first child's record as it stands while it converts, kept to show the second window
        // does not change it.
        const QByteArray firstState = readFile(QString::fromStdString(BatchStatePath(BatchStateFolder()))).toUtf8();
        QVERIFY(!firstState.isEmpty());

        {
            ScriptedUi ui;
            auto w = mainWindow(program);
            w->show();
            // While the first batch runs in another process, this window offers nothing and loads
            // no rows.
            QVERIFY(!offerToResumeBatch(*w));
            QVERIFY(ui.messages.empty());
            QCOMPARE(w->context().sources.count, 0);
            // Its own batch, into the same folder, beside the first one.
            const QString other = dir.filePath("two-other/other.MOV");
            writeFile(other, "[probe]\nreport 1 1\nreport 2 160\nreport 3 120\nreport 4 250000000\n"
                             "[convert]\nwrite other\n");
            w->sourceList().addPaths({other});
            QVERIFY(test::addEnded(w->sourceList()));
            w->onCommand(ids::Convert);
            QCOMPARE(test::comparable(ui.messageTexts()), QStringList{test::kDone});
            // Converted as AVI into the shared folder, next to the first child's part.
            QCOMPARE(readFile(out + "/other.avi"), QStringLiteral(" other\n"));
        }
        QVERIFY(QFile::exists(out + "/" + part[0]));
        // The first batch's record is byte for byte unchanged.
        QCOMPARE(readFile(QString::fromStdString(BatchStatePath(BatchStateFolder()))).toUtf8(), firstState);
        // The second window's batch was kept at the path numbered 2, and it is marked ended.
        const std::optional<BatchState> second = ReadBatchState(BatchStatePath(BatchStateFolder(), 2));
        QVERIFY(second && second->ended);

        ::kill(static_cast<pid_t>(first.processId()), SIGKILL);
        QVERIFY(first.waitForFinished(5000));
        // Waits until the killed child's encoder has gone, as in the first slot.
        QTRY_VERIFY_WITH_TIMEOUT(!processNaming(clip), 10000);
        {
            ScriptedUi ui;
            auto w = mainWindow(program);
            QVERIFY(!offerToResumeBatch(*w));
            // Now that no process owns the batch, the question comes: its one row was never
            // finished.
            QCOMPARE(ui.messageTexts(), QStringList{"The last batch did not end: 1 of 1 files are not converted yet. "
                                                    "Continue converting them?"});
        }
        qunsetenv("XDG_STATE_HOME");
    }

    // quelvo DIR with a batch left unfinished: the question comes before
    // anything is probed; Yes converts the batch's rows only, and the
    // folder's rows come in after it and wait for Convert.
    void theQuestionComesBeforeTheFoldersAdd()
    {
        const QString state = dir.filePath("state-start");
        const QString folder = dir.filePath("start-folder");
        const QString out = dir.filePath("start-out");
        const QString left = dir.filePath("start-left/left.MOV");
        const QString log = dir.filePath("start-log.txt");
        writeFile(left, "[convert]\nwrite left\n");
        for (const char* name : {"a.MOV", "b.MOV"})
            writeFile(folder + "/" + name, "[probe]\nreport 1 1\nreport 2 160\nreport 3 120\nreport 4 250000000\n"
                                           "[convert]\nwrite converted\n");
        qputenv("XDG_STATE_HOME", state.toUtf8());
        qputenv("TEST_ENCODER_LOG", log.toUtf8());
        BatchState s;
        s.settings = OutputSettings();
        s.settings->outputFolder = out.toStdString() + "/";
        s.settings->outputFormat = FormatMp4;
        // A row recorded as Running counts as not converted.
        s.rows = {{left.toStdString(), "", (out + "/left.mp4").toStdString(), 1, 8, 8, 25, RowProgress::Running}};
        QVERIFY(WriteBatchState(BatchStatePath(BatchStateFolder()), s));

        ScriptedUi ui;
        ui.messageAnswers = {kAnswerYes};
        auto w = mainWindow(dir.filePath("program-start"));
        QString atQuestion = "?";
        // Only the Yes/No question records, at that moment, the row count and how many encoder
        // runs the log holds.
        ui.onMessage = [&](const MessageBoxRequest& r) {
            if (r.buttons == MessageButtons::YesNo)
                atQuestion = QStringLiteral("%1 rows, %2 runs").arg(w->context().sources.count).arg(
                    readFile(log).count("args "));
        };
        w->show();
        // Asks about the unfinished batch first, then adds the folder.
        resumeThenAddAtStart(*w, {folder});
        // Three rows means the batch's row plus a.MOV and b.MOV, and probing must be over before
        // checking.
        QTRY_VERIFY_WITH_TIMEOUT(w->context().sources.count == 3 && !w->busyProbing(), 30000);
        qunsetenv("TEST_ENCODER_LOG");
        // Nothing was loaded and nothing probed before the question.
        QCOMPARE(atQuestion, QStringLiteral("0 rows, 0 runs"));
        QCOMPARE(test::comparable(ui.messageTexts()).mid(1), QStringList{test::kDone});
        // Only the batch's row was converted; the folder's rows were added but not converted.
        QCOMPARE(filesBelow(out), QStringList{"left.mp4"});
        QStringList converted;
        // Probe runs are left out, so only conversions are collected.
        for (const QString& line : readFile(log).split('\n'))
            if (line.startsWith("args ") && !test::isProbeArgs(line))
                converted << test::filesOfArgs(line);
        QCOMPARE(converted, QStringList{left});
        // The window is enabled again after the resumed batch, ready for Convert.
        QVERIFY(w->isEnabled());
        qunsetenv("XDG_STATE_HOME");
    }

    // A record cut short (a disk that filled, a hand that edited it) is named
    // and kept beside, byte for byte; the next start asks nothing.
    void aDamagedRecordIsNamedAndKept()
    {
        const QString state = dir.filePath("state-damaged");
        qputenv("XDG_STATE_HOME", state.toUtf8());
        BatchState s;
        s.settings = OutputSettings();
        s.rows = {{"/v/a.mov", "", "/o/a.mp4", 1, 8, 8, 25, RowProgress::Running}};
        const QString path = QString::fromStdString(BatchStatePath(BatchStateFolder()));
        const std::string whole = FormatBatchState(s);
        // Cutting the last five bytes of a well-formed record makes it unreadable.
        writeFile(path, QString::fromStdString(whole.substr(0, whole.size() - 5)));
        // Read back after writing, to compare with the set-aside copy byte for byte.
        const QString bytes = readFile(path);
        ScriptedUi ui;
        auto w = mainWindow(dir.filePath("program-damaged"));
        QVERIFY(!offerToResumeBatch(*w));
        QCOMPARE(ui.messageTexts(),
                 QStringList{QStringLiteral("The last batch's record could not be read; it was set aside as %1.")
                                 .arg(path + ".damaged-1")});
        QCOMPARE(ui.messages[0].icon, MessageIcon::Warning);
        QCOMPARE(readFile(path + ".damaged-1"), bytes);
        // The damaged record is moved, not copied, so the second call below finds nothing and asks
        // nothing.
        QVERIFY(!QFile::exists(path));
        ui.messages.clear();
        QVERIFY(!offerToResumeBatch(*w));
        QVERIFY(ui.messages.empty());
        qunsetenv("XDG_STATE_HOME");
    }

    // No: the batch is forgotten and not offered again.
    void noForgetsTheBatch()
    {
        const QString state = dir.filePath("state-no");
        qputenv("XDG_STATE_HOME", state.toUtf8());
        BatchState s;
        s.settings = OutputSettings();
        // One Done and one Running row, hence "1 of 2".
        s.rows = {{"/v/a.mov", "", "/o/a.mp4", 1, 8, 8, 25, RowProgress::Done},
                  {"/v/b.mov", "", "/o/b.mp4", 1, 8, 8, 25, RowProgress::Running}};
        QVERIFY(WriteBatchState(BatchStatePath(BatchStateFolder()), s));
        ScriptedUi ui;
        ui.messageAnswers = {kAnswerNo};
        auto w = mainWindow(dir.filePath("program-no"));
        QVERIFY(!offerToResumeBatch(*w));
        QCOMPARE(ui.messageTexts(), QStringList{"The last batch did not end: 1 of 2 files are not converted yet. "
                                                "Continue converting them?"});
        // No loads no rows.
        QCOMPARE(w->context().sources.count, 0);
        ui.messages.clear();
        // The record was dropped on No, so nothing is offered again.
        QVERIFY(!offerToResumeBatch(*w));
        QVERIFY(ui.messages.empty());
        qunsetenv("XDG_STATE_HOME");
    }
};

int main(int argc, char** argv)
{
    // RESUME_CHILD is set only in a child's environment, so the same binary acts as the test or as
    // the program being killed.
    if (qEnvironmentVariableIsSet("RESUME_CHILD"))
        return runChild(argc, argv);
    QApplication app(argc, argv);
    TestResume test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_resume.moc"
