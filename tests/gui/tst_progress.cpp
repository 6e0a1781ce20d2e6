// The progress window and the progress reports, with a clock and a message
// pump the tests control.

#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QtTest>

#include <QDir>
#include <QElapsedTimer>
#include <QTemporaryDir>
#include <QTimer>

#include <algorithm>
#include <fstream>

#include "AddEnds.h"
#include "ScriptedUi.h"
#include "app/AppInfo.h"
#include "encoding/BatchObserver.h"
#include "encoding/CProgressDlg.h"
#include "encoding/ProgressReporter.h"
#include "ui/CConverterDlg.h"
#include "ui/MainWindowIds.h"

using namespace quelvo;

namespace {

// The main window of a program folder whose option.ini sets the runs side
// by side, converting with the stand-in encoder.
std::unique_ptr<CConverterDlg> mainWindow(const QString& folder, const QString& output, int simultaneous)
{
    // The folder must exist before the stream below can create option.ini inside it.
    QDir().mkpath(folder);
    // The stream is a temporary, so option.ini is written and closed at the end of this statement,
    // before the window is built on the next line; the temporary folder keeps a trailing slash and
    // the lines end in CRLF.
    std::ofstream((folder + "/option.ini").toStdString())
        << QStringLiteral("[Destinate]\r\nTemporary folder=%1/\r\nSimultaneous conversions=%2\r\n")
               .arg(output)
               .arg(simultaneous)
               .toStdString();
    // The program folder is passed with a trailing slash, in the same form as the temporary folder
    // in option.ini.
    auto window = std::make_unique<CConverterDlg>(nullptr, (folder + "/").toStdString());
    window->encoder().setEncoderPath(QUELVO_TEST_BIN "/test_encoder");
    return window;
}

// The largest share the taskbar was told of.
struct ShareRecorder : BatchObserver {
    // Starts at 0 and only rises, because batchProgress keeps the maximum share it has seen; the
    // other callbacks ignore their arguments.
    double most = 0;
    void batchStarted(int) override {}
    void batchProgress(double share, int) override { most = std::max(most, share); }
    void batchEnded(const BatchSummary&) override {}
};

}  // namespace

// Each private slot runs as one test case, and a slot ending in _data supplies the rows its
// partner fetches with QFETCH.
class TestProgress : public QObject {
    Q_OBJECT

    static QPushButton* cancelButton(CProgressDlg& d) { return control<QPushButton>(&d, progress_ids::Cancel); }

private slots:
    // The window starts hidden and modeless under its owner, and its bar runs from 0 to 1000, so
    // one step is a tenth of a percent (75.0% is 750).
    void windowFromTemplate130()
    {
        QWidget owner;
        CProgressDlg dlg(&owner);
        QVERIFY(!dlg.isVisible());
        QVERIFY(!dlg.isModal());
        QCOMPARE(dlg.parentWidget(), &owner);
        QCOMPARE(dlg.windowTitle(), QStringLiteral("Quelvo"));
        QCOMPARE(progressDialogTemplate().id, 130);
        auto* bar = control<QProgressBar>(&dlg, progress_ids::Bar);
        QVERIFY(bar);
        QCOMPARE(bar->minimum(), 0);
        QCOMPARE(bar->maximum(), 1000);
        QCOMPARE(control<QLabel>(&dlg, progress_ids::StatusText)->text(), QStringLiteral("Static"));
        QCOMPARE(cancelButton(dlg)->text(), QStringLiteral("Cancel"));
    }

    // Only Esc, the close box and a click on Cancel count as a cancel; Enter, keypad Enter and
    // accept() leave the run going.
    void keysAndCloseBox_data()
    {
        QTest::addColumn<QString>("action");
        QTest::addColumn<bool>("cancels");
        QTest::addRow("Enter on the focused Cancel") << "return" << false;
        QTest::addRow("keypad Enter") << "enter" << false;
        QTest::addRow("accept") << "accept" << false;
        QTest::addRow("Esc") << "escape" << true;
        QTest::addRow("close box") << "close" << true;
        QTest::addRow("Cancel button") << "click" << true;
    }
    void keysAndCloseBox()
    {
        QFETCH(QString, action);
        QFETCH(bool, cancels);
        QWidget owner;
        CProgressDlg dlg(&owner);
        dlg.setStatusText("Total time:00:00:10;Elapsed time:00:00:05;Finished 50.0%");
        dlg.show();
        QPushButton* cancel = cancelButton(dlg);
        // Focus goes to Cancel so that the key clicks below are delivered to that button.
        cancel->setFocus();
        if (action == "return")
            QTest::keyClick(cancel, Qt::Key_Return);
        else if (action == "enter")
            QTest::keyClick(cancel, Qt::Key_Enter);
        else if (action == "accept")
            dlg.accept();
        else if (action == "escape")
            QTest::keyClick(cancel, Qt::Key_Escape);
        else if (action == "close")
            QVERIFY(!dlg.close());
        else
            QTest::mouseClick(cancel, Qt::LeftButton);

        // A cancel also replaces the status line with "Cancel processing...", while the other
        // actions leave the text set above.
        QCOMPARE(dlg.cancelRequested(), cancels);
        QCOMPARE(dlg.statusText(), cancels ? QStringLiteral("Cancel processing...")
                                           : QStringLiteral("Total time:00:00:10;Elapsed time:00:00:05;Finished 50.0%"));
        QVERIFY(dlg.isVisible());  // only the run hides it
    }

