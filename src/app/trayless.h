// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QString>

#include <memory>
#include <vector>

namespace korvanel::platform {
class DesktopNotification;
class MessageBoxes;
}  // namespace korvanel::platform

namespace korvanel::app {

// What the program says where the session has no notification area for its icon: once,
// that it runs without one and what still works; and each alarm as a desktop notification
// too, with the caller once known, an unanswered one left behind as a missed call.
class TraylessNotices {
public:
    static const QString kNoTraySummary;
    static const QString kNoTrayBody;
    static const QString kAlarmSummary;
    static const QString kMissedSummary;

    explicit TraylessNotices(platform::MessageBoxes& boxes);
    ~TraylessNotices();

    // On standard error, and as a notification, or in a box where no notification server
    // runs or it refuses. Only the first call says anything.
    void tellNoTray();

    // `caller` is the number and name as the alarm window shows them, empty while unknown;
    // `when` the date and time of the call.
    void alarmRaised(const QString& caller, const QString& when);
    void callerKnown(const QString& caller);
    // Answered, the notification goes; unanswered, it becomes the missed call's, which stays.
    void alarmEnded(bool answered);

private:
    void showAlarm();

    platform::MessageBoxes& m_boxes;
    bool m_told = false;
    std::unique_ptr<platform::DesktopNotification> m_notice;
    std::unique_ptr<platform::DesktopNotification> m_alarm;
    // Missed calls' notifications whose last words are still on their way to the server.
    std::vector<std::unique_ptr<platform::DesktopNotification>> m_leaving;
    QString m_caller;
    QString m_when;
};

}  // namespace korvanel::app
