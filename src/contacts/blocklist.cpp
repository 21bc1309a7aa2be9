// SPDX-License-Identifier: GPL-3.0-or-later
#include "contacts/blocklist.h"

#include "contacts/callername.h"
#include "monitor/callerid.h"

#include <algorithm>
#include <vector>

namespace korvanel::contacts {

namespace {

// No dialled number is longer (the line's own bound for a caller's number).
constexpr qsizetype kMaxNumberLength = 32;

// A number shorter than this is no telephone number but a slip ("8 800 ..." with a blank).
constexpr int kMinNumberDigits = 3;

// Only spaces and tabs end a line's first word; everything after that word is a comment.
bool isBlank(char c) {
    return c == ' ' || c == '\t';
}

// The separators people write inside numbers; they carry no meaning.
bool isSeparator(char c) {
    return c == '-' || c == '(' || c == ')' || c == '.';
}

const QByteArray kBom = QByteArrayLiteral("\xEF\xBB\xBF");

// Each line of the bytes, without its line end, with its number from 1; `full` also holds the
// line end.
template <typename F>
void forEachLine(const QByteArray& bytes, F&& f) {
    qsizetype start = 0;
    int number = 0;
    while (start < bytes.size()) {
        qsizetype end = bytes.indexOf('\n', start);
        const qsizetype next = end < 0 ? bytes.size() : end + 1;
        if (end < 0) {
            end = bytes.size();
        }
        qsizetype textEnd = end;
        if (textEnd > start && bytes.at(textEnd - 1) == '\r') {
            --textEnd;
        }
        QByteArrayView text(bytes.constData() + start, textEnd - start);
        // The mark is removed only from the text handed to f; start stays 0, so the byte ranges
        // still include it, and withoutBlockedNumber relies on that.
        if (number == 0 && text.startsWith(kBom)) {
            text = text.sliced(kBom.size());
        }
        f(++number, text, start, next);
        start = next;
    }
}

// The digits of a beginning, with its '+'; empty when it is none.
std::string prefixDigits(QByteArrayView text) {
    // For example, "+7(495)" gives "+7495", while "7+4" or "12a" give empty. A lone "+" also gives
    // empty.
    std::string digits;
    for (qsizetype i = 0; i < text.size(); ++i) {
        const char c = text.at(i);
        if (c >= '0' && c <= '9') {
            digits += c;
        } else if (c == '+' && i == 0) {
            digits += c;
        } else if (!isSeparator(c)) {
            return {};
        }
    }
    return digits == "+" ? std::string() : digits;
}

}  // namespace

BlockEntry readBlockEntry(QByteArrayView line) {
    qsizetype start = 0;
    while (start < line.size() && isBlank(line.at(start))) {
        ++start;
    }
    // Blank lines and lines that start with '#' are no entry at all, which is different from a bad
    // entry.
    if (start == line.size() || line.at(start) == '#') {
        return {};
    }
    qsizetype end = start;
    while (end < line.size() && !isBlank(line.at(end))) {
        ++end;
    }
    const QByteArrayView word = line.sliced(start, end - start);
    BlockEntry entry;
    entry.kind = BlockEntry::Kind::Bad;
    // A trailing '*' marks a beginning of numbers. "+749*" gives "+749", while "*" alone or "ab*"
    // stay Bad.
    if (word.endsWith('*')) {
        const std::string digits = prefixDigits(word.chopped(1));
        if (!digits.empty()) {
            entry.kind = BlockEntry::Kind::Prefix;
            entry.text = QString::fromStdString(digits);
        }
        return entry;
    }
    const std::string digits = prefixDigits(word);
    const auto count = std::count_if(digits.begin(), digits.end(), [](char c) { return c != '+'; });
    // A number needs at least three digits: "8-800" counts 4 and is a Number, "12" stays Bad. The
    // text is kept as written, separators included, for PhoneBook to compare.
    if (count >= kMinNumberDigits) {
        entry.kind = BlockEntry::Kind::Number;
        entry.text = QString::fromLatin1(word);
    }
    return entry;
}

BlockList::BlockList(const QByteArray& bytes, const QString& region) : m_region(region) {
    std::vector<Contact> numbers;
    forEachLine(bytes, [&](int number, QByteArrayView text, qsizetype, qsizetype) {
        const BlockEntry entry = readBlockEntry(text);
        switch (entry.kind) {
            case BlockEntry::Kind::None:
                break;
            case BlockEntry::Kind::Bad:
                m_badLines.append(number);
                break;
            case BlockEntry::Kind::Number:
                // The contact's name is the line number as text, so m_numbers.nameOf later answers
                // with the line that blocks the number.
                numbers.push_back({QString::number(number), {entry.text}});
                break;
            case BlockEntry::Kind::Prefix:
                // try_emplace keeps the first line of a beginning that appears more than once.
                m_prefixes.try_emplace(entry.text.toStdString(), number);
                break;
        }
    });
    m_numbers = PhoneBook(numbers, region);
}

int BlockList::blockingLine(const QString& number) const {
    // A matching number line is returned before any beginning is looked at, even when a beginning
    // on an earlier line also fits.
    if (const QString line = m_numbers.nameOf(number); !line.isEmpty()) {
        return line.toInt();
    }
    if (m_prefixes.empty()) {
        return 0;
    }
    const NumberForms forms = numberForms(number, m_region);
    // The first line among the beginnings that fit.
    int found = 0;
    const auto look = [&](const std::string& form) {
        for (std::size_t length = 1; length <= form.size(); ++length) {
            const auto at = m_prefixes.find(form.substr(0, length));
            if (at != m_prefixes.end() && (found == 0 || at->second < found)) {
                found = at->second;
            }
        }
    };
    look(forms.international);
    look(forms.dialled);
    look(forms.national);
    look(forms.digits);
    return found;
}

QString blockEntryFor(const QString& number) {
    QString entry = number;
    entry.remove(QLatin1Char(' '));
    // After spaces are removed, anything longer than 32 characters or holding a character past '~'
    // is refused.
    if (entry.isEmpty() || entry.size() > kMaxNumberLength ||
        std::any_of(entry.begin(), entry.end(), [](QChar c) { return c.unicode() > 0x7e; })) {
        return {};
    }
    // The whole text must be the line's one entry, a number (not a beginning of numbers).
    const BlockEntry read = readBlockEntry(entry.toLatin1());
    // The whole text must be the entry. For example, "123\t456" reads as the word "123", which
    // differs from the text, so it is refused.
    return read.kind == BlockEntry::Kind::Number && read.text == entry ? entry : QString();
}

QString blockComment(const QString& name) {
    return safeCallerName(name);
}

QByteArray withBlockedNumber(const QByteArray& bytes, const QString& number,
                             const QByteArray& comment) {
    const qsizetype firstEnd = bytes.indexOf('\n');
    // A new line uses the first line's ending, "\r\n" or "\n"; a file without any '\n' gets "\n".
    const QByteArray lineEnd =
        firstEnd > 0 && bytes.at(firstEnd - 1) == '\r' ? QByteArrayLiteral("\r\n") : "\n";
    QByteArray result = bytes;
    // An unterminated last line is closed first, so the number starts a line of its own.
    if (!result.isEmpty() && !result.endsWith('\n')) {
        result += lineEnd;
    }
    result += number.toLatin1();
    // A comment holding a line break would split the entry, so it is left out.
    if (!comment.isEmpty() && !comment.contains('\n') && !comment.contains('\r')) {
        result += ' ' + comment;
    }
    result += lineEnd;
    return result;
}

QByteArray withoutBlockedNumber(const QByteArray& bytes, const QString& number,
                                const QString& region, int* removed) {
    // A one-entry phone book matches every line naming the same number in any form the region
    // allows, not only exact text.
    const PhoneBook wanted({{QStringLiteral("1"), {number}}}, region);
    QByteArray result;
    result.reserve(bytes.size());
    int count = 0;
    qsizetype kept = 0;
    forEachLine(bytes, [&](int, QByteArrayView text, qsizetype start, qsizetype next) {
        const BlockEntry entry = readBlockEntry(text);
        if (entry.kind == BlockEntry::Kind::Number && wanted.contains(entry.text)) {
            // The bytes up to the matched line are copied, and the line itself, with its line end,
            // is skipped.
            result += QByteArrayView(bytes.constData() + kept, start - kept);
            // When the first line is removed, the leading mark skipped by forEachLine is written
            // back so it is not lost.
            if (start == 0 && bytes.startsWith(kBom)) {
                result += kBom;
            }
            kept = next;
            ++count;
        }
    });
    result += QByteArrayView(bytes.constData() + kept, bytes.size() - kept);
    if (removed) {
        *removed = count;
    }
    return result;
}

}  // namespace korvanel::contacts
