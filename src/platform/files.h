// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QByteArray>
#include <QList>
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

// Which file was read, and in what state: it has changed when its stamp has.
struct FileStamp {
    dev_t device = 0;
    ino_t inode = 0;
    qint64 size = -1;
    qint64 modifiedNs = 0;
    friend bool operator==(const FileStamp&, const FileStamp&) = default;
};
// After the bytes of a replacement: the rest of the file being replaced, from `offset` on,
// as it is on disk. `stamp` is the file as it was read; when it has changed since, the
// rest is not taken and the replacement fails.
struct FileTail {
    qint64 offset = 0;
    FileStamp stamp;
};

struct FileRead {
    enum Status { Read, Missing, NotRegular, Failed };
    Status status = Missing;
    QByteArray bytes;
    bool cut = false;  // the file holds more than the bound asked for
    QString reason;    // why it could not be read, for the user
    FileStamp stamp;   // which file was read, and in what state
};
// Reads a regular file, at most maxBytes of it when maxBytes >= 0.
FileRead readRegularFile(const QString& path, qint64 maxBytes = -1);

// Opens a regular file for reading without ever blocking; null with a reason otherwise.
std::unique_ptr<QFile> openRegularFile(const QString& path, QString* reason = nullptr);

// The file a write to `path` lands in: symbolic links followed to their end, also when
// that end does not exist yet (a link into a dotfiles folder before its first write). The
// path itself when it is no link, or when the links run in a circle.
QString writeTarget(const QString& path);

class FileLock;

// The system call that writes; tests put a failing one in its place.
using WriteCall = std::function<ssize_t(int fd, const void* data, size_t size)>;

// Replaces a file whole: the bytes go to a temporary file ".<name>.korvanel-part-XXXXXX"
// in the same folder, which then takes the file's place, so that any failure leaves the
// old file exactly as it was. A symbolic link keeps its place: its target is replaced. The
// folder is created when missing. Something other than a regular file under the name is
// not replaced. False with a reason for the user when the file could not be written.
// `journal`, a lock the caller holds for the file, gets the temporary's name before the
// temporary is made: the proof that it is ours if the write is killed.
bool replaceFile(const QString& path, const QByteArray& bytes, QString* reason = nullptr,
                 bool ownerOnly = false, const FileTail* tail = nullptr,
                 const FileLock* journal = nullptr, const WriteCall& write = {});

// Removes the temporary files replaceFile() left for `path` when a write with `lock` as its
// journal was interrupted: only the names the lock file records, of the temporaries' own
// pattern, that are regular files of this user beside the file's target. A name alone
// proves nothing: a user's ".<name>.backup" or ".<name>.korvanel-part-..." the lock does not
// name stays. `lock` must be held. The number removed.
int removeInterruptedReplacements(const QString& path, const FileLock& lock);

// An exclusive advisory lock held while the object lives, on a lock file of its own that
// goes again when the lock is released. Processes that take the same lock take turns; the
// kernel releases it when its holder dies, so a killed holder blocks nobody. Waits at
// most `waitMs` for another holder; isHeld() tells whether it was taken.
class FileLock {
public:
    FileLock(const QString& lockPath, int waitMs);
    ~FileLock();
    FileLock(const FileLock&) = delete;
    FileLock& operator=(const FileLock&) = delete;
    bool isHeld() const { return m_fd >= 0; }
    // Adds a line to the lock file, for whoever takes the lock after a holder was killed;
    // a lock released as it should goes with its lines.
    bool record(const QByteArray& line) const;
    QList<QByteArray> records() const;
    void clearRecords() const;

private:
    QByteArray m_path;
    int m_fd = -1;
};

// A write beyond the file size limit (RLIMIT_FSIZE) fails with EFBIG and a reason for the
// user, instead of ending the program with SIGXFSZ.
void ignoreFileSizeSignal();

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