    void reportsUpdateTheWindow_data()
    {
        QTest::addColumn<double>("total");
        QTest::addColumn<double>("done");
        QTest::addColumn<double>("position");
        QTest::addColumn<uint>("elapsedMs");
        QTest::addColumn<int>("bar");
        QTest::addColumn<QString>("text");
        // Share is (done + position) / total, and Total time is elapsed / share: (60+30)/120 = 75%
        // gives bar 750, and 45 s / 0.75 = 60 s; the %% in row names is needed because addRow
        // formats like printf.
        QTest::addRow("second of two 60 s files at 30 s")
            << 120.0 << 60.0 << 30.0 << 45000u << 750
            << "Total time:00:01:00;Elapsed time:00:00:45;Finished 75.0%";
        QTest::addRow("half an hour at 25 %%")
            << 14400.0 << 0.0 << 3600.0 << 1800000u << 250
            << "Total time:02:00:00;Elapsed time:00:30:00;Finished 25.0%";
        QTest::addRow("two hours at 50 %%")
            << 14400.0 << 3600.0 << 3600.0 << 7200000u << 500
            << "Total time:04:00:00;Elapsed time:02:00:00;Finished 50.0%";
    }
    void reportsUpdateTheWindow()
    {
        QFETCH(double, total);
        QFETCH(double, done);
        QFETCH(double, position);
        QFETCH(uint, elapsedMs);
        QFETCH(int, bar);
        QFETCH(QString, text);
        ConverterContext ctx;
        ctx.sources.totalDuration = total;
        ctx.run.doneSeconds = done;
        // With elapsedMs 1800000 the clock reads 0xFFFF0000 + 1800000 mod 2^32 = 1734464, and
        // unsigned 32-bit subtraction from startTick still yields 1800000.
        ctx.run.startTick = 0xFFFF0000u;  // the clock wraps during the batch
        QWidget owner;
        CProgressDlg dlg(&owner);
        // The clock lambda captures elapsedMs by reference, so the increment further down moves
        // this clock too.
        ProgressReporter reporter(ctx, dlg, &owner, [&] { return uint32_t(0xFFFF0000u + elapsedMs); });

        // Zero tells the encoder to go on.
        QCOMPARE(reporter.ReportSink(1, position), 0);
        QCOMPARE(dlg.barPosition(), bar);
        QCOMPARE(dlg.statusText(), text);

        // Repeated and non-progress codes change nothing.
        dlg.setStatusText("unchanged");
        QCOMPARE(reporter.ReportSink(1, position), 0);
        QCOMPARE(reporter.ReportSink(-1, position + 1), 0);
        QCOMPARE(dlg.statusText(), QStringLiteral("unchanged"));
        QCOMPARE(dlg.barPosition(), bar);

        // Beyond the total (a length the probe only estimated) the share
        // holds at 100 % and the times go on.
        elapsedMs += 2000;
        // Twice the total would be 200%, but the bar stops at 1000 and the share at 100.0%.
        QCOMPARE(reporter.ReportSink(1, total * 2), 0);
        QCOMPARE(dlg.barPosition(), 1000);
        QVERIFY2(dlg.statusText().endsWith(QStringLiteral(";Finished 100.0%")), qPrintable(dlg.statusText()));
        // Elapsed time is shown in whole seconds: 45000 + 2000 ms gives TimeText(47).
        QVERIFY2(dlg.statusText().contains(QStringLiteral(";Elapsed time:") +
                                           QString::fromStdString(TimeText(elapsedMs / 1000)) + ";"),
                 qPrintable(dlg.statusText()));
    }

