// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QString>
#include <QStringList>

namespace korvanel::test {

// Splits an autostart entry's Exec value back into its arguments, as a desktop reads it
// (field codes left as they are, %% undone).
inline QStringList splitExecValue(const QString& value) {
    // Walks the value one character at a time with two flags: inArgument says text has begun,
    // quoted says a double quote is open. For example, a "b c" %% splits into a, then b c, then %.
    QStringList arguments;
    QString current;
    bool inArgument = false;
    bool quoted = false;
    for (qsizetype i = 0; i < value.size(); ++i) {
        const QChar c = value.at(i);
        if (quoted) {
            if (c == QLatin1Char('"')) {
                quoted = false;
            } else if (c == QLatin1Char('\\') && i + 1 < value.size() &&
                       QStringLiteral("\"`$\\").contains(value.at(i + 1))) {
                // Inside quotes a backslash escapes only ", `, $ and a backslash: the backslash is
                // dropped and the next character kept. Before any other character, the backslash
                // stays as it is.
                current += value.at(++i);
            } else if (c == QLatin1Char('%') && i + 1 < value.size() &&
                       value.at(i + 1) == QLatin1Char('%')) {
                current += value.at(++i);
            } else {
                current += c;
            }
            continue;
        }
        if (c == QLatin1Char(' ') || c == QLatin1Char('\t')) {
            if (inArgument) {
                arguments << current;
                current.clear();
                inArgument = false;
            }
            continue;
        }
        // A quote also starts an argument, so a bare "" still yields one empty argument.
        inArgument = true;
        if (c == QLatin1Char('"')) {
            quoted = true;
        } else if (c == QLatin1Char('%') && i + 1 < value.size() &&
                   value.at(i + 1) == QLatin1Char('%')) {
            current += value.at(++i);
        } else {
            // Outside quotes a backslash has no meaning and is copied as it is.
            current += c;
        }
    }
    // The last argument has no blank after it. An unclosed quote still keeps what followed it.
    if (inArgument) {
        arguments << current;
    }
    return arguments;
}

}  // namespace korvanel::test
