// SPDX-License-Identifier: GPL-3.0-or-later
// The real program in a desktop session of its own: a virtual X display and a private
// session bus, with a tray host, a notification server, a window manager and a terminal
// coming and going as the test needs them; the tray menu and the settings dialog used as a
// person uses them.
#include "modemsimulator.h"
#include "testsupport.h"

#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QTest>

#include <memory>

#include <csignal>

using namespace korvanel::test;

namespace {

const QString kNoTraySummary = QStringLiteral("Korvanel работает без значка в трее");
const QString kExtension = QStringLiteral("AppIndicator and KStatusNotifierItem Support");
const QByteArray kAnswered = QByteArrayLiteral("] Пользователь отреагировал на вызов\r\n");

// A program of the session whose standard output is read line by line.
class Child {
public:
    explicit Child(const QProcessEnvironment& env) { m_process.setProcessEnvironment(env); }
    ~Child() {
        m_process.terminate();
        if (!m_process.waitForFinished(5000)) {
            m_process.kill();
            m_process.waitForFinished(5000);
        }
    }

    bool start(const QString& program, const QStringList& args) {
        m_process.start(program, args);
        return m_process.waitForStarted(10000);
    }
    // Waits for a line that starts with `prefix` beyond the first `after` lines; returns
    // its index, or -1.
    qsizetype waitForLine(const QString& prefix, int timeoutMs = 30000, qsizetype after = 0) {
        qsizetype found = -1;
        waitFor(
            [&] {
                read();
                for (qsizetype i = after; i < m_lines.size(); ++i) {
                    if (m_lines.at(i).startsWith(prefix)) {
                        found = i;
                        return true;
                    }
                }
                return false;
            },
            timeoutMs);
        return found;
    }
    QStringList lines() {
        read();
        return m_lines;
    }
    QProcess& process() { return m_process; }

private:
    void read() {
        m_process.waitForReadyRead(0);
        while (m_process.canReadLine()) {
            m_lines << QString::fromUtf8(m_process.readLine()).chopped(1);
        }
    }

    QProcess m_process;
    QStringList m_lines;
};

// A virtual X display and a private session bus, both ended with the session.
class Session {
public:
    Session() {
        m_env = QProcessEnvironment::systemEnvironment();
        m_env.remove(QStringLiteral("WAYLAND_DISPLAY"));
        m_env.remove(QStringLiteral("XDG_SESSION_TYPE"));
        m_env.remove(QStringLiteral("QT_QPA_PLATFORM"));
        m_display = std::make_unique<Child>(m_env);
        // The server picks a free display and names it on the descriptor it is given. It
        // must not reset when its last client leaves: a client that comes in during the reset
        // (the window manager, while a probe disconnects) loses its connection.
        if (!m_display->start(
                QStringLiteral("Xvfb"),
                {QStringLiteral("-displayfd"), QStringLiteral("1"), QStringLiteral("-screen"),
                 QStringLiteral("0"), QStringLiteral("1024x768x24"), QStringLiteral("-nolisten"),
                 QStringLiteral("tcp"), QStringLiteral("-noreset")})) {
            return;
        }
        const qsizetype number = m_display->waitForLine(QString(), 30000);
        if (number < 0) {
            return;
        }
        m_env.insert(QStringLiteral("DISPLAY"), QLatin1Char(':') + m_display->lines().at(number));

        // Nothing is started on demand: only what the test starts serves on this bus.
        const QStringList busArguments = sessionBusArguments(m_dir.path());
        m_bus = std::make_unique<Child>(m_env);
        if (busArguments.isEmpty() || !m_bus->start(QStringLiteral("dbus-daemon"), busArguments)) {
            return;
        }
        const qsizetype address = m_bus->waitForLine(QStringLiteral("unix:"), 30000);
        if (address < 0) {
            return;
        }
        m_env.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"), m_bus->lines().at(address));
        m_valid = true;
    }
    // The programs of the session go before its bus and display.
    ~Session() { m_children.clear(); }

