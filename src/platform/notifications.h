// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QObject>
#include <QString>
#include <QStringList>

#include <functional>
#include <optional>

namespace korvanel::platform {

// Plain text: what the server would read as markup or control characters is made safe on the
// way (see notificationBody).
struct NotificationText {
    QString summary;
    QString body;
    // Stays until the user or the program closes it, and is shown as urgent.
    bool urgent = false;
    bool persistent = false;
    // Pairs of an action's key and its label; the key "default" is the click on it.
    QStringList actions;
};

// A text as a notification server shows it word for word: control characters (line breaks
// aside) become blanks, and where the server reads the body as markup ("body-markup" among its
// capabilities), '<', '>', '&' and quotes are written as entities.
QString notificationBody(const QString& text, bool serverReadsMarkup);
// The summary is never markup, but a control character would still disturb it.
QString notificationSummary(const QString& text);

// One desktop notification (org.freedesktop.Notifications on the session bus) that is shown,
// changed and closed over time. The server's replies come later; what is asked for in the
// meantime is sent once the notification's number is known, so the last wish wins and none
// is lost.
class DesktopNotification : public QObject {
    Q_OBJECT
public:
    // `appName` and `appId` (the desktop entry, also the icon's name) name the sender.
    DesktopNotification(const QString& appName, const QString& appId, QObject* parent = nullptr);
    ~DesktopNotification() override;

    // Whether a notification server runs, or would be started, on the session bus.
    static bool serverAvailable();

    // Shows the text, in place of what this notification shows now. `failed` runs when the
    // server refused or did not answer.
    void show(const NotificationText& text, std::function<void()> failed = {});
    // Takes it off the screen; a later show() starts a new one.
    void close();
    bool shown() const { return m_id != 0 || m_inFlight; }
    // Something asked for has not reached the server yet.
    bool busy() const { return m_inFlight || m_next.has_value(); }

Q_SIGNALS:
    // The user chose one of its actions (its key).
    void actionInvoked(const QString& key);
    // The server took it off the screen (dismissed, or chosen).
    void closed();

private Q_SLOTS:
    // The server's signals, for every notification on the bus: only ours count.
    void onActionInvoked(uint id, const QString& key);
    void onClosed(uint id, uint reason);

private:
    void send();
    // Asks the server whether it reads markup, then goes on sending.
    void askCapabilities();

    QString m_appName;
    QString m_appId;
    quint32 m_id = 0;
    bool m_inFlight = false;
    // Whether the server reads the body as markup; asked before the first notification.
    std::optional<bool> m_markup;
    // What was asked for while a call was on its way: a text to show, or nothing (close).
    std::optional<std::optional<NotificationText>> m_next;
    std::function<void()> m_failed;
};

}  // namespace korvanel::platform
