// SPDX-License-Identifier: GPL-3.0-or-later
// The serial component and the port names on real pseudo-terminals.
#include "manualclock.h"
#include "modemsimulator.h"
#include "platform/serialcomm.h"
#include "platform/serialports.h"
#include "testsupport.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QThread>

#include <atomic>
#include <thread>

#include <fcntl.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

using namespace korvanel;
using korvanel::test::ModemSimulator;
using korvanel::test::waitFor;

// Qt Test fixture. Each private slot runs as one test. Every SerialComm is built on m_clock, so
// the pauses it takes are counted on that clock. m_dir holds the missing paths, links and FIFO
// that the tests make.
class TestSerialComm : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void resolvesPortNames_data();
    void resolvesPortNames();
    void resolvesLinksToOneDevice();
    void systemListFromTheKernelsTtyClass();
    void componentErrorsAndExclusiveUse();
    void readTakesWhatArrivedSoNoDeliveryFollows();
    void deliveriesNeverOverlap();
    void closeWithinDeliveryEndsDeliveries();
    void hangUpClosesOnceAndSaysSo();
    void lockFilesRacedByAnotherUserNeverBlock();
    void lineSettingsAndLockForm();

private:
    // Lives for the whole run and is shared by several tests, so each test picks its own file name
    // inside it.
    QTemporaryDir m_dir;
    // Records the sleeps asked of it. componentErrorsAndExclusiveUse reads slept() before and
    // after Close to measure the pause.
    test::ManualClock m_clock;
};

// COMn maps case-insensitively to /dev/ttyS(n-1), so COM10 gives ttyS9. COM0 has no such slot and
// is treated like any bare name put under /dev. Absolute paths pass through unchanged.
void TestSerialComm::resolvesPortNames_data() {
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("path");
    QTest::newRow("COM1") << QStringLiteral("COM1") << QStringLiteral("/dev/ttyS0");
    QTest::newRow("any case") << QStringLiteral("com3") << QStringLiteral("/dev/ttyS2");
    QTest::newRow("COM10") << QStringLiteral("COM10") << QStringLiteral("/dev/ttyS9");
    QTest::newRow("COM0 is a bare name") << QStringLiteral("COM0") << QStringLiteral("/dev/COM0");
    QTest::newRow("bare name") << QStringLiteral("ttyACM0") << QStringLiteral("/dev/ttyACM0");
    QTest::newRow("absolute") << QStringLiteral("/nowhere/modem")
                              << QStringLiteral("/nowhere/modem");
}

void TestSerialComm::resolvesPortNames() {
    QFETCH(QString, name);
    QFETCH(QString, path);
    // Existing devices come back canonical; compare with the canonical form of the expected.
    const QString canonical = QFileInfo(path).canonicalFilePath();
    QCOMPARE(platform::resolvePortPath(name), canonical.isEmpty() ? path : canonical);
}

// Builds a small tty class tree in a temporary directory and hands its root to systemSerialPorts,
// so the real system tree plays no part.
void TestSerialComm::systemListFromTheKernelsTtyClass() {
    QTemporaryDir sys;
    QDir root(sys.path());
    // One directory per tty. A "device" link marks an entry backed by hardware, and an optional
    // "type" file holds its UART type.
    auto entry = [&](const QString& name, bool device, const char* type = nullptr) {
        root.mkpath(name);
        if (device) {
            // The link only has to exist, so it points at the temporary root itself.
            QFile::link(sys.path(), root.filePath(name + QStringLiteral("/device")));
        }
        if (type) {
            QFile file(root.filePath(name + QStringLiteral("/type")));
            QVERIFY(file.open(QIODevice::WriteOnly));
            file.write(type);
        }
    };
    // Without a device link, tty0 must be left out.
    entry(QStringLiteral("tty0"), false);
    entry(QStringLiteral("ttyS0"), true, "4\n");
    entry(QStringLiteral("ttyS1"), true, "0\n");  // a slot without a UART
    entry(QStringLiteral("ttyS10"), true, "4\n");
    entry(QStringLiteral("ttyS2"), true, "4\n");
    // The USB and ACM entries have no type file and still appear in the expected list.
    entry(QStringLiteral("ttyUSB0"), true);
    entry(QStringLiteral("ttyACM0"), true);
    // Makes ttyUSB3 to ttyUSB8. Eleven entries then qualify, yet the expected list holds ten and
    // leaves out ttyUSB8.
    for (int i = 3; i < 9; ++i) {
        entry(QStringLiteral("ttyUSB%1").arg(i), true);
    }
    const QStringList ports = platform::systemSerialPorts(sys.path());
    // The order is by name prefix, then by number as a number: ttyS2 comes before ttyS10.
    QCOMPARE(ports, QStringList({"ttyACM0", "ttyS0", "ttyS2", "ttyS10", "ttyUSB0", "ttyUSB3",
                                 "ttyUSB4", "ttyUSB5", "ttyUSB6", "ttyUSB7"}));
}

