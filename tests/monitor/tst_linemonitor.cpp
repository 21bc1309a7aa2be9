// SPDX-License-Identifier: GPL-3.0-or-later
// The line monitor against real pseudo-terminals with the modem simulator at the far end.
#include "modemsimulator.h"
#include "monitor/linemonitor.h"
#include "monitorhost.h"
#include "platform/messageboxes.h"
#include "platform/serialports.h"
#include "testservices.h"
#include "testsupport.h"

#include <QFile>
#include <QProcess>
#include <QRandomGenerator>
#include <QSerialPort>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include <chrono>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/resource.h>
#include <unistd.h>

using namespace korvanel;
using namespace std::chrono_literals;
using korvanel::monitor::CallTracker;
using korvanel::monitor::PortLook;
using korvanel::test::ModemSimulator;
using korvanel::test::readFile;
using korvanel::test::RecordingHost;
using korvanel::test::waitFor;

namespace {

// A monitor with its recording host and a clock that the test moves on; the modems keep in
// step with it. Discovery lists the given ports as the system's.
struct Rig {
    // Each simulator sleep hook gets every sleep the monitor makes on the manual clock. The
    // probe's read-timeout wait therefore also passes on the modems' side, so a reply set with a
    // delay either arrives within the wait or misses it.
    explicit Rig(const QStringList& systemPorts = {})
        : clock(fakes.useManualClock()),
          calls(host, clock),
          monitor(host, calls, fakes.services()) {
        clock.setSleepHook(
            [](platform::Milliseconds slept) { ModemSimulator::letTimePass(slept); });
        // Discovery reports this list as the system's ports. The default empty list is the "no
        // ports at all" case that noPortsWarnsOnce relies on.
        host.systemPortList = systemPorts;
    }
    // DetectType 2 is the mode that tries only the named port, and makes one attempt whatever its
    // outcome. host.port names that port, which may be a pseudo-terminal, a symlink, a missing
    // path or an empty string.
    void useFixedPort(const QString& port) {
        host.settings.DetectType = 2;
        host.port = port;
    }
    // Declaration order is initialization order, and the constructor depends on it. fakes must
    // exist before clock is bound to its manual clock. host and clock must exist before calls is
    // built from them, and all of them before monitor.
    test::TestServices fakes;
    test::ManualClock& clock;
    RecordingHost host;
    monitor::CallTracker calls;
    monitor::LineMonitor monitor;
    // The modem's call as the tracker knows it; nothing while none runs.
    const monitor::Call* call() const { return calls.find(monitor::modemCall()); }
    // Gives 0 both when no call runs and when the tracker has dropped an ended call, so tests
    // compare counts without first checking for a call.
    int callRings() const { return call() ? call()->rings : 0; }
};

// Sends the bytes as one piece and waits until the monitor has handled their delivery.
bool deliver(Rig& rig, ModemSimulator& modem, const QByteArray& bytes) {
    // The spy is attached before sending so a delivery that comes back quickly is still caught.
    // count() > 0 covers a signal that fired before wait() was entered. Otherwise it waits up to
    // 10 s and returns false on timeout, which callers wrap in QVERIFY.
    QSignalSpy handled(&rig.monitor.Comm1(), &platform::SerialComm::RxChar);
    modem.send(bytes);
    return handled.count() > 0 || handled.wait(10000);
}

// CPU time of this process, user and system, in milliseconds.
double cpuMs() {
    rusage usage{};
    // ru_utime and ru_stime are each seconds plus microseconds. Example: user 1 s 500000 µs and
    // system 0 s 250000 µs give (1+0)*1000 + (500000+250000)/1000 = 1750 ms.
    getrusage(RUSAGE_SELF, &usage);
    return (usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) * 1000.0 +
           (usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1000.0;
}

// A process of another program that lives until the test ends.
struct OtherProgram {
    // A running sleep of 60 s gives a PID that is alive and not this process, for lock files to
    // name as their holder. The destructor kills and waits for it so it is reaped before the next
    // test.
    OtherProgram() {
        process.start(QStringLiteral("sleep"), {QStringLiteral("60")});
        process.waitForStarted();
    }
    ~OtherProgram() {
        process.kill();
        process.waitForFinished();
    }
    qint64 pid() const { return process.processId(); }
    QProcess process;
};

// The PID of a process that has ended (and been reaped).
qint64 deadPid() {
    // The process is killed and waited for before its PID is returned, so a lock file naming this
    // PID points at a process that no longer runs.
    QProcess process;
    process.start(QStringLiteral("sleep"), {QStringLiteral("60")});
    process.waitForStarted();
    const qint64 pid = process.processId();
    process.kill();
    process.waitForFinished();
    return pid;
}

// Writes a lock file and removes it again when the test ends.
struct LockFile {
    // If the file cannot be opened nothing is written, but the destructor still removes the path,
    // so a lock left by a failed write is cleaned up too.
    LockFile(const QString& lockPath, const QByteArray& content) : path(lockPath) {
        QFile file(path);
        if (file.open(QIODevice::WriteOnly)) {
            file.write(content);
        }
    }
    ~LockFile() { QFile::remove(path); }
    QString path;
};

QByteArray binaryPid(qint64 pid) {
    // Truncates the PID to 32 bits and returns its four bytes in the machine's own byte order, the
    // form of a binary lock file. sizeof value is 4, so the result is always 4 bytes long.
    const qint32 value = static_cast<qint32>(pid);
    return QByteArray(reinterpret_cast<const char*>(&value), sizeof value);
}

// Decodes each literal as UTF-8, so Cyrillic expected lines compare equal to the QString entries
// the recording host logs.
QStringList logLines(std::initializer_list<const char*> lines) {
    QStringList out;
    for (const char* line : lines) {
        out.append(QString::fromUtf8(line));
    }
    return out;
}

}  // namespace

// QtTest runs the private slots in declaration order. Each _data slot fills the rows for the slot
// of the same name, which then runs once per row.
class TestLineMonitor : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void discoveryModes_data();
    void discoveryModes();
    void noPortsWarnsOnce();

    void fixedPortWithModemListens();
    void exampleChainOfThreeCandidates();
    void whatCountsAsAnAnswer_data();
    void whatCountsAsAnAnswer();
    void emptyInitStringSendsCarriageReturnOnly();
    void absentFixedPortTouchesNothing();
    void emptyListOnlyReportsNoModems();
    void allSilentEndsFreeAndStartsOverNextTime();
    void portHeldByAnotherFailsExistence();
    void lockedByAnotherProgramIsLeftAlone_data();
    void lockedByAnotherProgramIsLeftAlone();
    void staleLockIsReplacedAndOursIsReadable();
    void emptyOrFolderNameIsAMissingDevice_data();
    void emptyOrFolderNameIsAMissingDevice();
    void commandTheLineCannotTakeLeavesThePortReleased();
    void probeWaitIsBounded_data();
    void probeWaitIsBounded();
    void openFailureShowsComponentErrorAndKeepsPlace();
    void unknownModeMakesOneAttempt();
    void negativeReadTimeoutDoesNotWait();
    void releaseAndN4Click();

    void ringsThroughThePty_data();
    void ringsThroughThePty();
    void pacedRingsCountOnce_data();
    void pacedRingsCountOnce();
    void everyRingFormRaisesOneAlarm_data();
    void everyRingFormRaisesOneAlarm();
    void modemLeftInNumbersStillRings();
    void verboseLogShowsWhatTheModemSays();
    void unfinishedLineGoesWithThePort();
    void countBelongsToTheCall();
    void noiseNeverCrashesOrCounts();
    void releaseDuringDeliveryEndsDeliveries();

    void callerIdIsAskedForOnceListening_data();
    void callerIdIsAskedForOnceListening();
    void callerIdInEitherOrder_data();
    void callerIdInEitherOrder();
    void callerIdOffIgnoresItsLines();
    void callerIdFloodIsHarmless();

    void vanishedModemReleasesOnceWithoutSpinning();
    void returningModemIsTakenAgain();
    void silentReturnWaitsForTheNextOne();
    void releaseEndsTheWaitForTheModem();

private:
    // Holds paths that must not be real devices, such as absent ports, a plain file and symlinks
    // to simulators. It is removed with the test object.
    QTemporaryDir m_dir;
};

// Mode 0 lists the system's ports, mode 1 always offers COM1 to COM10 whatever the system has, and
// mode 2 lists the system's ports as well. The log line is the prefix with two spaces, then the
// names joined by single spaces, for example "...порты:  COM1 COM2 ... COM10".
void TestLineMonitor::discoveryModes_data() {
    QTest::addColumn<int>("mode");
    QTest::addColumn<QStringList>("candidates");
    QTest::addColumn<QString>("line");
    const QStringList system{QStringLiteral("ttyS0"), QStringLiteral("ttyUSB0")};
    QStringList fixedSet;
    for (int n = 1; n <= 10; ++n) {
        fixedSet.append(QStringLiteral("COM%1").arg(n));
    }
    QTest::newRow("system list") << 0 << system
                                 << QStringLiteral("2 Обнаруженные порты:  ttyS0 ttyUSB0");
    QTest::newRow("fixed set") << 1 << fixedSet
                               << QStringLiteral("2 Обнаруженные порты:  ") + fixedSet.join(' ');
    QTest::newRow("named port mode lists the system") << 2 << system
                                                      << QStringLiteral(
                                                             "2 Обнаруженные порты:  ttyS0 "
                                                             "ttyUSB0");
}

