// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QString>
#include <QTextDocument>

namespace korvanel::platform {

// Qt shows a tool tip as rich text whenever it merely looks like markup. Text from outside
// (a caller's name) is shown as it stands: such text is escaped and kept on one line.
inline QString plainToolTip(const QString& text) {
    if (!Qt::mightBeRichText(text)) {
        return text;
    }
    return QStringLiteral("<p style='white-space:pre'>") + text.toHtmlEscaped() +
           QStringLiteral("</p>");
}

}  // namespace korvanel::platform
