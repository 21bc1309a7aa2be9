#pragma once

#include "alarm/tasks.h"
#include "dialogs/propshost.h"

#include <QStringList>

#include <optional>

namespace korvanel::test {

// Stands in for the main window: holds the Settings and the store's two values, keeps a
// list file in a real folder, and records every call that changes something, in order.
class RecordingHost : public dialogs::PropsHost {
public:
    dialogs::PropsSettings settings;
    // The store as it is on disk and as it is in memory.
    bool storedLogRewrite = false;
    QString storedPort = QStringLiteral("COM1");
    bool storeWritable = true;
    QString logFileName;
    QString deviceName = QStringLiteral("COM1");
    QStringList systemPorts;
    bool portOpen = true;
    bool logViewEnabled = true;
    QString executablePath = QStringLiteral("/opt/Korvanel/korvanel");
    alarm::TaskList tasks;
    QString taskFileName;

    QStringList calls;

    alarm::TaskList Tasks() const override { return tasks; }
    QString TaskFileName() const override { return taskFileName; }
    void LoadTasks() override {
        calls << QStringLiteral("LoadTasks");
        tasks = alarm::readTaskFile(taskFileName);
    }

    dialogs::PropsSettings Settings() const override { return settings; }
    void SetSettings(const dialogs::PropsSettings& value) override {
        calls << QStringLiteral("SetSettings");
        settings = value;
    }
    bool LogRewrite() const override { return storedLogRewrite; }
    void SetLogRewrite(bool rewrite) override {
        calls << QStringLiteral("SetLogRewrite(%1)").arg(rewrite);
        m_pendingLogRewrite = rewrite;
    }
    void SetPort(const QString& port) override {
        calls << QStringLiteral("SetPort(%1)").arg(port);
        m_pendingPort = port;
    }
    bool FlushSettingsKey(QString* errorText) override {
        calls << QStringLiteral("Flush");
        if (!storeWritable) {
            *errorText = QStringLiteral("Не удалось записать настройки в файл /ro/Korvanel.conf");
            return false;
        }
        storedLogRewrite = m_pendingLogRewrite.value_or(storedLogRewrite);
        storedPort = m_pendingPort.value_or(storedPort);
        return true;
    }
    QString LogFileName() const override { return logFileName; }
    void WriteLog(const QString& text, int level, bool showIfNoLog) override {
        calls << QStringLiteral("WriteLog(%1,%2,%3)").arg(text).arg(level).arg(showIfNoLog);
    }
    bool PortIsOpen() const override { return portOpen; }
    void ClosePort() override {
        calls << QStringLiteral("ClosePort");
        portOpen = false;
    }
    QString PortDeviceName() const override { return deviceName; }
    QStringList SystemPorts() const override { return systemPorts; }
    void AcquirePort() override {
        calls << QStringLiteral("AcquirePort");
        portOpen = true;
    }
    void SetLogViewEnabled(bool enabled) override {
        calls << QStringLiteral("SetLogViewEnabled(%1)").arg(enabled);
        logViewEnabled = enabled;
    }
    void ViewLog() override { calls << QStringLiteral("ViewLog"); }
    void ApplyDblClickDefault() override { calls << QStringLiteral("ApplyDblClickDefault"); }
    void PlaySignal(const QString& fileName, quint32 flags) override {
        calls << QStringLiteral("PlaySignal(%1,%2)").arg(fileName).arg(flags);
    }
    QString ExecutablePath() const override { return executablePath; }

private:
    std::optional<bool> m_pendingLogRewrite;
    std::optional<QString> m_pendingPort;
};

}  // namespace korvanel::test
