#include "platform/DesktopSession.h"

#include <QApplication>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusObjectPath>
#include <QDBusPendingCallWatcher>
#include <QDBusUnixFileDescriptor>
#include <QGuiApplication>
#include <QVariantMap>
#include <QWidget>
#include <QWindow>

#include <xcb/xcb.h>

#include <fcntl.h>
#include <unistd.h>

#include <cstdlib>

namespace quelvo {

const char* const kDesktopEntryId = "org.example.quelvo";
const char* const kDesktopIconName = "quelvo";
const char* const kInhibitReason = "Converting videos";

namespace {

const QString kPortalService = QStringLiteral("org.freedesktop.portal.Desktop");
const QString kPortalRequest = QStringLiteral("org.freedesktop.portal.Request");
const QString kNotifications = QStringLiteral("org.freedesktop.Notifications");
const QString kNotificationsPath = QStringLiteral("/org/freedesktop/Notifications");
const QString kLauncherPath = QStringLiteral("/org/example/quelvo");

// The portal's Inhibit flags: suspend (4) and idle (8). Logout and user
// switching stay the user's to choose.
constexpr uint kPortalSuspendAndIdle = 4 | 8;

// The two session services that hand out a cookie: Inhibit and UnInhibit
// on the same object.
QDBusMessage cookieServiceCall(DesktopSession::Service s, const QString& method)
{
    if (s == DesktopSession::Service::ScreenSaver)
        return QDBusMessage::createMethodCall(QStringLiteral("org.freedesktop.ScreenSaver"),
                                              QStringLiteral("/org/freedesktop/ScreenSaver"),
                                              QStringLiteral("org.freedesktop.ScreenSaver"), method);
    return QDBusMessage::createMethodCall(QStringLiteral("org.freedesktop.PowerManagement"),
                                          QStringLiteral("/org/freedesktop/PowerManagement/Inhibit"),
                                          QStringLiteral("org.freedesktop.PowerManagement.Inhibit"), method);
}

DesktopSession::Service nextService(DesktopSession::Service s)
{
    using S = DesktopSession::Service;
    switch (s) {
    case S::Portal:
        return S::ScreenSaver;
    case S::ScreenSaver:
        return S::PowerManagement;
    case S::PowerManagement:
        return S::Logind;
    default:
        return S::None;
    }
}

QDBusConnection busFor(DesktopSession::Service s)
{
    return s == DesktopSession::Service::Logind ? QDBusConnection::systemBus()
                                                : QDBusConnection::sessionBus();
}

// Some X window managers pass an iconic window's map request on to its
// modal box and leave the window itself iconic behind the box. Asked
// outright for the normal state (the message that asks for iconic), they
// show it; to the others it is nothing new once the window is mapped.
void askForNormalState(QWidget* window)
{
    // The offscreen platform answers for X too, with no connection.
    auto* x11 = qGuiApp->nativeInterface<QNativeInterface::QX11Application>();
    xcb_connection_t* c = x11 ? x11->connection() : nullptr;
    if (!c || QGuiApplication::platformName() != QLatin1String("xcb") || !window->windowHandle())
        return;
    static constexpr char kChangeState[] = "WM_CHANGE_STATE";
    xcb_intern_atom_reply_t* atom =
        xcb_intern_atom_reply(c, xcb_intern_atom(c, 0, sizeof kChangeState - 1, kChangeState), nullptr);
    if (!atom)
        return;
    xcb_client_message_event_t event{};
    event.response_type = XCB_CLIENT_MESSAGE;
    event.format = 32;
    event.window = static_cast<xcb_window_t>(window->winId());
    event.type = atom->atom;
    event.data.data32[0] = 1;  // NormalState
    std::free(atom);
    const xcb_window_t root = xcb_setup_roots_iterator(xcb_get_setup(c)).data->root;
    xcb_send_event(c, 0, root, XCB_EVENT_MASK_SUBSTRUCTURE_REDIRECT | XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY,
                   reinterpret_cast<const char*>(&event));
    xcb_flush(c);
}

// The portal's identifier of the window asking: an X11 window by its id;
// elsewhere none (a Wayland handle needs an exported surface).
QString portalWindow(QWidget* window)
{
    if (window && window->isVisible() && QGuiApplication::platformName() == QLatin1String("xcb"))
        return QStringLiteral("x11:%1").arg(window->winId(), 0, 16);
    return {};
}

}  // namespace

DesktopSession::DesktopSession(QObject* parent) : QObject(parent) {}

DesktopSession::~DesktopSession()
{
    wanted_ = false;
    release(held_);
}

void DesktopSession::batchStarted(int files)
{
    ++attempt_;
    wanted_ = true;
    if (held_.service == Service::None)
        ask(Service::Portal);
    publishLauncher(0.0, files, true);
}

void DesktopSession::batchProgress(double share, int filesLeft)
{
    publishLauncher(share, filesLeft, true);
}

void DesktopSession::batchEnded(const BatchSummary& summary)
{
    wanted_ = false;
    release(held_);
    publishLauncher(0.0, 0, false);
    // Someone at the window saw the end; the boxes come as always.
    if (summary.ending != BatchEnding::Exiting && !QApplication::activeWindow())
        notify(QString::fromStdString(BatchSummaryText(summary)));
}

void DesktopSession::ask(Service service)
{
    if (service == Service::None)
        return;
    QDBusConnection bus = busFor(service);
    if (!bus.isConnected()) {
        ask(nextService(service));
        return;
    }
    const QString reason = QString::fromUtf8(kInhibitReason);
    const QString appId = QString::fromUtf8(kDesktopEntryId);
    QDBusMessage call;
    QString requestPath;
    switch (service) {
    case Service::Portal: {
        // The request object's path is known before the call, so that a
        // refusal the portal sends right after its answer is not missed.
        const QString token = QStringLiteral("quelvo%1").arg(attempt_);
        requestPath = QStringLiteral("/org/freedesktop/portal/desktop/request/%1/%2")
                          .arg(bus.baseService().mid(1).replace(QLatin1Char('.'), QLatin1Char('_')), token);
        bus.connect(kPortalService, requestPath, kPortalRequest, QStringLiteral("Response"), this,
                    SLOT(onPortalResponse(QDBusMessage)));
        portalPending_.insert(requestPath);
        call = QDBusMessage::createMethodCall(kPortalService, QStringLiteral("/org/freedesktop/portal/desktop"),
                                              QStringLiteral("org.freedesktop.portal.Inhibit"),
                                              QStringLiteral("Inhibit"));
        call << portalWindow(mainWindow_) << kPortalSuspendAndIdle
             << QVariantMap{{QStringLiteral("handle_token"), token}, {QStringLiteral("reason"), reason}};
        break;
    }
    case Service::ScreenSaver:
    case Service::PowerManagement:
        call = cookieServiceCall(service, QStringLiteral("Inhibit"));
        call << appId << reason;
        break;
    case Service::Logind:
        // "idle" stops logind's own idle action; "sleep" in block mode stops
        // the suspend a desktop asks for when idle ("delay" would only put
        // it off by a few seconds). The lid switch is a lock of its own and
        // is left alone.
        call = QDBusMessage::createMethodCall(QStringLiteral("org.freedesktop.login1"),
                                              QStringLiteral("/org/freedesktop/login1"),
                                              QStringLiteral("org.freedesktop.login1.Manager"),
                                              QStringLiteral("Inhibit"));
        call << QStringLiteral("idle:sleep") << QStringLiteral("Quelvo") << reason << QStringLiteral("block");
        break;
    case Service::None:
        return;
    }

    const int attempt = attempt_;
    auto* watcher = new QDBusPendingCallWatcher(bus.asyncCall(call), this);
    connect(watcher, &QDBusPendingCallWatcher::finished, this, [this, watcher, service, attempt, requestPath] {
        watcher->deleteLater();
        const QDBusMessage reply = watcher->reply();
        Hold hold;
        hold.service = service;
        bool held = reply.type() == QDBusMessage::ReplyMessage && !reply.arguments().isEmpty();
        if (held) {
            const QVariant value = reply.arguments().constFirst();
            switch (service) {
            case Service::Portal:
                hold.handle = qvariant_cast<QDBusObjectPath>(value).path();
                // A refusal that came before this answer (onPortalResponse).
                held = !hold.handle.isEmpty() && !portalRefused_.contains(requestPath);
                break;
            case Service::ScreenSaver:
            case Service::PowerManagement:
                hold.cookie = value.toUInt();
                break;
            case Service::Logind: {
                // The reply's own copy closes with the reply; this one is ours.
                const auto fd = qvariant_cast<QDBusUnixFileDescriptor>(value);
                hold.fd = fd.isValid() ? fcntl(fd.fileDescriptor(), F_DUPFD_CLOEXEC, 0) : -1;
                held = hold.fd >= 0;
                break;
            }
            case Service::None:
                break;
            }
        }
        if (service == Service::Portal) {
            portalPending_.remove(requestPath);
            portalRefused_.remove(requestPath);
            if (held && hold.handle != requestPath) {
                // An older portal names the request otherwise.
                QDBusConnection::sessionBus().disconnect(kPortalService, requestPath, kPortalRequest,
                                                         QStringLiteral("Response"), this,
                                                         SLOT(onPortalResponse(QDBusMessage)));
                QDBusConnection::sessionBus().connect(kPortalService, hold.handle, kPortalRequest,
                                                      QStringLiteral("Response"), this,
                                                      SLOT(onPortalResponse(QDBusMessage)));
            }
        }
        if (!held) {
            if (service == Service::Portal)
                QDBusConnection::sessionBus().disconnect(kPortalService, requestPath, kPortalRequest,
                                                         QStringLiteral("Response"), this,
                                                         SLOT(onPortalResponse(QDBusMessage)));
            if (attempt == attempt_ && wanted_)
                ask(nextService(service));
            return;
        }
        if (attempt != attempt_ || !wanted_ || held_.service != Service::None) {
            release(hold);
            return;
        }
        held_ = hold;
    });
}

void DesktopSession::onPortalResponse(const QDBusMessage& message)
{
    // Inhibit answers at once with the request; the backend's refusal (a
    // portal whose backend cannot inhibit suspend, say) follows as a
    // Response other than 0 on it, and the inhibitor is not in force.
    const uint response = message.arguments().isEmpty() ? 0 : message.arguments().constFirst().toUInt();
    if (response == 0)
        return;
    const QString path = message.path();
    QDBusConnection::sessionBus().disconnect(kPortalService, path, kPortalRequest, QStringLiteral("Response"), this,
                                             SLOT(onPortalResponse(QDBusMessage)));
    if (portalPending_.contains(path)) {
        // The answer is still to come: it counts as a refusal then.
        portalRefused_.insert(path);
        return;
    }
    if (held_.service == Service::Portal && held_.handle == path) {
        held_ = Hold{};
        if (wanted_)
            ask(nextService(Service::Portal));
    }
}

void DesktopSession::release(Hold& hold)
{
    const Hold h = hold;
    hold = Hold{};
    switch (h.service) {
    case Service::Portal: {
        QDBusConnection bus = QDBusConnection::sessionBus();
        bus.disconnect(kPortalService, h.handle, kPortalRequest, QStringLiteral("Response"), this,
                       SLOT(onPortalResponse(QDBusMessage)));
        bus.send(QDBusMessage::createMethodCall(kPortalService, h.handle, kPortalRequest, QStringLiteral("Close")));
        break;
    }
    case Service::ScreenSaver:
    case Service::PowerManagement: {
        QDBusMessage call = cookieServiceCall(h.service, QStringLiteral("UnInhibit"));
        call << h.cookie;
        QDBusConnection::sessionBus().send(call);
        break;
    }
    case Service::Logind:
        ::close(h.fd);
        break;
    case Service::None:
        break;
    }
}

void DesktopSession::publishLauncher(double share, int count, bool visible)
{
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected())
        return;
    // A broadcast: the task manager or dock that shows it listens for it
    // from any sender and matches the entry by its id.
    QDBusMessage signal =
        QDBusMessage::createSignal(kLauncherPath, QStringLiteral("com.canonical.Unity.LauncherEntry"),
                                   QStringLiteral("Update"));
    signal << QStringLiteral("application://%1.desktop").arg(QString::fromUtf8(kDesktopEntryId))
           << QVariantMap{{QStringLiteral("progress"), share},
                          {QStringLiteral("progress-visible"), visible},
                          {QStringLiteral("count"), qint64(count)},
                          {QStringLiteral("count-visible"), visible && count > 0}};
    bus.send(signal);
}

