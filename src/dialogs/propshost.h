#pragma once

#include "alarm/tasks.h"

#include <QString>
#include <QStringList>

namespace korvanel::dialogs {

// The Settings that the settings dialog edits, as the main window holds them in memory.
struct PropsSettings {
    bool Logging = true;
    bool VerboseLog = false;
    int DblClickAction = 0;
    int ReadTimeout = 200;
    int CloseAfter = 10;
    int RespondAfter = 0;
    bool FlashIcon = true;
    bool BeepSignal = true;
    bool FreePort = false;
    bool PopupDialog = true;
    QString RingSound;
    QString InitString = QStringLiteral("AT &F E0");
    int DetectType = 0;

    friend bool operator==(const PropsSettings&, const PropsSettings&) = default;
};

// What the event program editor needs from the main window.
class ExecPropsHost {
public:
    virtual ~ExecPropsHost() = default;
    // The main window's Tasks, in list order.
    virtual alarm::TaskList Tasks() const = 0;
    // The path of exec.lst.
    virtual QString TaskFileName() const = 0;
    // Reads exec.lst into the main window's Tasks again.
    virtual void LoadTasks() = 0;
};

// What the settings dialog needs from the main window. The main window implements it.
class PropsHost : public ExecPropsHost {
public:
    // The Settings in memory.
    virtual PropsSettings Settings() const = 0;
    virtual void SetSettings(const PropsSettings& settings) = 0;

    // The two values kept only in the settings store, and writing the store out.
    virtual bool LogRewrite() const = 0;
    virtual void SetLogRewrite(bool rewrite) = 0;
    virtual void SetPort(const QString& port) = 0;
    // False with a message for the user when the store could not be written.
    virtual bool FlushSettingsKey(QString* errorText) = 0;

    virtual QString LogFileName() const = 0;
    virtual void WriteLog(const QString& text, int level, bool showIfNoLog) = 0;

    // The serial component and the port choice.
    virtual bool PortIsOpen() const = 0;
    virtual void ClosePort() = 0;
    virtual QString PortDeviceName() const = 0;
    // The serial ports of the system found at start-up, by name.
    virtual QStringList SystemPorts() const = 0;
    virtual void AcquirePort() = 0;

    // The tray menu: "Просмотр журнала" enabled or not, and its command.
    virtual void SetLogViewEnabled(bool enabled) = 0;
    virtual void ViewLog() = 0;
    virtual void ApplyDblClickDefault() = 0;

    virtual void PlaySignal(const QString& fileName, quint32 flags) = 0;
    virtual QString ExecutablePath() const = 0;
};

}  // namespace korvanel::dialogs
