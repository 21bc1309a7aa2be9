// SPDX-License-Identifier: GPL-3.0-or-later
#include "contacts/callername.h"

#include "platform/plaintext.h"

namespace korvanel::contacts {

// Controls are dropped before simplified(), so the blanks they leave merge with the others;
// trimmed() comes after the cut, because a cut may end the name on a blank.
QString safeCallerName(const QString& name) {
    return monitor::cutCallerName(platform::withoutControls(name).simplified()).trimmed();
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
    // A line name differing only in case is not repeated: with book "Ivan", line "IVAN" logs
    // "Ivan", while line "Office" logs "Ivan (Office)".
    if (!lineName.isEmpty() && lineName.compare(bookName, Qt::CaseInsensitive) != 0) {
        logged.name = bookName + QStringLiteral(" (") + lineName + QLatin1Char(')');
    }
    named.logText = logged.logText();
    return named;
}

}  // namespace korvanel::contacts
