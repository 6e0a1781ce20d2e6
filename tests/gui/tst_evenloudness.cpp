// Even loudness through the real window: the user ticks the box in Output
// Settings with the keyboard, finds the volume slider resting, restarts the
// program, and converts a batch of a whispered clip and a loud one with the
// real Brantixenc and ffmpeg; both end at the same loudness, and a click
// too short to measure is named as not levelled.

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDialog>
#include <QLabel>
#include <QLineEdit>
#include <QProcess>
#include <QSlider>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTimer>
#include <QtTest>

#include "AddEnds.h"
#include "ScriptedUi.h"
#include "TestClips.h"
#include "platform/ProfileFile.h"
#include "settings/COutputSettingsDlg.h"
#include "ui/CConverterDlg.h"
#include "ui/MainWindowIds.h"

using namespace quelvo;

namespace {

// Integrated loudness of the file's first sound track, LUFS.
double integratedLoudness(const QString& file)
{
    QProcess p;
    p.start("ffmpeg", {"-nostdin", "-hide_banner", "-nostats", "-i", file, "-map", "0:a:0", "-af",
                       "ebur128=framelog=verbose", "-f", "null", "-"});
    if (!p.waitForFinished(60000))
        return NAN;
    const QString log = QString::fromUtf8(p.readAllStandardError());
    const int at = log.lastIndexOf("I:");
    return at < 0 ? NAN : log.mid(at + 2).trimmed().section(' ', 0, 0).toDouble();
}

}  // namespace

class TestEvenLoudness : public QObject {
    Q_OBJECT

private slots:
    void initTestCase()
    {
        if (QStandardPaths::findExecutable("ffmpeg").isEmpty())
            QSKIP("ffmpeg is not installed");
        qputenv("XDG_CONFIG_HOME", QDir::tempPath().toUtf8() + "/quelvo-loudness-config");
    }

    void boxSurvivesARestartAndABatchEndsAtOneLevel()
    {
        QTemporaryDir dir;
        const std::string programDir = dir.path().toStdString() + "/";
        QVERIFY(QFile::link(QUELVO_BIN_DIR "/Brantixenc", dir.filePath("Brantixenc")));
        QDir().mkpath(dir.filePath("in"));
        // Speech-like bursts of pink noise, whispered and shouted.
        const QString quiet = dir.filePath("in/whisper.mkv");
        const QString loud = dir.filePath("in/concert.mkv");
        for (const auto& [file, gain] : {std::pair{quiet, QString("-32dB")}, std::pair{loud, QString("+4dB")}})
            QVERIFY(test::ffmpeg({"-f", "lavfi", "-i", "testsrc2=size=160x120:rate=10:duration=4", "-f", "lavfi",
                                  "-i",
                                  "anoisesrc=color=pink:sample_rate=48000:amplitude=0.3:duration=4,"
                                  "volume='if(lt(mod(t,0.7),0.45),1,0.05)':eval=frame,volume=" + gain,
                                  "-c:v", "mpeg4", "-c:a", "pcm_s16le", "-shortest", file}));
        // And a click too short to measure.
        const QString click = dir.filePath("in/click.mkv");
        QVERIFY(test::ffmpeg({"-f", "lavfi", "-i", "testsrc2=size=160x120:rate=10:duration=0.3", "-f", "lavfi",
                              "-i", "anoisesrc=color=pink:sample_rate=48000:amplitude=0.3:duration=0.3", "-c:v",
                              "mpeg4", "-c:a", "pcm_s16le", "-shortest", click}));
        const double quietIn = integratedLoudness(quiet), loudIn = integratedLoudness(loud);
        QVERIFY2(loudIn - quietIn > 25, qPrintable(QStringLiteral("%1 and %2 LUFS").arg(quietIn).arg(loudIn)));

        test::ScriptedUi ui;
        {
            auto* w = new CConverterDlg(nullptr, programDir);
            QVERIFY(test::chooseByKeys(qobject_cast<QComboBox*>(w->control(ids::FormatCombo)), "MP4 Format (*.mp4)"));
            // In Output Settings: Tab to the box, Space, then Enter for OK.
            bool sliderRested = false, labelRested = false, reached = false;
            QTimer::singleShot(0, [&] {
                auto* d = qobject_cast<QDialog*>(QApplication::activeModalWidget());
                if (!d || !QTest::qWaitForWindowActive(d))
                    return;
                auto* box = control<QCheckBox>(d, COutputSettingsDlg::EvenLoudnessCheck);
                for (int tabs = 0; tabs < 40 && QApplication::focusWidget() != box; ++tabs)
                    QTest::keyClick(QApplication::focusWidget() ? QApplication::focusWidget() : d, Qt::Key_Tab);
                reached = QApplication::focusWidget() == box;
                if (!reached)
                    return;
                QTest::keyClick(box, Qt::Key_Space);
                sliderRested = !control<QSlider>(d, COutputSettingsDlg::VolumeSlider)->isEnabled();
                labelRested = !control<QLabel>(d, COutputSettingsDlg::VolumeLabel)->isEnabled();
                QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
            });
            QVERIFY(w->onCommand(ids::Settings));
            QVERIFY(reached);
            QVERIFY(sliderRested);
            QVERIFY(labelRested);
            QCOMPARE(w->context().settings.evenLoudness, 1);
            delete w;  // closing writes the option file
        }
        QCOMPARE(readProfileInt(dir.filePath("option.ini").toStdString(), "Destinate", "Even loudness", -1), 1);

        CConverterDlg w(nullptr, programDir);
        QCOMPARE(w.context().settings.evenLoudness, 1);
        // The restarted window's dialog shows the box on and the slider resting.
        bool shownOn = false, shownRested = false;
        QTimer::singleShot(0, [&] {
            auto* d = qobject_cast<QDialog*>(QApplication::activeModalWidget());
            if (!d || !QTest::qWaitForWindowActive(d))
                return;
            shownOn = control<QCheckBox>(d, COutputSettingsDlg::EvenLoudnessCheck)->isChecked();
            shownRested = !control<QSlider>(d, COutputSettingsDlg::VolumeSlider)->isEnabled();
            QTest::keyClick(d, Qt::Key_Escape);
        });
        QVERIFY(w.onCommand(ids::Settings));
        QVERIFY(shownOn);
        QVERIFY(shownRested);

        const QString out = dir.filePath("out");
        qobject_cast<QLineEdit*>(w.control(ids::OutputFolderEdit))->setText(out);
        ui.fileAnswers = {QStringList{quiet, loud, click}};
        QVERIFY(w.onCommand(ids::Add));
        QVERIFY(test::addEnded(w.sourceList()));
        QCOMPARE(w.context().sources.count, 3);
        QVERIFY(w.onCommand(ids::Convert));
        // The click converts, and is named at the end as not levelled.
        QCOMPARE(ui.messages.size(), size_t(2));
        QCOMPARE(ui.messages[0].text, "1 file could not keep everything:\n" + click +
                                          ": the sound of track 2, too short to measure, which is not levelled.");
        QVERIFY2(ui.messages[1].text.startsWith("Mission accomplished! Total Time:"), qPrintable(ui.messages[1].text));
        QVERIFY(QFile::exists(out + "/click.mp4"));

        for (const QString& name : {QString("whisper.mp4"), QString("concert.mp4")}) {
            const double level = integratedLoudness(out + "/" + name);
            QVERIFY2(std::fabs(level + 16) <= 1, qPrintable(QStringLiteral("%1: %2 LUFS").arg(name).arg(level)));
        }
    }
};

QTEST_MAIN(TestEvenLoudness)
#include "tst_evenloudness.moc"
