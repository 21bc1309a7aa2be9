// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QString>

#include <memory>

class QFileDialog;
class QWidget;

namespace korvanel::platform {

struct OpenFileRequest {
    QWidget* owner = nullptr;
    QString caption;
    QString folder;
    // Qt's filter form: "Name (*.a *.b);;Other (*)".
    QString filter;
    // When set, a first filter of this name that lists the files one may run, whatever
    // their name; folders stay listed so that one can move through them.
    QString programsFilter;
};

// Every file-open dialog of the program goes through here, so that tests can answer it.
class OpenFileDialogs {
public:
    virtual ~OpenFileDialogs() = default;
    // The chosen file's full path; empty when the user cancelled.
    virtual QString getOpenFileName(const OpenFileRequest& request) = 0;
};

// Real dialogs, run modally.
std::unique_ptr<OpenFileDialogs> modalOpenFileDialogs();

// The real dialog for a request, not yet shown: Qt's own dialog (a desktop's native one
// cannot list programs by their permission), owned by the request's owner when that may own
// dialogs. Its first filter is the programs filter when there is one.
std::unique_ptr<QFileDialog> createOpenFileDialog(const OpenFileRequest& request);

// Turns a filter of the form "Name|*.a;*.b|Other|*.*" into Qt's form. "*.*" means every
// file, as it does in that form; a name that already ends with its patterns in parentheses
// keeps them once.
QString qtFileFilter(const QString& barSeparated);

// The extensions that mark a program, as the environment variable PATHEXT lists them
// (".exe;.com"); empty when it is unset.
QString executableExtensions();

}  // namespace korvanel::platform
