// Copying what fits through the real window: the user turns both copy
// boxes on in Output Settings with the keyboard, restarts the program, and
// converts a batch of one file that fits MP4 and one that does not, with
// the real Brantixenc and ffmpeg.

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDialog>
#include <QLineEdit>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTimer>
#include <QtTest>

#include "AddEnds.h"
#include "ScriptedUi.h"
#include "TestClips.h"
#include "encoding/CProgressDlg.h"
#include "platform/ProfileFile.h"
#include "settings/COutputSettingsDlg.h"
#include "ui/CConverterDlg.h"
#include "ui/MainWindowIds.h"

using namespace quelvo;

namespace {

// The packets of the first video or audio stream, as ffmpeg reads them out.
QString packetHash(const QString& file, const QString& stream)
{
    return test::programOutput("ffmpeg", {"-nostdin", "-v", "error", "-i", file, "-map", "0:" + stream + ":0", "-c", "copy", "-f",
                          "streamhash", "-"})
        .section(',', 2);
}

QString streamValue(const QString& file, const QString& stream, const QString& entry)
{
    // ffprobe prints one field of the first stream of the given kind. Wrappers and keys are
    // switched off, so the output is the bare value, such as "h264" or "48000".
    return test::programOutput("ffprobe", {"-v", "error", "-select_streams", stream + ":0", "-show_entries", "stream=" + entry, "-of",
                           "default=noprint_wrappers=1:nokey=1", file});
}

}  // namespace

class TestStreamCopy : public QObject {
    Q_OBJECT

private slots:
    void initTestCase()
    {
        // Both helpers above and the clip creation call these tools, so the whole case is skipped
        // when either one is missing from PATH.
        if (QStandardPaths::findExecutable("ffmpeg").isEmpty() || QStandardPaths::findExecutable("ffprobe").isEmpty())
            QSKIP("ffmpeg is not installed");
        // Points per-user configuration lookups at a folder under the temp path, away from the
        // user's own.
        qputenv("XDG_CONFIG_HOME", QDir::tempPath().toUtf8() + "/quelvo-copy-config");
    }

