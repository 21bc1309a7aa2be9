// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "alarm/tasks.h"
#include "platform/services.h"
#include "settings/settings.h"

#include <QString>
#include <QStringList>

namespace korvanel::dialogs {

// What the settings dialog shows and, on "Принять", hands back: the Settings and the
// values that live outside them.
struct PropsValues {
    settings::Settings settings;
    bool logRewrite = false;  // "Log rewrite"
    bool autostart = false;   // the autostart entry
    QString port;             // "Port": the stored one, or the chosen one (empty: none)

    friend bool operator==(const PropsValues&, const PropsValues&) = default;
};

// What the event program editor needs from the main window.
class ExecPropsHost {
public:
    virtual ~ExecPropsHost() = default;
    // The main window's Tasks, in list order, with the bytes they were read from.
    virtual alarm::TaskFile Tasks() const = 0;
    // The path of exec.lst.
    virtual QString TaskFileName() const = 0;
    // Reads exec.lst into the main window's Tasks again.
    virtual void LoadTasks() = 0;
    // The boxes and file dialogs the dialogs open.
    virtual platform::Services services() const = 0;
};

// What the settings dialog needs from the main window while it is open. It changes
// nothing: the main window applies what the dialog hands back.
class PropsHost : public ExecPropsHost {
public:
    // The values as they stand now.
    virtual PropsValues CurrentValues() const = 0;
    // Port names to offer: the system's serial ports found at start-up, and the stable
    // names under /dev/serial/by-id present now.
    virtual QStringList SystemPorts() const = 0;
    virtual QStringList PortsById() const = 0;
    // The topic this Korvanel publishes under when none is set.
    virtual QString DefaultTopic() const { return {}; }
    // Where the block list named so lives (a bare name: in the settings folder).
    virtual QString blockListPath(const QString& name) const { return name; }
    // The tray command "Просмотр журнала".
    virtual void ViewLog() = 0;
    virtual void PlaySignal(const QString& fileName, quint32 flags) = 0;
};

}  // namespace korvanel::dialogs
