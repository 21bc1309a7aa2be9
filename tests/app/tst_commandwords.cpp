// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/commandwords.h"
#include "app/remotecommands.h"
#include "app/startline.h"

#include <QTest>

using namespace korvanel::app;

// Data-driven tests: each `_data` slot adds named columns and rows, and its paired slot fetches
// those columns by name and runs once per row.
class TestCommandWords : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void lookup_data();
    void lookup();
    void windowsNames_data();
    void windowsNames();
    void switchRequests_data();
    void switchRequests();
};

// Each row pairs a raw argument with the expected message and wParam, and `0u`/`0` marks a miss.
// For example, "ON" and "on" both expect `WM_SWITCHPORT` with wParam 1.
void TestCommandWords::lookup_data() {
    QTest::addColumn<QByteArray>("argument");
    QTest::addColumn<unsigned>("message");
    QTest::addColumn<int>("wParam");
    QTest::newRow("on") << QByteArray("on") << WM_SWITCHPORT << 1;
    QTest::newRow("ON") << QByteArray("ON") << WM_SWITCHPORT << 1;
    QTest::newRow("Off") << QByteArray("Off") << WM_SWITCHPORT << 2;
    QTest::newRow("Toggle") << QByteArray("Toggle") << WM_SWITCHPORT << 3;
    QTest::newRow("about") << QByteArray("about") << WM_REMOTECMD << 0;
    QTest::newRow("SIMULATE") << QByteArray("SIMULATE") << WM_REMOTECMD << 1;
    QTest::newRow("stopSignal") << QByteArray("stopSignal") << WM_REMOTECMD << 2;
    QTest::newRow("HELP") << QByteArray("HELP") << WM_REMOTECMD << 3;
    QTest::newRow("empty") << QByteArray() << 0u << 0;
    QTest::newRow("bogus") << QByteArray("bogus") << 0u << 0;
    // Matching is exact after case folding. No blanks are trimmed, so "on " misses, and no prefix
    // is accepted, so "tog" misses too.
    QTest::newRow("blank after") << QByteArray("on ") << 0u << 0;
    QTest::newRow("prefix") << QByteArray("tog") << 0u << 0;
    // Only ASCII letters fold: a dotted capital I or a Cyrillic letter stays as it is.
    QTest::newRow("non-ascii capital") << QByteArray("HELP\xc4\xb0") << 0u << 0;
    QTest::newRow("cyrillic") << QByteArray("\xd0\x9e\xd0\x9d") << 0u << 0;
}

// The argument passes through `asciiLower` before `lookupCommandWord`, which is why the mixed-case
// rows can match. Both fields are compared, so a miss must leave message and wParam at zero.
void TestCommandWords::lookup() {
    QFETCH(QByteArray, argument);
    QFETCH(unsigned, message);
    QFETCH(int, wParam);
    const CommandWord word = lookupCommandWord(asciiLower(argument.toStdString()));
    QCOMPARE(word.message, message);
    QCOMPARE(word.wParam, wParam);
}

// Rows map a platform id with a major and minor version to a name. Only the listed combinations
// are named; neighbours fall back to "Unknown" or "NT". For example, 1/4/3 gives "Unknown", 2/5/2
// gives "NT" and 2/6/0 gives "Unknown".
void TestCommandWords::windowsNames_data() {
    QTest::addColumn<int>("platformId");
    QTest::addColumn<int>("major");
    QTest::addColumn<int>("minor");
    QTest::addColumn<QString>("name");
    QTest::newRow("95") << 1 << 4 << 0 << QStringLiteral("95");
    QTest::newRow("98") << 1 << 4 << 10 << QStringLiteral("98");
    QTest::newRow("ME") << 1 << 4 << 90 << QStringLiteral("ME");
    QTest::newRow("9x other") << 1 << 4 << 3 << QStringLiteral("Unknown");
    QTest::newRow("NT4") << 2 << 4 << 0 << QStringLiteral("NT");
    QTest::newRow("2000") << 2 << 5 << 0 << QStringLiteral("2000");
    QTest::newRow("XP") << 2 << 5 << 1 << QStringLiteral("XP");
    QTest::newRow("2003") << 2 << 5 << 2 << QStringLiteral("NT");
    QTest::newRow("Vista") << 2 << 6 << 0 << QStringLiteral("Unknown");
    QTest::newRow("this system") << 0 << 0 << 0 << QStringLiteral("Unknown");
}

void TestCommandWords::windowsNames() {
    QFETCH(int, platformId);
    QFETCH(int, major);
    QFETCH(int, minor);
    QFETCH(QString, name);
    QCOMPARE(windowsName(platformId, major, minor), name);
}

// The wParam values 1 to 3 match the switch codes from the lookup rows. Toggle occupies the port
// only when not already listening (true, then false). The unknown codes 0 and 7 get their number
// appended to the line and never occupy.
void TestCommandWords::switchRequests_data() {
    QTest::addColumn<int>("wParam");
    QTest::addColumn<QString>("line");
    QTest::addColumn<bool>("occupyWhenFree");
    QTest::addColumn<bool>("occupyWhenListening");
    QTest::newRow("on") << 1 << QStringLiteral("Поступил запрос на включение") << true << true;
    QTest::newRow("off") << 2 << QStringLiteral("Поступил запрос на выключение") << false << false;
    QTest::newRow("toggle") << 3 << QStringLiteral("Поступил запрос на переключение") << true
                            << false;
    QTest::newRow("zero") << 0
                          << QStringLiteral("Поступил запрос на переключение с неизвестным кодом 0")
                          << false << false;
    QTest::newRow("seven") << 7
                           << QStringLiteral(
                                  "Поступил запрос на переключение с неизвестным кодом 7")
                           << false << false;
}

// `switchOccupies` is checked for both values of its second argument, so each row states the
// outcome when free and when listening.
void TestCommandWords::switchRequests() {
    QFETCH(int, wParam);
    QFETCH(QString, line);
    QFETCH(bool, occupyWhenFree);
    QFETCH(bool, occupyWhenListening);
    QCOMPARE(switchRequestLine(wParam), line);
    QCOMPARE(switchOccupies(wParam, false), occupyWhenFree);
    QCOMPARE(switchOccupies(wParam, true), occupyWhenListening);
}

// Runs the slots under a `QCoreApplication`, so no display is needed.
QTEST_GUILESS_MAIN(TestCommandWords)
#include "tst_commandwords.moc"
