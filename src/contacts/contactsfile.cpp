// SPDX-License-Identifier: GPL-3.0-or-later
#include "contacts/contactsfile.h"

#include "contacts/callername.h"
#include "contacts/contactscsv.h"
#include "contacts/contactstext.h"

#include <QIODevice>
#include <QStringDecoder>

#include <algorithm>
#include <optional>

namespace korvanel::contacts {

namespace {

// The file is read in blocks of this size; a line is held up to Lines::kMaxLine.
constexpr qint64 kBlock = 64 * 1024;

// ---- vCards ----------------------------------------------------------------------------

struct Property {
    QByteArray name;  // upper case, without its group ("item1.")
    QByteArray value;
    // quotedPrintable is set by a bare QUOTED-PRINTABLE parameter or by ENCODING=QUOTED-PRINTABLE,
    // and base64 by BASE64, ENCODING=B or ENCODING=BASE64. The charset is kept upper case, and the
    // last CHARSET given wins.
    bool quotedPrintable = false;
    bool base64 = false;
    QByteArray charset;
};

// The name ends at the first ';' or ':', and everything up to its last dot is a group:
// "item1.TEL;TYPE=CELL:…" gives "TEL".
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

// These are the properties that mark a card's edges and give its name and numbers; nextProperty
// holds the bytes of these alone.
bool isKept(const QByteArray& name) {
    return name == "BEGIN" || name == "END" || name == "FN" || name == "N" || name == "ORG" ||
           name == "TEL";
}

std::optional<Property> parseProperty(const QByteArray& line) {
    // The colon is looked for outside quotes, so a quoted parameter value holding ':' does not end
    // the head.
    const qsizetype colon = unquotedIndexOf(line, ':');
    if (colon < 0) {
        return std::nullopt;
    }
    Property property;
    property.name = nameOf(line);
    property.value = line.sliced(colon + 1);
    const QByteArray head = line.first(colon);
    // Each parameter runs from an unquoted ';' to the next one or to the colon. Its key and value
    // are trimmed and upper-cased, and one pair of surrounding quotes comes off the value:
    // ";CHARSET=\"utf-8\"" gives "UTF-8".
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
        // A '=' as the very last byte is a soft break left at the end and is dropped. "=4" at the
        // end, or "=G1", fails the whole value, while "=41" gives the byte 0x41.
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
    // The transfer encoding is undone first, and the charset is then applied to the bytes it
    // gives. Either step failing leaves the property without text, which marks its card malformed.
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
    // A charset Qt does not know, or bytes not valid in it, give no text rather than a guess.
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
        // An escaped character is kept literally, and \n or \N become a line break.
        // "Петров;Иван,Сергей" gives "Петров" and "Иван Сергей", while "\;" stays a semicolon
        // inside its part.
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
    // Components are taken in the order 1, 2, 0: "Петров;Иван;Сергеевич;;" gives "Иван Сергеевич
    // Петров". Empty parts are left out, and prefixes and suffixes are never shown.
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
    // Set by any unreadable property of the card; finishCard then counts the card as skipped,
    // whatever else it holds.
    bool malformed = false;
};

// A logical line: a physical one with its continuations joined by the format's rules, for
// every property alike: folds (a leading blank or tab), quoted-printable soft breaks ('=' at
// the end) and, as 2.1 writers may leave them, base64 lines without a leading blank. Only the
// properties a card's name and numbers come from are held; the others (photos, addresses,
// notes) are passed over whole, however they are encoded.
struct Logical {
    QByteArray line;
    bool kept = false;
    // Set when the logical line ran over Lines::kMaxLine; its bytes are then incomplete, and
    // readVCards does not parse it.
    bool overlong = false;
    // A name and a value: a line without a colon is no property at all.
    bool colon = false;
};

bool isBase64Line(QByteArrayView line) {
    // An empty line passes this test too, so nextProperty checks for emptiness before asking.
    return std::all_of(line.begin(), line.end(), [](char c) {
        return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') ||
               c == '+' || c == '/' || c == '=' || c == ' ' || c == '\t';
    });
}

bool isCardEdge(QByteArrayView line) {
    const QByteArray text = line.trimmed().toByteArray().toUpper();
    return text == "END:VCARD" || text == "BEGIN:VCARD";
}

bool nextProperty(Lines& lines, Logical& property) {
    QByteArray& line = property.line;
    do {
        if (!lines.next(line, property.overlong)) {
            return false;
        }
    } while (line.trimmed().isEmpty());
    // Whether the property is kept is decided by the name on its first physical line alone.
    property.kept = isKept(nameOf(line));
    const qsizetype colon = unquotedIndexOf(line, ':');
    // A ':' anywhere, even inside quotes, makes the line a property; a missing one may still come
    // on a continuation.
    property.colon = colon >= 0 || line.contains(':');
    const QByteArray head = colon > 0 ? line.first(colon).toUpper() : QByteArray();
    // The encodings are found as substrings of the upper-cased head. A line whose colon is missing
    // or comes first has no head and so no encoding.
    const bool quotedPrintable = head.contains("QUOTED-PRINTABLE");
    const bool base64 = head.contains("BASE64") || head.contains("ENCODING=B");
    bool softBreak = quotedPrintable && line.endsWith('=');
    // The next line is joined when it is folded, when the text so far ends in a quoted-printable
    // soft break, or when it is bare base64 after a base64 head. Anything else starts the next
    // property.
    while (const QByteArray* following = lines.peek()) {
        const bool folded =
            !following->isEmpty() && (following->front() == ' ' || following->front() == '\t');
        const bool bareBase64 = base64 && !following->isEmpty() && isBase64Line(*following);
        // A card's end after a value that ends in '=' by mistake still ends the card.
        if ((!folded && !softBreak && !bareBase64) || isCardEdge(*following)) {
            break;
        }
        const bool holding = property.kept && !property.overlong;
        // The continuation of a property we pass over is held only as far as its colon and
        // soft breaks are told.
        QByteArray more;
        bool moreOverlong = false;
        lines.next(more, moreOverlong, holding || !property.colon || quotedPrintable);
        property.colon = property.colon || more.contains(':');
        const bool joinedSoftly = softBreak;
        softBreak = quotedPrintable && more.endsWith('=');
        if (!holding) {
            continue;
        }
        // The '=' of the soft break is chopped: "FN;QUOTED-PRINTABLE:ab=" followed by "cd" holds
        // "FN;QUOTED-PRINTABLE:abcd".
        if (joinedSoftly) {
            line.chop(1);
            line.append(more);
        } else if (folded) {
            line.append(more.sliced(1));
        } else {
            line.append(more);
        }
        // Once the line is over the bound, holding stops, so later continuations are read past
        // without growing it.
        property.overlong = moreOverlong || line.size() > Lines::kMaxLine;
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
    // The name is the first non-empty one of FN, N and ORG, each made safe first. A card with
    // numbers but none of these names is counted as skipped.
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
    while (!readEnough(read) && nextProperty(lines, logical)) {
        // A passed-over line matters only when it is inside a card and is no property at all; that
        // marks the card.
        if (!logical.kept) {
            if (card && !logical.colon) {
                card->malformed = true;
            }
            continue;
        }
        // A kept line too long to hold counts as unreadable, like one without a colon.
        const auto property = logical.overlong ? std::nullopt : parseProperty(logical.line);
        if (!property) {
            if (card) {
                card->malformed = true;
            }
            continue;
        }
        const QByteArray value = property->value.trimmed().toUpper();
        // BEGIN and END of anything but VCARD leave the open card as it is.
        if (property->name == "BEGIN") {
            if (value == "VCARD") {
                if (card) {
                    ++read.skipped;  // the one before never ended
                }
                card.emplace();
            }
            continue;
        }
        // Properties seen while no card is open are passed over.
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
            // The first FN with text wins, while a later N or ORG replaces an earlier one. Of ORG
            // only the first component is kept.
            if (card->formattedName.trimmed().isEmpty()) {
                card->formattedName = unescaped(*text);
            }
        } else if (property->name == "N") {
            card->structuredName = nameFromN(*text);
        } else if (property->name == "ORG") {
            card->organisation = components(*text).value(0);
        } else if (property->name == "TEL") {
            // Each non-empty TEL adds a number, in file order; repeats are kept as given.
            const QString number = text->trimmed();
            if (!number.isEmpty()) {
                card->numbers << number;
            }
        }
    }
    // When read.stopped is set, the open card was left unread by a bound and is not counted.
    if (card && !read.stopped) {
        ++read.skipped;  // cut off before its end
    }
}

// The head of a text file has no control characters but line ends, tabs and form feeds; a
// few in a row of them tell a binary file early.
bool looksBinary(QByteArrayView head) {
    // Only the first 8 KiB is judged. The head counts as binary with more than 8 such bytes and
    // more than one in 64 of its bytes; a full 8192-byte head needs at least 129.
    head = head.first(std::min<qsizetype>(head.size(), 8 * 1024));
    qsizetype controls = 0;
    for (const char c : head) {
        const auto byte = static_cast<unsigned char>(c);
        // Line ends, tab, form feed and 0x1a are allowed; other bytes below 0x20, and 0x7f, count.
        if ((byte < 0x20 && c != '\n' && c != '\r' && c != '\t' && c != '\f' && c != '\x1a') ||
            byte == 0x7f) {
            ++controls;
        }
    }
    return controls > 8 && controls * 64 > head.size();
}

ContactsRead readText(Lines& lines) {
    ContactsRead read;
    const QByteArrayView head = lines.head();
    if (lines.binary() || looksBinary(head)) {
        read.error = QStringLiteral("это не текстовый файл");
        return read;
    }
    // The format is chosen from the first 64 KiB of the head. "BEGIN:VCARD" anywhere there, in any
    // case, means vCards; anything else is read as CSV.
    const bool vcards = head.first(std::min<qsizetype>(head.size(), 64 * 1024))
                            .toByteArray()
                            .toUpper()
                            .contains("BEGIN:VCARD");
    if (vcards) {
        read.format = ContactsRead::Format::VCard;
        readVCards(lines, read);
        if (read.contacts.empty()) {
            read.error = QStringLiteral("в нем нет ни одной исправной карточки с номером");
        }
    } else {
        read.format = ContactsRead::Format::Csv;
        readCsv(lines, read);
    }
    // Checked again after reading. When it holds now, everything read is dropped and only the
    // error is kept.
    if (lines.binary()) {
        read = ContactsRead();
        read.error = QStringLiteral("это не текстовый файл");
    }
    return read;
}

}  // namespace

ContactsRead readContacts(QIODevice& device) {
    // Only a device with a known size is refused up front; a sequential one is read up to the
    // bound. The size is rounded up in the message, so 5 MB and one byte is told as 6 MB.
    if (!device.isSequential() && device.size() - device.pos() > kMaxContactsBytes) {
        ContactsRead read;
        read.error = QStringLiteral(
                         "он занимает %1 МБ, а читаются файлы до %2 МБ; в книге "
                         "столько контактов не бывает")
                         .arg((device.size() - device.pos() + (1 << 20) - 1) >> 20)
                         .arg(kMaxContactsBytes >> 20);
        return read;
    }
    // A file that grows while it is read is read as far as the bound.
    qint64 left = kMaxContactsBytes;
    bool cut = false;
    const auto block = [&device, &left, &cut] {
        // Once the budget is spent, an empty block ends the reading, and cut records whether the
        // device had more.
        if (left <= 0) {
            cut = cut || !device.atEnd();
            return QByteArray();
        }
        // Each block is at most kBlock and never more than what is left of the budget.
        QByteArray bytes = device.read(std::min(left, kBlock));
        left -= bytes.size();
        return bytes;
    };
    const QByteArray head = device.peek(3);
    // peek(3) leaves the bytes in place. Only a recognised byte order mark is skipped: 2 bytes for
    // UTF-16, 3 for UTF-8.
    const bool littleEndian = head.startsWith("\xff\xfe");
    ContactsRead read;
    if (littleEndian || head.startsWith("\xfe\xff")) {
        // Decoded block by block: the decoder carries a character split between two blocks.
        device.skip(2);
        QStringDecoder decoder(littleEndian ? QStringDecoder::Utf16LE : QStringDecoder::Utf16BE);
        Lines lines([&] {
            QByteArray text;
            // A block may decode to no text, such as one byte of a two-byte unit, so blocks are
            // read until text comes or the device ends. The budget counts UTF-16 bytes, not
            // decoded ones.
            while (text.isEmpty()) {
                const QByteArray bytes = block();
                if (bytes.isEmpty()) {
                    break;
                }
                // UTF-16 text is handed on as UTF-8, so Lines and the parsers see the same byte
                // form as for the other files.
                text = QString(decoder.decode(bytes)).toUtf8();
            }
            return text;
        });
        read = readText(lines);
    } else {
        if (head == QByteArrayLiteral("\xef\xbb\xbf")) {
            device.skip(3);
        }
        Lines lines(block);
        read = readText(lines);
    }
    read.cut = cut && read.error.isEmpty();
    return read;
}

}  // namespace korvanel::contacts
