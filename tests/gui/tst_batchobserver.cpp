// What the conversion run tells its batch observer, without any bus: a
// recording observer, the stand-in encoder and a clock the test moves.

#include <QDialog>
#include <QDir>
#include <QPushButton>
#include <QTemporaryDir>
#include <QtTest>

#include <fstream>
#include <memory>

#include "ScriptedUi.h"
#include "app/AppInfo.h"
#include "encoding/CProgressDlg.h"
#include "encoding/ConversionRun.h"
#include "encoding/EncoderInterface.h"
#include "encoding/ProgressReporter.h"

using namespace quelvo;

namespace {

struct Recorder : BatchObserver {
    QStringList calls;
    BatchSummary summary;
    void batchStarted(int files) override { calls << QStringLiteral("start %1").arg(files); }
    void batchProgress(double share, int filesLeft) override
    {
        calls << QStringLiteral("progress %1 %2").arg(share, 0, 'f', 3).arg(filesLeft);
    }
    void batchEnded(const BatchSummary& s) override
    {
        summary = s;
        calls << QStringLiteral("end %1").arg(QString::fromStdString(BatchSummaryText(s)));
    }
};

// The run wired as the main window wires it; every report comes 100 ms
// after the one before.
struct Harness {
    ConverterContext ctx;
    QDialog window;
    CProgressDlg progress{&window};
    EncoderInterface encoder{ctx, &window};
    uint32_t now = 0xFFFFFF00u;  // wraps during the run
    ProgressReporter reporter{ctx, progress, &window, [this] { return now; }};
    ConversionRun run{ctx, encoder, progress, &window, [this] { return folder; }, [this] { return now; }};
    QString folder;
    Recorder recorder;
    std::function<void(double)> afterReport;

    explicit Harness(int simultaneous)
    {
        ctx.settings.simultaneousConversions = simultaneous;
        encoder.setEncoderPath(QUELVO_TEST_BIN "/test_encoder");
        encoder.setProgressSink([this](double position) {
            const int32_t result = reporter.ReportSink(1, position);
            now += 100;
            if (afterReport)
                afterReport(position);
            return result;
        });
        run.setObserver(&recorder);
    }
    void addRow(const QString& path, double seconds)
    {
        SourceList& s = ctx.sources;
        s.row(s.count).durationSeconds = seconds;
        s.row(s.count).frameWidth = 320;
        s.row(s.count).frameHeight = 240;
        s.row(s.count).frameRate = 25;
        s.appendRow(path.toStdString());
    }
};

}  // namespace

class TestBatchObserver : public QObject {
    Q_OBJECT

    QTemporaryDir dir;

    QString script(const QString& name, const QString& text)
    {
        const QString path = dir.filePath("in/" + name);
        QDir().mkpath(QFileInfo(path).path());
        std::ofstream(path.toStdString()) << text.toStdString();
        return path;
    }
    // Reports at 1 .. seconds, then the end the script names.
    QString clip(const QString& name, int seconds, const QString& end = "write x\n")
    {
        QString text = "[convert]\n";
        for (int i = 1; i <= seconds; ++i)
            text += QStringLiteral("report 6 %1\n").arg(i);
        return script(name, text + end);
    }

private slots:
    void init() { QDir(dir.filePath("out")).removeRecursively(); }

