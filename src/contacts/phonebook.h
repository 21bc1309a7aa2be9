// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QString>
#include <QStringList>

#include <memory>
#include <string>
#include <vector>

namespace korvanel::contacts {

// One person or firm of the user's contacts: the name to show and its numbers as written.
struct Contact {
    QString name;
    QStringList numbers;
};

// The numbering region a number without a country code belongs to, and where it was taken
// from: the setting when it names a region libphonenumber knows (any case); else the
// locale's, unless the book's own numbers speak against it; else the region the book points
// to; else none ("ZZ").
//
// The book points to the region of the country code most common among its international
// numbers. It speaks against the locale's region when that has another country code and the
// book's numbers written without a country code are valid numbers of the book's region more
// often than of the locale's (or the book has none such): a locale is often chosen for its
// language ("en_US" on a machine in Russia), the book tells where its numbers are dialled.
struct PhoneRegion {
    enum class Source { Setting, System, Book, None };
    QString code;  // two upper-case letters, or "ZZ"
    Source source = Source::None;
    QString system;               // the locale's region when it names a known one, else empty
    bool settingRefused = false;  // a setting was given but names no known region
};
PhoneRegion phoneRegion(const QString& setting, const QString& localeRegion,
                        const std::vector<Contact>& contacts = {});

// Names by telephone number. Numbers are compared as telephone numbers, not as text: in
// Russia "+7 (495) 123-45-67", "8 495 1234567" and "4951234567" are one number. A number is
// reduced by libphonenumber to its international form, using the region for a number written
// without a country code; where that cannot be told (no region), a number given without one
// still meets a contact's number with the same national digits. Copies share one index.
class PhoneBook {
public:
    PhoneBook();
    PhoneBook(const std::vector<Contact>& contacts, const QString& region);
    ~PhoneBook();
    PhoneBook(const PhoneBook&);
    PhoneBook& operator=(const PhoneBook&);

    // The contact's name for a number; empty when the book has none. A number that is in the
    // book twice keeps the first contact's name.
    QString nameOf(const QString& number) const;
    // Whether the number is in the book, whatever its name.
    bool contains(const QString& number) const;

    int contactCount() const;
    // The distinct numbers in the index.
    int numberCount() const;
    // Numbers of the contacts that no telephone number could be read from.
    int unreadableNumbers() const;
    const QString& region() const;
    bool isEmpty() const { return numberCount() == 0; }

private:
    struct Index;
    // The name's place for a number; -1 when the book has none.
    qsizetype find(const QString& number) const;
    std::shared_ptr<const Index> m_index;
};

// The ways a number is written, for comparing beginnings of numbers: each empty when it
// cannot be told. A number read as a telephone number of the region (or with its country
// code) gives its international form ("+78005553535"), the digits one dials for it from the
// region ("88005553535" in Russia, "81049..." for a German number there) and its national
// significant digits ("8005553535"). `digits` is the number as it was written, digits only,
// with its '+' when it had one.
struct NumberForms {
    std::string international;
    std::string dialled;
    std::string national;
    std::string digits;
};
NumberForms numberForms(const QString& number, const QString& region);

}  // namespace korvanel::contacts