    bool isValid() const { return m_valid; }
    QProcessEnvironment environment() const { return m_env; }

    // The program runs on the session's display and bus, as a desktop's X11 client.
    void enter(Sandbox& box) const {
        for (const char* name : {"DISPLAY", "DBUS_SESSION_BUS_ADDRESS"}) {
            box.setEnv(QString::fromLatin1(name), m_env.value(QString::fromLatin1(name)));
        }
        box.setEnv(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
    }

    // Starts a program of the desktop; null when it cannot start.
    Child* start(const QString& program, const QStringList& args = {}) {
        auto child = std::make_unique<Child>(m_env);
        if (!child->start(program, args)) {
            return nullptr;
        }
        m_children.push_back(std::move(child));
        return m_children.back().get();
    }
    // The test's stand-in for a tray host or a notification server, once it serves.
    Child* startDesktopSim(const QStringList& args) {
        Child* sim = start(QStringLiteral(KORVANEL_DESKTOP_SIM), args);
        return sim && sim->waitForLine(QStringLiteral("ready")) >= 0 ? sim : nullptr;
    }
    void stop(Child* child) {
        std::erase_if(m_children, [child](const auto& owned) { return owned.get() == child; });
    }

    // Runs an X client to its end and returns what it printed.
    QString x11Output(const QString& program, const QStringList& args) const {
        QProcess process;
        process.setProcessEnvironment(m_env);
        process.start(program, args);
        process.waitForFinished(30000);
        return QString::fromUtf8(process.readAllStandardOutput()).trimmed();
    }

private:
    QTemporaryDir m_dir;
    QProcessEnvironment m_env;
    std::unique_ptr<Child> m_display;
    std::unique_ptr<Child> m_bus;
    std::vector<std::unique_ptr<Child>> m_children;
    bool m_valid = false;
};

}  // namespace

class TestDesktopSessionEndToEnd : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void lateStatusNotifierHostGetsTheItem();
    void noTrayHostIsToldOnceAndAlarmsBecomeNotifications();
    void noTrayHostWithoutNotificationServerGivesABox();
    void noTrayHostACallMissedBelowTheAlarmIsNotified();
    void alarmLeavesTheKeyboardToTheProgramInUse();
    void acceptedSettingsOutliveAKill();
};

void TestDesktopSessionEndToEnd::lateStatusNotifierHostGetsTheItem() {
    Session session;
    QVERIFY(session.isValid());
    Sandbox box;
    box.useAbsentPort();
    session.enter(box);
    const QString errors = box.root() + QStringLiteral("/errors.txt");
    box.setErrorFile(errors);
    auto instance = box.startInstance();
    QVERIFY(instance);
    // The program has looked for a host and found none: it says so on standard error.
    QVERIFY2(
        waitFor([&] { return QString::fromLocal8Bit(readFile(errors)).contains(kNoTraySummary); }),
        readFile(errors).constData());

    Child* host = session.startDesktopSim({QStringLiteral("--watcher")});
    QVERIFY(host);
    const qsizetype item = host->waitForLine(QStringLiteral("item "));
    QVERIFY2(item >= 0, qPrintable(host->lines().join(QLatin1Char('\n'))));
    QVERIFY2(host->lines().at(item).endsWith(QStringLiteral(" /StatusNotifierItem Порт свободен")),
             qPrintable(host->lines().at(item)));

    // A host that replaces the first is told of the item again.
    session.stop(host);
    host = session.startDesktopSim({QStringLiteral("--watcher")});
    QVERIFY(host);
    QVERIFY(host->waitForLine(QStringLiteral("item ")) >= 0);
    QVERIFY(Sandbox::terminate(*instance));
}

