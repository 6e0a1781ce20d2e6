// A size limit through the real window: the user ticks "Fit each file in"
// in Output Settings and types the MB with the keyboard, restarts the
// program, and converts a batch of a grainy file too big at the chosen
// quality, a small one, and one that cannot fit, with the real Brantixenc
// and ffmpeg.

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDialog>
#include <QLineEdit>
#include <QPushButton>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTimer>
#include <QtTest>

#include "AddEnds.h"
#include "BarWatch.h"
#include "ScriptedUi.h"
#include "TestClips.h"
#include "encoding/CProgressDlg.h"
#include "platform/ProfileFile.h"
#include "settings/COutputSettingsDlg.h"
#include "ui/CConverterDlg.h"
#include "ui/MainWindowIds.h"

using namespace quelvo;

namespace {

// Presses Tab from the focused widget (or the dialog when nothing has focus) up to 40 times;
// returns false when the target never gets focus, for example while it is disabled, instead of
// looping.
bool tabTo(QWidget* dialog, QWidget* target)
{
    for (int tabs = 0; tabs < 40 && QApplication::focusWidget() != target; ++tabs)
        QTest::keyClick(QApplication::focusWidget() ? QApplication::focusWidget() : dialog, Qt::Key_Tab);
    return QApplication::focusWidget() == target;
}

}  // namespace

class TestSizeLimit : public QObject {
    Q_OBJECT

private slots:
    void initTestCase()
    {
        if (QStandardPaths::findExecutable("ffmpeg").isEmpty() || QStandardPaths::findExecutable("ffprobe").isEmpty())
            QSKIP("ffmpeg is not installed");
        // Points XDG_CONFIG_HOME under the temporary path so any configuration read through it
        // belongs to the test.
        qputenv("XDG_CONFIG_HOME", QDir::tempPath().toUtf8() + "/quelvo-sizelimit-config");
    }

    // The box and its number follow the format: only the MP4 family has them,
    // and the number only while the box is ticked.
    void boxAndNumberAreEnabledForTheMp4FamilyOnly()
    {
        OutputSettings s;
        // Starts from AVI, where both the box and the number are disabled.
        s.outputFormat = FormatAvi;
        COutputSettingsDlg d(s);
        d.show();
        QVERIFY(QTest::qWaitForWindowActive(&d));
        auto* format = control<QComboBox>(&d, COutputSettingsDlg::FormatCombo);
        auto* box = control<QCheckBox>(&d, COutputSettingsDlg::SizeLimitCheck);
        auto* edit = control<QLineEdit>(&d, COutputSettingsDlg::SizeLimitEdit);
        QVERIFY(!box->isEnabled());
        QVERIFY(!edit->isEnabled());
        // The row shows whole, inside the dialog, over no other control.
        QCOMPARE(box->text(), QStringLiteral("Fit each file in"));
        // The box's label is not clipped: its preferred width fits the width it was given.
        QVERIFY2(box->sizeHint().width() <= box->width(), qPrintable(QString::number(box->sizeHint().width())));
        // Both the box and the number lie inside the dialog and overlap no other visible direct
        // child.
        for (QWidget* w : {static_cast<QWidget*>(box), static_cast<QWidget*>(edit)}) {
            QVERIFY(d.rect().contains(w->geometry()));
            for (QWidget* other : d.findChildren<QWidget*>(QString(), Qt::FindDirectChildrenOnly))
                if (other != w && other->isVisible())
                    QVERIFY2(!other->geometry().intersects(w->geometry()), qPrintable(other->objectName()));
        }
        QVERIFY(test::chooseByKeys(format, "WebM Format (*.webm)"));
        QVERIFY(box->isEnabled());
        QVERIFY(!edit->isEnabled());
        QVERIFY(tabTo(&d, box));
        // Ticking the box enables the number, which starts at 25.
        QTest::keyClick(box, Qt::Key_Space);
        QVERIFY(edit->isEnabled());
        QCOMPARE(d.workingCopy().mp4SizeLimit, 25);
        // Out of range or not a number: the last whole number stands.
        QVERIFY(tabTo(&d, edit));
        // Ctrl+A selects the whole field so the typed digits replace it.
        QTest::keyClick(edit, Qt::Key_A, Qt::ControlModifier);
        QTest::keyClicks(edit, "64");
        QCOMPARE(d.workingCopy().mp4SizeLimit, 64);
        // Appending zeros gives 64000, which is taken as it stands.
        QTest::keyClicks(edit, "00000");
        QCOMPARE(edit->text(), QStringLiteral("64000"));
        QCOMPARE(d.workingCopy().mp4SizeLimit, 64000);
        QTest::keyClick(edit, Qt::Key_A, Qt::ControlModifier);
        // 0 is out of range, so the working copy keeps 64000.
        QTest::keyClicks(edit, "0");
        QCOMPARE(d.workingCopy().mp4SizeLimit, 64000);
        // The VOB format disables both again.
        QVERIFY(test::chooseByKeys(format, "DVD compatible MPEG2 Format (*.vob)"));
        QVERIFY(!box->isEnabled());
        QVERIFY(!edit->isEnabled());
    }

