#pragma once

#include <QByteArrayView>
#include <QList>
#include <QString>

namespace korvanel::alarm {

// Action codes of the two events a program can be bound to.
constexpr quint8 kActionIncomingCall = 1;
constexpr quint8 kActionHandsetLifted = 2;

// One program bound to an event.
struct TTaskRec {
    quint8 Action = 0;
    QString Path;
    QString Params;

    friend bool operator==(const TTaskRec&, const TTaskRec&) = default;
};

// The bound programs in file order, which is also the order they are started in.
using TaskList = QList<TTaskRec>;

// The list file is written by our own editor and holds a handful of entries; anything far
// beyond that is not a list file. Reading stops at these bounds, so a huge or binary file
// costs at most this much memory and time.
constexpr qsizetype kTaskFileMaxBytes = 1024 * 1024;
constexpr qsizetype kTaskFileMaxEntries = 1000;

// Parses the text of a list file: entries of three lines (path, parameters, action
// number), CR LF or bare LF line ends, text in the locale's character set. An action line
// that holds no number gives action 0, so the entry is never started. A final entry cut
// short by the end of the text is kept, with empty strings and action 0. `complete` false
// means the text was cut off by the caller's size bound: the last, possibly cut, entry is
// dropped rather than kept with a truncated path.
TaskList parseTaskList(QByteArrayView text, bool complete = true);

// Reads the list file. A missing, unreadable or non-regular file gives an empty list;
// only the first kTaskFileMaxBytes are read.
TaskList readTaskFile(const QString& fileName);

// Serialises the list: for each entry its path, its parameters and its action as a decimal
// number, each line ended by CR LF, in the locale's character set.
QByteArray formatTaskList(const TaskList& tasks);

// Replaces the list file with the given list through a temporary file in the same folder,
// so the old file stays whole when anything fails. Returns false with a message for the
// user when the list cannot be stored as it is (a line break inside a path or parameter
// string, a character the locale cannot encode) or the file cannot be written.
bool writeTaskFile(const QString& fileName, const TaskList& tasks, QString* errorText = nullptr);

}  // namespace korvanel::alarm
