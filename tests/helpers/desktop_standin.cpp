// A stand-in desktop for the tests, on the private buses they start: it owns
// the names of the services a desktop offers and records, one line each in
// the log file, every call it takes and every launcher signal it sees.
//
//   desktop_standin LOG SERVICES
//
// SERVICES is a comma-separated subset of
//   portal          org.freedesktop.portal.Desktop (Inhibit, Request.Close)
//   portal-refuses  the same, but its backend refuses: Response 2 after the answer
//   screensaver     org.freedesktop.ScreenSaver
//   powermanagement org.freedesktop.PowerManagement
//   notifications   org.freedesktop.Notifications
//   launcher        records com.canonical.Unity.LauncherEntry Update signals
//   logind          org.freedesktop.login1 on the system bus (DBUS_SYSTEM_BUS_ADDRESS):
//                   Inhibit, and Suspend and PowerOff recorded, nothing done
// or "none". It prints "ready" once every name is owned. A line
// "invoke ID KEY" on standard input sends ActivationToken and ActionInvoked
// for notification ID, as a click on it does. An inhibitor whose owner
// leaves the bus while holding it is recorded as released ("... released:
// owner left"), as a desktop drops it.

#include <QCoreApplication>
#include <QDBusArgument>
#include <QDBusConnection>
#include <QDBusContext>
#include <QDBusMessage>
#include <QDBusMetaType>
#include <QDBusObjectPath>
#include <QDBusServiceWatcher>
#include <QDBusUnixFileDescriptor>
#include <QElapsedTimer>
#include <QFile>
#include <QMap>
#include <QSocketNotifier>
#include <QTimer>

#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <memory>

