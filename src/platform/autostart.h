// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QString>
#include <QStringList>

namespace korvanel::platform {

// The program's entry in the desktop's autostart folder: a Desktop Entry file whose Exec
// line starts the program at log-in.
class AutostartEntry {
public:
    // $XDG_CONFIG_HOME/autostart/Tellwarden.desktop
    static QString defaultFilePath();

    explicit AutostartEntry(const QString& filePath = defaultFilePath());

    QString filePath() const { return m_filePath; }

    // The Exec value as stored (escapes of the file undone), empty when the file or the
    // key is missing.
    QString execValue() const;
    // The file exists and its Exec is not empty.
    bool isEnabled() const { return !execValue().trimmed().isEmpty(); }

    // Writes the file atomically with Exec starting the given program.
    bool enable(const QString& executablePath, QString* errorText = nullptr);
    // Removes the file; a missing file is no error.
    bool disable(QString* errorText = nullptr);

private:
    QString m_filePath;
};

// One argument of an Exec line, quoted so that blanks, quotes and the characters
// reserved by the Exec rules survive: "..." with ", `, $ and \ backslash-escaped, % doubled.
QString quoteExecArgument(const QString& argument);
// The value as it must be written into the file: the string escapes of the format applied
// on top (backslash doubled, control characters escaped).
QString escapeDesktopString(const QString& value);
QString unescapeDesktopString(const QString& raw);

}  // namespace korvanel::platform
