// The end of a batch with a long story: 200 files that failed and 200 that
// each left out a DVD subtitle, on a screen of 1024 x 768. Each list comes
// in one box that starts with its summary, scrolls, and keeps its OK button
// on the screen. The real main window, the stand-in encoder, the real boxes.
// QUELVO_SHOTS=<folder> saves what the boxes looked like.

#include <QApplication>
#include <QDir>
#include <QLabel>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScreen>
#include <QScrollBar>
#include <QTemporaryDir>
#include <QTimer>
#include <QtTest>

#include <fstream>
#include <memory>

#include "AddEnds.h"
#include "ScriptedUi.h"
#include "protocol/ReportProtocol.h"
#include "sources/SourceListPanel.h"
#include "ui/CConverterDlg.h"
#include "ui/MainWindowIds.h"

using namespace quelvo;

namespace {

void writeFile(const QString& path, const QString& text)
{
    QDir().mkpath(QFileInfo(path).path());
    std::ofstream(path.toStdString()) << text.toStdString();
}

// What a box showed: its summary, the lines its list holds, whether it fit.
struct Seen {
    QString summary;
    int lines = 0;
    QRect frame;
    QRect ok;
    bool okVisible = false;
    bool scrolls = false;
};

}  // namespace

class TestLongMessages : public QObject {
    Q_OBJECT

    QTemporaryDir dir;

private slots:
    void twoHundredOfEachFitTheScreen()
    {
        const QRect screen = QGuiApplication::primaryScreen()->availableGeometry();
        QCOMPARE(screen.size(), QSize(1024, 768));
        const QString in = dir.filePath("in");
        const QString subtitle =
            QStringLiteral("report %1 %2\n").arg(kReportLeftOut).arg(leftOutValue({LeftOutKind::PictureSubtitles, 2}));
        for (int i = 1; i <= 400; ++i) {
            const bool fails = i % 2;
            writeFile(QStringLiteral("%1/clip%2.mov").arg(in).arg(i),
                      QStringLiteral("[probe]\nreport 1 1\nreport 2 160\nreport 3 120\nreport 4 250000000\n"
                                     "[convert]\n%1")
                          .arg(fails ? QStringLiteral("exit 2\n") : subtitle + "write done\n"));
        }
        writeFile(dir.filePath("program/option.ini"),
                  QStringLiteral("[Destinate]\r\nTemporary folder=%1/\r\nOutput format=10\r\n").arg(dir.filePath("out")));
        test::ScriptedUi ui;
        ui.realMessageBoxes = true;
        CConverterDlg w(nullptr, dir.filePath("program/").toStdString());
        w.encoder().setEncoderPath(QUELVO_TEST_BIN "/test_encoder");
        w.show();
        w.sourceList().addPaths({in});
        QVERIFY(test::addEnded(w.sourceList()));
        QCOMPARE(w.context().sources.count, 400);

        // Each box as it opens: looked at, saved, answered with its OK.
        QList<Seen> seen;
        QTimer answer;
        connect(&answer, &QTimer::timeout, this, [&] {
            QWidget* modal = QApplication::activeModalWidget();
            if (!modal)
                return;
            if (auto* box = qobject_cast<QMessageBox*>(modal)) {
                box->button(QMessageBox::Ok)->click();
                return;
            }
            auto* list = modal->findChild<QPlainTextEdit*>(QStringLiteral("details"));
            QVERIFY(list);
            auto* ok = modal->findChild<QPushButton*>();
            Seen s;
            s.summary = modal->findChild<QLabel*>(QStringLiteral("summary"))->text();
            s.lines = list->blockCount();
            s.frame = modal->frameGeometry();
            s.ok = QRect(ok->mapToGlobal(QPoint(0, 0)), ok->size());
            s.okVisible = ok->isVisible() && !ok->visibleRegion().isEmpty();
            s.scrolls = list->verticalScrollBar()->maximum() > 0;
            seen << s;
            if (const QByteArray folder = qgetenv("QUELVO_SHOTS"); !folder.isEmpty())
                modal->grab().save(QStringLiteral("%1/long-message-%2.png").arg(QString::fromLocal8Bit(folder)).arg(seen.size()));
            ok->click();
        });
        answer.start(20);
        QVERIFY(w.onCommand(ids::Convert));
        answer.stop();

        QCOMPARE(seen.size(), 2);
        QCOMPARE(seen[0].summary, QStringLiteral("200 files could not be converted:"));
        QCOMPARE(seen[1].summary, QStringLiteral("200 files could not keep everything:"));
        for (const Seen& s : seen) {
            QCOMPARE(s.lines, 200);
            QVERIFY2(screen.contains(s.frame), qPrintable(QStringLiteral("%1,%2 %3x%4").arg(s.frame.x()).arg(
                                                   s.frame.y()).arg(s.frame.width()).arg(s.frame.height())));
            QVERIFY(screen.contains(s.ok));
            QVERIFY(s.okVisible);
            QVERIFY(s.scrolls);
        }
        // The texts behind them, as the user would copy them.
        const QStringList texts = ui.messageTexts();
        QCOMPARE(texts.size(), 3);
        QVERIFY(texts[0].startsWith(QStringLiteral("200 files could not be converted:\n%1/clip1.mov\n").arg(in)));
        QVERIFY(texts[1].startsWith(QStringLiteral("200 files could not keep everything:\n%1/clip2.mov: the picture "
                                                   "subtitles of track 3, which MP4 cannot hold.\n")
                                        .arg(in)));
        QVERIFY(texts[1].endsWith("\nConvert to MKV to keep everything."));
    }
};

int main(int argc, char** argv)
{
    // The screen of the issue: 1024 x 768, whatever the offscreen default.
    QTemporaryDir config;
    const QString file = config.filePath("screen.json");
    writeFile(file, QStringLiteral("{\"screens\": [{\"name\": \"small\", \"x\": 0, \"y\": 0, \"width\": 1024, "
                                   "\"height\": 768, \"logicalDpi\": 96, \"logicalBaseDpi\": 96, \"dpr\": 1}]}"));
    qputenv("QT_QPA_PLATFORM", "offscreen:configfile=" + file.toUtf8());
    QApplication app(argc, argv);
    TestLongMessages test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_longmessages.moc"
