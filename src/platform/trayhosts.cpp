// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/trayhosts.h"

#include <QAbstractNativeEventFilter>
#include <QByteArray>
#include <QDBusAbstractInterface>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QDBusServiceWatcher>
#include <QDBusVariant>
#include <QGuiApplication>
#include <QTimer>

#include <xcb/xcb.h>

#include <algorithm>
#include <cstdlib>
#include <memory>
#include <string>

namespace korvanel::platform {

namespace {

const QString kWatcherService = QStringLiteral("org.kde.StatusNotifierWatcher");
const QString kWatcherPath = QStringLiteral("/StatusNotifierWatcher");
// A watcher that does not answer at once is asked again when it announces a host.
constexpr int kAskTimeoutMs = 5000;

// The watcher's announcements as Qt signals: the bus delivers a signal of the watcher to
// the one of the same name here.
class WatcherSignals : public QDBusAbstractInterface {
    Q_OBJECT
public:
    WatcherSignals(const QDBusConnection& bus, QObject* parent)
        : QDBusAbstractInterface(kWatcherService, kWatcherPath, "org.kde.StatusNotifierWatcher",
                                 bus, parent) {}

Q_SIGNALS:
    void StatusNotifierHostRegistered();
    void StatusNotifierHostUnregistered();
};

template <typename T>
using XcbReply = std::unique_ptr<T, decltype(&std::free)>;

xcb_atom_t internAtom(xcb_connection_t* connection, const std::string& name) {
    const XcbReply<xcb_intern_atom_reply_t> reply(
        xcb_intern_atom_reply(
            connection,
            xcb_intern_atom(connection, 0, static_cast<uint16_t>(name.size()), name.c_str()),
            nullptr),
        &std::free);
    return reply ? reply->atom : xcb_atom_t{XCB_ATOM_NONE};
}

// The screen number of DISPLAY (":0.1" is screen 1), as the tray manager's selection is
// named after it.
int displayScreen() {
    const QByteArray display = qgetenv("DISPLAY");
    const qsizetype colon = display.lastIndexOf(':');
    const qsizetype dot = display.indexOf('.', colon < 0 ? 0 : colon);
    if (dot < 0) {
        return 0;
    }
    bool ok = false;
    const int screen = display.mid(dot + 1).toInt(&ok);
    return ok && screen >= 0 ? screen : 0;
}

}  // namespace

// The StatusNotifier host, followed on the session bus: the watcher's name coming and going,
// and the hosts it announces.
class TrayHosts::StatusNotifierSide {
public:
    explicit StatusNotifierSide(TrayHosts& owner)
        : m_owner(owner), m_bus(QDBusConnection::sessionBus()) {
        if (!m_bus.isConnected()) {
            return;
        }
        auto* names = new QDBusServiceWatcher(
            kWatcherService, m_bus,
            QDBusServiceWatcher::WatchForRegistration | QDBusServiceWatcher::WatchForUnregistration,
            &owner);
        QObject::connect(names, &QDBusServiceWatcher::serviceRegistered, &owner, [this] { ask(); });
        QObject::connect(names, &QDBusServiceWatcher::serviceUnregistered, &owner,
                         [this] { m_owner.setStatusNotifierHost(false); });
        auto* announcements = new WatcherSignals(m_bus, &owner);
        QObject::connect(announcements, &WatcherSignals::StatusNotifierHostRegistered, &owner,
                         [this] { m_owner.setStatusNotifierHost(true); });
        QObject::connect(announcements, &WatcherSignals::StatusNotifierHostUnregistered, &owner,
                         [this] { ask(); });
        ask();
    }

private:
    // Whether the watcher has a host now; the same question Qt asks before it registers.
    void ask() {
        QDBusMessage get = QDBusMessage::createMethodCall(
            kWatcherService, kWatcherPath, QStringLiteral("org.freedesktop.DBus.Properties"),
            QStringLiteral("Get"));
        get.setArguments({kWatcherService, QStringLiteral("IsStatusNotifierHostRegistered")});
        auto* call = new QDBusPendingCallWatcher(m_bus.asyncCall(get, kAskTimeoutMs), &m_owner);
        QObject::connect(
            call, &QDBusPendingCallWatcher::finished, &m_owner,
            [this](QDBusPendingCallWatcher* finished) {
                const QDBusPendingReply<QDBusVariant> reply = *finished;
                m_owner.setStatusNotifierHost(!reply.isError() && reply.value().variant().toBool());
                finished->deleteLater();
            });
    }

