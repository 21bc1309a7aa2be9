#include "platform/instanceclient.h"
#include "platform/instanceserver.h"
#include "testsupport.h"

#include <QFile>
#include <QTemporaryDir>
#include <QTest>

#include <atomic>
#include <thread>

#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

using namespace korvanel;
using korvanel::test::waitFor;

namespace {

int rawConnect(const QString& path) {
    const QByteArray native = QFile::encodeName(path);
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    memcpy(addr.sun_path, native.constData(), static_cast<size_t>(native.size()));
    const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
    if (::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
        ::close(fd);
        return -1;
    }
    return fd;
}

}  // namespace

class TestInstanceChannel : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void init();
    void senderWaitsUntilHandlerReturned();
    void badMessagesChangeNothingAndDoNotStall();
    void staleSocketIsReplaced();
    void secondStartWaitsForTheFirstToListen();
    void lockIsExclusive();
    void otherUserIsRefused();
    void addressIsPerDisplay();

private:
    std::unique_ptr<QTemporaryDir> m_dir;
    QString m_socket;
    QString m_lock;
};

void TestInstanceChannel::init() {
    m_dir = std::make_unique<QTemporaryDir>(QStringLiteral("/tmp/kvtest-XXXXXX"));
    m_socket = m_dir->filePath(QStringLiteral("s.sock"));
    m_lock = m_dir->filePath(QStringLiteral("s.lock"));
}

void TestInstanceChannel::senderWaitsUntilHandlerReturned() {
    platform::InstanceServer server;
    QVERIFY(server.listen(m_socket));
    std::atomic<bool> handlerReturned{false};
    quint32 gotMessage = 0;
    qint32 gotWParam = 0;
    server.setHandler([&](quint32 message, qint32 wParam) {
        gotMessage = message;
        gotWParam = wParam;
        QTest::qWait(300);  // like a modal window inside the handler
        handlerReturned = true;
    });
    std::atomic<bool> done{false};
    bool returnedAfterHandler = false;
    std::thread sender([&] {
        platform::InstanceConnection connection;
        if (connection.connectTo(m_socket.toStdString()) && connection.send(0x0402, 3)) {
            returnedAfterHandler = handlerReturned.load();
        }
        done = true;
    });
    QVERIFY(waitFor([&] { return done.load(); }));
    sender.join();
    QCOMPARE(gotMessage, quint32(0x0402));
    QCOMPARE(gotWParam, 3);
    QVERIFY(returnedAfterHandler);
}

void TestInstanceChannel::badMessagesChangeNothingAndDoNotStall() {
    platform::InstanceServer server;
    QVERIFY(server.listen(m_socket));
    int calls = 0;
    server.setHandler([&](quint32, qint32) { ++calls; });

    const int wrongMagic = rawConnect(m_socket);
    QVERIFY(wrongMagic >= 0);
    QCOMPARE(::write(wrongMagic, "XXXX\x01\x04\0\0\x01\0\0\0", 12), ssize_t(12));
    const int truncated = rawConnect(m_socket);
    QCOMPARE(::write(truncated, "KVR1\x01", 5), ssize_t(5));
    ::close(truncated);
    const int stalled = rawConnect(m_socket);  // stays open, sends half a message
    QCOMPARE(::write(stalled, "KVR1", 4), ssize_t(4));

    std::atomic<bool> done{false};
    bool delivered = false;
    std::thread sender([&] {
        platform::InstanceConnection connection;
        delivered = connection.connectTo(m_socket.toStdString()) && connection.send(0x0401, 2);
        done = true;
    });
    QVERIFY(waitFor([&] { return done.load(); }));
    sender.join();
    QVERIFY(delivered);
    QCOMPARE(calls, 1);
    // The wrong magic was answered by closing, not by a reply.
    char reply[4];
    QVERIFY(waitFor([&] { return ::recv(wrongMagic, reply, 4, MSG_DONTWAIT) == 0; }));
    ::close(wrongMagic);
    ::close(stalled);
}

