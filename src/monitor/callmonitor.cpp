// SPDX-License-Identifier: GPL-3.0-or-later
#include "monitor/callmonitor.h"

#include <QRegularExpression>

#include <algorithm>
#include <utility>

namespace korvanel::monitor {

namespace {

// Longer connection ids and durations than these are no router's.
constexpr qsizetype kMaxIdDigits = 9;
// Nine digits keep every value at most 999999999, below the quint32 and int maxima, so neither
// toUInt nor the later cast of the seconds to int can overflow.
constexpr qsizetype kMaxSecondsDigits = 9;

// Only C0 bytes and DEL count here; bytes from 0x80 up pass.
bool hasControlBytes(QByteArrayView bytes) {
    return std::any_of(bytes.begin(), bytes.end(), [](char c) {
        const auto u = static_cast<unsigned char>(c);
        return u < 0x20 || u == 0x7f;
    });
}

// Accepts only 1 to maxDigits ASCII digits, with no sign, blank or other character, so "007" gives
// 7 while "", "-1" and " 7" give nothing.
std::optional<quint32> digitsValue(QByteArrayView field, qsizetype maxDigits) {
    if (field.isEmpty() || field.size() > maxDigits ||
        !std::all_of(field.begin(), field.end(), [](char c) { return c >= '0' && c <= '9'; })) {
        return std::nullopt;
    }
    return QByteArray(field.data(), field.size()).toUInt();
}

// Checks only the shape "DD.MM.YY HH:MM:SS", not the values, so "31.12.99 25:61:00" passes.
bool isTimestamp(QByteArrayView field) {
    static const QRegularExpression format(
        QStringLiteral("^\\d\\d\\.\\d\\d\\.\\d\\d \\d\\d:\\d\\d:\\d\\d$"));
    return format.match(QString::fromLatin1(field)).hasMatch();
}

// A number field; empty when it fails the checks.
QString numberField(QByteArrayView field) {
    return checkedNumber(field).value_or(QString());
}

// The characters of a number that count when numbers are compared.
QString comparable(const QString& number) {
    // Drops everything but digits and + * #, so "+49 (30) 123-45" becomes "+493012345".
    QString kept;
    for (const QChar c : number) {
        if (c.isDigit() || c == QLatin1Char('+') || c == QLatin1Char('*') ||
            c == QLatin1Char('#')) {
            kept += c;
        }
    }
    return kept;
}

}  // namespace

void CallMonitorLines::feed(QByteArrayView text,
                            const std::function<bool(QByteArrayView)>& onLine) {
    for (const char c : text) {
        // The finished line is taken out before onLine runs, so the buffer is empty again whatever
        // onLine does.
        if (c == '\n') {
            QByteArray line = std::exchange(m_line, {});
            // The tail of an overlong line ends here: it is dropped and the flag cleared, so the
            // next line is read normally.
            if (std::exchange(m_overlong, false)) {
                continue;
            }
            if (line.endsWith('\r')) {
                line.chop(1);
            }
            // A 513-byte line passes only when its last byte is the CR chopped above; otherwise it
            // exceeds kMaxLine and is dropped without a call. When onLine stops, the rest of the
            // text and any unfinished line are dropped.
            if (line.size() <= kMaxLine && !onLine(line)) {
                reset();
                return;
            }
            continue;
        }
        if (m_overlong) {
            continue;
        }
        // One byte beyond the bound is let in for the CR that may end the line.
        if (m_line.size() > kMaxLine) {
            m_overlong = true;
            m_line.clear();
            continue;
        }
        m_line.append(c);
    }
}

void CallMonitorLines::reset() {
    m_line.clear();
    m_overlong = false;
}

std::optional<CallMonitorEvent> parseCallMonitorLine(QByteArrayView line) {
    if (line.size() > CallMonitorLines::kMaxLine || hasControlBytes(line)) {
        return std::nullopt;
    }
    QList<QByteArrayView> fields;
    // Empty fields are kept, so "a;;b" gives "a", "", "b" and field positions stay fixed.
    for (qsizetype start = 0;;) {
        const qsizetype end = line.indexOf(';', start);
        if (end < 0) {
            fields.append(line.sliced(start));
            break;
        }
        fields.append(line.sliced(start, end - start));
        start = end + 1;
    }
    // Each field ends with a separator: the empty rest after the last one is no field.
    if (fields.size() > 1 && fields.last().isEmpty()) {
        fields.removeLast();
    }
    // Every event needs at least the time, the word, the id and one more field.
    if (fields.size() < 4 || !isTimestamp(fields.at(0))) {
        return std::nullopt;
    }
    const auto id = digitsValue(fields.at(2), kMaxIdDigits);
    if (!id) {
        return std::nullopt;
    }
    CallMonitorEvent event;
    event.id = *id;
    const QByteArrayView word = fields.at(1);
    const auto field = [&](qsizetype i) { return fields.at(i); };
    if (word == QByteArrayView("RING") && fields.size() >= 5) {
        event.kind = CallMonitorEvent::Kind::Ring;
        const QByteArrayView caller = field(3);
        // A blank caller means withheld; a caller that fails checkedNumber leaves kind at None and
        // the number empty.
        if (caller.trimmed().isEmpty()) {
            event.caller.kind = CallerInfo::Number::Withheld;
        } else if (const auto number = checkedNumber(caller)) {
            event.caller.kind = CallerInfo::Number::Known;
            event.caller.number = *number;
        }
        event.called = numberField(field(4));
        return event;
    }
    if (word == QByteArrayView("CALL") && fields.size() >= 6) {
        event.kind = CallMonitorEvent::Kind::Call;
        event.extension = numberField(field(3));
        event.own = numberField(field(4));
        event.called = numberField(field(5));
        return event;
    }
    // Five fields are required although only the extension is read.
    if (word == QByteArrayView("CONNECT") && fields.size() >= 5) {
        event.kind = CallMonitorEvent::Kind::Connect;
        event.extension = numberField(field(3));
        return event;
    }
    // The four fields that passed the check above are enough, but the seconds must be valid digits
    // or the line gives nothing.
    if (word == QByteArrayView("DISCONNECT")) {
        const auto seconds = digitsValue(field(3), kMaxSecondsDigits);
        if (!seconds) {
            return std::nullopt;
        }
        event.kind = CallMonitorEvent::Kind::Disconnect;
        event.seconds = static_cast<int>(*seconds);
        return event;
    }
    return std::nullopt;
}

// Blanks split entries too, so "030 1234567" is two entries. Entries are kept in comparable form,
// and duplicates in that form once only.
QStringList parseOwnNumbers(const QString& setting) {
    static const QRegularExpression separators(QStringLiteral("[\\s,]+"));
    QStringList numbers;
    for (const QString& entry : setting.split(separators, Qt::SkipEmptyParts)) {
        const QString number = comparable(numberField(entry.toLatin1()));
        if (!number.isEmpty() && !numbers.contains(number)) {
            numbers.append(number);
        }
    }
    return numbers;
}

bool isOwnNumber(const QStringList& ownNumbers, const QString& called) {
    // An empty list accepts every called number, even an empty one.
    if (ownNumbers.isEmpty()) {
        return true;
    }
    const QString number = comparable(called);
    // With a list set, a called number with no comparable characters (empty or failing the checks)
    // is never ours.
    if (number.isEmpty()) {
        return false;
    }
    return std::any_of(ownNumbers.begin(), ownNumbers.end(), [&](const QString& own) {
        const QString ours = comparable(own);
        if (ours == number) {
            return true;
        }
        // For ours "1234567" and called "0301234567", the shorter has 7 characters, at least
        // kMinSuffix, and ends the longer, so they match; "567" matches only when equal.
        const QString& shorter = ours.size() < number.size() ? ours : number;
        const QString& longer = ours.size() < number.size() ? number : ours;
        return shorter.size() >= kMinSuffix && longer.endsWith(shorter);
    });
}

// Emits Ended carrying whether the call was answered, then forgets it; an unknown id gives no
// step.
void RouterCalls::end(quint32 id, QList<Step>& steps) {
    const auto open =
        std::find_if(m_open.begin(), m_open.end(), [id](const Open& o) { return o.id == id; });
    if (open == m_open.end()) {
        return;
    }
    steps.append({Step::What::Ended, id, {}, open->answered, {}});
    m_open.erase(open);
}

QList<RouterCalls::Step> RouterCalls::onEvent(const CallMonitorEvent& event) {
    QList<Step> steps;
    switch (event.kind) {
        case CallMonitorEvent::Kind::Ring:
            // An id rings again only once its call has ended, whether or not we heard the end.
            end(event.id, steps);
            // A call to a number not ours still ends the old call of that id, but nothing is
            // opened.
            if (!isOwnNumber(m_ownNumbers, event.called)) {
                break;
            }
            if (m_open.size() >= kMaxOpen) {
                // At the cap the oldest ringing call is ended, with its own Ended step, before the
                // new one is added.
                end(m_open.first().id, steps);
            }
            m_open.append({event.id, false});
            steps.append({Step::What::Ring, event.id, event.caller, false, {}});
            break;
        case CallMonitorEvent::Kind::Call:
            // An outgoing call only ends an incoming one open under the same id; it is never
            // opened itself.
            end(event.id, steps);
            break;
        case CallMonitorEvent::Kind::Connect:
            for (Open& open : m_open) {
                // Only the first CONNECT of an open call emits Answered; repeats and unknown ids
                // give nothing.
                if (open.id == event.id && !open.answered) {
                    open.answered = true;
                    steps.append({Step::What::Answered, event.id, {}, false, event.extension});
                }
            }
            break;
        case CallMonitorEvent::Kind::Disconnect:
            end(event.id, steps);
            break;
    }
    return steps;
}

// Emits Forgotten for every open call in ring order and leaves none open.
QList<RouterCalls::Step> RouterCalls::forgetAll() {
    QList<Step> steps;
    for (const Open& open : std::exchange(m_open, {})) {
        steps.append({Step::What::Forgotten, open.id, {}, open.answered, {}});
    }
    return steps;
}

}  // namespace korvanel::monitor
