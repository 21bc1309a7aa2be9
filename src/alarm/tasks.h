// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "platform/files.h"

#include <QByteArrayView>
#include <QList>
#include <QString>

#include <optional>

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
// is reported (TaskFile::cut), and the editor's save keeps what lies beyond it.
constexpr qsizetype kTaskFileMaxBytes = qsizetype(64) << 20;
constexpr qsizetype kTaskFileMaxEntries = 100000;

struct TaskFileBounds {
    qsizetype maxBytes = kTaskFileMaxBytes;
    qsizetype maxEntries = kTaskFileMaxEntries;
};

// Parses the text of a list file: entries of three lines (path, parameters, action
// number), CR LF or bare LF line ends. Each line is decoded by itself: text of the
// locale's character set (UTF-8 on today's systems) where it is valid, else windows-1251
// (a list carried over from the original platform, or one line of it), else the locale's
// set with replacement characters. An action line that holds no number gives action 0, so
// the entry is never started. A final entry cut short by the end of the text is kept, with
// empty strings and action 0. `complete` false means the text was cut off by the caller's
// size bound: the last, possibly cut, entry is dropped rather than kept with a truncated
// path. At most maxEntries entries are read; *stopped tells whether entries were left over.
TaskList parseTaskList(QByteArrayView text, bool complete = true,
                       qsizetype maxEntries = kTaskFileMaxEntries, bool* stopped = nullptr);

// The bytes an entry was read from, so that an entry nobody changed is written back as it
// was, bytes the decoding could not take included.
struct TaskSource {
    QByteArray raw;  // its lines with their ends
    qsizetype pathLength = 0;
    qsizetype paramsStart = 0;
    qsizetype paramsLength = 0;
    bool whole = false;  // all three lines ended: more entries may follow it
    bool lossy = false;  // decoded with replacement characters
};

// A list file as read.
struct TaskFile {
    TaskList tasks;
    QList<TaskSource> sources;  // for each of tasks
    bool cut = false;           // a bound was reached: what followed it was not read
    bool windows1251 = false;   // some entry was windows-1251 text, not the locale's
    // Where the entries read end: with `cut`, the rest of the file follows from here.
    qint64 readBytes = 0;
    platform::FileStamp stamp;
};

TaskFile parseTaskFile(QByteArrayView text, bool complete = true,
                       qsizetype maxEntries = kTaskFileMaxEntries);

// Reads the list file. A missing, unreadable or non-regular file gives an empty list.
TaskFile loadTaskFile(const QString& fileName, const TaskFileBounds& bounds = {});

// Serialises the list: for each entry its path, its parameters and its action as a decimal
// number, each line ended by CR LF, in the locale's character set.
QByteArray formatTaskList(const TaskList& tasks);

// A row of the editor: the entry, and the index in the file as read of the entry it shows
// (-1 for one the user added).
struct TaskRow {
    TTaskRec task;
    qsizetype origin = -1;
};

// Replaces the list file through a temporary file in the same folder, so the old file stays
// whole when anything fails. A row whose entry is unchanged since `read` is written with
// the bytes it was read from; the others in the locale's character set. When `read` was cut
// at a bound, the entries beyond it follow as they are on disk; if the file has changed
// since it was read, nothing is written. Returns false with a message for the user when the
// list cannot be stored as it is (a line break inside a path or parameter string, a
// character the locale cannot encode) or the file cannot be written.
bool writeTaskFile(const QString& fileName, const QList<TaskRow>& rows, const TaskFile& read,
                   QString* errorText = nullptr);
// Merges the editor's rows, made from `shown` (the list as the editor showed it), into
// `now` (the list as it is on disk now): what the user changed, deleted or added is done to
// `now`; every entry of `now` the user did not touch stays as it is there, the entries
// added meanwhile included. Nothing when the two cannot be merged without losing a change:
// an entry the user edited was changed or removed on disk too. The rows' origins refer to
// `now`.
std::optional<QList<TaskRow>> mergeTaskRows(const TaskFile& shown, const QList<TaskRow>& rows,
                                            const TaskFile& now);
// The editor's save: writes the rows made from `shown`. When the file has changed on disk
// since it was read, the rows are merged into it as it is now (mergeTaskRows); when they
// cannot be, or either reading was cut at a bound, nothing is written and the message says
// why.
bool saveTaskRows(const QString& fileName, const QList<TaskRow>& rows, const TaskFile& shown,
                  const TaskFileBounds& bounds, QString* errorText = nullptr);
// The same for a list of new entries.
bool writeTaskFile(const QString& fileName, const TaskList& tasks, QString* errorText = nullptr);

}  // namespace korvanel::alarm
