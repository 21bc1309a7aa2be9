// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QColor>
#include <QString>

#include <optional>

namespace korvanel::log {

// How one log line is shown: its level is its first character, which is not shown.
struct LogRowLook {
    int level = 0;
    std::optional<QColor> background;  // empty: the row keeps the list's own colour
    int image = -1;                    // level image; -1 or beyond the list: none
    QString text;
};
LogRowLook logRowLook(const QString& line);

}  // namespace korvanel::log
