#pragma once
// The desktop of a window test: private D-Bus buses, the stand-in desktop on
// them (tests/helpers/desktop_standin.cpp), scripts for the stand-in encoder
// and the main window wired to its desktop services as main.cpp wires them.

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLineEdit>
#include <QProcess>
#include <QRegularExpression>
#include <QStringList>

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <string>

#include "AddEnds.h"
#include "ScriptedUi.h"
#include "platform/DesktopSession.h"
#include "ui/CConverterDlg.h"
#include "ui/MainWindowIds.h"

extern char** environ;

namespace quelvo::test {

// A dbus-daemon of our own. Its configuration names no service folders, so
// that nothing installed on the machine (a real portal, a notification
// server) is started on it by activation.
struct PrivateBus {
    pid_t pid = -1;
    QByteArray address;
    std::string folder;

    bool start(const char* type)
    {
        char tmpl[] = "/tmp/quelvo-bus-XXXXXX";
        if (!mkdtemp(tmpl))
            return false;
        folder = tmpl;
        const std::string config = folder + "/bus.conf";
        std::ofstream(config) << "<!DOCTYPE busconfig PUBLIC \"-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN\"\n"
                                 " \"http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd\">\n"
                                 "<busconfig><type>"
                              << type << "</type><listen>unix:dir=" << folder
                              << "</listen><auth>EXTERNAL</auth>"
                                 "<policy context=\"default\"><allow send_destination=\"*\" eavesdrop=\"true\"/>"
                                 "<allow eavesdrop=\"true\"/><allow own=\"*\"/></policy></busconfig>\n";
        int out[2];
        if (pipe(out) != 0)
            return false;
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
        posix_spawn_file_actions_addclose(&actions, out[0]);
        // Its complaints (it cannot raise its file limit here) stay in its folder.
        posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, (folder + "/daemon.log").c_str(),
                                         O_WRONLY | O_CREAT | O_TRUNC, 0644);
        const std::string configArg = "--config-file=" + config;
        char* argv[] = {const_cast<char*>("dbus-daemon"), const_cast<char*>(configArg.c_str()),
                        const_cast<char*>("--print-address"), const_cast<char*>("--nofork"), nullptr};
        const int rc = posix_spawnp(&pid, "dbus-daemon", &actions, nullptr, argv, environ);
        posix_spawn_file_actions_destroy(&actions);
        close(out[1]);
        if (rc != 0) {
            close(out[0]);
            pid = -1;
            return false;
        }
        char c;
        while (read(out[0], &c, 1) == 1 && c != '\n')
            address += c;
        close(out[0]);
        return !address.isEmpty();
    }
    void stop()
    {
        if (pid > 0) {
            kill(pid, SIGTERM);
            waitpid(pid, nullptr, 0);
            pid = -1;
        }
        if (!folder.empty())
            QDir(QString::fromStdString(folder)).removeRecursively();
    }
};

// The session and system buses, both ours. Started before anything can open
// a bus; when a daemon cannot start, both addresses point nowhere, so that
// the machine's own buses are never reached.
struct PrivateBuses {
    PrivateBus session;
    PrivateBus system;

    bool running() const { return session.pid > 0 && system.pid > 0; }
    void start()
    {
        if (session.start("session") && system.start("system")) {
            setenv("DBUS_SESSION_BUS_ADDRESS", session.address.constData(), 1);
            setenv("DBUS_SYSTEM_BUS_ADDRESS", system.address.constData(), 1);
        } else {
            setenv("DBUS_SESSION_BUS_ADDRESS", "unix:path=/nonexistent/quelvo-test-bus", 1);
            setenv("DBUS_SYSTEM_BUS_ADDRESS", "unix:path=/nonexistent/quelvo-test-bus", 1);
        }
    }
    void stop()
    {
        session.stop();
        system.stop();
    }
};

// Why the private buses or the stand-in desktop are missing; empty when
// both are there.
inline QString desktopMissing(const PrivateBuses& buses)
{
    if (!buses.running())
        return QStringLiteral("dbus-daemon could not be started (package dbus-daemon)");
    if (!QFile::exists(QUELVO_TEST_BIN "/desktop_standin"))
        return QStringLiteral("the stand-in desktop " QUELVO_TEST_BIN "/desktop_standin is missing");
    return {};
}

