// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "contacts/contactsfile.h"
#include "contacts/contactstext.h"

namespace korvanel::contacts {

// Contacts as comma-separated values: the columns of an address book's export, told by its
// heading row (the names as the exporting program writes them, in English or Russian), else
// lines of "number;name". Sets `read.error` when the file gives no contact.
void readCsv(Lines& lines, ContactsRead& read);

}  // namespace korvanel::contacts
