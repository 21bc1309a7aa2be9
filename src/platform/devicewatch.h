// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "platform/clock.h"

#include <QFileSystemWatcher>
#include <QObject>
#include <QString>

#include <array>
#include <memory>

namespace korvanel::platform {

// Waits for a vanished serial device to come back, without polling: the folders on the way to
// the port's path are watched through the kernel's file notifications, and the device counts
// as back once its path has gone and been there again, or names a new device node, for the
// settle time (the system's own services look at a new device first).
class DeviceReturnWatch : public QObject {
    Q_OBJECT
public:
    static constexpr Milliseconds kSettle{1000};
    // The further tries after a return whose device could not be taken yet (the system's
    // services may still hold it); after them only the next return counts.
    static constexpr std::array<Milliseconds, 2> kRetryDelays{Milliseconds(2000),
                                                              Milliseconds(5000)};

    explicit DeviceReturnWatch(Clock& clock, QObject* parent = nullptr);

    // Starts waiting for the device of a port name (as chosen), replacing any earlier wait.
    void start(const QString& portName);
    void stop();
    bool isWatching() const { return !m_portName.isEmpty(); }
    QString portName() const { return m_portName; }

    // The device came back but could not be taken: try once more a little later, while
    // tries remain; otherwise wait for the next return.
    void retryLater();

Q_SIGNALS:
    // The device has come back and settled. The wait goes on until stop().
    void returned(const QString& portName);

private:
    void rearm();
    void look();
    void settled();
    bool present() const;
    // What the path is now: the link and the node behind it, with their creation times, so
    // that a node removed and made again between two looks still counts as new.
    QByteArray identity() const;

    QFileSystemWatcher m_watcher;
    std::unique_ptr<Timer> m_settle;
    QString m_portName;
    QString m_path;
    bool m_sawAbsent = false;
    QByteArray m_lastSeen;
    size_t m_retries = 0;
};

}  // namespace korvanel::platform