// Whatever the mode, SystemPorts() holds the system list, discovery logs exactly one line, and it
// shows no message box.
void TestLineMonitor::discoveryModes() {
    QFETCH(int, mode);
    QFETCH(QStringList, candidates);
    QFETCH(QString, line);
    Rig rig({QStringLiteral("ttyS0"), QStringLiteral("ttyUSB0")});
    rig.host.settings.DetectType = mode;
    rig.monitor.DiscoverPorts();
    QCOMPARE(rig.monitor.CandidatePorts(), candidates);
    QCOMPARE(rig.monitor.SystemPorts(), QStringList({"ttyS0", "ttyUSB0"}));
    QCOMPARE(rig.host.log, QStringList{line});
    QVERIFY(rig.fakes.boxes.shown.empty());
}

// With mode 0 and no system ports, discovery shows one warning box and logs nothing. A following
// acquisition has no candidates and logs only the "no modems available" line.
void TestLineMonitor::noPortsWarnsOnce() {
    Rig rig;
    rig.host.settings.DetectType = 0;
    rig.monitor.DiscoverPorts();
    QVERIFY(rig.host.log.isEmpty());
    QCOMPARE(rig.fakes.boxes.shown.size(), size_t(1));
    QCOMPARE(rig.fakes.boxes.shown[0].caption, QStringLiteral("Ошибка"));
    QCOMPARE(rig.fakes.boxes.shown[0].text,
             QStringLiteral("В вашей системе нет серийных портов! Работа программы невозможна."));
    QCOMPARE(rig.fakes.boxes.shown[0].icon, platform::BoxIcon::Warning);
    // The acquisition then finds no modem.
    rig.monitor.AcquirePort();
    QCOMPARE(rig.host.log, logLines({"5 Нет доступных модемов"}));
}

// The simulator's default reply counts as an answer. The default init string goes out once, ended
// by a single CR. With default settings the probe's wait on the manual clock is 200 ms, the value
// probeWaitIsBounded gives for 200.
void TestLineMonitor::fixedPortWithModemListens() {
    ModemSimulator modem;
    QVERIFY(modem.isValid());
    Rig rig;
    rig.useFixedPort(modem.portPath());
    rig.monitor.AcquirePort();
    QCOMPARE(rig.host.log, QStringList({QStringLiteral("2 Открытие порта: ") + modem.portPath(),
                                        QStringLiteral("3 Ждем звонка")}));
    QVERIFY(rig.monitor.Listening);
    QCOMPARE(rig.host.look, PortLook::Listening);
    QVERIFY(rig.monitor.Comm1().IsOpen());
    QCOMPARE(rig.monitor.Comm1().DeviceName(), modem.portPath());
    QCOMPARE(modem.commands(), QList<QByteArray>{"AT &F E0"});
    QCOMPARE(modem.received(), QByteArray("AT &F E0\r"));
    // The probe waited the read timeout for the reply.
    QCOMPARE(rig.clock.slept(), 200ms);
}

// Three candidates show each outcome in turn. The path in m_dir does not exist and fails the
// existence test before any open. The silent simulator is opened and probed but never answers. The
// third answers. After the success CandidateIndex is back at 0.
void TestLineMonitor::exampleChainOfThreeCandidates() {
    ModemSimulator silent;
    ModemSimulator modem;
    QVERIFY(silent.isValid() && modem.isValid());
    silent.setReply({});
    const QString absent = m_dir.filePath(QStringLiteral("COM1"));
    Rig rig({absent, silent.portPath(), modem.portPath()});
    rig.host.settings.DetectType = 0;
    rig.monitor.DiscoverPorts();
    // Discovery logs a line of its own; clearing it leaves only the acquisition's lines to
    // compare.
    rig.host.log.clear();

    rig.monitor.AcquirePort();
    QCOMPARE(rig.host.log,
             QStringList({QStringLiteral("2 Открытие порта: ") + absent,
                          QStringLiteral("5 Ошибка порта: ") + absent,
                          QStringLiteral("2 Открытие порта: ") + silent.portPath(),
                          QStringLiteral("5 Нет ответа...порт закрыт: ") + silent.portPath(),
                          QStringLiteral("2 Открытие порта: ") + modem.portPath(),
                          QStringLiteral("3 Ждем звонка")}));
    QVERIFY(rig.monitor.Listening);
    QCOMPARE(rig.monitor.CandidateIndex, 0);
    QCOMPARE(rig.monitor.Comm1().DeviceName(), modem.portPath());

    // A second acquisition while listening does nothing at all.
    const int looks = rig.host.lookChanges;
    rig.monitor.AcquirePort();
    QCOMPARE(rig.host.log.size(), 6);
    QCOMPARE(rig.host.lookChanges, looks);
    QCOMPARE(modem.commands().size(), 1);
}

// Each row has the bytes the simulator replies with, a delay in ms before it sends them, and
// whether the probe must accept them. A reply starting with NUL, no reply, and a reply 500 ms
// after a 200 ms wait all count as no answer.
void TestLineMonitor::whatCountsAsAnAnswer_data() {
    QTest::addColumn<QByteArray>("reply");
    QTest::addColumn<int>("delayMs");
    QTest::addColumn<bool>("answer");
    QTest::newRow("OK") << QByteArray("\r\nOK\r\n") << 0 << true;
    QTest::newRow("ERROR") << QByteArray("\r\nERROR\r\n") << 0 << true;
    QTest::newRow("digit result") << QByteArray("0\r") << 0 << true;
    QTest::newRow("starts with NUL") << QByteArray("\0OK\r\n", 5) << 0 << false;
    QTest::newRow("silence") << QByteArray() << 0 << false;
    QTest::newRow("after the read timeout") << QByteArray("\r\nOK\r\n") << 500 << false;
}

void TestLineMonitor::whatCountsAsAnAnswer() {
    QFETCH(QByteArray, reply);
    QFETCH(int, delayMs);
    QFETCH(bool, answer);
    ModemSimulator modem;
    QVERIFY(modem.isValid());
    modem.setReply(reply, delayMs);
    Rig rig;
    rig.useFixedPort(modem.portPath());
    rig.monitor.AcquirePort();
    QCOMPARE(rig.monitor.Listening, answer);
    QCOMPARE(rig.monitor.Comm1().IsOpen(), answer);
    QCOMPARE(rig.host.look, answer ? PortLook::Listening : PortLook::Free);
    // An accepted probe ends on the "waiting for a call" line. A refused one ends on the "no
    // answer, port closed" line, naming the port.
    QCOMPARE(rig.host.log.last(),
             answer ? QStringLiteral("3 Ждем звонка")
                    : QStringLiteral("5 Нет ответа...порт закрыт: ") + modem.portPath());
    // Mode 2 makes one attempt whatever its outcome.
    QCOMPARE(rig.host.log.size(), 2);
    if (answer) {
        // The rest of a reply never reaches ring detection as a ring.
        QTest::qWait(20);
        QCOMPARE(rig.host.rings, 0);
    }
}

// With InitString empty the probe still sends its terminating CR, and the simulator's default
// reply to it is enough to start listening.
void TestLineMonitor::emptyInitStringSendsCarriageReturnOnly() {
    ModemSimulator modem;
    QVERIFY(modem.isValid());
    Rig rig;
    rig.useFixedPort(modem.portPath());
    rig.host.settings.InitString.clear();
    rig.monitor.AcquirePort();
    QVERIFY(rig.monitor.Listening);
    QCOMPARE(modem.received(), QByteArray("\r"));
}

// A missing path fails the existence test. Only the opening and port-error lines are logged, the
// look is never set (lookChanges stays 0), and no box is shown.
void TestLineMonitor::absentFixedPortTouchesNothing() {
    Rig rig;
    const QString absent = m_dir.filePath(QStringLiteral("ttyNone"));
    rig.useFixedPort(absent);
    rig.monitor.AcquirePort();
    QCOMPARE(rig.host.log, QStringList({QStringLiteral("2 Открытие порта: ") + absent,
                                        QStringLiteral("5 Ошибка порта: ") + absent}));
    QCOMPARE(rig.host.lookChanges, 0);
    QVERIFY(!rig.monitor.Listening);
    QVERIFY(rig.fakes.boxes.shown.empty());
}

// DiscoverPorts is never called here, so the candidate list is empty. The acquisition logs only
// "no modems available" and leaves CandidateIndex at 0.
void TestLineMonitor::emptyListOnlyReportsNoModems() {
    Rig rig;
    rig.host.settings.DetectType = 0;
    rig.monitor.AcquirePort();
    QCOMPARE(rig.host.log, logLines({"5 Нет доступных модемов"}));
    QCOMPARE(rig.monitor.CandidateIndex, 0);
}

