/*
 * Tests the tip dialog against a fresh profile and tips file for every case. They check what each
 * way of closing stores under StartUp, FilePos and TimeStamp, and that Next Tip skips comment,
 * blank and indented lines and wraps to the first tip. They also cover the panel and picture
 * painting, a missing file and a file without tips, the control texts, which push button Enter
 * reaches, and where the trouble message box sits. init and cleanup give each case its own
 * temporary folder, and the profile is written only when the dialog is destroyed.
 */
#include <QCheckBox>
#include <QDir>
#include <QFile>
#include <QApplication>
#include <QImage>
#include <QMessageBox>
#include <QTimer>
#include <QPushButton>
#include <QTemporaryDir>
#include <QtTest>

#include "controls/CTipOfTheDayDlg.h"
#include "platform/AppProfile.h"
#include "platform/ProfileFile.h"
#include "platform/Resources.h"
#include "platform/Skin.h"
#include "ScriptedUi.h"

using namespace quelvo;

namespace {
// The three ways a user can end the dialog. Q_DECLARE_METATYPE below lets it serve as a QTest data
// column.
enum class Ending { Close, Escape, CloseBox };
}
Q_DECLARE_METATYPE(Ending)

class TestTipOfTheDay : public QObject {
    Q_OBJECT
private slots:
    void init();
    void cleanup();
    void endingStoresStartUp_data();
    void endingStoresStartUp();
    void nextTipWrapsAndPaints();
    void missingFileDisablesNextTip();
    void fileWithoutTipsComplainsOnce();
    void templateControls();
    void enterGoesToTheFocusedPushButton();
    void clickAtEachButtonsMiddle();
    void troubleBoxBelongsToTheOpeningWindow();

private:
    void writeTips(const QByteArray& text);
    QString stored(const char* key) const
    {
        return QString::fromStdString(readProfileString(appProfilePath(), "Tip", key, "<none>"));
    }

    // Recreated in init and released in cleanup. Releasing it deletes the tips file and the
    // profile folder between cases.
    std::unique_ptr<QTemporaryDir> dir_;
    // Path of tips.txt inside dir_. The file exists only after writeTips, which
    // missingFileDisablesNextTip relies on.
    std::string tips_;
};

void TestTipOfTheDay::init()
{
    dir_ = std::make_unique<QTemporaryDir>();
    QVERIFY(dir_->isValid());
    // Moves the profile into the fresh folder, so each case starts with no stored values.
    qputenv("XDG_CONFIG_HOME", (dir_->path() + "/config").toUtf8());
    tips_ = (dir_->path() + "/tips.txt").toStdString();
}

void TestTipOfTheDay::cleanup()
{
    dir_.reset();
}

void TestTipOfTheDay::writeTips(const QByteArray& text)
{
    // Overwrites the whole file. f closes when it leaves scope, before any dialog reads it.
    QFile f(QString::fromStdString(tips_));
    QVERIFY(f.open(QIODevice::WriteOnly));
    f.write(text);
}

void TestTipOfTheDay::endingStoresStartUp_data()
{
    QTest::addColumn<Ending>("ending");
    QTest::addColumn<bool>("ticked");
    QTest::addColumn<QString>("startUp");
    // Only Close writes StartUp, as the inverse of the box: "1" when clear and "0" when ticked.
    // Esc and the close box leave it unwritten.
    QTest::newRow("Close, box clear") << Ending::Close << false << "1";
    QTest::newRow("Close, box ticked") << Ending::Close << true << "0";
    QTest::newRow("Esc, box clear") << Ending::Escape << false << "<none>";
    QTest::newRow("close box, box clear") << Ending::CloseBox << false << "<none>";
}

void TestTipOfTheDay::endingStoresStartUp()
{
    QFETCH(Ending, ending);
    QFETCH(bool, ticked);
    QFETCH(QString, startUp);
    writeTips("First\nSecond\n");
    {
        CTipOfTheDayDlg dlg(tips_, nullptr);
        // First run: no profile values, so the box starts ticked.
        QVERIFY(dlg.showAtStartup());
        auto* box = qobject_cast<QCheckBox*>(controlById(&dlg, kIdShowAtStartup));
        QVERIFY(box->isChecked());
        QCOMPARE(dlg.tipText(), QString("First\n"));
        box->setChecked(ticked);
        dlg.show();
        QVERIFY(QTest::qWaitForWindowExposed(&dlg));
        switch (ending) {
        case Ending::Close:
            QTest::mouseClick(qobject_cast<QPushButton*>(controlById(&dlg, kIdOk)), Qt::LeftButton);
            break;
        case Ending::Escape: QTest::keyClick(&dlg, Qt::Key_Escape); break;
        case Ending::CloseBox: dlg.close(); break;
        }
        QVERIFY(!dlg.isVisible());
        QCOMPARE(dlg.result(), ending == Ending::Close ? QDialog::Accepted : QDialog::Rejected);
        // FilePos stays unwritten while the dialog lives, even after it has closed.
        QCOMPARE(stored("FilePos"), QString("<none>"));  // only at destruction
    }
    QCOMPARE(stored("StartUp"), startUp);
    // "First\n" is 6 bytes long, so the stored position points just past the tip that was shown.
    QCOMPARE(stored("FilePos"), QString("6"));
    QVERIFY(stored("TimeStamp") != "<none>");
}

