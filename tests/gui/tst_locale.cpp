// A user whose locale writes numbers with a decimal comma: the program is
// started in that locale (the QApplication takes it from LANG and LC_ALL),
// adds a clip through the Add dialog and converts it with the real
// Brantixenc and ffmpeg.

#include <QApplication>
#include <QComboBox>
#include <QLineEdit>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTreeWidget>
#include <QtTest>

#include <cstdio>
#include <memory>

#include "AddEnds.h"
#include "ScriptedUi.h"
#include "TestClips.h"
#include "settings/OutputSettings.h"
#include "sources/SourceListPanel.h"
#include "tests/helpers/comma_locale.h"
#include "ui/CConverterDlg.h"
#include "ui/MainWindowIds.h"

using namespace quelvo;
using test::ffmpeg;

class TestLocale : public QObject {
    Q_OBJECT

    QTemporaryDir dir;
    QString clip;


private slots:
    void initTestCase()
    {
        // The locale reached the C library as it does for a user's program.
        QVERIFY2(test::writesDecimalComma(), "the program does not run in a decimal-comma locale");
        if (QStandardPaths::findExecutable("ffmpeg").isEmpty())
            QSKIP("ffmpeg is not installed");
        QVERIFY2(QFile::exists(QUELVO_BIN_DIR "/Brantixenc"), "Brantixenc is not built");
        QVERIFY(dir.isValid());
        clip = dir.filePath("in/clip.avi");
        QDir().mkpath(dir.filePath("in"));
        QVERIFY(ffmpeg({"-f", "lavfi", "-i", "testsrc=duration=2:size=160x120:rate=25", "-f", "lavfi", "-i",
                        "sine=duration=2", "-shortest", "-c:v", "mpeg4", "-c:a", "libmp3lame", clip}));
    }

    void addAndConvert_data()
    {
        QTest::addColumn<int>("format");
        QTest::addColumn<QString>("output");
        // AVI keeps the source's whole-number rate (" -ofps 25.000000");
        // Windows Media passes its automatic rate, which the probe uses too.
        QTest::addRow("AVI at 25 fps") << int(FormatAvi) << "clip.avi";
        QTest::addRow("MPEG-1 at 25 fps") << int(FormatMpeg1) << "clip.mpeg";
        QTest::addRow("WMV") << int(FormatWmv) << "clip.wmv";
        QTest::addRow("ASF") << int(FormatAsf) << "clip.asf";
    }
    void addAndConvert()
    {
        QFETCH(int, format);
        QFETCH(QString, output);
        const QString program = dir.filePath(QStringLiteral("program-%1/").arg(format));
        const QString out = dir.filePath(QStringLiteral("out-%1").arg(format));
        QDir().mkpath(program);
        QVERIFY(QFile::link(QUELVO_BIN_DIR "/Brantixenc", program + "Brantixenc"));
        CConverterDlg window(nullptr, program.toStdString());
        test::ScriptedUi ui;

        // The format is chosen under the list before the add, so the probe
        // runs with that format's string.
        auto* formats = qobject_cast<QComboBox*>(window.control(ids::FormatCombo));
        QVERIFY(formats);
        formats->setCurrentIndex(format);
        window.onCommand(ids::FormatCombo);
        qobject_cast<QLineEdit*>(window.control(ids::OutputFolderEdit))->setText(out);

        ui.fileAnswers = {QStringList{clip}};
        QVERIFY(window.onCommand(ids::Add));
        QVERIFY(test::addEnded(window.sourceList()));
        QCOMPARE(ui.messageTexts(), QStringList());
        const SourceList& rows = window.context().sources;
        QCOMPARE(rows.count, 1);
        QCOMPARE(rows.row(0).frameWidth, 160);
        QCOMPARE(rows.row(0).frameHeight, 120);
        QCOMPARE(rows.row(0).durationSeconds, 2.0);
        auto* list = qobject_cast<QTreeWidget*>(window.control(ids::SourceListView));
        QCOMPARE(list->topLevelItem(0)->text(2).trimmed(), QStringLiteral("00:00:02"));

        QVERIFY(window.onCommand(ids::Convert));
        QCOMPARE(ui.messageTexts().size(), 1);
        QVERIFY2(ui.messageTexts()[0].startsWith("Mission accomplished! Total Time:00:00:"),
                 qPrintable(ui.messageTexts()[0]));
        QVERIFY2(QFileInfo(out + "/" + output).size() > 0, qPrintable(output));
    }
};

int main(int argc, char** argv)
{
    if (const std::string why = test::enterCommaLocaleEnvironment(QUELVO_TEST_BIN); !why.empty()) {
        std::fprintf(stderr, "%s\n", why.c_str());
        return 1;
    }
    QApplication app(argc, argv);
    TestLocale test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_locale.moc"
