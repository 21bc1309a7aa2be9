// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/settingsstore.h"

#include "platform/files.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>
#include <QStringDecoder>

#include <sys/stat.h>

#include <algorithm>
#include <iterator>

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
// quotes group, backslash escapes, a backslash before the line end continues the value on
// the next line. Qt's reader takes an unquoted comma for a list; here it is the character
// the user wrote, so that such a value reads as the text it is.
QString unescapeText(QByteArrayView text) {
    QString result;
    // One decoder for the whole value, as Qt's reader has: a character cut by an escape
    // joins up across it, and one cut off by the end is dropped.
    QStringDecoder fromUtf8(QStringDecoder::Utf8);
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
            // An escape cut off by the end of the text ends it as it stands.
            if (i >= n || (text[i] == 'x' && i + 1 >= n)) {
                return result;
            }
            const char e = text[i++];
            static const char codes[][2] = {{'a', '\a'}, {'b', '\b'},  {'f', '\f'}, {'n', '\n'},
                                            {'r', '\r'}, {'t', '\t'},  {'v', '\v'}, {'"', '"'},
                                            {'?', '?'},  {'\'', '\''}, {'\\', '\\'}};
            const auto* code = std::find_if(std::begin(codes), std::end(codes),
                                            [e](const char* entry) { return entry[0] == e; });
            if (code != std::end(codes)) {
                result += QLatin1Char((*code)[1]);
            } else if (e == 'x' && isHexDigit(text[i])) {
                char16_t value = 0;
                while (i < n && isHexDigit(text[i])) {
                    value = static_cast<char16_t>((value << 4) + hexValue(text[i++]));
                }
                result += QChar(value);
            } else if (e >= '0' && e <= '7') {
                char16_t value = static_cast<char16_t>(e - '0');
                while (i < n && text[i] >= '0' && text[i] <= '7') {
                    value = static_cast<char16_t>((value << 3) + (text[i++] - '0'));
                }
                result += QChar(value);
            } else if ((e == '\n' || e == '\r') && i < n && (text[i] == '\n' || text[i] == '\r') &&
                       text[i] != e) {
                // A continued line: its end goes, CR LF and LF CR as one.
                ++i;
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
            // Where Qt's reader would begin the next item of a list.
            result += QLatin1Char(',');
            quoted = false;
            ++i;
            chopLimit = result.size();
            continue;
        }
        qsizetype j = i + 1;
        while (j < n && text[j] != '\\' && text[j] != '"' && text[j] != ',') {
            ++j;
        }
        result += fromUtf8(text.sliced(i, j - i));
        i = j;
    }
    if (!quoted) {
        while (result.size() > chopLimit &&
               (result.back() == QLatin1Char(' ') || result.back() == QLatin1Char('\t'))) {
            result.chop(1);
        }
    }
    return result;
}

// How many arguments Qt's reader finds in "@Rect(1 2 3 4)" and its kind.
qsizetype argumentCount(const QString& text, qsizetype open) {
    qsizetype count = 0;
    for (qsizetype i = open + 1; i < text.size(); ++i) {
        if (text.at(i) == QLatin1Char(' ') || text.at(i) == QLatin1Char(')')) {
            ++count;
        }
    }
    return count;
}

