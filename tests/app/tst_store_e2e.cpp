// SPDX-License-Identifier: GPL-3.0-or-later
// The real program under hostile stored files: a damaged settings file, a settings folder
// that turns into a file, a full disk under the log, and a long program list.
#include "modemsimulator.h"
#include "testsupport.h"

#include <QDir>
#include <QRegularExpression>
#include <QTest>

#include <sys/mount.h>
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
        !waitFor([&] { return box.instanceListening(); }, 10000)) {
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
    // The copy keeps the damaged original; the file itself is whole again.
    QVERIFY(readFile(box.settingsFile() + QStringLiteral(".damaged")).contains("[Signal\n"));
    const QByteArray written = readFile(box.settingsFile());
    QVERIFY2(written.contains("\n[Signal]\n") && written.contains("\nDetect%20Type=2\n"),
             written.constData());
    QVERIFY(written.contains("\nInit%20String=ATZ9\n"));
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