// Checks the error texts, that an open port blocks a second open and a rename, that reads do not
// wait, and the pause on close.
void TestSerialComm::componentErrorsAndExclusiveUse() {
    platform::SerialComm comm(m_clock);
    // The name before any setDeviceName.
    QCOMPARE(comm.DeviceName(), QStringLiteral("Com1"));
    // A path inside the temporary directory that was never created, so Open must throw with that
    // path in the text.
    comm.setDeviceName(m_dir.filePath(QStringLiteral("missing")));
    try {
        comm.Open();
        QFAIL("no error");
    } catch (const platform::CommError& error) {
        QCOMPARE(error.text(), QStringLiteral("Specified device not found (%1).")
                                   .arg(m_dir.filePath(QStringLiteral("missing"))));
    }
    // The simulator supplies a pseudo-terminal whose path stands in for a serial port.
    ModemSimulator modem;
    comm.setDeviceName(modem.portPath());
    comm.Open();
    QVERIFY(comm.IsOpen());
    // Opening again and renaming while open must both throw the same text. The name stays the
    // simulator's path, as checked after the loop.
    for (const auto& step : std::initializer_list<std::function<void()>>{
             [&] { comm.Open(); }, [&] { comm.setDeviceName(QStringLiteral("COM2")); }}) {
        try {
            step();
            QFAIL("no error");
        } catch (const platform::CommError& error) {
            QCOMPARE(error.text(),
                     QStringLiteral("Can't perform this operation while port is open"));
        }
    }
    QCOMPARE(comm.DeviceName(), modem.portPath());
    // A second component cannot have the same device.
    platform::SerialComm second(m_clock);
    second.setDeviceName(modem.portPath());
    try {
        second.Open();
        QFAIL("no error");
    } catch (const platform::CommError& error) {
        // Only the prefix is fixed. QVERIFY2 prints the whole text if the check fails.
        QVERIFY2(error.text().startsWith(QStringLiteral("Can't open specified device ")),
                 qPrintable(error.text()));
    }
    // Reads never wait; what arrived while the thread was busy is there.
    char buffer[8] = {};
    // Nothing has been sent yet, so the read returns 0 at once.
    QCOMPARE(comm.ReadBytes(buffer, 8), 0);
    modem.send("abc");
    // Gives the pseudo-terminal time to carry the bytes.
    QThread::msleep(50);
    QCOMPARE(comm.ReadAvailable(), QByteArray("abc"));
    // WriteBytes returns the count written: 3 for "AT\r". waitForCommands(1) then confirms that
    // the simulator saw one command.
    QCOMPARE(comm.WriteBytes("AT\r"), 3);
    QVERIFY(modem.waitForCommands(1));
    // A close pauses; closing a closed port does nothing at all.
    const auto sleptBefore = m_clock.slept();
    comm.Close();
    QVERIFY(!comm.IsOpen());
    QCOMPARE(m_clock.slept() - sleptBefore, platform::Milliseconds(300));
    // After the second Close, the difference is still 300 ms: no extra pause was added.
    comm.Close();
    QCOMPARE(m_clock.slept() - sleptBefore, platform::Milliseconds(300));
}

void TestSerialComm::resolvesLinksToOneDevice() {
    ModemSimulator modem;
    const QString link = m_dir.filePath(QStringLiteral("modem-link"));
    // The link lives in the temporary directory. resolvePortPath must follow it to the simulator's
    // own path.
    QVERIFY(QFile::link(modem.portPath(), link));
    QCOMPARE(platform::resolvePortPath(link), modem.portPath());
    // Held under one name, the device is held under every name.
    platform::SerialComm comm(m_clock);
    comm.setDeviceName(link);
    comm.Open();
    // The port was opened under the link name, yet the real path reports it as not free and
    // locked. After Close, it is free even when asked about by the link name.
    QVERIFY(!platform::serialDeviceFree(modem.portPath()));
    QVERIFY(platform::serialLockHeld(modem.portPath()));
    comm.Close();
    QVERIFY(platform::serialDeviceFree(link));
}

