// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/serialports.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QStandardPaths>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <limits>

#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace korvanel::platform {

namespace {

constexpr int kMaxSystemPorts = 10;

// Digit runs compare by their value, everything else by character.
bool naturalLess(const QString& a, const QString& b) {
    // Compares two names position by position, and where both have a digit it reads the whole
    // digit run on each side as a number. For "ttyS2" against "ttyS10" the letters match, then 2 <
    // 10, so "ttyS2" sorts first. Runs of equal value, such as "01" and "1", count as equal and
    // comparing goes on after them.
    qsizetype i = 0;
    qsizetype j = 0;
    while (i < a.size() && j < b.size()) {
        if (a[i].isDigit() && b[j].isDigit()) {
            qsizetype ei = i;
            qsizetype ej = j;
            while (ei < a.size() && a[ei].isDigit()) {
                ++ei;
            }
            while (ej < b.size() && b[ej].isDigit()) {
                ++ej;
            }
            const unsigned long long na = a.mid(i, ei - i).toULongLong();
            const unsigned long long nb = b.mid(j, ej - j).toULongLong();
            if (na != nb) {
                return na < nb;
            }
            i = ei;
            j = ej;
            continue;
        }
        if (a[i] != b[j]) {
            return a[i] < b[j];
        }
        ++i;
        ++j;
    }
    // Once either name runs out, the one with fewer characters left is less: "ttyS" comes before
    // "ttyS0" because 0 < 1. Equal names give false, so a name is never less than itself.
    return a.size() - i < b.size() - j;
}

// Only a readable "type" file whose trimmed text is exactly "0" marks an empty slot. A missing or
// unreadable file keeps the entry as a port.
bool isEmptyUartSlot(const QString& entry) {
    QFile type(entry + QStringLiteral("/type"));
    if (!type.open(QIODevice::ReadOnly)) {
        return false;
    }
    return type.readAll().trimmed() == "0";
}

}  // namespace

// Worked cases: "com3" gives /dev/ttyS2, and "/dev//ttyUSB0" is cleaned to /dev/ttyUSB0. "COM0"
// fails the number >= 1 test and becomes /dev/COM0.
QString portPathAsNamed(const QString& name) {
    if (name.isEmpty()) {
        return {};
    }
    static const QRegularExpression com(QStringLiteral("^COM([0-9]+)$"),
                                        QRegularExpression::CaseInsensitiveOption);
    const QRegularExpressionMatch match = com.match(name);
    bool numberOk = false;
    // A COM number too large for int makes toInt fail, so the name falls through to the /dev forms
    // below.
    const int number = match.hasMatch() ? match.captured(1).toInt(&numberOk) : 0;
    if (numberOk && number >= 1) {
        return QStringLiteral("/dev/ttyS") + QString::number(number - 1);
    }
    if (name.startsWith(QLatin1Char('/'))) {
        return QDir::cleanPath(name);
    }
    return QDir::cleanPath(QStringLiteral("/dev/") + name);
}

QString resolvePortPath(const QString& name) {
    const QString path = portPathAsNamed(name);
    if (path.isEmpty()) {
        return {};
    }
    // canonicalFilePath is empty for a path that does not exist, so a device that is absent now
    // still gets its unresolved path.
    const QString canonical = QFileInfo(path).canonicalFilePath();
    return canonical.isEmpty() ? path : canonical;
}

QString ttyClassFolder() {
    const QString fromEnvironment = qEnvironmentVariable("KORVANEL_TTY_CLASS");
    return fromEnvironment.isEmpty() ? QStringLiteral("/sys/class/tty") : fromEnvironment;
}

QStringList systemSerialPorts(const QString& ttyClass) {
    const QDir folder(ttyClass);
    QStringList ports;
    const QStringList entries =
        folder.entryList(QDir::Dirs | QDir::Files | QDir::System | QDir::NoDotAndDotDot);
    for (const QString& name : entries) {
        const QString entry = folder.filePath(name);
        // An entry counts only with a "device" entry below it. Empty 8250 slots are then dropped
        // as well.
        if (!QFileInfo::exists(entry + QStringLiteral("/device")) || isEmptyUartSlot(entry)) {
            continue;
        }
        ports.append(name);
    }
    // Sorting comes before the cut, so the ten kept are the first ten in natural order and do not
    // depend on directory listing order.
    std::sort(ports.begin(), ports.end(), naturalLess);
    if (ports.size() > kMaxSystemPorts) {
        ports.resize(kMaxSystemPorts);
    }
    return ports;
}