    void stopQuestion_data()
    {
        QTest::addColumn<int>("clicks");
        QTest::addColumn<int>("answer");
        QTest::addColumn<int>("result");
        QTest::addColumn<bool>("stillRequested");
        QTest::addColumn<QString>("text");
        // Position 10 of 100 is 10%, the clock gives 10 s, and 10 / 0.1 = 100 s, shown as
        // 00:01:40.
        const QString live = "Total time:00:01:40;Elapsed time:00:00:10;Finished 10.0%";
        QTest::addRow("no cancel") << 0 << 0 << 0 << false << live;
        QTest::addRow("answered No") << 1 << kAnswerNo << 0 << false << live;
        QTest::addRow("answered Yes") << 1 << kAnswerYes << 1 << true << "Cancel processing...";
        QTest::addRow("pressed twice, No") << 2 << kAnswerNo << 0 << false << live;
    }
    void stopQuestion()
    {
        QFETCH(int, clicks);
        QFETCH(int, answer);
        QFETCH(int, result);
        QFETCH(bool, stillRequested);
        QFETCH(QString, text);
        test::ScriptedUi ui;
        // Two answers are queued, yet the checks below expect a single question even after two
        // clicks.
        ui.messageAnswers = {answer, answer};
        ConverterContext ctx;
        ctx.sources.totalDuration = 100;
        QWidget owner;
        CProgressDlg dlg(&owner);
        dlg.show();
        ProgressReporter reporter(ctx, dlg, &owner, [] { return 10000u; });
        for (int i = 0; i < clicks; ++i)
            QTest::mouseClick(cancelButton(dlg), Qt::LeftButton);

        // A pending Cancel turns the next report into a question: Yes returns 1 and keeps the
        // request with "Cancel processing...", while No returns 0, clears the request and shows
        // the live times again.
        QCOMPARE(reporter.ReportSink(1, 10), result);
        QCOMPARE(dlg.cancelRequested(), stillRequested);
        QCOMPARE(dlg.statusText(), text);
        QCOMPARE(ui.messages.size(), size_t(clicks > 0 ? 1 : 0));
        if (clicks > 0) {
            const test::ShownMessage& m = ui.messages[0];
            QCOMPARE(m.text, QStringLiteral("Do you really want to stop?"));
            QCOMPARE(m.caption, QString::fromStdString(ApplicationName()));
            QCOMPARE(m.buttons, MessageButtons::YesNo);
            QCOMPARE(m.icon, MessageIcon::Question);
        }
        // After No the next report asks nothing.
        if (answer == kAnswerNo) {
            // After No, the request is cleared, so this report only updates the window and returns
            // 0.
            QCOMPARE(reporter.ReportSink(1, 20), 0);
            QCOMPARE(ui.messages.size(), size_t(1));
        }
    }

    // Closing the program stops the encoder at its next report without a
    // question, even after Cancel; a new run starts without that request.
    void closingStopsWithoutAsking()
    {
        // The UI scripts no answers, so any question asked would show up in ui.messages.
        test::ScriptedUi ui;
        ConverterContext ctx;
        ctx.sources.totalDuration = 100;
        QWidget owner;
        CProgressDlg dlg(&owner);
        dlg.show();
        ProgressReporter reporter(ctx, dlg, &owner, [] { return 10000u; });
        QTest::mouseClick(cancelButton(dlg), Qt::LeftButton);
        dlg.requestStopWithoutQuestion();
        // The stop request overrides the pending Cancel, so the report returns 1 without asking.
        QCOMPARE(reporter.ReportSink(1, 10), 1);
        QVERIFY(ui.messages.empty());
        QVERIFY(dlg.cancelRequested());
        // Clearing the request also clears the stop-without-question flag, so the next report goes
        // on with 0.
        dlg.setCancelRequested(false);
        QVERIFY(!dlg.stopWithoutQuestion());
        QCOMPARE(reporter.ReportSink(1, 11), 0);
    }

