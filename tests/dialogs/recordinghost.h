// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "alarm/tasks.h"
#include "dialogs/propshost.h"
#include "testservices.h"

#include <QStringList>

#include <memory>

namespace korvanel::test {

// Stands in for the main window: holds the values the dialog shows, keeps a list file in
// a real folder, and records every call that does something, in order.
class RecordingHost : public dialogs::PropsHost {
public:
    dialogs::PropsValues values;
    QStringList systemPorts;
    QStringList portsById;
    alarm::TaskList tasks;
    // The file as LoadTasks() read it, while `tasks` are still the ones it gave.
    alarm::TaskFile read;
    alarm::TaskFileBounds bounds;
    QString taskFileName;

    QStringList calls;
    std::unique_ptr<TestServices> fakes = std::make_unique<TestServices>();

    alarm::TaskFile Tasks() const override {
        if (read.tasks == tasks) {
            return read;
        }
        alarm::TaskFile given;
        given.tasks = tasks;
        return given;
    }
    QString TaskFileName() const override { return taskFileName; }
    // Where a bare block list name lives.
    QString blockFolder;
    QString blockListPath(const QString& name) const override {
        return name.startsWith(QLatin1Char('/')) ? name : blockFolder + QLatin1Char('/') + name;
    }
    void LoadTasks() override {
        calls << QStringLiteral("LoadTasks");
        read = alarm::loadTaskFile(taskFileName, bounds);
        tasks = read.tasks;
    }

    dialogs::PropsValues CurrentValues() const override { return values; }
    QStringList SystemPorts() const override { return systemPorts; }
    QStringList PortsById() const override { return portsById; }
    platform::Services services() const override { return fakes->services(); }
    void ViewLog() override { calls << QStringLiteral("ViewLog"); }
    void PlaySignal(const QString& fileName, quint32 flags) override {
        calls << QStringLiteral("PlaySignal(%1,%2)").arg(fileName).arg(flags);
    }
};

}  // namespace korvanel::test
