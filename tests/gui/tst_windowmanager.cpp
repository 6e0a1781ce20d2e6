// The main window on a real X server with a window manager, which minimizes
// it as its title bar's button does: Qt then learns of it only from the
// window's properties, and the program never asked for it. Runs on the xcb
// platform under tests/gui/with-window-manager.sh (its own Xvfb and window
// manager), with the stand-in desktop of tst_desktop on private buses. ctest
// runs it under openbox, which takes the map request of an iconic window
// with a modal box for the box's activation and leaves the window iconic,
// and under jwm, which shows the window it maps.

#include <QAbstractButton>
#include <QApplication>
#include <QMessageBox>
#include <QTemporaryDir>
#include <QTimer>
#include <QtTest>

#include <xcb/xcb.h>

#include <cstdlib>
#include <cstring>
#include <memory>

#include "DesktopStandIn.h"
#include "ScriptedUi.h"
#include "ui/CConverterDlg.h"
#include "ui/MainWindowIds.h"

using namespace quelvo;

namespace {

test::PrivateBuses g_buses;

// What the X server says of a window: mapped (viewable) or not, and the
// state the window manager gave it (ICCCM WM_STATE: 1 normal, 3 iconic).
struct XState {
    bool viewable = false;
    long wmState = -1;  // -1: the window manager set none

    bool shown() const { return viewable && wmState == 1; }
    bool iconic() const { return !viewable && wmState == 3; }
    QString text() const
    {
        return QStringLiteral("%1, WM_STATE %2")
            .arg(viewable ? "viewable" : "not mapped",
                 wmState == 1 ? "normal" : wmState == 3 ? "iconic" : QString::number(wmState));
    }
};

// A connection of our own to the X server, as another client (the window
// manager's button) would have.
class XServer {
public:
    XServer() : c_(xcb_connect(nullptr, nullptr))
    {
        if (xcb_connection_has_error(c_))
            return;
        root_ = xcb_setup_roots_iterator(xcb_get_setup(c_)).data->root;
        wmState_ = atom("WM_STATE");
        changeState_ = atom("WM_CHANGE_STATE");
        wmCheck_ = atom("_NET_SUPPORTING_WM_CHECK");
    }
    ~XServer() { xcb_disconnect(c_); }
    bool connected() const { return root_ != XCB_NONE; }

    // A window manager has announced itself on the screen.
    bool windowManagerRuns() const { return !property(root_, wmCheck_, XCB_ATOM_WINDOW).isEmpty(); }

    XState state(xcb_window_t w) const
    {
        XState s;
        std::unique_ptr<xcb_get_window_attributes_reply_t, decltype(&std::free)> attributes(
            xcb_get_window_attributes_reply(c_, xcb_get_window_attributes(c_, w), nullptr), &std::free);
        s.viewable = attributes && attributes->map_state == XCB_MAP_STATE_VIEWABLE;
        const QList<quint32> state = property(w, wmState_, wmState_);
        if (!state.isEmpty())
            s.wmState = state.first();
        return s;
    }

    // The request a client sends for iconifying a window, the same the
    // window manager carries out for its own minimize button.
    void iconify(xcb_window_t w)
    {
        xcb_client_message_event_t e{};
        e.response_type = XCB_CLIENT_MESSAGE;
        e.format = 32;
        e.window = w;
        e.type = changeState_;
        e.data.data32[0] = 3;  // IconicState
        xcb_send_event(c_, 0, root_, XCB_EVENT_MASK_SUBSTRUCTURE_REDIRECT | XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY,
                       reinterpret_cast<const char*>(&e));
        xcb_flush(c_);
    }

private:
    xcb_atom_t atom(const char* name) const
    {
        std::unique_ptr<xcb_intern_atom_reply_t, decltype(&std::free)> r(
            xcb_intern_atom_reply(c_, xcb_intern_atom(c_, 0, std::strlen(name), name), nullptr), &std::free);
        return r ? r->atom : xcb_atom_t(XCB_ATOM_NONE);
    }
    QList<quint32> property(xcb_window_t w, xcb_atom_t name, xcb_atom_t type) const
    {
        std::unique_ptr<xcb_get_property_reply_t, decltype(&std::free)> r(
            xcb_get_property_reply(c_, xcb_get_property(c_, 0, w, name, type, 0, 4), nullptr), &std::free);
        QList<quint32> values;
        if (r && r->format == 32) {
            const auto* v = static_cast<const quint32*>(xcb_get_property_value(r.get()));
            for (int i = 0; i < xcb_get_property_value_length(r.get()) / 4; ++i)
                values << v[i];
        }
        return values;
    }

    xcb_connection_t* c_;
    xcb_window_t root_ = XCB_NONE;
    xcb_atom_t wmState_ = XCB_ATOM_NONE;
    xcb_atom_t changeState_ = XCB_ATOM_NONE;
    xcb_atom_t wmCheck_ = XCB_ATOM_NONE;
};

}  // namespace

