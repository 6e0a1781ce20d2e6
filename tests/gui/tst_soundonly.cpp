// A sound-only format through the real window: M4A chosen by keyboard, a
// batch of a clip with sound and one without, converted with the real
// Brantixenc and ffmpeg. The clip with sound becomes an M4A; the other is
// named at the end with its reason, and leaves nothing behind.

#include <QApplication>
#include <QComboBox>
#include <QLineEdit>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QtTest>

#include "BarWatch.h"
#include "ScriptedUi.h"
#include "TestClips.h"
#include "encoding/CProgressDlg.h"
#include "ui/CConverterDlg.h"
#include "ui/MainWindowIds.h"

using namespace quelvo;

class TestSoundOnly : public QObject {
    Q_OBJECT

private slots:
    void initTestCase()
    {
        if (QStandardPaths::findExecutable("ffmpeg").isEmpty() || QStandardPaths::findExecutable("ffprobe").isEmpty())
            QSKIP("ffmpeg is not installed");
        qputenv("XDG_CONFIG_HOME", QDir::tempPath().toUtf8() + "/quelvo-soundonly-config");
    }

    void aBatchNamesTheVideoWithoutSound()
    {
        QTemporaryDir dir;
        const std::string programDir = dir.path().toStdString() + "/";
        QVERIFY(QFile::link(QUELVO_BIN_DIR "/Brantixenc", dir.filePath("Brantixenc")));
        QDir().mkpath(dir.filePath("in"));
        const QString concert = dir.filePath("in/concert.mp4");
        const QString silent = dir.filePath("in/silent.mp4");
        QVERIFY(test::ffmpeg({"-f", "lavfi", "-i", "testsrc=size=160x120:rate=25:duration=1", "-f", "lavfi", "-i",
                              "sine=frequency=500:sample_rate=48000:duration=1", "-c:v", "libx264", "-preset",
                              "ultrafast", "-c:a", "aac", "-shortest", concert}));
        QVERIFY(test::ffmpeg({"-f", "lavfi", "-i", "testsrc=size=160x120:rate=25:duration=1", "-c:v", "libx264",
                              "-preset", "ultrafast", silent}));

        test::ScriptedUi ui;
        CConverterDlg w(nullptr, programDir);
        QVERIFY(test::chooseByKeys(qobject_cast<QComboBox*>(w.control(ids::FormatCombo)), "M4A Format (*.m4a)"));
        QCOMPARE(w.context().settings.outputFormat, int(FormatM4a));
        const QString out = dir.filePath("out");
        qobject_cast<QLineEdit*>(w.control(ids::OutputFolderEdit))->setText(out);
        ui.fileAnswers = {QStringList{silent, concert}};
        QVERIFY(w.onCommand(ids::Add));
        QCOMPARE(w.context().sources.count, 2);

        test::BarWatch bar(w.progressWindow());
        QVERIFY(w.onCommand(ids::Convert));
        bar.stop();

        QCOMPARE(ui.messages.size(), size_t(2));
        QCOMPARE(ui.messages[0].text, "Convert file " + silent + " failed: it holds no sound.");
        QVERIFY2(ui.messages[1].text.startsWith("Mission accomplished! Total Time:"), qPrintable(ui.messages[1].text));
        QCOMPARE(QDir(out).entryList(QDir::Files | QDir::Hidden, QDir::Name), QStringList{"concert.m4a"});
        QCOMPARE(test::programOutput("ffprobe", {"-v", "error", "-show_entries", "stream=codec_type", "-of",
                                                 "csv=p=0", out + "/concert.m4a"}),
                 QStringLiteral("audio"));
    }
};

QTEST_MAIN(TestSoundOnly)
#include "tst_soundonly.moc"
