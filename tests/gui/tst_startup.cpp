/*
 * Qt Test suite for application start-up. startUpOrder checks when the tip dialog and main window
 * are built, shown and destroyed relative to the skin call log. settingsPlace checks where
 * option.ini lands for each program folder and config home, and the single warning that lists
 * files that could not be written. Each test points the config environment into a QTemporaryDir,
 * dismisses modal dialogs from a QTimer firing every 5 ms, and calls CConverterApp's InitInstance
 * then ExitInstance.
 */
#include <QComboBox>
#include <QDialog>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTimer>
#include <QtTest>

#include "app/CConverterApp.h"
#include "controls/CTipOfTheDayDlg.h"
#include "platform/AppProfile.h"
#include "platform/ProfileFile.h"
#include "platform/SettingsLocation.h"
#include "platform/Skin.h"
#include "ScriptedUi.h"
#include "ui/CConverterDlg.h"

using namespace quelvo;

namespace {

// Joins the skin call log with commas, so entries 1, 4 and 8 give "1,4,8", and an empty log gives
// an empty string.
QString skinCalls()
{
    QStringList calls;
    for (int n : skinCallLog())
        calls << QString::number(n);
    return calls.join(',');
}

// Stands in for the main window: notes its construction and destruction.
class RecordingMainWindow : public QDialog {
public:
    explicit RecordingMainWindow(QStringList& log) : log_(log)
    {
        log_ << "main constructed, skin " + skinCalls();
    }
    // Logging again at destruction shows whether the skin log changed while the window lived; the
    // expected rows show it still reads 1,4,8.
    ~RecordingMainWindow() override { log_ << "main destroyed, skin " + skinCalls(); }

private:
    // A reference, so the log passed in must outlive the window; in the test it is a local
    // declared before the app.
    QStringList& log_;
};

}  // namespace

class TestStartup : public QObject {
    Q_OBJECT
private slots:
    void startUpOrder_data();
    void startUpOrder();
    void settingsPlace_data();
    void settingsPlace();
};

void TestStartup::startUpOrder_data()
{
    QTest::addColumn<QString>("startUp");  // "" leaves the value absent
    QTest::addColumn<QStringList>("events");
    const QStringList shown{
        "tip constructed, skin 1,4,8",
        "tip shown",
        "tip destroyed",
        "main constructed, skin 1,4,8",
        "main shown as the application's main window",
        "main destroyed, skin 1,4,8",
    };
    // When StartUp is 1 the tip is still constructed and destroyed; only the showing is dropped
    // from the expected events.
    QStringList notShown = shown;
    notShown.removeAll("tip shown");
    QTest::newRow("first run shows the tip") << "" << shown;
    QTest::newRow("StartUp 0 shows the tip") << "0" << shown;
    QTest::newRow("StartUp 1 does not") << "1" << notShown;
}

void TestStartup::startUpOrder()
{
    QFETCH(QString, startUp);
    QFETCH(QStringList, events);
    QTemporaryDir dir;
    // Set before the profile is written, so each row's StartUp value and the FilePos read back at
    // the end sit under the temporary folder.
    qputenv("XDG_CONFIG_HOME", (dir.path() + "/config").toUtf8());
    if (!startUp.isEmpty())
        writeAppProfileString("Tip", "StartUp", startUp.toStdString());
    const std::string tips = (dir.path() + "/tips.txt").toStdString();
    {
        QFile f(QString::fromStdString(tips));
        QVERIFY(f.open(QIODevice::WriteOnly));
        // "First tip\n" is 9 characters plus a newline, which is the 10 the final FilePos check
        // expects after one tip is read.
        f.write("First tip\nSecond tip\n");
    }
    // Clears the log so only this run's skin calls are compared.
    clearSkinCallLog();

    QStringList log;
    // Ends each modal run as soon as it shows, noting whose it was.
    QTimer closer;
    closer.setInterval(5);
    connect(&closer, &QTimer::timeout, [&] {
        auto* dialog = qobject_cast<QDialog*>(QApplication::activeModalWidget());
        // Between dialogs no modal widget is active, so the tick does nothing.
        if (!dialog)
            return;
        if (qobject_cast<CTipOfTheDayDlg*>(dialog))
            log << "tip shown";
        else if (applicationMainWindow() == dialog)
            log << "main shown as the application's main window";
        else
            log << "main shown";
        QVERIFY(!qApp->styleSheet().isEmpty());  // the skin reaches every dialog
        // Rejecting ends that dialog's modal run, letting InitInstance go on to the next step.
        dialog->reject();
    });
    closer.start();

    // The first factory builds the tip and the second builds the main window; the order of the log
    // entries shows when each is called.
    CConverterApp app({
        [&] {
            log << "tip constructed, skin " + skinCalls();
            auto tip = std::make_unique<CTipOfTheDayDlg>(tips, nullptr);
            connect(tip.get(), &QObject::destroyed, [&] { log << "tip destroyed"; });
            return tip;
        },
        [&] { return std::make_unique<RecordingMainWindow>(log); },
    });
    // By the time this returns, both dialogs have been built, shown or skipped, and destroyed, and
    // no main window remains registered.
    QCOMPARE(app.InitInstance(), false);
    QCOMPARE(log, events);
    QCOMPARE(applicationMainWindow(), nullptr);
    QCOMPARE(skinCalls(), QString("1,4,8"));

    QCOMPARE(app.ExitInstance(), 0);
    // ExitInstance appends 2 to the skin log and empties the application style sheet.
    QCOMPARE(skinCalls(), QString("1,4,8,2"));
    QVERIFY(qApp->styleSheet().isEmpty());
    // Constructing the tip read one tip, shown or not.
    QCOMPARE(readProfileInt(appProfilePath(), "Tip", "FilePos", -1), 10);
}

