// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "monitor/linemonitor.h"

#include <QList>
#include <QStringList>

#include <functional>

namespace korvanel::test {

// The main window's part as the line monitor sees it, recording what it is asked to do.
class RecordingHost : public monitor::LineMonitorHost {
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
    void Comm1Ring() override {
        ++rings;
        if (monitor) {
            monitor->RingCount = 0;
        }
        if (onRing) {
            onRing();
        }
    }
    QWidget* boxOwner() override { return nullptr; }
    void callerChanged(const monitor::CallerInfo& caller) override { callers.append(caller); }
    void callerComplete(const monitor::CallerInfo& caller) override {
        completed.append(caller);
        log.append(QStringLiteral("4 ") + caller.logText());
    }

    monitor::MonitorSettings settings{2, QStringLiteral("AT &F E0"), 200, 0};
    QString port;
    QStringList systemPortList;
    QStringList log;
    monitor::PortLook look = monitor::PortLook::Free;
    int lookChanges = 0;
    int rings = 0;
    monitor::LineMonitor* monitor = nullptr;
    std::function<void()> onRing;
    QList<monitor::CallerInfo> callers;
    QList<monitor::CallerInfo> completed;
};

}  // namespace korvanel::test
