// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "platform/clock.h"

#include <QByteArray>
#include <QObject>
#include <QString>
#include <QStringList>

#include <memory>
#include <stdexcept>
#include <vector>

class QSocketNotifier;

namespace korvanel::platform {

// An error of the serial component. Its text is shown in the standard error box.
class CommError : public std::runtime_error {
public:
    explicit CommError(const QString& text);
    QString text() const { return m_text; }

private:
    QString m_text;
};

// The serial port component: the modem's line at 1200 bit/s, 8N1, no flow control, DTR and
// RTS held inactive, used exclusively. Reads never wait; writes are queued. The received-
// characters event reaches its receiver on the GUI thread, one at a time, and only when at
// least one byte waits.
//
// The device is opened here, not through the toolkit's serial port class: that class takes a
// lock file of its own in the world-writable lock folder, and reading a file another user
// put there follows links and blocks on a FIFO, which froze the program for good. Every file
// here is opened without following a link and without blocking, and the lock files are
// written in the form other serial programs read (the owner's PID as ten characters and a
// newline), each held with flock() as the device is.
class SerialComm : public QObject {
    Q_OBJECT
public:
    static constexpr int kClosePauseMs = 300;
    static constexpr qint64 kInputQueue = 4096;
    static constexpr qint64 kOutputQueue = 2048;

    // The pause after a close is taken on `clock`.
    explicit SerialComm(SteadyClock& clock, QObject* parent = nullptr);
    ~SerialComm() override;

    bool IsOpen() const { return m_fd >= 0; }
    QString DeviceName() const { return m_deviceName; }
    // Refused with an error while the port is open.
    void setDeviceName(const QString& name);
    // The device path that DeviceName resolves to.
    QString devicePath() const;

    // Opens the device named by DeviceName; throws CommError.
    void Open();
    // Queues the bytes and returns at once; throws CommError when the queue stays full.
    int WriteBytes(const QByteArray& bytes);
    // Up to capacity bytes that have already arrived, without waiting for more.
    int ReadBytes(char* buffer, int capacity);
    // Every byte waiting now.
    QByteArray ReadAvailable();
    // Closes the device (unsent output is dropped) and then pauses; nothing when closed.
    // A close from within a delivery ends the deliveries of this opening at once.
    void Close();

Q_SIGNALS:
    // OnRxChar: count is the number of bytes waiting when the event was taken.
    void RxChar(int count);
    // The device went away while open (unplugged, the other end hung up). The port is
    // already closed when this arrives.
    void lineLost();

private:
    void onReadable();
    void onWritable();
    void postDelivery();
    void deliver(quint64 opening);
    void postLoss();
    void loseLine(quint64 opening);
    // Moves what the system holds for us into the input queue; false when the line is gone.
    bool pull();
    // Hands queued output to the system as far as it takes it.
    void flush();
    [[noreturn]] void failBusy(const QString& path);
    // Sets the line up: 1200 8N1, raw, no flow control, DTR and RTS inactive.
    void setUpLine();
    // Writes our lock files; throws and closes when another program holds the device.
    void takeLocks(const QString& path);
    // Closes the device and removes the lock files this program wrote.
    void closeDevice();

    SteadyClock& m_clock;
    QString m_deviceName = QStringLiteral("Com1");
    int m_fd = -1;
    std::unique_ptr<QSocketNotifier> m_readNotifier;
    std::unique_ptr<QSocketNotifier> m_writeNotifier;
    QByteArray m_input;
    QByteArray m_output;
    // Counts openings and closes, so that a delivery or a loss posted for one opening
    // never reaches the receiver after that opening has ended.
    quint64 m_opening = 0;
    bool m_deliveryPosted = false;
    bool m_delivering = false;
    bool m_redeliver = false;
    bool m_lossPosted = false;
    struct Lock {
        QString path;
        int fd = -1;
    };
    std::vector<Lock> m_locks;
};

}  // namespace korvanel::platform
