#pragma once
// The Linux desktop's services while a batch runs, over D-Bus: the machine
// is kept awake (the XDG desktop portal, else the session's screen saver or
// power manager, else logind on the system bus), the share done and the
// files left show on the program's taskbar icon, and a batch that ends
// while no window of the program is active says so in a notification,
// whose click brings the main window forward. Without a bus, or without a
// service, the batch converts as it would without this.

#include <QObject>
#include <QPointer>
#include <QSet>
#include <QString>

#include "encoding/BatchObserver.h"

class QDBusMessage;
class QWidget;

namespace quelvo {

// The desktop entry the install writes (its id and its Icon key).
extern const char* const kDesktopEntryId;  // "org.example.quelvo"
extern const char* const kDesktopIconName; // "quelvo"
// What the desktop shows as the reason the machine stays awake.
extern const char* const kInhibitReason;   // "Converting videos"

class DesktopSession : public QObject, public BatchObserver {
    Q_OBJECT
public:
    enum class Service { None, Portal, ScreenSaver, PowerManagement, Logind };

    explicit DesktopSession(QObject* parent = nullptr);
    // Releases an inhibitor still held (the program closing mid-batch).
    ~DesktopSession() override;

    // The window a click on the notification brings forward.
    void setMainWindow(QWidget* window) { mainWindow_ = window; }

    void batchStarted(int files) override;
    void batchProgress(double share, int filesLeft) override;
    void batchEnded(const BatchSummary& summary) override;
    // logind's Suspend or PowerOff on the system bus, not interactive.
    std::string requestPowerAction(PowerAction action) override;

    // The service whose inhibitor is in force now; None while none is, or
    // while the services are still being asked.
    Service inhibitor() const { return held_.service; }

private slots:
    void onPortalResponse(const QDBusMessage& message);
    void onActionInvoked(uint id, const QString& key);
    void onActivationToken(uint id, const QString& token);
    void onNotificationClosed(uint id, uint reason);

private:
    struct Hold {
        Service service = Service::None;
        QString handle;  // the portal's request object
        uint cookie = 0; // ScreenSaver / PowerManagement
        int fd = -1;     // logind: inhibits while open
    };

    // Asks service for an inhibitor; on refusal the next one in order.
    void ask(Service service);
    void release(Hold& hold);
    void publishLauncher(double share, int count, bool visible);
    void notify(const QString& text);

    QPointer<QWidget> mainWindow_;
    // Every batch asks anew; an answer to an earlier batch's question (or
    // one that comes after the batch ended) is released at once.
    int attempt_ = 0;
    bool wanted_ = false;
    Hold held_;
    // Request paths of portal questions under way, and those of them the
    // portal refused before it answered.
    QSet<QString> portalPending_;
    QSet<QString> portalRefused_;
    bool notificationSignals_ = false;
    uint notification_ = 0;
};

}  // namespace quelvo
