// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/locations.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QStandardPaths>

#include <dlfcn.h>
#include <unistd.h>

namespace korvanel::platform {

namespace {

QString runningExecutable() {
    // The executable's path with links resolved through /proc. When /proc gives nothing, Qt's own
    // idea of the application file is used.
    const QString viaProc = QFileInfo(QStringLiteral("/proc/self/exe")).canonicalFilePath();
    if (!viaProc.isEmpty()) {
        return viaProc;
    }
    return QCoreApplication::applicationFilePath();
}

// The folder of the file this code was loaded from: the library in a private folder once
// installed, the executable itself when linked in.
QString codeFolder() {
    // The address of this static lies inside the loaded file that holds this code, so dladdr names
    // that file. An empty result means the lookup failed.
    static const char marker = 0;
    Dl_info info{};
    if (dladdr(&marker, &info) == 0 || !info.dli_fname) {
        return QString();
    }
    return QFileInfo(QFile::decodeName(info.dli_fname)).canonicalPath();
}

bool folderIsWritable(const QString& folder) {
    const QByteArray native = QFile::encodeName(folder);
    // Needs both write and search permission on the folder to create files in it, checked with the
    // real user id.
    return access(native.constData(), W_OK | X_OK) == 0;
}

QString baseWithoutExtension(const QString& path) {
    const QFileInfo info(path);
    const QString name = info.fileName();
    // "korvanel.bin" gives "korvanel", and "a.tar.gz" gives "a.tar". With dot > 0 required,
    // ".hidden" stays whole.
    const int dot = name.lastIndexOf(QLatin1Char('.'));
    const QString stem = dot > 0 ? name.left(dot) : name;
    return stem;
}

}  // namespace

Locations Locations::forRunningProgram() {
    const QString data = QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation) +
                         QStringLiteral("/Quillmark/Korvanel");
    const QString executable = runningExecutable();
    const QString code = codeFolder();
    // Installed when the code sits in a different folder from the executable, such as a library
    // beside other program files. If dladdr fails, the layout counts as side by side.
    const bool installed = !code.isEmpty() && code != QFileInfo(executable).canonicalPath();
    return Locations(executable, data, installed ? Layout::Installed : Layout::SideBySide);
}

Locations::Locations(const QString& executablePath, const QString& fallbackFolder, Layout layout)
    : m_executablePath(executablePath),
      m_executableFolder(QFileInfo(executablePath).absolutePath()) {
    // Data is kept beside the executable only for a side-by-side layout whose folder is writable.
    // Otherwise the fallback folder is created and used.
    if (layout == Layout::SideBySide && folderIsWritable(m_executableFolder)) {
        m_dataFolder = m_executableFolder;
    } else {
        m_dataFolder = fallbackFolder;
        QDir().mkpath(m_dataFolder);
    }
}

QString Locations::besideExecutable(const QString& extension) const {
    // For example, an executable at /opt/k/korvanel with ".ini" gives <data folder>/korvanel.ini.
    return m_dataFolder + QLatin1Char('/') + baseWithoutExtension(m_executablePath) + extension;
}

QString Locations::fileNamed(const QString& name) const {
    return m_dataFolder + QLatin1Char('/') + name;
}

QString Locations::helpPage() const {
    const QString name = baseWithoutExtension(m_executablePath) + QStringLiteral(".html");
    // Looks beside the executable first, then in the data folder reached from it through
    // KORVANEL_DATA_FROM_BIN. When neither exists, the path in the data folder is returned anyway.
    const QString shipped[] = {
        m_executableFolder + QLatin1Char('/') + name,
        QDir::cleanPath(m_executableFolder + QStringLiteral("/" KORVANEL_DATA_FROM_BIN "/") + name),
    };
    for (const QString& page : shipped) {
        if (QFileInfo::exists(page)) {
            return page;
        }
    }
    return m_dataFolder + QLatin1Char('/') + name;
}

}  // namespace korvanel::platform
