// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/filewatch.h"

#include <QFile>
#include <QFileInfo>

#include <sys/stat.h>

namespace korvanel::platform {

FileWatch::FileWatch(Clock& clock, QObject* parent)
    : QObject(parent), m_settle(clock.timer(TimerMode::SingleShot, [this] { settled(); })) {
    connect(&m_watcher, &QFileSystemWatcher::fileChanged, this, &FileWatch::look);
    connect(&m_watcher, &QFileSystemWatcher::directoryChanged, this, &FileWatch::look);
}

void FileWatch::start(const QString& path) {
    stop();
    if (path.isEmpty()) {
        return;
    }
    m_path = QFileInfo(path).absoluteFilePath();
    m_told = identity();
    rearm();
}

void FileWatch::stop() {
    m_settle->stop();
    const QStringList watched = m_watcher.files() + m_watcher.directories();
    if (!watched.isEmpty()) {
        m_watcher.removePaths(watched);
    }
    m_path.clear();
    m_told.clear();
}

QByteArray FileWatch::identity() const {
    struct stat info {};
    if (::stat(QFile::encodeName(m_path).constData(), &info) != 0) {
        return {};
    }
    QByteArray id;
    for (const long long part :
         {static_cast<long long>(info.st_dev), static_cast<long long>(info.st_ino),
          static_cast<long long>(info.st_size), static_cast<long long>(info.st_mtim.tv_sec),
          static_cast<long long>(info.st_mtim.tv_nsec), static_cast<long long>(info.st_ctim.tv_sec),
          static_cast<long long>(info.st_ctim.tv_nsec)}) {
        id += QByteArray::number(part) + ':';
    }
    return id;
}

void FileWatch::rearm() {
    // The kernel's watch on a file follows its node: once another file has been renamed over
    // it, or it was removed, the name must be watched anew. The folder's watch sees the
    // renames and new files in it.
    const QString folder = QFileInfo(m_path).absolutePath();
    if (!m_watcher.directories().contains(folder) && QFileInfo(folder).isDir()) {
        m_watcher.addPath(folder);
    }
    if (!m_watcher.files().isEmpty()) {
        m_watcher.removePaths(m_watcher.files());
    }
    if (QFileInfo::exists(m_path)) {
        m_watcher.addPath(m_path);
    }
}

void FileWatch::look() {
    if (m_path.isEmpty()) {
        return;
    }
    rearm();
    // Every event of a burst puts the look off again, so that a file being written is read
    // once, when the writer is done.
    m_settle->start(kSettle);
}

void FileWatch::settled() {
    if (m_path.isEmpty()) {
        return;
    }
    const QByteArray now = identity();
    if (now == m_told) {
        return;
    }
    m_told = now;
    Q_EMIT changed();
}

}  // namespace korvanel::platform
