// SPDX-License-Identifier: GPL-3.0-or-later
// What the launcher answers by itself: the usage text against the word tables, the options,
// and when a start lacks a display.
#include "app/commandwords.h"
#include "app/launcheranswers.h"

#include <QRegularExpression>
#include <QTest>

#include <cstdio>
#include <map>
#include <string>

using namespace korvanel::app;

class TestLauncherAnswers : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void usageExplainsEveryWordAndExitCode();
    void versionNamesVersionAndLicence();
    void options_data();
    void options();
    void answerThatCannotBeWrittenFails();
    void displayChoice_data();
    void displayChoice();
};

// The two word tables are read directly, so a word added to either table or taken from it fails
// the count of 8 until the usage text and this number are updated together.
void TestLauncherAnswers::usageExplainsEveryWordAndExitCode() {
    const QString usage = QString::fromStdString(usageText());
    QStringList words;
    for (const std::string_view word : SwitchWords) {
        words << QString::fromLatin1(word.data(), qsizetype(word.size()));
    }
    for (const std::string_view word : CommandWords) {
        words << QString::fromLatin1(word.data(), qsizetype(word.size()));
    }
    QCOMPARE(words.size(), 8);
    for (const QString& word : words) {
        // Each word opens a line of its own, followed by what it does.
        const QRegularExpression line(QStringLiteral("\\n  %1 +[a-z]{3,}[^\\n]*\\n").arg(word));
        QVERIFY2(usage.contains(line), qPrintable(word + QStringLiteral(" in\n") + usage));
    }
    // Exit codes use the same layout as the words: each of 0, 1 and 2 opens an indented line
    // followed by two spaces.
    for (const char* code : {"\n  0  ", "\n  1  ", "\n  2  "}) {
        QVERIFY2(usage.contains(QLatin1String(code)), code);
    }
    QVERIFY(usage.contains(QLatin1String("--help")));
    QVERIFY(usage.contains(QLatin1String("--version")));
}

void TestLauncherAnswers::versionNamesVersionAndLicence() {
    const QString version = QString::fromStdString(versionText());
    // KORVANEL_BUILD_VERSION is joined to the literal at compile time, so the first line must be
    // exactly "korvanel " plus that version plus a newline.
    QVERIFY2(version.startsWith(QStringLiteral("korvanel " KORVANEL_BUILD_VERSION "\n")),
             qPrintable(version));
    QVERIFY(version.contains(QLatin1String("GPL-3.0-or-later")));
    QVERIFY(version.contains(QLatin1String("Copyright (C) ")));
}

void TestLauncherAnswers::options_data() {
    QTest::addColumn<QByteArray>("argument");
    QTest::addColumn<bool>("answered");
    QTest::newRow("--help") << QByteArray("--help") << true;
    QTest::newRow("--version") << QByteArray("--version") << true;
    // Anything else goes on to the words and the start, as before.
    QTest::newRow("help word") << QByteArray("help") << false;
    QTest::newRow("upper case") << QByteArray("--HELP") << false;
    QTest::newRow("short") << QByteArray("-h") << false;
    QTest::newRow("with value") << QByteArray("--help=all") << false;
    QTest::newRow("none") << QByteArray() << false;
}

void TestLauncherAnswers::options() {
    QFETCH(QByteArray, argument);
    QFETCH(bool, answered);
    // A temporary file gives answerOption a real stream, and the stream position afterwards is the
    // number of bytes it wrote.
    std::FILE* out = std::tmpfile();
    QVERIFY(out);
    const std::optional<int> code = answerOption(argument.toStdString(), out);
    // The position is read before fclose, because the stream cannot be queried once it is closed.
    const long written = std::ftell(out);
    std::fclose(out);
    QCOMPARE(code.has_value(), answered);
    if (answered) {
        QCOMPARE(*code, 0);
        // Only the byte count is compared: the --help row expects usageText's length, the
        // --version row versionText's.
        const std::string expected = argument == "--help" ? usageText() : versionText();
        QCOMPARE(written, long(expected.size()));
    } else {
        QCOMPARE(written, 0L);
    }
}

