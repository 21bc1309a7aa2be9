// SPDX-License-Identifier: GPL-3.0-or-later
// Names by telephone number: numbers in their national and international forms, the region
// they are read in, and the caller as the log and the alarm then show it.
#include "contacts/callername.h"
#include "contacts/phonebook.h"

#include <QTest>

using namespace korvanel;
using namespace korvanel::contacts;
using Number = monitor::CallerInfo::Number;

// Registers the enum with Qt's meta-type system so that `addColumn<PhoneRegion::Source>` and
// `QFETCH` in the region test can carry it in a data row.
Q_DECLARE_METATYPE(korvanel::contacts::PhoneRegion::Source)

namespace {

// The book holds seven contacts. "Двойник" repeats Иванов's number in another spelling. Мама's
// second entry "нет" has no digits. "Контора" is written as a tel: URI with an extension. The
// lookups expect Иванов for the shared number, so the first contact keeps a number met twice.
std::vector<Contact> book() {
    return {
        {QStringLiteral("Иванов"), {QStringLiteral("+7 (495) 123-45-67")}},
        {QStringLiteral("Мама"), {QStringLiteral("8 916 000-11-22"), QStringLiteral("нет")}},
        {QStringLiteral("Лондон"), {QStringLiteral("+44 20 7946 0018")}},
        {QStringLiteral("Справочная"), {QStringLiteral("900")}},
        {QStringLiteral("Двойник"), {QStringLiteral("+7 495 123 45 67")}},
        {QStringLiteral("Контора"), {QStringLiteral("tel:+7-495-765-43-21;ext=12")}},
        {QStringLiteral("Нью-Йорк"), {QStringLiteral("+1 (212) 555-0142")}},
    };
}

// Builds a caller whose number the line reported. An empty name stands for a line that sent no
// name.
monitor::CallerInfo known(const QString& number, const QString& name = {}) {
    monitor::CallerInfo caller;
    caller.kind = Number::Known;
    caller.number = number;
    caller.name = name;
    return caller;
}

}  // namespace

// Each `_data` slot fills a table, and QtTest runs the slot of the same name once per row.
class TestPhoneBook : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void numbersInEveryForm_data();
    void numbersInEveryForm();
    void counts();
    void theRegion_data();
    void theRegion();
    void namesMadeSafe_data();
    void namesMadeSafe();
    void theCallerNamed_data();
    void theCallerNamed();
};

void TestPhoneBook::numbersInEveryForm_data() {
    QTest::addColumn<QString>("region");
    QTest::addColumn<QString>("number");
    QTest::addColumn<QString>("name");
    // The row tag joins region and number. The number is read as UTF-8 because some inputs are
    // Cyrillic text rather than digits.
    const auto row = [](const char* region, const char* number, const QString& name) {
        QTest::addRow("%s %s", region, number)
            << QString::fromLatin1(region) << QString::fromUtf8(number) << name;
    };
    const QString ivanov = QStringLiteral("Иванов");
    // A user in Russia: the forms a line, a phone or a person may use.
    row("RU", "+7 (495) 123-45-67", ivanov);
    // The trunk prefix 8, a bare ten-digit national number, and +7 with or without separators must
    // all reach the same entry.
    row("RU", "8 495 1234567", ivanov);
    row("RU", "4951234567", ivanov);
    row("RU", "84951234567", ivanov);
    row("RU", "+74951234567", ivanov);
    row("RU", "8-495-123-45-67", ivanov);
    row("RU", "89160001122", QStringLiteral("Мама"));
    row("RU", "+7 916 000 11 22", QStringLiteral("Мама"));
    // "8 10" dials out of Russia, so 44 is read as the country code and the rest matches London's
    // international entry.
    row("RU", "8 10 44 20 7946 0018", QStringLiteral("Лондон"));
    row("RU", "+442079460018", QStringLiteral("Лондон"));
    row("RU", "900", QStringLiteral("Справочная"));
    // Matches the bare digits of the tel: entry, so the "tel:" scheme, the dashes and ";ext=12"
    // must not enter the stored number.
    row("RU", "84957654321", QStringLiteral("Контора"));
    // Reaches the +1 entry from Russia through the same "8 10" exit prefix.
    row("RU", "8 10 1 212 555 0142", QStringLiteral("Нью-Йорк"));
    // Differs from Иванов only in the last digit, so near misses must not match.
    row("RU", "84951234568", QString());
    row("RU", "2125550142", QString());  // a Russian number with these digits
    // Empty input and input without digits both give an empty name rather than matching something.
    row("RU", "", QString());
    row("RU", "скрыт", QString());
    // The same book for a user in the United States.
    row("US", "2125550142", QStringLiteral("Нью-Йорк"));
    // From the US, a leading 1 is the national prefix for the same +1 entry.
    row("US", "1 212 555 0142", QStringLiteral("Нью-Йорк"));
    // "011" is the exit prefix when dialling from the US.
    row("US", "011 7 495 123 45 67", ivanov);
    // Written nationally in the book, by a user in Russia: another number here.
    row("US", "+7 916 000 11 22", QString());
    // No region known: international forms meet, and a number without a country code meets
    // the national digits of one with it, or the same digits.
    row("ZZ", "+7 495 123 45 67", ivanov);
    // With region ZZ, ten digits without a country code still meet the national part of +7 495 123
    // 45 67.
    row("ZZ", "4951234567", ivanov);
    row("ZZ", "8 916 000 11 22", QStringLiteral("Мама"));
    // Likewise, national digits meet a +44 entry with no region to choose a country.
    row("ZZ", "2079460018", QStringLiteral("Лондон"));
    // Without a region, the 8 is not known as a trunk prefix, so eleven digits match nothing.
    row("ZZ", "84951234567", QString());
}

