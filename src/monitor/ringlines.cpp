// SPDX-License-Identifier: GPL-3.0-or-later
#include "monitor/ringlines.h"

#include <utility>

namespace korvanel::monitor {

void LineSplitter::feed(QByteArrayView text, const std::function<bool(QByteArrayView)>& onLine) {
    for (const char c : text) {
        if (c == '\0' || c == '\n') {
            continue;
        }
        if (c == '\r') {
            // The handler may feed or reset this splitter again; hand it a copy.
            const QByteArray line = std::exchange(m_line, QByteArray());
            if (!onLine(line)) {
                m_line.clear();
                return;
            }
            continue;
        }
        if (m_line.size() < kMaxLine) {
            m_line.append(c);
        }
    }
}

bool isRingLine(QByteArrayView line) {
    return line == QByteArrayView("RING");
}

}  // namespace korvanel::monitor