void TestLauncherAnswers::answerThatCannotBeWrittenFails() {
    // Every write to /dev/full fails for lack of space, so an answer that cannot be written must
    // turn into exit code 1 instead of 0; where the device is absent the test is skipped.
    std::FILE* full = std::fopen("/dev/full", "w");
    if (!full) {
        QSKIP("no /dev/full");
    }
    const std::optional<int> code = answerOption("--help", full);
    std::fclose(full);
    QCOMPARE(code, std::optional<int>(1));
}

void TestLauncherAnswers::displayChoice_data() {
    QTest::addColumn<QByteArray>("display");
    QTest::addColumn<QByteArray>("wayland");
    QTest::addColumn<QByteArray>("platform");
    QTest::addColumn<QStringList>("args");
    QTest::addColumn<bool>("refused");
    // The "<unset>" marker stands for a variable that is absent, so lookup returns nullptr for it,
    // while the "empty values" row sets all three variables to empty strings and must still be
    // refused.
    const QByteArray unset("<unset>");
    QTest::newRow("X display") << QByteArray(":0") << unset << unset << QStringList() << false;
    QTest::newRow("Wayland") << unset << QByteArray("wayland-0") << unset << QStringList() << false;
    QTest::newRow("platform chosen")
        << unset << unset << QByteArray("offscreen") << QStringList() << false;
    // The argv becomes {"korvanel", "x", "-platform", "offscreen"}: the option counts even after
    // an ordinary argument.
    QTest::newRow("-platform") << unset << unset << unset
                               << QStringList{QStringLiteral("x"), QStringLiteral("-platform"),
                                              QStringLiteral("offscreen")}
                               << false;
    QTest::newRow("nothing") << unset << unset << unset << QStringList() << true;
    QTest::newRow("empty values") << QByteArray() << QByteArray() << QByteArray() << QStringList()
                                  << true;
    // "platform" without its dash is only a word, not the option.
    QTest::newRow("a word only") << unset << unset << unset
                                 << QStringList{QStringLiteral("platform")} << true;
}

void TestLauncherAnswers::displayChoice() {
    QFETCH(QByteArray, display);
    QFETCH(QByteArray, wayland);
    QFETCH(QByteArray, platform);
    QFETCH(QStringList, args);
    QFETCH(bool, refused);
    const std::map<std::string, QByteArray> environment = {
        {"DISPLAY", display}, {"WAYLAND_DISPLAY", wayland}, {"QT_QPA_PLATFORM", platform}};
    // Like getenv, lookup returns nullptr for an absent name, or a pointer into the map's value,
    // which stays valid while environment lives.
    const auto lookup = [&](const char* name) -> const char* {
        const auto found = environment.find(name);
        if (found == environment.end() || found->second == "<unset>") {
            return nullptr;
        }
        return found->second.constData();
    };
    // argv[0] is the program's name, as main receives it; argv points into storage, so storage has
    // to outlive the call below.
    std::vector<QByteArray> storage{QByteArray("korvanel")};
    for (const QString& arg : args) {
        storage.push_back(arg.toUtf8());
    }
    std::vector<const char*> argv;
    for (const QByteArray& arg : storage) {
        argv.push_back(arg.constData());
    }
    // An empty reason means the start may go on; a non-empty one is the text of the refusal.
    const std::string reason = noDisplayReason(int(argv.size()), argv.data(), lookup);
    QCOMPARE(!reason.empty(), refused);
    if (refused) {
        // One line, for a terminal.
        QVERIFY(reason.find('\n') == std::string::npos);
        QVERIFY(reason.find("DISPLAY") != std::string::npos);
    }
}

QTEST_GUILESS_MAIN(TestLauncherAnswers)
#include "tst_launcheranswers.moc"
