// The desktop's services during a batch, on real private D-Bus buses: the
// main window converts with the stand-in encoder while the stand-in desktop
// (tests/helpers/desktop_standin.cpp) owns the services a case offers and
// records every call and launcher signal. Nothing here reaches the
// machine's own buses: both addresses point at buses this program starts
// before its QApplication.

#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QLineEdit>
#include <QProcess>
#include <QPushButton>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTimer>
#include <QtTest>

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <memory>
#include <string>

#include "DesktopStandIn.h"
#include "ScriptedUi.h"
#include "app/AppInfo.h"
#include "encoding/CProgressDlg.h"
#include "encoding/WhenDone.h"
#include "platform/DesktopSession.h"
#include "sources/SourceListPanel.h"
#include "ui/CConverterDlg.h"
#include "ui/MainWindowIds.h"

using namespace quelvo;

namespace {

using test::Program;
using test::programFolder;
using test::StandIn;
using test::writeFile;

test::PrivateBuses g_buses;

struct LauncherSignal {
    QString path, uri, types;
    double progress = 0;
    bool progressVisible = false;
    long long count = 0;
    bool countVisible = false;
    long long t = 0;
};

LauncherSignal parseLauncher(const QString& line)
{
    static const QRegularExpression re(
        "^launcher path=(\\S+) uri=(\\S+) progress=([0-9.]+) progress-visible=(\\d) count=(-?\\d+) "
        "count-visible=(\\d) types=(\\S+) t=(\\d+)$");
    const QRegularExpressionMatch m = re.match(line);
    LauncherSignal s;
    if (!m.hasMatch())
        return s;
    s.path = m.captured(1);
    s.uri = m.captured(2);
    s.progress = m.captured(3).toDouble();
    s.progressVisible = m.captured(4) == "1";
    s.count = m.captured(5).toLongLong();
    s.countVisible = m.captured(6) == "1";
    s.types = m.captured(7);
    s.t = m.captured(8).toLongLong();
    return s;
}


// Keeps the user in another program (no window of ours active) or at the
// progress window while a batch runs.
class Focus : public QObject {
public:
    Focus(CConverterDlg& window, bool elsewhere) : window_(window), elsewhere_(elsewhere)
    {
        timer_.setInterval(10);
        connect(&timer_, &QTimer::timeout, this, [this] { apply(); });
        timer_.start();
    }
    void apply()
    {
        CProgressDlg& progress = window_.progressWindow();
        if (elsewhere_) {
            if (QApplication::activeWindow())
                QApplication::setActiveWindow(nullptr);
        } else if (progress.isVisible() && !progress.isActiveWindow()) {
            QApplication::setActiveWindow(&progress);
        }
    }
    void stop() { timer_.stop(); }

private:
    CConverterDlg& window_;
    bool elsewhere_;
    QTimer timer_;
};

// Whether an encoder process (not a zombie) converts source.
bool encoderRunsOn(const QString& source)
{
    for (const QString& pid : QDir("/proc").entryList(QDir::Dirs)) {
        QFile f("/proc/" + pid + "/cmdline");
        if (!f.open(QIODevice::ReadOnly))
            continue;
        const QByteArray cmdline = f.readAll();
        if (cmdline.contains("Brantixenc") && cmdline.contains(source.toUtf8()))
            return true;
    }
    return false;
}

QString timeIn(const QString& text)
{
    return QRegularExpression("(\\d\\d:\\d\\d:\\d\\d)$").match(text).captured(1);
}

// The lines of the inhibitor's life: asked, refused, released.
QStringList inhibitorLines(const QStringList& lines)
{
    return lines.filter(QRegularExpression(
        "^(portal|screensaver|powermanagement|logind) (Inhibit|Close|UnInhibit|Response|released|fd closed)"));
}

// What is published on the taskbar: one signal at the start (nothing done,
// every file left), then a share that never goes back and a count that
// never grows, then (unless the program died) one that clears it.
void checkLauncher(const QStringList& lines, int files, bool cleared)
{
    QVERIFY2(lines.size() >= 2, qPrintable(lines.join('\n')));
    QList<LauncherSignal> sent;
    for (const QString& line : lines) {
        sent << parseLauncher(line);
        QCOMPARE(sent.last().path, QStringLiteral("/org/example/quelvo"));
        QCOMPARE(sent.last().uri, QStringLiteral("application://org.example.quelvo.desktop"));
        QCOMPARE(sent.last().types, QStringLiteral("double,qlonglong"));
    }
    QCOMPARE(sent.first().progress, 0.0);
    QVERIFY(sent.first().progressVisible);
    QCOMPARE(sent.first().count, files);
    QVERIFY(sent.first().countVisible);
    const int shown = cleared ? sent.size() - 1 : sent.size();
    bool moved = false;
    for (int i = 1; i < shown; ++i) {
        QVERIFY2(sent[i].progressVisible, qPrintable(lines[i]));
        QVERIFY2(sent[i].progress >= sent[i - 1].progress, qPrintable(lines.join('\n')));
        QVERIFY2(sent[i].progress <= 1.0, qPrintable(lines[i]));
        QVERIFY2(sent[i].count <= sent[i - 1].count, qPrintable(lines.join('\n')));
        QCOMPARE(sent[i].countVisible, sent[i].count > 0);
        moved = moved || sent[i].progress > 0;
    }
    QVERIFY2(moved, qPrintable(lines.join('\n')));
    if (cleared) {
        QVERIFY(!sent.last().progressVisible);
        QVERIFY(!sent.last().countVisible);
    } else {
        QVERIFY(sent.last().progressVisible);
    }
}

const char* const kPortalAsk =
    "portal Inhibit window=\"\" flags=12 reason=\"Converting videos\" handle=/org/freedesktop/portal/desktop/request/";

// The other end of the "killed" case: the program as a process of its own,
// wired as main.cpp wires it, converting files until it is killed.
int childMain(int argc, char** argv)
{
    QApplication app(argc, argv);
    if (argc < 5)
        return 2;
    test::ScriptedUi ui;
    QStringList files;
    for (int i = 4; i < argc; ++i)
        files << QString::fromLocal8Bit(argv[i]);
    Program program(ui, QString::fromLocal8Bit(argv[2]), QString::fromLocal8Bit(argv[3]), files);
    program.window.show();
    program.window.onCommand(ids::Convert);
    for (const QString& text : ui.messageTexts())
        std::printf("%s\n", qPrintable(text));
    return 0;
}

}  // namespace