void DesktopSession::notify(const QString& text)
{
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected())
        return;
    if (!notificationSignals_) {
        // Subscribed before the first notification goes out, so no click on
        // it comes before the subscription.
        notificationSignals_ = true;
        bus.connect(kNotifications, kNotificationsPath, kNotifications, QStringLiteral("ActionInvoked"), this,
                    SLOT(onActionInvoked(uint, QString)));
        bus.connect(kNotifications, kNotificationsPath, kNotifications, QStringLiteral("ActivationToken"), this,
                    SLOT(onActivationToken(uint, QString)));
        bus.connect(kNotifications, kNotificationsPath, kNotifications, QStringLiteral("NotificationClosed"), this,
                    SLOT(onNotificationClosed(uint, uint)));
    }
    QDBusMessage call =
        QDBusMessage::createMethodCall(kNotifications, kNotificationsPath, kNotifications, QStringLiteral("Notify"));
    // A batch's notification takes the place of the last one still shown.
    call << QStringLiteral("Quelvo") << notification_ << QString::fromUtf8(kDesktopIconName) << text << QString()
         << QStringList{QStringLiteral("default"), QStringLiteral("Show Quelvo")}
         << QVariantMap{{QStringLiteral("desktop-entry"), QString::fromUtf8(kDesktopEntryId)}} << int(-1);
    auto* watcher = new QDBusPendingCallWatcher(bus.asyncCall(call), this);
    connect(watcher, &QDBusPendingCallWatcher::finished, this, [this, watcher] {
        watcher->deleteLater();
        const QDBusMessage reply = watcher->reply();
        if (reply.type() == QDBusMessage::ReplyMessage && !reply.arguments().isEmpty())
            notification_ = reply.arguments().constFirst().toUInt();
    });
}

