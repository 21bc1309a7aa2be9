// SPDX-License-Identifier: GPL-3.0-or-later
#include "contacts/phonebook.h"

#include <phonenumbers/phonenumber.pb.h>
#include <phonenumbers/phonenumberutil.h>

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

bool keysOf(const QString& number, const std::string& region, Keys& keys) {
    // The library appends to what it is given.
    keys.full.clear();
    keys.national.clear();
    const std::string text = number.toStdString();
    PhoneNumber parsed;
    if (util().Parse(text, region, &parsed) == PhoneNumberUtil::NO_PARSING_ERROR) {
        util().Format(parsed, PhoneNumberUtil::E164, &keys.full);
        util().GetNationalSignificantNumber(parsed, &keys.national);
        return true;
    }
    std::string digits = text;
    util().NormalizeDigitsOnly(&digits);
    if (digits.empty()) {
        return false;
    }
    keys.full = '#' + digits;
    keys.national.clear();
    return true;
}

}  // namespace

PhoneRegion phoneRegion(const QString& setting, const QString& localeRegion) {
    PhoneRegion region;
    const QString wanted = setting.trimmed().toUpper();
    if (!wanted.isEmpty()) {
        if (knownRegion(wanted)) {
            region.code = wanted;
            return region;
        }
        region.settingRefused = true;
    }
    const QString locale = localeRegion.trimmed().toUpper();
    region.code = knownRegion(locale) ? locale : kUnknownRegion;
    return region;
}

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

PhoneBook::PhoneBook(const std::vector<Contact>& contacts, const QString& region) {
    auto index = std::make_shared<Index>();
    index->region = knownRegion(region) ? region : kUnknownRegion;
    index->regionCode = index->region.toStdString();
    index->names.reserve(contacts.size());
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
    return at < 0 ? QString() : m_index->names.at(static_cast<std::size_t>(at));
}

bool PhoneBook::contains(const QString& number) const {
    return find(number) >= 0;
}

int PhoneBook::contactCount() const {
    return static_cast<int>(m_index->names.size());
}

int PhoneBook::numberCount() const {
    return static_cast<int>(m_index->byNumber.size());
}

int PhoneBook::unreadableNumbers() const {
    return m_index->unreadable;
}

const QString& PhoneBook::region() const {
    return m_index->region;
}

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
