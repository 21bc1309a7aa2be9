// SPDX-License-Identifier: GPL-3.0-or-later
#include "contacts/contactstext.h"

#include "platform/systeminfo.h"

#include <QStringDecoder>

#include <algorithm>
#include <cstring>

namespace korvanel::contacts {

bool Lines::fill() {
    if (m_ended) {
        return false;
    }
    m_block = m_source();
    m_at = 0;
    if (m_block.isEmpty()) {
        m_ended = true;
        return false;
    }
    if (std::memchr(m_block.constData(), 0, size_t(m_block.size())) != nullptr) {
        // Nothing after a NUL byte is read, and nothing before it counts.
        m_binary = true;
        m_ended = true;
        m_block.clear();
        return false;
    }
    return true;
}

// When the block at hand is used up, the next one is fetched first, so the view is empty only at
// the file's end or after a NUL byte.
QByteArrayView Lines::head() {
    if (m_at == m_block.size()) {
        fill();
    }
    return QByteArrayView(m_block).sliced(m_at);
}

// Gathers one line that may span several blocks; its length includes the '\n'. At most kMaxLine
// bytes are kept: for a 70000-byte line, 65536 are kept, overlong is set, and the remaining bytes
// are still consumed up to the line's end, so the next call starts at the following line.
bool Lines::read(QByteArray& line, bool& overlong, bool keep) {
    line.clear();
    overlong = false;
    bool any = false;
    while (m_at < m_block.size() || fill()) {
        any = true;
        const char* start = m_block.constData() + m_at;
        const qsizetype left = m_block.size() - m_at;
        const auto* end = static_cast<const char*>(std::memchr(start, '\n', size_t(left)));
        const qsizetype length = end ? qsizetype(end - start) + 1 : left;
        if (keep) {
            const qsizetype room = kMaxLine - line.size();
            line.append(start, std::min(room, length));
            if (length > room) {
                overlong = true;
                keep = false;
            }
        }
        m_at += length;
        if (end) {
            break;
        }
    }
    // A NUL byte met partway through the line discards what was gathered and ends reading, even
    // when some bytes were taken.
    if (m_binary) {
        line.clear();
        return false;
    }
    // Removes the line end and any further trailing '\r' or '\n' bytes.
    while (line.endsWith('\n') || line.endsWith('\r')) {
        line.chop(1);
    }
    // True also for a last line without '\n'; false only when no byte was left.
    return any;
}

bool Lines::next(QByteArray& line, bool& overlong, bool keep) {
    // A peeked line is handed over before anything new is read; `keep` does not apply to it
    // because peek always keeps the bytes.
    if (m_peeked) {
        m_peeked = false;
        line = std::move(m_peek);
        m_peek = QByteArray();
        overlong = m_peekOverlong;
        return true;
    }
    return read(line, overlong, keep);
}

const QByteArray* Lines::peek() {
    if (!m_peeked) {
        m_peeked = read(m_peek, m_peekOverlong, true);
    }
    return m_peeked ? &m_peek : nullptr;
}

bool readEnough(ContactsRead& read) {
    // The flag is sticky: once set, it stays set even if the counts are not checked again.
    read.stopped =
        read.stopped || read.contacts.size() >= size_t(kMaxContacts) || read.skipped >= kMaxSkipped;
    return read.stopped;
}

QString decodeText(QByteArrayView bytes) {
    // Stateless, so the error flag covers only these bytes. Any invalid UTF-8 sequence sends the
    // whole text to windows-1251, and to Latin-1 when that conversion gives nothing.
    QStringDecoder utf8(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    QString text = utf8.decode(bytes);
    if (!utf8.hasError()) {
        return text;
    }
    return platform::fromWindows1251(bytes.toByteArray()).value_or(QString::fromLatin1(bytes));
}

bool hasDigit(const QString& text) {
    return std::any_of(text.begin(), text.end(), [](QChar c) { return c.isDigit(); });
}

// Each '"' flips the state, so a doubled quote inside a field flips it twice and leaves it
// unchanged. For `"a;b";c` with ';', the result is 5.
qsizetype unquotedIndexOf(QByteArrayView text, char separator, qsizetype from) {
    bool quoted = false;
    for (qsizetype i = from; i < text.size(); ++i) {
        if (text[i] == '"') {
            quoted = !quoted;
        } else if (text[i] == separator && !quoted) {
            return i;
        }
    }
    return -1;
}

}  // namespace korvanel::contacts
