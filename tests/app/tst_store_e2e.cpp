// SPDX-License-Identifier: GPL-3.0-or-later
// The real program under hostile stored files: a damaged settings file, a settings folder
// that turns into a file, a full disk under the log, and a long program list.
#include "modemsimulator.h"
#include "testsupport.h"

#include <QDir>
#include <QRegularExpression>
#include <QTest>

#include <sys/mount.h>
#include <sys/resource.h>
#include <csignal>

using namespace korvanel::test;

namespace {

// Starts the program with standard error kept, and waits until its start-up has logged
// the port's fate (the sandboxes here never find a modem by themselves).
std::unique_ptr<QProcess> startKeepingErrors(const Sandbox& box, const QString& executable,
                                             const QString& logFile, const QByteArray& until) {
    auto process = std::make_unique<QProcess>();
    process->setProcessEnvironment(box.environment());
    process->start(executable, {});
    if (!process->waitForStarted(10000) ||
        !waitFor([&] { return readFile(logFile).contains(until); }, 30000) ||
        !waitFor([&] { return box.instanceListening(); })) {
        process->kill();
        process->waitForFinished(5000);
        return nullptr;
    }
    return process;
}

bool endWithSigterm(QProcess& process) {
    ::kill(static_cast<pid_t>(process.processId()), SIGTERM);
    return process.waitForFinished(30000) && process.exitStatus() == QProcess::NormalExit;
}

}  // namespace

class TestStoreEndToEnd : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void brokenSectionHeaderStillOpensTheNamedPort();
    void byteOrderMarkBeforeTheFirstSection();
    void editsWhileRunningSurviveTwoInstancesExiting();
    void fileSizeLimitFailsWritesNotTheProgram();
    void settingsFolderReplacedByAFileIsToldAtExit();
    void fullDiskLeavesOnlyWholeLogLines();
    void programListOf1500EntriesStartsTheLast();
};

void TestStoreEndToEnd::brokenSectionHeaderStillOpensTheNamedPort() {
    ModemSimulator modem;
    QVERIFY(modem.isValid());
    Sandbox box;
    box.writeSettings(
        "[General]\n"
        "Port=" +
        modem.portPath().toUtf8() +
        "\n"
        "init string=ATZ9\n"
        "[Signal\n"
        "detect type=2\n");
    auto instance = box.startInstance();
    QVERIFY(instance);
    QVERIFY(waitFor([&] { return box.readLog().contains("] Ждем звонка\r\n"); }));
    QVERIFY(modem.waitForCommands(1));
    QCOMPARE(modem.commands().first(), QByteArray("ATZ9"));
    const QString log = QString::fromUtf8(box.readLog());
    QVERIFY(log.contains(QStringLiteral("] Открытие порта: ") + modem.portPath() + "\r\n"));
    QCOMPARE(log.count(QStringLiteral("] Файл настроек ")), 1);
    QVERIFY(log.contains(QStringLiteral("поврежден")));
    QVERIFY(Sandbox::terminate(*instance));
    // The user's lines stay as they were, the broken header too, for the user to mend.
    const QByteArray written = readFile(box.settingsFile());
    QVERIFY2(
        written.contains("\ninit string=ATZ9\n") && written.contains("\n[Signal\ndetect type=2\n"),
        written.constData());
    QVERIFY(!written.contains("Detect%20Type") && !written.contains("Init%20String"));
}

