// A sound-only format through the real window, with the real Brantixenc
// and ffmpeg: M4A chosen by keyboard, a batch of a clip with sound and one
// without (the clip with sound becomes an M4A; the other is named at the
// end with its reason and leaves nothing behind); and a lecture with an
// English and a German track, each to a file of its own when asked.

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDialog>
#include <QTimer>
#include <QLineEdit>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QtTest>

#include "AddEnds.h"
#include "BarWatch.h"
#include "ScriptedUi.h"
#include "TestClips.h"
#include "encoding/CProgressDlg.h"
#include "platform/DialogTemplate.h"
#include "settings/COutputSettingsDlg.h"
#include "ui/CConverterDlg.h"
#include "ui/MainWindowIds.h"

using namespace quelvo;

// Each case links the built encoder into a fresh temporary folder that serves as the program
// directory, makes its input clips with ffmpeg, drives the converter window through its command
// ids, and then checks both the message boxes shown and the files left in the output folder.
class TestSoundOnly : public QObject {
    Q_OBJECT

private slots:
    void initTestCase()
    {
        // Both tools are needed: ffmpeg makes the inputs and ffprobe reads back the stream kinds
        // of the result, so if either is absent the whole class is skipped instead of failing.
        if (QStandardPaths::findExecutable("ffmpeg").isEmpty() || QStandardPaths::findExecutable("ffprobe").isEmpty())
            QSKIP("ffmpeg is not installed");
        // Settings resolved through the XDG config location land in a folder under the temp
        // directory, kept apart from the user's own configuration.
        qputenv("XDG_CONFIG_HOME", QDir::tempPath().toUtf8() + "/quelvo-soundonly-config");
    }

    void aBatchNamesTheVideoWithoutSound()
    {
        QTemporaryDir dir;
        // The window takes the program directory as a string ending in a slash; the encoder is
        // linked into that same folder on the next line.
        const std::string programDir = dir.path().toStdString() + "/";
        QVERIFY(QFile::link(QUELVO_BIN_DIR "/Brantixenc", dir.filePath("Brantixenc")));
        QDir().mkpath(dir.filePath("in"));
        const QString concert = dir.filePath("in/concert.mp4");
        const QString silent = dir.filePath("in/silent.mp4");
        // concert: one second of test pattern plus a 500 Hz sine encoded as AAC; -shortest keeps
        // both streams to the same one second.
        QVERIFY(test::ffmpeg({"-f", "lavfi", "-i", "testsrc=size=160x120:rate=25:duration=1", "-f", "lavfi", "-i",
                              "sine=frequency=500:sample_rate=48000:duration=1", "-c:v", "libx264", "-preset",
                              "ultrafast", "-c:a", "aac", "-shortest", concert}));
        // silent: the same picture with no second input at all, so the file has no audio stream.
        QVERIFY(test::ffmpeg({"-f", "lavfi", "-i", "testsrc=size=160x120:rate=25:duration=1", "-c:v", "libx264",
                              "-preset", "ultrafast", silent}));

        test::ScriptedUi ui;
        CConverterDlg w(nullptr, programDir);
        // The format is picked by typing into the combo box as a user would, and the next line
        // checks that the choice reached the settings.
        QVERIFY(test::chooseByKeys(qobject_cast<QComboBox*>(w.control(ids::FormatCombo)), "M4A Format (*.m4a)"));
        QCOMPARE(w.context().settings.outputFormat, int(FormatM4a));
        const QString out = dir.filePath("out");
        qobject_cast<QLineEdit*>(w.control(ids::OutputFolderEdit))->setText(out);
        // The silent clip is chosen first, so its failure message must come before the completion
        // message.
        ui.fileAnswers = {QStringList{silent, concert}};
        QVERIFY(w.onCommand(ids::Add));
        // Adding probes the files asynchronously; the row count is only checked once the add has
        // ended.
        QVERIFY(test::addEnded(w.sourceList()));
        QCOMPARE(w.context().sources.count, 2);

        test::BarWatch bar(w.progressWindow());
        QVERIFY(w.onCommand(ids::Convert));
        bar.stop();

        // Exactly two messages: the refusal of the silent clip with its reason, then the summary.
        // Any further notice would break the count.
        QCOMPARE(ui.messages.size(), size_t(2));
        QCOMPARE(ui.messages[0].text, "Convert file " + silent + " failed: it holds no sound.");
        QVERIFY2(ui.messages[1].text.startsWith("Mission accomplished! Total Time:"), qPrintable(ui.messages[1].text));
        // Listing hidden files too shows that the refused clip left no partial output; only
        // concert.m4a may be present.
        QCOMPARE(QDir(out).entryList(QDir::Files | QDir::Hidden, QDir::Name), QStringList{"concert.m4a"});
        // ffprobe prints one codec_type per stream, so a single "audio" line shows that the
        // picture was dropped.
        QCOMPARE(test::programOutput("ffprobe", {"-v", "error", "-show_entries", "stream=codec_type", "-of",
                                                 "csv=p=0", out + "/concert.m4a"}),
                 QStringLiteral("audio"));
    }

