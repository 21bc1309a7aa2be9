// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QByteArrayView>
#include <QList>
#include <QString>

#include <functional>

namespace korvanel::alarm {

// Action codes of the events a program can be bound to.
constexpr quint8 kActionIncomingCall = 1;
constexpr quint8 kActionHandsetLifted = 2;
// The modem has told who is calling ("Определен номер").
constexpr quint8 kActionCallerKnown = 3;

// One program bound to an event.
struct TTaskRec {
    quint8 Action = 0;
    QString Path;
    QString Params;

    friend bool operator==(const TTaskRec&, const TTaskRec&) = default;
};

// The bound programs in file order, which is also the order they are started in.
using TaskList = QList<TTaskRec>;

// The list is read to its end. Only a file far beyond any real list (a huge or binary file
// under the name) meets these bounds, which keep its cost in memory and time; reaching one
// is reported (TaskFile::cut).
constexpr qsizetype kTaskFileMaxBytes = qsizetype(64) << 20;
constexpr qsizetype kTaskFileMaxEntries = 100000;

struct TaskFileBounds {
    qsizetype maxBytes = kTaskFileMaxBytes;
    qsizetype maxEntries = kTaskFileMaxEntries;
};

// Decodes one line of the file.
using TaskTextDecoder = std::function<QString(const QByteArray&)>;

// Parses the text of a list file: entries of three lines (path, parameters, action
// number), CR LF or bare LF line ends, text in the locale's character set unless a
// decoder is given. An action line that holds no number gives action 0, so the entry is
// never started. A final entry cut short by the end of the text is kept, with empty
// strings and action 0. `complete` false means the text was cut off by the caller's size
// bound: the last, possibly cut, entry is dropped rather than kept with a truncated path.
// At most maxEntries entries are read; *stopped tells whether entries were left over.
TaskList parseTaskList(QByteArrayView text, bool complete = true,
                       qsizetype maxEntries = kTaskFileMaxEntries, bool* stopped = nullptr,
                       const TaskTextDecoder& decode = {});

// A list file as read.
struct TaskFile {
    TaskList tasks;
    bool cut = false;          // a bound was reached: what followed it was not read
    bool windows1251 = false;  // not text of the locale's set, but valid windows-1251
};

// Reads the list file. A missing, unreadable or non-regular file gives an empty list. Text
// that is not valid in the locale's character set but valid windows-1251 (a list carried
// over from the original platform) is read as windows-1251; the editor then writes it back
// in the locale's set.
TaskFile loadTaskFile(const QString& fileName, const TaskFileBounds& bounds = {});

// Serialises the list: for each entry its path, its parameters and its action as a decimal
// number, each line ended by CR LF, in the locale's character set.
QByteArray formatTaskList(const TaskList& tasks);

// Replaces the list file with the given list through a temporary file in the same folder,
// so the old file stays whole when anything fails. Returns false with a message for the
// user when the list cannot be stored as it is (a line break inside a path or parameter
// string, a character the locale cannot encode) or the file cannot be written.
bool writeTaskFile(const QString& fileName, const TaskList& tasks, QString* errorText = nullptr);

}  // namespace korvanel::alarm
