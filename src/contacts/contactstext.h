// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "contacts/contactsfile.h"

#include <QByteArray>
#include <QString>

#include <functional>

namespace korvanel::contacts {

// A contacts file's lines, read block by block from a source: only the line at hand (and one
// of look-ahead) is held, so memory stays bounded whatever the file's size. Reading stops at
// the first NUL byte: such a file is no text.
class Lines {
public:
    // The next block of the file; empty at its end.
    using Source = std::function<QByteArray()>;

    explicit Lines(Source source) : m_source(std::move(source)) {}

    // The next line without its end; false at the end. A line longer than `maxLine` keeps
    // only its head and is marked overlong. When `keep` is false its bytes are not held.
    bool next(QByteArray& line, bool& overlong, bool keep = true);
    // The line after the one last taken, left to be taken next.
    const QByteArray* peek();
    // The start of the text not yet taken (one block at least, unless the file is shorter).
    QByteArrayView head();
    bool binary() const { return m_binary; }

    static constexpr qsizetype kMaxLine = 64 * 1024;

private:
    bool read(QByteArray& line, bool& overlong, bool keep);
    bool fill();

    Source m_source;
    QByteArray m_block;
    qsizetype m_at = 0;
    bool m_ended = false;
    bool m_binary = false;
    QByteArray m_peek;
    bool m_peeked = false;
    bool m_peekOverlong = false;
};

// Whether reading should stop: kMaxContacts contacts or kMaxSkipped malformed records are
// reached (marked in `read`).
bool readEnough(ContactsRead& read);

// Text without a stated character set: UTF-8, else the Russian code page of older programs.
QString decodeText(QByteArrayView bytes);

bool hasDigit(const QString& text);

// The position of the first `separator` outside double quotes, or -1.
qsizetype unquotedIndexOf(QByteArrayView text, char separator, qsizetype from = 0);

}  // namespace korvanel::contacts
