// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/settingsstore.h"

#include "platform/files.h"

#include <QFile>
#include <QStandardPaths>

#include <sys/stat.h>

namespace korvanel::platform {

namespace {

bool sameName(const QString& a, const QString& b) {
    return a.compare(b, Qt::CaseInsensitive) == 0;
}

bool isHexDigit(char c) {
    return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}

int hexValue(char c) {
    return c <= '9' ? c - '0' : (c | 0x20) - 'a' + 10;
}

// Names: "%XX" and "%UXXXX" stand for a character, a backslash for '/'.
QString unescapeKey(QByteArrayView key) {
    const QString decoded = QString::fromUtf8(key);
    QString result;
    qsizetype i = 0;
    while (i < decoded.size()) {
        const QChar ch = decoded.at(i);
        if (ch == QLatin1Char('\\')) {
            result += QLatin1Char('/');
            ++i;
            continue;
        }
        if (ch != QLatin1Char('%') || i == decoded.size() - 1) {
            result += ch;
            ++i;
            continue;
        }
        qsizetype first = i + 1;
        int digits = 2;
        if (decoded.at(first) == QLatin1Char('U')) {
            ++first;
            digits = 4;
        }
        bool ok = false;
        const ushort code =
            first + digits > decoded.size() ? 0 : decoded.mid(first, digits).toUShort(&ok, 16);
        if (!ok) {
            result += ch;
            ++i;
            continue;
        }
        result += QChar(code);
        i = first + digits;
    }
    return result;
}

QByteArray escapeKey(const QString& key) {
    static const char hex[] = "0123456789ABCDEF";
    QByteArray result;
    for (const QChar qch : key) {
        const char16_t ch = qch.unicode();
        if (ch == u'/') {
            result += '\\';
        } else if ((ch >= u'a' && ch <= u'z') || (ch >= u'A' && ch <= u'Z') ||
                   (ch >= u'0' && ch <= u'9') || ch == u'_' || ch == u'-' || ch == u'.') {
            result += static_cast<char>(ch);
        } else if (ch <= 0xFF) {
            result += '%';
            result += hex[ch / 16];
            result += hex[ch % 16];
        } else {
            result += "%U";
            for (int shift = 12; shift >= 0; shift -= 4) {
                result += hex[(ch >> shift) & 0xF];
            }
        }
    }
    return result;
}

// A value as the INI format holds it: blanks around it dropped unless quoted, double
// quotes group, backslash escapes; an unquoted comma makes a list. Texts of the form
// "@Type(...)" hold other types. Lists and other types are no strings: nullopt; with
// commasAsText, a list reads as its text, commas and all.
std::optional<QString> unescapeValue(QByteArrayView text, bool commasAsText = false) {
    QString result;
    bool inQuotes = false;
    bool quoted = false;
    qsizetype chopLimit = 0;
    qsizetype i = 0;
    const qsizetype n = text.size();
    auto skipBlanks = [&] {
        while (i < n && (text[i] == ' ' || text[i] == '\t')) {
            ++i;
        }
        chopLimit = result.size();
    };
    skipBlanks();
    while (i < n) {
        const char c = text[i];
        if (c == '\\') {
            ++i;
            if (i >= n) {
                break;
            }
            const char e = text[i++];
            static const char codes[][2] = {{'a', '\a'}, {'b', '\b'},  {'f', '\f'}, {'n', '\n'},
                                            {'r', '\r'}, {'t', '\t'},  {'v', '\v'}, {'"', '"'},
                                            {'?', '?'},  {'\'', '\''}, {'\\', '\\'}};
            bool simple = false;
            for (const auto& code : codes) {
                if (e == code[0]) {
                    result += QLatin1Char(code[1]);
                    simple = true;
                    break;
                }
            }
            if (!simple && e == 'x' && i < n && isHexDigit(text[i])) {
                char16_t value = 0;
                while (i < n && isHexDigit(text[i])) {
                    value = static_cast<char16_t>((value << 4) + hexValue(text[i++]));
                }
                result += QChar(value);
            } else if (!simple && e >= '0' && e <= '7') {
                char16_t value = static_cast<char16_t>(e - '0');
                while (i < n && text[i] >= '0' && text[i] <= '7') {
                    value = static_cast<char16_t>((value << 3) + (text[i++] - '0'));
                }
                result += QChar(value);
            }
            // Any other escaped character is dropped.
            chopLimit = result.size();
            continue;
        }
        if (c == '"') {
            ++i;
            quoted = true;
            inQuotes = !inQuotes;
            if (!inQuotes) {
                skipBlanks();
            }
            continue;
        }
        if (c == ',' && !inQuotes) {
            if (!commasAsText) {
                return std::nullopt;
            }
            result += QLatin1Char(',');
            ++i;
            continue;
        }
        qsizetype j = i + 1;
        while (j < n && text[j] != '\\' && text[j] != '"' && text[j] != ',') {
            ++j;
        }
        result += QString::fromUtf8(text.sliced(i, j - i));
        i = j;
    }
    if (!quoted) {
        while (result.size() > chopLimit &&
               (result.back() == QLatin1Char(' ') || result.back() == QLatin1Char('\t'))) {
            result.chop(1);
        }
    }
    if (result.startsWith(QLatin1Char('@'))) {
        if (result.startsWith(QLatin1String("@@"))) {
            return result.mid(1);
        }
        static const char* const types[] = {"@ByteArray(", "@String(", "@Variant(", "@DateTime(",
                                            "@Rect(",      "@Size(",   "@Point("};
        if (result.endsWith(QLatin1Char(')'))) {
            for (const char* type : types) {
                if (result.startsWith(QLatin1String(type))) {
                    return std::nullopt;
                }
            }
        }
        if (result == QLatin1String("@Invalid()")) {
            return std::nullopt;
        }
    }
    return result;
}

QByteArray escapeValue(const QString& value) {
    // A leading '@' would read as a type marker.
    const QString text = value.startsWith(QLatin1Char('@')) ? QLatin1Char('@') + value : value;
    QByteArray result;
    QString plain;  // ordinary characters, encoded together so that pairs stay whole
    auto escape = [&](const QByteArray& code) {
        result += plain.toUtf8();
        plain.clear();
        result += code;
    };
    bool needsQuotes = false;
    bool escapeNextIfHex = false;
    for (const QChar qch : text) {
        const char16_t ch = qch.unicode();
        if (ch == u';' || ch == u',' || ch == u'=') {
            needsQuotes = true;
        }
        if (escapeNextIfHex && ch < 0x80 && isHexDigit(static_cast<char>(ch))) {
            escape("\\x" + QByteArray::number(ch, 16));
            continue;
        }
        escapeNextIfHex = false;
        switch (ch) {
            case u'\0':
                escape("\\0");
                escapeNextIfHex = true;
                break;
            case u'\a':
                escape("\\a");
                break;
            case u'\b':
                escape("\\b");
                break;
            case u'\f':
                escape("\\f");
                break;
            case u'\n':
                escape("\\n");
                break;
            case u'\r':
                escape("\\r");
                break;
            case u'\t':
                escape("\\t");
                break;
            case u'\v':
                escape("\\v");
                break;
            case u'"':
                escape("\\\"");
                break;
            case u'\\':
                escape("\\\\");
                break;
            default:
                if (ch <= 0x1F) {
                    escape("\\x" + QByteArray::number(ch, 16));
                    escapeNextIfHex = true;
                } else {
                    plain += qch;
                }
        }
    }
    result += plain.toUtf8();
    if (needsQuotes || result.startsWith(' ') || result.endsWith(' ')) {
        result = '"' + result + '"';
    }
    return result;
}

QString sectionGroup(const QString& sectionName) {
    if (sameName(sectionName, QStringLiteral("general"))) {
        return QString();
    }
    if (sameName(sectionName, QStringLiteral("%general"))) {
        return sectionName.mid(1);
    }
    return sectionName;
}

QByteArray sectionHeader(const QString& group) {
    if (group.isEmpty()) {
        return QByteArrayLiteral("[General]");
    }
    if (sameName(group, QStringLiteral("general"))) {
        return "[%" + escapeKey(group) + ']';
    }
    return '[' + escapeKey(group) + ']';
}

}  // namespace

SettingsStore::SettingsStore(const QString& filePath) : m_filePath(filePath) {
    const FileRead file = readRegularFile(filePath);
    switch (file.status) {
        case FileRead::Missing:
            m_load = Load::Missing;
            break;
        case FileRead::NotRegular:
            // Writing it fails and says why.
            m_load = Load::Unreadable;
            m_loadReason = file.reason;
            break;
        case FileRead::Failed:
            m_load = Load::Unreadable;
            m_loadReason = file.reason;
            m_writeRefused =
                QStringLiteral("прежний файл не удалось прочитать (%1), он оставлен как есть")
                    .arg(file.reason);
            break;
        case FileRead::Read:
            m_load = Load::Read;
            parse(file.bytes);
            if (m_load == Load::Damaged) {
                keepCopy(file.bytes);
            }
            break;
    }
    if (m_sections.isEmpty()) {
        m_sections.append(Section{});
    }
}

SettingsStore::~SettingsStore() = default;

QString SettingsStore::defaultFilePath() {
    const QString config = QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation);
    return config + QStringLiteral("/Quillmark/Korvanel.conf");
}