namespace {

// Path of the log file, set from the first argument in main before any name is owned, so every
// recorded call has somewhere to go.
QString g_log;
// Started in main; the launcher line's t= field is the milliseconds since then, so a test can tell
// how far apart two Update signals came.
QElapsedTimer g_clock;

// Opens the log anew for each line, appends and flushes, so a test reading the file sees the line
// as soon as the call that caused it is answered; if the file cannot be opened, the line is
// dropped without a word.
void record(const QString& line)
{
    QFile f(g_log);
    if (f.open(QIODevice::Append | QIODevice::Text)) {
        f.write(line.toUtf8() + '\n');
        f.flush();
    }
}

// Marks where a free-text value begins and ends in a log line; an empty value shows as two quotes.
QString quote(const QString& s)
{
    return QLatin1Char('"') + s + QLatin1Char('"');
}

// Inhibitors in force, by what names them ("portal /path", "screensaver 3").
struct Inhibitor {
    // The unique bus name of the caller, taken from the message's sender; watchOwner compares
    // against it.
    QString owner;  // the caller's unique name
};
// Release by call and release by owner leaving both find an inhibitor here by the same key;
// inserting a key that is already present replaces its owner.
QMap<QString, Inhibitor> g_held;

// Drops an owner's inhibitors when it leaves its bus, as desktops do.
void watchOwner(const QDBusConnection& bus, const QString& owner)
{
    // One watcher per inhibit call, parented to the application so it lives until exit; when an
    // owner with two inhibitors leaves, the first watcher erases both and the second finds nothing
    // left.
    auto* watcher = new QDBusServiceWatcher(owner, bus, QDBusServiceWatcher::WatchForUnregistration,
                                            QCoreApplication::instance());
    QObject::connect(watcher, &QDBusServiceWatcher::serviceUnregistered, [owner](const QString&) {
        // Erasing while iterating: erase returns the next entry, so the iterator advances by hand
        // only when nothing was erased.
        for (auto it = g_held.begin(); it != g_held.end();) {
            if (it->owner == owner) {
                // The first word of the key, e.g. "portal" from "portal /org/..." or "screensaver"
                // from "screensaver 3".
                record(it.key().section(QLatin1Char(' '), 0, 0) + " released: owner left");
                it = g_held.erase(it);
            } else {
                ++it;
            }
        }
    });
}

void releaseByCall(const QString& key, const QString& line)
{
    // A second release, or one after the owner left, is still recorded but marked, e.g.
    // "screensaver UnInhibit 3 (not held)".
    record(line + (g_held.remove(key) ? QString() : QStringLiteral(" (not held)")));
}

class PortalRequest : public QObject, protected QDBusContext {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.portal.Request")
public:
    explicit PortalRequest(QString path, QObject* parent) : QObject(parent), path_(std::move(path)) {}
public slots:
    // The object stays, so that a second Close is recorded too.
    void Close() { releaseByCall("portal " + path_, "portal Close " + path_); }

private:
    QString path_;
};

class Portal : public QObject, protected QDBusContext {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.portal.Inhibit")
public:
    explicit Portal(bool refuses) : refuses_(refuses) {}
public slots:
    QDBusObjectPath Inhibit(const QString& window, uint flags, const QVariantMap& options)
    {
        // The sender's unique name; message() is valid only while a D-Bus call is being handled.
        const QString sender = message().service();
        // The sender without its leading colon and with dots as underscores, then the
        // handle_token: sender ":1.42" and token "t1" give ".../request/1_42/t1".
        const QString path = QStringLiteral("/org/freedesktop/portal/desktop/request/%1/%2")
                                 .arg(sender.mid(1).replace('.', '_'), options.value("handle_token").toString());
        record(QStringLiteral("portal Inhibit window=%1 flags=%2 reason=%3 handle=%4")
                   .arg(quote(window))
                   .arg(flags)
                   .arg(quote(options.value("reason").toString()), path));
        QDBusConnection bus = QDBusConnection::sessionBus();
        // When refusing, nothing is put in g_held and no Request object is registered at the path.
        if (refuses_) {
            // The answer goes out first, the backend's refusal after it.
            QTimer::singleShot(0, this, [path] {
                QDBusMessage response = QDBusMessage::createSignal(path, "org.freedesktop.portal.Request", "Response");
                response << uint(2) << QVariantMap();
                QDBusConnection::sessionBus().send(response);
                record("portal Response 2 " + path);
            });
        } else {
            // The Request object is parented to the portal, so it stays until exit; its Close
            // removes the key inserted next.
            bus.registerObject(path, new PortalRequest(path, this), QDBusConnection::ExportAllSlots);
            g_held.insert("portal " + path, {sender});
            watchOwner(bus, sender);
        }
        return QDBusObjectPath(path);
    }

private:
    bool refuses_;
};

// ScreenSaver and PowerManagement: the same cookie calls, other names.
class CookieInhibit {
protected:
    // Holds no QObject, so both exported classes can share it; each instance counts on its own, so
    // screensaver and powermanagement cookies both start at 1.
    explicit CookieInhibit(QString name) : name_(std::move(name)) {}
    uint inhibit(const QDBusMessage& m, const QString& app, const QString& reason)
    {
        // Pre-increment: the first cookie is 1, never 0.
        const uint cookie = ++next_;
        record(QStringLiteral("%1 Inhibit app=%2 reason=%3 cookie=%4").arg(name_, quote(app), quote(reason)).arg(cookie));
        g_held.insert(QStringLiteral("%1 %2").arg(name_).arg(cookie), {m.service()});
        watchOwner(QDBusConnection::sessionBus(), m.service());
        return cookie;
    }
    void uninhibit(uint cookie)
    {
        releaseByCall(QStringLiteral("%1 %2").arg(name_).arg(cookie), QStringLiteral("%1 UnInhibit %2").arg(name_).arg(cookie));
    }

private:
    QString name_;
    uint next_ = 0;
};

// The cookie logic is a private base and QDBusContext's message() is passed in, so only the two
// slots are exported.
class ScreenSaver : public QObject, protected QDBusContext, private CookieInhibit {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.ScreenSaver")
public:
    ScreenSaver() : CookieInhibit("screensaver") {}
public slots:
    uint Inhibit(const QString& app, const QString& reason) { return inhibit(message(), app, reason); }
    void UnInhibit(uint cookie) { uninhibit(cookie); }
};

class PowerManagement : public QObject, protected QDBusContext, private CookieInhibit {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.PowerManagement.Inhibit")
public:
    PowerManagement() : CookieInhibit("powermanagement") {}
public slots:
    uint Inhibit(const QString& app, const QString& reason) { return inhibit(message(), app, reason); }
    void UnInhibit(uint cookie) { uninhibit(cookie); }
};

class Notifications : public QObject, protected QDBusContext {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.Notifications")
public slots:
    uint Notify(const QString& app, uint replaces, const QString& icon, const QString& summary, const QString& body,
                const QStringList& actions, const QVariantMap& hints, int timeout)
    {
        // A nonzero replaces reuses that id without checking it was ever given; zero takes the
        // next id, starting at 1, which a test reads back from the id= field to invoke.
        const uint id = replaces ? replaces : ++next_;
        // The multi-argument arg fills %3 to %7 in order; actions are joined with '|', e.g.
        // "default|Open".
        record(QStringLiteral("notify app=%1 replaces=%2 icon=%3 summary=%4 body=%5 actions=%6 desktop-entry=%7 "
                              "timeout=%8 id=%9")
                   .arg(quote(app))
                   .arg(replaces)
                   .arg(quote(icon), quote(summary), quote(body), actions.join('|'),
                        hints.value("desktop-entry").toString())
                   .arg(timeout)
                   .arg(id));
        return id;
    }
    void CloseNotification(uint id) { record(QStringLiteral("notify close %1").arg(id)); }
    // Advertising actions tells clients they may attach actions, which the invoke line on standard
    // input then triggers.
    QStringList GetCapabilities() { return {"actions", "body"}; }
    // QtDBus sends the non-const reference parameters as further out arguments after the return
    // value.
    QString GetServerInformation(QString& vendor, QString& version, QString& specVersion)
    {
        vendor = "tests";
        version = "1";
        specVersion = "1.2";
        return "desktop_standin";
    }

private:
    uint next_ = 0;
};

class Logind : public QObject, protected QDBusContext {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.login1.Manager")
public slots:
    QDBusUnixFileDescriptor Inhibit(const QString& what, const QString& who, const QString& why, const QString& mode)
    {
        record(QStringLiteral("logind Inhibit what=%1 who=%2 why=%3 mode=%4").arg(what, quote(who), quote(why), mode));
        // O_CLOEXEC keeps both ends out of any child process, so only the caller's copy can hold
        // the write end open.
        int fds[2];
        if (pipe2(fds, O_CLOEXEC) != 0) {
            sendErrorReply(QDBusError::Failed, "pipe");
            return {};
        }
        // The caller holds the only write end once the answer is out: the
        // read end sees the end of the file when the caller closes it (or
        // goes away).
        auto* notifier = new QSocketNotifier(fds[0], QSocketNotifier::Read, this);
        // A byte read is just consumed; zero or an error means end of file, and only then is the
        // inhibitor recorded as released.
        connect(notifier, &QSocketNotifier::activated, this, [notifier, fd = fds[0]] {
            char c;
            if (::read(fd, &c, 1) <= 0) {
                notifier->setEnabled(false);
                record("logind fd closed");
                ::close(fd);
                notifier->deleteLater();
            }
        });
        // QDBusUnixFileDescriptor duplicates the descriptor, so closing fds[1] here leaves the
        // copy that travels in the reply.
        QDBusUnixFileDescriptor answer(fds[1]);
        ::close(fds[1]);
        return answer;
    }
    void Suspend(bool interactive) { record(QStringLiteral("logind Suspend interactive=%1").arg(interactive)); }
    void PowerOff(bool interactive) { record(QStringLiteral("logind PowerOff interactive=%1").arg(interactive)); }
};

class Launcher : public QObject {
    Q_OBJECT
public slots:
    // Subscribed for any sender and path; the signal is expected to carry exactly an application
    // URI and a property map.
    void update(const QDBusMessage& m)
    {
        const QList<QVariant> args = m.arguments();
        if (args.size() != 2) {
            record("launcher malformed " + m.signature());
            return;
        }
        // The map arrives wrapped as a QDBusArgument, so qdbus_cast is needed to read it.
        const QVariantMap p = qdbus_cast<QVariantMap>(args[1]);
        // Progress gets three decimals (0.5 gives "0.500"), booleans print as 1 or 0, missing keys
        // print 0, and types names the decoded types of progress and count so a test can check how
        // they were sent.
        record(QStringLiteral("launcher path=%1 uri=%2 progress=%3 progress-visible=%4 count=%5 count-visible=%6 "
                              "types=%7 t=%8")
                   .arg(m.path(), args[0].toString())
                   .arg(p.value("progress").toDouble(), 0, 'f', 3)
                   .arg(p.value("progress-visible").toBool() ? 1 : 0)
                   .arg(p.value("count").toLongLong())
                   .arg(p.value("count-visible").toBool() ? 1 : 0)
                   .arg(QString::fromLatin1(p.value("progress").typeName()) + "," +
                        p.value("count").typeName())
                   .arg(g_clock.elapsed()));
    }
};

// The object is registered before the name is requested, so once a client can see the name its
// calls find an object; failure prints the bus error to stderr.
bool own(QDBusConnection bus, const QString& name, const QString& path, QObject* object)
{
    if (!bus.registerObject(path, object, QDBusConnection::ExportAllSlots) || !bus.registerService(name)) {
        std::fprintf(stderr, "desktop_standin: cannot own %s: %s\n", qPrintable(name),
                     qPrintable(bus.lastError().message()));
        return false;
    }
    return true;
}

}  // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    if (argc != 3) {
        std::fprintf(stderr, "usage: desktop_standin LOG SERVICES\n");
        return 2;
    }
    g_log = QString::fromLocal8Bit(argv[1]);
    g_clock.start();
    // Empty parts are skipped, and "none" matches no service, so nothing is owned.
    const QStringList services = QString::fromLocal8Bit(argv[2]).split(',', Qt::SkipEmptyParts);
    QDBusConnection session = QDBusConnection::sessionBus();
    if (!session.isConnected()) {
        std::fprintf(stderr, "desktop_standin: no session bus\n");
        return 2;
    }
    auto has = [&](const char* s) { return services.contains(QLatin1String(s)); };

    Launcher launcher;
    // The signal's subscription reaches the bus before the names below are
    // taken, so none comes unseen after "ready".
    if (has("launcher"))
        session.connect(QString(), QString(), "com.canonical.Unity.LauncherEntry", "Update", &launcher,
                        SLOT(update(QDBusMessage)));
    bool ok = true;
    // Built only on request, since its constructor needs the refusal flag; naming both portal and
    // portal-refuses gives a refusing portal.
    std::unique_ptr<Portal> portal;
    if (has("portal") || has("portal-refuses")) {
        portal = std::make_unique<Portal>(has("portal-refuses"));
        // ok collects failures while the rest are still tried; any failure exits with 2 before
        // "ready".
        ok &= own(session, "org.freedesktop.portal.Desktop", "/org/freedesktop/portal/desktop", portal.get());
    }
    ScreenSaver screenSaver;
    if (has("screensaver"))
        ok &= own(session, "org.freedesktop.ScreenSaver", "/org/freedesktop/ScreenSaver", &screenSaver);
    PowerManagement powerManagement;
    if (has("powermanagement"))
        ok &= own(session, "org.freedesktop.PowerManagement", "/org/freedesktop/PowerManagement/Inhibit",
                  &powerManagement);
    Notifications notifications;
    if (has("notifications"))
        ok &= own(session, "org.freedesktop.Notifications", "/org/freedesktop/Notifications", &notifications);
    Logind logind;
    if (has("logind")) {
        QDBusConnection system = QDBusConnection::systemBus();
        // A missing system bus fails logind without trying to own the name.
        ok &= system.isConnected() && own(system, "org.freedesktop.login1", "/org/freedesktop/login1", &logind);
    }
    if (!ok)
        return 2;

    QSocketNotifier input(STDIN_FILENO, QSocketNotifier::Read);
    QByteArray pending;
    QObject::connect(&input, &QSocketNotifier::activated, [&] {
        char buf[256];
        const ssize_t n = ::read(STDIN_FILENO, buf, sizeof buf);
        if (n <= 0) {
            QCoreApplication::quit();
            return;
        }
        // Input may arrive in pieces; pending keeps the part after the last newline until the rest
        // comes.
        pending.append(buf, n);
        for (int nl; (nl = pending.indexOf('\n')) >= 0;) {
            const QList<QByteArray> words = pending.left(nl).split(' ');
            pending.remove(0, nl + 1);
            // Only lines of exactly three single-space-separated words starting with invoke are
            // acted on; any other line is dropped without a record.
            if (words.size() == 3 && words[0] == "invoke") {
                const uint id = words[1].toUInt();
                const QString key = QString::fromUtf8(words[2]);
                QDBusMessage token = QDBusMessage::createSignal("/org/freedesktop/Notifications",
                                                                "org.freedesktop.Notifications", "ActivationToken");
                // The token text follows the id, e.g. "token-7" for notification 7.
                token << id << QStringLiteral("token-%1").arg(id);
                QDBusMessage action = QDBusMessage::createSignal("/org/freedesktop/Notifications",
                                                                 "org.freedesktop.Notifications", "ActionInvoked");
                action << id << key;
                // ActivationToken goes out before ActionInvoked, so a client can use the token
                // while handling the action.
                session.send(token);
                session.send(action);
                record(QStringLiteral("invoked %1 %2").arg(id).arg(key));
            }
        }
    });

    // Printed only after every requested name is owned; the flush matters because stdout to a pipe
    // is block-buffered.
    std::printf("ready\n");
    std::fflush(stdout);
    return app.exec();
}

#include "desktop_standin.moc"
