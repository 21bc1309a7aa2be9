// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/autostart.h"

#include "platform/files.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>

namespace korvanel::platform {

namespace {

// The only group this entry writes, and the only one execValue takes keys from.
const QString kGroup = QStringLiteral("[Desktop Entry]");

// Builds error text as "what path: reason", with the path in the platform's own separators.
QString failure(const QString& what, const QString& path, const QString& reason) {
    return QStringLiteral("%1 %2: %3").arg(what, QDir::toNativeSeparators(path), reason);
}

}  // namespace

// Lies under the user's generic config location, in its autostart folder.
QString AutostartEntry::defaultFilePath() {
    const QString config = QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation);
    return config + QStringLiteral("/autostart/Tellwarden.desktop");
}

AutostartEntry::AutostartEntry(const QString& filePath) : m_filePath(filePath) {}

// Returns the first Exec value of the [Desktop Entry] group, unescaped at the string level but
// still quoted; empty if the file cannot be opened or has no such key.
QString AutostartEntry::execValue() const {
    QFile file(m_filePath);
    if (!file.open(QIODevice::ReadOnly)) {
        return QString();
    }
    // Splitting on '\n' and chopping a trailing '\r' below lets files with CRLF line ends read the
    // same.
    const QStringList lines = QString::fromUtf8(file.readAll()).split(QLatin1Char('\n'));
    bool inGroup = false;
    for (QString line : lines) {
        if (line.endsWith(QLatin1Char('\r'))) {
            line.chop(1);
        }
        // A header starts a group; keys count only until the next header, and the comparison is
        // trimmed so spaces around the header still match.
        if (line.startsWith(QLatin1Char('['))) {
            inGroup = line.trimmed() == kGroup;
            continue;
        }
        if (!inGroup) {
            continue;
        }
        const int equals = line.indexOf(QLatin1Char('='));
        // Lines without '=' (blank or comment lines) are skipped, and the key is trimmed, so "Exec
        // = x" matches too.
        if (equals < 0 || line.left(equals).trimmed() != QStringLiteral("Exec")) {
            continue;
        }
        QString raw = line.mid(equals + 1);
        // Spaces after '=' are dropped, so a value's own leading space survives only as "\s",
        // which is why escapeDesktopString writes it that way.
        while (raw.startsWith(QLatin1Char(' ')) || raw.startsWith(QLatin1Char('\t'))) {
            raw.remove(0, 1);
        }
        return unescapeDesktopString(raw);
    }
    return QString();
}

// Creates the folder if needed and writes the whole entry over any older one; errorText may be
// null.
bool AutostartEntry::enable(const QString& executablePath, QString* errorText) {
    const QString folder = QFileInfo(m_filePath).absolutePath();
    if (!QDir().mkpath(folder)) {
        if (errorText) {
            *errorText = failure(QStringLiteral("Не удалось создать папку автозапуска"), folder,
                                 QStringLiteral("нет доступа"));
        }
        return false;
    }
    // Quoting comes first and string escaping second, so backslashes added by quoting are doubled:
    // /x$y becomes "/x\$y" and then "/x\\$y" in the file.
    const QString exec = escapeDesktopString(quoteExecArgument(executablePath));
    const QString text = kGroup +
                         QStringLiteral(
                             "\n"
                             "Type=Application\n"
                             "Version=1.0\n"
                             "Name=Korvanel\n"
                             "Comment=Сигнализация о входящих звонках\n"
                             "Exec=") +
                         exec +
                         QStringLiteral(
                             "\n"
                             "Terminal=false\n"
                             "X-GNOME-Autostart-enabled=true\n"
                             "X-LXQt-Need-Tray=true\n");
    QString reason;
    if (!replaceFile(m_filePath, text.toUtf8(), &reason)) {
        if (errorText) {
            *errorText =
                failure(QStringLiteral("Не удалось записать файл автозапуска"), m_filePath, reason);
        }
        return false;
    }
    return true;
}

// The error text is set only when removeRegularFile reports a failure.
bool AutostartEntry::disable(QString* errorText) {
    QString reason;
    if (removeRegularFile(m_filePath, &reason)) {
        return true;
    }
    if (errorText) {
        *errorText =
            failure(QStringLiteral("Не удалось удалить файл автозапуска"), m_filePath, reason);
    }
    return false;
}

// Wraps the argument in double quotes, puts a backslash before ", `, $ and \, and doubles '%' so
// it is not read as a field code: a%b becomes "a%%b".
QString quoteExecArgument(const QString& argument) {
    QString quoted;
    quoted.reserve(argument.size() + 8);
    quoted += QLatin1Char('"');
    for (const QChar c : argument) {
        if (c == QLatin1Char('"') || c == QLatin1Char('`') || c == QLatin1Char('$') ||
            c == QLatin1Char('\\')) {
            quoted += QLatin1Char('\\');
            quoted += c;
        } else if (c == QLatin1Char('%')) {
            quoted += QStringLiteral("%%");
        } else {
            quoted += c;
        }
    }
    quoted += QLatin1Char('"');
    return quoted;
}

QString escapeDesktopString(const QString& value) {
    QString escaped;
    escaped.reserve(value.size() + 8);
    for (qsizetype i = 0; i < value.size(); ++i) {
        const QChar c = value.at(i);
        if (c == QLatin1Char('\\')) {
            escaped += QStringLiteral("\\\\");
        } else if (c == QLatin1Char('\n')) {
            escaped += QStringLiteral("\\n");
        } else if (c == QLatin1Char('\t')) {
            escaped += QStringLiteral("\\t");
        } else if (c == QLatin1Char('\r')) {
            escaped += QStringLiteral("\\r");
        } else if (c == QLatin1Char(' ') && i == 0) {
            escaped += QStringLiteral("\\s");
        } else {
            escaped += c;
        }
    }
    return escaped;
}

// Reverses escapeDesktopString: for example \\$ becomes \$, which leaves the Exec-level quoting in
// place.
QString unescapeDesktopString(const QString& raw) {
    QString value;
    value.reserve(raw.size());
    for (qsizetype i = 0; i < raw.size(); ++i) {
        const QChar c = raw.at(i);
        // A lone backslash at the very end has nothing to escape and is kept as it is.
        if (c != QLatin1Char('\\') || i + 1 == raw.size()) {
            value += c;
            continue;
        }
        const QChar next = raw.at(++i);
        switch (next.unicode()) {
            case 's':
                value += QLatin1Char(' ');
                break;
            case 'n':
                value += QLatin1Char('\n');
                break;
            case 't':
                value += QLatin1Char('\t');
                break;
            case 'r':
                value += QLatin1Char('\r');
                break;
            case '\\':
                value += QLatin1Char('\\');
                break;
            // An unknown escape keeps both characters, so nothing in the value is lost.
            default:
                value += c;
                value += next;
                break;
        }
    }
    return value;
}

}  // namespace korvanel::platform
