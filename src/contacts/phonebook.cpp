// SPDX-License-Identifier: GPL-3.0-or-later
#include "contacts/phonebook.h"

#include <phonenumbers/phonenumber.pb.h>
#include <phonenumbers/phonenumberutil.h>

#include <map>
#include <string>
#include <unordered_map>

namespace korvanel::contacts {

namespace {

using i18n::phonenumbers::PhoneNumber;
using i18n::phonenumbers::PhoneNumberUtil;

const PhoneNumberUtil& util() {
    return *PhoneNumberUtil::GetInstance();
}

const QString kUnknownRegion = QStringLiteral("ZZ");

// The library gives country code 0 for a region it does not know. Callers upper-case the code
// first.
bool knownRegion(const QString& code) {
    return code.size() == 2 && code != kUnknownRegion &&
           util().GetCountryCodeForRegion(code.toStdString()) != 0;
}

// What a number is known by: its international form ("+74951234567"), or, when it cannot be
// read as a telephone number of any region (no region, no country code), its digits marked
// with '#'. The national digits come with an international form.
struct Keys {
    std::string full;
    std::string national;
};

// Longer text is no telephone number ("+7 (495) 123-45-67 доб. 1234" has 28 characters),
// and the library's parsing of it costs the more the longer it is.
constexpr qsizetype kMaxNumberText = 48;

// Returns false only for overlong text or text without any digit. With region "RU", "8 495
// 1234567" gives full "+74951234567" and national "4951234567". With no region, "495 123-45-67"
// fails to parse and gives "#4951234567".
bool keysOf(const QString& number, const std::string& region, Keys& keys) {
    // The library appends to what it is given.
    keys.full.clear();
    keys.national.clear();
    if (number.size() > kMaxNumberText) {
        return false;
    }
    const std::string text = number.toStdString();
    PhoneNumber parsed;
    if (util().Parse(text, region, &parsed) == PhoneNumberUtil::NO_PARSING_ERROR) {
        util().Format(parsed, PhoneNumberUtil::E164, &keys.full);
        util().GetNationalSignificantNumber(parsed, &keys.national);
        return true;
    }
    std::string digits = text;
    // Keeps digits only, turning digits of other scripts into ASCII ones.
    util().NormalizeDigitsOnly(&digits);
    if (digits.empty()) {
        return false;
    }
    keys.full = '#' + digits;
    keys.national.clear();
    return true;
}

// What the book's numbers say about its region.
struct BookEvidence {
    QString region;  // of the most common country code; empty when none was given
    // Numbers written without a country code, up to a sample's size.
    std::vector<std::string> national;
};

// Parsing against "ZZ" succeeds only for numbers that carry their country code. These are counted
// by code, and the others go into the sample. Once kLooked numbers have been counted, no further
// number is parsed.
BookEvidence bookEvidence(const std::vector<Contact>& contacts) {
    // Enough to tell a book's country; a larger book costs no more.
    constexpr size_t kSample = 500;
    constexpr int kLooked = 20000;
    BookEvidence evidence;
    std::map<int, int> byCode;
    PhoneNumber parsed;
    int looked = 0;
    for (const Contact& contact : contacts) {
        for (const QString& number : contact.numbers) {
            if (++looked > kLooked || number.size() > kMaxNumberText) {
                break;
            }
            std::string text = number.toStdString();
            if (util().Parse(text, "ZZ", &parsed) == PhoneNumberUtil::NO_PARSING_ERROR) {
                ++byCode[parsed.country_code()];
            } else if (evidence.national.size() < kSample) {
                evidence.national.push_back(std::move(text));
            }
        }
    }
    // std::map walks codes in ascending order and a count must exceed the best so far, so on a tie
    // the lower code wins. For example, +7 and +49 with 10 numbers each keep the region of 7.
    int best = 0;
    for (const auto& [code, count] : byCode) {
        std::string region;
        util().GetRegionCodeForCountryCode(code, &region);
        // Codes of no country ("+800") point nowhere.
        if (count > best && region.size() == 2 && region != "ZZ") {
            best = count;
            evidence.region = QString::fromStdString(region);
        }
    }
    return evidence;
}

// Both regions are measured on the same sample, so the two counts can be compared directly.
int validIn(const std::vector<std::string>& numbers, const QString& region) {
    const std::string code = region.toStdString();
    int valid = 0;
    PhoneNumber parsed;
    for (const std::string& number : numbers) {
        if (util().Parse(number, code, &parsed) == PhoneNumberUtil::NO_PARSING_ERROR &&
            util().IsValidNumber(parsed)) {
            ++valid;
        }
    }
    return valid;
}

}  // namespace

PhoneRegion phoneRegion(const QString& setting, const QString& localeRegion,
                        const std::vector<Contact>& contacts) {
    PhoneRegion region;
    // The locale's region is recorded even when a valid setting wins, so callers can still show
    // it.
    const QString locale = localeRegion.trimmed().toUpper();
    if (knownRegion(locale)) {
        region.system = locale;
    }
    const QString wanted = setting.trimmed().toUpper();
    if (!wanted.isEmpty()) {
        if (knownRegion(wanted)) {
            region.code = wanted;
            region.source = PhoneRegion::Source::Setting;
            return region;
        }
        // A refused setting falls through to the locale and the book, as if none had been given.
        region.settingRefused = true;
    }
    const BookEvidence book = bookEvidence(contacts);
    // Regions sharing a country code never conflict (US and CA, both +1). If a US locale meets a
    // book of mostly +7 numbers whose local ones read like "8 495 1234567", valid in RU but not in
    // US, the book's region is chosen.
    const bool bookSpeaksAgainst =
        !book.region.isEmpty() && !region.system.isEmpty() &&
        util().GetCountryCodeForRegion(book.region.toStdString()) !=
            util().GetCountryCodeForRegion(region.system.toStdString()) &&
        (book.national.empty() ||
         validIn(book.national, book.region) > validIn(book.national, region.system));
    if (!region.system.isEmpty() && !bookSpeaksAgainst) {
        region.code = region.system;
        region.source = PhoneRegion::Source::System;
    } else if (!book.region.isEmpty()) {
        region.code = book.region;
        region.source = PhoneRegion::Source::Book;
    } else {
        // Source stays None.
        region.code = kUnknownRegion;
    }
    return region;
}

// Built once by the constructor and then held as const behind a shared_ptr, so copies share it and
// never change it.
struct PhoneBook::Index {
    QString region;
    std::string regionCode;
    std::vector<QString> names;
    // Every number by its key (see Keys), to the name's place in names.
    std::unordered_map<std::string, quint32> byNumber;
    // The national digits of numbers with a country code, for a number that came without
    // one while no region is known.
    std::unordered_map<std::string, quint32> byNational;
    int unreadable = 0;
};

PhoneBook::PhoneBook() : PhoneBook({}, kUnknownRegion) {}

// An unknown region becomes "ZZ". The first contact to claim a key keeps it. A name is stored only
// when at least one of its numbers was new, so `at` always equals that name's place. If B repeats
// only A's number, B is not stored.
PhoneBook::PhoneBook(const std::vector<Contact>& contacts, const QString& region) {
    auto index = std::make_shared<Index>();
    index->region = knownRegion(region) ? region : kUnknownRegion;
    index->regionCode = index->region.toStdString();
    index->names.reserve(contacts.size());
    // Room for about two numbers per contact.
    index->byNumber.reserve(contacts.size() * 2);
    Keys keys;
    for (const Contact& contact : contacts) {
        const auto at = static_cast<quint32>(index->names.size());
        bool used = false;
        for (const QString& number : contact.numbers) {
            if (!keysOf(number, index->regionCode, keys)) {
                ++index->unreadable;
                continue;
            }
            if (index->byNumber.try_emplace(keys.full, at).second) {
                used = true;
                if (!keys.national.empty()) {
                    // Only numbers that parsed have national digits; the first owner of those
                    // digits also keeps them.
                    index->byNational.try_emplace(keys.national, at);
                }
            }
        }
        if (used) {
            index->names.push_back(contact.name);
        }
    }
    index->names.shrink_to_fit();
    m_index = std::move(index);
}

PhoneBook::~PhoneBook() = default;
PhoneBook::PhoneBook(const PhoneBook&) = default;
PhoneBook& PhoneBook::operator=(const PhoneBook&) = default;

// An exact key is tried first. A '#' key, which comes from a number that did not parse under the
// region, is then looked up among national digits: with no region, "#4951234567" meets a contact's
// "+74951234567".
qsizetype PhoneBook::find(const QString& number) const {
    const Index& index = *m_index;
    if (index.byNumber.empty()) {
        return -1;
    }
    Keys keys;
    if (!keysOf(number, index.regionCode, keys)) {
        return -1;
    }
    auto found = index.byNumber.find(keys.full);
    if (found != index.byNumber.end()) {
        return found->second;
    }
    if (keys.full.front() == '#') {
        found = index.byNational.find(keys.full.substr(1));
        if (found != index.byNational.end()) {
            return found->second;
        }
    }
    return -1;
}

QString PhoneBook::nameOf(const QString& number) const {
    const qsizetype at = find(number);
    // Positions come from names.size() at insertion, so at() stays within range.
    return at < 0 ? QString() : m_index->names.at(static_cast<std::size_t>(at));
}

bool PhoneBook::contains(const QString& number) const {
    return find(number) >= 0;
}

int PhoneBook::contactCount() const {
    return static_cast<int>(m_index->names.size());
}

int PhoneBook::numberCount() const {
    // Counts distinct keys, the '#' ones included.
    return static_cast<int>(m_index->byNumber.size());
}

int PhoneBook::unreadableNumbers() const {
    return m_index->unreadable;
}

const QString& PhoneBook::region() const {
    return m_index->region;
}

// `digits` is filled before parsing, so it is set even when parsing fails and the other forms stay
// empty. The dialled form needs a known region and is reduced to digits only.
NumberForms numberForms(const QString& number, const QString& region) {
    NumberForms forms;
    const std::string text = number.toStdString();
    forms.digits = text;
    util().NormalizeDigitsOnly(&forms.digits);
    if (number.trimmed().startsWith(QLatin1Char('+')) && !forms.digits.empty()) {
        forms.digits.insert(0, 1, '+');
    }
    const std::string regionCode = knownRegion(region) ? region.toStdString() : "ZZ";
    PhoneNumber parsed;
    if (util().Parse(text, regionCode, &parsed) != PhoneNumberUtil::NO_PARSING_ERROR) {
        return forms;
    }
    util().Format(parsed, PhoneNumberUtil::E164, &forms.international);
    util().GetNationalSignificantNumber(parsed, &forms.national);
    if (regionCode != "ZZ") {
        util().FormatOutOfCountryCallingNumber(parsed, regionCode, &forms.dialled);
        util().NormalizeDigitsOnly(&forms.dialled);
    }
    return forms;
}

}  // namespace korvanel::contacts
