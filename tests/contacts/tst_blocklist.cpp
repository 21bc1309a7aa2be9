// SPDX-License-Identifier: GPL-3.0-or-later
// The block list: its entries in every form a user writes them, the lines it cannot read, and
// numbers added to and removed from the file without touching the user's other lines.
#include "contacts/blocklist.h"

#include <QTest>

using namespace korvanel::contacts;

namespace {

const QByteArray kList =
    "# Звонят с утра\n"
    "+7 495 111-22-33 blank inside: read as \"+7\", a slip\n"
    "84951234567 сосед сверху\n"
    "+44(20)79460018\n"
    "\t +7800*   бесплатные для них\n"
    "8809*\n"
    "900*\n"
    "0049*\n"
    "*\n"
    "+*\n"
    "abc\n"
    "\n"
    "   # отступ перед комментарием\n"
    "12\n"
    "+1-212-555-0142\n";

}  // namespace

class TestBlockList : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void entries_data();
    void entries();
    void badLines();
    void withoutRegion();
    void adding_data();
    void adding();
    void removing_data();
    void removing();
};

void TestBlockList::entries_data() {
    QTest::addColumn<QString>("number");
    QTest::addColumn<int>("line");
    const auto row = [](const char* number, int line) {
        QTest::addRow("%s", number) << QString::fromLatin1(number) << line;
    };
    // A number in national and international form, as the line may send it.
    row("84951234567", 3);
    row("+74951234567", 3);
    row("4951234567", 3);
    row("74951234567", 3);
    row("84951234568", 0);
    // A number written with brackets, and one of another country.
    row("+442079460018", 4);
    row("00442079460018", 0);  // from Russia one dials 810, not 00
    row("81044 20 7946 0018", 4);
    row("+12125550142", 15);
    // An international beginning meets both forms; a national one too.
    row("88005553535", 5);
    row("+78005553535", 5);
    row("+78095553535", 6);
    row("88095553535", 6);
    row("8809", 6);
    // A beginning without the trunk digit meets the national significant digits: 900 for
    // short numbers and 900... mobiles.
    row("+79001234567", 7);
    row("9001234567", 7);
    // 0049 is the dialled form from a country whose international prefix is 00, not Russia's.
    row("+4930123456", 0);
    row("0049301234", 8);
    // Nothing else.
    row("+78015553535", 0);
    row("88", 0);
    row("", 0);
}

void TestBlockList::entries() {
    QFETCH(QString, number);
    QFETCH(int, line);
    const BlockList list(kList, QStringLiteral("RU"));
    QCOMPARE(list.blockingLine(number), line);
    QCOMPARE(list.blocks(number), line > 0);
}

void TestBlockList::badLines() {
    const BlockList list(kList, QStringLiteral("RU"));
    // "+7 495 ..." gives the word "+7" (too short), "*" and "+*" begin nothing, "abc" and "12"
    // are no numbers; every other line is used.
    QCOMPARE(list.badLines(), (QList<int>{2, 9, 10, 11, 14}));
    QCOMPARE(list.numberCount(), 3);
    QCOMPARE(list.prefixCount(), 4);
    // A byte-order mark, CR LF line ends and a Windows comment change nothing.
    const BlockList windows(
        "\xEF\xBB\xBF"
        "84951234567\r\n# \xCA\xEE\xEC\xEC\xE5\xED\xF2\r\n+7800*\r\n",
        QStringLiteral("RU"));
    QVERIFY(windows.badLines().isEmpty());
    QCOMPARE(windows.blockingLine(QStringLiteral("+74951234567")), 1);
    QCOMPARE(windows.blockingLine(QStringLiteral("88001000000")), 3);
}

void TestBlockList::withoutRegion() {
    // No region: a national beginning is compared with the digits as sent, an international
    // one with the international form of numbers that carry their country code.
    const BlockList list("8800*\n+7495*\n", QStringLiteral("ZZ"));
    QVERIFY(list.blocks(QStringLiteral("88005553535")));
    QVERIFY(!list.blocks(QStringLiteral("+78005553535")));
    QVERIFY(list.blocks(QStringLiteral("+74951234567")));
    QVERIFY(!list.blocks(QStringLiteral("84951234567")));
}

void TestBlockList::adding_data() {
    QTest::addColumn<QByteArray>("before");
    QTest::addColumn<QByteArray>("comment");
    QTest::addColumn<QByteArray>("after");
    QTest::newRow("new file") << QByteArray() << QByteArray() << QByteArray("84951234567\n");
    QTest::newRow("with the name")
        << QByteArray("# мои\n") << QByteArray("Спам") << QByteArray("# мои\n84951234567 Спам\n");
    QTest::newRow("no last line end")
        << QByteArray("+7800* x") << QByteArray() << QByteArray("+7800* x\n84951234567\n");
    QTest::newRow("CR LF kept") << QByteArray("\xEF\xBB\xBF# a\r\n\r\n+7800*") << QByteArray()
                                << QByteArray("\xEF\xBB\xBF# a\r\n\r\n+7800*\r\n84951234567\r\n");
    QTest::newRow("a comment with a line break is left out")
        << QByteArray("1\n") << QByteArray("a\nb") << QByteArray("1\n84951234567\n");
}

void TestBlockList::adding() {
    QFETCH(QByteArray, before);
    QFETCH(QByteArray, comment);
    QFETCH(QByteArray, after);
    QCOMPARE(withBlockedNumber(before, QStringLiteral("84951234567"), comment), after);
}

void TestBlockList::removing_data() {
    QTest::addColumn<QByteArray>("before");
    QTest::addColumn<QByteArray>("after");
    QTest::addColumn<int>("removed");
    // Every line naming the number, in any form; comments, beginnings, other numbers, blank
    // lines, unreadable lines and line ends stay byte for byte.
    QTest::newRow("every form")
        << QByteArray(
               "# +74951234567 stays\n84951234567 a\n\n+7(495)123-45-67\r\n+7495*\n"
               "bad line\n4951234568\n4951234567")
        << QByteArray("# +74951234567 stays\n\n+7495*\nbad line\n4951234568\n") << 2 + 1;
    QTest::newRow("the first line keeps the byte-order mark")
        << QByteArray("\xEF\xBB\xBF+74951234567\r\n# x\r\n") << QByteArray("\xEF\xBB\xBF# x\r\n")
        << 1;
    QTest::newRow("not there") << QByteArray("# x\n1234\n") << QByteArray("# x\n1234\n") << 0;
}

void TestBlockList::removing() {
    QFETCH(QByteArray, before);
    QFETCH(QByteArray, after);
    QFETCH(int, removed);
    int count = -1;
    QCOMPARE(
        withoutBlockedNumber(before, QStringLiteral("+74951234567"), QStringLiteral("RU"), &count),
        after);
    QCOMPARE(count, removed);
}

QTEST_GUILESS_MAIN(TestBlockList)
#include "tst_blocklist.moc"