void TestStartup::settingsPlace_data()
{
    // Folders below the test's temporary folder; "plain" is a file there.
    QTest::addColumn<QString>("program");  // the program directory
    QTest::addColumn<QString>("xdg");      // XDG_CONFIG_HOME; "" unsets it (HOME is home/)
    QTest::addColumn<QString>("saved");    // where option.ini is found after the run, "" nowhere
    QTest::addColumn<QStringList>("unsaved");  // the files the message at exit names
    QTest::newRow("writable program folder") << "program/" << "config" << "program/option.ini"
                                             << QStringList{};
    QTest::newRow("program folder missing") << "gone/" << "config" << "config/Quelvo/option.ini"
                                            << QStringList{};
    QTest::newRow("XDG_CONFIG_HOME unset") << "gone/" << "" << "home/.config/Quelvo/option.ini"
                                           << QStringList{};
    // "plain" is a file, so nothing can be created beneath it, and both the profile and option.ini
    // fail to save.
    QTest::newRow("no folder for option.ini") << "gone/" << "plain/config" << ""
                                              << QStringList{"profile", "plain/config/Quelvo/option.ini"};
    // config2/Quelvo is created as a file below, so the Quelvo folder cannot be made there.
    QTest::newRow("Quelvo is a file") << "gone/" << "config2" << "" << QStringList{"config2/Quelvo/option.ini"};
}

// A whole run of the application with the real main window: where the
// settings end up, and the one message that names what could not be saved.
void TestStartup::settingsPlace()
{
    QFETCH(QString, program);
    QFETCH(QString, xdg);
    QFETCH(QString, saved);
    QFETCH(QStringList, unsaved);
    QTemporaryDir dir;
    const QString root = dir.path() + "/";
    // "gone" is never created, so rows using it have a program folder that does not exist.
    QVERIFY(QDir().mkpath(root + "program") && QDir().mkpath(root + "home") &&
            QDir().mkpath(root + "config2"));
    QFile(root + "plain").open(QIODevice::WriteOnly);
    QFile(root + "config2/Quelvo").open(QIODevice::WriteOnly);
    {
        QFile tips(root + "tips.txt");
        QVERIFY(tips.open(QIODevice::WriteOnly));
        tips.write("First tip\n");
    }
    const QByteArray oldHome = qgetenv("HOME");
    qputenv("HOME", (root + "home").toUtf8());
    if (xdg.isEmpty())
        qunsetenv("XDG_CONFIG_HOME");
    else
        qputenv("XDG_CONFIG_HOME", (root + xdg).toUtf8());
    writeAppProfileString("Tip", "StartUp", "1");
    // Discards failures from the setup write above, for example when the config home lies under
    // the file "plain", so only the run's own failures are reported.
    clearWriteFailures();

    test::ScriptedUi ui;
    bool mainWindowGone = false;
    ui.onMessage = [&](const MessageBoxRequest&) { mainWindowGone = applicationMainWindow() == nullptr; };
    QTimer closer;
    closer.setInterval(5);
    connect(&closer, &QTimer::timeout, [&] {
        if (auto* tip = qobject_cast<CTipOfTheDayDlg*>(QApplication::activeModalWidget()))
            tip->reject();
        auto* main = qobject_cast<CConverterDlg*>(QApplication::activeModalWidget());
        if (!main)
            return;
        // A setting changed as a user changes it: the format box.
        auto* format = main->findChild<QComboBox*>("ctl1066");
        // Moves the format selection down by one entry; the rows that save expect Output format 1
        // in the file.
        QTest::keyClick(format, Qt::Key_Down);
        QTest::keyClick(main, Qt::Key_Escape);
    });
    closer.start();
    CConverterApp app({
        [&] { return std::make_unique<CTipOfTheDayDlg>((root + "tips.txt").toStdString(), nullptr); },
        [&] { return std::make_unique<CConverterDlg>(nullptr, (root + program).toStdString()); },
    });
    app.InitInstance();
    app.ExitInstance();
    // Stops the timer before the app and dialogs go out of scope.
    closer.stop();

    QStringList expected;
    for (const QString& f : unsaved)
        expected << (f == "profile" ? QString::fromStdString(appProfilePath()) : root + f);
    if (expected.isEmpty()) {
        QCOMPARE(ui.messageTexts(), QStringList{});
    } else {
        const std::vector<std::string> paths = [&] {
            std::vector<std::string> v;
            for (const QString& e : expected)
                v.push_back(e.toStdString());
            return v;
        }();
        // Exactly one message, whose text is writeFailureText for the expected paths in listed
        // order.
        QCOMPARE(ui.messageTexts(), QStringList{QString::fromStdString(writeFailureText(paths))});
        QVERIFY(ui.messageTexts().front().contains(expected.back()));
        QCOMPARE(ui.messages.front().caption, QString("tst_startup"));
        QCOMPARE(ui.messages.front().icon, MessageIcon::Warning);
        QVERIFY(mainWindowGone);
    }
    if (!saved.isEmpty())
        QCOMPARE(readProfileInt((root + saved).toStdString(), "Destinate", "Output format", -1), 1);
    // The run never creates the missing program folder as a fallback.
    QVERIFY(!QFile::exists(root + "gone"));
    if (program != "program/")
        QVERIFY(!QFile::exists(root + "program/option.ini"));
    clearWriteFailures();
    // Restores HOME for later tests; XDG_CONFIG_HOME is left as this row set it.
    qputenv("HOME", oldHome);
}

QTEST_MAIN(TestStartup)
#include "tst_startup.moc"
