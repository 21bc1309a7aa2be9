#pragma once

#include "alarm/tasks.h"
#include "dialogs/propshost.h"

#include <QStringList>

namespace korvanel::test {

// Stands in for the main window: holds the values the dialog shows, keeps a list file in
// a real folder, and records every call that does something, in order.
class RecordingHost : public dialogs::PropsHost {
public:
    dialogs::PropsValues values;
    QStringList systemPorts;
    QStringList portsById;
    alarm::TaskList tasks;
    QString taskFileName;

    QStringList calls;

    alarm::TaskList Tasks() const override { return tasks; }
    QString TaskFileName() const override { return taskFileName; }
    void LoadTasks() override {
        calls << QStringLiteral("LoadTasks");
        tasks = alarm::readTaskFile(taskFileName);
    }

    dialogs::PropsValues CurrentValues() const override { return values; }
    QStringList SystemPorts() const override { return systemPorts; }
    QStringList PortsById() const override { return portsById; }
    void ViewLog() override { calls << QStringLiteral("ViewLog"); }
    void PlaySignal(const QString& fileName, quint32 flags) override {
        calls << QStringLiteral("PlaySignal(%1,%2)").arg(fileName).arg(flags);
    }
};

}  // namespace korvanel::test