// Both simulators stay silent. A ReadTimeout of 50 keeps each probe short. Once every candidate
// has failed, the chain ends with the "no modems available" line, the look is Free, the port is
// closed and CandidateIndex is back at 0.
void TestLineMonitor::allSilentEndsFreeAndStartsOverNextTime() {
    ModemSimulator first;
    ModemSimulator second;
    first.setReply({});
    second.setReply({});
    Rig rig({first.portPath(), second.portPath()});
    rig.host.settings.DetectType = 0;
    rig.host.settings.ReadTimeout = 50;
    rig.monitor.DiscoverPorts();
    rig.host.log.clear();
    rig.monitor.AcquirePort();
    const QStringList chain{QStringLiteral("2 Открытие порта: ") + first.portPath(),
                            QStringLiteral("5 Нет ответа...порт закрыт: ") + first.portPath(),
                            QStringLiteral("2 Открытие порта: ") + second.portPath(),
                            QStringLiteral("5 Нет ответа...порт закрыт: ") + second.portPath(),
                            QStringLiteral("5 Нет доступных модемов")};
    QCOMPARE(rig.host.log, chain);
    QCOMPARE(rig.host.look, PortLook::Free);
    QCOMPARE(rig.monitor.CandidateIndex, 0);
    QVERIFY(!rig.monitor.Comm1().IsOpen());
    // The next N4Click starts again at the first candidate.
    rig.host.log.clear();
    // N4Click while not listening runs an acquisition. Because the index was reset, it logs
    // exactly the same five-line chain.
    rig.monitor.N4Click();
    QCOMPARE(rig.host.log, chain);
}

void TestLineMonitor::portHeldByAnotherFailsExistence() {
    ModemSimulator held;
    ModemSimulator modem;
    QSerialPort other;
    other.setPortName(held.portPath());
    // Another QSerialPort holds the first pseudo-terminal open. serialDeviceFree must then report
    // it as not free before the monitor even starts.
    QVERIFY(other.open(QIODevice::ReadWrite));
    QVERIFY(!platform::serialDeviceFree(held.portPath()));

    Rig rig({held.portPath(), modem.portPath()});
    rig.host.settings.DetectType = 0;
    rig.monitor.DiscoverPorts();
    rig.host.log.clear();
    rig.monitor.AcquirePort();
    // The held port fails as a port error at log index 1 and the monitor moves on to the second
    // candidate. The held simulator receives no command, so the busy device was never written to.
    QCOMPARE(rig.host.log.at(1), QStringLiteral("5 Ошибка порта: ") + held.portPath());
    QCOMPARE(rig.host.log.last(), QStringLiteral("3 Ждем звонка"));
    QVERIFY(held.commands().isEmpty());

    // While this program listens, its own port fails the test as well.
    QVERIFY(!platform::serialDeviceFree(modem.portPath()));
    // Once the other holder closes, the same device reads as free again. This shows the earlier
    // result came from that holder and not from the device itself.
    other.close();
    QVERIFY(platform::serialDeviceFree(held.portPath()));
}

// Each row picks a way another program can hold the port. A text lock names the other program in
// either of the two lock paths. A binary lock holds its PID in four bytes. A text lock that cannot
// be parsed must still be respected. The last row takes an exclusive flock on the device itself.
void TestLineMonitor::lockedByAnotherProgramIsLeftAlone_data() {
    QTest::addColumn<QString>("holder");
    QTest::newRow("ten-character lock, serial class's name") << QStringLiteral("ascii");
    QTest::newRow("ten-character lock, the device's own name") << QStringLiteral("own");
    QTest::newRow("binary lock") << QStringLiteral("binary");
    QTest::newRow("lock that cannot be understood") << QStringLiteral("garbage");
    QTest::newRow("flock on the device") << QStringLiteral("flock");
}

void TestLineMonitor::lockedByAnotherProgramIsLeftAlone() {
    QFETCH(QString, holder);
    ModemSimulator modem;
    OtherProgram other;
    QVERIFY(other.pid() > 0);
    // serialLockFilePaths yields two paths per device. The rows use index 0 for the serial class's
    // name and index 1 for the device's own name, as the row names say.
    const QStringList locks = platform::serialLockFilePaths(modem.portPath());
    QCOMPARE(locks.size(), 2);
    std::unique_ptr<LockFile> lock;
    int flocked = -1;
    if (holder == QStringLiteral("ascii")) {
        lock = std::make_unique<LockFile>(locks[0], platform::serialLockText(other.pid()));
    } else if (holder == QStringLiteral("own")) {
        lock = std::make_unique<LockFile>(locks[1], platform::serialLockText(other.pid()));
    } else if (holder == QStringLiteral("binary")) {
        lock = std::make_unique<LockFile>(locks[0], binaryPid(other.pid()));
    } else if (holder == QStringLiteral("garbage")) {
        lock = std::make_unique<LockFile>(locks[0], "in use by someone\n");
    } else {
        flocked = ::open(QFile::encodeName(modem.portPath()).constData(), O_RDWR | O_NOCTTY);
        QVERIFY(flocked >= 0 && ::flock(flocked, LOCK_EX) == 0);
    }
    // The lock's bytes are read before the acquisition so the test can later show that the monitor
    // did not rewrite or remove another program's lock.
    const QByteArray lockContent = lock ? readFile(lock->path) : QByteArray();

    Rig rig;
    rig.useFixedPort(modem.portPath());
    rig.monitor.AcquirePort();
    QCOMPARE(rig.host.log, QStringList({QStringLiteral("2 Открытие порта: ") + modem.portPath(),
                                        QStringLiteral("5 Ошибка порта: ") + modem.portPath()}));
    QVERIFY(!rig.monitor.Comm1().IsOpen());
    // The other program's session is not disturbed: no init string, its lock as it was.
    QVERIFY(modem.sync());
    QVERIFY(modem.received().isEmpty());
    if (lock) {
        QCOMPARE(readFile(lock->path), lockContent);
    }
    // Nor does the component open it behind the existence test's back.
    try {
        // Opening the component directly must fail too, with the error text containing the code
        // the test expects. The refusal therefore lies in the component's own open and not only in
        // the monitor's existence test.
        rig.monitor.Comm1().Open();
        QFAIL("opened a port another program holds");
    } catch (const platform::CommError& error) {
        QVERIFY2(error.text().contains(QStringLiteral("(Error 16, ")), qPrintable(error.text()));
    }
    if (flocked >= 0) {
        ::close(flocked);
    }
    // With the flock closed and the lock file removed, the same port must be acquired normally.
    // This shows the earlier refusal came from the other program's hold alone.
    lock.reset();
    rig.monitor.AcquirePort();
    QVERIFY(rig.monitor.Listening);
}

void TestLineMonitor::staleLockIsReplacedAndOursIsReadable() {
    ModemSimulator modem;
    // Both lock files name a PID whose process has ended, one as text and one in binary.
    // serialDeviceFree must treat such stale locks as no hold at all.
    const qint64 gone = deadPid();
    QVERIFY(gone > 0);
    const QStringList locks = platform::serialLockFilePaths(modem.portPath());
    QCOMPARE(locks.size(), 2);
    LockFile stale(locks[0], platform::serialLockText(gone));
    LockFile staleOwn(locks[1], binaryPid(gone));
    QVERIFY(platform::serialDeviceFree(modem.portPath()));

    Rig rig;
    rig.useFixedPort(modem.portPath());
    rig.monitor.AcquirePort();
    QCOMPARE(rig.host.log.last(), QStringLiteral("3 Ждем звонка"));
    // While it listens, both lock files name this process in the form other programs read.
    const QByteArray ours = QByteArray::number(QCoreApplication::applicationPid());
    for (const QString& path : locks) {
        const QByteArray content = readFile(path);
        QCOMPARE(content.size(), 11);
        QCOMPARE(content, ours.rightJustified(10, ' ') + '\n');
        QCOMPARE(platform::readSerialLock(path), platform::SerialLock::Held);
    }
    QVERIFY(!platform::serialDeviceFree(modem.portPath()));
    // Releasing with SwitchPort(false, false) must remove both lock files, including the one that
    // held a stale binary lock before.
    rig.monitor.SwitchPort(false, false);
    for (const QString& path : locks) {
        QVERIFY2(!QFile::exists(path), qPrintable(path));
    }
}

// An empty name, an absolute folder, and the bare name "pts" that the row labels as a folder below
// /dev. None of them is a serial device.
void TestLineMonitor::emptyOrFolderNameIsAMissingDevice_data() {
    QTest::addColumn<QString>("name");
    QTest::newRow("empty") << QString();
    QTest::newRow("a folder") << QStringLiteral("/tmp");
    QTest::newRow("a folder below /dev") << QStringLiteral("pts");
}

