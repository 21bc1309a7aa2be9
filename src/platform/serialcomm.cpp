// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/serialcomm.h"

#include "platform/serialports.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QFile>
#include <QFileInfo>

#include <cerrno>
#include <climits>
#include <cstring>

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

namespace korvanel::platform {

namespace {

QString systemText(int code) {
    return QString::fromLocal8Bit(std::strerror(code));
}

QString numbered(const QString& format, int code) {
    return format.arg(code).arg(systemText(code));
}

}  // namespace

CommError::CommError(const QString& text) : std::runtime_error(text.toStdString()), m_text(text) {}

SerialComm::SerialComm(SteadyClock& clock, QObject* parent) : QObject(parent), m_clock(clock) {
    // The input queue: a flood the receiver cannot keep up with waits in the system.
    m_port.setReadBufferSize(kInputQueue);
    connect(&m_port, &QSerialPort::readyRead, this, &SerialComm::onReadyRead);
    connect(&m_port, &QSerialPort::errorOccurred, this, &SerialComm::onError);
}

SerialComm::~SerialComm() {
    if (m_port.isOpen()) {
        ++m_opening;
        m_port.clear(QSerialPort::Output);
        closeDevice();
    }
}

void SerialComm::closeDevice() {
    // The serial port class removes its own lock file as it closes.
    m_port.close();
    if (m_ownLockFd >= 0) {
        QFile::remove(m_ownLockPath);
        ::close(m_ownLockFd);
        m_ownLockFd = -1;
        m_ownLockPath.clear();
    }
}

[[noreturn]] void SerialComm::failBusy(const QString& path) {
    throw CommError(QStringLiteral("Can't open specified device %1").arg(path) +
                    numbered(QStringLiteral(" (Error %1, %2)"), EBUSY));
}

void SerialComm::markDeviceOurs(const QString& path) {
    // Other serial programs respect a port that is flocked or whose lock file names a live
    // process; the exclusive mode alone does not stop root.
    if (::flock(m_port.handle(), LOCK_EX | LOCK_NB) != 0) {
        closeDevice();
        failBusy(path);
    }
    const QByteArray text = serialLockText(QCoreApplication::applicationPid());
    const QStringList locks = serialLockFilePaths(path);
    if (locks.isEmpty()) {
        return;
    }
    // The serial port class has just written its lock in a form that those programs may
    // not read; say the same in theirs. Its own descriptor stays open and locked, so no
    // other program takes the file for stale.
    const int fd = ::open(QFile::encodeName(locks.first()).constData(),
                          O_WRONLY | O_TRUNC | O_NOFOLLOW | O_CLOEXEC);
    if (fd >= 0) {
        [[maybe_unused]] const ssize_t n = ::write(fd, text.constData(), text.size());
        ::close(fd);
    }
    if (locks.size() < 2) {
        return;
    }
    // Programs that name the lock after the device's own file name look for this one.
    const QString own = locks.at(1);
    for (int attempt = 0; attempt < 2; ++attempt) {
        const int ownFd = ::open(QFile::encodeName(own).constData(),
                                 O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644);
        if (ownFd >= 0) {
            [[maybe_unused]] const ssize_t n = ::write(ownFd, text.constData(), text.size());
            ::flock(ownFd, LOCK_EX | LOCK_NB);
            m_ownLockFd = ownFd;
            m_ownLockPath = own;
            return;
        }
        if (errno != EEXIST || readSerialLock(own) != SerialLock::Stale) {
            break;
        }
        QFile::remove(own);
    }
    if (readSerialLock(own) == SerialLock::Held) {
        closeDevice();
        failBusy(path);
    }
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

void SerialComm::onError(QSerialPort::SerialPortError error) {
    // Read first: anything done here may overwrite it.
    m_lastErrno = errno;
    if ((error == QSerialPort::ReadError || error == QSerialPort::ResourceError) &&
        m_port.isOpen() && !m_lossPosted) {
        // The port keeps reporting a vanished device on every pass of the event loop; close
        // it on the next pass, outside the port's own notification.
        m_lossPosted = true;
        const quint64 opening = m_opening;
        QMetaObject::invokeMethod(
            this, [this, opening] { loseLine(opening); }, Qt::QueuedConnection);
    }
}

void SerialComm::loseLine(quint64 opening) {
    m_lossPosted = false;
    if (opening != m_opening || !m_port.isOpen()) {
        return;
    }
    ++m_opening;
    closeDevice();
    Q_EMIT lineLost();
}

[[noreturn]] void SerialComm::failOpen(const QString& path) {
    const QSerialPort::SerialPortError error = m_port.error();
    int code = m_lastErrno;
    m_port.clearError();
    // A lock held by another program leaves no system error of its own: the device is busy.
    if (error == QSerialPort::PermissionError && serialLockHeld(path)) {
        code = EBUSY;
    }
    if (error == QSerialPort::DeviceNotFoundError) {
        throw CommError(QStringLiteral("Specified device not found (%1).").arg(path));
    }
    if (error == QSerialPort::UnsupportedOperationError) {
        // The device opened but refused to act as a serial line.
        throw CommError(numbered(QStringLiteral("Error writing dcb (%1), %2"), code));
    }
    throw CommError(QStringLiteral("Can't open specified device %1").arg(path) +
                    numbered(QStringLiteral(" (Error %1, %2)"), code));
}

void SerialComm::holdModemLineInactive(const std::function<bool()>& set) {
    if (set()) {
        return;
    }
    // A pseudo-terminal has no modem lines; that is no error.
    if (m_port.error() == QSerialPort::UnsupportedOperationError) {
        m_port.clearError();
        return;
    }
    const int code = m_lastErrno;
    m_port.clearError();
    closeDevice();
    throw CommError(numbered(QStringLiteral("Error writing dcb (%1), %2"), code));
}

void SerialComm::Open() {
    if (IsOpen()) {
        throw CommError(QStringLiteral("Can't perform this operation while port is open"));
    }
    const QString path = devicePath();
    if (path.isEmpty() || QFileInfo(path).isDir()) {
        throw CommError(QStringLiteral("Specified device not found (%1).").arg(path));
    }
    if (serialLockHeld(path)) {
        failBusy(path);
    }
    removeStaleSerialLocks(path);
    m_port.setPortName(path);
    m_port.setBaudRate(QSerialPort::Baud1200);
    m_port.setDataBits(QSerialPort::Data8);
    m_port.setParity(QSerialPort::NoParity);
    m_port.setStopBits(QSerialPort::OneStop);
    m_port.setFlowControl(QSerialPort::NoFlowControl);
    m_lastErrno = 0;
    if (!m_port.open(QIODevice::ReadWrite)) {
        failOpen(path);
    }
    holdModemLineInactive([this] { return m_port.setDataTerminalReady(false); });
    holdModemLineInactive([this] { return m_port.setRequestToSend(false); });
    markDeviceOurs(path);
    ++m_opening;
    m_lossPosted = false;
}

int SerialComm::WriteBytes(const QByteArray& bytes) {
    if (!IsOpen()) {
        return 0;
    }
    // Waiting lets only what is queued already drain: bytes that could not fit into the
    // empty queue fail at once.
    if (m_port.bytesToWrite() + bytes.size() > kOutputQueue && bytes.size() <= kOutputQueue) {
        const QDeadlineTimer deadline(1000);
        while (m_port.bytesToWrite() + bytes.size() > kOutputQueue && !deadline.hasExpired()) {
            m_port.waitForBytesWritten(static_cast<int>(deadline.remainingTime()));
            if (m_port.error() == QSerialPort::TimeoutError) {
                m_port.clearError();
            }
        }
    }
    if (m_port.bytesToWrite() + bytes.size() > kOutputQueue) {
        throw CommError(QStringLiteral("Output buffer is full. Please check comm status."));
    }
    const qint64 queued = m_port.write(bytes);
    // Hand the bytes to the system's output queue now: the caller may block the event loop.
    m_port.flush();
    return static_cast<int>(qMax<qint64>(queued, 0));
}

void SerialComm::pull() {
    if (!m_port.isOpen()) {
        return;
    }
    // Bytes that arrived while the event loop was blocked are not in the port's buffer yet.
    m_port.waitForReadyRead(0);
    if (m_port.error() == QSerialPort::TimeoutError) {
        m_port.clearError();
    }
}

int SerialComm::ReadBytes(char* buffer, int capacity) {
    pull();
    if (!m_port.isOpen() || capacity <= 0) {
        return 0;
    }
    return static_cast<int>(qMax<qint64>(m_port.read(buffer, capacity), 0));
}

QByteArray SerialComm::ReadAvailable() {
    pull();
    if (!m_port.isOpen()) {
        return {};
    }
    return m_port.readAll();
}

void SerialComm::Close() {
    if (!m_port.isOpen()) {
        return;
    }
    ++m_opening;
    m_port.clear(QSerialPort::Output);
    closeDevice();
    m_clock.sleep(Milliseconds(kClosePauseMs));
}

void SerialComm::onReadyRead() {
    postDelivery();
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
    if (opening != m_opening || !m_port.isOpen()) {
        return;
    }
    if (m_delivering) {
        // One delivery at a time: this arrival is delivered when the running one ends.
        m_redeliver = true;
        return;
    }
    const qint64 count = m_port.bytesAvailable();
    if (count <= 0) {
        return;
    }
    m_delivering = true;
    m_redeliver = false;
    Q_EMIT RxChar(static_cast<int>(qMin<qint64>(count, INT_MAX)));
    m_delivering = false;
    if (m_redeliver && opening == m_opening && m_port.isOpen()) {
        m_redeliver = false;
        postDelivery();
    }
}

}  // namespace korvanel::platform