class TestDesktop : public QObject {
    Q_OBJECT

    QTemporaryDir dir;

    QStringList clips(const QString& kinds, int seconds, int pauseMs, const QString& mark = {})
    {
        return test::makeClips(dir.path(), kinds, seconds, pauseMs, mark);
    }

private slots:
    void initTestCase()
    {
        const QString missing = test::desktopMissing(g_buses);
        QVERIFY2(missing.isEmpty(), qPrintable(missing));
    }
    void init() { test::clearBatchFolders(dir.path()); }

    // Each case: which services the desktop offers, the files and how the
    // batch ends; then the inhibitor's calls, the taskbar's signals and the
    // notification.
    void batches_data()
    {
        QTest::addColumn<QString>("services");
        QTest::addColumn<int>("simultaneous");
        QTest::addColumn<QString>("files");     // ok / fail / mark: atMark is done once it has begun
        QTest::addColumn<QString>("atMark");    // cancel: Cancel is clicked; close: the main window is closed
        QTest::addColumn<bool>("elsewhere");    // no window of ours is active
        QTest::addColumn<QStringList>("inhibitor");  // patterns of the inhibitor's lines, in order
        QTest::addColumn<QString>("notification");   // %T: the box's total time
        QTest::addColumn<QStringList>("boxes");      // the message boxes, as today

        const QString all = "portal,screensaver,notifications,launcher";
        const QString done = "Mission accomplished! Total Time:";
        const QString close = "portal Close /org/freedesktop/portal/desktop/request/";
        QTest::addRow("portal, one at a time, finishes in the background")
            << all << 1 << "ok ok ok" << "" << true << QStringList{kPortalAsk, close} << "3 files converted in %T"
            << QStringList{done};
        QTest::addRow("portal, side by side, a failure, in the background")
            << all << 2 << "ok fail ok" << "" << true << QStringList{kPortalAsk, close}
            << "2 files converted, 1 failed, in %T" << QStringList{"Convert file ", done};
        QTest::addRow("stopped with Cancel at the window")
            << all << 1 << "ok mark ok" << "cancel" << false << QStringList{kPortalAsk, close} << QString()
            << QStringList{"Do you really want to stop?"};
        QTest::addRow("finishes at the window")
            << all << 2 << "ok ok" << "" << false << QStringList{kPortalAsk, close} << QString() << QStringList{done};
        QTest::addRow("the program closed mid-batch in the background")
            << all << 1 << "ok mark ok" << "close" << true << QStringList{kPortalAsk, close} << QString()
            << QStringList{};
        QTest::addRow("no portal, the screen saver")
            << "screensaver,notifications,launcher" << 2 << "ok ok" << "" << true
            << QStringList{"screensaver Inhibit app=\"org.example.quelvo\" reason=\"Converting videos\" cookie=1",
                           "screensaver UnInhibit 1"}
            << "2 files converted in %T" << QStringList{done};
        QTest::addRow("the portal's backend refuses: the screen saver")
            << "portal-refuses,screensaver,launcher" << 1 << "ok ok" << "" << true
            << QStringList{kPortalAsk, "portal Response 2 ",
                           "screensaver Inhibit app=\"org.example.quelvo\" reason=\"Converting videos\" cookie=1",
                           "screensaver UnInhibit 1"}
            << QString() << QStringList{done};
        QTest::addRow("only the power manager")
            << "powermanagement" << 1 << "ok" << "" << true
            << QStringList{"powermanagement Inhibit app=\"org.example.quelvo\" reason=\"Converting videos\" cookie=1",
                           "powermanagement UnInhibit 1"}
            << QString() << QStringList{done};
        QTest::addRow("no session service, logind on the system bus")
            << "logind" << 1 << "ok" << "" << true
            << QStringList{"logind Inhibit what=idle:sleep who=\"Quelvo\" why=\"Converting videos\" mode=block",
                           "logind fd closed"}
            << QString() << QStringList{done};
        QTest::addRow("no service at all") << "none" << 2 << "ok fail" << "" << true << QStringList{} << QString()
                                           << QStringList{"Convert file ", done};
    }
    void batches()
    {
        QFETCH(QString, services);
        QFETCH(int, simultaneous);
        QFETCH(QString, files);
        QFETCH(QString, atMark);
        QFETCH(bool, elsewhere);
        QFETCH(QStringList, inhibitor);
        QFETCH(QString, notification);
        QFETCH(QStringList, boxes);

        StandIn desktop(dir.filePath("desktop.log"), services);
        QVERIFY(desktop.ready());
        test::ScriptedUi ui;
        if (atMark == "cancel")
            ui.messageAnswers = {kAnswerYes};  // the stop question
        const QString mark = dir.filePath("in/begun");
        const QStringList paths = clips(files, 4, 120, mark);
        Program program(ui, programFolder(dir.path(), simultaneous), dir.filePath("out"), paths);
        QCOMPARE(program.window.context().sources.count, paths.size());
        program.window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&program.window));

        Focus focus(program.window, elsewhere);
        QTimer atMarkTimer;
        atMarkTimer.setInterval(5);
        QObject::connect(&atMarkTimer, &QTimer::timeout, [&] {
            if (!QFile::exists(mark))
                return;
            atMarkTimer.stop();
            if (atMark == "cancel")
                QTest::mouseClick(control<QPushButton>(&program.window.progressWindow(), progress_ids::Cancel),
                                  Qt::LeftButton);
            else
                program.window.close();
        });
        atMarkTimer.start();
        bool awakeDuringBatch = false;
        QTimer watch;
        watch.setInterval(20);
        QObject::connect(&watch, &QTimer::timeout, [&] {
            awakeDuringBatch = awakeDuringBatch || program.desktop.inhibitor() != DesktopSession::Service::None;
        });
        watch.start();
        QVERIFY(program.window.onCommand(ids::Convert));
        watch.stop();
        focus.stop();

        // The boxes as today.
        const QStringList texts = ui.messageTexts();
        QCOMPARE(texts.size(), boxes.size());
        for (int i = 0; i < texts.size(); ++i)
            QVERIFY2(texts[i].startsWith(boxes[i]), qPrintable(texts[i]));

        // Asked once, released once (the release goes out as the batch ends).
        if (!inhibitor.isEmpty()) {
            QVERIFY(awakeDuringBatch);
            QTRY_COMPARE(inhibitorLines(desktop.lines()).size(), inhibitor.size());
        }
        QTest::qWait(200);  // room for a second release that must not come
        const QStringList calls = inhibitorLines(desktop.lines());
        QCOMPARE(calls.size(), inhibitor.size());
        for (int i = 0; i < calls.size(); ++i)
            QVERIFY2(calls[i].startsWith(inhibitor[i]), qPrintable(calls.join('\n')));
        if (calls.size() == 2 && calls[0].startsWith("portal")) {
            // Close goes to the request the answer named.
            QCOMPARE(calls[1].section(' ', 2), calls[0].section("handle=", 1));
        }
        QCOMPARE(program.desktop.inhibitor(), DesktopSession::Service::None);

        if (services.contains("launcher"))
            checkLauncher(desktop.lines("launcher "), paths.size(), true);
        if (QTest::currentTestFailed())
            return;
        QCOMPARE(desktop.lines("launcher malformed").size(), 0);

        const QStringList notes = desktop.lines("notify ");
        if (notification.isEmpty()) {
            QCOMPARE(notes, QStringList());
            return;
        }
        QTRY_COMPARE(desktop.lines("notify ").size(), 1);
        const QString note = desktop.lines("notify ").first();
        // The box's time, or a second less: the batch's end is read just
        // before the boxes.
        const int seconds = QTime::fromString(timeIn(texts.last()), "hh:mm:ss").msecsSinceStartOfDay() / 1000;
        QStringList accepted;
        for (int s : {seconds, seconds - 1})
            if (s >= 0)
                accepted << QString(notification).replace("%T", QString::fromStdString(TimeText(s)));
        const QString summary = QRegularExpression("summary=\"([^\"]*)\"").match(note).captured(1);
        QVERIFY2(accepted.contains(summary), qPrintable(note + " / " + texts.last()));
        QVERIFY2(note.startsWith("notify app=\"Quelvo\" replaces=0 icon=\"quelvo\" summary="), qPrintable(note));
        QVERIFY2(note.contains(" body=\"\" actions=default|Show Quelvo desktop-entry=org.example.quelvo timeout=-1 "),
                 qPrintable(note));

        // A click on it brings the main window forward.
        QApplication::setActiveWindow(nullptr);
        QVERIFY(!program.window.isActiveWindow());
        const uint id = note.section("id=", 1).toUInt();
        QVERIFY(id > 0);
        desktop.invoke(id);
        QTRY_VERIFY(program.window.isActiveWindow());
        QCOMPARE(qgetenv("XDG_ACTIVATION_TOKEN"), QByteArray("token-") + QByteArray::number(id));
        qunsetenv("XDG_ACTIVATION_TOKEN");
    }

    // The user minimizes the main window while the batch runs; a click on
    // the notification, while the end's box is open or after it, brings
    // the main window back (the box in front of it).
    void clickBringsBackAMinimizedWindow_data()
    {
        QTest::addColumn<bool>("duringBox");
        QTest::addRow("while the box is open") << true;
        QTest::addRow("after the box") << false;
    }
    void clickBringsBackAMinimizedWindow()
    {
        QFETCH(bool, duringBox);
        StandIn desktop(dir.filePath("desktop.log"), "notifications");
        QVERIFY(desktop.ready());
        test::ScriptedUi ui;
        const QString mark = dir.filePath("in/begun");
        const QStringList paths = clips("mark", 3, 150, mark);
        Program program(ui, programFolder(dir.path(), 1), dir.filePath("out"), paths);
        CConverterDlg& main = program.window;
        main.show();
        QVERIFY(QTest::qWaitForWindowExposed(&main));
        Focus focus(main, true);
        QTimer minimize;
        QObject::connect(&minimize, &QTimer::timeout, [&] {
            if (QFile::exists(mark)) {
                minimize.stop();
                main.showMinimized();
            }
        });
        minimize.start(5);
        auto click = [&] {
            QTRY_COMPARE(desktop.lines("notify ").size(), 1);
            focus.stop();
            desktop.invoke(desktop.lines("notify ").first().section("id=", 1).toUInt());
            QTRY_VERIFY(!main.isMinimized());
        };
        bool minimizedAtBox = false;
        if (duringBox)
            ui.onMessage = [&](const MessageBoxRequest&) {
                minimizedAtBox = main.isMinimized();
                click();
            };
        QVERIFY(main.onCommand(ids::Convert));
        QVERIFY(!minimize.isActive());
        QCOMPARE(test::comparable(ui.messageTexts()), QStringList{test::kDone});
        if (duringBox)
            QVERIFY(minimizedAtBox);
        else
            click();
        QVERIFY(!QTest::currentTestFailed());
        QVERIFY(main.isVisible());
        QVERIFY(!main.isMinimized());
        QTRY_VERIFY(main.isActiveWindow());
        qunsetenv("XDG_ACTIVATION_TOKEN");
    }

    // When done, chosen with the keyboard in the progress window while the
    // batch runs: after the notice, logind is asked once; a click, a key or
    // Cancel on the notice, a stopped batch or no logind ask nothing, and
    // the last two say why.
    void whenDone_data()
    {
        QTest::addColumn<QString>("services");
        QTest::addColumn<int>("downs");         // Down presses on the choice
        QTest::addColumn<QString>("files");
        QTest::addColumn<QString>("onNotice");  // wait / cancel / click / key
        QTest::addColumn<QStringList>("calls");
        QTest::addColumn<QStringList>("boxes");  // beginnings
        const QString done = "Mission accomplished! Total Time:";
        QTest::addRow("suspend after the notice")
            << "logind" << 1 << "ok ok" << "wait" << QStringList{"logind Suspend interactive=0"} << QStringList{done};
        QTest::addRow("power off after the notice")
            << "logind" << 2 << "ok ok" << "wait" << QStringList{"logind PowerOff interactive=0"} << QStringList{done};
        QTest::addRow("Cancel on the notice") << "logind" << 1 << "ok ok" << "cancel" << QStringList{}
                                              << QStringList{done};
        QTest::addRow("a click on the notice") << "logind" << 1 << "ok ok" << "click" << QStringList{}
                                               << QStringList{done};
        QTest::addRow("a key on the notice") << "logind" << 2 << "ok ok" << "key" << QStringList{}
                                             << QStringList{done};
        QTest::addRow("nothing") << "logind" << 0 << "ok" << "none" << QStringList{} << QStringList{done};
        QTest::addRow("a stopped batch")
            << "logind" << 1 << "ok mark ok" << "none" << QStringList{}
            << QStringList{"Do you really want to stop?", "The batch was stopped, so the computer does not suspend."};
        QTest::addRow("no logind") << "none" << 1 << "ok" << "wait" << QStringList{}
                                   << QStringList{"The computer could not suspend: ", done};
    }
    void whenDone()
    {
        QFETCH(QString, services);
        QFETCH(int, downs);
        QFETCH(QString, files);
        QFETCH(QString, onNotice);
        QFETCH(QStringList, calls);
        QFETCH(QStringList, boxes);

        StandIn desktop(dir.filePath("desktop.log"), services);
        QVERIFY(desktop.ready());
        test::ScriptedUi ui;
        const bool stop = files.contains("mark");
        if (stop)
            ui.messageAnswers = {kAnswerYes};
        const QString mark = dir.filePath("in/begun");
        const QStringList paths = clips(files, 4, 120, mark);
        Program program(ui, programFolder(dir.path(), 1), dir.filePath("out"), paths);
        program.window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&program.window));
        PowerNotice::setDuration(400);

        auto* choice = program.window.progressWindow().findChild<QComboBox*>("whenDone");
        QVERIFY(choice);
        bool chosen = false;
        int notices = 0;
        QTimer user;
        user.setInterval(10);
        QObject::connect(&user, &QTimer::timeout, [&] {
            if (!chosen && program.window.progressWindow().isVisible()) {
                chosen = true;
                for (int i = 0; i < downs; ++i)
                    QTest::keyClick(choice, Qt::Key_Down);
            }
            if (stop && QFile::exists(mark) && program.window.progressWindow().isVisible() &&
                !program.window.progressWindow().cancelRequested())
                QTest::mouseClick(control<QPushButton>(&program.window.progressWindow(), progress_ids::Cancel),
                                  Qt::LeftButton);
            auto* notice = qobject_cast<PowerNotice*>(QApplication::activeModalWidget());
            if (!notice || notice->property("seen").toBool())
                return;
            notice->setProperty("seen", true);
            ++notices;
            if (onNotice == "cancel")
                QTest::mouseClick(notice->findChild<QPushButton*>("cancel"), Qt::LeftButton);
            else if (onNotice == "click")
                QTest::mouseClick(notice, Qt::LeftButton, {}, QPoint(5, 5));
            else if (onNotice == "key")
                QTest::keyClick(notice, Qt::Key_Space);
        });
        user.start();
        QVERIFY(program.window.onCommand(ids::Convert));
        user.stop();
        PowerNotice::setDuration(60000);

        QCOMPARE(notices, (onNotice == "none") ? 0 : 1);
        const QStringList texts = ui.messageTexts();
        QCOMPARE(texts.size(), boxes.size());
        for (int i = 0; i < texts.size(); ++i)
            QVERIFY2(texts[i].startsWith(boxes[i]), qPrintable(texts[i]));
        QTest::qWait(200);  // room for a call that must not come
        QCOMPARE(desktop.lines("logind (Suspend|PowerOff)"), calls);
    }

    // The program dies mid-batch: the desktop drops its inhibitor because
    // its owner left the bus, and nothing else is said.
    void killedProgramLeavesNoInhibitor()
    {
        StandIn desktop(dir.filePath("desktop.log"), "portal,notifications,launcher");
        QVERIFY(desktop.ready());
        const QStringList paths = clips("ok", 600, 100);
        QProcess child;
        child.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        child.start(QCoreApplication::applicationFilePath(),
                    QStringList{"--batch-child", programFolder(dir.path(), 1), dir.filePath("out")} + paths);
        // Killed once the batch is under way: the machine held awake and
        // some progress on the taskbar.
        const auto underWay = [&] {
            for (const QString& line : desktop.lines("launcher "))
                if (parseLauncher(line).progress > 0)
                    return true;
            return false;
        };
        QTRY_VERIFY_WITH_TIMEOUT(underWay(), 20000);
        QStringList calls = inhibitorLines(desktop.lines());
        QCOMPARE(calls.size(), 1);
        QVERIFY2(calls[0].startsWith(kPortalAsk), qPrintable(calls[0]));
        ::kill(static_cast<pid_t>(child.processId()), SIGKILL);
        QVERIFY(child.waitForFinished(10000));
        QTRY_COMPARE(inhibitorLines(desktop.lines()).size(), 2);
        QCOMPARE(inhibitorLines(desktop.lines())[1], QStringLiteral("portal released: owner left"));
        checkLauncher(desktop.lines("launcher "), 1, false);
        if (QTest::currentTestFailed())
            return;
        QCOMPARE(desktop.lines("notify ").size(), 0);
        // The encoder it left behind stops at its next report.
        QTRY_VERIFY_WITH_TIMEOUT(!encoderRunsOn(paths[0]), 10000);
    }

    // Without any bus the batch converts as it always did.
    void noBusAtAll()
    {
        const QStringList paths = clips("ok fail", 2, 20);
        QProcess child;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert("DBUS_SESSION_BUS_ADDRESS", "unix:path=" + dir.filePath("no-bus"));
        env.insert("DBUS_SYSTEM_BUS_ADDRESS", "unix:path=" + dir.filePath("no-bus"));
        child.setProcessEnvironment(env);
        child.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        child.start(QCoreApplication::applicationFilePath(),
                    QStringList{"--batch-child", programFolder(dir.path(), 2), dir.filePath("out")} + paths);
        QVERIFY(child.waitForFinished(60000));
        QCOMPARE(child.exitCode(), 0);
        const QStringList texts = QString::fromUtf8(child.readAllStandardOutput()).split('\n', Qt::SkipEmptyParts);
        QCOMPARE(texts.size(), 2);
        QCOMPARE(texts[0], QStringLiteral("Convert file %1 failed.").arg(paths[1]));
        QVERIFY2(texts[1].startsWith("Mission accomplished! Total Time:"), qPrintable(texts[1]));
        QCOMPARE(QDir(dir.filePath("out")).entryList(QDir::Files), QStringList{"ok-1.avi"});
    }

    // An encoder that reports every few milliseconds: the taskbar hears of
    // it a few times a second, not at every report.
    void progressSignalsAreThrottled()
    {
        StandIn desktop(dir.filePath("desktop.log"), "launcher");
        QVERIFY(desktop.ready());
        test::ScriptedUi ui;
        const QStringList paths = clips("ok ok", 300, 4);
        Program program(ui, programFolder(dir.path(), 1), dir.filePath("out"), paths);
        QElapsedTimer batch;
        batch.start();
        QVERIFY(program.window.onCommand(ids::Convert));
        const qint64 ms = batch.elapsed();
        QTRY_VERIFY(!desktop.lines("launcher .*progress-visible=0").isEmpty());
        const QStringList updates = desktop.lines("launcher ");
        checkLauncher(updates, 2, true);
        if (QTest::currentTestFailed())
            return;
        // 600 reports; the start, the first report at once, then at most one
        // each 250 ms, and the end.
        const int allowed = static_cast<int>(ms / 250) + 3;
        QVERIFY2(updates.size() <= allowed,
                 qPrintable(QStringLiteral("%1 signals in %2 ms").arg(updates.size()).arg(ms)));
        QVERIFY2(updates.size() >= 3, qPrintable(updates.join('\n')));

        // What a signal costs the program (its threads together), and so
        // the most it sends in a second: against the bench's target for the
        // program's own CPU during a batch, 2 % of a core, at most a quarter
        // even with the sanitizers (about 0.02 % without them).
        DesktopSession session;
        const int calls = 400;
        timespec before{}, after{};
        clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &before);
        for (int i = 0; i < calls; ++i)
            session.batchProgress(i / double(calls), 3);
        QTest::qWait(300);  // the bus thread writes them out
        clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &after);
        const double perSignalMs =
            ((after.tv_sec - before.tv_sec) * 1e3 + (after.tv_nsec - before.tv_nsec) / 1e6) / calls;
        const double perSecondShare = perSignalMs * (1000.0 / ProgressThrottle::kDefaultIntervalMs + 1) / 1000.0;
        qInfo("%d signals in %lld ms of batch; one signal %.3f ms of CPU; at most %.3f %% of a core",
              int(updates.size()), ms, perSignalMs, perSecondShare * 100);
        QVERIFY2(perSecondShare < 0.005, qPrintable(QString::number(perSignalMs)));
        QTRY_COMPARE(desktop.lines("launcher ").size(), updates.size() + calls);
    }
};

int main(int argc, char** argv)
{
    if (argc > 1 && std::string(argv[1]) == "--batch-child")
        return childMain(argc, argv);
    g_buses.start();
    int rc;
    {
        QApplication app(argc, argv);
        TestDesktop test;
        QTEST_SET_MAIN_SOURCE_PATH
        rc = QTest::qExec(&test, argc, argv);
    }
    g_buses.stop();
    return rc;
}

#include "tst_desktop.moc"