void TestSerialComm::readTakesWhatArrivedSoNoDeliveryFollows() {
    ModemSimulator modem;
    platform::SerialComm comm(m_clock);
    comm.setDeviceName(modem.portPath());
    comm.Open();
    // Records each RxChar emission together with its int argument.
    QSignalSpy deliveries(&comm, &platform::SerialComm::RxChar);
    modem.send("OK\r\n");
    // The thread is busy; the bytes wait for the read, which must see them all the same.
    QThread::msleep(50);
    char buffer[256] = {};
    // The read returns all 4 bytes that had arrived.
    QCOMPARE(comm.ReadBytes(buffer, 256), 4);
    QCOMPARE(QByteArray(buffer), QByteArray("OK\r\n"));
    // qWait runs the event loop for 100 ms, so a queued delivery would show up here. None may
    // appear.
    QTest::qWait(100);
    QCOMPARE(deliveries.count(), 0);
    // Later bytes are delivered once, with their count, even when nobody reads them.
    modem.send("RING\r\n");
    QVERIFY(waitFor([&] { return deliveries.count() == 1; }));
    // The argument is the byte count: 6 for "RING\r\n".
    QCOMPARE(deliveries.at(0).at(0).toInt(), 6);
    QTest::qWait(100);
    // Even though the bytes stay unread, there is no second delivery. ReadAvailable then returns
    // all of them.
    QCOMPARE(deliveries.count(), 1);
    QCOMPARE(comm.ReadAvailable(), QByteArray("RING\r\n"));
}

void TestSerialComm::deliveriesNeverOverlap() {
    ModemSimulator modem;
    platform::SerialComm comm(m_clock);
    comm.setDeviceName(modem.portPath());
    comm.Open();
    // depth counts the handler calls running at this moment, and deepest keeps the largest such
    // count.
    int depth = 0;
    int deepest = 0;
    QByteArray taken;
    connect(&comm, &platform::SerialComm::RxChar, this, [&](int) {
        ++depth;
        deepest = std::max(deepest, depth);
        taken += comm.ReadAvailable();
        // More arrives while the receiver processes events, as ring detection does.
        if (taken.size() < 30) {
            // Each call sends ten more bytes and processes events until 30 bytes are taken. This
            // gives a nested delivery the chance to happen. deepest must still end at 1.
            modem.send("0123456789");
            QThread::msleep(5);
            QCoreApplication::processEvents();
        }
        --depth;
    });
    modem.send("0123456789");
    // 30 bytes is three sends of ten: the first send plus two made from the handler.
    QVERIFY(waitFor([&] { return taken.size() == 30; }));
    QCOMPARE(deepest, 1);
}

void TestSerialComm::closeWithinDeliveryEndsDeliveries() {
    ModemSimulator modem;
    platform::SerialComm comm(m_clock);
    comm.setDeviceName(modem.portPath());
    comm.Open();
    int calls = 0;
    connect(&comm, &platform::SerialComm::RxChar, this, [&](int) {
        ++calls;
        // Take only part of the text, then close: the rest must not come as another call.
        char one = 0;
        // Reads one of the six bytes, so five are left unread when the port closes.
        comm.ReadBytes(&one, 1);
        comm.Close();
    });
    modem.send("abcdef");
    QVERIFY(waitFor([&] { return calls == 1; }));
    QVERIFY(!comm.IsOpen());
    // Bytes sent after the close must not bring another call within 200 ms.
    modem.send("more");
    QTest::qWait(200);
    QCOMPARE(calls, 1);
}

void TestSerialComm::hangUpClosesOnceAndSaysSo() {
    ModemSimulator modem;
    platform::SerialComm comm(m_clock);
    comm.setDeviceName(modem.portPath());
    comm.Open();
    QSignalSpy lost(&comm, &platform::SerialComm::lineLost);
    // The simulator drops the line. lineLost must be emitted exactly once, and the port must
    // already be closed.
    modem.hangUp();
    QVERIFY(waitFor([&] { return lost.count() == 1; }));
    QVERIFY(!comm.IsOpen());
    QTest::qWait(200);
    QCOMPARE(lost.count(), 1);
    // Closing a port that is already closed is allowed here.
    comm.Close();
}

