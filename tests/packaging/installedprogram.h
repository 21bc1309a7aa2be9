// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QByteArray>
#include <QProcessEnvironment>
#include <QString>
#include <QStringList>

namespace korvanel::test {

// One run of a command-line tool to its end.
struct ToolRun {
    int exitCode = -1;  // -1: it could not start, crashed or hung
    QByteArray output;
    QByteArray errors;
};
ToolRun runTool(const QString& program, const QStringList& args,
                const QProcessEnvironment& env = QProcessEnvironment::systemEnvironment(),
                int timeoutMs = 300000);

// Starts the launcher of an installed tree (prefix/bin/korvanel) as a throw-away user and
// drives it through a toggle, a pretend call with a program bound to it, the answer, the help
// page and the end of the session. Fails the running test on any difference.
void exerciseInstalledProgram(const QString& prefix);

}  // namespace korvanel::test