    // A batch of short clips, each reporting only its start (position 0),
    // one at a time and side by side: the bar and the taskbar follow the
    // rows as they end, and the elapsed time counts on to the end.
    void shortClipsThroughTheMainWindow_data()
    {
        QTest::addColumn<int>("simultaneous");
        QTest::addRow("one at a time") << 1;
        QTest::addRow("side by side") << 2;
    }
    void shortClipsThroughTheMainWindow()
    {
        QFETCH(int, simultaneous);
        QTemporaryDir dir;
        QStringList clips;
        for (int i = 0; i < 8; ++i) {
            clips << dir.filePath(QStringLiteral("in/clip%1.avi").arg(i));
            QDir().mkpath(dir.filePath("in"));
            std::ofstream(clips.last().toStdString())
                << "[probe]\nreport 1 1\nreport 2 320\nreport 3 240\nreport 4 250000000\n"
                   "[convert]\nwrite x\nreport 6 0\nsleep 500\n";
        }
        test::ScriptedUi ui;
        auto window = mainWindow(dir.filePath("program"), dir.filePath("out"), simultaneous);
        ShareRecorder taskbar;
        window->setBatchObserver(&taskbar);
        window->show();
        // The Add command's file dialog is answered with all eight clips at once.
        ui.fileAnswers = {clips};
        QVERIFY(window->onCommand(ids::Add));
        // Adding ends asynchronously, so the count is checked only after addEnded returns true.
        QVERIFY(test::addEnded(window->sourceList()));
        QCOMPARE(window->context().sources.count, clips.size());

        // What the progress window shows while the batch runs, and when the
        // batch's end is announced.
        QList<int> bars;
        QTimer watch;
        // Runs every 10 ms while Convert pumps events, and records a bar value only while the
        // window is visible and the value differs from the last one recorded.
        QObject::connect(&watch, &QTimer::timeout, [&] {
            const int bar = window->progressWindow().barPosition();
            if (window->progressWindow().isVisible() && (bars.isEmpty() || bars.last() != bar))
                bars << bar;
        });
        watch.start(10);
        QString textAtEnd;
        int barAtEnd = -1;
        // Called when the batch's end message appears, so it captures the progress window as it
        // stood at the end of the run.
        ui.onMessage = [&](const MessageBoxRequest&) {
            textAtEnd = window->progressWindow().statusText();
            barAtEnd = window->progressWindow().barPosition();
        };
        QElapsedTimer took;
        took.start();
        // Convert returns only when the batch is over, so ms covers the whole run.
        QVERIFY(window->onCommand(ids::Convert));
        const qint64 ms = took.elapsed();
        watch.stop();

        // Exactly one message, the done message, means no clip failed and no question was asked.
        QCOMPARE(test::comparable(ui.messageTexts()), QStringList{test::kDone});
        QCOMPARE(barAtEnd, 1000);
        QVERIFY2(textAtEnd.endsWith(";Finished 100.0%"), qPrintable(textAtEnd));
        // The elapsed time of the last update is the batch's, give or take
        // a second.
        const QTime elapsed =
            QTime::fromString(textAtEnd.section("Elapsed time:", 1).section(';', 0, 0), "hh:mm:ss");
        // A run of 4200 ms requires at least 3 s shown, which allows for whole-second rounding and
        // the gap before the last update.
        QVERIFY2(elapsed.isValid() && elapsed.msecsSinceStartOfDay() / 1000 >= ms / 1000 - 1,
                 qPrintable(QStringLiteral("%1 after %2 ms").arg(textAtEnd).arg(ms)));
        QVERIFY2(elapsed.msecsSinceStartOfDay() >= 1000, qPrintable(textAtEnd));
        // The bar went up in steps, never back.
        QVERIFY2(bars.size() >= 4, qPrintable(QString::number(bars.size())));
        QVERIFY(std::is_sorted(bars.begin(), bars.end()));
        // The taskbar must have been told of at least half of the batch.
        QVERIFY2(taskbar.most >= 0.5, qPrintable(QString::number(taskbar.most)));
    }

    void extraPumpEveryHundredReports()
    {
        ConverterContext ctx;
        ctx.sources.totalDuration = 100;
        QWidget owner;
        CProgressDlg dlg(&owner);
        // The clock stays at 0, so only the pump count varies between reports.
        ProgressReporter reporter(ctx, dlg, &owner, [] { return 0u; });
        int pumps = 0;
        reporter.setPump([&] { ++pumps; });
        // Repeated positions: one pump each, and one more with the hundredth.
        ctx.run.lastPosition = 5;
        for (int i = 0; i < 99; ++i)
            reporter.ReportSink(1, 5);
        QCOMPARE(pumps, 99);
        // The hundredth repeat adds the extra pump, and the counter check below shows that
        // reportCounter is reset to 0 for the next hundred.
        reporter.ReportSink(1, 5);
        QCOMPARE(pumps, 101);
        QCOMPARE(ctx.run.reportCounter, 0);
        // A report that is shown pumps once more after the update.
        reporter.ReportSink(1, 6);
        QCOMPARE(pumps, 103);
    }
};

// QTEST_MAIN builds the application object and runs every slot; the moc include is needed because
// the Q_OBJECT class is defined in this .cpp file.
QTEST_MAIN(TestProgress)
#include "tst_progress.moc"
