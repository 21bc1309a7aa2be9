// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "contacts/phonebook.h"

#include <QByteArray>
#include <QList>
#include <QString>

#include <string>
#include <unordered_map>

namespace korvanel::contacts {

// The callers the user does not want to hear, as the block list file names them: one entry a
// line, a number or the beginning of numbers ending in '*', optionally followed by a blank and
// a comment; lines starting with '#' are comments. The entry is the line's first word, so a
// number is written without blanks ("+7(495)123-45-67", not "+7 495 123 45 67").
//
// A number is compared as a telephone number, as the phone book compares them. A beginning
// with '+' is compared with the caller's international form ("+7800*" meets a caller sent as
// "88005553535" or "+78005553535"). A beginning without '+' is compared with the digits one
// dials for the caller from the region ("8800*" in Russia, "0049*" in a country whose
// international prefix is 00), with the caller's national significant digits ("800*") and
// with the digits the line sent; without a known region only with the latter.
class BlockList {
public:
    // The longest file read; the rest is left unread (and told).
    static constexpr qsizetype kMaxBytes = 4 << 20;

    BlockList() = default;
    // Reads the file's bytes: UTF-8 or any charset that keeps ASCII as it is (numbers are
    // ASCII), lines ended by LF or CR LF. Lines that are no entry are left out and counted in
    // badLines() by their number (from 1).
    BlockList(const QByteArray& bytes, const QString& region);

    // The line (from 1) of the entry that blocks the number as the line sent it; 0 when none.
    int blockingLine(const QString& number) const;
    bool blocks(const QString& number) const { return blockingLine(number) > 0; }

    int numberCount() const { return m_numbers.numberCount(); }
    int prefixCount() const { return static_cast<int>(m_prefixes.size()); }
    const QList<int>& badLines() const { return m_badLines; }
    bool isEmpty() const { return numberCount() == 0 && m_prefixes.empty(); }

private:
    QString m_region;
    // Each number's name is its line.
    PhoneBook m_numbers;
    // Each beginning ("+7800" or "8800") to its line.
    std::unordered_map<std::string, int> m_prefixes;
    QList<int> m_badLines;
};

// One line of the file as an entry, when it is one.
struct BlockEntry {
    enum class Kind { None, Number, Prefix, Bad };
    Kind kind = Kind::None;  // None: blank or a comment line
    QString text;            // the number as written, or the beginning (with '+' or not)
};
BlockEntry readBlockEntry(QByteArrayView line);

// The entry that blocks a caller's number as a call holds it: the number without the blanks a
// line may put in it. Empty when it is no number the list can hold: a withheld caller, a
// service code, text, anything longer than a dialled number, or anything that would make the
// line read as more than one entry.
QString blockEntryFor(const QString& number);
// A caller's name as the comment after its number: made safe as every name shown
// (safeCallerName), so it can neither break the line nor turn it around.
QString blockComment(const QString& name);

// Editing the file as the user keeps it: every other line, comment, blank line, encoding and
// line end stays byte for byte.

// The file's bytes with a line for the number added at the end, in the file's line end (CR LF
// when its first line ends so). `comment` follows the number after a blank; it must be text in
// the file's charset and is left out when it holds a line break.
QByteArray withBlockedNumber(const QByteArray& bytes, const QString& number,
                             const QByteArray& comment = {});
// The file's bytes without the lines whose entry is the number (compared as telephone numbers
// in the region). Beginnings ending in '*' stay. *removed gets how many lines went.
QByteArray withoutBlockedNumber(const QByteArray& bytes, const QString& number,
                                const QString& region, int* removed = nullptr);

}  // namespace korvanel::contacts
