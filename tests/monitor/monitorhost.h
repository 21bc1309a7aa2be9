// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "monitor/linemonitor.h"

#include <QList>
#include <QSet>
#include <QStringList>

#include <functional>

namespace korvanel::test {

// The main window's part as the line monitor and the call tracker see it, recording what it
// is asked to do.
class RecordingHost : public monitor::LineMonitorHost, public monitor::CallTrackerHost {
public:
    void WriteLog(const QString& text, int level) override {
        log.append(QString::number(level) + QLatin1Char(' ') + text);
    }
    monitor::MonitorSettings monitorSettings() const override { return settings; }
    QString storedPort() const override { return port; }
    QStringList systemPorts() const override { return systemPortList; }
    void showLook(monitor::PortLook newLook) override {
        look = newLook;
        ++lookChanges;
    }
    QWidget* boxOwner() override { return nullptr; }

    int RespondAfter() const override { return respondAfter; }
    void Comm1Ring(const monitor::Call& call) override {
        ++rings;
        alarmCalls.append(call);
        if (onRing) {
            onRing();
        }
    }
    void endAlarm(const monitor::Call& call) override { endedAlarms.append(call); }
    void callerChanged(const monitor::Call& call) override { callers.append(call.caller); }
    void callerComplete(const monitor::Call& call) override {
        completed.append(call.caller);
        log.append(QStringLiteral("4 ") + call.caller.logText());
    }
    void callEnded(const monitor::Call& call) override { endedCalls.append(call); }
    bool isBlocked(const monitor::Call& call) const override {
        return blocking && blocking(call.caller);
    }
    void callBlocked(const monitor::Call& call, bool endsAlarm) override {
        blockedCalls.append({call, endsAlarm});
        if (onBlocked) {
            onBlocked();
        }
    }

    // How many alarms were raised: Comm1Ring for calls not seen there before.
    int raised() const {
        QSet<quint64> serials;
        for (const monitor::Call& call : alarmCalls) {
            serials.insert(call.serial);
        }
        return int(serials.size());
    }

    monitor::MonitorSettings settings{2, QStringLiteral("AT &F E0"), 200};
    int respondAfter = 0;
    QString port;
    QStringList systemPortList;
    QStringList log;
    monitor::PortLook look = monitor::PortLook::Free;
    int lookChanges = 0;
    // Every call of Comm1Ring: the alarm raised, or kept up.
    int rings = 0;
    QList<monitor::Call> alarmCalls;
    QList<monitor::Call> endedAlarms;
    QList<monitor::Call> endedCalls;
    std::function<void()> onRing;
    QList<monitor::CallerInfo> callers;
    QList<monitor::CallerInfo> completed;
    // Which callers are blocked; none when unset.
    std::function<bool(const monitor::CallerInfo&)> blocking;
    QList<std::pair<monitor::Call, bool>> blockedCalls;
    std::function<void()> onBlocked;
};

}  // namespace korvanel::test
