// SPDX-License-Identifier: GPL-3.0-or-later
#include "monitor/ringlines.h"

#include <QRegularExpression>

#include <algorithm>
#include <utility>

namespace korvanel::monitor {

void LineSplitter::feed(QByteArrayView text, const std::function<bool(QByteArrayView)>& onLine,
                        const std::function<bool(char)>& onEvent) {
    for (const char c : text) {
        if (c == '\0') {
            continue;
        }
        const bool lineEnd = c == '\r' || c == '\n';
        if (std::exchange(m_afterDle, false) && !lineEnd) {
            if (c != kDle) {
                if (onEvent && !onEvent(c)) {
                    reset();
                    return;
                }
                continue;
            }
            // DLE DLE: one DLE of the text.
        } else if (c == kDle) {
            m_afterDle = true;
            continue;
        }
        if (lineEnd) {
            if (m_line.isEmpty()) {
                continue;
            }
            // The handler may feed or reset this splitter again; hand it a copy.
            const QByteArray line = std::exchange(m_line, QByteArray());
            if (!onLine(line)) {
                reset();
                return;
            }
            continue;
        }
        if (m_line.size() < kMaxLine) {
            m_line.append(c);
        }
    }
}

std::optional<RingReport> parseRingLine(QByteArrayView line) {
    if (line == QByteArrayView("RING") || line == QByteArrayView("2")) {
        return RingReport();
    }
    static const QRegularExpression forms(QStringLiteral(
        // distinctive ring: one blank and a short code
        "^RING [A-Z0-9]{1,2}$"
        // ISDN: the caller's number after one blank
        "|^RING (\\+?[0-9]{3,32})$"
        // ISDN: the caller's number and our own, separated by semicolons
        "|^RING;([\\x20-\\x3a\\x3c-\\x7e]{0,40})(?:;[\\x20-\\x3a\\x3c-\\x7e]{0,40})?$"
        // extended ring report with the call's type; packet data is no telephone call
        "|^\\+CRING: ?(?!GPRS)[A-Z][ -~]*$"));
    if (!line.startsWith("RING") && !line.startsWith("+CRING")) {
        return std::nullopt;
    }
    const QRegularExpressionMatch match = forms.match(QString::fromLatin1(line));
    if (!match.hasMatch()) {
        return std::nullopt;
    }
    RingReport report;
    const int group = match.hasCaptured(1) ? 1 : match.hasCaptured(2) ? 2 : 0;
    if (group != 0) {
        report.number = line.sliced(match.capturedStart(group), match.capturedLength(group))
                            .toByteArray()
                            .trimmed();
    }
    return report;
}

std::optional<QByteArray> UnknownLines::admit(QByteArrayView line, quint64 callSerial,
                                              qint64 nowMs) {
    if (callSerial != m_serial) {
        m_serial = callSerial;
        m_seen.clear();
    }
    QByteArray text = line.first(std::min(line.size(), kMaxText)).toByteArray();
    for (char& c : text) {
        if (c < ' ' || c > '~') {
            c = '?';
        }
    }
    if (text.trimmed().isEmpty() || m_seen.contains(text)) {
        return std::nullopt;
    }
    constexpr qint64 kMinuteMs = 60000;
    while (!m_times.empty() && nowMs - m_times.front() >= kMinuteMs) {
        m_times.pop_front();
    }
    if (m_times.size() >= kMaxPerMinute) {
        return std::nullopt;
    }
    m_times.push_back(nowMs);
    if (m_seen.size() < kMaxRemembered) {
        m_seen.insert(text);
    }
    return text;
}

}  // namespace korvanel::monitor