void SettingsStore::parse(const QByteArray& bytes) {
    m_sections = {Section{}};
    qsizetype current = 0;
    qsizetype pos = 0;
    while (pos < bytes.size()) {
        qsizetype end = pos;
        while (end < bytes.size() && bytes[end] != '\n' && bytes[end] != '\r') {
            ++end;
        }
        const QByteArray line = bytes.sliced(pos, end - pos).trimmed();
        pos = end + 1;
        if (end + 1 < bytes.size() && bytes[end] == '\r' && bytes[end + 1] == '\n') {
            ++pos;
        }
        if (line.isEmpty()) {
            continue;
        }
        if (line.contains('\0')) {
            m_load = Load::Damaged;
            continue;
        }
        if (line.startsWith(';') || line.startsWith('#')) {
            m_sections[current].lines.append(Line{line, {}, {}, {}});
            continue;
        }
        if (line.startsWith('[')) {
            // A header without its bracket still names its section plainly enough.
            qsizetype close = line.indexOf(']');
            if (close < 0) {
                m_load = Load::Damaged;
                close = line.size();
            }
            const QString group = sectionGroup(unescapeKey(line.sliced(1, close - 1).trimmed()));
            sectionNamed(group);
            for (current = 0; !sameName(m_sections[current].name, group); ++current) {
            }
            continue;
        }
        const qsizetype equals = line.indexOf('=');
        const QString key = equals > 0 ? unescapeKey(line.first(equals).trimmed()) : QString();
        if (key.isEmpty()) {
            m_load = Load::Damaged;
            continue;
        }
        const QString& section = m_sections[current].name;
        const QString path = section.isEmpty() ? key : section + QLatin1Char('/') + key;
        const qsizetype slash = path.lastIndexOf(QLatin1Char('/'));
        Line entry{line, slash < 0 ? QString() : path.left(slash), path.mid(slash + 1),
                   unescapeValue(QByteArrayView(line).sliced(equals + 1))};
        m_sections[current].lines.append(std::move(entry));
    }
}