void TestTipOfTheDay::nextTipWrapsAndPaints()
{
    // The comment line and the indented continuation are never part of a shown tip, so only two
    // tips cycle.
    writeTips("; comments are never shown\nOne tip\n  continued\nAnother tip\n");
    // A stored StartUp of 1 means the box starts clear, matching the Close rows of the table
    // above.
    writeAppProfileInt("Tip", "StartUp", 1);
    CTipOfTheDayDlg dlg(tips_, nullptr);
    QVERIFY(!dlg.showAtStartup());
    QVERIFY(!qobject_cast<QCheckBox*>(controlById(&dlg, kIdShowAtStartup))->isChecked());
    auto* next = qobject_cast<QPushButton*>(controlById(&dlg, kIdNextTip));
    QVERIFY(next->isEnabled());
    QCOMPARE(dlg.tipText(), QString("One tip\n"));
    QTest::mouseClick(next, Qt::LeftButton);
    QCOMPARE(dlg.tipText(), QString("Another tip\n"));
    QTest::mouseClick(next, Qt::LeftButton);
    // A second Next from the last tip wraps back to the first.
    QCOMPARE(dlg.tipText(), QString("One tip\n"));

    // The white panel with the picture at its top left, ending 50 pixels above
    // the bottom of control 1045.
    const QImage shot = dlg.grab().toImage();
    const QRect panel = controlById(&dlg, kIdTipPanel)->geometry();
    const QImage picture = bitmapResource(kTipBitmapId).toImage();
    QCOMPARE(picture.size(), QSize(40, 53));
    // Samples 52 and 45 pixels above the panel's bottom fall on either side of the lower edge of
    // the white area.
    QCOMPARE(shot.pixelColor(panel.right() - 2, panel.bottom() - 52), QColor(Qt::white));
    QVERIFY(shot.pixelColor(panel.right() - 2, panel.bottom() - 45) != QColor(Qt::white));
    // The picture is drawn unscaled at the panel's top left, so these pixels match the resource
    // image point for point.
    for (const QPoint p : {QPoint(20, 17), QPoint(20, 40), QPoint(5, 5)})
        QCOMPARE(shot.pixelColor(panel.topLeft() + p), picture.pixelColor(p));
    // Runs only when QUELVO_DOCS_DIR is set. It saves the shipped tips, drawn with the skin, and
    // sets StartUp to 0 first so the box shows ticked.
    if (const QByteArray docs = qgetenv("QUELVO_DOCS_DIR"); !docs.isEmpty()) {
        writeAppProfileInt("Tip", "StartUp", 0);
        skinInit();
        skinLoadResource("ZORVAN_SKIN", "SKINMAGIC");
        skinApplyToDialogs("Dialog");
        CTipOfTheDayDlg shipped(QUELVO_SOURCE_DIR "/resources/tips.txt", nullptr);
        shipped.grab().save(QString::fromLocal8Bit(docs) + "/tip-of-the-day.png");
        skinRelease();
    }
}

void TestTipOfTheDay::missingFileDisablesNextTip()
{
    {
        CTipOfTheDayDlg dlg(tips_, nullptr);
        // With no file, the dialog shows this text and offers no further tips.
        QCOMPARE(dlg.tipText(), QString("Tips file does not exist in the prescribed directory"));
        QVERIFY(!controlById(&dlg, kIdNextTip)->isEnabled());
    }
    // Nothing is stored on destruction when the file could not be read.
    QCOMPARE(stored("FilePos"), QString("<none>"));
    QCOMPARE(stored("TimeStamp"), QString("<none>"));
}

void TestTipOfTheDay::fileWithoutTipsComplainsOnce()
{
    // ScriptedUi records the message instead of showing it.
    test::ScriptedUi ui;
    writeTips("; nothing but comments\n\n   and indented lines\n");
    CTipOfTheDayDlg dlg(tips_, nullptr);
    QCOMPARE(ui.messageTexts(), QStringList{"Trouble reading the tips file"});
    QCOMPARE(ui.messages[0].buttons, MessageButtons::Ok);
    QCOMPARE(dlg.tipText(), QString());
    // Unlike the missing-file case, Next Tip stays enabled even though no tip could be shown.
    QVERIFY(controlById(&dlg, kIdNextTip)->isEnabled());
}

