// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/notifications.h"

#include "platform/plaintext.h"

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QStringList>
#include <QVariantMap>

namespace korvanel::platform {

namespace {

// The service name also serves as the object's interface name, in every call and in both signal
// subscriptions.
const QString kService = QStringLiteral("org.freedesktop.Notifications");
const QString kPath = QStringLiteral("/org/freedesktop/Notifications");

QDBusMessage call(const QString& method) {
    return QDBusMessage::createMethodCall(kService, kPath, kService, method);
}

}  // namespace

// Line breaks are kept so that a body of several lines stays that way. Escaping comes after the
// control characters are removed. For example, "a<b" becomes "a&lt;b" for a markup server and
// stays "a<b" otherwise.
QString notificationBody(const QString& text, bool serverReadsMarkup) {
    const QString plain = withoutControls(text, true);
    return serverReadsMarkup ? plain.toHtmlEscaped() : plain;
}

// Line breaks become blanks as well, since keepLineBreaks is false here.
QString notificationSummary(const QString& text) {
    return withoutControls(text, false);
}

DesktopNotification::DesktopNotification(const QString& appName, const QString& appId,
                                         QObject* parent)
    : QObject(parent), m_appName(appName), m_appId(appId) {
    // QtDBus connects bus signals by signature only.
    QDBusConnection bus = QDBusConnection::sessionBus();
    // These subscriptions receive the signals of every notification on the bus, so the slots
    // compare the id with m_id.
    bus.connect(kService, kPath, kService, QStringLiteral("ActionInvoked"), this,
                SLOT(onActionInvoked(uint, QString)));
    bus.connect(kService, kPath, kService, QStringLiteral("NotificationClosed"), this,
                SLOT(onClosed(uint, uint)));
}

void DesktopNotification::onActionInvoked(uint id, const QString& key) {
    // An id of 0 means nothing is shown, so a signal carrying 0 never matches.
    if (id != 0 && id == m_id) {
        Q_EMIT actionInvoked(key);
    }
}

void DesktopNotification::onClosed(uint id, uint /*reason*/) {
    if (id != 0 && id == m_id) {
        // With m_id cleared, the next show() asks for a new notification instead of replacing this
        // one.
        m_id = 0;
        Q_EMIT closed();
    }
}

DesktopNotification::~DesktopNotification() = default;

bool DesktopNotification::serverAvailable() {
    const QDBusConnection bus = QDBusConnection::sessionBus();
    const QDBusConnectionInterface* names = bus.isConnected() ? bus.interface() : nullptr;
    if (names == nullptr) {
        return false;
    }
    // Both are blocking calls to the bus daemon. A server that is only activatable also counts,
    // because a call to it would start it.
    return names->isServiceRegistered(kService).value() ||
           names->activatableServiceNames().value().contains(kService);
}

void DesktopNotification::show(const NotificationText& text, std::function<void()> failed) {
    // A later show() overwrites both the waiting text and the callback, so only the last one is
    // sent.
    m_failed = std::move(failed);
    m_next = std::optional<NotificationText>(text);
    if (!m_inFlight) {
        send();
    }
}

void DesktopNotification::close() {
    // An engaged m_next holding an empty optional is the close request, and it replaces any text
    // still waiting.
    m_next = std::optional<NotificationText>();
    if (!m_inFlight) {
        send();
    }
}

// Runs only while no call is in flight. Each reply handler calls it again, so a request made in
// the meantime goes out then.
void DesktopNotification::send() {
    if (!m_next) {
        return;
    }
    // Before the first text, the markup capability is asked for, and m_next stays set for the
    // reply's send(). A close needs no capability.
    if (*m_next && !m_markup) {
        askCapabilities();
        return;
    }
    const std::optional<NotificationText> wish = *m_next;
    m_next.reset();
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!wish) {
        // A close with nothing shown sends nothing. m_id is cleared at once, so the server's
        // NotificationClosed for it no longer matches and closed() is not emitted.
        if (m_id != 0) {
            QDBusMessage closing = call(QStringLiteral("CloseNotification"));
            closing.setArguments({m_id});
            bus.asyncCall(closing);
            m_id = 0;
        }
        return;
    }
    QVariantMap hints;
    hints.insert(QStringLiteral("desktop-entry"), m_appId);
    // In the urgency hint, 1 is normal and 2 is critical.
    hints.insert(QStringLiteral("urgency"), QVariant::fromValue<uchar>(wish->urgent ? 2 : 1));
    QDBusMessage notify = call(QStringLiteral("Notify"));
    // The arguments go in Notify's order: the replaced id (0 asks for a new one), the icon, the
    // actions, the hints, then the timeout (0 never expires, -1 uses the server's default).
    notify.setArguments({m_appName, m_id, m_appId, notificationSummary(wish->summary),
                         notificationBody(wish->body, *m_markup), wish->actions, hints,
                         wish->persistent ? 0 : -1});
    // While this is set, show() and close() only record a request.
    m_inFlight = true;
    auto* pending = new QDBusPendingCallWatcher(bus.asyncCall(notify), this);
    connect(pending, &QDBusPendingCallWatcher::finished, this,
            [this](QDBusPendingCallWatcher* finished) {
                const QDBusPendingReply<quint32> reply = *finished;
                finished->deleteLater();
                m_inFlight = false;
                if (reply.isError()) {
                    // After an error, the next show() starts a new notification instead of
                    // replacing a lost id.
                    m_id = 0;
                    if (m_failed) {
                        m_failed();
                    }
                } else {
                    m_id = reply.value();
                }
                // Sends whatever was asked for while this call was on its way.
                send();
            });
}

void DesktopNotification::askCapabilities() {
    m_inFlight = true;
    auto* pending = new QDBusPendingCallWatcher(
        QDBusConnection::sessionBus().asyncCall(call(QStringLiteral("GetCapabilities"))), this);
    connect(pending, &QDBusPendingCallWatcher::finished, this,
            [this](QDBusPendingCallWatcher* finished) {
                const QDBusPendingReply<QStringList> reply = *finished;
                finished->deleteLater();
                // A failed query also sets m_markup, so the capability is never asked for again.
                m_inFlight = false;
                // A server that does not say is taken to read markup: an entity shown as it
                // stands is the lesser harm than a caller's name read as markup.
                m_markup = reply.isError() || reply.value().contains(QStringLiteral("body-markup"));
                send();
            });
}

}  // namespace korvanel::platform