void TestDesktopSessionEndToEnd::noTrayHostIsToldOnceAndAlarmsBecomeNotifications() {
    Session session;
    QVERIFY(session.isValid());
    Sandbox box;
    box.useAbsentPort();
    box.setSetting(QStringLiteral("Signal/Close after"), QStringLiteral("3"));
    session.enter(box);
    const QString errors = box.root() + QStringLiteral("/errors.txt");
    box.setErrorFile(errors);
    Child* notes = session.startDesktopSim({QStringLiteral("--notifications")});
    QVERIFY(notes);
    auto instance = box.startInstance();
    QVERIFY(instance);

    const qsizetype told = notes->waitForLine(QStringLiteral("notify "));
    QVERIFY2(told >= 0, readFile(errors).constData());
    const QString notice = notes->lines().at(told);
    QVERIFY2(notice.startsWith(QStringLiteral("notify 1 0 ") + kNoTraySummary + QLatin1Char('|')),
             qPrintable(notice));
    QVERIFY(notice.contains(kExtension));
    QVERIFY(notice.contains(QStringLiteral("korvanel off|on|about|help")));

    // An alarm comes as a notification too; once answered it goes.
    QCOMPARE(box.runMessenger({QStringLiteral("simulate")}), 0);
    qsizetype line = notes->waitForLine(QStringLiteral("notify 2 0 ЗВОНОК!|"), 30000, told + 1);
    QVERIFY2(line >= 0, qPrintable(notes->lines().join(QLatin1Char('\n'))));
    QCOMPARE(box.runMessenger({QStringLiteral("stopsignal")}), 0);
    QVERIFY(notes->waitForLine(QStringLiteral("close 2"), 30000, line + 1) >= 0);

    // Unanswered, it becomes a missed call with its date and time.
    QCOMPARE(box.runMessenger({QStringLiteral("simulate")}), 0);
    line = notes->waitForLine(QStringLiteral("notify 3 0 ЗВОНОК!|"), 30000, line + 1);
    QVERIFY(line >= 0);
    line = notes->waitForLine(QStringLiteral("notify 3 3 Пропущенный звонок|"), 30000, line + 1);
    QVERIFY2(line >= 0, qPrintable(notes->lines().join(QLatin1Char('\n'))));
    QVERIFY2(notes->lines().at(line).contains(
                 QRegularExpression(QStringLiteral("\\|\\S*\\d\\S* \\d\\d?:\\d\\d:\\d\\d"))),
             qPrintable(notes->lines().at(line)));

    // Said once, there and on standard error.
    QCOMPARE(notes->lines().filter(kNoTraySummary).size(), 1);
    QCOMPARE(QString::fromLocal8Bit(readFile(errors)).count(kExtension), 1);
    QVERIFY(Sandbox::terminate(*instance));
}

// A call that rang too few times for the alarm left no alarm's notification behind: the
// history's own tells of it, once.
void TestDesktopSessionEndToEnd::noTrayHostACallMissedBelowTheAlarmIsNotified() {
    Session session;
    QVERIFY(session.isValid());
    ModemSimulator modem;
    Sandbox box;
    box.usePort(modem.portPath());
    box.setSetting(QStringLiteral("Signal/CallerID"), QStringLiteral("1"));
    box.setSetting(QStringLiteral("Signal/Respond after"), QStringLiteral("3"));
    session.enter(box);
    const QString errors = box.root() + QStringLiteral("/errors.txt");
    box.setErrorFile(errors);
    Child* notes = session.startDesktopSim({QStringLiteral("--notifications")});
    QVERIFY(notes);
    auto instance = box.startInstance();
    QVERIFY(instance);
    const qsizetype told = notes->waitForLine(QStringLiteral("notify "));
    QVERIFY2(told >= 0, readFile(errors).constData());
    QVERIFY(waitFor([&] { return box.readLog().contains("] Ждем звонка\r\n"); }, 30000));

    modem.send("\r\nRING\r\n" +
               ModemSimulator::callerIdLines(ModemSimulator::CallerIdStyle::Formatted, "5551234",
                                             "IVANOV I"));
    // Over when the line has been quiet for eight seconds.
    const qsizetype line = notes->waitForLine(QStringLiteral("notify "), 60000, told + 1);
    QVERIFY2(line >= 0, qPrintable(notes->lines().join(QLatin1Char('\n'))));
    QVERIFY2(
        notes->lines().at(line).contains(QStringLiteral(" Пропущенный звонок|5551234 IVANOV I\\n")),
        qPrintable(notes->lines().at(line)));
    QCOMPARE(notes->lines().filter(QStringLiteral("Пропущенный звонок")).size(), 1);
    QVERIFY(Sandbox::terminate(*instance));
}

