// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/devicewatch.h"

#include "platform/serialports.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <sys/stat.h>

namespace korvanel::platform {

namespace {

// The folder itself when it exists, else its nearest existing ancestor: a folder such as
// /dev/serial/by-id goes away with the last device in it.
QString nearestExistingFolder(QString folder) {
    // Each pass moves up one level, because absolutePath() of a path is its parent folder. When
    // the parent equals the folder itself, no ancestor is left and the result is empty. Example:
    // with "/dev/serial/by-id" and "/dev/serial" both gone, the loop ends at "/dev".
    while (!folder.isEmpty() && !QFileInfo(folder).isDir()) {
        const QString parent = QFileInfo(folder).absolutePath();
        if (parent == folder) {
            return {};
        }
        folder = parent;
    }
    return folder;
}

}  // namespace

DeviceReturnWatch::DeviceReturnWatch(Clock& clock, QObject* parent)
    : QObject(parent), m_settle(clock.timer(TimerMode::SingleShot, [this] { settled(); })) {
    // Only folders are ever added to the watcher, never the device path itself, so any entry
    // created or removed in a watched folder leads to look().
    connect(&m_watcher, &QFileSystemWatcher::directoryChanged, this, &DeviceReturnWatch::look);
}

void DeviceReturnWatch::start(const QString& portName) {
    // Clearing first drops the earlier port's folders, pending settle and retry count, so start()
    // can be called again for another port.
    stop();
    m_path = portPathAsNamed(portName);
    // An empty path leaves m_portName empty after stop(), so isWatching() is false and nothing is
    // watched.
    if (m_path.isEmpty()) {
        return;
    }
    m_portName = portName;
    m_sawAbsent = false;
    // The identity at start is the baseline: a device already present does not count as returned
    // until it vanishes or its identity changes.
    m_lastSeen = identity();
    // Sets up the folder watches and judges the current state at once, without waiting for a first
    // change.
    look();
}

void DeviceReturnWatch::stop() {
    m_settle->stop();
    const QStringList folders = m_watcher.directories();
    if (!folders.isEmpty()) {
        m_watcher.removePaths(folders);
    }
    m_portName.clear();
    m_path.clear();
    m_retries = 0;
}

// A folder standing at the path does not count as the device.
bool DeviceReturnWatch::present() const {
    const QFileInfo info(m_path);
    return info.exists() && !info.isDir();
}

QByteArray DeviceReturnWatch::identity() const {
    struct stat link {};
    struct stat node {};
    const QByteArray path = QFile::encodeName(m_path);
    // lstat describes the path itself (the link when it is one) and stat describes the node it
    // resolves to. Either failing, such as for a missing path or a dangling link, gives an empty
    // identity, which differs from any identity of a present device.
    if (::lstat(path.constData(), &link) != 0 || ::stat(path.constData(), &node) != 0) {
        return {};
    }
    QByteArray id;
    for (const long long part :
         {static_cast<long long>(link.st_ino), static_cast<long long>(link.st_ctim.tv_sec),
          static_cast<long long>(link.st_ctim.tv_nsec), static_cast<long long>(node.st_dev),
          static_cast<long long>(node.st_rdev), static_cast<long long>(node.st_ino),
          static_cast<long long>(node.st_ctim.tv_sec),
          static_cast<long long>(node.st_ctim.tv_nsec)}) {
        // Each number is followed by ':' so neighbouring values cannot run together; the text is
        // only compared for equality.
        id += QByteArray::number(part) + ':';
    }
    return id;
}

void DeviceReturnWatch::rearm() {
    QStringList wanted;
    const QFileInfo named(m_path);
    wanted.append(nearestExistingFolder(named.absolutePath()));
    // A link may stay while its target goes and comes back under the same name.
    if (named.isSymLink()) {
        wanted.append(nearestExistingFolder(QFileInfo(named.symLinkTarget()).absolutePath()));
    }
    // nearestExistingFolder gives empty when nothing exists. Those entries, and the duplicate when
    // link and target share a folder, are dropped before the comparison.
    wanted.removeAll(QString());
    wanted.removeDuplicates();
    const QStringList current = m_watcher.directories();
    // Only the difference is applied, so folders that stay wanted are not removed and added again.
    for (const QString& folder : current) {
        if (!wanted.contains(folder)) {
            m_watcher.removePath(folder);
        }
    }
    for (const QString& folder : wanted) {
        if (!current.contains(folder)) {
            m_watcher.addPath(folder);
        }
    }
}

void DeviceReturnWatch::look() {
    if (!isWatching()) {
        return;
    }
    // The watches are renewed on every change, because a deeper folder may have appeared or a
    // watched one vanished.
    rearm();
    if (!present()) {
        m_sawAbsent = true;
        // Absence cancels a running settle, so a device that flickers must stay present for a
        // whole kSettle after its last return.
        m_settle->stop();
        return;
    }
    // A running settle is not restarted by further changes. A fresh return resets the retry count.
    if ((m_sawAbsent || identity() != m_lastSeen) && !m_settle->isActive()) {
        m_retries = 0;
        m_settle->start(kSettle);
    }
}

void DeviceReturnWatch::settled() {
    if (!isWatching()) {
        return;
    }
    // The device went again before the settle ended: the wait goes on for the next return.
    if (!present()) {
        m_sawAbsent = true;
        return;
    }
    // From here on only a new disappearance and return counts (or a retry).
    m_sawAbsent = false;
    // The new baseline keeps the same node from counting as a return again.
    m_lastSeen = identity();
    Q_EMIT returned(m_portName);
}

void DeviceReturnWatch::retryLater() {
    // With two delays, the first call waits 2000 ms and the second 5000 ms. A third call does
    // nothing until look() starts a new settle or stop() resets the count.
    if (!isWatching() || m_retries >= kRetryDelays.size()) {
        return;
    }
    // The retry reuses the settle timer, so settled() checks the device again and emits returned()
    // if it is present.
    m_settle->start(kRetryDelays.at(m_retries));
    ++m_retries;
}

}  // namespace korvanel::platform