SettingsStore::Section& SettingsStore::sectionNamed(const QString& group) {
    for (Section& section : m_sections) {
        if (sameName(section.name, group)) {
            return section;
        }
    }
    m_sections.append(Section{group, {}});
    return m_sections.last();
}

void SettingsStore::keepCopy(const QByteArray& bytes) {
    QString reason;
    for (int n = 1; n <= 100; ++n) {
        const QString name = m_filePath + (n == 1 ? QStringLiteral(".damaged")
                                                  : QStringLiteral(".damaged-%1").arg(n));
        if (fileKind(name) != FileKind::Missing) {
            continue;
        }
        if (createNewFile(name, bytes, &reason)) {
            m_keptCopy = name;
            return;
        }
        if (fileKind(name) == FileKind::Missing) {
            break;  // not a name taken meanwhile: the folder refuses new files
        }
    }
    m_loadReason = reason.isEmpty() ? QStringLiteral("заняты все имена для копий") : reason;
    m_writeRefused = QStringLiteral(
                         "копию поврежденного файла сохранить не удалось (%1), поэтому он оставлен "
                         "как есть")
                         .arg(m_loadReason);
}

const SettingsStore::Line* SettingsStore::lineNamed(const QString& group,
                                                    const QString& name) const {
    // Of several spellings of one name the last one counts, as a later line overrides.
    const Line* match = nullptr;
    for (const Section& section : m_sections) {
        for (const Line& line : section.lines) {
            if (!line.name.isEmpty() && sameName(line.name, name) && sameName(line.group, group)) {
                match = &line;
            }
        }
    }
    return match;
}

