// SPDX-License-Identifier: GPL-3.0-or-later
// Names by telephone number: numbers in their national and international forms, the region
// they are read in, and the caller as the log and the alarm then show it.
#include "contacts/callername.h"
#include "contacts/phonebook.h"

#include <QTest>

using namespace korvanel;
using namespace korvanel::contacts;
using Number = monitor::CallerInfo::Number;

namespace {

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

monitor::CallerInfo known(const QString& number, const QString& name = {}) {
    monitor::CallerInfo caller;
    caller.kind = Number::Known;
    caller.number = number;
    caller.name = name;
    return caller;
}

}  // namespace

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
    const auto row = [](const char* region, const char* number, const QString& name) {
        QTest::addRow("%s %s", region, number)
            << QString::fromLatin1(region) << QString::fromUtf8(number) << name;
    };
    const QString ivanov = QStringLiteral("Иванов");
    // A user in Russia: the forms a line, a phone or a person may use.
    row("RU", "+7 (495) 123-45-67", ivanov);
    row("RU", "8 495 1234567", ivanov);
    row("RU", "4951234567", ivanov);
    row("RU", "84951234567", ivanov);
    row("RU", "+74951234567", ivanov);
    row("RU", "8-495-123-45-67", ivanov);
    row("RU", "89160001122", QStringLiteral("Мама"));
    row("RU", "+7 916 000 11 22", QStringLiteral("Мама"));
    row("RU", "8 10 44 20 7946 0018", QStringLiteral("Лондон"));
    row("RU", "+442079460018", QStringLiteral("Лондон"));
    row("RU", "900", QStringLiteral("Справочная"));
    row("RU", "84957654321", QStringLiteral("Контора"));
    row("RU", "8 10 1 212 555 0142", QStringLiteral("Нью-Йорк"));
    row("RU", "84951234568", QString());
    row("RU", "2125550142", QString());  // a Russian number with these digits
    row("RU", "", QString());
    row("RU", "скрыт", QString());
    // The same book for a user in the United States.
    row("US", "2125550142", QStringLiteral("Нью-Йорк"));
    row("US", "1 212 555 0142", QStringLiteral("Нью-Йорк"));
    row("US", "011 7 495 123 45 67", ivanov);
    // Written nationally in the book, by a user in Russia: another number here.
    row("US", "+7 916 000 11 22", QString());
    // No region known: international forms meet, and a number without a country code meets
    // the national digits of one with it, or the same digits.
    row("ZZ", "+7 495 123 45 67", ivanov);
    row("ZZ", "4951234567", ivanov);
    row("ZZ", "8 916 000 11 22", QStringLiteral("Мама"));
    row("ZZ", "2079460018", QStringLiteral("Лондон"));
    row("ZZ", "84951234567", QString());
}

void TestPhoneBook::numbersInEveryForm() {
    QFETCH(QString, region);
    QFETCH(QString, number);
    QFETCH(QString, name);
    const PhoneBook phoneBook(book(), region);
    QCOMPARE(phoneBook.nameOf(number), name);
}

void TestPhoneBook::counts() {
    const PhoneBook phoneBook(book(), QStringLiteral("RU"));
    // The double gives no new number and is no contact of the book; "нет" is no number.
    QCOMPARE(phoneBook.numberCount(), 6);
    QCOMPARE(phoneBook.contactCount(), 6);
    QCOMPARE(phoneBook.unreadableNumbers(), 1);
    QCOMPARE(phoneBook.region(), QStringLiteral("RU"));
    const PhoneBook empty;
    QVERIFY(empty.isEmpty());
    QCOMPARE(empty.nameOf(QStringLiteral("84951234567")), QString());
    // Copies share the index and outlive the original.
    PhoneBook copy;
    {
        const PhoneBook original(book(), QStringLiteral("RU"));
        copy = original;
    }
    QCOMPARE(copy.nameOf(QStringLiteral("84951234567")), QStringLiteral("Иванов"));
}

