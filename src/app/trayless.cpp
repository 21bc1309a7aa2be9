// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/trayless.h"

#include "platform/messageboxes.h"
#include "platform/notifications.h"

#include <algorithm>
#include <cstdio>

namespace korvanel::app {

namespace {

// Every desktop notification made here carries this name and the id below, so the notification
// server can tell them apart from those of other programs.
const QString kAppName = QStringLiteral("Korvanel");
const QString kAppId = QStringLiteral(KORVANEL_APP_ID);

// A fresh notification object for each use, so a missed call can keep its own while the next alarm
// gets another.
std::unique_ptr<platform::DesktopNotification> newNotification() {
    return std::make_unique<platform::DesktopNotification>(kAppName, kAppId);
}

}  // namespace

const QString TraylessNotices::kNoTraySummary =
    QStringLiteral("Korvanel работает без значка в трее");
const QString TraylessNotices::kNoTrayBody = QStringLiteral(
    "В этом сеансе нет области уведомлений (трея). В GNOME ее добавляет расширение "
    "\"AppIndicator and KStatusNotifierItem Support\". Команды korvanel off|on|about|help "
    "работают и без значка.");
const QString TraylessNotices::kAlarmSummary = QStringLiteral("ЗВОНОК!");
const QString TraylessNotices::kMissedSummary = QStringLiteral("Пропущенный звонок");

TraylessNotices::TraylessNotices(platform::MessageBoxes& boxes)
    : m_boxes(boxes), m_notice(newNotification()), m_alarm(newNotification()) {}

TraylessNotices::~TraylessNotices() = default;

void TraylessNotices::tellNoTray() {
    if (m_told) {
        return;
    }
    // Set before anything is shown, so a second call stays silent even if the notification or the
    // box failed.
    m_told = true;
    // Standard error gets the message in every case, before any notification or box is tried.
    std::fprintf(stderr, "korvanel: %s. %s\n", kNoTraySummary.toLocal8Bit().constData(),
                 kNoTrayBody.toLocal8Bit().constData());
    // The box is kept as a lambda so it can serve both as the notification's fallback and as the
    // direct path when no server runs.
    const auto box = [this] {
        m_boxes.show({nullptr, platform::applicationTitle(),
                      kNoTraySummary + QStringLiteral(".\n\n") + kNoTrayBody,
                      platform::BoxIcon::Information});
    };
    if (platform::DesktopNotification::serverAvailable()) {
        m_notice->show({kNoTraySummary, kNoTrayBody, false, true, {}}, box);
    } else {
        box();
    }
}

void TraylessNotices::alarmRaised(const QString& caller, const QString& when) {
    // Without a server no alarm is shown, so m_alarm->shown() stays false and callerKnown and
    // alarmEnded then return at once.
    if (!platform::DesktopNotification::serverAvailable()) {
        return;
    }
    m_caller = caller;
    m_when = when;
    showAlarm();
}

void TraylessNotices::callerKnown(const QString& caller) {
    // The notification is shown again with the new caller only while the alarm is up and the
    // caller has actually changed.
    if (!m_alarm->shown() || caller == m_caller) {
        return;
    }
    m_caller = caller;
    showAlarm();
}

void TraylessNotices::alarmEnded(bool answered) {
    if (!m_alarm->shown()) {
        return;
    }
    if (answered) {
        m_alarm->close();
        return;
    }
    // The missed call reads as the time, then the caller on a second line when known; with an
    // empty caller the body is just the time.
    QString body = m_when;
    if (!m_caller.isEmpty()) {
        body += QLatin1Char('\n') + m_caller;
    }
    m_alarm->show({kMissedSummary, body, false, true, {}});
    // The missed call stays on screen; the next alarm gets a notification of its own.
    std::erase_if(m_leaving, [](const auto& notification) { return !notification->busy(); });
    m_leaving.push_back(std::move(m_alarm));
    m_alarm = newNotification();
}

void TraylessNotices::showAlarm() {
    m_alarm->show({kAlarmSummary, m_caller, true, true, {}});
}

}  // namespace korvanel::app
