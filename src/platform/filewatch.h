// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "platform/clock.h"

#include <QByteArray>
#include <QFileSystemWatcher>
#include <QObject>
#include <QString>

#include <memory>

namespace korvanel::platform {

// Tells when a file has changed on disk, without polling: the file and its folder are watched
// through the kernel's file notifications, so that a file written in place, replaced by
// another renamed over it (as editors and synchronising programs save), removed, or made anew
// is noticed. A burst of changes is told once, after kSettle without further ones; changes in
// the folder that leave the file as it was (other files) tell nothing.
class FileWatch : public QObject {
    Q_OBJECT
public:
    static constexpr Milliseconds kSettle{300};

    explicit FileWatch(Clock& clock, QObject* parent = nullptr);

    // Starts watching the file at `path`, replacing any earlier watch; empty stops.
    void start(const QString& path);
    void stop();
    QString path() const { return m_path; }

Q_SIGNALS:
    // The file is not what it was when the watch started or last told a change: other
    // content, another file in its place, or gone.
    void changed();

private:
    void look();
    void settled();
    void rearm();
    // The file as it stands: its node, size and times; empty when it is not there.
    QByteArray identity() const;

    QFileSystemWatcher m_watcher;
    std::unique_ptr<Timer> m_settle;
    QString m_path;
    QByteArray m_told;
};

}  // namespace korvanel::platform
