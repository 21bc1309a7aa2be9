// SPDX-License-Identifier: GPL-3.0-or-later
// The real launcher where no desktop is: --help and --version, a start without a display,
// and a command word with nobody to take it.
#include "testsupport.h"

#include <QDir>
#include <QFile>
#include <QTest>

using namespace korvanel::test;

class TestLauncherEndToEnd : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void helpAndVersionNeedNeitherDisplayNorToolkit_data();
    void helpAndVersionNeedNeitherDisplayNorToolkit();
    void startWithoutDisplayEndsWithAReason();
    void startWithoutDisplayStillFindsTheInstance();
    void commandWordWithoutInstanceSaysSo();
};

namespace {

ToolRun run(const Sandbox& box, const QStringList& args, const QProcessEnvironment& env) {
    return runTool(box.executable(), args, env, 30000);
}

// The sandbox's user on a console: no display, no platform chosen.
QProcessEnvironment withoutDisplay(const Sandbox& box) {
    QProcessEnvironment env = box.environment();
    env.remove(QStringLiteral("QT_QPA_PLATFORM"));
    return env;
}

QStringList runtimeEntries(const Sandbox& box) {
    return QDir(box.runtimeFolder())
        .entryList(QDir::AllEntries | QDir::System | QDir::Hidden | QDir::NoDotAndDotDot);
}

}  // namespace

void TestLauncherEndToEnd::helpAndVersionNeedNeitherDisplayNorToolkit_data() {
    QTest::addColumn<QString>("option");
    QTest::addColumn<QByteArray>("expected");
    QTest::newRow("--help") << QStringLiteral("--help") << QByteArray("\n  stopsignal  ");
    QTest::newRow("--version") << QStringLiteral("--version")
                               << QByteArray("korvanel " KORVANEL_PROJECT_VERSION "\n");
}

void TestLauncherEndToEnd::helpAndVersionNeedNeitherDisplayNorToolkit() {
    QFETCH(QString, option);
    QFETCH(QByteArray, expected);
    Sandbox box;
    // Without the instance's library: an answer that loaded the toolkit could not start.
    QVERIFY(QFile::remove(box.root() + QStringLiteral("/bin/libkorvanel.so")));
    const ToolRun answer = run(box, {option, QStringLiteral("on")}, withoutDisplay(box));
    QCOMPARE(answer.exitCode, 0);
    QVERIFY2(answer.output.contains(expected), answer.output.constData());
    QVERIFY2(answer.errors.isEmpty(), answer.errors.constData());
    // It started nothing: no channel, no lock, no log, no settings.
    QCOMPARE(runtimeEntries(box), QStringList());
    QVERIFY(!QFile::exists(box.logFile()));
    QVERIFY(!QFile::exists(box.settingsFile()));
}

void TestLauncherEndToEnd::startWithoutDisplayEndsWithAReason() {
    Sandbox box;
    box.useAbsentPort();
    const ToolRun start = run(box, {}, withoutDisplay(box));
    // A plain exit with one line of reason, not the toolkit's abort.
    QCOMPARE(start.exitCode, 1);
    QVERIFY2(start.errors.startsWith("korvanel: no display") && start.errors.count('\n') == 1,
             start.errors.constData());
    QVERIFY(start.output.isEmpty());
    QVERIFY(!QFile::exists(box.logFile()));
    // Nothing is left behind that a later start would have to clear.
    QVERIFY2(runtimeEntries(box).filter(QStringLiteral(".sock")).isEmpty(),
             qPrintable(runtimeEntries(box).join(QLatin1Char(' '))));
    // A word the launcher does not know starts the program too, and meets the same end.
    QCOMPARE(run(box, {QStringLiteral("bogus")}, withoutDisplay(box)).exitCode, 1);

    // With a platform the same user's start becomes the instance.
    auto instance = box.startInstance();
    QVERIFY(instance);
    QVERIFY(Sandbox::terminate(*instance));
    QCOMPARE(instance->exitCode(), 0);
}

void TestLauncherEndToEnd::startWithoutDisplayStillFindsTheInstance() {
    Sandbox box;
    box.useAbsentPort();
    auto instance = box.startInstance();
    QVERIFY(instance);
    // From ssh, while the desktop's instance runs: a second start, silently dropped.
    const ToolRun second = run(box, {}, withoutDisplay(box));
    QCOMPARE(second.exitCode, 0);
    QVERIFY2(second.errors.isEmpty(), second.errors.constData());
    QCOMPARE(instance->state(), QProcess::Running);
    QVERIFY(Sandbox::terminate(*instance));
}

void TestLauncherEndToEnd::commandWordWithoutInstanceSaysSo() {
    Sandbox box;
    for (const char* word : {"off", "Simulate"}) {
        const ToolRun messenger = run(box, {QString::fromLatin1(word)}, withoutDisplay(box));
        QCOMPARE(messenger.exitCode, 2);
        QVERIFY2(messenger.errors.contains("Korvanel is not running") &&
                     messenger.errors.count('\n') == 1,
                 messenger.errors.constData());
    }
    QVERIFY(!QFile::exists(box.logFile()));
    QVERIFY(!QFile::exists(box.settingsFile()));
}

QTEST_GUILESS_MAIN(TestLauncherEndToEnd)
#include "tst_launcher_e2e.moc"