void TestStoreEndToEnd::byteOrderMarkBeforeTheFirstSection() {
    // A file saved by an editor that puts a byte order mark first, with Windows line ends.
    ModemSimulator modem;
    QVERIFY(modem.isValid());
    Sandbox box;
    box.writeSettings("\xef\xbb\xbf[Signal]\r\nDetect Type=2\r\n[General]\r\nPort=" +
                      modem.portPath().toUtf8() + "\r\nInit String=ATZ7\r\n");
    auto instance = box.startInstance();
    QVERIFY(instance);
    QVERIFY(waitFor([&] { return box.readLog().contains("] Ждем звонка\r\n"); }));
    QVERIFY(modem.waitForCommands(1));
    QCOMPARE(modem.commands().first(), QByteArray("ATZ7"));
    const QString log = QString::fromUtf8(box.readLog());
    QVERIFY(log.contains(QStringLiteral("] Открытие порта: ") + modem.portPath() + "\r\n"));
    QVERIFY(!log.contains(QStringLiteral("поврежден")));
    QVERIFY(Sandbox::terminate(*instance));
    // The mark and the user's lines stay; the values that were missing join their sections.
    const QByteArray written = readFile(box.settingsFile());
    QVERIFY2(written.startsWith("\xef\xbb\xbf[Signal]\r\nDetect Type=2\r\nClose%20after=10\r\n") &&
                 written.contains("\r\n[General]\r\nPort=" + modem.portPath().toUtf8() +
                                  "\r\nInit String=ATZ7\r\n") &&
                 !written.contains("Detect%20Type") && !written.contains("Init%20String"),
             written.constData());
}

void TestStoreEndToEnd::editsWhileRunningSurviveTwoInstancesExiting() {
    // Two desktops of one user share the settings folder; while both run, the user edits
    // the file by hand; both then end at once, as at the end of a session.
    for (int round = 0; round < 3; ++round) {
        Sandbox first;
        Sandbox second;
        first.useAbsentPort();
        second.setEnv(QStringLiteral("XDG_CONFIG_HOME"), first.root() + QStringLiteral("/config"));
        // What an interrupted write of an earlier run left, and a file that only looks so.
        const QString folder = QFileInfo(first.settingsFile()).absolutePath();
        const QString left = folder + QStringLiteral("/.Korvanel.conf.korvanel-part-a1B2c3");
        const QString notOurs = folder + QStringLiteral("/.Korvanel.conf.keep-me");
        for (const QString& path : {left, notOurs}) {
            QFile file(path);
            QVERIFY(file.open(QIODevice::WriteOnly));
            file.write("[General]\nLog");
        }
        // The writer's lock it left names it.
        QFile lock(folder + QStringLiteral("/.Korvanel.conf.lock"));
        QVERIFY(lock.open(QIODevice::WriteOnly));
        lock.write(".Korvanel.conf.korvanel-part-a1B2c3\n");
        lock.close();
        // Every value there but one, as after an earlier run and a hand edit.
        first.writeSettings("[General]\nPort=" + first.root().toUtf8() +
                            "/no-modem\nLogging=1\nVerbousLog=0\nDblclick=0\n"
                            "Init%20String=AT &F E0\n\n[Signal]\nDetect%20Type=2\n"
                            "Close%20after=10\nRespond%20after=0\nTimeOut=200\nFlash%20icon=1\n"
                            "Beep%20signal=1\nFreePort=0\nPopup%20Dialog=1\n");
        auto one = first.startInstance();
        QVERIFY(one);
        QVERIFY(!QFile::exists(left));
        QVERIFY(QFile::exists(notOurs));
        auto two = second.startInstance();
        QVERIFY(two);
        QVERIFY(first.instanceListening() && second.instanceListening());

        QByteArray edited = readFile(first.settingsFile());
        edited.replace("Init%20String=AT &F E0", "Init%20String=ATZ");
        edited += "\n[MQTT]\nHost=broker.local\nTopic=korvanel/hall\n";
        {
            QFile file(first.settingsFile());
            QVERIFY(file.open(QIODevice::WriteOnly));
            file.write(edited);
        }
        ::kill(static_cast<pid_t>(one->processId()), SIGTERM);
        ::kill(static_cast<pid_t>(two->processId()), SIGTERM);
        QVERIFY(one->waitForFinished(30000) && two->waitForFinished(30000));
        // Both wanted to add the missing value; it is there once, and nothing else changed.
        QByteArray expected = edited;
        expected.replace("Popup%20Dialog=1\n", "Popup%20Dialog=1\nRing%20Sound=\n");
        QCOMPARE(readFile(first.settingsFile()), expected);
        QCOMPARE(QDir(folder).entryList(QDir::Files | QDir::Hidden),
                 (QStringList{QStringLiteral(".Korvanel.conf.keep-me"),
                              QStringLiteral("Korvanel.conf")}));
    }
}

