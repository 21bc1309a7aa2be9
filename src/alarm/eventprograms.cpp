// SPDX-License-Identifier: GPL-3.0-or-later
#include "alarm/eventprograms.h"

#include "platform/shell.h"

namespace korvanel::alarm {

int EventProgramsHost::ShellExecute(const QString& path, const QString& params,
                                    const platform::ShellOptions& options) {
    return platform::shellExecute(path, params, options);
}

platform::ShellOptions callerOptions(const CallerContext& caller) {
    platform::ShellOptions options;
    options.environment = {{QStringLiteral("KORVANEL_NUMBER"), caller.number},
                           {QStringLiteral("KORVANEL_NAME"), caller.name},
                           {QStringLiteral("KORVANEL_DATE"), caller.date},
                           {QStringLiteral("KORVANEL_TIME"), caller.time}};
    options.placeholders = {{QStringLiteral("%NUMBER%"), caller.number},
                            {QStringLiteral("%NAME%"), caller.name}};
    return options;
}

// Finds the last of the three separators by taking the greatest index. When there is none, `last`
// stays -1 and `left(0)` gives an empty string. For example, "C:\Progs\a.exe" has its last '\' at
// index 8, so the result is "C:\Progs\".
QString directoryPart(const QString& path) {
    qsizetype last = -1;
    for (const QChar separator : {QLatin1Char('/'), QLatin1Char('\\'), QLatin1Char(':')}) {
        last = std::max(last, path.lastIndexOf(separator));
    }
    return path.left(last + 1);
}

// Four codes get a message of their own and return at once. Any other code gets the generic text,
// with a reason after the code number only when the second switch knows it, as in "(код N): path".
QString startFailureText(int result, const QString& path) {
    switch (result) {
        case platform::kStartOutOfMemory:
            return QStringLiteral("Недостаточно памяти для запуска программы");
        case platform::kStartFileNotFound:
            return QStringLiteral("Файл не найден: ") + path;
        case platform::kStartPathNotFound:
            return QStringLiteral("Путь не найден: ") + directoryPart(path);
        case platform::kStartBadFormat:
            return QStringLiteral("Неправильный формат программы: ") + path;
        default:
            break;
    }
    QString reason;
    switch (result) {
        case platform::kStartAccessDenied:
            reason = QStringLiteral(", доступ запрещен");
            break;
        case platform::kStartBadParameters:
            reason = QStringLiteral(", неверная строка параметров");
            break;
        case platform::kStartFileBusy:
            reason = QStringLiteral(", файл программы занят");
            break;
        case platform::kStartNoHandler:
            reason = QStringLiteral(", нет программы для открытия");
            break;
        default:
            break;
    }
    return QStringLiteral("Не удалось запустить программу (код %1%2): %3")
        .arg(QString::number(result), reason, path);
}

void RunTasks(const TaskList& tasks, quint8 action, EventProgramsHost& host) {
    if (tasks.isEmpty()) {
        return;
    }
    // The release comes before any entry is matched against `action`. It happens when FreePort and
    // Listening both hold, even if no entry is bound to this action. `SwitchPort(false, true)`
    // gives the port up and reports it.
    if (action != kActionCallerKnown && host.FreePort() && host.Listening()) {
        host.SwitchPort(false, true);
    }
    // Built once, before the loop, so every program started in this run gets the same caller
    // values.
    const platform::ShellOptions options = callerOptions(host.Caller());
    // A copy: nothing that runs below may change the list being walked.
    const TaskList list = tasks;
    for (const TTaskRec& task : list) {
        if (task.Action != action) {
            continue;
        }
        const int result = host.ShellExecute(task.Path, task.Params, options);
        if (!host.VerboseLog()) {
            continue;
        }
        // Above 32 counts as a successful start; 32 or below is a failure code. The result is only
        // looked at for logging, so a failure never skips the entries after it.
        if (result > 32) {
            host.WriteLog(QStringLiteral("Успешный запуск: ") + task.Path, 2, false);
        } else {
            host.WriteLog(startFailureText(result, task.Path), 5, false);
        }
    }
}

}  // namespace korvanel::alarm