    // One at a time: the start with every file, the share the progress
    // window shows at most every 250 ms of the run's clock (reports come
    // each 100 ms), the files left as rows finish, and one end.
    void oneAtATime()
    {
        test::ScriptedUi ui;
        Harness h(1);
        h.folder = dir.filePath("out");
        h.addRow(clip("a.avi", 5), 10);
        h.addRow(clip("b.avi", 5), 10);
        h.run.ConvertAll();
        QCOMPARE(ui.messageTexts(), QStringList{"Mission accomplished! Total Time:00:00:01"});
        // Reports at 100 .. 1000 ms, shares of 20 s: 5 % .. 25 % for the
        // first file, 55 % .. 75 % for the second. The first goes at once,
        // then one when 250 ms have passed; the first file's end (25 %, one
        // left, at 500 ms) and the last (none left, at 1000 ms) come too
        // soon after one, and the end clears the taskbar anyway.
        QCOMPARE(h.recorder.calls, (QStringList{"start 2", "progress 0.050 2", "progress 0.200 2",
                                                 "progress 0.600 1", "progress 0.750 1",
                                                 "end 2 files converted in 00:00:01"}));
        QCOMPARE(h.recorder.summary.ending, BatchEnding::Accomplished);
        QCOMPARE(h.recorder.summary.elapsedMs, 1000u);
    }

    void failuresSideBySide()
    {
        test::ScriptedUi ui;
        Harness h(2);
        h.folder = dir.filePath("out");
        h.addRow(clip("a.avi", 2), 2);
        h.addRow(clip("bad.avi", 1, "exit 2\n"), 2);
        h.addRow(clip("c.avi", 2), 2);
        h.run.ConvertAll();
        QCOMPARE(ui.messageTexts().size(), 2);
        QCOMPARE(h.recorder.calls.first(), QStringLiteral("start 3"));
        QCOMPARE(h.recorder.calls.last(), QStringLiteral("end 2 files converted, 1 failed, in 00:00:00"));
        QCOMPARE(h.recorder.calls.filter("end ").size(), 1);
        QCOMPARE(h.recorder.summary.ending, BatchEnding::WithFailures);
        QCOMPARE(h.recorder.summary.converted, 2);
        QCOMPARE(h.recorder.summary.failed, 1);
    }

    // Stopped with Cancel in the second of three files: one converted.
    void stoppedWithCancel()
    {
        test::ScriptedUi ui;
        ui.messageAnswers = {kAnswerYes};
        Harness h(1);
        h.folder = dir.filePath("out");
        h.addRow(clip("a.avi", 2), 2);
        h.addRow(clip("b.avi", 4), 4);
        h.addRow(clip("c.avi", 2), 2);
        h.afterReport = [&](double position) {
            if (position == 3)
                control<QPushButton>(&h.progress, progress_ids::Cancel)->click();
        };
        h.run.ConvertAll();
        QCOMPARE(ui.messageTexts(), QStringList{"Do you really want to stop?"});
        QCOMPARE(h.recorder.calls.last(), QStringLiteral("end Stopped: 1 of 3 files converted in 00:00:00"));
        QCOMPARE(h.recorder.summary.ending, BatchEnding::Stopped);
        QCOMPARE(h.recorder.calls.filter("end ").size(), 1);
    }

    // The program closing mid-batch ends it as Exiting (nothing to say).
    void closingTheProgram()
    {
        test::ScriptedUi ui;
        Harness h(1);
        h.folder = dir.filePath("out");
        h.addRow(clip("a.avi", 4), 4);
        h.addRow(clip("b.avi", 4), 4);
        h.afterReport = [&](double position) {
            if (position == 2)
                h.progress.requestStopWithoutQuestion();
        };
        h.run.ConvertAll();
        QCOMPARE(h.recorder.summary.ending, BatchEnding::Exiting);
        QCOMPARE(h.recorder.calls.last(), QStringLiteral("end "));
    }

    // No batch, no calls: an empty list, a folder that cannot be made.
    void noBatchNoCalls()
    {
        test::ScriptedUi ui;
        Harness h(1);
        h.folder = dir.filePath("out");
        h.run.ConvertAll();
        h.folder = "/proc/quelvo-out";
        h.addRow(clip("a.avi", 1), 1);
        h.run.ConvertAll();
        QCOMPARE(ui.messageTexts().size(), 2);
        QCOMPARE(h.recorder.calls, QStringList());
    }
};

QTEST_MAIN(TestBatchObserver)

#include "tst_batchobserver.moc"
