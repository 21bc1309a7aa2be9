// SPDX-License-Identifier: GPL-3.0-or-later
#include "monitor/callerid.h"

#include "network/callmessages.h"

#include <QByteArray>
#include <QRegularExpression>
#include <QStringDecoder>

namespace korvanel::monitor {

namespace {

// Longer lines are not what a modem reports of a caller.
constexpr qsizetype kMaxLine = 200;
constexpr qsizetype kMaxName = 64;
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
    if (bytes.isEmpty() || bytes.size() > kMaxName || hasControlBytes(bytes)) {
        return std::nullopt;
    }
    QStringDecoder utf8(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    QString text = utf8.decode(bytes);
    if (utf8.hasError()) {
        QStringDecoder cp1251("windows-1251");
        text = cp1251.isValid() ? cp1251.decode(bytes) : QString::fromLatin1(bytes);
    }
    return text.trimmed();
}

// A number as sent, held to the one rule for callers' numbers (the bus keeps it too).
std::optional<QString> decodeNumber(QByteArrayView bytes) {
    const QString text = QString::fromLatin1(bytes).trimmed();
    if (!network::isCallerNumber(text)) {
        return std::nullopt;
    }
    return text;
}

// "P" (private) and "O" (out of area) stand for a number that cannot be told.
std::optional<CallerInfo::Number> absenceOf(QByteArrayView value) {
    if (value == QByteArrayView("P")) {
        return CallerInfo::Number::Withheld;
    }
    if (value == QByteArrayView("O")) {
        return CallerInfo::Number::OutOfArea;
    }
    return std::nullopt;
}

bool setNumber(CallerReport& report, QByteArrayView value) {
    if (const auto absent = absenceOf(value)) {
        report.kind = absent;
        return true;
    }
    const auto number = decodeNumber(value);
    if (!number) {
        return false;
    }
    report.kind = CallerInfo::Number::Known;
    report.number = *number;
    return true;
}

bool setName(CallerReport& report, QByteArrayView value) {
    if (absenceOf(value)) {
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

}  // namespace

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
    const auto setDateTime = [&](QByteArrayView value) {
        if (!allDigits(value, 8)) {
            return false;
        }
        report.date = QString::fromLatin1(value.first(4));
        report.time = QString::fromLatin1(value.sliced(4));
        return true;
    };
    if (type == kSingleDataMessage) {
        if (body.size() < 9 || !setDateTime(body.first(8)) || !setNumber(report, body.sliced(8))) {
            return std::nullopt;
        }
        return report;
    }
    for (qsizetype at = 0; at < body.size();) {
        if (at + 2 > body.size()) {
            return std::nullopt;
        }
        const unsigned char parameter = static_cast<unsigned char>(body[at]);
        const qsizetype size = static_cast<unsigned char>(body[at + 1]);
        if (at + 2 + size > body.size()) {
            return std::nullopt;
        }
        const QByteArrayView value = body.sliced(at + 2, size);
        at += 2 + size;
        bool ok = true;
        switch (parameter) {
            case 0x01:  // date and time
                ok = setDateTime(value);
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
            return std::nullopt;
        }
    }
    return report;
}

std::optional<CallerReport> parseCallerIdLine(QByteArrayView line) {
    if (line.size() > kMaxLine || hasControlBytes(line)) {
        return std::nullopt;
    }
    static const QRegularExpression field(
        QStringLiteral("^\\s*(DATE|TIME|NMBR|NAME|MESG|DDN_NMBR)\\s*=\\s*(.*?)\\s*$"));
    const QString text = QString::fromLatin1(line);
    const QRegularExpressionMatch match = field.match(text);
    if (!match.hasMatch()) {
        // A raw message on a line of its own.
        if (const auto bytes = fromHex(line.trimmed())) {
            return decodeCallerIdMessage(*bytes);
        }
        return std::nullopt;
    }
    const QString key = match.captured(1);
    const QByteArrayView value = line.sliced(match.capturedStart(2), match.capturedLength(2));
    CallerReport report;
    if (key == QLatin1String("DATE")) {
        if (!allDigits(value, 4)) {
            return std::nullopt;
        }
        report.date = QString::fromLatin1(value);
    } else if (key == QLatin1String("TIME")) {
        if (!allDigits(value, 4)) {
            return std::nullopt;
        }
        report.time = QString::fromLatin1(value);
    } else if (key == QLatin1String("NMBR")) {
        if (!setNumber(report, value)) {
            return std::nullopt;
        }
    } else if (key == QLatin1String("DDN_NMBR")) {
        if (!setNumber(report, value)) {
            return std::nullopt;
        }
        report.directoryNumber = true;
    } else if (key == QLatin1String("NAME")) {
        if (!setName(report, value)) {
            return std::nullopt;
        }
    } else {
        // MESG: some modems put the raw message there.
        if (const auto bytes = fromHex(value)) {
            return decodeCallerIdMessage(*bytes);
        }
        return std::nullopt;
    }
    return report;
}

CallTracker::Outcome CallTracker::expire(qint64 nowMs) {
    Outcome outcome;
    if (m_inCall && nowMs - m_lastActivityMs >= kCallEndMs) {
        outcome.ended = true;
        outcome.changed = m_caller != CallerInfo();
        reset();
    }
    return outcome;
}

CallTracker::Outcome CallTracker::complete(Outcome outcome) {
    if (!m_completed && m_caller.hasNumber()) {
        m_completed = true;
        outcome.completed = true;
    }
    return outcome;
}

CallTracker::Outcome CallTracker::ring(qint64 nowMs) {
    Outcome outcome = expire(nowMs);
    m_inCall = true;
    ++m_rings;
    m_lastActivityMs = nowMs;
    return complete(outcome);
}

CallTracker::Outcome CallTracker::report(const CallerReport& report, qint64 nowMs) {
    Outcome outcome = expire(nowMs);
    m_inCall = true;
    m_lastActivityMs = nowMs;
    m_lastReportMs = nowMs;
    const CallerInfo before = m_caller;
    if (report.kind && !(report.directoryNumber && m_caller.hasNumber())) {
        m_caller.kind = *report.kind;
        m_caller.number = *report.kind == CallerInfo::Number::Known ? report.number : QString();
    }
    if (report.name) {
        m_caller.name = *report.name;
    }
    if (report.date) {
        m_caller.date = *report.date;
    }
    if (report.time) {
        m_caller.time = *report.time;
    }
    outcome.changed = outcome.changed || m_caller != before;
    return report.complete ? complete(outcome) : outcome;
}

CallTracker::Outcome CallTracker::quiet(qint64 nowMs) {
    if (!m_inCall || nowMs - m_lastReportMs < kQuietMs) {
        return {};
    }
    return complete({});
}

}  // namespace korvanel::monitor