// Each such name is treated like a missing device: the opening and port-error lines only, no box,
// and the port stays closed.
void TestLineMonitor::emptyOrFolderNameIsAMissingDevice() {
    QFETCH(QString, name);
    Rig rig;
    rig.useFixedPort(name);
    rig.monitor.AcquirePort();
    QCOMPARE(rig.host.log, QStringList({QStringLiteral("2 Открытие порта: ") + name,
                                        QStringLiteral("5 Ошибка порта: ") + name}));
    QVERIFY(rig.fakes.boxes.shown.empty());
    QVERIFY(!rig.monitor.Comm1().IsOpen());
}

void TestLineMonitor::commandTheLineCannotTakeLeavesThePortReleased() {
    ModemSimulator modem;
    Rig rig;
    rig.useFixedPort(modem.portPath());
    // A 3000-byte init string is longer than the line accepts at once. The component reports the
    // full output buffer in a box, and the monitor must end with the port closed, not listening,
    // and the look Free.
    rig.host.settings.InitString = QString(3000, QLatin1Char('A'));
    rig.monitor.AcquirePort();
    QCOMPARE(rig.fakes.boxes.shown.size(), size_t(1));
    QCOMPARE(rig.fakes.boxes.shown[0].text,
             QStringLiteral("Output buffer is full. Please check comm status."));
    QVERIFY(!rig.monitor.Comm1().IsOpen());
    QVERIFY(!rig.monitor.Listening);
    QCOMPARE(rig.host.look, PortLook::Free);
    // "on" and "toggle" work again at once.
    rig.host.settings.InitString = QStringLiteral("AT");
    // Listening is false here, so this asks to switch on. It succeeds at once with a short init
    // string, so the failed write left no state that blocks the next attempt.
    rig.monitor.SwitchPort(!rig.monitor.Listening, true);
    QVERIFY(rig.monitor.Listening);
}

// probeWaitMs turns the stored ReadTimeout into the probe's wait. A negative value becomes 0, and
// anything above 10000 becomes 10000, up to INT_MAX.
void TestLineMonitor::probeWaitIsBounded_data() {
    QTest::addColumn<int>("readTimeout");
    QTest::addColumn<int>("waitMs");
    QTest::newRow("default") << 200 << 200;
    QTest::newRow("negative") << -1000 << 0;
    QTest::newRow("at the bound") << 10000 << 10000;
    QTest::newRow("beyond the bound") << 10001 << 10000;
    QTest::newRow("largest stored value") << std::numeric_limits<int>::max() << 10000;
}

void TestLineMonitor::probeWaitIsBounded() {
    QFETCH(int, readTimeout);
    QFETCH(int, waitMs);
    QCOMPARE(monitor::probeWaitMs(readTimeout), waitMs);
}

void TestLineMonitor::openFailureShowsComponentErrorAndKeepsPlace() {
    // A plain file passes the existence test but is no serial line.
    const QString notATty = m_dir.filePath(QStringLiteral("plainfile"));
    QFile file(notATty);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.close();
    ModemSimulator modem;
    Rig rig({notATty, modem.portPath()});
    rig.host.settings.DetectType = 0;
    rig.monitor.DiscoverPorts();
    rig.host.log.clear();

    rig.monitor.AcquirePort();
    // That failure shows one Error box whose text starts with "Error writing dcb (". The error
    // ends the whole acquisition: only the opening line is logged and no further candidate is
    // tried.
    QCOMPARE(rig.fakes.boxes.shown.size(), size_t(1));
    QVERIFY2(rig.fakes.boxes.shown[0].text.startsWith(QStringLiteral("Error writing dcb (")),
             qPrintable(rig.fakes.boxes.shown[0].text));
    QCOMPARE(rig.fakes.boxes.shown[0].icon, platform::BoxIcon::Error);
    // The error ended the whole acquisition: no further candidate, nothing changed.
    QCOMPARE(rig.host.log, QStringList{QStringLiteral("2 Открытие порта: ") + notATty});
    QCOMPARE(rig.host.lookChanges, 0);
    QVERIFY(!rig.monitor.Comm1().IsOpen());
    // CandidateIndex stays at 1, just past the failed candidate. The next AcquirePort therefore
    // goes straight on to the simulator instead of starting over.
    QCOMPARE(rig.monitor.CandidateIndex, 1);
    // The next acquisition goes on with the following candidate.
    rig.monitor.AcquirePort();
    QCOMPARE(rig.host.log.last(), QStringLiteral("3 Ждем звонка"));
    QCOMPARE(rig.monitor.Comm1().DeviceName(), modem.portPath());
}

// The first acquisition in mode 2 makes the silent simulator the port last named. After the log is
// cleared, the mode is set to 7 and host.port to /dev/null, yet the second attempt still goes to
// the silent simulator. Its two commands are one probe per acquisition.
void TestLineMonitor::unknownModeMakesOneAttempt() {
    ModemSimulator silent;
    silent.setReply({});
    Rig rig;
    rig.useFixedPort(silent.portPath());
    rig.host.settings.ReadTimeout = 20;
    rig.monitor.AcquirePort();
    rig.host.log.clear();
    // A stored mode outside 0..2 keeps the port last named and tries it once.
    rig.host.settings.DetectType = 7;
    rig.host.port = QStringLiteral("/dev/null");
    rig.monitor.AcquirePort();
    QCOMPARE(rig.host.log,
             QStringList({QStringLiteral("2 Открытие порта: ") + silent.portPath(),
                          QStringLiteral("5 Нет ответа...порт закрыт: ") + silent.portPath()}));
    QCOMPARE(silent.commands().size(), 2);
}

void TestLineMonitor::negativeReadTimeoutDoesNotWait() {
    ModemSimulator modem;
    // Answers late: a wait of 0 cannot see it.
    modem.setReply("\r\nOK\r\n", 400);
    Rig rig;
    rig.useFixedPort(modem.portPath());
    // probeWaitMs maps -1000 to 0, so the probe does not wait. The reply due after 400 ms arrives
    // too late and the port is closed as silent.
    rig.host.settings.ReadTimeout = -1000;
    rig.monitor.AcquirePort();
    QCOMPARE(rig.host.log.last(),
             QStringLiteral("5 Нет ответа...порт закрыт: ") + modem.portPath());
}

// N4Click toggles: while not listening it acquires, while listening it releases and logs one "port
// released" line.
void TestLineMonitor::releaseAndN4Click() {
    ModemSimulator modem;
    Rig rig;
    rig.useFixedPort(modem.portPath());
    rig.monitor.N4Click();
    QVERIFY(rig.monitor.Listening);
    rig.host.log.clear();
    rig.monitor.N4Click();
    QCOMPARE(rig.host.log, logLines({"2 Порт освобожден"}));
    QVERIFY(!rig.monitor.Listening);
    QVERIFY(!rig.monitor.Comm1().IsOpen());
    QCOMPARE(rig.host.look, PortLook::Free);
    // Released while already closed: look, flag and line as usual, the close does nothing.
    rig.monitor.SwitchPort(false, true);
    QCOMPARE(rig.host.log, logLines({"2 Порт освобожден", "2 Порт освобожден"}));
    rig.monitor.SwitchPort(false, false);
    QCOMPARE(rig.host.log.size(), 2);
    // The settings dialog's path: the port closed behind the monitor's back, then an
    // acquisition that fails its existence test leaves Listening and the look alone.
    rig.monitor.N4Click();
    QVERIFY(rig.monitor.Listening);
    // The port is closed on the component directly, as the settings dialog does, and the fixed
    // port renamed to a missing path. The failed acquisition must leave Listening true and the
    // look Listening. The next N4Click then takes the release branch.
    rig.monitor.Comm1().Close();
    rig.host.port = m_dir.filePath(QStringLiteral("gone"));
    rig.monitor.AcquirePort();
    QVERIFY(rig.monitor.Listening);
    QCOMPARE(rig.host.look, PortLook::Listening);
    rig.monitor.N4Click();
    QCOMPARE(rig.host.log.last(), QStringLiteral("2 Порт освобожден"));
    QCOMPARE(rig.host.look, PortLook::Free);
}

