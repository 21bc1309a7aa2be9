// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "contacts/phonebook.h"

#include <QString>

#include <vector>

class QIODevice;

namespace korvanel::contacts {

// What a contacts file holds. Names are already made safe to show (safeCallerName).
struct ContactsRead {
    enum class Format { None, VCard, Csv };
    Format format = Format::None;
    std::vector<Contact> contacts;
    // Cards or lines left out because they were malformed.
    int skipped = 0;
    // The file grew past kMaxContactsBytes while it was read; the rest was left unread.
    bool cut = false;
    // Reading stopped at kMaxContacts contacts or kMaxSkipped malformed records.
    bool stopped = false;
    // Why the file gives no book at all; empty when it gives one.
    QString error;
};

// Larger files are refused before they are read.
inline constexpr qint64 kMaxContactsBytes = qint64(256) << 20;
// Bounds that keep a hostile file's cost (each number is parsed twice, some tens of
// microseconds) within a second or two: more than any person's book holds.
inline constexpr int kMaxContacts = 50000;
inline constexpr int kMaxSkipped = 10000;

// Reads a contacts file from its start, block by block (memory stays bounded): vCards of
// versions 2.1, 3.0 and 4.0 when it holds any (FN, else N, else ORG for the name; every TEL;
// every property unfolded by the format's rules before it is kept or passed over;
// quoted-printable, base64 and any character set; several cards per file), else CSV: the
// columns of an address book's export told by their heading row, or lines of "number;name"
// (a comma or a tab may stand for the semicolon; fields may be quoted; a first line without
// digits is a heading). Text without a character set is UTF-8, else windows-1251; a file
// that starts with a UTF-16 byte order mark is read as UTF-16. A malformed card or line is
// left out and the rest is read; a file that yields not one contact with a number, one with
// a NUL byte or the control characters of binary data, and one larger than
// kMaxContactsBytes are errors.
ContactsRead readContacts(QIODevice& device);

}  // namespace korvanel::contacts