void TestPhoneBook::numbersInEveryForm() {
    QFETCH(QString, region);
    QFETCH(QString, number);
    QFETCH(QString, name);
    // A fresh book is built for each row, with that row's region.
    const PhoneBook phoneBook(book(), region);
    QCOMPARE(phoneBook.nameOf(number), name);
}

void TestPhoneBook::counts() {
    const PhoneBook phoneBook(book(), QStringLiteral("RU"));
    // The double gives no new number and is no contact of the book; "нет" is no number.
    QCOMPARE(phoneBook.numberCount(), 6);
    QCOMPARE(phoneBook.contactCount(), 6);
    // "нет" is the only entry that yields no digits.
    QCOMPARE(phoneBook.unreadableNumbers(), 1);
    QCOMPARE(phoneBook.region(), QStringLiteral("RU"));
    // A default-constructed book is empty and answers every lookup with an empty name.
    const PhoneBook empty;
    QVERIFY(empty.isEmpty());
    QCOMPARE(empty.nameOf(QStringLiteral("84951234567")), QString());
    // Copies share the index and outlive the original.
    PhoneBook copy;
    {
        // The original is destroyed at the end of this scope, so the lookup below runs on the copy
        // alone.
        const PhoneBook original(book(), QStringLiteral("RU"));
        copy = original;
    }
    QCOMPARE(copy.nameOf(QStringLiteral("84951234567")), QStringLiteral("Иванов"));
}