// Each batch starts from empty source, output and program folders.
inline void clearBatchFolders(const QString& root)
{
    for (const char* name : {"in", "out", "program"})
        QDir(root + '/' + name).removeRecursively();
}

// The stand-in desktop with some of its services, and what it recorded.
class StandIn {
public:
    StandIn(const QString& log, const QString& services) : log_(log)
    {
        QFile::remove(log_);
        process_.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        process_.start(QUELVO_TEST_BIN "/desktop_standin", {log_, services});
    }
    ~StandIn()
    {
        process_.closeWriteChannel();  // it quits at the end of its input
        if (!process_.waitForFinished(5000))
            process_.kill();
        process_.waitForFinished(5000);
    }
    bool ready()
    {
        while (!process_.canReadLine())
            if (!process_.waitForReadyRead(10000))
                return false;
        return process_.readLine().trimmed() == "ready";
    }
    QStringList lines() const
    {
        QFile f(log_);
        if (!f.open(QIODevice::ReadOnly))
            return {};
        return QString::fromUtf8(f.readAll()).split('\n', Qt::SkipEmptyParts);
    }
    QStringList lines(const QString& prefix) const { return lines().filter(QRegularExpression("^" + prefix)); }
    // A click on notification id.
    void invoke(uint id) { process_.write(QStringLiteral("invoke %1 default\n").arg(id).toUtf8()); }

private:
    QString log_;
    QProcess process_;
};

inline void writeFile(const QString& path, const QByteArray& data)
{
    QDir().mkpath(QFileInfo(path).path());
    QFile f(path);
    f.open(QIODevice::WriteOnly | QIODevice::Truncate);
    f.write(data);
}

// Scripts for the stand-in encoder: a clip of `seconds` that reports each
// second `pause` ms apart; "fail" fails halfway.
inline QByteArray clipScript(int seconds, int pauseMs, bool fails = false, const QString& markAfterFirst = {})
{
    QByteArray s = "[probe]\nreport 1 " + QByteArray::number(seconds) + "\n[convert]\nwrite x\n";
    for (int i = 1; i <= seconds; ++i) {
        s += "report 6 " + QByteArray::number(i) + "\n";
        if (i == 1 && !markAfterFirst.isEmpty())
            s += "touch " + markAfterFirst.toUtf8() + "\n";
        if (fails && i == seconds / 2)
            return s + "exit 2\n";
        s += "sleep " + QByteArray::number(pauseMs) + "\n";
    }
    return s;
}

// The program's folder, with the stand-in encoder as its Brantixenc.
inline QString programFolder(const QString& root, int simultaneous)
{
    const QString folder = root + "/program/";
    QDir().mkpath(folder);
    QFile::link(QUELVO_TEST_BIN "/test_encoder", folder + "Brantixenc");
    writeFile(folder + "option.ini",
              QStringLiteral("[Destinate]\r\nSimultaneous conversions=%1\r\n").arg(simultaneous).toUtf8());
    return folder;
}

// The window with its desktop services, as main.cpp wires them; the files
// are added through Add and its (scripted) file dialog.
struct Program {
    ScriptedUi& ui;
    DesktopSession desktop;
    CConverterDlg window;

    Program(ScriptedUi& scripted, const QString& folder, const QString& output, const QStringList& files)
        : ui(scripted), window(nullptr, folder.toStdString())
    {
        window.setBatchObserver(&desktop);
        desktop.setMainWindow(&window);
        qobject_cast<QLineEdit*>(window.control(ids::OutputFolderEdit))->setText(output);
        ui.fileAnswers = {files};
        window.onCommand(ids::Add);
        addEnded(window.sourceList());
    }
};

// One clip script per word of kinds (ok, fail, mark) in folder/in, named
// kind-n.avi; a mark clip touches mark once its first second is reported.
inline QStringList makeClips(const QString& folder, const QString& kinds, int seconds, int pauseMs,
                             const QString& mark = {})
{
    QStringList out;
    int n = 0;
    for (const QString& kind : kinds.split(' ')) {
        const QString path = QStringLiteral("%1/in/%2-%3.avi").arg(folder, kind).arg(++n);
        writeFile(path, clipScript(seconds, pauseMs, kind == "fail", kind == "mark" ? mark : QString()));
        out << path;
    }
    return out;
}

}  // namespace quelvo::test
