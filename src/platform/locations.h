// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QString>

namespace korvanel::platform {

// Decides where the files that live beside the executable go: the executable's folder
// when it can be written and is the program's own, otherwise the user's data folder.
class Locations {
public:
    enum class Layout {
        // The executable and its library side by side (the build tree, a copied pair).
        SideBySide,
        // Installed into a prefix, the library in a private folder: the executable's folder
        // is shared with other programs even where it can be written (root, a home prefix).
        Installed,
    };

    // Uses the running executable.
    static Locations forRunningProgram();
    Locations(const QString& executablePath, const QString& fallbackFolder,
              Layout layout = Layout::SideBySide);

    QString executablePath() const { return m_executablePath; }
    QString executableFolder() const { return m_executableFolder; }
    // The folder that holds the log and the program list.
    QString dataFolder() const { return m_dataFolder; }

    // The executable's file name with its extension replaced, in the data folder.
    QString besideExecutable(const QString& extension) const;
    // A named file in the data folder, such as "exec.lst".
    QString fileNamed(const QString& name) const;
    // The help page: shipped beside the executable or among the installed shared data, or
    // looked for in the data folder.
    QString helpPage() const;

private:
    QString m_executablePath;
    QString m_executableFolder;
    QString m_dataFolder;
};

}  // namespace korvanel::platform
