// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QByteArray>
#include <QFile>
#include <QString>

#include <fcntl.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace korvanel::test {

// Makes a file or folder refuse changes for as long as it lives. A read-only mode is
// enough for a normal user; root ignores modes, so there it is made immutable instead.
// isActive() is false when neither works (the test should then skip).
class ReadOnlyPath {
public:
    ReadOnlyPath(const QString& path, mode_t readOnlyMode, mode_t restoredMode)
        : m_path(QFile::encodeName(path)), m_restoredMode(restoredMode) {
        ::chmod(m_path.constData(), readOnlyMode);
        if (::geteuid() != 0) {
            m_active = true;
            return;
        }
        m_active = setImmutable(true);
    }
    ~ReadOnlyPath() {
        if (::geteuid() == 0 && m_active) {
            setImmutable(false);
        }
        ::chmod(m_path.constData(), m_restoredMode);
    }
    ReadOnlyPath(const ReadOnlyPath&) = delete;
    ReadOnlyPath& operator=(const ReadOnlyPath&) = delete;

    bool isActive() const { return m_active; }

private:
    bool setImmutable(bool on) {
        const int fd = ::open(m_path.constData(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
        if (fd < 0) {
            return false;
        }
        int flags = 0;
        bool ok = ::ioctl(fd, FS_IOC_GETFLAGS, &flags) == 0;
        if (ok) {
            flags = on ? (flags | FS_IMMUTABLE_FL) : (flags & ~FS_IMMUTABLE_FL);
            ok = ::ioctl(fd, FS_IOC_SETFLAGS, &flags) == 0;
        }
        ::close(fd);
        return ok;
    }

    QByteArray m_path;
    mode_t m_restoredMode;
    bool m_active = false;
};

// A folder that refuses new files and renames.
class ReadOnlyFolder : public ReadOnlyPath {
public:
    explicit ReadOnlyFolder(const QString& path) : ReadOnlyPath(path, 0555, 0755) {}
};

// A file that refuses to be written or emptied.
class ReadOnlyFile : public ReadOnlyPath {
public:
    explicit ReadOnlyFile(const QString& path) : ReadOnlyPath(path, 0444, 0644) {}
};

}  // namespace korvanel::test