// The text as a string, the way Qt's reader tells a string from the other types it
// writes as "@Type(...)"; nullopt for those.
std::optional<QString> stringValue(const QString& text) {
    if (!text.startsWith(QLatin1Char('@'))) {
        return text;
    }
    if (text.endsWith(QLatin1Char(')'))) {
        auto startsWith = [&](const char* prefix) {
            return text.startsWith(QLatin1String(prefix));
        };
        if (startsWith("@String(")) {
            return text.sliced(8).chopped(1);
        }
        if (startsWith("@ByteArray(") || startsWith("@Variant(") || startsWith("@DateTime(") ||
            text == QLatin1String("@Invalid()")) {
            return std::nullopt;
        }
        if ((startsWith("@Rect(") && argumentCount(text, 5) == 4) ||
            (startsWith("@Size(") && argumentCount(text, 5) == 2) ||
            (startsWith("@Point(") && argumentCount(text, 6) == 2)) {
            return std::nullopt;
        }
    }
    if (text.startsWith(QLatin1String("@@"))) {
        return text.mid(1);
    }
    return text;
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

bool isBlank(char c) {
    return c == ' ' || c == '\t';
}

QByteArrayView trimmedBlanks(QByteArrayView text) {
    while (!text.isEmpty() && isBlank(text.front())) {
        text = text.sliced(1);
    }
    while (!text.isEmpty() && isBlank(text.back())) {
        text.chop(1);
    }
    return text;
}

bool samePath(const QString& group, const QString& name, const SettingsStore::Line& line) {
    return line.kind == SettingsStore::Line::Entry && sameName(line.name, name) &&
           sameName(line.group, group);
}

// The key of a value as it stands in a line of the given section.
QString keyInSection(const QString& section, const QString& group, const QString& name) {
    QString rest = group;
    if (!section.isEmpty()) {
        rest = group.size() > section.size() ? group.mid(section.size() + 1) : QString();
    }
    return rest.isEmpty() ? name : rest + QLatin1Char('/') + name;
}

// Reads one line: what kind it is and, for a value, its name and text.
void classify(SettingsStore::Line& line, const QString& section, bool& damaged) {
    using Line = SettingsStore::Line;
    line.section = section;
    const QByteArrayView text = trimmedBlanks(line.raw);
    if (text.isEmpty()) {
        line.kind = Line::Blank;
        return;
    }
    if (text.front() == ';' || text.front() == '#') {
        line.kind = Line::Comment;
        return;
    }
    if (text.front() == '[') {
        // A header without its bracket still names its section plainly enough.
        qsizetype close = text.indexOf(']');
        if (close < 0) {
            damaged = true;
            close = text.size();
        }
        line.kind = Line::Section;
        line.section = sectionGroup(unescapeKey(trimmedBlanks(text.sliced(1, close - 1))));
        return;
    }
    const qsizetype equals = text.indexOf('=');
    const QByteArrayView keyText =
        equals > 0 ? trimmedBlanks(text.first(equals)) : QByteArrayView();
    const QString key = keyText.contains('\0') ? QString() : unescapeKey(keyText);
    if (key.isEmpty()) {
        line.kind = Line::Damaged;
        damaged = true;
        return;
    }
    const QString path = section.isEmpty() ? key : section + QLatin1Char('/') + key;
    const qsizetype slash = path.lastIndexOf(QLatin1Char('/'));
    line.kind = Line::Entry;
    line.group = slash < 0 ? QString() : path.left(slash);
    line.name = path.mid(slash + 1);
    // Blanks at the end belong to the value: a quote left open keeps them.
    const QByteArrayView valueText =
        QByteArrayView(line.raw).sliced(text.data() - line.raw.constData() + equals + 1);
    if (valueText.contains('\0')) {
        damaged = true;  // kept as it is, read as missing
        return;
    }
    line.value = stringValue(unescapeText(valueText));
}

}  // namespace

bool SettingsStore::Document::parse(const QByteArray& bytes) {
    m_lines.clear();
    m_bom.clear();
    QByteArrayView text(bytes);
    if (text.startsWith("\xef\xbb\xbf")) {
        m_bom = QByteArrayLiteral("\xef\xbb\xbf");
        text = text.sliced(3);
    }
    bool damaged = false;
    QString section;
    qsizetype pos = 0;
    const qsizetype n = text.size();
    while (pos < n) {
        const qsizetype start = pos;
        qsizetype first = start;
        while (first < n && isBlank(text[first])) {
            ++first;
        }
        const bool comment = first < n && (text[first] == ';' || text[first] == '#');
        // A backslash takes the next character with it, a line end too: the line goes on.
        qsizetype i = start;
        while (i < n && text[i] != '\n' && text[i] != '\r') {
            if (text[i] == '\\' && !comment && i + 1 < n) {
                const char escaped = text[i + 1];
                i += 2;
                if ((escaped == '\n' || escaped == '\r') && i < n &&
                    (text[i] == '\n' || text[i] == '\r') && text[i] != escaped) {
                    ++i;
                }
                continue;
            }
            ++i;
        }
        Line line;
        line.raw = text.sliced(start, i - start).toByteArray();
        qsizetype endLength = 0;
        if (i < n) {
            endLength = text[i] == '\r' && i + 1 < n && text[i + 1] == '\n' ? 2 : 1;
        }
        line.end = text.sliced(i, endLength).toByteArray();
        pos = i + endLength;
        classify(line, section, damaged);
        if (line.kind == Line::Section) {
            section = line.section;
        }
        m_lines.append(std::move(line));
    }
    return !damaged;
}

QByteArray SettingsStore::Document::text() const {
    QByteArray text = m_bom;
    for (const Line& line : m_lines) {
        text += line.raw + line.end;
    }
    return text;
}

