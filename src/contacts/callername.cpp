// SPDX-License-Identifier: GPL-3.0-or-later
#include "contacts/callername.h"

namespace korvanel::contacts {

QString safeCallerName(const QString& name) {
    QString kept;
    kept.reserve(name.size());
    for (const QChar c : name) {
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
    return monitor::cutCallerName(kept.simplified()).trimmed();
}

NamedCaller nameCaller(const monitor::CallerInfo& caller, const PhoneBook& book) {
    NamedCaller named{caller, caller.logText()};
    if (caller.kind != monitor::CallerInfo::Number::Known) {
        return named;
    }
    const QString bookName = book.nameOf(caller.number);
    if (bookName.isEmpty()) {
        return named;
    }
    named.caller.name = bookName;
    monitor::CallerInfo logged = named.caller;
    const QString lineName = caller.name.simplified();
    if (!lineName.isEmpty() && lineName.compare(bookName, Qt::CaseInsensitive) != 0) {
        logged.name = bookName + QStringLiteral(" (") + lineName + QLatin1Char(')');
    }
    named.logText = logged.logText();
    return named;
}

}  // namespace korvanel::contacts