void TestDesktopSessionEndToEnd::noTrayHostWithoutNotificationServerGivesABox() {
    Session session;
    QVERIFY(session.isValid());
    Sandbox box;
    box.useAbsentPort();
    session.enter(box);
    const QString errors = box.root() + QStringLiteral("/errors.txt");
    box.setErrorFile(errors);
    auto instance = box.startInstance();
    QVERIFY(instance);
    // The boxes of a run without anyone to click OK come on standard error, after the
    // program's own line there.
    const QString boxLine = QStringLiteral("Korvanel!: ") + kNoTraySummary;
    QVERIFY2(waitFor([&] { return QString::fromLocal8Bit(readFile(errors)).contains(boxLine); }),
             readFile(errors).constData());
    QTest::qWait(500);
    const QString said = QString::fromLocal8Bit(readFile(errors));
    QCOMPARE(said.count(boxLine), 1);
    QCOMPARE(said.count(QStringLiteral("korvanel: ") + kNoTraySummary), 1);
    QCOMPARE(said.count(kExtension), 2);
    QVERIFY(Sandbox::terminate(*instance));
}

void TestDesktopSessionEndToEnd::alarmLeavesTheKeyboardToTheProgramInUse() {
    for (const char* tool : {"openbox", "xterm", "xdotool", "xprop"}) {
        if (QStandardPaths::findExecutable(QString::fromLatin1(tool)).isEmpty()) {
            QSKIP(qPrintable(QStringLiteral("%1 is missing (scripts/setup.sh installs it)")
                                 .arg(QString::fromLatin1(tool))));
        }
    }
    Session session;
    QVERIFY(session.isValid());
    QVERIFY(session.start(QStringLiteral("openbox")));
    QVERIFY(waitFor([&] {
        return session
            .x11Output(QStringLiteral("xprop"),
                       {QStringLiteral("-root"), QStringLiteral("_NET_SUPPORTING_WM_CHECK")})
            .contains(QStringLiteral("window id"));
    }));
    // A terminal the user types into, which keeps what it reads.
    Sandbox box;
    const QString typed = box.root() + QStringLiteral("/typed.txt");
    QVERIFY(session.start(
        QStringLiteral("xterm"),
        {QStringLiteral("-T"), QStringLiteral("typing"), QStringLiteral("-e"), QStringLiteral("sh"),
         QStringLiteral("-c"), QStringLiteral("cat > '%1'").arg(typed)}));
    const auto xdotool = [&](const QStringList& args) {
        return session.x11Output(QStringLiteral("xdotool"), args);
    };
    QString terminal;
    QVERIFY(waitFor([&] {
        terminal = xdotool(
            {QStringLiteral("search"), QStringLiteral("--name"), QStringLiteral("^typing$")});
        return !terminal.isEmpty() && xdotool({QStringLiteral("getactivewindow")}) == terminal;
    }));

    box.useAbsentPort();
    box.setSetting(QStringLiteral("Signal/Close after"), QStringLiteral("60"));
    session.enter(box);
    auto instance = box.startInstance();
    QVERIFY(instance);
    QCOMPARE(box.runMessenger({QStringLiteral("simulate")}), 0);
    QString alarm;
    QVERIFY(waitFor([&] {
        alarm = xdotool({QStringLiteral("search"), QStringLiteral("--onlyvisible"),
                         QStringLiteral("--name"), QStringLiteral("^Korvanel$")});
        return !alarm.isEmpty();
    }));
    QTest::qWait(500);
    QCOMPARE(xdotool({QStringLiteral("getactivewindow")}), terminal);

    // What the user types goes on into the terminal, Enter too.
    xdotool({QStringLiteral("type"), QStringLiteral("hello")});
    xdotool({QStringLiteral("key"), QStringLiteral("Return")});
    QVERIFY(waitFor([&] { return readFile(typed) == "hello\n"; }));
    QTest::qWait(500);
    QVERIFY(!box.readLog().contains(kAnswered));

    // The window belongs to the menu entry.
    const QString wmClass = session.x11Output(
        QStringLiteral("xprop"), {QStringLiteral("-id"), alarm, QStringLiteral("WM_CLASS")});
    const QString entry = QString::fromUtf8(readFile(QStringLiteral(KORVANEL_DESKTOP_ENTRY)));
    const QRegularExpressionMatch startupClass =
        QRegularExpression(QStringLiteral("\nStartupWMClass=(\\S+)\n")).match(entry);
    QVERIFY(startupClass.hasMatch());
    QVERIFY2(wmClass.endsWith(QStringLiteral(", \"") + startupClass.captured(1) + QLatin1Char('"')),
             qPrintable(wmClass));

    // Once the user has clicked the window, Enter answers it.
    xdotool({QStringLiteral("mousemove"), QStringLiteral("--window"), alarm, QStringLiteral("60"),
             QStringLiteral("30")});
    xdotool({QStringLiteral("click"), QStringLiteral("1")});
    QVERIFY(waitFor([&] { return xdotool({QStringLiteral("getactivewindow")}) == alarm; }));
    xdotool({QStringLiteral("key"), QStringLiteral("Return")});
    QVERIFY(waitFor([&] { return box.readLog().contains(kAnswered); }));
    QCOMPARE(box.readLog().count(kAnswered), 1);
    QVERIFY(Sandbox::terminate(*instance));
}