class TestWindowManager : public QObject {
    Q_OBJECT

    QTemporaryDir dir;

private slots:
    void initTestCase()
    {
        const QString missing = test::desktopMissing(g_buses);
        QVERIFY2(missing.isEmpty(), qPrintable(missing));
        QVERIFY2(QGuiApplication::platformName() == "xcb",
                 "needs an X display and QT_QPA_PLATFORM=xcb: run it through tests/gui/with-window-manager.sh");
        XServer x;
        QVERIFY2(x.connected(), "cannot reach the X server of DISPLAY");
        QTRY_VERIFY2_WITH_TIMEOUT(x.windowManagerRuns(), "no window manager manages the screen", 10000);
    }
    void init() { test::clearBatchFolders(dir.path()); }

    // The window manager minimizes the main window while the batch runs; a
    // click on the end's notification, while the end's box is open or after
    // the user closed it, maps the window again and the window manager
    // shows it as normal.
    void clickBringsBackTheMinimizedWindow_data()
    {
        QTest::addColumn<bool>("duringBox");
        QTest::addRow("while the box is open") << true;
        QTest::addRow("after the box") << false;
    }
    void clickBringsBackTheMinimizedWindow()
    {
        QFETCH(bool, duringBox);
        test::StandIn desktop(dir.filePath("desktop.log"), "notifications");
        QVERIFY(desktop.ready());
        test::ScriptedUi ui;
        ui.realMessageBoxes = true;
        const QString mark = dir.filePath("in/begun");
        // The rest of the clip gives the window manager time to iconify the
        // window before the end, even on a loaded machine.
        test::Program program(ui, test::programFolder(dir.path(), 1), dir.filePath("out"),
                              test::makeClips(dir.path(), "mark", 3, 400, mark));
        CConverterDlg& main = program.window;
        main.show();
        QVERIFY(QTest::qWaitForWindowExposed(&main));
        XServer x;
        const auto id = static_cast<xcb_window_t>(main.winId());
        QTRY_VERIFY2(x.state(id).shown(), qPrintable(x.state(id).text()));

        QTimer minimize;
        QObject::connect(&minimize, &QTimer::timeout, [&] {
            if (QFile::exists(mark)) {
                minimize.stop();
                x.iconify(id);
            }
        });
        minimize.start(5);
        // The user clicks some time after the window went: by then the
        // window manager has iconified it and Qt has heard of it.
        auto click = [&] {
            QTRY_VERIFY2(x.state(id).iconic() && main.isMinimized(),
                         qPrintable(x.state(id).text() + (main.isMinimized() ? "" : ", not minimized for Qt")));
            QTRY_COMPARE(desktop.lines("notify ").size(), 1);
            desktop.invoke(desktop.lines("notify ").first().section("id=", 1).toUInt());
            QTRY_VERIFY2(x.state(id).shown(),
                         qPrintable("the main window stays iconic after the click: " + x.state(id).text()));
        };
        // The first row: the box is on screen, the click brings the main
        // window back, and the box stays.
        auto clickAtBox = [&](xcb_window_t box) {
            QTRY_VERIFY2(x.state(box).shown(), qPrintable("the box: " + x.state(box).text()));
            click();
            QVERIFY2(x.state(box).shown(), qPrintable("the box after the click: " + x.state(box).text()));
        };
        // The user answers the end's box with OK, whatever happened before.
        QTimer user;
        QObject::connect(&user, &QTimer::timeout, [&] {
            auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
            if (!box || !box->isVisible())
                return;
            user.stop();
            if (duringBox)
                clickAtBox(static_cast<xcb_window_t>(box->winId()));
            QTest::mouseClick(box->button(QMessageBox::Ok), Qt::LeftButton);
        });
        user.start(10);
        QVERIFY(main.onCommand(ids::Convert));
        QVERIFY(!minimize.isActive());
        QVERIFY(!user.isActive());
        QCOMPARE(test::comparable(ui.messageTexts()), QStringList{test::kDone});
        if (!duringBox)
            click();
        if (QTest::currentTestFailed())
            return;
        // Still there once the box is gone, and in front.
        QTest::qWait(200);
        QVERIFY2(x.state(id).shown(), qPrintable("after the box: " + x.state(id).text()));
        QVERIFY(main.isVisible());
        QVERIFY(!main.isMinimized());
        QTRY_VERIFY(main.isActiveWindow());
    }
};

int main(int argc, char** argv)
{
    g_buses.start();
    int rc;
    {
        QApplication app(argc, argv);
        TestWindowManager test;
        QTEST_SET_MAIN_SOURCE_PATH
        rc = QTest::qExec(&test, argc, argv);
    }
    g_buses.stop();
    return rc;
}

#include "tst_windowmanager.moc"