void TestPhoneBook::theRegion_data() {
    QTest::addColumn<QString>("setting");
    QTest::addColumn<QString>("locale");
    QTest::addColumn<QString>("code");
    QTest::addColumn<bool>("refused");
    QTest::newRow("the locale's") << ""
                                  << "RU"
                                  << "RU" << false;
    QTest::newRow("the setting wins") << "ua"
                                      << "RU"
                                      << "UA" << false;
    QTest::newRow("blanks around") << " de "
                                   << ""
                                   << "DE" << false;
    QTest::newRow("no such region") << "XX"
                                    << "RU"
                                    << "RU" << true;
    QTest::newRow("a country's name") << "Russia"
                                      << "DE"
                                      << "DE" << true;
    QTest::newRow("the unknown region") << "ZZ"
                                        << ""
                                        << "ZZ" << true;
    QTest::newRow("none at all") << ""
                                 << ""
                                 << "ZZ" << false;
}

void TestPhoneBook::theRegion() {
    QFETCH(QString, setting);
    QFETCH(QString, locale);
    QFETCH(QString, code);
    QFETCH(bool, refused);
    const PhoneRegion region = phoneRegion(setting, locale);
    QCOMPARE(region.code, code);
    QCOMPARE(region.settingRefused, refused);
}

void TestPhoneBook::namesMadeSafe_data() {
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("safe");
    QTest::newRow("plain") << QStringLiteral("Иванов Иван") << QStringLiteral("Иванов Иван");
    QTest::newRow("line breaks and tabs")
        << QStringLiteral("Иванов\r\nИван\tИванович") << QStringLiteral("Иванов Иван Иванович");
    QTest::newRow("reordering and hidden characters")
        << QStringLiteral("\u202eлав\u200bа\u2066к\u2069 ") << QStringLiteral("лавак");
    QTest::newRow("a line separator") << QStringLiteral("a\u2028b") << QStringLiteral("a b");
    QTest::newRow("escape sequence") << QStringLiteral("\x1b[31mred") << QStringLiteral("[31mred");
    QTest::newRow("markup is text")
        << QStringLiteral("<b>Босс</b>") << QStringLiteral("<b>Босс</b>");
    QTest::newRow("too long") << QString(70, QLatin1Char('x')) << QString(64, QLatin1Char('x'));
    // Cut between the halves of a character outside the basic plane: the half goes too.
    QTest::newRow("cut inside a character")
        << QString(63, QLatin1Char('x')) + QStringLiteral("😀yy") << QString(63, QLatin1Char('x'));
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
    QTest::newRow("the line gave no name")
        << known(QStringLiteral("84951234567")) << QStringLiteral("Иванов")
        << QStringLiteral("Определен номер: 84951234567 (Иванов)");
    QTest::newRow("the line gave another name")
        << known(QStringLiteral("84951234567"), QStringLiteral("IVANOV I"))
        << QStringLiteral("Иванов")
        << QStringLiteral("Определен номер: 84951234567 (Иванов (IVANOV I))");
    QTest::newRow("the line gave the same name")
        << known(QStringLiteral("+74951234567"), QStringLiteral("ИВАНОВ"))
        << QStringLiteral("Иванов") << QStringLiteral("Определен номер: +74951234567 (Иванов)");
    QTest::newRow("not in the book")
        << known(QStringLiteral("84950000000"), QStringLiteral("PETROV"))
        << QStringLiteral("PETROV") << QStringLiteral("Определен номер: 84950000000 (PETROV)");
    monitor::CallerInfo withheld;
    withheld.kind = Number::Withheld;
    QTest::newRow("withheld") << withheld << QString() << QStringLiteral("Определен номер: скрыт");
}

void TestPhoneBook::theCallerNamed() {
    QFETCH(monitor::CallerInfo, caller);
    QFETCH(QString, shown);
    QFETCH(QString, logged);
    const NamedCaller named = nameCaller(caller, PhoneBook(book(), QStringLiteral("RU")));
    QCOMPARE(named.caller.name, shown);
    QCOMPARE(named.caller.number, caller.number);
    QCOMPARE(named.logText, logged);
}

QTEST_GUILESS_MAIN(TestPhoneBook)
#include "tst_phonebook.moc"