QString SettingsStore::readString(const QString& group, const QString& name, bool* found) const {
    const Line* match = lineNamed(group, name);
    const bool isString = match && match->value.has_value();
    if (found) {
        *found = isString;
    }
    return isString ? *match->value : QString();
}

QString SettingsStore::readText(const QString& group, const QString& name, bool* found) const {
    const Line* match = lineNamed(group, name);
    std::optional<QString> text;
    if (match) {
        text = match->value
                   ? match->value
                   : unescapeValue(QByteArrayView(match->raw).sliced(match->raw.indexOf('=') + 1),
                                   true);
    }
    if (found) {
        *found = text.has_value();
    }
    return text.value_or(QString());
}

void SettingsStore::writeString(const QString& group, const QString& name, const QString& value) {
    Line entry{escapeKey(name) + '=' + escapeValue(value), group, name, value};
    Section& target = sectionNamed(group);
    target.name = group;
    bool placed = false;
    for (Section& section : m_sections) {
        for (qsizetype i = 0; i < section.lines.size();) {
            const Line& line = section.lines[i];
            if (line.name.isEmpty() || !sameName(line.name, name) || !sameName(line.group, group)) {
                ++i;
                continue;
            }
            if (!placed && &section == &target) {
                section.lines[i++] = entry;
                placed = true;
            } else {
                section.lines.removeAt(i);
            }
        }
    }
    if (!placed) {
        target.lines.append(std::move(entry));
    }
}

void SettingsStore::remove(const QString& group, const QString& name) {
    for (Section& section : m_sections) {
        section.lines.removeIf([&](const Line& line) {
            return !line.name.isEmpty() && sameName(line.name, name) && sameName(line.group, group);
        });
    }
}

QByteArray SettingsStore::text() const {
    QByteArray text;
    for (const Section& section : m_sections) {
        if (section.lines.isEmpty()) {
            continue;
        }
        if (!text.isEmpty()) {
            text += '\n';
        }
        text += sectionHeader(section.name) + '\n';
        for (const Line& line : section.lines) {
            text += line.raw + '\n';
        }
    }
    return text;
}

void SettingsStore::setOwnerOnly(bool ownerOnly) {
    m_ownerOnly = ownerOnly;
    struct stat info {};
    const QByteArray name = QFile::encodeName(m_filePath);
    if (ownerOnly && ::lstat(name.constData(), &info) == 0 && S_ISREG(info.st_mode) &&
        (info.st_mode & 077) != 0) {
        ::chmod(name.constData(), info.st_mode & 0700);
    }
}

bool SettingsStore::flush(QString* errorText) {
    QString reason = m_writeRefused;
    if (reason.isEmpty() && replaceFile(m_filePath, text(), &reason, m_ownerOnly)) {
        return true;
    }
    if (errorText) {
        *errorText =
            QStringLiteral("Не удалось записать настройки в файл %1: %2").arg(m_filePath, reason);
    }
    return false;
}

}  // namespace korvanel::platform
