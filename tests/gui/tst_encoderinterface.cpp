// The program's side of the encoder contract, driven by the stand-in encoder.

#include <QTemporaryDir>
#include <QTimer>
#include <QtTest>

#include <csignal>
#include <fstream>
#include <memory>
#include <optional>

#include "ScriptedUi.h"
#include "encoding/CommandLine.h"
#include "encoding/EncoderInterface.h"

using namespace quelvo;

class TestEncoderInterface : public QObject {
    Q_OBJECT

    QTemporaryDir dir;
    QString logPath;
    // A member rather than a local so the progress sink can record what it saw and the test can
    // check it after runToEnd returns.
    int partsWhileRunning = 0;

    // The temporary ofstream is flushed and closed at the end of its statement, so the script is
    // complete before the encoder is given its path as the source.
    std::string script(const char* name, const std::string& text)
    {
        const std::string path = dir.filePath(name).toStdString();
        std::ofstream(path) << text;
        return path;
    }
    // A missing log yields an empty list, because open fails and readAll then returns nothing;
    // blank lines are dropped.
    QStringList logLines()
    {
        QFile f(logPath);
        f.open(QIODevice::ReadOnly);
        return QString::fromUtf8(f.readAll()).split('\n', Qt::SkipEmptyParts);
    }
    void useTestEncoder(EncoderInterface& e) { e.setEncoderPath(QUELVO_TEST_BIN "/test_encoder"); }
    // Starts a run as a conversion does and waits for its end with the loop
    // running; nothing when it could not be started.
    std::optional<EncoderRunResult> runToEnd(EncoderInterface& enc, const std::string& source,
                                             const std::string& output, int32_t mode)
    {
        std::unique_ptr<EncoderProcess> run = enc.startRun(source, output, 0, 0, mode, 0.0);
        if (!run)
            return std::nullopt;
        // A run that has already ended emits no further finished signal, so waiting is skipped;
        // otherwise the spy spins the event loop until the signal arrives or 60 seconds pass.
        if (run->running()) {
            QSignalSpy ended(run.get(), &EncoderProcess::finished);
            if (!ended.wait(60000))
                return std::nullopt;
        }
        return run->result();
    }

private slots:
    void init()
    {
        logPath = dir.filePath("log.txt");
        QFile::remove(logPath);
        qputenv("TEST_ENCODER_LOG", logPath.toUtf8());
    }

    // The probe fills row(count), here row 2 just past the two listed rows, and overwrites the
    // stale duration there; the rate report carries frames per second times ten million, so
    // 299700300 is stored as 29.97003.
    void probeReportsFillTheStagingSlot()
    {
        ConverterContext ctx;
        ctx.sources.count = 2;
        ctx.sources.row(2).durationSeconds = 11;  // left from an earlier probe
        EncoderInterface enc(ctx, nullptr);
        useTestEncoder(enc);
        const auto src = script("probe.txt",
                                "[probe]\nreport 1 3725\nreport 2 640\nreport 3 480\n"
                                "report 4 299700300\n[convert]\nexit 9\n");
        // The [convert] section with its exit 9 must not run in a probe, which the final log line
        // confirms.
        const std::optional<EncoderRunResult> result = runToEnd(enc, src, dir.filePath("out.avi").toStdString(), kModeProbe);
        QVERIFY(result && result->succeeded());
        QCOMPARE(ctx.sources.row(2).durationSeconds, 3725.0);
        QCOMPARE(ctx.sources.row(2).frameWidth, 640);
        QCOMPARE(ctx.sources.row(2).frameHeight, 480);
        QVERIFY(qAbs(ctx.sources.row(2).frameRate - 29.9700300) < 1e-9);
        QVERIFY(!ctx.sources.probeFailed);
        // The probe writes only the staging row and never adds it to the count.
        QCOMPARE(ctx.sources.count, 2);  // rows are the caller's business

        // The argument string: quoted paths first, the probe tail last.
        const QStringList log = logLines();
        QVERIFY(log.size() >= 2);
        const QString args = log.first();
        QVERIFY2(args.startsWith(QStringLiteral("args \"%1\" -o \"%2\"")
                                     .arg(QString::fromStdString(src), dir.filePath("out.avi"))),
                 qPrintable(args));
        // The field after -endpos is 1 in this probe run and 0 in the conversion run of
        // progressResultReachesTheEncoder.
        QVERIFY2(QRegularExpression(" -endpos 9:0:0 1 \\d+$").match(args).hasMatch(), qPrintable(args));
        // Log lines read "result <code> <value> <answer>": the duration report was answered with
        // 0.
        QVERIFY(log.contains("result 1 3725 0"));
        QCOMPARE(log.last(), QStringLiteral("exit 0"));
    }

