#pragma once

#include <QString>

namespace korvanel::platform {

// Decides where the files that live beside the executable go: the executable's folder
// when it can be written, otherwise the user's data folder (an installed program).
class Locations {
public:
    // Uses the running executable.
    static Locations forRunningProgram();
    Locations(const QString& executablePath, const QString& fallbackFolder);

    QString executablePath() const { return m_executablePath; }
    QString executableFolder() const { return m_executableFolder; }
    // The folder that holds the log and the program list.
    QString dataFolder() const { return m_dataFolder; }

    // The executable's file name with its extension replaced, in the data folder.
    QString besideExecutable(const QString& extension) const;
    // A named file in the data folder, such as "exec.lst".
    QString fileNamed(const QString& name) const;
    // The help page: shipped beside the executable, or looked for in the data folder.
    QString helpPage() const;

private:
    QString m_executablePath;
    QString m_executableFolder;
    QString m_dataFolder;
};

}  // namespace korvanel::platform