void TestSerialComm::lockFilesRacedByAnotherUserNeverBlock() {
    ModemSimulator modem;
    // The lock file names for this port. The list must not be empty, or the race below would test
    // nothing.
    const QStringList locks = platform::serialLockFilePaths(modem.portPath());
    QVERIFY(!locks.isEmpty());
    const QString fifo = m_dir.filePath(QStringLiteral("fifo"));
    // A FIFO is used because a plain open for writing on it waits for a reader. Following one of
    // these links would therefore stall the loop.
    QVERIFY(::mkfifo(QFile::encodeName(fifo).constData(), 0666) == 0);
    // Another user swaps the lock files between absent and a link to a FIFO, as fast as it can.
    std::atomic<bool> stop = false;
    // Keeps creating links to the FIFO and removing them until stop is set.
    std::thread racer([&] {
        while (!stop) {
            for (const QString& lock : locks) {
                QFile::link(fifo, lock);
            }
            std::this_thread::yield();
            for (const QString& lock : locks) {
                QFile::remove(lock);
            }
        }
    });
    platform::SerialComm comm(m_clock);
    comm.setDeviceName(modem.portPath());
    int opened = 0;
    int busy = 0;
    // In each of 200 rounds, the port either opens and closes, or fails with the busy prefix.
    for (int round = 0; round < 200; ++round) {
        try {
            comm.Open();
            ++opened;
            comm.Close();
        } catch (const platform::CommError& error) {
            QVERIFY2(error.text().startsWith(QStringLiteral("Can't open specified device ")),
                     qPrintable(error.text()));
            ++busy;
        }
        // Whenever comm is open, the device must be reported as not free.
        QVERIFY(!platform::serialDeviceFree(modem.portPath()) || !comm.IsOpen());
    }
    // Stops and joins the racer, then removes any links it left behind so that the last Open is
    // not refused.
    stop = true;
    racer.join();
    for (const QString& lock : locks) {
        QFile::remove(lock);
    }
    // Every round was counted exactly once, as an open or as busy.
    QCOMPARE(opened + busy, 200);
    // The race leaves nothing behind: the port opens, and its FIFO was never written.
    comm.Open();
    QVERIFY(comm.IsOpen());
    comm.Close();
    // Size 0 means nothing was ever written through the links into the FIFO.
    QVERIFY(QFileInfo(fifo).size() == 0);
}

void TestSerialComm::lineSettingsAndLockForm() {
    ModemSimulator modem;
    platform::SerialComm comm(m_clock);
    comm.setDeviceName(modem.portPath());
    comm.Open();
    // Its lock files in the form other serial programs read, gone with the close.
    const QStringList locks = platform::serialLockFilePaths(modem.portPath());
    for (const QString& lock : locks) {
        QCOMPARE(test::readFile(lock),
                 platform::serialLockText(QCoreApplication::applicationPid()));
    }
    comm.Close();
    for (const QString& lock : locks) {
        // Close removes every lock file.
        QVERIFY(!QFileInfo::exists(lock));
    }
    // The line as the program set it (the simulator keeps the terminal, so it stays): 1200
    // bit/s, 8N1, raw, no flow control; and free again for anybody, not only for root.
    const int fd = ::open(QFile::encodeName(modem.portPath()).constData(), O_RDONLY | O_NOCTTY);
    termios line{};
    // If fd < 0, tcgetattr is skipped. The descriptor is closed before QVERIFY, which returns on
    // failure and would otherwise leak it.
    const bool got = fd >= 0 && ::tcgetattr(fd, &line) == 0;
    if (fd >= 0) {
        ::close(fd);
    }
    QVERIFY(got);
    QCOMPARE(::cfgetispeed(&line), speed_t(B1200));
    QCOMPARE(::cfgetospeed(&line), speed_t(B1200));
    // After this mask only CS8 may remain: 8 data bits, no parity, one stop bit, no hardware flow
    // control.
    QCOMPARE(line.c_cflag & (CSIZE | PARENB | CSTOPB | CRTSCTS), tcflag_t(CS8));
    // No software flow control and no carriage-return translation on input.
    QVERIFY(!(line.c_iflag & (IXON | IXOFF | ICRNL)));
    // Non-canonical input without echo, as a raw line needs.
    QVERIFY(!(line.c_lflag & (ICANON | ECHO)));
}

QTEST_GUILESS_MAIN(TestSerialComm)
#include "tst_serialcomm.moc"