// The first folder that is readable and either already holds this lock file or can be written
// decides where the locks are. For "/dev/pts/3" the paths are "LCK..pts_3" and "LCK..3" in that
// folder. For "/dev/ttyUSB0" both names agree, so there is one path.
QStringList serialLockFilePaths(const QString& devicePath) {
    // The same folders, in the same order, and the same file name as the serial port class
    // uses, so that both see one lock.
    const QStringList folders = {QStringLiteral("/var/lock"),
                                 QStringLiteral("/etc/locks"),
                                 QStringLiteral("/var/spool/locks"),
                                 QStringLiteral("/var/spool/uucp"),
                                 QStringLiteral("/tmp"),
                                 QStringLiteral("/var/tmp"),
                                 QStringLiteral("/var/lock/lockdev"),
                                 QStringLiteral("/run/lock"),
                                 QStandardPaths::writableLocation(QStandardPaths::TempLocation)};
    QString portName =
        devicePath.startsWith(QLatin1String("/dev/")) ? devicePath.mid(5) : devicePath;
    portName.replace(QLatin1Char('/'), QLatin1Char('_'));
    const QString fileName = QStringLiteral("/LCK..") + portName;
    for (const QString& folder : folders) {
        const QFileInfo info(folder);
        if (info.isReadable() && (QFile::exists(folder + fileName) || info.isWritable())) {
            QStringList paths{folder + fileName};
            const QString ownName = QFileInfo(devicePath).fileName();
            const QString ownPath = folder + QStringLiteral("/LCK..") + ownName;
            if (!ownName.isEmpty() && ownPath != paths.first()) {
                paths.append(ownPath);
            }
            return paths;
        }
    }
    // With no usable folder the list is empty, so serialLockHeld reports false and
    // removeStaleSerialLocks removes nothing.
    return {};
}

SerialLock readSerialLock(const QString& lockPath) {
    // O_NOFOLLOW makes a symbolic link fail to open, and O_NONBLOCK keeps a FIFO from blocking the
    // open. Any failure other than ENOENT counts as Held.
    const int fd = ::open(QFile::encodeName(lockPath).constData(),
                          O_RDONLY | O_NONBLOCK | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) {
        return errno == ENOENT ? SerialLock::None : SerialLock::Held;
    }
    struct stat info {};
    char bytes[64];
    ssize_t size = -1;
    // Only a regular file is read, and at most 64 bytes of it. A non-regular file leaves size at
    // -1 and an empty file gives 0; both count as Held.
    if (::fstat(fd, &info) == 0 && S_ISREG(info.st_mode)) {
        size = ::read(fd, bytes, sizeof bytes);
    }
    ::close(fd);
    if (size <= 0) {
        return SerialLock::Held;
    }
    const QByteArray text(bytes, size);
    qint64 pid = 0;
    // The first line may hold blanks and one to ten digits, so "      1234\n" reads as 1234.
    static const QRegularExpression asciiPid(QStringLiteral("^\\s*([0-9]{1,10})\\s*(\n|$)"));
    const QRegularExpressionMatch match = asciiPid.match(QString::fromLatin1(text));
    if (match.hasMatch()) {
        pid = match.captured(1).toLongLong();
    } else if (size == sizeof(qint32)) {
        qint32 binary = 0;
        std::memcpy(&binary, bytes, sizeof binary);
        pid = binary;
    }
    // Ten digits can exceed pid_t, and a binary value can be negative. Both, and zero, count as
    // Held.
    if (pid <= 0 || pid > std::numeric_limits<pid_t>::max()) {
        return SerialLock::Held;
    }
    // Signal 0 only tests whether the process exists. EPERM means it exists under another user, so
    // the lock is still held.
    const bool alive = ::kill(static_cast<pid_t>(pid), 0) == 0 || errno == EPERM;
    return alive ? SerialLock::Held : SerialLock::Stale;
}

bool serialLockHeld(const QString& devicePath) {
    const QStringList paths = serialLockFilePaths(devicePath);
    return std::any_of(paths.begin(), paths.end(), [](const QString& path) {
        return readSerialLock(path) == SerialLock::Held;
    });
}

// Only Stale files are removed. Held, unreadable and unparsable lock files stay.
void removeStaleSerialLocks(const QString& devicePath) {
    for (const QString& path : serialLockFilePaths(devicePath)) {
        if (readSerialLock(path) == SerialLock::Stale) {
            QFile::remove(path);
        }
    }
}

QByteArray serialLockText(qint64 pid) {
    // For pid 1234 this gives "      1234\n", which is 11 bytes and what readSerialLock's pattern
    // reads back. A longer PID is not cut.
    return QByteArray::number(pid).rightJustified(10, ' ') + '\n';
}

bool serialDeviceFree(const QString& name) {
    const QString path = resolvePortPath(name);
    // The cheap checks come first: an empty name, a folder, then the lock files, before the device
    // is opened at all.
    if (path.isEmpty() || QFileInfo(path).isDir() || serialLockHeld(path)) {
        return false;
    }
    const int fd =
        ::open(QFile::encodeName(path).constData(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd < 0) {
        return false;
    }
    // Some programs mark a port they use only with flock(); ours is a second open file, so
    // it meets this program's own lock too.
    const bool flocked = ::flock(fd, LOCK_EX | LOCK_NB) != 0 && errno == EWOULDBLOCK;
    ::close(fd);
    return !flocked;
}

}  // namespace korvanel::platform