void TestDesktopSessionEndToEnd::acceptedSettingsOutliveAKill() {
    for (const char* tool : {"xdotool", "dbus-send"}) {
        if (QStandardPaths::findExecutable(QString::fromLatin1(tool)).isEmpty()) {
            QSKIP(qPrintable(QStringLiteral("%1 is missing (scripts/setup.sh installs it)")
                                 .arg(QString::fromLatin1(tool))));
        }
    }
    Session session;
    QVERIFY(session.isValid());
    Sandbox box;
    // Spelt by hand, as a person writes them.
    const QByteArray port = QFile::encodeName(box.root() + QStringLiteral("/no-modem"));
    box.writeSettings("[General]\n; mine\nPort=" + port +
                      "\nLog rewrite=0\nVerbousLog=0\n[Signal]\nDetect Type=2\nClose after=10\n");
    session.enter(box);
    Child* host = session.startDesktopSim({QStringLiteral("--watcher")});
    QVERIFY(host);
    auto instance = box.startInstance();
    QVERIFY(instance);
    const qsizetype itemLine = host->waitForLine(QStringLiteral("item "));
    QVERIFY2(itemLine >= 0, qPrintable(host->lines().join(QLatin1Char('\n'))));
    const QStringList item = host->lines().at(itemLine).split(QLatin1Char(' '));
    const QString service = item.value(1);

    // The tray host's way in: the item's menu, read and clicked over the session bus.
    const auto ask = [&](const QString& path, const QStringList& call) {
        return session.x11Output(
            QStringLiteral("dbus-send"),
            QStringList{QStringLiteral("--session"), QStringLiteral("--print-reply"),
                        QStringLiteral("--dest=") + service, path} +
                call);
    };
    const QString menuReply =
        ask(item.value(2),
            {QStringLiteral("org.freedesktop.DBus.Properties.Get"),
             QStringLiteral("string:org.kde.StatusNotifierItem"), QStringLiteral("string:Menu")});
    const QRegularExpressionMatch menuPath =
        QRegularExpression(QStringLiteral("object path \"([^\"]+)\"")).match(menuReply);
    QVERIFY2(menuPath.hasMatch(), qPrintable(menuReply));
    const QString menu = menuPath.captured(1);
    ask(menu, {QStringLiteral("com.canonical.dbusmenu.AboutToShow"), QStringLiteral("int32:0")});
    const QStringList layout =
        ask(menu, {QStringLiteral("com.canonical.dbusmenu.GetLayout"), QStringLiteral("int32:0"),
                   QStringLiteral("int32:-1"), QStringLiteral("array:string:")})
            .split(QLatin1Char('\n'));
    // Each item is a struct that begins with its id; its label is one of its properties.
    QString settingsId;
    QString id;
    for (qsizetype i = 1; i < layout.size(); ++i) {
        const QString line = layout.at(i).trimmed();
        if (layout.at(i - 1).trimmed().endsWith(QStringLiteral("struct {")) &&
            line.startsWith(QStringLiteral("int32 "))) {
            id = line.mid(6);
        }
        if (layout.at(i - 1).trimmed() == QStringLiteral("string \"label\"") &&
            line.startsWith(QStringLiteral("variant")) &&
            line.endsWith(QStringLiteral(" string \"Настроить\""))) {
            settingsId = id;
        }
    }
    QVERIFY2(!settingsId.isEmpty(), qPrintable(layout.join(QLatin1Char('\n'))));
    // Sent without waiting: the program answers once the dialog is closed.
    session.x11Output(
        QStringLiteral("dbus-send"),
        {QStringLiteral("--session"), QStringLiteral("--type=method_call"),
         QStringLiteral("--dest=") + service, menu, QStringLiteral("com.canonical.dbusmenu.Event"),
         QStringLiteral("int32:") + settingsId, QStringLiteral("string:clicked"),
         QStringLiteral("variant:int32:0"), QStringLiteral("uint32:0")});

    const auto xdotool = [&](const QStringList& args) {
        return session.x11Output(QStringLiteral("xdotool"), args);
    };
    QString dialog;
    QVERIFY(waitFor([&] {
        dialog = xdotool({QStringLiteral("search"), QStringLiteral("--onlyvisible"),
                          QStringLiteral("--name"), QStringLiteral("^Настройки$")});
        return !dialog.isEmpty() && !dialog.contains(QLatin1Char('\n'));
    }));
    const QRegularExpressionMatch size =
        QRegularExpression(QStringLiteral("Geometry: (\\d+)x(\\d+)"))
            .match(xdotool({QStringLiteral("getwindowgeometry"), dialog}));
    QVERIFY(size.hasMatch());
    // The dialog is laid out in fixed pixels: "Подробная запись событий" on the first page,
    // below the tabs, then "Принять" at the bottom right.
    const auto click = [&](int x, int y) {
        xdotool({QStringLiteral("mousemove"), QStringLiteral("--window"), dialog,
                 QString::number(x), QString::number(y)});
        xdotool({QStringLiteral("click"), QStringLiteral("1")});
    };
    click(15, 24 + 57 + 8);
    click(296 + 44, size.captured(2).toInt() - 252 + 180 + 14);

    // The first thing the program does after saving is to log the change (now that the log
    // is verbose): killed right then, nothing of the exit has run.
    QVERIFY2(waitFor([&] {
                 return logEvents(box.readLog()).contains(QStringLiteral("2 Изменение настроек"));
             }),
             box.readLog().constData());
    ::kill(pid_t(instance->processId()), SIGKILL);
    QVERIFY(instance->waitForFinished(30000));
    const QByteArray saved = readFile(box.settingsFile());
    QVERIFY2(saved.contains("\nVerbousLog=1\n") && saved.contains("\n; mine\n") &&
                 saved.contains("\nLog rewrite=0\n") && !saved.contains("Log%20rewrite") &&
                 saved.contains("\nDetect Type=2\nClose after=10\n"),
             saved.constData());
}

QTEST_GUILESS_MAIN(TestDesktopSessionEndToEnd)
#include "tst_desktopsession_e2e.moc"
