// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QList>
#include <QString>
#include <QStringList>

#include <utility>

namespace korvanel::test {

// What a part of the program told the log, each line with its level.
class LogLines {
public:
    void append(const QString& text, int level) { m_lines.append({text, level}); }
    void clear() { m_lines.clear(); }
    bool isEmpty() const { return m_lines.isEmpty(); }
    qsizetype size() const { return m_lines.size(); }
    QStringList linesOf(int level) const {
        QStringList lines;
        for (const auto& [text, lineLevel] : m_lines) {
            if (lineLevel == level) {
                lines << text;
            }
        }
        return lines;
    }

private:
    QList<std::pair<QString, int>> m_lines;
};

}  // namespace korvanel::test
