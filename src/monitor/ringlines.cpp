#include "monitor/ringlines.h"

namespace korvanel::monitor {

void LineSplitter::split(QByteArrayView text, const std::function<bool(QByteArrayView)>& onLine) {
    QByteArray line;
    line.reserve(16);
    for (const char c : text) {
        if (c == '\0' || c == '\n') {
            continue;
        }
        if (c == '\r') {
            if (!onLine(line)) {
                return;
            }
            line.clear();
            continue;
        }
        if (line.size() < kMaxLine) {
            line.append(c);
        }
    }
}

bool isRingLine(QByteArrayView line) {
    return line == QByteArrayView("RING");
}

}  // namespace korvanel::monitor