// Each row has the pieces sent one delivery at a time, the host's respond-after threshold, and the
// expected counts. alarmRings is the number of rings the host saw in alarm; callRings is the count
// the tracker keeps for the call. Only an exact "RING" line counts. CR or LF ends a line, and a
// NUL inside is dropped.
void TestLineMonitor::ringsThroughThePty_data() {
    QTest::addColumn<QList<QByteArray>>("deliveries");
    QTest::addColumn<int>("respondAfter");
    QTest::addColumn<int>("alarmRings");
    QTest::addColumn<int>("callRings");
    using D = QList<QByteArray>;
    QTest::newRow("one modem line") << D{"\r\nRING\r\n"} << 0 << 1 << 1;
    QTest::newRow("split between I and N") << D{"\r\nRI", "NG\r\n"} << 0 << 1 << 1;
    QTest::newRow("split before the CR") << D{"\r\nRING", "\r\n"} << 0 << 1 << 1;
    QTest::newRow("LF before CR") << D{"RING\n\r"} << 0 << 1 << 1;
    QTest::newRow("NUL inside") << D{QByteArray("RI\0NG\r", 6)} << 0 << 1 << 1;
    QTest::newRow("lower case") << D{"ring\r"} << 0 << 0 << 0;
    QTest::newRow("trailing blank") << D{"RING \r"} << 0 << 0 << 0;
    QTest::newRow("leading blank") << D{" RING\r"} << 0 << 0 << 0;
    QTest::newRow("RINGING") << D{"RINGING\r"} << 0 << 0 << 0;
    QTest::newRow("CR in the next delivery") << D{"RING", "\r"} << 0 << 1 << 1;
    QTest::newRow("two rings in one delivery") << D{"RING\rRING\r"} << 0 << 2 << 2;
    // The third ring raises the alarm, the fourth keeps it up.
    QTest::newRow("respond after 2, four rings")
        << D{"\r\nRING\r\n", "\r\nRING\r\n", "\r\nRING\r\n", "\r\nRING\r\n"} << 2 << 2 << 4;
    QTest::newRow("other results ignored")
        << D{"\r\nOK\r\n\r\nNO CARRIER\r\nNMBR = 5551234\r\n"} << 0 << 0 << 0;
    // A modem in voice mode: DLE R is a ring, with no line end; its other events are not.
    QTest::newRow("voice modem, DLE R") << D{"\x10R"} << 0 << 1 << 1;
    QTest::newRow("voice modem, three rings") << D{"\x10R", "\x10R", "\x10R"} << 2 << 1 << 3;
    QTest::newRow("voice modem, split after the DLE") << D{"\x10", "R"} << 0 << 1 << 1;
    QTest::newRow("voice modem, ring between lines")
        << D{"\r\nOK\r\n\x10R\r\nNMBR = 5551234\r\n"} << 0 << 1 << 1;
    // The literal is split so "\x10" is not read together with the following "d" or "5" as one
    // longer hex escape. The final R follows a doubled DLE and must not count as a ring.
    QTest::newRow("voice modem, other events") << D{"\x10s\x10q\x10"
                                                    "d\x10"
                                                    "5\x10\x10R"}
                                               << 0 << 0 << 0;
}

void TestLineMonitor::ringsThroughThePty() {
    QFETCH(QList<QByteArray>, deliveries);
    QFETCH(int, respondAfter);
    QFETCH(int, alarmRings);
    QFETCH(int, callRings);
    ModemSimulator modem;
    Rig rig;
    rig.useFixedPort(modem.portPath());
    rig.host.respondAfter = respondAfter;
    rig.monitor.AcquirePort();
    QVERIFY(rig.monitor.Listening);
    for (const QByteArray& bytes : deliveries) {
        QVERIFY(deliver(rig, modem, bytes));
    }
    QCOMPARE(rig.host.rings, alarmRings);
    // All deliveries of a row belong to one call, so the host raises the alarm once whenever any
    // ring reached it, and never otherwise.
    QCOMPARE(rig.host.raised(), alarmRings > 0 ? 1 : 0);
    QCOMPARE(rig.callRings(), callRings);
}

// Each row has the pause between chunks in µs and the chunk size in bytes. 8333 µs per byte is
// 1200 bit/s at 10 bits per byte: 10 / 1200 s ≈ 8.33 ms.
void TestLineMonitor::pacedRingsCountOnce_data() {
    QTest::addColumn<int>("intervalUs");
    QTest::addColumn<int>("chunk");
    QTest::addColumn<QByteArray>("ring");
    QTest::newRow("a byte every 8.3 ms (1200 bit/s)") << 8333 << 1 << QByteArray("\r\nRING\r\n");
    QTest::newRow("two bytes every 16.7 ms") << 16667 << 2 << QByteArray("\r\nRING\r\n");
    QTest::newRow("voice modem, a byte every 8.3 ms") << 8333 << 1 << QByteArray("\x10R\x10s");
}

void TestLineMonitor::pacedRingsCountOnce() {
    QFETCH(int, intervalUs);
    QFETCH(int, chunk);
    QFETCH(QByteArray, ring);
    ModemSimulator modem;
    Rig rig;
    rig.useFixedPort(modem.portPath());
    rig.host.respondAfter = 2;
    rig.monitor.AcquirePort();
    QVERIFY(rig.monitor.Listening);
    const std::chrono::microseconds interval(intervalUs);
    modem.setPacing(interval, chunk);
    QSignalSpy deliveries(&rig.monitor.Comm1(), &platform::SerialComm::RxChar);
    // Six rings of one call: the third raises the alarm, the others keep it up.
    for (int i = 0; i < 6; ++i) {
        modem.send(ring);
    }
    // The line's time passes chunk by chunk, each handled before the next comes.
    for (int sent = 1;; ++sent) {
        QVERIFY(waitFor([&] { return deliveries.count() >= sent; }));
        if (modem.idle()) {
            break;
        }
        ModemSimulator::letTimePass(interval);
    }
    QTest::qWait(20);
    // Paced, the line is handed over in many small deliveries.
    QVERIFY2(deliveries.count() > 12, qPrintable(QString::number(deliveries.count())));
    QCOMPARE(rig.host.raised(), 1);
    // respondAfter 2 makes rings 3 to 6 alarm rings, which is 4. The alarm call was first recorded
    // at ring 3, and the tracker counts all 6.
    QCOMPARE(rig.host.rings, 4);
    QCOMPARE(rig.host.alarmCalls.first().rings, 3);
    QCOMPARE(rig.callRings(), 6);
}

// Every form here counts as a ring. Only the two ISDN forms carry a caller number, which must
// become the call's number.
void TestLineMonitor::everyRingFormRaisesOneAlarm_data() {
    QTest::addColumn<QByteArray>("ring");
    QTest::addColumn<QString>("number");
    QTest::newRow("RING, CR LF") << QByteArray("\r\nRING\r\n") << QString();
    QTest::newRow("RING, LF alone") << QByteArray("RING\n") << QString();
    QTest::newRow("distinctive ring") << QByteArray("\r\nRING A\r\n") << QString();
    QTest::newRow("numeric result code") << QByteArray("2\r") << QString();
    QTest::newRow("extended ring report") << QByteArray("\r\n+CRING: VOICE\r\n") << QString();
    QTest::newRow("ISDN, both numbers")
        << QByteArray("\r\nRING;0301234567;5551234\r\n") << QStringLiteral("0301234567");
    QTest::newRow("ISDN, the caller's number")
        << QByteArray("\r\nRING 0301234567\r\n") << QStringLiteral("0301234567");
}

void TestLineMonitor::everyRingFormRaisesOneAlarm() {
    QFETCH(QByteArray, ring);
    QFETCH(QString, number);
    ModemSimulator modem;
    Rig rig;
    rig.useFixedPort(modem.portPath());
    rig.host.settings.CallerID = true;
    rig.monitor.AcquirePort();
    // Waits for the caller ID setup to end as On, so replies to its commands are not mixed into
    // the rings under test.
    QVERIFY(waitFor(
        [&] { return rig.monitor.callerIdSetup() == monitor::LineMonitor::CallerIdSetup::On; }));
    rig.host.log.clear();
    for (int i = 0; i < 3; ++i) {
        QVERIFY(deliver(rig, modem, ring));
        // 5 s between rings is below the call-end gap, so the three rings stay one call with one
        // alarm.
        rig.clock.advance(5s);
    }
    QCOMPARE(rig.host.raised(), 1);
    QCOMPARE(rig.callRings(), 3);
    QCOMPARE(rig.host.alarmCalls.first().caller.number, number);
    QCOMPARE(rig.host.completed.size(), number.isEmpty() ? 0 : 1);
    // The log gets one line per completed caller record, so a ring form without a number must
    // leave the log empty.
    QVERIFY2(rig.host.log.size() == rig.host.completed.size(), qPrintable(rig.host.log.join('|')));
}

void TestLineMonitor::modemLeftInNumbersStillRings() {
    // A parser that took AT+VCID=1 for V0 and a dial: every later report comes in numbers.
    ModemSimulator modem;
    // These replies drive the setup to Unsupported, as in the "taken for a dial" row of
    // callerIdIsAskedForOnceListening. The test then shows that rings still count even though the
    // modem was left sending numeric results.
    modem.setReplyFor("AT+VCID=1", "6\r");
    modem.setReplyFor("AT#CID=1", "4\r");
    modem.setReplyFor("AT+CLIP=1", "4\r");
    modem.setReplyFor("ATV1", "0\r");
    Rig rig;
    rig.useFixedPort(modem.portPath());
    rig.host.settings.CallerID = true;
    rig.host.respondAfter = 1;
    rig.monitor.AcquirePort();
    QVERIFY(waitFor([&] {
        return rig.monitor.callerIdSetup() == monitor::LineMonitor::CallerIdSetup::Unsupported;
    }));
    for (int i = 0; i < 4; ++i) {
        // "2\r" is the numeric form of a ring. Four of them 6 s apart stay one call, and with
        // respondAfter 1 raise one alarm.
        QVERIFY(deliver(rig, modem, "2\r"));
        rig.clock.advance(6s);
    }
    QCOMPARE(rig.host.raised(), 1);
    QCOMPARE(rig.callRings(), 4);
}

