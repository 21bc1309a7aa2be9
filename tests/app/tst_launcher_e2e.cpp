// SPDX-License-Identifier: GPL-3.0-or-later
// The real launcher where no desktop is: --help and --version, a start without a display or
// with one that cannot be used, and a command word with nobody to take it.
#include "testsupport.h"

#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <QTest>

using namespace korvanel::test;

class TestLauncherEndToEnd : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void helpAndVersionNeedNeitherDisplayNorToolkit_data();
    void helpAndVersionNeedNeitherDisplayNorToolkit();
    void startWithoutDisplayEndsWithAReason();
    void startWithoutDisplayStillFindsTheInstance();
    void unusableDisplayEndsWithAReason_data();
    void unusableDisplayEndsWithAReason();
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

// An X display number no server listens on: none of the sockets the kernel lists is its own.
QString deadDisplay() {
    const QByteArray sockets = readFile(QStringLiteral("/proc/net/unix"));
    for (int number = 7700;; ++number) {
        if (!sockets.contains("/tmp/.X11-unix/X" + QByteArray::number(number) + '\n')) {
            return QStringLiteral(":%1").arg(number);
        }
    }
}

}  // namespace

void TestLauncherEndToEnd::helpAndVersionNeedNeitherDisplayNorToolkit_data() {
    QTest::addColumn<QString>("option");
    QTest::addColumn<QByteArray>("expected");
    QTest::newRow("--help") << QStringLiteral("--help") << QByteArray("\n  stopsignal  ");
    QTest::newRow("--version") << QStringLiteral("--version")
                               << QByteArray("korvanel " KORVANEL_BUILD_VERSION "\n");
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

void TestLauncherEndToEnd::unusableDisplayEndsWithAReason_data() {
    QTest::addColumn<QStringList>("variables");  // NAME=value, or NAME alone to remove it
    QTest::addColumn<QStringList>("args");
    QTest::addColumn<QString>("reason");
    const QString dead = deadDisplay();
    const QString display = QStringLiteral("DISPLAY=") + dead;
    QTest::newRow("DISPLAY where nothing listens")
        << QStringList{display} << QStringList() << QStringLiteral("X display \"%1\"").arg(dead);
    QTest::newRow("X11 asked for, no DISPLAY")
        << QStringList{QStringLiteral("QT_QPA_PLATFORM=xcb")} << QStringList()
        << QStringLiteral("DISPLAY is not set");
    QTest::newRow("X11 asked for on the command line")
        << QStringList() << QStringList{QStringLiteral("-platform"), QStringLiteral("xcb")}
        << QStringLiteral("DISPLAY is not set");
    QTest::newRow("-display where nothing listens") << QStringList{QStringLiteral("DISPLAY=:0")}
                                                    << QStringList{QStringLiteral("-display"), dead}
                                                    << QStringLiteral("X display \"%1\"").arg(dead);
    QTest::newRow("a Wayland socket that is not there")
        << QStringList{QStringLiteral("QT_QPA_PLATFORM=wayland"),
                       QStringLiteral("WAYLAND_DISPLAY=wayland-gone")}
        << QStringList() << QStringLiteral("Wayland display \"wayland-gone\"");
    QTest::newRow("a Wayland session whose Xwayland is gone too")
        << QStringList{display, QStringLiteral("WAYLAND_DISPLAY=wayland-gone"),
                       QStringLiteral("XDG_SESSION_TYPE=wayland")}
        << QStringList() << QStringLiteral("Wayland display \"wayland-gone\"");
}

void TestLauncherEndToEnd::unusableDisplayEndsWithAReason() {
    QFETCH(QStringList, variables);
    QFETCH(QStringList, args);
    QFETCH(QString, reason);
    Sandbox box;
    box.useAbsentPort();
    QProcessEnvironment env = withoutDisplay(box);
    for (const QString& variable : variables) {
        const qsizetype equals = variable.indexOf(QLatin1Char('='));
        env.insert(variable.left(equals), variable.mid(equals + 1));
    }
    const ToolRun start = run(box, args, env);
    // As without a display: one line with the reason and exit code 1, not the toolkit's abort.
    QCOMPARE(start.exitCode, 1);
    QVERIFY2(start.errors.startsWith("korvanel: ") && start.errors.count('\n') == 1 &&
                 start.errors.contains(reason.toUtf8()),
             start.errors.constData());
    QVERIFY(!QFile::exists(box.logFile()));
    QVERIFY2(runtimeEntries(box).filter(QStringLiteral(".sock")).isEmpty(),
             qPrintable(runtimeEntries(box).join(QLatin1Char(' '))));

    // A platform that needs no display starts whatever the display variables say.
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    for (const QString& name :
         {QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("DISPLAY"),
          QStringLiteral("WAYLAND_DISPLAY"), QStringLiteral("XDG_SESSION_TYPE")}) {
        if (env.contains(name)) {
            box.setEnv(name, env.value(name));
        }
    }
    auto instance = box.startInstance();
    QVERIFY(instance);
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