    TrayHosts& m_owner;
    QDBusConnection m_bus;
};

// The X11 tray manager: the owner of the selection _NET_SYSTEM_TRAY_S<screen>, asked each
// time, and the MANAGER message a new one sends to the root window when it takes the
// selection.
class TrayHosts::X11Side : public QAbstractNativeEventFilter {
public:
    X11Side(TrayHosts& owner, xcb_connection_t* connection)
        : m_owner(owner), m_connection(connection) {
        const int screen = displayScreen();
        m_selection = internAtom(connection, "_NET_SYSTEM_TRAY_S" + std::to_string(screen));
        m_manager = internAtom(connection, "MANAGER");
        xcb_screen_iterator_t it = xcb_setup_roots_iterator(xcb_get_setup(connection));
        for (int i = 0; it.rem > 0 && i < screen; ++i) {
            xcb_screen_next(&it);
        }
        if (it.rem == 0) {
            return;
        }
        m_root = it.data->root;
        // The root's messages reach only clients that asked for its structure events; the
        // toolkit's own wishes on the same connection are kept.
        const XcbReply<xcb_get_window_attributes_reply_t> attributes(
            xcb_get_window_attributes_reply(connection,
                                            xcb_get_window_attributes(connection, m_root), nullptr),
            &std::free);
        const uint32_t mask =
            (attributes ? attributes->your_event_mask : 0) | XCB_EVENT_MASK_STRUCTURE_NOTIFY;
        xcb_change_window_attributes(connection, m_root, XCB_CW_EVENT_MASK, &mask);
        xcb_flush(connection);
        QCoreApplication::instance()->installNativeEventFilter(this);
    }

    ~X11Side() override {
        if (QCoreApplication::instance()) {
            QCoreApplication::instance()->removeNativeEventFilter(this);
        }
    }

    bool present() const {
        if (m_selection == XCB_ATOM_NONE) {
            return false;
        }
        const XcbReply<xcb_get_selection_owner_reply_t> reply(
            xcb_get_selection_owner_reply(
                m_connection, xcb_get_selection_owner(m_connection, m_selection), nullptr),
            &std::free);
        return reply && reply->owner != XCB_WINDOW_NONE;
    }

    bool nativeEventFilter(const QByteArray& eventType, void* message, qintptr*) override {
        if (eventType != "xcb_generic_event_t") {
            return false;
        }
        const auto* event = static_cast<const xcb_generic_event_t*>(message);
        if ((event->response_type & 0x7f) != XCB_CLIENT_MESSAGE) {
            return false;
        }
        const auto* client = reinterpret_cast<const xcb_client_message_event_t*>(event);
        if (client->window == m_root && client->type == m_manager && client->format == 32 &&
            client->data.data32[1] == m_selection) {
            // Not from inside the toolkit's event handling: the icon is made anew on it.
            QTimer::singleShot(0, &m_owner, [owner = &m_owner] { Q_EMIT owner->appeared(); });
        }
        return false;
    }

private:
    TrayHosts& m_owner;
    xcb_connection_t* m_connection;
    xcb_window_t m_root = xcb_window_t{XCB_WINDOW_NONE};
    xcb_atom_t m_selection = XCB_ATOM_NONE;
    xcb_atom_t m_manager = XCB_ATOM_NONE;
};

TrayHosts::TrayHosts(QObject* parent) : QObject(parent) {
    const QString platform = QGuiApplication::platformName();
    m_watchable = platform == QLatin1String("xcb") || platform.startsWith(QLatin1String("wayland"));
    if (!m_watchable) {
        return;
    }
    if (auto* x11 = qGuiApp->nativeInterface<QNativeInterface::QX11Application>()) {
        if (x11->connection() != nullptr) {
            m_x11 = std::make_unique<X11Side>(*this, x11->connection());
        }
    }
    m_statusNotifier = std::make_unique<StatusNotifierSide>(*this);
}

TrayHosts::~TrayHosts() = default;

bool TrayHosts::present() const {
    return m_statusNotifierHost || (m_x11 && m_x11->present());
}

void TrayHosts::askItemListed(QObject* context, const std::function<void(bool)>& done) const {
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected()) {
        done(false);
        return;
    }
    QDBusMessage get = QDBusMessage::createMethodCall(
        kWatcherService, kWatcherPath, QStringLiteral("org.freedesktop.DBus.Properties"),
        QStringLiteral("Get"));
    get.setArguments({kWatcherService, QStringLiteral("RegisteredStatusNotifierItems")});
    auto* call = new QDBusPendingCallWatcher(bus.asyncCall(get, kAskTimeoutMs), context);
    // The toolkit names its item "org.kde.StatusNotifierItem-<pid>-<n>"; a watcher may list
    // it by that name or by the connection's own, either with the object's path.
    const QString named =
        QStringLiteral("org.kde.StatusNotifierItem-%1-").arg(QCoreApplication::applicationPid());
    const QString unique = bus.baseService();
    QObject::connect(
        call, &QDBusPendingCallWatcher::finished, context,
        [done, named, unique](QDBusPendingCallWatcher* finished) {
            const QDBusPendingReply<QDBusVariant> reply = *finished;
            finished->deleteLater();
            const QStringList items =
                reply.isError() ? QStringList() : reply.value().variant().toStringList();
            const bool listed = std::any_of(items.begin(), items.end(), [&](const QString& item) {
                return item.startsWith(named) ||
                       (!unique.isEmpty() &&
                        (item == unique || item.startsWith(unique + QLatin1Char('/'))));
            });
            done(listed);
        });
}

void TrayHosts::setStatusNotifierHost(bool present) {
    const bool came = present && !m_statusNotifierHost;
    m_statusNotifierHost = present;
    if (came) {
        Q_EMIT appeared();
    }
}

}  // namespace korvanel::platform

#include "trayhosts.moc"
