// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QList>
#include <QString>
#include <QStringList>

#include <utility>

namespace korvanel::platform {

// Results of a program start, in the codes the event log reports: above 32 is success,
// the rest name the failure.
enum StartResult : int {
    kStartOutOfMemory = 0,  // no memory or process slot for the new program
    kStartFailed = 1,       // any failure not named below
    kStartFileNotFound = 2,
    kStartPathNotFound = 3,    // a folder on the way does not exist
    kStartAccessDenied = 5,    // no permission, or a file that is neither program nor document
    kStartBadFormat = 11,      // executable bit set, but no program the system can run
    kStartBadParameters = 13,  // the parameters cannot be passed (a NUL, or far too long)
    kStartFileBusy = 26,       // the program file is being written
    kStartNoHandler = 31,      // no desktop handler to open a document, folder or address
    kStartOk = 33,
};

struct ShellOptions {
    // The desktop's handler for documents, folders and addresses, looked up on PATH
    // unless it is a path.
    QString opener = QStringLiteral("xdg-open");
    // Variables set in the started program's environment, over the inherited ones.
    QList<std::pair<QString, QString>> environment;
    // Words replaced inside each argument once the parameters are split, so that what they
    // stand for never makes or joins arguments.
    QList<std::pair<QString, QString>> placeholders;
};

// Replaces the placeholders in one pass over the original text: what a value brings in is
// never read again, so a value holding another placeholder stays as it is. Where two
// placeholders start at one place, the first in the list wins.
QString replacePlaceholders(const QString& text,
                            const QList<std::pair<QString, QString>>& placeholders);

// Splits a parameter string into arguments by the rules programs of the original platform
// apply to their command line (its C runtime's, since 2008): blanks (space, tab) separate,
// double quotes group and are removed, and a backslash is literal except before a double
// quote: 2n backslashes and a quote give n backslashes and the quote groups, 2n+1
// backslashes and a quote give n backslashes and a literal quote. Inside a quoted part two
// double quotes give one literal quote and the part goes on. Nothing else is special: no
// comments, no single quotes, no expansion. A quote left open runs to the end. "" gives an
// empty argument.
QStringList splitParameters(const QString& parameters);

// Opens a file as the desktop would, without waiting for it. An executable file is started
// directly (never through a shell) with `parameters` split by splitParameters, in its own
// session, with the current folder, stdin from /dev/null and none of this program's other
// file descriptors. Any other file, a folder or an address (such as https://...) goes to
// the desktop's handler; the parameters are then not used. A name without '/' is looked up
// on PATH first, then in the current folder.
int shellExecute(const QString& file, const QString& parameters, const ShellOptions& options = {});

}  // namespace korvanel::platform
