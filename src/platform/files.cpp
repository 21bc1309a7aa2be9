// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/files.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>
#include <algorithm>
#include <cctype>
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <ctime>

namespace korvanel::platform {

namespace {

QByteArray native(const QString& path) {
    // Converts to the local 8-bit encoding that the system calls take.
    return QFile::encodeName(path);
}

// It always returns false, so callers can write return fail(...); the reason pointer may be null.
bool fail(QString* reason, const QString& text) {
    if (reason) {
        *reason = text;
    }
    return false;
}

bool failErrno(QString* reason, int error) {
    return fail(reason, fileErrorText(error));
}

QString notRegularText(const struct stat& st) {
    // Only a folder is told apart; pipes, devices and sockets share one text.
    return S_ISDIR(st.st_mode) ? QStringLiteral("на месте файла находится папка")
                               : QStringLiteral(
                                     "на месте файла находится канал, устройство или другой особый "
                                     "файл");
}

// True when the path is missing or a regular file; otherwise false with the reason.
bool absentOrRegular(const QByteArray& path, QString* reason) {
    struct stat st {};
    // Any stat failure, not only a missing path, leaves the decision to the following open and its
    // errno.
    if (::stat(path.constData(), &st) != 0) {
        return true;  // whatever the open then says is the reason
    }
    return S_ISREG(st.st_mode) ? true : fail(reason, notRegularText(st));
}

// After the open: the descriptor must be a regular file (the name may have changed since).
bool openedRegular(int fd, struct stat& st, QString* reason) {
    if (::fstat(fd, &st) != 0) {
        return failErrno(reason, errno);
    }
    return S_ISREG(st.st_mode) ? true : fail(reason, notRegularText(st));
}

// Opens a regular file by name: refused before the open when something else stands there,
// and after it when the name changed meanwhile. The descriptor, or -1 with the reason.
int openRegular(const QByteArray& name, int flags, struct stat& st, QString* reason) {
    if (!absentOrRegular(name, reason)) {
        return -1;
    }
    // O_NONBLOCK keeps the open from hanging on a pipe that took the name after the check.
    // O_NOCTTY keeps a terminal from becoming the controlling one. The 0666 mode is reduced by the
    // umask when the file is created.
    const int fd = ::open(name.constData(), flags | O_NONBLOCK | O_CLOEXEC | O_NOCTTY, 0666);
    if (fd < 0) {
        failErrno(reason, errno);
        return -1;
    }
    // The check on the descriptor catches a name that was swapped between the stat and the open.
    if (!openedRegular(fd, st, reason)) {
        ::close(fd);
        return -1;
    }
    return fd;
}

int writeAll(int fd, const char* data, size_t size, const WriteCall& write) {
    while (size > 0) {
        // A short write is continued from where it stopped; a given write call replaces ::write.
        const ssize_t n = write ? write(fd, data, size) : ::write(fd, data, size);
        if (n < 0) {
            // An interrupted call is repeated with the same remaining data.
            if (errno == EINTR) {
                continue;
            }
            return errno;
        }
        if (n == 0) {
            // A zero-byte write for a non-zero request would loop forever, so it is reported as
            // ENOSPC.
            return ENOSPC;
        }
        data += n;
        size -= static_cast<size_t>(n);
    }
    return 0;
}

int closeChecked(int fd) {
    // EINTR from close counts as success, and the descriptor is not closed again.
    return ::close(fd) == 0 || errno == EINTR ? 0 : errno;
}

FileStamp stampOf(const struct stat& st) {
    // Device, inode, size and modification time in nanoseconds: a mtime of 2 s and 500 ns gives
    // 2000000500.
    return FileStamp{st.st_dev, st.st_ino, static_cast<qint64>(st.st_size),
                     static_cast<qint64>(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec};
}

// Copies the file `from` holds from `offset` on to `to`, provided it is still the file of
// `stamp`; 0 or an errno, -1 when the file has changed.
int copyTail(const QByteArray& from, const FileTail& tail, int to) {
    const int fd = ::open(from.constData(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
    if (fd < 0) {
        // A source that has vanished counts as a change (-1), not as an error.
        return errno == ENOENT ? -1 : errno;
    }
    struct stat st {};
    // Any difference in device, inode, size or mtime means the tail would come from different
    // content, so the copy is refused with -1.
    if (::fstat(fd, &st) != 0 || !(stampOf(st) == tail.stamp)) {
        ::close(fd);
        return -1;
    }
    if (::lseek(fd, tail.offset, SEEK_SET) < 0) {
        const int error = errno;
        ::close(fd);
        return error;
    }
    char chunk[64 * 1024];
    for (;;) {
        const ssize_t n = ::read(fd, chunk, sizeof chunk);
        if (n < 0 && errno == EINTR) {
            continue;
        }
        // A read of 0 is the end of the file and ends the copy successfully.
        if (n <= 0) {
            const int error = n < 0 ? errno : 0;
            ::close(fd);
            return error;
        }
        if (const int error = writeAll(to, chunk, static_cast<size_t>(n), {}); error != 0) {
            ::close(fd);
            return error;
        }
    }
}

// What follows ".<name>" in a temporary file's name, before its six random characters.
constexpr char kTemporaryInfix[] = ".korvanel-part-";

bool isTemporarySuffix(QStringView suffix) {
    // Exactly six ASCII letters or digits, as makeTemporary appends. Any other record is left
    // alone.
    return suffix.size() == 6 && std::all_of(suffix.begin(), suffix.end(), [](QChar c) {
               return c.unicode() < 0x80 && std::isalnum(static_cast<unsigned char>(c.unicode()));
           });
}

// Makes the temporary file of a replacement beside `target`, its name recorded first in
// `journal` when there is one. Its descriptor, or -1 with errno set.
int makeTemporary(const QFileInfo& target, const FileLock* journal, QByteArray& name) {
    const QByteArray stem =
        native(target.absolutePath() + QStringLiteral("/.") + target.fileName()) + kTemporaryInfix;
    static constexpr char kLetters[] =
        "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
    for (int attempt = 0; attempt < 100; ++attempt) {
        name = stem;
        for (int i = 0; i < 6; ++i) {
            // sizeof counts the terminating zero, so subtracting one keeps the index among the 62
            // letters and digits.
            name += kLetters[QRandomGenerator::global()->bounded(int(sizeof kLetters) - 1)];
        }
        // The name is recorded before the file is made, so an interruption between them still
        // leaves a record for removeInterruptedReplacements. A failed record ends the attempt.
        if (journal && journal->isHeld() &&
            !journal->record(QFileInfo(QFile::decodeName(name)).fileName().toUtf8())) {
            return -1;
        }
        // O_EXCL fails on any existing name, so a clash leads to a new random name. Mode 0600
        // keeps the file owner-only from its creation.
        const int fd = ::open(name.constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
        // A success, or any error other than EEXIST, ends the loop at once.
        if (fd >= 0 || errno != EEXIST) {
            return fd;
        }
    }
    // After 100 clashing names, EEXIST is reported.
    errno = EEXIST;
    return -1;
}

qint64 monotonicMs() {
    timespec now{};
    ::clock_gettime(CLOCK_MONOTONIC, &now);
    // Seconds and nanoseconds become milliseconds: 3 s and 250000000 ns give 3250.
    return static_cast<qint64>(now.tv_sec) * 1000 + now.tv_nsec / 1000000;
}

}  // namespace

QString fileErrorText(int error) {
    // Codes not listed get a generic text carrying the number.
    switch (error) {
        case ENOENT:
            return QStringLiteral("файл или папка не найдены");
        case ENOTDIR:
            return QStringLiteral("на месте папки находится файл");
        case EISDIR:
            return QStringLiteral("на месте файла находится папка");
        case EACCES:
            return QStringLiteral("нет прав доступа");
        case EPERM:
            return QStringLiteral("операция запрещена (файл защищен от изменений)");
        case EROFS:
            return QStringLiteral("файловая система доступна только для чтения");
        case ENOSPC:
            return QStringLiteral("на диске нет свободного места");
        case EDQUOT:
            return QStringLiteral("превышена дисковая квота");
        case EFBIG:
            return QStringLiteral("файл превысил допустимый размер");
        case EIO:
            return QStringLiteral("ошибка ввода-вывода");
        case ENAMETOOLONG:
            return QStringLiteral("слишком длинное имя файла");
        case ELOOP:
            return QStringLiteral("слишком много символических ссылок");
        case EMFILE:
        case ENFILE:
            return QStringLiteral("открыто слишком много файлов");
        case EBUSY:
        case ETXTBSY:
            return QStringLiteral("файл занят");
        default:
            return QStringLiteral("системная ошибка %1").arg(error);
    }
}

FileKind fileKind(const QString& path) {
    struct stat st {};
    // stat follows links, so a link to a regular file counts as Regular and a dangling link as
    // Missing.
    if (::stat(native(path).constData(), &st) != 0) {
        return FileKind::Missing;
    }
    return S_ISREG(st.st_mode) ? FileKind::Regular : FileKind::Other;
}

FileRead readRegularFile(const QString& path, qint64 maxBytes) {
    FileRead result;
    const QByteArray name = native(path);
    struct stat st {};
    if (::stat(name.constData(), &st) != 0) {
        // ENOENT and ENOTDIR leave the result as constructed, without a reason; other errors
        // become Failed.
        if (errno != ENOENT && errno != ENOTDIR) {
            result.status = FileRead::Failed;
            result.reason = fileErrorText(errno);
        }
        return result;
    }
    if (!S_ISREG(st.st_mode)) {
        result.status = FileRead::NotRegular;
        result.reason = notRegularText(st);
        return result;
    }
    const int fd = ::open(name.constData(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
    if (fd < 0) {
        // The file may vanish between the stat and the open.
        result.status = errno == ENOENT ? FileRead::Missing : FileRead::Failed;
        result.reason = fileErrorText(errno);
        return result;
    }
    // openedRegular fills in the reason itself.
    if (!openedRegular(fd, st, &result.reason)) {
        ::close(fd);
        result.status = FileRead::NotRegular;
        return result;
    }
    result.stamp = stampOf(st);
    // One byte more than the limit is read, so a file longer than maxBytes can be told from one
    // that is exactly that long; a negative maxBytes means no limit. Example: maxBytes 10 on a
    // 15-byte file reads 11 bytes, keeps 10 and sets cut.
    const qint64 limit = maxBytes >= 0 ? maxBytes + 1 : -1;
    QByteArray bytes;
    // The size from fstat only sizes the reservation. The loop reads until the end of the file, so
    // a file that grows meanwhile is read up to the limit.
    bytes.reserve(limit >= 0 ? std::min<qint64>(st.st_size, limit) : st.st_size);
    char chunk[64 * 1024];
    while (limit < 0 || bytes.size() < limit) {
        const qint64 want =
            limit < 0 ? qint64(sizeof chunk) : std::min<qint64>(sizeof chunk, limit - bytes.size());
        const ssize_t n = ::read(fd, chunk, static_cast<size_t>(want));
        if (n < 0) {
            if (errno == EINTR) {
                continue;
            }
            result.status = FileRead::Failed;
            result.reason = fileErrorText(errno);
            ::close(fd);
            return result;
        }
        if (n == 0) {
            break;
        }
        bytes.append(chunk, n);
    }
    ::close(fd);
    if (maxBytes >= 0 && bytes.size() > maxBytes) {
        bytes.truncate(maxBytes);
        result.cut = true;
    }
    result.status = FileRead::Read;
    result.bytes = std::move(bytes);
    return result;
}

std::unique_ptr<QFile> openRegularFile(const QString& path, QString* reason) {
    struct stat st {};
    const int fd = openRegular(native(path), O_RDONLY, st, reason);
    if (fd < 0) {
        return nullptr;
    }
    // Reads of a regular file never wait; the flag only guarded the open.
    ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
    auto file = std::make_unique<QFile>();
    // With AutoCloseHandle the QFile closes the descriptor when it closes; Unbuffered passes reads
    // straight through.
    if (!file->open(fd, QIODevice::ReadOnly | QIODevice::Unbuffered,
                    QFileDevice::AutoCloseHandle)) {
        ::close(fd);
        // When QFile refuses the descriptor, it is closed here and Qt's error text becomes the
        // reason.
        fail(reason, file->errorString());
        return nullptr;
    }
    return file;
}

QString writeTarget(const QString& path) {
    QString current = path;
    // As many links as the kernel follows.
    for (int hop = 0; hop < 40; ++hop) {
        const QByteArray name = native(current);
        struct stat st {};
        // A path that is no link, or is missing, is the file to write; a missing end of a dangling
        // link is where the file is created.
        if (::lstat(name.constData(), &st) != 0 || !S_ISLNK(st.st_mode)) {
            return current;
        }
        QByteArray target(4096, Qt::Uninitialized);
        const ssize_t n = ::readlink(name.constData(), target.data(), target.size());
        // A target that fills the whole 4096-byte buffer may be cut off, so the chain stops at the
        // current link.
        if (n <= 0 || n >= target.size()) {
            return current;
        }
        target.truncate(n);
        const QString next = QFile::decodeName(target);
        current = next.startsWith(QLatin1Char('/'))
                      ? next
                      : QFileInfo(current).absolutePath() + QLatin1Char('/') + next;
    }
    return path;
}

bool replaceFile(const QString& path, const QByteArray& bytes, QString* reason, bool ownerOnly,
                 const FileTail* tail, const FileLock* journal, const WriteCall& write) {
    // A symbolic link keeps pointing at the file it names, which is the one replaced, also
    // when that file is not there yet.
    const QString target = writeTarget(path);
    const QByteArray name = native(target);
    struct stat old {};
    // stat follows links; ELOOP is checked right after, while errno still holds it.
    const bool exists = ::stat(name.constData(), &old) == 0;
    if (!exists && errno == ELOOP) {
        return failErrno(reason, ELOOP);  // links in a circle: none of them is replaced
    }
    if (exists && !S_ISREG(old.st_mode)) {
        return fail(reason, notRegularText(old));
    }
    const QFileInfo targetInfo(target);
    // A missing folder is created; if that fails, the temporary file's open reports the error.
    QDir().mkpath(targetInfo.absolutePath());
    QByteArray temporary;
    const int fd = makeTemporary(targetInfo, journal, temporary);
    if (fd < 0) {
        return failErrno(reason, errno);
    }
    // The temporary file is the owner's alone from the start; a secret never lies open.
    if (exists && !ownerOnly) {
        ::fchmod(fd, old.st_mode & 07777);
    }
    // The new bytes come first. With a tail, the current file's content beyond tail.offset is
    // appended after them, so data added to the file since it was read is kept.
    int error = writeAll(fd, bytes.constData(), static_cast<size_t>(bytes.size()), write);
    if (error == 0 && tail) {
        error = copyTail(name, *tail, fd);
    }
    // fsync comes before the rename so the content is on disk before the name points at it.
    if (error == 0 && ::fsync(fd) != 0) {
        error = errno;
    }
    // The descriptor is closed in every case; a close error only counts when nothing failed
    // earlier.
    const int closeError = closeChecked(fd);
    if (error == 0) {
        error = closeError;
    }
    // rename swaps the name in one step: readers see either the old file or the new one, whole.
    if (error == 0 && ::rename(temporary.constData(), name.constData()) != 0) {
        error = errno;
    }
    // On any failure the temporary file is removed; -1 comes only from copyTail and means the file
    // changed after it was read.
    if (error != 0) {
        ::unlink(temporary.constData());
        return error < 0 ? fail(reason, QStringLiteral("файл изменился на диске после того, как "
                                                       "был прочитан"))
                         : failErrno(reason, error);
    }
    // The new name reaches the disk with the folder.
    const int folder =
        ::open(native(targetInfo.absolutePath()).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    // A folder that cannot be opened is skipped; the replacement has already taken place.
    if (folder >= 0) {
        ::fsync(folder);
        ::close(folder);
    }
    return true;
}

int removeInterruptedReplacements(const QString& path, const FileLock& lock) {
    // Without the lock, another process may be in the middle of a replacement, so nothing is
    // touched.
    if (!lock.isHeld()) {
        return 0;
    }
    const QFileInfo target(writeTarget(path));
    // Only records of this target's temporary names count, such as ".log.txt.korvanel-part-"
    // followed by six letters or digits.
    const QString prefix = QLatin1Char('.') + target.fileName() + QLatin1String(kTemporaryInfix);
    const QDir folder(target.absolutePath());
    int removed = 0;
    for (const QByteArray& record : lock.records()) {
        const QString entry = QString::fromUtf8(record);
        if (!entry.startsWith(prefix) ||
            !isTemporarySuffix(QStringView(entry).sliced(prefix.size()))) {
            continue;
        }
        const QByteArray name = native(folder.filePath(entry));
        struct stat st {};
        // lstat does not follow a link, so only regular files owned by the effective user are
        // removed.
        if (::lstat(name.constData(), &st) == 0 && S_ISREG(st.st_mode) &&
            st.st_uid == ::geteuid() && ::unlink(name.constData()) == 0) {
            ++removed;
        }
    }
    // All records are cleared afterwards, including those that did not match or could not be
    // removed.
    lock.clearRecords();
    return removed;
}

FileLock::FileLock(const QString& lockPath, int waitMs) : m_path(native(lockPath)) {
    // The deadline is in monotonic time, so changes to the calendar clock do not stretch or cut
    // the wait.
    const qint64 deadline = monotonicMs() + waitMs;
    for (;;) {
        // O_NOFOLLOW refuses a symbolic link at the lock path; any failure to open gives up
        // without the lock.
        const int fd = ::open(m_path.constData(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
        if (fd < 0) {
            return;
        }
        // LOCK_NB makes the call return at once, so the loop does the waiting and the deadline
        // bounds it.
        if (::flock(fd, LOCK_EX | LOCK_NB) == 0) {
            // The holder before may have removed the file meanwhile: then the lock is on a
            // file nobody else will find, and the one under the name is taken instead.
            struct stat held {};
            struct stat named {};
            if (::fstat(fd, &held) == 0 && ::stat(m_path.constData(), &named) == 0 &&
                held.st_dev == named.st_dev && held.st_ino == named.st_ino) {
                m_fd = fd;
                return;
            }
            ::close(fd);
        } else {
            const int error = errno;
            ::close(fd);
            // Only contention (EWOULDBLOCK) is waited out; any other error gives up.
            if (error != EWOULDBLOCK) {
                return;
            }
        }
        // Tries again every 10 ms until waitMs has passed; a waitMs of 0 allows one round only.
        if (monotonicMs() >= deadline) {
            return;
        }
        ::usleep(10000);
    }
}

bool FileLock::record(const QByteArray& line) const {
    // Each record goes to the current end of the file; pread in records() does not move the
    // offset.
    if (m_fd < 0 || ::lseek(m_fd, 0, SEEK_END) < 0) {
        return false;
    }
    const QByteArray text = line + '\n';
    // fdatasync makes the record durable before the temporary file it names is created.
    return writeAll(m_fd, text.constData(), static_cast<size_t>(text.size()), {}) == 0 &&
           ::fdatasync(m_fd) == 0;
}

QList<QByteArray> FileLock::records() const {
    QList<QByteArray> lines;
    if (m_fd < 0) {
        return lines;
    }
    QByteArray text;
    char chunk[4096];
    // A lock file holds a few names; anything far larger is no record of ours.
    for (off_t at = 0; text.size() < (1 << 20);) {
        const ssize_t n = ::pread(m_fd, chunk, sizeof chunk, at);
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n <= 0) {
            break;
        }
        text.append(chunk, n);
        at += n;
    }
    for (const QByteArray& line : text.split('\n')) {
        // A line containing '/' is no bare file name and is skipped, so a record cannot reach
        // outside the target's folder.
        if (!line.isEmpty() && !line.contains('/')) {
            lines << line;
        }
    }
    return lines;
}

void FileLock::clearRecords() const {
    if (m_fd >= 0) {
        // A failed truncation is ignored; stale records only count when they match a target's
        // prefix.
        [[maybe_unused]] const int ignored = ::ftruncate(m_fd, 0);
    }
}

FileLock::~FileLock() {
    // The name is removed while the lock is still held. A waiter that then locks the old file sees
    // that its inode differs from the one under the name, and opens again.
    if (m_fd >= 0) {
        ::unlink(m_path.constData());
        ::close(m_fd);
    }
}

void ignoreFileSizeSignal() {
    struct sigaction action {};
    // By default SIGXFSZ ends the process when a write passes the file size limit; once the signal
    // is ignored, the write fails with EFBIG instead.
    action.sa_handler = SIG_IGN;
    sigemptyset(&action.sa_mask);
    ::sigaction(SIGXFSZ, &action, nullptr);
}

bool appendWhole(const QString& path, const QByteArray& bytes, QString* reason,
                 const WriteCall& write) {
    struct stat st {};
    // O_APPEND makes every write land at the end, even with other writers. A missing file is
    // created with mode 0666 reduced by the umask.
    const int fd = openRegular(native(path), O_WRONLY | O_APPEND | O_CREAT, st, reason);
    if (fd < 0) {
        return false;
    }
    const int error = writeAll(fd, bytes.constData(), static_cast<size_t>(bytes.size()), write);
    // The file is cut back to its size at open. Example: at 100 bytes, with 40 of 60 bytes written
    // before the error, it goes back to 100.
    if (error != 0) {
        // Whatever part got in goes again, so the next line does not join a fragment.
        [[maybe_unused]] const int cut = ::ftruncate(fd, st.st_size);
        ::close(fd);
        return failErrno(reason, error);
    }
    if (const int closeError = closeChecked(fd); closeError != 0) {
        return failErrno(reason, closeError);
    }
    return true;
}

bool truncateFile(const QString& path, QString* reason) {
    struct stat st {};
    // Without O_TRUNC the open changes nothing; the truncation only happens after the regular-file
    // check.
    const int fd = openRegular(native(path), O_WRONLY | O_CREAT, st, reason);
    if (fd < 0) {
        return false;
    }
    if (::ftruncate(fd, 0) != 0) {
        const int error = errno;
        ::close(fd);
        return failErrno(reason, error);
    }
    if (const int closeError = closeChecked(fd); closeError != 0) {
        return failErrno(reason, closeError);
    }
    return true;
}

bool removeRegularFile(const QString& path, QString* reason) {
    const QByteArray name = native(path);
    struct stat st {};
    // A missing path goes on to unlink, whose ENOENT counts as success. stat follows a link, but
    // unlink removes the link itself.
    if (::stat(name.constData(), &st) == 0 && !S_ISREG(st.st_mode)) {
        return fail(reason, notRegularText(st));
    }
    return ::unlink(name.constData()) == 0 || errno == ENOENT ? true : failErrno(reason, errno);
}

bool createNewFile(const QString& path, const QByteArray& bytes, QString* reason) {
    const QByteArray name = native(path);
    // O_EXCL fails on anything already at the name, a link included; the new file is 0600.
    const int fd =
        ::open(name.constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOCTTY, 0600);
    if (fd < 0) {
        return failErrno(reason, errno);
    }
    int error = writeAll(fd, bytes.constData(), static_cast<size_t>(bytes.size()), {});
    const int closeError = closeChecked(fd);
    if (error == 0) {
        error = closeError;
    }
    // A partly written file is removed, so no half-written content remains under the name.
    if (error != 0) {
        ::unlink(name.constData());
        return failErrno(reason, error);
    }
    return true;
}

}  // namespace korvanel::platform