    // OK with a size the limit cannot take (0, nothing): refused with the
    // range, the dialog stays with the number selected to type again; a
    // good number then goes through.
    void anOutOfRangeSizeIsRefusedAtOk()
    {
        // Two bad entries, a zero and an empty field, each starting from a limit of 40.
        for (const QString typed : {QStringLiteral("0"), QString()}) {
            test::ScriptedUi ui;
            OutputSettings s;
            s.outputFormat = FormatMp4;
            s.mp4SizeLimit = 40;
            COutputSettingsDlg d(s);
            d.show();
            QVERIFY(QTest::qWaitForWindowActive(&d));
            auto* edit = control<QLineEdit>(&d, COutputSettingsDlg::SizeLimitEdit);
            QVERIFY(tabTo(&d, edit));
            QTest::keyClick(edit, Qt::Key_A, Qt::ControlModifier);
            // Delete empties the field, so in the empty case nothing is typed after it.
            QTest::keyClick(edit, Qt::Key_Delete);
            QTest::keyClicks(edit, typed);
            QTest::mouseClick(control<QPushButton>(&d, kIdOk), Qt::LeftButton);
            QCOMPARE(ui.messageTexts(), QStringList{"Please enter an integer between 1 and 100000."});
            QCOMPARE(ui.messages[0].icon, MessageIcon::Warning);
            QVERIFY(d.isVisible());
            // The settings passed in stay at 40 while the dialog is still open.
            QCOMPARE(s.mp4SizeLimit, 40);
            QCOMPARE(QApplication::focusWidget(), edit);
            // The bad entry is selected, so the next keys replace it; in the empty case the
            // selection is empty.
            QCOMPARE(edit->selectedText(), typed);
            QTest::keyClicks(edit, "30");
            QTest::mouseClick(control<QPushButton>(&d, kIdOk), Qt::LeftButton);
            // The good number adds no second message and the dialog closes with Accepted.
            QCOMPARE(ui.messages.size(), size_t(1));
            QCOMPARE(d.result(), int(QDialog::Accepted));
            QCOMPARE(s.mp4SizeLimit, 30);
        }
    }