void TestInstanceChannel::staleSocketIsReplaced() {
    {
        // A socket file left behind by a killed instance.
        const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
        sockaddr_un addr{};
        addr.sun_family = AF_UNIX;
        const QByteArray native = QFile::encodeName(m_socket);
        memcpy(addr.sun_path, native.constData(), static_cast<size_t>(native.size()));
        QCOMPARE(::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
        ::close(fd);
    }
    QVERIFY(QFile::exists(m_socket));
    platform::InstanceAddress address{m_dir->path().toStdString(), m_socket.toStdString(),
                                      m_lock.toStdString()};
    platform::Election election = platform::elect(address);
    QVERIFY(!election.instanceFound);
    QVERIFY(election.lock && election.lock->isLocked());
    platform::InstanceServer server;
    QVERIFY(server.listen(m_socket));
    const int fd = rawConnect(m_socket);
    QVERIFY(fd >= 0);
    ::close(fd);
}

void TestInstanceChannel::secondStartWaitsForTheFirstToListen() {
    platform::InstanceAddress address{m_dir->path().toStdString(), m_socket.toStdString(),
                                      m_lock.toStdString()};
    platform::Election first = platform::elect(address);
    QVERIFY(first.lock);
    std::atomic<bool> done{false};
    bool secondFound = false;
    bool secondLocked = true;
    std::thread second([&] {
        platform::Election election = platform::elect(address);
        secondFound = election.instanceFound;
        secondLocked = election.lock != nullptr;
        done = true;
    });
    QTest::qWait(200);
    QVERIFY(!done.load());
    platform::InstanceServer server;
    QVERIFY(server.listen(m_socket));
    QVERIFY(waitFor([&] { return done.load(); }));
    second.join();
    QVERIFY(secondFound);
    QVERIFY(!secondLocked);
}

void TestInstanceChannel::lockIsExclusive() {
    auto a = std::make_unique<platform::InstanceLock>();
    platform::InstanceLock b;
    QVERIFY(a->tryLock(m_lock.toStdString()));
    QVERIFY(!b.tryLock(m_lock.toStdString()));
    a.reset();  // the holder ends
    QVERIFY(b.tryLock(m_lock.toStdString()));
}

void TestInstanceChannel::otherUserIsRefused() {
    if (getuid() != 0) {
        QSKIP("needs root to act as another user");
    }
    QFile::setPermissions(m_dir->path(), QFileDevice::ReadOwner | QFileDevice::WriteOwner |
                                             QFileDevice::ExeOwner | QFileDevice::ExeOther);
    platform::InstanceServer server;
    QVERIFY(server.listen(m_socket));
    int calls = 0;
    server.setHandler([&](quint32, qint32) { ++calls; });
    const pid_t child = fork();
    if (child == 0) {
        if (setuid(65534) != 0) {
            _exit(3);
        }
        const int fd = rawConnect(m_socket);
        if (fd >= 0) {
            [[maybe_unused]] ssize_t n = ::write(fd, "KVR1\x01\x04\0\0\x01\0\0\0", 12);
            char reply[4];
            n = ::read(fd, reply, 4);
            _exit(n == 4 ? 1 : 0);
        }
        _exit(0);
    }
    int status = 0;
    QVERIFY(waitFor([&] { return waitpid(child, &status, WNOHANG) == child; }));
    QVERIFY(WIFEXITED(status));
    QCOMPARE(WEXITSTATUS(status), 0);
    QTest::qWait(50);
    QCOMPARE(calls, 0);
}

void TestInstanceChannel::addressIsPerDisplay() {
    qputenv("XDG_RUNTIME_DIR", QFile::encodeName(m_dir->path()));
    QFile::setPermissions(m_dir->path(),
                          QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    qunsetenv("WAYLAND_DISPLAY");
    qputenv("DISPLAY", ":5.0");
    const auto a = platform::InstanceAddress::forCurrentUser("TDeterminer", "Korvanel");
    qputenv("DISPLAY", ":5");
    const auto b = platform::InstanceAddress::forCurrentUser("TDeterminer", "Korvanel");
    qputenv("DISPLAY", ":6");
    const auto c = platform::InstanceAddress::forCurrentUser("TDeterminer", "Korvanel");
    QVERIFY(QString::fromStdString(a.socketPath)
                .startsWith(m_dir->path() + QStringLiteral("/TDeterminer-Korvanel")));
    QCOMPARE(a.socketPath, b.socketPath);
    QVERIFY(a.socketPath != c.socketPath);
    // A runtime folder that others may enter is not used.
    QFile::setPermissions(m_dir->path(), QFileDevice::ReadOwner | QFileDevice::WriteOwner |
                                             QFileDevice::ExeOwner | QFileDevice::ReadOther |
                                             QFileDevice::ExeOther);
    const auto d = platform::InstanceAddress::forCurrentUser("TDeterminer", "Korvanel");
    QVERIFY(!QString::fromStdString(d.folder).startsWith(m_dir->path()));
}

QTEST_GUILESS_MAIN(TestInstanceChannel)
#include "tst_instancechannel.moc"