QByteArray SettingsStore::Document::lineEnd() const {
    for (const Line& line : m_lines) {
        if (!line.end.isEmpty()) {
            return line.end;
        }
    }
    return QByteArrayLiteral("\n");
}

const SettingsStore::Line* SettingsStore::Document::find(const QString& group,
                                                         const QString& name) const {
    // Of several lines for one value the last one counts, as a later line overrides.
    for (auto it = m_lines.crbegin(); it != m_lines.crend(); ++it) {
        if (samePath(group, name, *it)) {
            return &*it;
        }
    }
    return nullptr;
}

void SettingsStore::Document::apply(const Change& change) {
    switch (change.kind) {
        case Change::Set:
            set(change.group, change.name, change.value);
            break;
        case Change::SetIfMissing:
            if (!find(change.group, change.name)) {
                set(change.group, change.name, change.value);
            }
            break;
        case Change::Remove:
            remove(change.group, change.name);
            break;
    }
}

void SettingsStore::Document::set(const QString& group, const QString& name, const QString& value) {
    auto entry = [&](const QString& section) {
        Line line;
        line.raw = escapeKey(keyInSection(section, group, name)) + '=' + escapeValue(value);
        line.kind = Line::Entry;
        line.section = section;
        line.group = group;
        line.name = name;
        line.value = value;
        return line;
    };
    // A value that is already there, in the form Qt's reader takes as meant, keeps its line
    // as it is spelt (its name too), and so does the file.
    for (qsizetype i = m_lines.size() - 1; i >= 0; --i) {
        if (samePath(group, name, m_lines[i])) {
            const QByteArray& raw = m_lines[i].raw;
            if (m_lines[i].value == value &&
                raw.sliced(raw.indexOf('=') + 1).trimmed() == escapeValue(value)) {
                return;
            }
            break;
        }
    }
    // The line that counts takes the new value, in the program's spelling; the lines it
    // overrode go.
    qsizetype last = -1;
    for (qsizetype i = m_lines.size() - 1; i >= 0; --i) {
        if (!samePath(group, name, m_lines[i])) {
            continue;
        }
        if (last < 0) {
            last = i;
            Line line = entry(m_lines[i].section);
            line.end = m_lines[i].end;
            m_lines[i] = std::move(line);
        } else {
            m_lines.removeAt(i);
        }
    }
    if (last >= 0) {
        return;
    }
    const QByteArray end = lineEnd();
    // A new value goes after the last line of the last section of its group ...
    qsizetype after = -1;
    for (qsizetype i = m_lines.size() - 1; i >= 0; --i) {
        const Line& line = m_lines[i];
        if (sameName(line.section, group) && line.kind != Line::Blank) {
            after = i;
            break;
        }
    }
    if (after >= 0) {
        if (m_lines[after].end.isEmpty()) {
            m_lines[after].end = end;
        }
        Line line = entry(m_lines[after].section);
        line.end = end;
        m_lines.insert(after + 1, std::move(line));
        return;
    }
    // ... or into a section of its own at the end.
    if (!m_lines.isEmpty()) {
        if (m_lines.last().end.isEmpty()) {
            m_lines.last().end = end;
        }
        if (m_lines.last().kind != Line::Blank) {
            Line blank;
            blank.end = end;
            blank.section = m_lines.last().section;
            m_lines.append(std::move(blank));
        }
    }
    Line header;
    header.raw = sectionHeader(group);
    header.end = end;
    header.kind = Line::Section;
    header.section = group;
    m_lines.append(std::move(header));
    Line line = entry(group);
    line.end = end;
    m_lines.append(std::move(line));
}

void SettingsStore::Document::remove(const QString& group, const QString& name) {
    m_lines.removeIf([&](const Line& line) { return samePath(group, name, line); });
}

SettingsStore::SettingsStore(const QString& filePath) : m_filePath(filePath) {
    const FileRead file = readRegularFile(filePath);
    switch (file.status) {
        case FileRead::Missing:
            m_load = Load::Missing;
            break;
        case FileRead::NotRegular:
        case FileRead::Failed:
            m_load = Load::Unreadable;
            m_loadReason = file.reason;
            break;
        case FileRead::Read:
            m_load = m_document.parse(file.bytes) ? Load::Read : Load::Damaged;
            break;
    }
}

SettingsStore::~SettingsStore() = default;

