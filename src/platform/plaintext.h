// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QString>
#include <QTextDocument>

namespace korvanel::platform {

// Text from outside, made fit to show: control characters become blanks (line breaks too
// unless kept); format characters, such as a right-to-left override that would turn the rest
// around, go.
inline QString withoutControls(const QString& text, bool keepLineBreaks = false) {
    QString kept;
    kept.reserve(text.size());
    for (const QChar c : text) {
        if (keepLineBreaks && c == QLatin1Char('\n')) {
            kept.append(c);
            continue;
        }
        switch (c.category()) {
            case QChar::Other_Control:
            case QChar::Separator_Line:
            case QChar::Separator_Paragraph:
                kept.append(QLatin1Char(' '));
                break;
            case QChar::Other_Format:
                break;
            default:
                kept.append(c);
                break;
        }
    }
    return kept;
}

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
