// SPDX-License-Identifier: GPL-3.0-or-later
#include "monitor/callerid.h"

#include "monitor/ringlines.h"

#include <QByteArray>
#include <QRegularExpression>
#include <QStringDecoder>

namespace korvanel::monitor {

namespace {

// Longer lines are not what a modem reports of a caller.
constexpr qsizetype kMaxLine = 200;
constexpr qsizetype kMaxNumber = 32;
constexpr unsigned char kSingleDataMessage = 0x04;
constexpr unsigned char kMultipleDataMessage = 0x80;

bool hasControlBytes(QByteArrayView bytes) {
    for (const char c : bytes) {
        const auto u = static_cast<unsigned char>(c);
        if (u < 0x20 || u == 0x7f) {
            return true;
        }
    }
    return false;
}

bool allDigits(QByteArrayView bytes, qsizetype length) {
    if (bytes.size() != length) {
        return false;
    }
    for (const char c : bytes) {
        if (c < '0' || c > '9') {
            return false;
        }
    }
    return true;
}

// A name in ASCII, UTF-8 or, as Russian exchanges may send it, windows-1251.
std::optional<QString> decodeName(QByteArrayView bytes) {
    // The bytes are bounded by the line or the message; the name is cut once decoded, so
    // that a long one still tells who calls.
    if (bytes.isEmpty() || hasControlBytes(bytes)) {
        return std::nullopt;
    }
    QStringDecoder utf8(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    QString text = utf8.decode(bytes);
    if (utf8.hasError()) {
        QStringDecoder cp1251("windows-1251");
        text = cp1251.isValid() ? cp1251.decode(bytes) : QString::fromLatin1(bytes);
    }
    if (!isSafeCallerText(text)) {
        return std::nullopt;
    }
    return cutCallerName(text.trimmed()).trimmed();
}

// The words and letters that stand for a number that cannot be told: withheld by the caller
// ("P" private) or not available (out of area, an exchange that sends none).
std::optional<CallerInfo::Number> absenceOf(QByteArrayView value) {
    static const QRegularExpression withheld(QStringLiteral("^(P|Restricted|Private|Anonymous)$"),
                                             QRegularExpression::CaseInsensitiveOption);
    static const QRegularExpression unavailable(
        QStringLiteral("^(O|Unavailable|Out of area|Out-of-area)$"),
        QRegularExpression::CaseInsensitiveOption);
    const QString text = QString::fromLatin1(value.trimmed());
    if (withheld.match(text).hasMatch()) {
        return CallerInfo::Number::Withheld;
    }
    if (unavailable.match(text).hasMatch()) {
        return CallerInfo::Number::OutOfArea;
    }
    return std::nullopt;
}

bool setNumber(CallerReport& report, QByteArrayView value) {
    if (const auto absent = absenceOf(value)) {
        report.kind = absent;
        return true;
    }
    const auto number = checkedNumber(value);
    if (!number) {
        return false;
    }
    report.kind = CallerInfo::Number::Known;
    report.number = *number;
    return true;
}

bool setName(CallerReport& report, QByteArrayView value) {
    // A word ("Unavailable", "Private") tells why there is no name and is kept as the line
    // gives it; a one-letter code tells a reader nothing.
    if (absenceOf(value) && value.trimmed().size() == 1) {
        report.name = QString();
        return true;
    }
    report.name = decodeName(value);
    return report.name.has_value();
}

std::optional<QByteArray> fromHex(QByteArrayView text) {
    QByteArray digits;
    digits.reserve(text.size());
    for (const char c : text) {
        if (c == ' ') {
            continue;
        }
        const bool hex = (c >= '0' && c <= '9') || (c >= 'A' && c <= 'F') || (c >= 'a' && c <= 'f');
        if (!hex) {
            return std::nullopt;
        }
        digits.append(c);
    }
    if (digits.size() < 6 || digits.size() % 2 != 0) {
        return std::nullopt;
    }
    return QByteArray::fromHex(digits);
}

// Date and time as MMDDhhmm.
bool setDateTime(CallerReport& report, QByteArrayView value) {
    if (!allDigits(value, 8)) {
        return false;
    }
    report.date = QString::fromLatin1(value.first(4));
    report.time = QString::fromLatin1(value.sliced(4));
    return true;
}

// Reads the parameters of a multiple data message (type, length, value, ...) into the report.
// False when they run past the end or a value is malformed.
bool readParameters(QByteArrayView body, CallerReport& report) {
    for (qsizetype at = 0; at < body.size();) {
        if (at + 2 > body.size()) {
            return false;
        }
        const unsigned char parameter = static_cast<unsigned char>(body[at]);
        const qsizetype size = static_cast<unsigned char>(body[at + 1]);
        if (at + 2 + size > body.size()) {
            return false;
        }
        const QByteArrayView value = body.sliced(at + 2, size);
        at += 2 + size;
        bool ok = true;
        switch (parameter) {
            case 0x01:  // date and time
                ok = setDateTime(report, value);
                break;
            case 0x02:  // the calling number
                ok = setNumber(report, value);
                break;
            case 0x03:  // the dialable directory number
                if (!report.kind) {
                    ok = setNumber(report, value);
                    report.directoryNumber = ok;
                }
                break;
            case 0x04:  // why there is no number
                report.kind = absenceOf(value);
                ok = report.kind.has_value();
                break;
            case 0x07:  // the name
                ok = setName(report, value);
                break;
            case 0x08:  // why there is no name
                report.name = QString();
                break;
            default:  // parameters of no use here
                break;
        }
        if (!ok) {
            return false;
        }
    }
    return true;
}

bool carriesSomething(const CallerReport& report) {
    return report.kind || report.name || report.date || report.time;
}

// The fields of a list of values in the form modems use for extended reports: separated by
// commas, each perhaps in double quotes (which may hold commas).
QList<QByteArray> listFields(QByteArrayView text) {
    QList<QByteArray> fields{QByteArray()};
    bool quoted = false;
    for (const char c : text) {
        if (c == '"') {
            quoted = !quoted;
        } else if (c == ',' && !quoted) {
            fields.append(QByteArray());
        } else {
            fields.last().append(c);
        }
    }
    for (QByteArray& field : fields) {
        field = field.trimmed();
    }
    return fields;
}

// "+CLIP: "<number>",<type>[,<subaddress>,<type>[,"<name>"[,<validity>]]]", as GSM and 3G
// modems report the caller with each ring once asked with AT+CLIP=1. Validity 1 is a
// withheld number, 2 one that is not available.
std::optional<CallerReport> parseClip(QByteArrayView text) {
    const QList<QByteArray> fields = listFields(text);
    CallerReport report;
    report.complete = true;
    const QByteArray& number = fields.at(0);
    const QByteArray validity = fields.value(5);
    if (validity == "1") {
        report.kind = CallerInfo::Number::Withheld;
    } else if (validity == "2") {
        report.kind = CallerInfo::Number::OutOfArea;
    } else if (!number.isEmpty() && !setNumber(report, number)) {
        return std::nullopt;
    }
    if (!fields.value(4).isEmpty()) {
        // A name that cannot be shown leaves the number as it is.
        setName(report, fields.at(4));
    }
    if (!carriesSomething(report)) {
        return std::nullopt;
    }
    return report;
}

// What older modems print: "CALLER NUMBER: <n>", "CALLER NAME: <name>", "FM:<n> TO:<n>" and
// "CallerID: <n>".
std::optional<CallerReport> parseOlderForm(QByteArrayView line) {
    static const QRegularExpression forms(
        QStringLiteral("^\\s*(?:CALLER NUMBER:|(?i:CALLER ?ID):|FM:)\\s*(.*?)"
                       "(?:\\s+TO:\\s*[0-9+*# ()-]*)?\\s*$"
                       "|^\\s*CALLER NAME:\\s*(.*?)\\s*$"));
    const QRegularExpressionMatch match = forms.match(QString::fromLatin1(line));
    if (!match.hasMatch()) {
        return std::nullopt;
    }
    CallerReport report;
    if (match.hasCaptured(1)) {
        if (!setNumber(report, line.sliced(match.capturedStart(1), match.capturedLength(1)))) {
            return std::nullopt;
        }
    } else if (!setName(report, line.sliced(match.capturedStart(2), match.capturedLength(2)))) {
        return std::nullopt;
    }
    return report;
}

// Formatted fields, one or several on a line ("NAME=ARCHER L       NMBR=5071234567"). Every
// field that reads well counts; the line gives nothing when none does.
std::optional<CallerReport> parseFields(QByteArrayView line) {
    static const QRegularExpression key(
        QStringLiteral("(?:^|\\s)(DATE|TIME|NMBR|NBR|NAME|MESG|DDN_NMBR)\\s*="));
    const QString text = QString::fromLatin1(line);
    QList<QRegularExpressionMatch> keys;
    for (QRegularExpressionMatchIterator it = key.globalMatch(text); it.hasNext();) {
        keys.append(it.next());
    }
    if (keys.isEmpty() || !line.first(keys.first().capturedStart(1)).trimmed().isEmpty()) {
        return std::nullopt;
    }
    CallerReport report;
    bool any = false;
    for (qsizetype i = 0; i < keys.size(); ++i) {
        const qsizetype from = keys.at(i).capturedEnd(0);
        const qsizetype to = i + 1 < keys.size() ? keys.at(i + 1).capturedStart(0) : line.size();
        const QByteArrayView value = line.sliced(from, to - from).trimmed();
        const QString name = keys.at(i).captured(1);
        CallerReport field;
        bool ok = false;
        if (name == QLatin1String("DATE")) {
            ok = allDigits(value, 4);
            field.date = QString::fromLatin1(value);
        } else if (name == QLatin1String("TIME")) {
            ok = allDigits(value, 4);
            field.time = QString::fromLatin1(value);
        } else if (name == QLatin1String("NMBR") || name == QLatin1String("NBR")) {
            ok = setNumber(field, value);
        } else if (name == QLatin1String("DDN_NMBR")) {
            ok = setNumber(field, value);
            field.directoryNumber = ok;
        } else if (name == QLatin1String("NAME")) {
            ok = setName(field, value);
        } else if (const auto bytes = fromHex(value)) {
            // MESG: a whole raw message, or the parameters the modem did not format itself.
            if (const auto message = decodeCallerIdMessage(*bytes)) {
                field = *message;
                ok = true;
            } else {
                ok = readParameters(*bytes, field) && carriesSomething(field);
            }
        }
        if (!ok) {
            continue;
        }
        any = true;
        if (field.kind && !(field.directoryNumber && report.kind)) {
            report.kind = field.kind;
            report.number = field.number;
            report.directoryNumber = field.directoryNumber;
        }
        report.name = field.name ? field.name : report.name;
        report.date = field.date ? field.date : report.date;
        report.time = field.time ? field.time : report.time;
        report.complete = report.complete || field.complete;
    }
    if (!any) {
        return std::nullopt;
    }
    return report;
}

bool isHexDigit(char c) {
    return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'F') || (c >= 'a' && c <= 'f');
}

// The hex digits of a line made of nothing else (blanks aside); nothing when it holds
// anything else or no digit at all.
std::optional<QByteArray> hexDigitsOnly(QByteArrayView text) {
    QByteArray digits;
    for (const char c : text) {
        if (isHexDigit(c)) {
            digits.append(c);
        } else if (c != ' ') {
            return std::nullopt;
        }
    }
    if (digits.isEmpty()) {
        return std::nullopt;
    }
    return digits;
}

// The digits a raw message needs in full, read from its type and length byte; nothing when
// the digits do not start a message.
std::optional<qsizetype> messageDigits(QByteArrayView digits) {
    if (digits.size() < 4) {
        return std::nullopt;
    }
    const QByteArray head = QByteArray::fromHex(digits.first(4).toByteArray());
    const auto type = static_cast<unsigned char>(head[0]);
    if (type != kSingleDataMessage && type != kMultipleDataMessage) {
        return std::nullopt;
    }
    return 2 * (static_cast<unsigned char>(head[1]) + qsizetype(3));
}

// The hex digits of a line that starts a raw message, on its own or as the one field
// "MESG = ...", and stops before the message's end.
std::optional<QByteArray> cutMessageStart(QByteArrayView line) {
    static const QRegularExpression mesg(QStringLiteral("^\\s*MESG\\s*=(.*)$"));
    QByteArrayView hex = line;
    const QRegularExpressionMatch match = mesg.match(QString::fromLatin1(line));
    if (match.hasMatch()) {
        hex = line.sliced(match.capturedStart(1));
    }
    const auto digits = hexDigitsOnly(hex);
    if (!digits) {
        return std::nullopt;
    }
    const auto needed = messageDigits(*digits);
    if (!needed || digits->size() >= *needed) {
        return std::nullopt;
    }
    return digits;
}

}  // namespace

std::optional<CallerReport> CallerIdLines::read(QByteArrayView line, qint64 nowMs) {
    if (holding()) {
        const bool inTime = nowMs >= m_since && nowMs - m_since <= kMaxWaitMs;
        const auto digits = inTime && !isRingLine(line) && line.size() <= kMaxPart
                                ? hexDigitsOnly(line)
                                : std::nullopt;
        if (digits) {
            const qsizetype needed = *messageDigits(m_digits);
            m_digits += *digits;
            ++m_parts;
            if (m_digits.size() == needed) {
                const QByteArray message = QByteArray::fromHex(m_digits);
                reset();
                return decodeCallerIdMessage(message);
            }
            if (m_digits.size() < needed && m_parts < kMaxParts) {
                return std::nullopt;
            }
        }
        // Not the rest of the message: what was held is lost, the line stands on its own.
        reset();
    }
    if (auto report = parseCallerIdLine(line)) {
        return report;
    }
    if (line.size() <= kMaxPart) {
        if (auto digits = cutMessageStart(line)) {
            m_digits = std::move(*digits);
            m_since = nowMs;
            m_parts = 1;
        }
    }
    return std::nullopt;
}

void CallerIdLines::reset() {
    m_digits.clear();
    m_since = 0;
    m_parts = 0;
}

// Held to the one rule for callers' numbers, which the bus keeps too.
std::optional<QString> checkedNumber(QByteArrayView bytes) {
    const QString text = QString::fromLatin1(bytes).trimmed();
    if (!isCallerNumber(text)) {
        return std::nullopt;
    }
    return text;
}

QString CallerInfo::numberText() const {
    switch (kind) {
        case Number::Known:
            return number;
        case Number::Withheld:
            return QStringLiteral("скрыт");
        case Number::OutOfArea:
            return QStringLiteral("недоступен");
        case Number::None:
            break;
    }
    return {};
}

QString CallerInfo::logText() const {
    QString text = QStringLiteral("Определен номер: ") + numberText();
    if (!name.isEmpty()) {
        text += QStringLiteral(" (") + name + QLatin1Char(')');
    }
    return text;
}

std::optional<CallerReport> parseCallerNumber(QByteArrayView value) {
    CallerReport report;
    if (!setNumber(report, value)) {
        return std::nullopt;
    }
    return report;
}

std::optional<CallerReport> decodeCallerIdMessage(QByteArrayView message) {
    if (message.size() < 3) {
        return std::nullopt;
    }
    const auto byte = [&](qsizetype i) { return static_cast<unsigned char>(message[i]); };
    const unsigned char type = byte(0);
    const qsizetype length = byte(1);
    if ((type != kSingleDataMessage && type != kMultipleDataMessage) ||
        message.size() != length + 3) {
        return std::nullopt;
    }
    unsigned sum = 0;
    for (qsizetype i = 0; i < message.size(); ++i) {
        sum += byte(i);
    }
    if ((sum & 0xff) != 0) {
        return std::nullopt;
    }
    const QByteArrayView body = message.sliced(2, length);
    CallerReport report;
    report.complete = true;
    if (type == kSingleDataMessage) {
        if (body.size() < 9 || !setDateTime(report, body.first(8)) ||
            !setNumber(report, body.sliced(8))) {
            return std::nullopt;
        }
        return report;
    }
    if (!readParameters(body, report)) {
        return std::nullopt;
    }
    return report;
}

std::optional<CallerReport> parseCallerIdLine(QByteArrayView line) {
    if (line.size() > kMaxLine || hasControlBytes(line)) {
        return std::nullopt;
    }
    if (line.startsWith("+CLIP:")) {
        return parseClip(line.sliced(6));
    }
    if (auto report = parseFields(line)) {
        return report;
    }
    if (auto report = parseOlderForm(line)) {
        return report;
    }
    // A raw message on a line of its own.
    if (const auto bytes = fromHex(line.trimmed())) {
        return decodeCallerIdMessage(*bytes);
    }
    return std::nullopt;
}

bool applyCallerReport(CallerInfo& caller, const CallerReport& report) {
    const CallerInfo before = caller;
    const bool numberSafe = !report.kind || *report.kind != CallerInfo::Number::Known ||
                            isSafeCallerText(report.number);
    if (report.kind && numberSafe && !(report.directoryNumber && caller.hasNumber())) {
        caller.kind = *report.kind;
        caller.number = *report.kind == CallerInfo::Number::Known ? report.number : QString();
    }
    if (report.name && isSafeCallerText(*report.name)) {
        caller.name = *report.name;
    }
    if (report.date) {
        caller.date = *report.date;
    }
    if (report.time) {
        caller.time = *report.time;
    }
    return caller != before;
}

bool isCallerNumber(const QString& number) {
    static const QRegularExpression valid(QStringLiteral("^[0-9+*#() -]+$"));
    return !number.isEmpty() && number.size() <= kMaxNumber && valid.match(number).hasMatch();
}

bool isCallerName(const QString& name) {
    return name.size() <= kMaxCallerName && isSafeCallerText(name);
}

QString cutCallerName(const QString& name) {
    if (name.size() <= kMaxCallerName) {
        return name;
    }
    qsizetype end = kMaxCallerName;
    if (name.at(end - 1).isHighSurrogate()) {
        --end;
    }
    return name.left(end);
}

bool isSafeCallerText(const QString& text) {
    // Half a surrogate pair is no character at all: it would reach files as garbage.
    if (!text.isValidUtf16()) {
        return false;
    }
    for (const QChar c : text) {
        switch (c.category()) {
            case QChar::Other_Control:
            case QChar::Other_Format:
            case QChar::Separator_Line:
            case QChar::Separator_Paragraph:
                return false;
            default:
                break;
        }
    }
    return true;
}

}  // namespace korvanel::monitor