    void aLecturesLanguagesBecomeFilesOfTheirOwn()
    {
        QTemporaryDir dir;
        const std::string programDir = dir.path().toStdString() + "/";
        QVERIFY(QFile::link(QUELVO_BIN_DIR "/Brantixenc", dir.filePath("Brantixenc")));
        QDir().mkpath(dir.filePath("in"));
        const QString lecture = dir.filePath("in/lecture.mkv");
        // Three inputs mapped into one MKV: the video and two sine tones, tagged eng and deu as
        // audio streams 0 and 1.
        QVERIFY(test::ffmpeg({"-f", "lavfi", "-i", "testsrc=size=160x120:rate=25:duration=1", "-f", "lavfi", "-i",
                              "sine=frequency=500:duration=1", "-f", "lavfi", "-i", "sine=frequency=700:duration=1",
                              "-map", "0", "-map", "1", "-map", "2", "-c:v", "libx264", "-preset", "ultrafast", "-c:a",
                              "aac", "-metadata:s:a:0", "language=eng", "-metadata:s:a:1", "language=deu", lecture}));

        test::ScriptedUi ui;
        CConverterDlg w(nullptr, programDir);
        QVERIFY(test::chooseByKeys(qobject_cast<QComboBox*>(w.control(ids::FormatCombo)), "M4A Format (*.m4a)"));
        // Tab to the box, Space, Enter for OK.
        bool ticked = false;
        // The settings dialog is modal, so onCommand below does not return until it closes. This
        // zero-delay timer runs inside the dialog's event loop and works it by keyboard.
        QTimer::singleShot(0, [&] {
            auto* d = qobject_cast<QDialog*>(QApplication::activeModalWidget());
            // If no modal dialog is up, or it never becomes active, the lambda gives up and ticked
            // stays false, so the check after the dialog fails.
            if (!d || !QTest::qWaitForWindowActive(d))
                return;
            auto* box = control<QCheckBox>(d, COutputSettingsDlg::EverySoundTrackCheck);
            // Tabs at most 40 times until the check box holds focus, sending the key to the dialog
            // itself when no widget has focus.
            for (int tabs = 0; tabs < 40 && QApplication::focusWidget() != box; ++tabs)
                QTest::keyClick(QApplication::focusWidget() ? QApplication::focusWidget() : d, Qt::Key_Tab);
            if (QApplication::focusWidget() != box)
                return;
            // Space toggles the box, and its state is recorded before Return accepts the dialog.
            QTest::keyClick(box, Qt::Key_Space);
            ticked = box->isChecked();
            QTest::keyClick(box, Qt::Key_Return);
        });
        QVERIFY(w.onCommand(ids::Settings));
        QVERIFY(ticked);
        // The setting is 1 only when the dialog was accepted with the box ticked.
        QCOMPARE(w.context().settings.everySoundTrack, 1);

        const QString out = dir.filePath("out");
        qobject_cast<QLineEdit*>(w.control(ids::OutputFolderEdit))->setText(out);
        ui.fileAnswers = {QStringList{lecture}};
        QVERIFY(w.onCommand(ids::Add));
        QVERIFY(test::addEnded(w.sourceList()));
        test::BarWatch bar(w.progressWindow());
        QVERIFY(w.onCommand(ids::Convert));
        bar.stop();

        // One message only: the summary. A failed language track would have added a second.
        QCOMPARE(ui.messages.size(), size_t(1));
        QVERIFY2(ui.messages[0].text.startsWith("Mission accomplished! Total Time:"), qPrintable(ui.messages[0].text));
        // stepBack() must be empty; otherwise its text is printed with the failure.
        QVERIFY2(bar.stepBack().isEmpty(), qPrintable(bar.stepBack()));
        // One file per language, named with the language tag between the base name and the
        // extension; sorted by name, deu comes before eng.
        QCOMPARE(QDir(out).entryList(QDir::Files | QDir::Hidden, QDir::Name),
                 (QStringList{"lecture.deu.m4a", "lecture.eng.m4a"}));
    }
};

QTEST_MAIN(TestSoundOnly)
#include "tst_soundonly.moc"
