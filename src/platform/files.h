// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QByteArray>
#include <QString>

#include <sys/types.h>

#include <functional>
#include <memory>

class QFile;

namespace korvanel::platform {

// The program's own files (settings, log, program list) are plain files. Anything else
// under their names (a FIFO, a device, a folder) is never opened, so that nothing blocks
// on it or is read from a device by mistake; it counts as missing for reading and as
// unwritable for writing.

enum class FileKind { Missing, Regular, Other };
// What stands at the path, symbolic links followed.
FileKind fileKind(const QString& path);

struct FileRead {
    enum Status { Read, Missing, NotRegular, Failed };
    Status status = Missing;
    QByteArray bytes;
    bool cut = false;  // the file holds more than the bound asked for
    QString reason;    // why it could not be read, for the user
};
// Reads a regular file, at most maxBytes of it when maxBytes >= 0.
FileRead readRegularFile(const QString& path, qint64 maxBytes = -1);

// Opens a regular file for reading without ever blocking; null with a reason otherwise.
std::unique_ptr<QFile> openRegularFile(const QString& path, QString* reason = nullptr);

// Replaces a file whole: the bytes go to a temporary file in the same folder, which then
// takes the file's place, so that any failure leaves the old file exactly as it was. The
// folder is created when missing. Something other than a regular file under the name is
// not replaced. False with a reason for the user when the file could not be written.
bool replaceFile(const QString& path, const QByteArray& bytes, QString* reason = nullptr,
                 bool ownerOnly = false);

// The system call that writes; tests put a failing one in its place.
using WriteCall = std::function<ssize_t(int fd, const void* data, size_t size)>;

// Appends the bytes to a regular file (created when missing) whole or not at all: when
// they cannot all be written, the file is cut back to its former length.
bool appendWhole(const QString& path, const QByteArray& bytes, QString* reason = nullptr,
                 const WriteCall& write = {});

// Empties a regular file, creating it when missing.
bool truncateFile(const QString& path, QString* reason = nullptr);

// Deletes a regular file; a missing one is no failure.
bool removeRegularFile(const QString& path, QString* reason = nullptr);

// Writes a new file that must not exist yet; an existing one is never overwritten.
bool createNewFile(const QString& path, const QByteArray& bytes, QString* reason = nullptr);

// The user's words for a failed file operation's errno.
QString fileErrorText(int error);

}  // namespace korvanel::platform