    // Each row feeds one report to a slot preset to duration 7, 8 by 9 and 1.5 fps; zero or
    // negative sizes mark the probe failed and leave the slot unchanged, and unknown codes change
    // nothing.
    void reportRules_data()
    {
        QTest::addColumn<uint>("code");
        QTest::addColumn<int>("value");
        QTest::addColumn<bool>("failed");
        QTest::addColumn<double>("duration");
        QTest::addColumn<int>("width");
        QTest::addColumn<int>("height");
        QTest::addColumn<double>("rate");
        // The slot starts at duration 7, 8 x 9, 1.5 fps.
        QTest::newRow("duration") << 1u << 60 << false << 60.0 << 8 << 9 << 1.5;
        QTest::newRow("zero duration") << 1u << 0 << true << 7.0 << 8 << 9 << 1.5;
        QTest::newRow("negative duration") << 1u << -5 << true << 7.0 << 8 << 9 << 1.5;
        QTest::newRow("zero width") << 2u << 0 << true << 7.0 << 8 << 9 << 1.5;
        QTest::newRow("negative height") << 3u << -1 << true << 7.0 << 8 << 9 << 1.5;
        QTest::newRow("zero rate") << 4u << 0 << true << 7.0 << 8 << 9 << 1.5;
        QTest::newRow("negative rate") << 4u << -1 << false << 7.0 << 8 << 9 << 214.7483647;
        QTest::newRow("code 0 ignored") << 0u << 5 << false << 7.0 << 8 << 9 << 1.5;
        QTest::newRow("code 5 ignored") << 5u << 5 << false << 7.0 << 8 << 9 << 1.5;
        QTest::newRow("code 7 ignored") << 7u << 5 << false << 7.0 << 8 << 9 << 1.5;
        QTest::newRow("huge code ignored") << 4294967295u << 5 << false << 7.0 << 8 << 9 << 1.5;
    }
    // With count 1 the staging slot is row 1; every shown code returns 0 and none reaches the
    // progress sink, which only the code-6 reports of other tests reach.
    void reportRules()
    {
        QFETCH(uint, code);
        QFETCH(int, value);
        ConverterContext ctx;
        ctx.sources.count = 1;
        ctx.sources.row(1).durationSeconds = 7;
        ctx.sources.row(1).frameWidth = 8;
        ctx.sources.row(1).frameHeight = 9;
        ctx.sources.row(1).frameRate = 1.5;
        EncoderInterface enc(ctx, nullptr);
        int progressCalls = 0;
        enc.setProgressSink([&](double) { ++progressCalls; return 1; });
        QCOMPARE(enc.OnEncoderReport(code, value), 0);
        QTEST(ctx.sources.probeFailed, "failed");
        QTEST(ctx.sources.row(1).durationSeconds, "duration");
        QTEST(ctx.sources.row(1).frameWidth, "width");
        QTEST(ctx.sources.row(1).frameHeight, "height");
        QFETCH(double, rate);
        QVERIFY(qAbs(ctx.sources.row(1).frameRate - rate) < 1e-9);
        QCOMPARE(progressCalls, 0);
        QCOMPARE(ctx.sources.row(0).durationSeconds, 0.0);  // rows are never written
    }

    // Count is 0 here, so the staging slot is row 0; a refused report sets probeFailed but does
    // not block a later valid value.
    void failedDurationThenValidOneStillStores()
    {
        ConverterContext ctx;
        EncoderInterface enc(ctx, nullptr);
        enc.OnEncoderReport(1, 0);
        QVERIFY(ctx.sources.probeFailed);
        QCOMPARE(ctx.sources.row(0).durationSeconds, 0.0);
        enc.OnEncoderReport(1, 42);
        QCOMPARE(ctx.sources.row(0).durationSeconds, 42.0);
    }

    // The sink answers 1 from position 2 on; the encoder then stops, so the third report is never
    // delivered, the run ends with kEncoderExitStopped and the partial output is gone.
    void progressResultReachesTheEncoder()
    {
        ConverterContext ctx;
        EncoderInterface enc(ctx, nullptr);
        useTestEncoder(enc);
        QList<double> positions;
        enc.setProgressSink([&](double p) {
            positions << p;
            return p >= 2 ? 1 : 0;
        });
        const auto src = script("convert.txt",
                                "[convert]\nwrite partial\nreport 6 1\nreport 6 2\nreport 6 3\n");
        const QString out = dir.filePath("stopped.avi");
        const std::optional<EncoderRunResult> result = runToEnd(enc, src, out.toStdString(), kModeConvert);
        QCOMPARE(positions, (QList<double>{1, 2}));
        QVERIFY(result && result->started);
        QCOMPARE(result->exitCode, kEncoderExitStopped);
        QVERIFY(!result->succeeded());
        QVERIFY(logLines().contains("result 6 2 1"));
        QVERIFY(!QFile::exists(out));
        QVERIFY(QRegularExpression(" -endpos 9:0:0 0 \\d+$").match(logLines().first()).hasMatch());
    }

