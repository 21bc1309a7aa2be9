// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "alarm/tasks.h"
#include "platform/shell.h"

#include <QString>

namespace korvanel::alarm {

// Who is calling, as far as known; every program started gets it. Empty when unknown.
struct CallerContext {
    QString number;  // the digits, "скрыт" or "недоступен"
    QString name;
    QString date;  // MMDD
    QString time;  // HHMM
};

// The environment variables (KORVANEL_NUMBER, _NAME, _DATE, _TIME) and the placeholders
// (%NUMBER%, %NAME%) that hand the caller to a program.
platform::ShellOptions callerOptions(const CallerContext& caller);

// What starting the event programs needs from the main window.
class EventProgramsHost {
public:
    virtual ~EventProgramsHost() = default;

    virtual bool Listening() const = 0;
    // The settings of the same names.
    virtual bool FreePort() const = 0;
    virtual bool VerboseLog() const = 0;
    virtual void SwitchPort(bool occupy, bool report) = 0;
    virtual void WriteLog(const QString& text, int level, bool showIfNoLog) = 0;
    // The caller of the current call.
    virtual CallerContext Caller() const { return {}; }
    // Starts one program or opens one document and returns the start result code; by
    // default as the desktop does it (platform::shellExecute).
    virtual int ShellExecute(const QString& path, const QString& params,
                             const platform::ShellOptions& options);
};

// The folder part of a path: up to and including its last '/', '\' or ':'; empty when
// it has none.
QString directoryPart(const QString& path);

// The log line for a failed start (a result of 32 or below).
QString startFailureText(int result, const QString& path);

// Starts, in list order, every program bound to `action`, handing each the caller. When the
// list is not empty and FreePort is on, a held port is released first, once, whatever the
// entries' actions; not for the caller's number, which may come before the rings it belongs to.
// With VerboseLog on, each start is logged: level 2 on success, level 5 on failure. A
// failed start does not stop the following ones.
void RunTasks(const TaskList& tasks, quint8 action, EventProgramsHost& host);

}  // namespace korvanel::alarm