    void copySettingSurvivesARestartAndABatchCopiesWhatFits()
    {
        QTemporaryDir dir;
        const std::string programDir = dir.path().toStdString() + "/";
        // Links the built encoder into the program directory so the converter finds it there.
        QVERIFY(QFile::link(QUELVO_BIN_DIR "/Brantixenc", dir.filePath("Brantixenc")));
        QDir().mkpath(dir.filePath("in"));
        // Fits MP4 as it is: H.264 and AAC in MKV. Does not: MPEG-4 Part 2
        // and MP3 in AVI.
        const QString fits = dir.filePath("in/phone clip.mkv");
        const QString other = dir.filePath("in/old clip.avi");
        QVERIFY(test::ffmpeg({"-f", "lavfi", "-i", "testsrc2=size=320x240:rate=25:duration=2", "-f", "lavfi", "-i",
                              "sine=frequency=500:sample_rate=48000:duration=2", "-c:v", "libx264", "-preset",
                              "ultrafast", "-pix_fmt", "yuv420p", "-c:a", "aac", "-shortest", fits}));
        QVERIFY(test::ffmpeg({"-f", "lavfi", "-i", "testsrc2=size=320x240:rate=25:duration=3", "-f", "lavfi", "-i",
                              "sine=frequency=700:sample_rate=44100:duration=3", "-c:v", "mpeg4", "-c:a",
                              "libmp3lame", "-shortest", other}));

        test::ScriptedUi ui;
        {
            // The first window lives in its own scope so that it is destroyed, and its options
            // written, before the second window loads them.
            auto* w = new CConverterDlg(nullptr, programDir);
            QVERIFY(test::chooseByKeys(qobject_cast<QComboBox*>(w->control(ids::FormatCombo)), "MP4 Format (*.mp4)"));
            // In Output Settings: Tab to each copy box, Space, then Enter for OK.
            QStringList checked;
            QTimer::singleShot(0, [&] {
                auto* d = qobject_cast<QDialog*>(QApplication::activeModalWidget());
                if (!d || !QTest::qWaitForWindowActive(d))
                    return;
                for (int id : {COutputSettingsDlg::CopyVideoCheck, COutputSettingsDlg::CopyAudioCheck}) {
                    auto* box = control<QCheckBox>(d, id);
                    for (int tabs = 0; tabs < 40 && QApplication::focusWidget() != box; ++tabs)
                        QTest::keyClick(QApplication::focusWidget() ? QApplication::focusWidget() : d, Qt::Key_Tab);
                    if (QApplication::focusWidget() != box)
                        return;
                    // Space toggles the box. A box that was already ticked would be cleared and
                    // left out of checked.
                    QTest::keyClick(box, Qt::Key_Space);
                    if (box->isChecked())
                        checked << box->text();
                }
                // Return presses the dialog's default button, OK.
                QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
            });
            QVERIFY(w->onCommand(ids::Settings));
            QCOMPARE(checked, (QStringList{"Copy video when it fits", "Copy audio when it fits"}));
            QCOMPARE(w->context().settings.mp4CopyVideo, 1);
            QCOMPARE(w->context().settings.mp4CopyAudio, 1);
            delete w;  // closing writes the option file
        }
        const std::string optionFile = dir.filePath("option.ini").toStdString();
        // The default of -1 tells a missing key apart from a stored 0.
        QCOMPARE(readProfileInt(optionFile, "Destinate", "MP4 copy video", -1), 1);
        QCOMPARE(readProfileInt(optionFile, "Destinate", "MP4 copy audio", -1), 1);

        // A fresh window reads option.ini from scratch, which stands for the restart.
        CConverterDlg w(nullptr, programDir);
        QCOMPARE(w.context().settings.outputFormat, int(FormatMp4));
        QCOMPARE(w.context().settings.mp4CopyVideo, 1);
        QCOMPARE(w.context().settings.mp4CopyAudio, 1);
        const QString out = dir.filePath("out");
        qobject_cast<QLineEdit*>(w.control(ids::OutputFolderEdit))->setText(out);
        // Gives one answer, holding both files, to the Add command's file prompt.
        ui.fileAnswers = {QStringList{fits, other}};
        QVERIFY(w.onCommand(ids::Add));
        QVERIFY(test::addEnded(w.sourceList()));
        QCOMPARE(w.context().sources.count, 2);

        // Every bar position the progress window shows while the batch runs.
        QList<int> bar;
        QTimer watch;
        watch.setInterval(1);
        connect(&watch, &QTimer::timeout, [&] {
            const int now = w.progressWindow().barPosition();
            if (w.progressWindow().isVisible() && (bar.isEmpty() || bar.last() != now))
                bar << now;
        });
        QString statusAtEnd;
        // Reads the status at the moment the final message box is asked for, while the progress
        // window still shows it.
        ui.onMessage = [&](const MessageBoxRequest&) { statusAtEnd = w.progressWindow().statusText(); };
        watch.start();
        QVERIFY(w.onCommand(ids::Convert));
        watch.stop();

        QCOMPARE(ui.messages.size(), size_t(1));
        QVERIFY2(ui.messages[0].text.startsWith("Mission accomplished! Total Time:"), qPrintable(ui.messages[0].text));
        QVERIFY2(statusAtEnd.endsWith("Finished 100.0%"), qPrintable(statusAtEnd));
        QVERIFY(!bar.isEmpty());
        // The bar must never move backwards across the two files.
        for (int i = 1; i < bar.size(); ++i)
            QVERIFY2(bar[i] >= bar[i - 1], qPrintable(QString::number(bar[i])));
        QCOMPARE(bar.last(), 1000);
        // A value strictly between 0 and 1000 shows that the first file's share was reported
        // before the batch ended.
        QVERIFY2(std::any_of(bar.begin(), bar.end(), [](int b) { return b > 0 && b < 1000; }),
                 "no share between the two files was shown");

        const QString copied = out + "/phone clip.mp4";
        const QString encoded = out + "/old clip.mp4";
        // Each output takes its source's base name with .mp4. The list is sorted by name.
        QCOMPARE(QDir(out).entryList(QDir::Files, QDir::Name), (QStringList{"old clip.mp4", "phone clip.mp4"}));
        QCOMPARE(packetHash(copied, "v"), packetHash(fits, "v"));
        QCOMPARE(packetHash(copied, "a"), packetHash(fits, "a"));
        // Rules out the two hash comparisons above passing on two empty outputs.
        QVERIFY(packetHash(copied, "v").startsWith("SHA256="));
        QCOMPARE(streamValue(encoded, "v", "codec_name"), QStringLiteral("h264"));
        QCOMPARE(streamValue(encoded, "a", "codec_name"), QStringLiteral("aac"));
        // The second source is 44100 Hz, so this shows its audio was encoded again rather than
        // copied.
        QCOMPARE(streamValue(encoded, "a", "sample_rate"), QStringLiteral("48000"));
        QFile encodedFile(encoded);
        QVERIFY(encodedFile.open(QIODevice::ReadOnly));
        QVERIFY(encodedFile.readAll().contains("crf=22.0"));  // x264's settings at the default preset
    }
};

QTEST_MAIN(TestStreamCopy)
#include "tst_streamcopy.moc"