void TestTipOfTheDay::templateControls()
{
    writeTips("Tip\n");
    CTipOfTheDayDlg dlg(tips_, nullptr);
    QCOMPARE(dlg.windowTitle(), QString("Tip of the Day"));
    // The template's text control is hidden, and the tip is drawn on the panel instead.
    QVERIFY(!controlById(&dlg, kIdTipText)->isVisibleTo(&dlg));
    QCOMPARE(qobject_cast<QCheckBox*>(controlById(&dlg, kIdShowAtStartup))->text(),
             QString("&Show Tips on StartUp"));
    QCOMPARE(qobject_cast<QPushButton*>(controlById(&dlg, kIdNextTip))->text(), QString("&Next Tip"));
    auto* close = qobject_cast<QPushButton*>(controlById(&dlg, kIdOk));
    QCOMPARE(close->text(), QString("&Close"));
    QVERIFY(close->isDefault());
}

void TestTipOfTheDay::enterGoesToTheFocusedPushButton()
{
    writeTips("One\nTwo\nThree\n");
    CTipOfTheDayDlg dlg(tips_, nullptr);
    dlg.show();
    QVERIFY(QTest::qWaitForWindowActive(&dlg));
    auto* box = controlById(&dlg, kIdShowAtStartup);
    auto* next = qobject_cast<QPushButton*>(controlById(&dlg, kIdNextTip));
    auto* close = qobject_cast<QPushButton*>(controlById(&dlg, kIdOk));
    QWindow* window = dlg.windowHandle();
    QCOMPARE(QApplication::focusWidget(), box);
    QVERIFY(close->isDefault());

    // Tab to "&Next Tip": Enter shows the next tip and the dialog stays.
    QTest::keyClick(window, Qt::Key_Tab);
    QCOMPARE(QApplication::focusWidget(), next);
    QVERIFY(!close->isDefault());
    QTest::keyClick(window, Qt::Key_Return);
    QCOMPARE(dlg.tipText(), QString("Two\n"));
    QTest::keyClick(window, Qt::Key_Enter);
    QCOMPARE(dlg.tipText(), QString("Three\n"));
    QVERIFY(dlg.isVisible());

    // Back on the check box no push button has the focus: Close is the
    // default again and Enter closes.
    QTest::keyClick(window, Qt::Key_Backtab);
    QCOMPARE(QApplication::focusWidget(), box);
    QVERIFY(close->isDefault());
    QTest::keyClick(window, Qt::Key_Return);
    QVERIFY(!dlg.isVisible());
    QCOMPARE(dlg.result(), QDialog::Accepted);
    QCOMPARE(dlg.tipText(), QString("Three\n"));
}

void TestTipOfTheDay::clickAtEachButtonsMiddle()
{
    writeTips("One\nTwo\n");
    CTipOfTheDayDlg dlg(tips_, nullptr);
    dlg.show();
    QVERIFY(QTest::qWaitForWindowExposed(&dlg));
    auto* next = controlById(&dlg, kIdNextTip);
    auto* close = controlById(&dlg, kIdOk);
    // The picture's rectangle reaches over both buttons.
    QVERIFY(controlById(&dlg, kIdTipPanel)->geometry().contains(next->geometry().center()));

    // Clicks through the window, delivered to whatever lies at the point.
    QTest::mouseClick(dlg.windowHandle(), Qt::LeftButton, {}, next->geometry().center());
    QCOMPARE(dlg.tipText(), QString("Two\n"));
    QTest::mouseClick(dlg.windowHandle(), Qt::LeftButton, {}, close->geometry().center());
    QVERIFY(!dlg.isVisible());
    QCOMPARE(dlg.result(), QDialog::Accepted);
}

void TestTipOfTheDay::troubleBoxBelongsToTheOpeningWindow()
{
    writeTips("; nothing but comments\n");
    QWidget mainWindow;
    mainWindow.setGeometry(300, 200, 640, 480);
    mainWindow.show();
    QVERIFY(QTest::qWaitForWindowExposed(&mainWindow));
    {
        // Opened from the main window's Help menu: the box has an owner.
        test::ScriptedUi ui;
        // The first dialog runs under ScriptedUi only to capture the message's owner. The real box
        // is shown once ui is gone.
        CTipOfTheDayDlg dlg(tips_, &mainWindow);
        QCOMPARE(ui.messageTexts(), QStringList{"Trouble reading the tips file"});
        QCOMPARE(ui.messages[0].owner, &mainWindow);
    }
    // The real box is centred on its owner.
    QPoint boxCentre;
    QTimer::singleShot(0, [&] {
        if (auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget())) {
            boxCentre = box->frameGeometry().center();
            box->accept();
        }
    });
    CTipOfTheDayDlg dlg(tips_, &mainWindow);
    // A centre still at the origin would mean no real box appeared.
    QVERIFY(boxCentre != QPoint());
    // Allows up to 4 pixels of rounding between the two centres.
    QVERIFY2((boxCentre - mainWindow.frameGeometry().center()).manhattanLength() <= 4,
             qPrintable(QStringLiteral("box centre %1,%2").arg(boxCentre.x()).arg(boxCentre.y())));
}

QTEST_MAIN(TestTipOfTheDay)
#include "tst_tipoftheday.moc"
