#include "platform/serialports.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLockFile>
#include <QRegularExpression>
#include <QStandardPaths>

#include <algorithm>

#include <fcntl.h>
#include <unistd.h>

namespace korvanel::platform {

namespace {

constexpr int kMaxSystemPorts = 10;

// Digit runs compare by their value, everything else by character.
bool naturalLess(const QString& a, const QString& b) {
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
    return a.size() - i < b.size() - j;
}

bool isEmptyUartSlot(const QString& entry) {
    QFile type(entry + QStringLiteral("/type"));
    if (!type.open(QIODevice::ReadOnly)) {
        return false;
    }
    return type.readAll().trimmed() == "0";
}

}  // namespace

QString resolvePortPath(const QString& name) {
    static const QRegularExpression com(QStringLiteral("^COM([0-9]+)$"),
                                        QRegularExpression::CaseInsensitiveOption);
    QString path;
    const QRegularExpressionMatch match = com.match(name);
    bool numberOk = false;
    const int number = match.hasMatch() ? match.captured(1).toInt(&numberOk) : 0;
    if (numberOk && number >= 1) {
        path = QStringLiteral("/dev/ttyS") + QString::number(number - 1);
    } else if (name.startsWith(QLatin1Char('/'))) {
        path = name;
    } else {
        path = QStringLiteral("/dev/") + name;
    }
    const QString canonical = QFileInfo(path).canonicalFilePath();
    return canonical.isEmpty() ? QDir::cleanPath(path) : canonical;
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
        if (!QFileInfo::exists(entry + QStringLiteral("/device")) || isEmptyUartSlot(entry)) {
            continue;
        }
        ports.append(name);
    }
    std::sort(ports.begin(), ports.end(), naturalLess);
    if (ports.size() > kMaxSystemPorts) {
        ports.resize(kMaxSystemPorts);
    }
    return ports;
}

QString serialLockFilePath(const QString& devicePath) {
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
            return folder + fileName;
        }
    }
    return {};
}

bool serialLockHeld(const QString& devicePath) {
    const QString lockPath = serialLockFilePath(devicePath);
    // No lock file, no holder: spare the probe the lock's own file writes.
    if (lockPath.isEmpty() || !QFileInfo::exists(lockPath)) {
        return false;
    }
    QLockFile lock(lockPath);
    // Only a lock whose owner has died counts as stale, never one that is merely old
    // (another program's lock must not be broken).
    lock.setStaleLockTime(0);
    if (!lock.tryLock(0)) {
        return true;
    }
    lock.unlock();
    return false;
}

bool serialDeviceFree(const QString& name) {
    const QString path = resolvePortPath(name);
    if (serialLockHeld(path)) {
        return false;
    }
    const int fd =
        ::open(QFile::encodeName(path).constData(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd < 0) {
        return false;
    }
    ::close(fd);
    return true;
}

}  // namespace korvanel::platform