    // A script without sections still runs in mode 0, and its exit status 5 is reported as an
    // exit, not a signal.
    void exitStatusIsKept()
    {
        ConverterContext ctx;
        EncoderInterface enc(ctx, nullptr);
        useTestEncoder(enc);
        const std::optional<EncoderRunResult> result =
            runToEnd(enc, script("fail.txt", "exit 5\n"), dir.filePath("x.avi").toStdString(), 0);
        QVERIFY(result && result->started);
        QVERIFY(result->exited);
        QCOMPARE(result->exitCode, 5);
        QVERIFY(!result->succeeded());
    }

    // A run is started and left to the loop: nothing waits for it inside
    // the call, and its end comes as a signal.
    void aRunEndsByASignal()
    {
        // running() is true right after startRun returns and false once finished has fired, so the
        // call itself never blocks until the end.
        ConverterContext ctx;
        EncoderInterface enc(ctx, nullptr);
        useTestEncoder(enc);
        std::unique_ptr<EncoderProcess> run =
            enc.startRun(script("slow.txt", "sleep 300\n"), dir.filePath("y.avi").toStdString(), 0, 0, 0, 0.0);
        QVERIFY(run);
        QVERIFY(enc.running());
        QSignalSpy ended(run.get(), &EncoderProcess::finished);
        QVERIFY(ended.wait(60000));
        QCOMPARE(ended.size(), 1);
        QVERIFY(!enc.running());
        QVERIFY(run->result().succeeded());
    }

    // The timer fires during the spy's wait inside runToEnd, since that wait runs the event loop;
    // the run then ends by SIGTERM, not an exit.
    void terminateEndsAHangingEncoder()
    {
        ConverterContext ctx;
        EncoderInterface enc(ctx, nullptr);
        useTestEncoder(enc);
        QTimer::singleShot(100, [&] { enc.terminate(); });
        const std::optional<EncoderRunResult> result =
            runToEnd(enc, script("hang.txt", "hang\n"), dir.filePath("z.avi").toStdString(), 0);
        QVERIFY(result && !result->exited);
        QCOMPARE(result->signal, SIGTERM);
    }

    // The sink sees the hidden .part file, which needs QDir::Hidden because of its leading dot,
    // while the encoder still runs; terminate is queued with a zero timer so the sink first
    // returns its answer of 0.
    void temporaryFileOfAKilledEncoderIsRemoved()
    {
        ConverterContext ctx;
        EncoderInterface enc(ctx, nullptr);
        useTestEncoder(enc);
        const QString out = dir.filePath("killed.avi");
        const auto src = script("part.txt", "part half written\nreport 6 1\nhang\n");
        enc.setProgressSink([&](double) {
            const QStringList parts = QDir(dir.path()).entryList({".brantixenc-*.part"}, QDir::Hidden | QDir::Files);
            partsWhileRunning = parts.size();
            QTimer::singleShot(0, [&] { enc.terminate(); });
            return 0;
        });
        const std::optional<EncoderRunResult> result = runToEnd(enc, src, out.toStdString(), kModeConvert);
        QCOMPARE(partsWhileRunning, 1);
        QVERIFY(result);
        QCOMPARE(result->signal, SIGTERM);
        QVERIFY(QDir(dir.path()).entryList({".brantixenc-*.part"}, QDir::Hidden | QDir::Files).isEmpty());
    }

    // The missing encoder path is told to the user once, however many starts fail, until
    // resetStartFailureNotice re-arms the message; no script runs, so row 0 keeps duration 0.
    void missingEncoderIsReportedOnceAndReturnsAtOnce()
    {
        test::ScriptedUi ui;
        ConverterContext ctx;
        EncoderInterface enc(ctx, nullptr);
        enc.setEncoderPath("/nonexistent/folder/Brantixenc");
        const auto src = script("any.txt", "report 1 5\n");
        QVERIFY(!enc.startRun(src, "/tmp/o.avi", 0, 0, kModeProbe, 0.0));
        QVERIFY(!enc.startRun(src, "/tmp/o.avi", 0, 0, kModeProbe, 0.0));
        QCOMPARE(ui.messages.size(), size_t(1));
        QVERIFY(ui.messages[0].text.contains("/nonexistent/folder/Brantixenc"));
        enc.resetStartFailureNotice();
        QVERIFY(!enc.startRun(src, "/tmp/o.avi", 0, 0, kModeProbe, 0.0));
        QCOMPARE(ui.messages.size(), size_t(2));
        QCOMPARE(ctx.sources.row(0).durationSeconds, 0.0);
    }
};

QTEST_MAIN(TestEncoderInterface)
#include "tst_encoderinterface.moc"