void DesktopSession::onActionInvoked(uint id, const QString& key)
{
    if (id == 0 || id != notification_ || key != QLatin1String("default"))
        return;
    QWidget* main = mainWindow_;
    if (!main)
        return;
    if (main->isMinimized()) {
        // Minimized by the desktop, the window's platform side may still
        // hold it for normal and take a restore for nothing: it is told
        // first, so that the restore maps the window again.
        if (QWindow* handle = main->windowHandle())
            handle->setWindowStates(Qt::WindowMinimized);
        main->setWindowState(main->windowState() & ~Qt::WindowMinimized);
        main->show();
        askForNormalState(main);
    }
    main->raise();
    main->activateWindow();
    // A box the batch's end opened stands in front of the main window.
    if (QWidget* box = QApplication::activeModalWidget(); box && box != main) {
        box->raise();
        box->activateWindow();
    }
}

void DesktopSession::onActivationToken(uint id, const QString& token)
{
    // Sent just before ActionInvoked: on Wayland the compositor lets a
    // window come forward with it.
    if (id != 0 && id == notification_ && !token.isEmpty())
        qputenv("XDG_ACTIVATION_TOKEN", token.toUtf8());
}

void DesktopSession::onNotificationClosed(uint id, uint)
{
    if (id == notification_)
        notification_ = 0;
}

std::string DesktopSession::requestPowerAction(PowerAction action)
{
    QDBusConnection bus = QDBusConnection::systemBus();
    if (!bus.isConnected())
        return "the system bus cannot be reached";
    QDBusMessage call = QDBusMessage::createMethodCall(
        QStringLiteral("org.freedesktop.login1"), QStringLiteral("/org/freedesktop/login1"),
        QStringLiteral("org.freedesktop.login1.Manager"),
        action == PowerAction::Suspend ? QStringLiteral("Suspend") : QStringLiteral("PowerOff"));
    // Not interactive: nobody is there to type a password at night.
    call << false;
    const QDBusMessage reply = bus.call(call, QDBus::Block, 10000);
    if (reply.type() == QDBusMessage::ReplyMessage)
        return {};
    const QString why = reply.errorMessage().isEmpty() ? reply.errorName() : reply.errorMessage();
    return why.isEmpty() ? std::string("logind did not answer") : why.toStdString();
}

}  // namespace quelvo
