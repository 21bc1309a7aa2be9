// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/serialcomm.h"

#include "platform/serialports.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QFile>
#include <QFileInfo>
#include <QSocketNotifier>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstring>
#include <utility>

#include <fcntl.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

namespace korvanel::platform {

namespace {

constexpr size_t kReadChunk = 1024;

QString systemText(int code) {
    return QString::fromLocal8Bit(std::strerror(code));
}

QString numbered(const QString& format, int code) {
    return format.arg(code).arg(systemText(code));
}

[[noreturn]] void failDcb(int code) {
    throw CommError(numbered(QStringLiteral("Error writing dcb (%1), %2"), code));
}

// Whether the other end of the line has gone (a hang-up, an unplugged device).
bool hungUp(int fd) {
    pollfd p{fd, POLLIN, 0};
    return ::poll(&p, 1, 0) > 0 && (p.revents & (POLLHUP | POLLERR | POLLNVAL)) != 0;
}

}  // namespace

CommError::CommError(const QString& text) : std::runtime_error(text.toStdString()), m_text(text) {}

SerialComm::SerialComm(SteadyClock& clock, QObject* parent) : QObject(parent), m_clock(clock) {}

SerialComm::~SerialComm() {
    if (IsOpen()) {
        ++m_opening;
        closeDevice();
    }
}

void SerialComm::closeDevice() {
    m_readNotifier.reset();
    m_writeNotifier.reset();
    if (m_fd >= 0) {
        // Unsent output is dropped, so the close never waits for the line to drain it.
        ::tcflush(m_fd, TCOFLUSH);
        ::ioctl(m_fd, TIOCNXCL);
        ::close(m_fd);
        m_fd = -1;
    }
    m_input.clear();
    m_output.clear();
    for (const Lock& lock : m_locks) {
        ::unlink(QFile::encodeName(lock.path).constData());
        ::close(lock.fd);
    }
    m_locks.clear();
}

[[noreturn]] void SerialComm::failBusy(const QString& path) {
    throw CommError(QStringLiteral("Can't open specified device %1").arg(path) +
                    numbered(QStringLiteral(" (Error %1, %2)"), EBUSY));
}

void SerialComm::setDeviceName(const QString& name) {
    if (IsOpen()) {
        throw CommError(QStringLiteral("Can't perform this operation while port is open"));
    }
    m_deviceName = name;
}

QString SerialComm::devicePath() const {
    return resolvePortPath(m_deviceName);
}

void SerialComm::setUpLine() {
    termios line{};
    if (::tcgetattr(m_fd, &line) != 0) {
        // Not a serial line at all (a FIFO, a file).
        failDcb(errno);
    }
    ::cfmakeraw(&line);
    line.c_cflag &= ~(CSIZE | PARENB | CSTOPB | CRTSCTS);
    line.c_cflag |= CS8 | CREAD | CLOCAL;
    line.c_iflag &= ~(IXON | IXOFF | IXANY | INPCK);
    // Reads return at once with what has arrived.
    line.c_cc[VMIN] = 0;
    line.c_cc[VTIME] = 0;
    if (::cfsetispeed(&line, B1200) != 0 || ::cfsetospeed(&line, B1200) != 0 ||
        ::tcsetattr(m_fd, TCSANOW, &line) != 0) {
        failDcb(errno);
    }
    // Nobody but root opens the device a second time.
    ::ioctl(m_fd, TIOCEXCL);
    int modemLines = TIOCM_DTR | TIOCM_RTS;
    // A pseudo-terminal has no modem lines; that is no error.
    if (::ioctl(m_fd, TIOCMBIC, &modemLines) != 0 && errno != ENOTTY && errno != EINVAL) {
        failDcb(errno);
    }
}

void SerialComm::takeLocks(const QString& path) {
    // Other serial programs respect a port that is flocked or whose lock file names a live
    // process; the exclusive mode alone does not stop root.
    if (::flock(m_fd, LOCK_EX | LOCK_NB) != 0) {
        failBusy(path);
    }
    const QByteArray text = serialLockText(QCoreApplication::applicationPid());
    for (const QString& lockPath : serialLockFilePaths(path)) {
        const QByteArray name = QFile::encodeName(lockPath);
        int fd = -1;
        for (int attempt = 0; attempt < 2 && fd < 0; ++attempt) {
            // A new file only: never a link, a FIFO or anything another user put there.
            fd = ::open(name.constData(),
                        O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC, 0644);
            if (fd < 0 && (errno != EEXIST || readSerialLock(lockPath) != SerialLock::Stale)) {
                break;
            }
            if (fd < 0) {
                ::unlink(name.constData());
            }
        }
        if (fd < 0) {
            if (readSerialLock(lockPath) != SerialLock::None) {
                failBusy(path);
            }
            // A lock folder we may not write in: the flock still marks the device.
            continue;
        }
        [[maybe_unused]] const ssize_t written = ::write(fd, text.constData(), text.size());
        // Held as long as the port is open, so that no program takes the file for stale.
        ::flock(fd, LOCK_EX | LOCK_NB);
        m_locks.push_back({lockPath, fd});
    }
}

void SerialComm::Open() {
    if (IsOpen()) {
        throw CommError(QStringLiteral("Can't perform this operation while port is open"));
    }
    const QString path = devicePath();
    const QFileInfo info(path);
    if (path.isEmpty() || !info.exists() || info.isDir()) {
        throw CommError(QStringLiteral("Specified device not found (%1).").arg(path));
    }
    if (serialLockHeld(path)) {
        failBusy(path);
    }
    removeStaleSerialLocks(path);
    // The path is the device itself (links resolved): one that has become a link since is
    // not followed, and nothing here waits for anything but the device.
    const int fd = ::open(QFile::encodeName(path).constData(),
                          O_RDWR | O_NOCTTY | O_NONBLOCK | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) {
        const int code = errno;
        if (code == ENOENT) {
            throw CommError(QStringLiteral("Specified device not found (%1).").arg(path));
        }
        throw CommError(QStringLiteral("Can't open specified device %1").arg(path) +
                        numbered(QStringLiteral(" (Error %1, %2)"), code));
    }
    m_fd = fd;
    try {
        takeLocks(path);
        setUpLine();
    } catch (const CommError&) {
        closeDevice();
        throw;
    }
    m_readNotifier = std::make_unique<QSocketNotifier>(m_fd, QSocketNotifier::Read);
    connect(m_readNotifier.get(), &QSocketNotifier::activated, this, &SerialComm::onReadable);
    m_writeNotifier = std::make_unique<QSocketNotifier>(m_fd, QSocketNotifier::Write);
    m_writeNotifier->setEnabled(false);
    connect(m_writeNotifier.get(), &QSocketNotifier::activated, this, &SerialComm::onWritable);
    ++m_opening;
    m_lossPosted = false;
}

void SerialComm::flush() {
    while (!m_output.isEmpty() && m_fd >= 0) {
        const ssize_t written = ::write(m_fd, m_output.constData(), size_t(m_output.size()));
        if (written > 0) {
            m_output.remove(0, written);
            continue;
        }
        if (written < 0 && errno == EINTR) {
            continue;
        }
        if (written < 0 && errno != EAGAIN) {
            // The line has gone: nothing more will go out.
            m_output.clear();
            postLoss();
        }
        break;
    }
    if (m_writeNotifier) {
        m_writeNotifier->setEnabled(!m_output.isEmpty());
    }
}

void SerialComm::onWritable() {
    flush();
}

int SerialComm::WriteBytes(const QByteArray& bytes) {
    if (!IsOpen()) {
        return 0;
    }
    // Waiting lets only what is queued already drain: bytes that could not fit into the
    // empty queue fail at once.
    if (m_output.size() + bytes.size() > kOutputQueue && bytes.size() <= kOutputQueue) {
        const QDeadlineTimer deadline(1000);
        while (IsOpen() && m_output.size() + bytes.size() > kOutputQueue &&
               !deadline.hasExpired()) {
            pollfd p{m_fd, POLLOUT, 0};
            ::poll(&p, 1, int(std::max<qint64>(deadline.remainingTime(), 0)));
            flush();
        }
    }
    if (!IsOpen()) {
        return 0;
    }
    if (m_output.size() + bytes.size() > kOutputQueue) {
        throw CommError(QStringLiteral("Output buffer is full. Please check comm status."));
    }
    m_output.append(bytes);
    // Hand the bytes to the system's output queue now: the caller may block the event loop.
    flush();
    return int(bytes.size());
}

bool SerialComm::pull() {
    if (m_fd < 0) {
        return true;
    }
    char chunk[kReadChunk];
    while (m_input.size() < kInputQueue) {
        const size_t room = std::min(sizeof chunk, size_t(kInputQueue - m_input.size()));
        const ssize_t got = ::read(m_fd, chunk, room);
        if (got > 0) {
            m_input.append(chunk, got);
            continue;
        }
        if (got < 0 && errno == EINTR) {
            continue;
        }
        if (got < 0 && errno != EAGAIN) {
            return false;
        }
        // Nothing waits (a raw line with no minimum says so with 0).
        break;
    }
    // A flood the receiver cannot keep up with waits in the system.
    if (m_readNotifier && !m_lossPosted) {
        m_readNotifier->setEnabled(m_input.size() < kInputQueue);
    }
    return true;
}

void SerialComm::onReadable() {
    const qsizetype before = m_input.size();
    // Readable with nothing to read: the other end has hung up, or the bytes were taken by
    // a read in between; only the first counts as a loss.
    if (!pull() || (m_input.size() == before && hungUp(m_fd))) {
        postLoss();
        return;
    }
    if (m_input.size() > before) {
        postDelivery();
    }
}

int SerialComm::ReadBytes(char* buffer, int capacity) {
    if (!pull()) {
        postLoss();
    }
    if (!IsOpen() || capacity <= 0) {
        return 0;
    }
    const int count = int(std::min<qsizetype>(capacity, m_input.size()));
    std::memcpy(buffer, m_input.constData(), size_t(count));
    m_input.remove(0, count);
    pull();
    return count;
}

QByteArray SerialComm::ReadAvailable() {
    if (!pull()) {
        postLoss();
    }
    QByteArray all = std::exchange(m_input, QByteArray());
    // Room again: what the system held back comes with the next delivery.
    if (m_readNotifier && !m_lossPosted) {
        m_readNotifier->setEnabled(true);
    }
    return all;
}

void SerialComm::Close() {
    if (!IsOpen()) {
        return;
    }
    ++m_opening;
    closeDevice();
    m_clock.sleep(Milliseconds(kClosePauseMs));
}

void SerialComm::postLoss() {
    if (!IsOpen() || m_lossPosted) {
        return;
    }
    // Close on the next pass of the event loop, outside the notification; no further
    // readiness of the dead line is heard meanwhile.
    m_lossPosted = true;
    if (m_readNotifier) {
        m_readNotifier->setEnabled(false);
    }
    const quint64 opening = m_opening;
    QMetaObject::invokeMethod(
        this, [this, opening] { loseLine(opening); }, Qt::QueuedConnection);
}

void SerialComm::loseLine(quint64 opening) {
    m_lossPosted = false;
    if (opening != m_opening || !IsOpen()) {
        return;
    }
    ++m_opening;
    closeDevice();
    Q_EMIT lineLost();
}

void SerialComm::postDelivery() {
    if (m_deliveryPosted) {
        return;
    }
    m_deliveryPosted = true;
    const quint64 opening = m_opening;
    QMetaObject::invokeMethod(
        this, [this, opening] { deliver(opening); }, Qt::QueuedConnection);
}

void SerialComm::deliver(quint64 opening) {
    m_deliveryPosted = false;
    if (opening != m_opening || !IsOpen()) {
        return;
    }
    if (m_delivering) {
        // One delivery at a time: this arrival is delivered when the running one ends.
        m_redeliver = true;
        return;
    }
    const qint64 count = m_input.size();
    if (count <= 0) {
        return;
    }
    m_delivering = true;
    m_redeliver = false;
    Q_EMIT RxChar(static_cast<int>(qMin<qint64>(count, INT_MAX)));
    m_delivering = false;
    if (m_redeliver && opening == m_opening && IsOpen()) {
        m_redeliver = false;
        postDelivery();
    }
}

}  // namespace korvanel::platform
