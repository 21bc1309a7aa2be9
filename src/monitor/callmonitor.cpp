// SPDX-License-Identifier: GPL-3.0-or-later
#include "monitor/callmonitor.h"

#include <QDate>
#include <QRegularExpression>
#include <QTime>

#include <algorithm>
#include <utility>

namespace korvanel::monitor {

namespace {

// Longer connection ids and durations than these are no router's.
constexpr qsizetype kMaxIdDigits = 9;
constexpr qsizetype kMaxSecondsDigits = 9;

bool hasControlBytes(QByteArrayView bytes) {
    return std::any_of(bytes.begin(), bytes.end(), [](char c) {
        const auto u = static_cast<unsigned char>(c);
        return u < 0x20 || u == 0x7f;
    });
}

std::optional<quint32> digitsValue(QByteArrayView field, qsizetype maxDigits) {
    if (field.isEmpty() || field.size() > maxDigits ||
        !std::all_of(field.begin(), field.end(), [](char c) { return c >= '0' && c <= '9'; })) {
        return std::nullopt;
    }
    return QByteArray(field.data(), field.size()).toUInt();
}

// DD.MM.YY HH:MM:SS, a date and a time that exist.
bool isTimestamp(QByteArrayView field) {
    static const QRegularExpression format(
        QStringLiteral("^(\\d\\d)\\.(\\d\\d)\\.(\\d\\d) (\\d\\d):(\\d\\d):(\\d\\d)$"));
    const QRegularExpressionMatch match = format.match(QString::fromLatin1(field));
    if (!match.hasMatch()) {
        return false;
    }
    const auto part = [&](int n) { return match.capturedView(n).toInt(); };
    return QDate(2000 + part(3), part(2), part(1)).isValid() &&
           QTime(part(4), part(5), part(6)).isValid();
}

// A number field; empty when it fails the checks.
QString numberField(QByteArrayView field) {
    return checkedNumber(field).value_or(QString());
}

// The characters of a number that count when numbers are compared.
QString comparable(const QString& number) {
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
        if (c == '\n') {
            QByteArray line = std::exchange(m_line, {});
            if (std::exchange(m_overlong, false)) {
                continue;
            }
            if (line.endsWith('\r')) {
                line.chop(1);
            }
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
    if (word == QByteArrayView("CONNECT") && fields.size() >= 5) {
        event.kind = CallMonitorEvent::Kind::Connect;
        event.extension = numberField(field(3));
        return event;
    }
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
    if (ownNumbers.isEmpty()) {
        return true;
    }
    const QString number = comparable(called);
    if (number.isEmpty()) {
        return false;
    }
    return std::any_of(ownNumbers.begin(), ownNumbers.end(), [&](const QString& own) {
        const QString ours = comparable(own);
        if (ours == number) {
            return true;
        }
        const QString& shorter = ours.size() < number.size() ? ours : number;
        const QString& longer = ours.size() < number.size() ? number : ours;
        return shorter.size() >= kMinSuffix && longer.endsWith(shorter);
    });
}

bool Extensions::contains(const QString& extension) const {
    bool isNumber = false;
    const quint32 value = extension.size() <= kMaxIdDigits ? extension.toUInt(&isNumber) : 0;
    if (!isNumber || !std::all_of(extension.begin(), extension.end(),
                                  [](QChar c) { return c >= u'0' && c <= u'9'; })) {
        return false;
    }
    return std::any_of(ranges.begin(), ranges.end(), [value](const auto& range) {
        return value >= range.first && value <= range.second;
    });
}

Extensions parseExtensions(const QString& setting) {
    static const QRegularExpression dash(QStringLiteral("\\s*-\\s*"));
    static const QRegularExpression separators(QStringLiteral("[\\s,]+"));
    static const QRegularExpression entry(QStringLiteral("^(\\d{1,9})(?:-(\\d{1,9}))?$"));
    Extensions extensions;
    const QString joined = QString(setting).replace(dash, QStringLiteral("-"));
    for (const QString& item : joined.split(separators, Qt::SkipEmptyParts)) {
        const QRegularExpressionMatch match = entry.match(item);
        const quint32 low = match.captured(1).toUInt();
        const quint32 high = match.hasCaptured(2) ? match.captured(2).toUInt() : low;
        if (!match.hasMatch() || high < low) {
            extensions.rejected.append(item);
            continue;
        }
        extensions.ranges.append({low, high});
    }
    return extensions;
}

void RouterCalls::dropped(QList<Step>& steps, qint64 nowMs) {
    if (!m_lastDrop || nowMs - *m_lastDrop >= kFloodQuietMs) {
        steps.append({Step::What::Flood, 0, {}, false, {}});
    }
    m_lastDrop = nowMs;
}

void RouterCalls::tell(Open& open, QList<Step>& steps, qint64 nowMs) {
    open.told = true;
    m_lastTold = nowMs;
    steps.append({Step::What::Ring, open.id, open.caller, false, {}});
}

void RouterCalls::end(quint32 id, QList<Step>& steps, qint64 nowMs) {
    const auto open =
        std::find_if(m_open.begin(), m_open.end(), [id](const Open& o) { return o.id == id; });
    if (open == m_open.end()) {
        return;
    }
    if (open->told) {
        steps.append({Step::What::Ended, id, {}, open->answered, {}});
    } else if (!open->answered) {
        // It rang, and nobody here heard of it.
        dropped(steps, nowMs);
    }
    if (m_waiting == id) {
        m_waiting.reset();
    }
    m_open.erase(open);
}

QList<RouterCalls::Step> RouterCalls::onEvent(const CallMonitorEvent& event, qint64 nowMs) {
    QList<Step> steps;
    const auto find = [&] {
        return std::find_if(m_open.begin(), m_open.end(),
                            [&](const Open& o) { return o.id == event.id; });
    };
    switch (event.kind) {
        case CallMonitorEvent::Kind::Ring: {
            if (const auto open = find(); open != m_open.end()) {
                if (!open->answered) {
                    // The router repeats itself: still the same call.
                    break;
                }
                // A call that was answered does not ring: its end went unheard.
                end(event.id, steps, nowMs);
            }
            if (!isOwnNumber(m_ownNumbers, event.called)) {
                break;
            }
            if (m_open.size() >= kMaxOpen) {
                end(m_open.first().id, steps, nowMs);
            }
            m_open.append({event.id, false, false, event.caller});
            if (!m_lastTold || nowMs - *m_lastTold >= kMinRaiseGapMs) {
                tell(m_open.last(), steps, nowMs);
                break;
            }
            if (m_waiting) {
                // Pushed out of its turn by a newer call: it stays open but is never told.
                dropped(steps, nowMs);
            }
            m_waiting = event.id;
            m_turnAt = *m_lastTold + kMinRaiseGapMs;
            break;
        }
        case CallMonitorEvent::Kind::Call:
            end(event.id, steps, nowMs);
            break;
        case CallMonitorEvent::Kind::Connect: {
            const auto open = find();
            if (open == m_open.end() || open->answered) {
                break;
            }
            if (m_machines.contains(event.extension)) {
                // Taken by an answering machine: missed by the user.
                end(event.id, steps, nowMs);
                break;
            }
            open->answered = true;
            if (open->told) {
                steps.append({Step::What::Answered, event.id, {}, false, event.extension});
            }
            break;
        }
        case CallMonitorEvent::Kind::Disconnect:
            end(event.id, steps, nowMs);
            break;
    }
    return steps;
}

QList<RouterCalls::Step> RouterCalls::onTime(qint64 nowMs) {
    QList<Step> steps;
    if (!m_waiting || nowMs < m_turnAt) {
        return steps;
    }
    const quint32 id = *std::exchange(m_waiting, std::nullopt);
    for (Open& open : m_open) {
        if (open.id == id && !open.told && !open.answered) {
            tell(open, steps, nowMs);
        }
    }
    return steps;
}

std::optional<qint64> RouterCalls::nextDeadline() const {
    return m_waiting ? std::optional(m_turnAt) : std::nullopt;
}

QList<RouterCalls::Step> RouterCalls::forgetAll() {
    QList<Step> steps;
    m_waiting.reset();
    for (const Open& open : std::exchange(m_open, {})) {
        if (open.told) {
            steps.append({Step::What::Forgotten, open.id, {}, open.answered, {}});
        }
    }
    return steps;
}

}  // namespace korvanel::monitor