void TestStoreEndToEnd::fileSizeLimitFailsWritesNotTheProgram() {
    // A file size limit (ulimit -f) is reached by the log: its writes fail and are told,
    // and the program goes on and ends as usual instead of being killed by SIGXFSZ.
    Sandbox box;
    box.useAbsentPort();
    QProcess process;
    process.setProcessEnvironment(box.environment());
    process.setChildProcessModifier([] {
        ::signal(SIGXFSZ, SIG_DFL);
        rlimit limit{};
        ::getrlimit(RLIMIT_FSIZE, &limit);
        limit.rlim_cur = 600;
        ::setrlimit(RLIMIT_FSIZE, &limit);
    });
    process.start(box.executable(), {});
    QVERIFY(process.waitForStarted(10000));
    QVERIFY(waitFor([&] { return box.readLog().contains("] Ошибка порта"); }, 30000));
    QVERIFY(waitFor([&] { return box.instanceListening(); }));
    for (int i = 0; i < 12; ++i) {
        QCOMPARE(box.runMessenger({QStringLiteral("toggle")}), 1);
    }
    QCOMPARE(process.state(), QProcess::Running);
    QVERIFY(endWithSigterm(process));
    QCOMPARE(process.exitCode(), 0);
    const QString errors = QString::fromLocal8Bit(process.readAllStandardError());
    QVERIFY2(errors.contains(QStringLiteral("файл превысил допустимый размер")),
             qPrintable(errors));
    QVERIFY(QFileInfo(box.logFile()).size() <= 600);
}

void TestStoreEndToEnd::settingsFolderReplacedByAFileIsToldAtExit() {
    Sandbox box;
    box.useAbsentPort();
    auto instance = startKeepingErrors(box, box.executable(), box.logFile(), "] Ошибка порта");
    QVERIFY(instance);
    const QString folder = QFileInfo(box.settingsFile()).absolutePath();
    QVERIFY(QDir(folder).removeRecursively());
    QFile blocker(folder);
    QVERIFY(blocker.open(QIODevice::WriteOnly));
    blocker.close();
    QVERIFY(endWithSigterm(*instance));
    const QString said =
        QStringLiteral("Не удалось записать настройки в файл ") + box.settingsFile();
    const QString errors = QString::fromLocal8Bit(instance->readAllStandardError());
    QVERIFY2(errors.contains(QStringLiteral("korvanel: ") + said), qPrintable(errors));
    QVERIFY(QString::fromUtf8(box.readLog()).contains(QStringLiteral("] ") + said));
    QVERIFY(QFileInfo(folder).isFile());
}