void TestLineMonitor::verboseLogShowsWhatTheModemSays() {
    ModemSimulator modem;
    Rig rig;
    rig.useFixedPort(modem.portPath());
    rig.host.settings.VerboseLog = true;
    rig.monitor.AcquirePort();
    rig.host.log.clear();
    // Rings, caller data, OK and the echo are known; the rest is told once per call, printable.
    QVERIFY(deliver(rig, modem,
                    "\r\nRING\r\n\r\nDRON=5 DROF=40\r\nOK\r\nATV1\r\nNMBR = 5551234\r\n"
                    "\r\nDRON=5 DROF=40\r\nRINGING\r\nCID\x1b[31m\r\n"));
    QVERIFY(deliver(rig, modem, "\r\n" + QByteArray(100, 'Z') + "\r\n"));
    QCOMPARE(rig.host.log,
             QStringList({QStringLiteral("5 Модем: DRON=5 DROF=40"),
                          QStringLiteral("5 Модем: RINGING"), QStringLiteral("5 Модем: CID?[31m"),
                          QStringLiteral("5 Модем: ") + QString(80, 'Z')}));
    // The next call may tell it again; with VerbousLog off nothing is told.
    rig.clock.advance(10s);
    QVERIFY(deliver(rig, modem, "\r\nRING\r\n\r\nDRON=5 DROF=40\r\n"));
    QCOMPARE(rig.host.log.size(), 5);
    rig.host.settings.VerboseLog = false;
    QVERIFY(deliver(rig, modem, "\r\nSOMETHING ELSE\r\n"));
    QCOMPARE(rig.host.log.size(), 5);
}

void TestLineMonitor::unfinishedLineGoesWithThePort() {
    ModemSimulator modem;
    Rig rig;
    rig.useFixedPort(modem.portPath());
    rig.monitor.AcquirePort();
    // Half a ring is left in the line buffer when the port is released. The next acquisition must
    // start with an empty line, so "NG\r\n" alone never completes a ring.
    QVERIFY(deliver(rig, modem, "\r\nRI"));
    // A release and a new acquisition between the halves: they never make a ring.
    rig.monitor.SwitchPort(false, false);
    rig.monitor.AcquirePort();
    QVERIFY(rig.monitor.Listening);
    QVERIFY(deliver(rig, modem, "NG\r\n"));
    QTest::qWait(20);
    QCOMPARE(rig.host.rings, 0);
    // Within one listening session a line split across two deliveries is joined, so "RI" then
    // "NG\r" count as exactly one ring.
    QVERIFY(deliver(rig, modem, "RI"));
    QTest::qWait(20);
    QVERIFY(deliver(rig, modem, "NG\r"));
    QCOMPARE(rig.host.rings, 1);
}

void TestLineMonitor::countBelongsToTheCall() {
    ModemSimulator modem;
    Rig rig;
    rig.useFixedPort(modem.portPath());
    rig.host.respondAfter = 3;
    rig.monitor.AcquirePort();
    // A call that rang twice and hung up: 8 s after its last ring it is over, its count gone.
    QVERIFY(deliver(rig, modem, "\r\nRING\r\n"));
    // 6 s between rings keeps them one call. The call is still there kCallEndMs - 1 ms after the
    // last ring and is gone exactly 1 ms later. That end is reported once in endedCalls.
    rig.clock.advance(6s);
    QVERIFY(deliver(rig, modem, "\r\nRING\r\n"));
    QCOMPARE(rig.callRings(), 2);
    rig.clock.advance(platform::Milliseconds(monitor::CallTracker::kCallEndMs - 1));
    QCOMPARE(rig.callRings(), 2);
    rig.clock.advance(1ms);
    QVERIFY(!rig.call());
    QCOMPARE(rig.host.endedCalls.size(), 1);
    // The next call starts from nothing: its fourth ring raises the alarm.
    for (int ring = 1; ring <= 3; ++ring) {
        QVERIFY(deliver(rig, modem, "\r\nRING\r\n"));
        rig.clock.advance(6s);
    }
    QCOMPARE(rig.host.rings, 0);
    QVERIFY(deliver(rig, modem, "\r\nRING\r\n"));
    QCOMPARE(rig.host.rings, 1);
    rig.clock.advance(10s);

    // A threshold lowered below the call's count, or a negative one, still raises the alarm.
    rig.host.respondAfter = 6;
    for (int i = 0; i < 4; ++i) {
        QVERIFY(deliver(rig, modem, "\r\nRING\r\n"));
    }
    QCOMPARE(rig.host.rings, 1);
    rig.host.respondAfter = 1;
    QVERIFY(deliver(rig, modem, "\r\nRING\r\n"));
    QCOMPARE(rig.host.rings, 2);
    rig.clock.advance(10s);
    rig.host.respondAfter = -2;
    QVERIFY(deliver(rig, modem, "\r\nRING\r\n"));
    QCOMPARE(rig.host.rings, 3);
    QCOMPARE(rig.host.raised(), 3);
}

void TestLineMonitor::noiseNeverCrashesOrCounts() {
    ModemSimulator modem;
    Rig rig;
    rig.useFixedPort(modem.portPath());
    rig.monitor.AcquirePort();
    QByteArray noise(200000, '\0');
    // A fixed seed makes the noise the same on every run, so a failure can be reproduced.
    QRandomGenerator random(42);
    for (char& c : noise) {
        c = static_cast<char>(random.bounded(256));
        // No line end, and no voice modem's event: DLE R would be a ring.
        if (c == '\r' || c == '\x10') {
            c = 'x';
        }
    }
    // Deliveries far longer than a line may be: the line stays bounded and nothing counts.
    for (qsizetype at = 0; at < noise.size(); at += 2000) {
        QVERIFY(deliver(rig, modem, noise.mid(at, 2000)));
    }
    QCOMPARE(rig.host.rings, 0);
    // The leading CR ends whatever noise is still in the line, so the RING that follows stands
    // alone. The extra 50 ms wait shows it is counted only once.
    QVERIFY(deliver(rig, modem, "\rRING\r"));
    QVERIFY(waitFor([&] { return rig.host.rings == 1; }));
    QTest::qWait(50);
    QCOMPARE(rig.host.rings, 1);
    QVERIFY(rig.monitor.Listening);
}

void TestLineMonitor::releaseDuringDeliveryEndsDeliveries() {
    ModemSimulator modem;
    Rig rig;
    rig.useFixedPort(modem.portPath());
    rig.monitor.AcquirePort();
    // The event programs release the port from within the alarm, inside the delivery.
    rig.host.onRing = [&] { rig.monitor.SwitchPort(false, true); };
    QSignalSpy deliveries(&rig.monitor.Comm1(), &platform::SerialComm::RxChar);
    modem.send("\r\nRING\r\n\r\nRING\r\n");
    QVERIFY(waitFor([&] { return deliveries.count() == 1; }));
    // The text already read is handled to its end; the port is closed at once.
    QCOMPARE(rig.host.rings, 2);
    QVERIFY(!rig.monitor.Comm1().IsOpen());
    QVERIFY(!rig.monitor.Listening);
    modem.send("\r\nRING\r\n");
    QTest::qWait(50);
    QCOMPARE(deliveries.count(), 1);
    QCOMPARE(rig.host.rings, 2);
}

void TestLineMonitor::vanishedModemReleasesOnceWithoutSpinning() {
    auto modem = std::make_unique<ModemSimulator>();
    // The port by a name of its own, which is sure to be gone once removed: the terminal's
    // number may be handed to another program's terminal at once.
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("modem"));
    // The symlink lives in a private temporary folder. Once it is removed the name cannot resolve
    // to some other program's new pseudo-terminal that got the same number.
    QVERIFY(QFile::link(modem->portPath(), path));
    Rig rig;
    rig.useFixedPort(path);
    rig.monitor.AcquirePort();
    QVERIFY(rig.monitor.Listening);
    rig.host.log.clear();

    // hangUp makes the device vanish under the listening monitor. It must release once, log one
    // "connection to the modem lost" line naming the path, and set the look Free.
    modem->hangUp();
    QVERIFY(waitFor([&] { return !rig.monitor.Listening; }));
    QCOMPARE(rig.host.log,
             QStringList{QStringLiteral("5 Связь с модемом потеряна, порт освобожден: ") + path});
    QCOMPARE(rig.host.look, PortLook::Free);
    QVERIFY(!rig.monitor.Comm1().IsOpen());
    // No busy loop: a while of events costs next to no processor time.
    const double before = cpuMs();
    QTest::qWait(200);
    QVERIFY2(cpuMs() - before < 100, qPrintable(QString::number(cpuMs() - before)));
    QCOMPARE(rig.fakes.boxes.shown.size(), size_t(1));
    QVERIFY(rig.fakes.boxes.shown[0].text.contains(path));
    QCOMPARE(rig.host.log.size(), 1);

    // A later N4Click probes again; the device has gone, so this is a port error.
    modem.reset();
    QVERIFY(QFile::remove(path));
    rig.monitor.N4Click();
    QCOMPARE(rig.host.log.last(), QStringLiteral("5 Ошибка порта: ") + path);
}