QString SettingsStore::defaultFilePath() {
    const QString config = QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation);
    return config + QStringLiteral("/Quillmark/Korvanel.conf");
}

QString SettingsStore::readString(const QString& group, const QString& name, bool* found) const {
    const Line* line = m_document.find(group, name);
    const bool isString = line && line->value.has_value();
    if (found) {
        *found = isString;
    }
    return isString ? *line->value : QString();
}

bool SettingsStore::holds(const QString& group, const QString& name) const {
    return m_document.find(group, name) != nullptr;
}

void SettingsStore::change(const Change& change) {
    m_document.apply(change);
    m_pending.append(change);
}

void SettingsStore::writeString(const QString& group, const QString& name, const QString& value) {
    change({Change::Set, group, name, value});
}

void SettingsStore::writeStringIfMissing(const QString& group, const QString& name,
                                         const QString& value) {
    change({Change::SetIfMissing, group, name, value});
}

void SettingsStore::remove(const QString& group, const QString& name) {
    change({Change::Remove, group, name, {}});
}

QByteArray SettingsStore::text() const {
    return m_document.text();
}

void SettingsStore::setOwnerOnly(bool ownerOnly) {
    m_ownerOnly = ownerOnly;
    struct stat info {};
    const QByteArray name = QFile::encodeName(m_filePath);
    if (ownerOnly && ::stat(name.constData(), &info) == 0 && S_ISREG(info.st_mode) &&
        (info.st_mode & 077) != 0) {
        ::chmod(name.constData(), info.st_mode & 0700);
    }
}

namespace {

QString lockFileFor(const QString& filePath) {
    const QFileInfo target(writeTarget(filePath));
    return target.absolutePath() + QStringLiteral("/.") + target.fileName() +
           QStringLiteral(".lock");
}

// Another instance writing the same file waits for this one at most so long.
constexpr int kLockWaitMs = 5000;

}  // namespace

void SettingsStore::reload() {
    const FileRead file = readRegularFile(m_filePath);
    Document document;
    if (file.status == FileRead::Read) {
        document.parse(file.bytes);
    } else if (file.status != FileRead::Missing) {
        return;
    }
    for (const Change& change : std::as_const(m_pending)) {
        document.apply(change);
    }
    m_document = std::move(document);
}

bool SettingsStore::flush(QString* errorText) {
    if (m_pending.isEmpty()) {
        return true;
    }
    auto fail = [&](const QString& reason) {
        if (errorText) {
            *errorText = QStringLiteral("Не удалось записать настройки в файл %1: %2")
                             .arg(m_filePath, reason);
        }
        return false;
    };
    // The file is read and written as one step, so that a second instance's changes are
    // in what this one writes, and its write in what the other reads.
    QDir().mkpath(QFileInfo(writeTarget(m_filePath)).absolutePath());
    const FileLock lock(lockFileFor(m_filePath), kLockWaitMs);
    // A writer killed since the start named its temporary file in the lock file; that line
    // goes with this lock, so its file goes now.
    removeInterruptedReplacements(m_filePath, lock);
    const FileRead file = readRegularFile(m_filePath);
    Document document;
    switch (file.status) {
        case FileRead::Missing:
            break;
        case FileRead::NotRegular:
            return fail(file.reason);
        case FileRead::Failed:
            return fail(
                QStringLiteral("прежний файл не удалось прочитать (%1), он оставлен как есть")
                    .arg(file.reason));
        case FileRead::Read:
            document.parse(file.bytes);
            break;
    }
    for (const Change& change : std::as_const(m_pending)) {
        document.apply(change);
    }
    const QByteArray bytes = document.text();
    const bool unchanged = file.status == FileRead::Read ? bytes == file.bytes : bytes.isEmpty();
    QString reason;
    if (!unchanged && !replaceFile(m_filePath, bytes, &reason, m_ownerOnly, nullptr, &lock)) {
        return fail(reason);
    }
    m_document = std::move(document);
    m_pending.clear();
    return true;
}

int SettingsStore::removeInterruptedWrites() {
    if (!QFileInfo(QFileInfo(writeTarget(m_filePath)).absolutePath()).isDir()) {
        return 0;
    }
    // Every writer holds the lock from its temporary file's creation to its rename, and
    // names the temporary in the lock file: a writer killed meanwhile leaves that name.
    const FileLock lock(lockFileFor(m_filePath), 0);
    return removeInterruptedReplacements(m_filePath, lock);
}

}  // namespace korvanel::platform