    void limitSurvivesARestartAndABatchFitsOrNamesEachFile()
    {
        QTemporaryDir dir;
        const std::string programDir = dir.path().toStdString() + "/";
        // The program folder holds a link to the built encoder.
        QVERIFY(QFile::link(QUELVO_BIN_DIR "/Brantixenc", dir.filePath("Brantixenc")));
        QDir().mkpath(dir.filePath("in"));
        const QString hard = dir.filePath("in/grain.mkv");
        const QString easy = dir.filePath("in/slide.mkv");
        const QString tooLong = dir.filePath("in/lecture.mkv");
        // Heavy moving noise at a low CRF makes this file too big for 1 MB at the chosen quality.
        QVERIFY(test::ffmpeg({"-f", "lavfi", "-i", "testsrc2=size=640x360:rate=25:duration=3,noise=alls=40:allf=t+u",
                              "-f", "lavfi", "-i", "sine=frequency=500:sample_rate=48000:duration=3", "-c:v", "libx264",
                              "-preset", "ultrafast", "-crf", "12", "-c:a", "aac", "-shortest", hard}));
        QVERIFY(test::ffmpeg({"-f", "lavfi", "-i",
                              "color=white:s=640x360:r=25:d=3[bg];color=black:s=200x4:r=25:d=3[l];"
                              "[bg][l]overlay=x=mod(t*60\\,440):y=180:shortest=1",
                              "-f", "lavfi", "-i", "sine=frequency=600:sample_rate=48000:duration=3", "-c:v",
                              "libx264", "-preset", "ultrafast", "-c:a", "aac", "-shortest", easy}));
        // Two minutes at 1 MB leave less than the lowest sound rate.
        QVERIFY(test::ffmpeg({"-f", "lavfi", "-i", "color=gray:s=320x240:r=1:d=120", "-f", "lavfi", "-i",
                              "sine=frequency=700:sample_rate=48000:duration=120", "-c:v", "libx264", "-preset",
                              "ultrafast", "-c:a", "aac", "-shortest", tooLong}));

        // Outlives both windows, so it answers dialogs and collects messages across the restart.
        test::ScriptedUi ui;
        {
            // Made on the heap so it can be deleted before the second window reads the option
            // file.
            auto* w = new CConverterDlg(nullptr, programDir);
            QVERIFY(test::chooseByKeys(qobject_cast<QComboBox*>(w->control(ids::FormatCombo)), "MP4 Format (*.mp4)"));
            // Tab to the box, Space, Tab to the number, type 1, Enter for OK.
            QString typed;
            // Runs once the event loop turns, inside the modal dialog opened by the Settings
            // command, and drives it by keys; any step that fails returns early, leaving typed
            // empty so the check below fails.
            QTimer::singleShot(0, [&] {
                auto* d = qobject_cast<QDialog*>(QApplication::activeModalWidget());
                if (!d || !QTest::qWaitForWindowActive(d))
                    return;
                auto* box = control<QCheckBox>(d, COutputSettingsDlg::SizeLimitCheck);
                auto* edit = control<QLineEdit>(d, COutputSettingsDlg::SizeLimitEdit);
                if (!tabTo(d, box))
                    return;
                QTest::keyClick(box, Qt::Key_Space);
                if (!tabTo(d, edit))
                    return;
                QTest::keyClick(edit, Qt::Key_A, Qt::ControlModifier);
                QTest::keyClicks(edit, "1");
                // Recorded only when the box really got ticked.
                typed = box->isChecked() ? edit->text() : QString();
                QTest::keyClick(edit, Qt::Key_Return);
            });
            QVERIFY(w->onCommand(ids::Settings));
            QCOMPARE(typed, QStringLiteral("1"));
            QCOMPARE(w->context().settings.mp4SizeLimit, 1);
            delete w;  // closing writes the option file
        }
        // The default of -1 shows a missing key; 1 shows the limit was written.
        QCOMPARE(readProfileInt(dir.filePath("option.ini").toStdString(), "Destinate", "MP4 size limit", -1), 1);

        // A new window on the same program folder reads the format and limit back.
        CConverterDlg w(nullptr, programDir);
        QCOMPARE(w.context().settings.outputFormat, int(FormatMp4));
        QCOMPARE(w.context().settings.mp4SizeLimit, 1);
        const QString out = dir.filePath("out");
        qobject_cast<QLineEdit*>(w.control(ids::OutputFolderEdit))->setText(out);
        // The file dialog opened by Add is answered with the three files.
        ui.fileAnswers = {QStringList{hard, easy, tooLong}};
        QVERIFY(w.onCommand(ids::Add));
        QVERIFY(test::addEnded(w.sourceList()));
        QCOMPARE(w.context().sources.count, 3);

        // Records the progress bar's positions while the batch runs.
        test::BarWatch bar(w.progressWindow());
        QVERIFY(w.onCommand(ids::Convert));
        bar.stop();

        QCOMPARE(ui.messages.size(), size_t(2));
        // Only the lecture fails, named with the limit in MB.
        QCOMPARE(ui.messages[0].text, "Convert file " + tooLong + " failed: it does not fit in 1 MB.");
        QVERIFY2(ui.messages[1].text.startsWith("Mission accomplished! Total Time:"), qPrintable(ui.messages[1].text));
        QVERIFY(!bar.positions.isEmpty());
        // The bar never moved backwards.
        QVERIFY2(bar.stepBack().isEmpty(), qPrintable(bar.stepBack()));

        // The two that fit, and nothing of the third.
        QCOMPARE(QDir(out).entryList(QDir::Files | QDir::Hidden, QDir::Name),
                 (QStringList{"grain.mp4", "slide.mp4"}));
        const qint64 grain = QFileInfo(out + "/grain.mp4").size();
        const qint64 slide = QFileInfo(out + "/slide.mp4").size();
        // The grainy file fits in 1,000,000 bytes and uses at least 900,000 of them; the slide
        // stays well under, so it is not padded up to the limit.
        QVERIFY2(grain <= 1000000 && grain >= 900000, qPrintable(QString::number(grain)));
        QVERIFY2(slide > 0 && slide < 300000, qPrintable(QString::number(slide)));
    }
};

QTEST_MAIN(TestSizeLimit)
#include "tst_sizelimit.moc"