// replies holds command and reply pairs, and any other command gets OK. The commands are tried in
// the order AT+VCID=1, AT#CID=1, AT+CLIP=1, stopping at the first accepted one. In these rows a
// numeric "0\r" is accepted while "4\r" and "6\r" are refused. The first numeric reply makes the
// monitor send ATV1 once and log that it did.
void TestLineMonitor::callerIdIsAskedForOnceListening_data() {
    // The replies as command, reply, command, reply ...; the rest answer OK.
    QTest::addColumn<QList<QByteArray>>("replies");
    QTest::addColumn<QList<QByteArray>>("commands");
    QTest::addColumn<QStringList>("logAdded");
    QTest::addColumn<bool>("supported");
    using C = QList<QByteArray>;
    const QString numbers =
        QStringLiteral("5 Модем отвечает цифровыми кодами, отправлена команда ATV1");
    const QString unsupported = QStringLiteral("5 Модем не поддерживает определение номера");
    QTest::newRow("AT+VCID=1 taken") << C{} << C{"AT &F E0", "AT+VCID=1"} << QStringList() << true;
    QTest::newRow("older chip set")
        << C{"AT+VCID=1", "\r\nERROR\r\n"} << C{"AT &F E0", "AT+VCID=1", "AT#CID=1"}
        << QStringList() << true;
    QTest::newRow("GSM modem: AT+CLIP=1 after two ERRORs")
        << C{"AT+VCID=1", "\r\nERROR\r\n", "AT#CID=1", "\r\nERROR\r\n"}
        << C{"AT &F E0", "AT+VCID=1", "AT#CID=1", "AT+CLIP=1"} << QStringList() << true;
    QTest::newRow("numeric results: words asked for once")
        << C{"AT+VCID=1", "4\r", "AT#CID=1", "0\r"}
        << C{"AT &F E0", "AT+VCID=1", "ATV1", "AT#CID=1"} << QStringList{numbers} << true;
    QTest::newRow("numeric OK") << C{"AT+VCID=1", "0\r"} << C{"AT &F E0", "AT+VCID=1", "ATV1"}
                                << QStringList{numbers} << true;
    QTest::newRow("taken for a dial: NO DIALTONE in numbers")
        << C{"AT+VCID=1", "6\r", "AT#CID=1", "4\r", "AT+CLIP=1", "4\r"}
        << C{"AT &F E0", "AT+VCID=1", "ATV1", "AT#CID=1", "AT+CLIP=1"}
        << QStringList{numbers, unsupported} << false;
    QTest::newRow("none of them") << C{"AT+VCID=1",     "\r\nERROR\r\n", "AT#CID=1",
                                       "\r\nERROR\r\n", "AT+CLIP=1",     "\r\nERROR\r\n"}
                                  << C{"AT &F E0", "AT+VCID=1", "AT#CID=1", "AT+CLIP=1"}
                                  << QStringList{unsupported} << false;
}

void TestLineMonitor::callerIdIsAskedForOnceListening() {
    QFETCH(QList<QByteArray>, replies);
    QFETCH(QList<QByteArray>, commands);
    QFETCH(QStringList, logAdded);
    QFETCH(bool, supported);
    ModemSimulator modem;
    // Pairs are read two at a time; i + 1 < size skips an odd trailing entry. An empty list sets
    // no replies, so every command gets OK.
    for (qsizetype i = 0; i + 1 < replies.size(); i += 2) {
        modem.setReplyFor(replies.at(i), replies.at(i + 1));
    }
    Rig rig;
    rig.useFixedPort(modem.portPath());
    rig.host.settings.CallerID = true;
    rig.monitor.AcquirePort();
    using Setup = monitor::LineMonitor::CallerIdSetup;
    QVERIFY(waitFor([&] {
        return rig.monitor.callerIdSetup() == Setup::On ||
               rig.monitor.callerIdSetup() == Setup::Unsupported;
    }));
    QVERIFY(modem.sync());
    QCOMPARE(modem.commands(), commands);
    // The probe and its lines are as ever; a refusal only adds its line and keeps listening.
    const QStringList log = QStringList{QStringLiteral("2 Открытие порта: ") + modem.portPath(),
                                        QStringLiteral("3 Ждем звонка")} +
                            logAdded;
    QCOMPARE(rig.host.log, log);
    QCOMPARE(rig.monitor.callerIdSetup(), supported ? Setup::On : Setup::Unsupported);
    QVERIFY(rig.monitor.Listening);
}

// style chooses how the simulator formats caller data and order whether it comes before or after
// the first ring. The withheld "P" and out-of-area "O" rows expect the corresponding words in
// place of digits.
void TestLineMonitor::callerIdInEitherOrder_data() {
    QTest::addColumn<int>("style");
    QTest::addColumn<int>("order");
    QTest::addColumn<QByteArray>("number");
    QTest::addColumn<QString>("logLine");
    using M = ModemSimulator;
    const auto formatted = int(M::CallerIdStyle::Formatted);
    const auto hex = int(M::CallerIdStyle::Hex);
    const auto after = int(M::CallerIdOrder::AfterFirstRing);
    const auto before = int(M::CallerIdOrder::BeforeFirstRing);
    QTest::newRow("North America, formatted")
        << formatted << after << QByteArray("84955551234")
        << QStringLiteral("4 Определен номер: 84955551234 (IVANOV I)");
    QTest::newRow("United Kingdom, formatted")
        << formatted << before << QByteArray("84955551234")
        << QStringLiteral("4 Определен номер: 84955551234 (IVANOV I)");
    QTest::newRow("North America, hex")
        << hex << after << QByteArray("84955551234")
        << QStringLiteral("4 Определен номер: 84955551234 (IVANOV I)");
    QTest::newRow("United Kingdom, withheld, hex")
        << hex << before << QByteArray("P")
        << QStringLiteral("4 Определен номер: скрыт (IVANOV I)");
    QTest::newRow("United Kingdom, hex over two lines")
        << int(M::CallerIdStyle::HexWrapped) << before << QByteArray("84955551234")
        << QStringLiteral("4 Определен номер: 84955551234 (IVANOV I)");
    QTest::newRow("North America, hex over two lines")
        << int(M::CallerIdStyle::HexWrapped) << after << QByteArray("84955551234")
        << QStringLiteral("4 Определен номер: 84955551234 (IVANOV I)");
    QTest::newRow("out of area") << formatted << after << QByteArray("O")
                                 << QStringLiteral("4 Определен номер: недоступен (IVANOV I)");
}

void TestLineMonitor::callerIdInEitherOrder() {
    QFETCH(int, style);
    QFETCH(int, order);
    QFETCH(QByteArray, number);
    QFETCH(QString, logLine);
    ModemSimulator modem;
    Rig rig;
    rig.useFixedPort(modem.portPath());
    rig.host.settings.CallerID = true;
    rig.host.respondAfter = 1;
    rig.monitor.AcquirePort();
    QVERIFY(waitFor(
        [&] { return rig.monitor.callerIdSetup() == monitor::LineMonitor::CallerIdSetup::On; }));
    rig.host.log.clear();
    // The call's pieces arrive at their times on the monitor's clock.
    platform::Milliseconds at{0};
    // callPieces gives the pieces of a three-ring call, each with its time. The rig's clock is
    // advanced by the gap since the previous piece before delivering it, so the tracker sees the
    // call's real timing.
    for (const ModemSimulator::Piece& piece : ModemSimulator::callPieces(
             3, 300ms, ModemSimulator::CallerIdOrder(order),
             ModemSimulator::callerIdLines(ModemSimulator::CallerIdStyle(style), number,
                                           "IVANOV I"))) {
        rig.clock.advance(piece.at - at);
        at = piece.at;
        QVERIFY(deliver(rig, modem, piece.bytes));
    }
    // A last 300 ms passes after the third ring, the final piece. With respondAfter 1, the second
    // and third rings are alarm rings.
    rig.clock.advance(300ms);
    // The second ring raised the alarm, the third kept it up.
    QCOMPARE(rig.host.raised(), 1);
    QCOMPARE(rig.host.rings, 2);
    // One log line and one completion for the call, with the number from the first report.
    QCOMPARE(rig.host.log, QStringList{logLine});
    QCOMPARE(rig.host.completed.size(), 1);
    // The number is shown as soon as its line is in, before the data is complete.
    const auto firstNumber =
        std::find_if(rig.host.callers.begin(), rig.host.callers.end(),
                     [](const monitor::CallerInfo& caller) { return caller.hasNumber(); });
    QVERIFY(firstNumber != rig.host.callers.end());
    QCOMPARE(firstNumber->numberText(), rig.host.completed.first().numberText());
    QCOMPARE(rig.call()->caller.name, QStringLiteral("IVANOV I"));
}