void TestPhoneBook::theRegion_data() {
    // The columns are: the user's setting, the system locale's country, the book's numbers, then
    // the region chosen, the input that decided it, and whether the setting was rejected.
    QTest::addColumn<QString>("setting");
    QTest::addColumn<QString>("locale");
    QTest::addColumn<QStringList>("book");
    QTest::addColumn<QString>("code");
    QTest::addColumn<PhoneRegion::Source>("source");
    QTest::addColumn<bool>("refused");
    // A number as the line gives it, and the name the book then finds ("" for none).
    QTest::addColumn<QString>("asked");
    QTest::addColumn<QString>("found");
    using Source = PhoneRegion::Source;
    // Mixes one national number (trunk 8) with two +7 numbers.
    const QStringList russian{QStringLiteral("8 (916) 123-45-67"),
                              QStringLiteral("+7 903 111-22-33"), QStringLiteral("+7 495 1234567")};
    const QStringList internationalOnly{QStringLiteral("+7 903 111-22-33")};
    const QStringList nationalOnly{QStringLiteral("8 (916) 123-45-67")};
    // At home in the United States, one friend abroad.
    const QStringList american{QStringLiteral("(650) 253-0000"), QStringLiteral("(212) 736-3100"),
                               QStringLiteral("+44 20 7946 0018")};
    // +800 is a country code that belongs to no country.
    const QStringList nowhere{QStringLiteral("+800 1234 5678")};
    // Two +7 numbers against one +44 number.
    const QStringList mostlyRussian{QStringLiteral("+44 20 7946 0018"),
                                    QStringLiteral("+7 903 111-22-33"),
                                    QStringLiteral("+7 495 123-45-67")};
    const auto row = [](const char* name, const char* setting, const char* locale,
                        const QStringList& book, const char* code, Source source, bool refused,
                        const char* asked, const char* found) {
        QTest::newRow(name) << QString::fromUtf8(setting) << QString::fromUtf8(locale) << book
                            << QString::fromUtf8(code) << source << refused
                            << QString::fromUtf8(asked) << QString::fromUtf8(found);
    };
    // " ua " is trimmed and upper-cased, and the setting outranks the locale and the book.
    row("the setting wins", " ua ", "RU", russian, "UA", Source::Setting, false, "", "");
    // Contact names are their indexes, so "0" is the first number of the set.
    row("the locale's", "", "RU", russian, "RU", Source::System, false, "+79161234567", "0");
    row("no locale (C.UTF-8): the book's", "", "", russian, "RU", Source::Book, false,
        "+79161234567", "0");
    // A US locale is overruled by a book written in Russian national form.
    row("en_US on a Russian book", "", "US", russian, "RU", Source::Book, false, "+79161234567",
        "0");
    // Even a book of international numbers alone moves the region to RU, and RU then lets the
    // national form 8903… find it.
    row("en_US, only international numbers", "", "US", internationalOnly, "RU", Source::Book, false,
        "89031112233", "0");
    // Here the locale agrees with the book's national numbers, and one foreign number does not
    // change that.
    row("en_US at home, a friend abroad", "", "US", american, "US", Source::System, false,
        "+16502530000", "0");
    // KZ shares +7 with RU, so the locale is kept rather than replaced by the book's RU.
    row("a locale of the same country code", "", "KZ", russian, "KZ", Source::System, false, "",
        "");
    // RU wins two to one. The national form 8495… then matches contact "2", written as +7 495
    // 123-45-67.
    row("the most common code", "", "", mostlyRussian, "RU", Source::Book, false, "84951234567",
        "2");
    // "Russia" is no region code, so it is rejected and the book decides.
    row("a setting that is none", "Russia", "", russian, "RU", Source::Book, true, "", "");
    // A rejected setting falls back to the locale, DE, even over a book of Russian national
    // numbers.
    row("a setting that is none, a locale", "XX", "DE", nationalOnly, "DE", Source::System, true,
        "", "");
    // A lone national number names no country, so the region stays ZZ and nothing is found.
    row("nothing points anywhere", "", "", nationalOnly, "ZZ", Source::None, false, "+79161234567",
        "0");
    row("a code of no country", "", "", nowhere, "ZZ", Source::None, false, "", "");
    // ZZ as a setting is rejected, not taken as a choice.
    row("the unknown region as setting", "ZZ", "", {}, "ZZ", Source::None, true, "", "");
}

void TestPhoneBook::theRegion() {
    QFETCH(QString, setting);
    QFETCH(QString, locale);
    QFETCH(QStringList, book);
    QFETCH(QString, code);
    QFETCH(PhoneRegion::Source, source);
    QFETCH(bool, refused);
    QFETCH(QString, asked);
    QFETCH(QString, found);
    std::vector<Contact> contacts;
    for (const QString& number : book) {
        // Each contact is named after its position, so "found" gives the index of the expected
        // contact.
        contacts.push_back({QString::number(contacts.size()), {number}});
    }
    const PhoneRegion region = phoneRegion(setting, locale, contacts);
    QCOMPARE(region.code, code);
    QCOMPARE(region.source, source);
    QCOMPARE(region.settingRefused, refused);
    // The region reports the locale it was given, with ZZ reported as an empty string.
    QCOMPARE(region.system, locale == QStringLiteral("ZZ") ? QString() : locale);
    // Rows with no number to ask skip the lookup.
    if (!asked.isEmpty()) {
        // "0": the first contact's number, written as the book has it.
        const QString name = PhoneBook(contacts, region.code).nameOf(asked);
        // With region ZZ the expected name is empty, whatever "found" says.
        QCOMPARE(name, code == QStringLiteral("ZZ") ? QString() : found);
    }
}

