// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "contacts/phonebook.h"
#include "monitor/callerid.h"

#include <QString>

namespace korvanel::contacts {

// A name from outside made safe to show, log and hand on, by the rule the line's and the
// bus's names follow: no control or format characters (those that can hide or reorder text,
// or start a new line in the log). Here they are dropped rather than refused, line breaks and
// tabs becoming blanks, since a contact's name may carry them innocently; runs of blanks
// become one, and the name is cut to monitor::kMaxCallerName characters.
QString safeCallerName(const QString& name);

// The caller with the book's name: the name shown and handed on, and the log line.
struct NamedCaller {
    monitor::CallerInfo caller;
    QString logText;
};

// When the book knows the number its name wins; the name the line gave, when it differs,
// follows it in brackets in the log line only: "Определен номер: <number> (<book's name>
// (<line's name>))". Otherwise the caller stays as the line told it.
NamedCaller nameCaller(const monitor::CallerInfo& caller, const PhoneBook& book);

}  // namespace korvanel::contacts