void TestLineMonitor::callerIdOffIgnoresItsLines() {
    ModemSimulator modem;
    Rig rig;
    rig.useFixedPort(modem.portPath());
    rig.monitor.AcquirePort();
    // With CallerID off the NMBR line between the rings is ignored. Advancing just past kCallEndMs
    // ends the call, so any caller record would have been completed by then.
    QVERIFY(deliver(rig, modem, "\r\nRING\r\n\r\nNMBR = 5551234\r\n\r\nRING\r\n"));
    rig.clock.advance(platform::Milliseconds(CallTracker::kCallEndMs + 100));
    QCOMPARE(modem.commands(), QList<QByteArray>{"AT &F E0"});
    QVERIFY(rig.host.callers.isEmpty());
    QVERIFY(rig.host.completed.isEmpty());
    QCOMPARE(rig.host.rings, 2);
}

void TestLineMonitor::callerIdFloodIsHarmless() {
    ModemSimulator modem;
    Rig rig;
    rig.useFixedPort(modem.portPath());
    rig.host.settings.CallerID = true;
    rig.monitor.AcquirePort();
    // Ten thousand lookalike lines as fast as the line takes them, a megabyte without CR,
    // and control bytes: nothing breaks, memory stays bounded, and rings still count.
    QByteArray flood;
    // Lines cycle by i % 3: a number report, a name with escape and bell bytes, and a hex-like
    // line. The last number report is for i = 9999, since 9999 % 3 == 0.
    for (int i = 0; i < 10000; ++i) {
        flood += (i % 3 == 0)   ? "NMBR = " + QByteArray::number(i) + "\r\n"
                 : (i % 3 == 1) ? QByteArray("NAME = \x1b[31m\x07") + "\r\n"
                                : "80FFFF" + QByteArray::number(i) + "\r\n";
    }
    // From the simulator's own thread: the line's buffer fills faster than it is read.
    modem.sendLater(std::chrono::milliseconds(0), flood);
    // 1 << 20 bytes of '8' with no line end must neither grow memory without limit nor join a
    // later line. Only the last number report, "9999", stays in the call.
    modem.sendLater(std::chrono::milliseconds(0), QByteArray(1 << 20, '8'));
    modem.sendLater(std::chrono::milliseconds(0), "\r\nRING\r\n");
    QVERIFY(waitFor([&] { return rig.host.rings == 1; }));
    QVERIFY(rig.monitor.Listening);
    QCOMPARE(rig.call()->caller.number, QStringLiteral("9999"));
    QCOMPARE(rig.host.completed.size(), 1);
}

void TestLineMonitor::returningModemIsTakenAgain() {
    using platform::DeviceReturnWatch;
    // The monitor uses the symlink's name, so a new simulator linked under the same name looks to
    // it like the same modem coming back.
    const QString link = m_dir.filePath(QStringLiteral("modem"));
    auto modem = std::make_unique<ModemSimulator>();
    QVERIFY(modem->linkAs(link));
    Rig rig;
    rig.useFixedPort(link);
    rig.monitor.AcquirePort();
    QVERIFY(rig.monitor.Listening);
    rig.host.log.clear();

    modem->hangUp();
    QVERIFY(waitFor([&] { return !rig.monitor.Listening; }));
    // After the loss a return watch runs, and the box says the program will take the port itself.
    // 60 s on the clock must bring no attempt while the device is absent.
    QVERIFY(rig.monitor.returnWatch().isWatching());
    QCOMPARE(rig.fakes.boxes.shown.size(), size_t(1));
    QVERIFY2(rig.fakes.boxes.shown[0].text.contains(QStringLiteral("программа займет порт сама")),
             qPrintable(rig.fakes.boxes.shown[0].text));
    // Nothing is tried while the modem is away, however long.
    rig.clock.advance(60s);
    QCOMPARE(rig.host.log.size(), 1);

    // The modem comes back under the same name: once it has settled, it is taken again
    // through the usual path.
    modem = std::make_unique<ModemSimulator>();
    QVERIFY(modem->linkAs(link));
    // Once the device reappears, a settle timeout of kSettle is armed. At kSettle - 1 ms nothing
    // has happened, and at kSettle the usual opening and probe run and listening starts. The watch
    // then stops.
    QVERIFY(waitFor([&] { return rig.clock.nextTimeout() == DeviceReturnWatch::kSettle; }));
    rig.clock.advance(DeviceReturnWatch::kSettle - 1ms);
    QVERIFY(!rig.monitor.Listening);
    rig.clock.advance(1ms);
    QVERIFY(rig.monitor.Listening);
    QCOMPARE(rig.host.log,
             QStringList({QStringLiteral("5 Связь с модемом потеряна, порт освобожден: ") + link,
                          QStringLiteral("2 Открытие порта: ") + link,
                          QStringLiteral("3 Ждем звонка")}));
    QCOMPARE(rig.host.look, PortLook::Listening);
    QVERIFY(!rig.monitor.returnWatch().isWatching());
    // Exactly one init command reaches the new simulator, so the return caused one acquisition and
    // not several.
    QCOMPARE(modem->commands(), QList<QByteArray>{"AT &F E0"});
    QVERIFY(deliver(rig, *modem, "\r\nRING\r\n"));
    QCOMPARE(rig.host.rings, 1);
}

void TestLineMonitor::silentReturnWaitsForTheNextOne() {
    using platform::DeviceReturnWatch;
    const QString link = m_dir.filePath(QStringLiteral("modem"));
    auto modem = std::make_unique<ModemSimulator>();
    QVERIFY(modem->linkAs(link));
    Rig rig;
    rig.useFixedPort(link);
    // A ReadTimeout of 20 keeps each silent probe short.
    rig.host.settings.ReadTimeout = 20;
    rig.monitor.AcquirePort();
    modem->hangUp();
    QVERIFY(waitFor([&] { return !rig.monitor.Listening; }));
    rig.host.log.clear();

    // Back, but silent: one try once it has settled, a try after each of the further
    // delays, then nothing until it comes back again.
    modem = std::make_unique<ModemSimulator>();
    modem->setReply({});
    QVERIFY(modem->linkAs(link));
    QVERIFY(waitFor([&] { return rig.clock.nextTimeout() == DeviceReturnWatch::kSettle; }));
    rig.clock.advance(DeviceReturnWatch::kSettle);
    const QString silent = QStringLiteral("5 Нет ответа...порт закрыт: ") + link;
    const QString opening = QStringLiteral("2 Открытие порта: ") + link;
    QCOMPARE(rig.host.log, QStringList({opening, silent}));
    // After the settle try, each entry of kRetryDelays is in turn the next timeout and brings one
    // more try. The expected six log lines are three tries: one after settling and one per delay.
    for (const platform::Milliseconds delay : DeviceReturnWatch::kRetryDelays) {
        QCOMPARE(rig.clock.nextTimeout(), delay);
        rig.clock.advance(delay);
    }
    QCOMPARE(rig.host.log, QStringList({opening, silent, opening, silent, opening, silent}));
    // After the last retry no timeout is pending and 60 s bring nothing. The watch stays active,
    // so only a new appearance of the device can start another try.
    QVERIFY(!rig.clock.nextTimeout());
    rig.clock.advance(60s);
    QCOMPARE(rig.host.log.size(), 6);
    QVERIFY(rig.monitor.returnWatch().isWatching());

    modem = std::make_unique<ModemSimulator>();
    QVERIFY(modem->linkAs(link));
    QVERIFY(waitFor([&] { return rig.clock.nextTimeout() == DeviceReturnWatch::kSettle; }));
    rig.clock.advance(DeviceReturnWatch::kSettle);
    QVERIFY(rig.monitor.Listening);
    QCOMPARE(rig.host.log.last(), QStringLiteral("3 Ждем звонка"));
}

void TestLineMonitor::releaseEndsTheWaitForTheModem() {
    const QString link = m_dir.filePath(QStringLiteral("modem"));
    auto modem = std::make_unique<ModemSimulator>();
    QVERIFY(modem->linkAs(link));
    Rig rig;
    rig.useFixedPort(link);
    rig.monitor.AcquirePort();
    modem->hangUp();
    QVERIFY(waitFor([&] { return rig.monitor.returnWatch().isWatching(); }));
    // "Освободить ресурс" or "off" while waiting: the user has decided.
    rig.monitor.SwitchPort(false, true);
    QVERIFY(!rig.monitor.returnWatch().isWatching());
    rig.host.log.clear();
    modem = std::make_unique<ModemSimulator>();
    QVERIFY(modem->linkAs(link));
    // The wait lets any notice of the reappearing device arrive. No timeout may be armed, and 60 s
    // later nothing is logged and the port is closed.
    QTest::qWait(50);
    QVERIFY(!rig.clock.nextTimeout());
    rig.clock.advance(60s);
    QVERIFY(rig.host.log.isEmpty());
    QVERIFY(!rig.monitor.Comm1().IsOpen());
}

// QTEST_MAIN builds the application and runs the slots. The moc include is needed because the
// Q_OBJECT class is declared in this .cpp file.
QTEST_MAIN(TestLineMonitor)
#include "tst_linemonitor.moc"
