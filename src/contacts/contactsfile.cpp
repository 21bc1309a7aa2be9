// SPDX-License-Identifier: GPL-3.0-or-later
#include "contacts/contactsfile.h"

#include "contacts/callername.h"
#include "platform/systeminfo.h"

#include <QBuffer>
#include <QIODevice>
#include <QStringDecoder>

#include <algorithm>
#include <optional>

namespace korvanel::contacts {

namespace {

// A longer line of a property we keep is no name or number: the card is malformed. Lines of
// the properties we skip (photos, keys) may be of any length; they are never held.
constexpr qsizetype kMaxLine = 64 * 1024;
constexpr qint64 kChunk = 16 * 1024;
// A file in UTF-16 is turned into UTF-8 whole first, so it is bounded more tightly.
constexpr qint64 kMaxUtf16Bytes = qint64(64) << 20;

// The file's physical lines, without their ends, with one line of look-ahead. A line longer
// than kMaxLine keeps only its head and is marked overlong.
class Lines {
public:
    explicit Lines(QIODevice& device) : m_device(device) {}

    // The next line; false at the end. When `keep` is false its bytes are not held.
    bool next(QByteArray& line, bool& overlong, bool keep = true) {
        if (m_peeked) {
            m_peeked = false;
            line = std::move(m_peek);
            overlong = m_peekOverlong;
            return true;
        }
        return read(line, overlong, keep);
    }
    // The line after the one last taken, left to be taken next.
    const QByteArray* peek() {
        if (!m_peeked) {
            m_peeked = read(m_peek, m_peekOverlong, true);
        }
        return m_peeked ? &m_peek : nullptr;
    }
    bool binary() const { return m_binary; }
    bool cut() const { return m_cut; }

private:
    bool read(QByteArray& line, bool& overlong, bool keep) {
        line.clear();
        overlong = false;
        bool any = false;
        while (!m_device.atEnd()) {
            if (m_read >= kMaxContactsBytes) {
                m_cut = true;
                break;
            }
            const QByteArray chunk = m_device.readLine(kChunk);
            if (chunk.isEmpty()) {
                break;
            }
            any = true;
            m_read += chunk.size();
            if (chunk.contains('\0')) {
                m_binary = true;
            }
            if (keep) {
                const qsizetype room = kMaxLine - line.size();
                line.append(chunk.first(std::min(room, chunk.size())));
                if (chunk.size() > room) {
                    overlong = true;
                    keep = false;
                }
            }
            if (chunk.endsWith('\n')) {
                break;
            }
        }
        while (line.endsWith('\n') || line.endsWith('\r')) {
            line.chop(1);
        }
        return any;
    }