void TestPhoneBook::namesMadeSafe_data() {
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("safe");
    QTest::newRow("plain") << QStringLiteral("Иванов Иван") << QStringLiteral("Иванов Иван");
    // "\r\n" and a tab each come out as a single space.
    QTest::newRow("line breaks and tabs")
        << QStringLiteral("Иванов\r\nИван\tИванович") << QStringLiteral("Иванов Иван Иванович");
    // Bidirectional overrides and isolates, a zero-width space and the trailing space are all
    // removed, leaving only the letters.
    QTest::newRow("reordering and hidden characters")
        << QStringLiteral("\u202eлав\u200bа\u2066к\u2069 ") << QStringLiteral("лавак");
    // U+2028 counts as a line break and becomes a space.
    QTest::newRow("a line separator") << QStringLiteral("a\u2028b") << QStringLiteral("a b");
    // Only the escape character is removed; the rest of the sequence stays as text.
    QTest::newRow("escape sequence") << QStringLiteral("\x1b[31mred") << QStringLiteral("[31mred");
    // Markup is kept as it is, not stripped or escaped.
    QTest::newRow("markup is text")
        << QStringLiteral("<b>Босс</b>") << QStringLiteral("<b>Босс</b>");
    // Names are cut to 64 UTF-16 units.
    QTest::newRow("too long") << QString(70, QLatin1Char('x')) << QString(64, QLatin1Char('x'));
    // Cut between the halves of a character outside the basic plane: the half goes too.
    QTest::newRow("cut inside a character")
        << QString(63, QLatin1Char('x')) + QStringLiteral("😀yy") << QString(63, QLatin1Char('x'));
    // A name made only of invisible characters becomes empty.
    QTest::newRow("nothing left") << QStringLiteral("\u200b\u200e") << QString();
}

void TestPhoneBook::namesMadeSafe() {
    QFETCH(QString, name);
    QFETCH(QString, safe);
    QCOMPARE(safeCallerName(name), safe);
}

void TestPhoneBook::theCallerNamed_data() {
    QTest::addColumn<monitor::CallerInfo>("caller");
    QTest::addColumn<QString>("shown");
    QTest::addColumn<QString>("logged");
    // The line sent no name, so the book's name is shown and logged after the number.
    QTest::newRow("the line gave no name")
        << known(QStringLiteral("84951234567")) << QStringLiteral("Иванов")
        << QStringLiteral("Определен номер: 84951234567 (Иванов)");
    // A different name from the line is kept in the log, in parentheses after the book's name,
    // while the book's name is the one shown.
    QTest::newRow("the line gave another name")
        << known(QStringLiteral("84951234567"), QStringLiteral("IVANOV I"))
        << QStringLiteral("Иванов")
        << QStringLiteral("Определен номер: 84951234567 (Иванов (IVANOV I))");
    // "ИВАНОВ" differs from "Иванов" only in case, so it is not repeated in the log.
    QTest::newRow("the line gave the same name")
        << known(QStringLiteral("+74951234567"), QStringLiteral("ИВАНОВ"))
        << QStringLiteral("Иванов") << QStringLiteral("Определен номер: +74951234567 (Иванов)");
    // The number is not in the book, so the line's own name is both shown and logged.
    QTest::newRow("not in the book")
        << known(QStringLiteral("84950000000"), QStringLiteral("PETROV"))
        << QStringLiteral("PETROV") << QStringLiteral("Определен номер: 84950000000 (PETROV)");
    // A withheld caller gets no name, and the log shows "скрыт" in place of a number.
    monitor::CallerInfo withheld;
    withheld.kind = Number::Withheld;
    QTest::newRow("withheld") << withheld << QString() << QStringLiteral("Определен номер: скрыт");
}

void TestPhoneBook::theCallerNamed() {
    QFETCH(monitor::CallerInfo, caller);
    QFETCH(QString, shown);
    QFETCH(QString, logged);
    // Every row is looked up in the same book with region RU.
    const NamedCaller named = nameCaller(caller, PhoneBook(book(), QStringLiteral("RU")));
    QCOMPARE(named.caller.name, shown);
    // Naming must leave the number as the line reported it.
    QCOMPARE(named.caller.number, caller.number);
    QCOMPARE(named.logText, logged);
}

// The phone book needs no widgets, so the test runs without a GUI application.
QTEST_GUILESS_MAIN(TestPhoneBook)
#include "tst_phonebook.moc"