void TestStoreEndToEnd::fullDiskLeavesOnlyWholeLogLines() {
    Sandbox box;
    box.useAbsentPort();
    // The program and its log on a small file system of their own.
    const QString small = box.root() + QStringLiteral("/small");
    QVERIFY(QDir().mkpath(small));
    const qint64 program = QFileInfo(box.executable()).size() +
                           QFileInfo(box.root() + QStringLiteral("/bin/libkorvanel.so")).size();
    const QByteArray options = "size=" + QByteArray::number(program / 1024 + 256) + "k";
    if (::mount("tmpfs", QFile::encodeName(small).constData(), "tmpfs", 0, options.constData()) !=
        0) {
        QSKIP(
            "cannot mount a small file system here (needs root); the writer's tests cover a "
            "short write");
    }
    struct Unmount {
        QByteArray path;
        ~Unmount() { ::umount2(path.constData(), MNT_DETACH); }
    } unmount{QFile::encodeName(small)};
    for (const char* name : {"korvanel", "libkorvanel.so"}) {
        QVERIFY(QFile::copy(box.root() + QStringLiteral("/bin/") + QLatin1String(name),
                            small + QLatin1Char('/') + QLatin1String(name)));
    }
    const QString executable = small + QStringLiteral("/korvanel");
    QVERIFY(QFile::setPermissions(executable, QFileDevice::ReadOwner | QFileDevice::ExeOwner));
    const QString logFile = small + QStringLiteral("/korvanel.log");
    auto instance = startKeepingErrors(box, executable, logFile, "] Ошибка порта");
    QVERIFY(instance);

    // Fill the disk to the last byte; the log lines then use up what the log's last block
    // has left, and one of them runs out of room halfway.
    {
        QFile filler(small + QStringLiteral("/filler"));
        QVERIFY(filler.open(QIODevice::WriteOnly));
        const QByteArray block(4096, 'f');
        while (filler.write(block) == block.size() && filler.flush()) {
        }
        while (filler.write("f", 1) == 1 && filler.flush()) {
        }
    }
    for (int i = 0; i < 40; ++i) {
        QCOMPARE(box.runMessenger({QStringLiteral("toggle")}), 1);
    }
    QVERIFY(QFile::remove(small + QStringLiteral("/filler")));
    QCOMPARE(box.runMessenger({QStringLiteral("on")}), 1);
    QVERIFY(endWithSigterm(*instance));
    const QString errors = QString::fromLocal8Bit(instance->readAllStandardError());
    QCOMPARE(errors.count(QStringLiteral("korvanel: Не удалось записать событие в журнал")), 1);

    const QString log = QString::fromUtf8(readFile(logFile));
    QVERIFY(log.endsWith(QStringLiteral("] Программа выгружена\r\n\r\n")));
    static const QRegularExpression format(
        QStringLiteral("^[1-5]\\[[^\\]\\r\\n]+ - [^\\]\\r\\n]+\\] [^\\r\\n]+$"));
    QStringList lines = log.split(QStringLiteral("\r\n"));
    QCOMPARE(lines.takeLast(), QString());
    QCOMPARE(lines.takeLast(), QString());  // the run's closing empty line
    for (const QString& line : lines) {
        QVERIFY2(format.match(line).hasMatch(), qPrintable(line));
    }
    QVERIFY(lines.filter(QStringLiteral("] Поступил запрос на включение")).size() == 1);
}

void TestStoreEndToEnd::programListOf1500EntriesStartsTheLast() {
    Sandbox box;
    box.useAbsentPort();
    box.setSetting(QStringLiteral("VerbousLog"), QStringLiteral("1"));
    // Each script writes its arguments, each ended by a NUL, beside itself.
    const QByteArray dump =
        "#!/bin/sh\nfor a in \"$@\"; do printf '%s\\0' \"$a\"; done > \"$0.tmp\"\n"
        "mv \"$0.tmp\" \"$0.out\"\n";
    const QString first = box.root() + QStringLiteral("/entry 1499.sh");
    const QString last = box.root() + QStringLiteral("/entry 1500.sh");
    QVERIFY(writeExecutable(first, dump));
    QVERIFY(writeExecutable(last, dump));
    QByteArray list;
    for (int i = 1; i <= 1498; ++i) {
        list += "/nonexistent/never-started-" + QByteArray::number(i) + "\r\n-x\r\n0\r\n";
    }
    list += first.toUtf8() + "\r\nbefore #x after\r\n1\r\n";
    list += last.toUtf8() + "\r\n\"C:\\dir\\f.txt\" b\r\n1\r\n";
    QFile file(box.root() + QStringLiteral("/bin/exec.lst"));
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write(list);
    file.close();

    auto instance = box.startInstance();
    QVERIFY(instance);
    QCOMPARE(box.runMessenger({QStringLiteral("simulate")}), 0);
    QVERIFY(waitFor([&] { return QFile::exists(last + QStringLiteral(".out")); }));
    QVERIFY(waitFor([&] { return QFile::exists(first + QStringLiteral(".out")); }));
    QCOMPARE(readFile(first + QStringLiteral(".out")), QByteArray("before\0#x\0after\0", 16));
    QCOMPARE(readFile(last + QStringLiteral(".out")), QByteArray("C:\\dir\\f.txt\0b\0", 15));
    const QString log = QString::fromUtf8(box.readLog());
    QVERIFY(log.contains(QStringLiteral("] Успешный запуск: ") + last + "\r\n"));
    QVERIFY(!log.contains(QStringLiteral("прочитан не до конца")));
    QVERIFY(Sandbox::terminate(*instance));
}

QTEST_GUILESS_MAIN(TestStoreEndToEnd)
#include "tst_store_e2e.moc"