    QIODevice& m_device;
    QByteArray m_peek;
    bool m_peeked = false;
    bool m_peekOverlong = false;
    bool m_binary = false;
    bool m_cut = false;
    qint64 m_read = 0;
};

// Text without a stated character set: UTF-8, else the Russian code page of older programs.
QString decodeText(QByteArrayView bytes) {
    QStringDecoder utf8(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    QString text = utf8.decode(bytes);
    if (!utf8.hasError()) {
        return text;
    }
    return platform::fromWindows1251(bytes.toByteArray()).value_or(QString::fromLatin1(bytes));
}

bool hasDigit(const QString& text) {
    for (const QChar c : text) {
        if (c.isDigit()) {
            return true;
        }
    }
    return false;
}

// The position of the first `separator` outside double quotes, or -1.
qsizetype unquotedIndexOf(QByteArrayView text, char separator, qsizetype from = 0) {
    bool quoted = false;
    for (qsizetype i = from; i < text.size(); ++i) {
        if (text[i] == '"') {
            quoted = !quoted;
        } else if (text[i] == separator && !quoted) {
            return i;
        }
    }
    return -1;
}

// ---- vCards ----------------------------------------------------------------------------

struct Property {
    QByteArray name;  // upper case, without its group ("item1.")
    QByteArray value;
    bool quotedPrintable = false;
    bool base64 = false;
    QByteArray charset;
};

QByteArray nameOf(QByteArrayView line) {
    qsizetype end = 0;
    while (end < line.size() && line[end] != ';' && line[end] != ':') {
        ++end;
    }
    QByteArrayView name = line.first(end).trimmed();
    if (const qsizetype dot = name.lastIndexOf('.'); dot >= 0) {
        name = name.sliced(dot + 1);
    }
    return name.toByteArray().toUpper();
}

bool isKept(const QByteArray& name) {
    return name == "BEGIN" || name == "END" || name == "FN" || name == "N" || name == "ORG" ||
           name == "TEL";
}

std::optional<Property> parseProperty(const QByteArray& line) {
    const qsizetype colon = unquotedIndexOf(line, ':');
    if (colon < 0) {
        return std::nullopt;
    }
    Property property;
    property.name = nameOf(line);
    property.value = line.sliced(colon + 1);
    const QByteArray head = line.first(colon);
    qsizetype at = unquotedIndexOf(head, ';');
    while (at >= 0) {
        const qsizetype next = unquotedIndexOf(head, ';', at + 1);
        QByteArray parameter = head.sliced(at + 1, (next < 0 ? head.size() : next) - at - 1);
        const qsizetype equals = parameter.indexOf('=');
        const QByteArray key =
            (equals < 0 ? parameter : parameter.first(equals)).trimmed().toUpper();
        QByteArray value = equals < 0 ? QByteArray() : parameter.sliced(equals + 1).trimmed();
        if (value.size() >= 2 && value.startsWith('"') && value.endsWith('"')) {
            value = value.sliced(1, value.size() - 2);
        }
        value = value.toUpper();
        if (key == "QUOTED-PRINTABLE" || (key == "ENCODING" && value == "QUOTED-PRINTABLE")) {
            property.quotedPrintable = true;
        } else if (key == "BASE64" || (key == "ENCODING" && (value == "B" || value == "BASE64"))) {
            property.base64 = true;
        } else if (key == "CHARSET") {
            property.charset = value;
        }
        at = next;
    }
    return property;
}

int hexValue(char c) {
    if (c >= '0' && c <= '9') {
        return c - '0';
    }
    if (c >= 'A' && c <= 'F') {
        return c - 'A' + 10;
    }
    if (c >= 'a' && c <= 'f') {
        return c - 'a' + 10;
    }
    return -1;
}

std::optional<QByteArray> fromQuotedPrintable(QByteArrayView text) {
    QByteArray bytes;
    bytes.reserve(text.size());
    for (qsizetype i = 0; i < text.size(); ++i) {
        if (text[i] != '=') {
            bytes.append(text[i]);
            continue;
        }
        if (i + 1 == text.size()) {
            break;  // a soft break at the very end
        }
        if (i + 2 >= text.size()) {
            return std::nullopt;
        }
        const int high = hexValue(text[i + 1]);
        const int low = hexValue(text[i + 2]);
        if (high < 0 || low < 0) {
            return std::nullopt;
        }
        bytes.append(static_cast<char>(high * 16 + low));
        i += 2;
    }
    return bytes;
}

std::optional<QString> valueText(const Property& property) {
    QByteArray bytes = property.value;
    if (property.quotedPrintable) {
        const auto decoded = fromQuotedPrintable(bytes);
        if (!decoded) {
            return std::nullopt;
        }
        bytes = *decoded;
    } else if (property.base64) {
        const auto decoded =
            QByteArray::fromBase64Encoding(bytes, QByteArray::AbortOnBase64DecodingErrors);
        if (!decoded) {
            return std::nullopt;
        }
        bytes = *decoded;
    }
    if (property.charset.isEmpty()) {
        return decodeText(bytes);
    }
    QStringDecoder decoder(property.charset.constData(), QStringDecoder::Flag::Stateless);
    if (!decoder.isValid()) {
        return std::nullopt;
    }
    QString text = decoder.decode(bytes);
    if (decoder.hasError()) {
        return std::nullopt;
    }
    return text;
}

// The components of a structured value (N, ORG), split at unescaped semicolons and with the
// text escapes undone; commas between several values become blanks.
QStringList components(const QString& value) {
    QStringList parts(1);
    for (qsizetype i = 0; i < value.size(); ++i) {
        const QChar c = value.at(i);
        if (c == QLatin1Char('\\') && i + 1 < value.size()) {
            const QChar escaped = value.at(++i);
            parts.last().append(escaped == QLatin1Char('n') || escaped == QLatin1Char('N')
                                    ? QChar(QLatin1Char('\n'))
                                    : escaped);
        } else if (c == QLatin1Char(';')) {
            parts.append(QString());
        } else if (c == QLatin1Char(',')) {
            parts.last().append(QLatin1Char(' '));
        } else {
            parts.last().append(c);
        }
    }
    return parts;
}

// FN: the text escapes undone; a comma is the name's own.
QString unescaped(const QString& value) {
    QString text;
    text.reserve(value.size());
    for (qsizetype i = 0; i < value.size(); ++i) {
        const QChar c = value.at(i);
        if (c == QLatin1Char('\\') && i + 1 < value.size()) {
            const QChar escaped = value.at(++i);
            text.append(escaped == QLatin1Char('n') || escaped == QLatin1Char('N')
                            ? QChar(QLatin1Char('\n'))
                            : escaped);
        } else {
            text.append(c);
        }
    }
    return text;
}

// N is family;given;additional;prefixes;suffixes; shown as phones show it: given names first.
QString nameFromN(const QString& value) {
    const QStringList parts = components(value);
    QStringList shown;
    for (const qsizetype i : {1, 2, 0}) {
        const QString part = parts.value(i).simplified();
        if (!part.isEmpty()) {
            shown << part;
        }
    }
    return shown.join(QLatin1Char(' '));
}

struct Card {
    QString formattedName;
    QString structuredName;
    QString organisation;
    QStringList numbers;
    bool malformed = false;
};

// A logical line: a physical one with its folded continuations (a leading blank or tab), and
// in quoted-printable values the soft breaks ('=' at the end) joined. Only the properties a
// card's name and numbers come from are held; the others (photos, keys) are passed over.
struct Logical {
    QByteArray line;
    bool kept = false;
    bool overlong = false;
    // A name and a value: a line without a colon is no property at all.
    bool colon = false;
};

bool nextProperty(Lines& lines, Logical& property) {
    QByteArray& line = property.line;
    do {
        if (!lines.next(line, property.overlong)) {
            return false;
        }
    } while (line.trimmed().isEmpty());
    property.kept = isKept(nameOf(line));
    const qsizetype colon = unquotedIndexOf(line, ':');
    property.colon = line.contains(':');
    const bool quotedPrintable =
        property.kept && colon > 0 && line.first(colon).toUpper().contains("QUOTED-PRINTABLE");
    while (const QByteArray* following = lines.peek()) {
        const bool folded =
            !following->isEmpty() && (following->front() == ' ' || following->front() == '\t');
        const bool softBreak = quotedPrintable && line.endsWith('=');
        if (!folded && !softBreak) {
            break;
        }
        const bool holding = property.kept && !property.overlong;
        // The continuation of a property we pass over is read only until its colon showed.
        QByteArray more;
        bool moreOverlong = false;
        lines.next(more, moreOverlong, holding || !property.colon);
        property.colon = property.colon || more.contains(':');
        if (!holding) {
            continue;
        }
        if (softBreak) {
            line.chop(1);
            line.append(more);
        } else {
            line.append(more.sliced(1));
        }
        property.overlong = moreOverlong || line.size() > kMaxLine;
    }
    return true;
}

void finishCard(Card& card, ContactsRead& read) {
    if (card.malformed) {
        ++read.skipped;
        return;
    }
    if (card.numbers.isEmpty()) {
        return;  // a contact without a telephone: nothing to look up
    }
    QString name = safeCallerName(card.formattedName);
    if (name.isEmpty()) {
        name = safeCallerName(card.structuredName);
    }
    if (name.isEmpty()) {
        name = safeCallerName(card.organisation);
    }
    if (name.isEmpty()) {
        ++read.skipped;
        return;
    }
    read.contacts.push_back({name, card.numbers});
}

void readVCards(Lines& lines, ContactsRead& read) {
    std::optional<Card> card;
    Logical logical;
    while (nextProperty(lines, logical)) {
        if (!logical.kept) {
            if (card && !logical.colon) {
                card->malformed = true;
            }
            continue;
        }
        const auto property = logical.overlong ? std::nullopt : parseProperty(logical.line);
        if (!property) {
            if (card) {
                card->malformed = true;
            }
            continue;
        }
        const QByteArray value = property->value.trimmed().toUpper();
        if (property->name == "BEGIN") {
            if (value == "VCARD") {
                if (card) {
                    ++read.skipped;  // the one before never ended
                }
                card.emplace();
            }
            continue;
        }
        if (!card) {
            continue;
        }
        if (property->name == "END") {
            if (value == "VCARD") {
                finishCard(*card, read);
                card.reset();
            }
            continue;
        }
        const auto text = valueText(*property);
        if (!text) {
            card->malformed = true;
            continue;
        }
        if (property->name == "FN") {
            if (card->formattedName.trimmed().isEmpty()) {
                card->formattedName = unescaped(*text);
            }
        } else if (property->name == "N") {
            card->structuredName = nameFromN(*text);
        } else if (property->name == "ORG") {
            card->organisation = components(*text).value(0);
        } else if (property->name == "TEL") {
            const QString number = text->trimmed();
            if (!number.isEmpty()) {
                card->numbers << number;
            }
        }
    }
    if (card) {
        ++read.skipped;  // cut off before its end
    }
}

// ---- number;name lines -----------------------------------------------------------------

QStringList csvFields(const QString& line) {
    char separator = 0;
    const QByteArray latin = line.toUtf8();
    for (const char candidate : {';', '\t', ','}) {
        if (unquotedIndexOf(latin, candidate) >= 0) {
            separator = candidate;
            break;
        }
    }
    QStringList fields(1);
    bool quoted = false;
    for (qsizetype i = 0; i < line.size(); ++i) {
        const QChar c = line.at(i);
        if (c == QLatin1Char('"')) {
            if (quoted && i + 1 < line.size() && line.at(i + 1) == QLatin1Char('"')) {
                fields.last().append(c);
                ++i;
            } else {
                quoted = !quoted;
            }
        } else if (!quoted && separator != 0 && c == QLatin1Char(separator)) {
            fields.append(QString());
        } else {
            fields.last().append(c);
        }
    }
    return fields;
}

void readCsv(Lines& lines, ContactsRead& read) {
    QByteArray line;
    bool first = true;
    bool overlong = false;
    while (lines.next(line, overlong)) {
        const QString text = decodeText(line).trimmed();
        if (overlong) {
            ++read.skipped;
            first = false;
            continue;
        }
        if (text.isEmpty() || text.startsWith(QLatin1Char('#'))) {
            continue;
        }
        const QStringList fields = csvFields(text);
        const QString number = fields.value(0).trimmed();
        const QString name = safeCallerName(fields.value(1));
        const bool heading = first && !hasDigit(number);
        first = false;
        if (heading) {
            continue;
        }
        if (!hasDigit(number) || name.isEmpty()) {
            ++read.skipped;
            continue;
        }
        read.contacts.push_back({name, {number}});
    }
}

ContactsRead readText(QIODevice& device) {
    ContactsRead read;
    static const QByteArray kBom = QByteArrayLiteral("\xef\xbb\xbf");
    if (device.peek(kBom.size()) == kBom) {
        device.skip(kBom.size());
    }
    const bool vcards = device.peek(64 * 1024).toUpper().contains("BEGIN:VCARD");
    Lines lines(device);
    if (vcards) {
        read.format = ContactsRead::Format::VCard;
        readVCards(lines, read);
    } else {
        read.format = ContactsRead::Format::Csv;
        readCsv(lines, read);
    }
    read.cut = lines.cut();
    if (lines.binary()) {
        read = ContactsRead();
        read.error = QStringLiteral("это не текстовый файл");
    } else if (read.contacts.empty()) {
        read.error = vcards ? QStringLiteral("в нем нет ни одной исправной карточки с номером")
                            : QStringLiteral("в нем нет ни одной строки \"номер;имя\"");
    }
    return read;
}

}  // namespace

ContactsRead readContacts(QIODevice& device) {
    const QByteArray head = device.peek(2);
    const bool littleEndian = head == QByteArrayLiteral("\xff\xfe");
    if (!littleEndian && head != QByteArrayLiteral("\xfe\xff")) {
        return readText(device);
    }
    const QByteArray bytes = device.read(kMaxUtf16Bytes);
    QStringDecoder decoder(littleEndian ? QStringDecoder::Utf16LE : QStringDecoder::Utf16BE);
    QByteArray utf8 = QString(decoder.decode(QByteArrayView(bytes).sliced(2))).toUtf8();
    QBuffer buffer(&utf8);
    buffer.open(QIODevice::ReadOnly);
    ContactsRead read = readText(buffer);
    read.cut = read.cut || !device.atEnd();
    return read;
}

}  // namespace korvanel::contacts
