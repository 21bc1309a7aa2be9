// SPDX-License-Identifier: GPL-3.0-or-later
#include "manualclock.h"
#include "platform/instanceclient.h"
#include "platform/instanceserver.h"
#include "platform/systemclock.h"
#include "testsupport.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QTest>

#include <algorithm>
#include <atomic>
#include <thread>

#include <sys/stat.h>

#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

using namespace korvanel;
using korvanel::test::waitFor;

namespace {

// Opens a plain Unix stream connection to the path, without InstanceConnection, so a test can
// write any bytes it likes. It returns -1 after closing the descriptor when the connect fails. The
// path gets no terminating byte from memcpy; the zeroed `addr{}` supplies it.
int rawConnect(const QString& path) {
    const QByteArray native = QFile::encodeName(path);
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    memcpy(addr.sun_path, native.constData(), static_cast<size_t>(native.size()));
    const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
    // Passing the whole structure's size is fine: the path ends at its first zero byte.
    if (::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
        ::close(fd);
        return -1;
    }
    return fd;
}

// Binding makes the socket file, and closing it without listen or unlink leaves a file that nobody
// accepts on, so connects to it are refused. A failing QCOMPARE here returns from this helper
// only, while the test still records the failure.
void makeStaleSocket(const QString& path) {
    // A socket file left behind by a killed instance.
    const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    const QByteArray native = QFile::encodeName(path);
    memcpy(addr.sun_path, native.constData(), static_cast<size_t>(native.size()));
    QCOMPARE(::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
    ::close(fd);
}

// Leaves the folder open to its owner alone. These are the permissions the address logic accepts
// for a runtime folder, as runtimeFolderFallsBackToOnesNobodyElseCanTake shows.
void makePrivate(const QString& folder) {
    QFile::setPermissions(folder,
                          QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
}

// Sends one message from another thread, as a second start would, and tells when its
// answer came.
struct Sender {
    // Set last by the sender thread; the main thread polls it through waitFor.
    std::atomic<bool> done{false};
    // Written before `done` and read only after `done` is seen true, so the atomic store and load
    // order the two.
    bool delivered = false;
    std::thread thread;
    // The thread starts in the initializer list. Because `thread` is declared after `done` and
    // `delivered`, both exist before the lambda can write them.
    Sender(const std::string& socketPath, unsigned message, int wParam)
        : thread([this, socketPath, message, wParam] {
              platform::InstanceConnection connection;
              // `&&` tries send only after a successful connect. As
              // senderWaitsUntilHandlerReturned shows, send returns only once the server's handler
              // has run.
              delivered = connection.connectTo(socketPath) && connection.send(message, wParam);
              done = true;
          }) {}
    // Joining keeps the thread from outliving the fields it writes. A sender whose message is
    // never handled would hold up this destructor, so each test waits for `done` first.
    ~Sender() { thread.join(); }
};

// The instance of `display` (":1", or empty for none) listening in `folder`, named as the
// program names it.
platform::InstanceAddress addressIn(const QString& folder, const char* display) {
    // Builds by hand the address forCurrentUser would give, but in the test's folder. For example,
    // ":1" becomes tag "_1" and socket "<folder>/TDeterminer-Korvanel-_1.sock", while "" becomes
    // "<folder>/TDeterminer-Korvanel-nodisplay.sock".
    platform::InstanceAddress address;
    address.socketPrefix = "TDeterminer-Korvanel-";
    std::string tag = *display ? display : "nodisplay";
    std::replace(tag.begin(), tag.end(), ':', '_');
    address.displayPart = tag;
    address.hasDisplay = *display != '\0';
    address.folder = folder.toStdString();
    address.socketPath = address.folder + '/' + address.socketPrefix + tag + ".sock";
    address.lockPath = address.folder + '/' + address.socketPrefix + tag + ".lock";
    // Only this folder is searched, so elect and contactInstance see no instance outside the
    // test's folder.
    address.searchFolders = {address.folder};
    return address;
}

}  // namespace

class TestInstanceChannel : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void init();
    void cleanup();
    void senderWaitsUntilHandlerReturned();
    void badMessagesChangeNothingAndDoNotStall();
    void messagesBeforeTheHandlerWaitAndAreHandledInOrder();
    void staleSocketIsReplaced();
    void secondStartWaitsForTheFirstToListen();
    void aStartThatNeverListensIsNotWaitedForLong();
    void lockIsExclusive();
    void otherUserIsRefused();
    void addressIsPerDisplay();
    void runtimeFolderFallsBackToOnesNobodyElseCanTake();
    void tooLongRuntimeFolderGivesAShorterPlace();
    void commandWordsFindTheUsersInstance();

private:
    // The server's and the election's time; the tests that wait for time move it on.
    test::ManualClock m_clock;
    std::unique_ptr<QTemporaryDir> m_dir;
    QString m_socket;
    QString m_lock;
    // The five variables as they were at init, indexed like kEnvNames, restored in cleanup because
    // several tests rewrite them.
    QByteArray m_savedEnv[5];
};

namespace {
const char* const kEnvNames[5] = {"XDG_RUNTIME_DIR", "TMPDIR", "XDG_CACHE_HOME", "DISPLAY",
                                  "WAYLAND_DISPLAY"};
}

void TestInstanceChannel::init() {
    // A short base under /tmp keeps every socket path well inside sun_path, which a long default
    // temporary folder might not.
    m_dir = std::make_unique<QTemporaryDir>(QStringLiteral("/tmp/kvtest-XXXXXX"));
    m_socket = m_dir->filePath(QStringLiteral("s.sock"));
    m_lock = m_dir->filePath(QStringLiteral("s.lock"));
    for (int i = 0; i < 5; ++i) {
        m_savedEnv[i] = qgetenv(kEnvNames[i]);
    }
}

void TestInstanceChannel::cleanup() {
    for (int i = 0; i < 5; ++i) {
        // qgetenv gives a null array for an unset variable, so an unset variable is unset again
        // rather than set to an empty value.
        if (m_savedEnv[i].isNull()) {
            qunsetenv(kEnvNames[i]);
        } else {
            qputenv(kEnvNames[i], m_savedEnv[i]);
        }
    }
}

void TestInstanceChannel::senderWaitsUntilHandlerReturned() {
    platform::InstanceServer server(m_clock);
    QVERIFY(server.listen(m_socket));
    std::atomic<bool> handlerReturned{false};
    quint32 gotMessage = 0;
    qint32 gotWParam = 0;
    server.setHandler([&](quint32 message, qint32 wParam) {
        gotMessage = message;
        gotWParam = wParam;
        // qWait runs the event loop inside the handler, so the server must cope with re-entry
        // while the reply is held back.
        QTest::qWait(300);  // like a modal window inside the handler
        handlerReturned = true;
    });
    std::atomic<bool> done{false};
    bool returnedAfterHandler = false;
    // The sender needs its own thread, because send blocks until the answer comes while the server
    // works on this thread.
    std::thread sender([&] {
        platform::InstanceConnection connection;
        if (connection.connectTo(m_socket.toStdString()) && connection.send(0x0402, 3)) {
            // Read at the moment send returns: true proves the reply was held until the handler
            // had finished.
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
    platform::InstanceServer server(m_clock);
    QVERIFY(server.listen(m_socket));
    int calls = 0;
    server.setHandler([&](quint32, qint32) { ++calls; });

    // Three hand-made clients: one with the wrong first four bytes, one cut short and closed, and
    // one left hanging. A proper sender must still be handled after them.
    const int wrongMagic = rawConnect(m_socket);
    QVERIFY(wrongMagic >= 0);
    // These are the same 12 bytes as the valid message in otherUserIsRefused, except for the first
    // four.
    QCOMPARE(::write(wrongMagic, "XXXX\x01\x04\0\0\x01\0\0\0", 12), ssize_t(12));
    const int truncated = rawConnect(m_socket);
    QCOMPARE(::write(truncated, "KVR1\x01", 5), ssize_t(5));
    ::close(truncated);
    const int stalled = rawConnect(m_socket);  // stays open, sends half a message
    QCOMPARE(::write(stalled, "KVR1", 4), ssize_t(4));

    {
        // The scope makes Sender's destructor join before `calls` is checked.
        Sender sender(m_socket.toStdString(), 0x0401, 2);
        QVERIFY(waitFor([&] { return sender.done.load(); }));
        QVERIFY(sender.delivered);
    }
    QCOMPARE(calls, 1);
    // The wrong magic was answered by closing, not by a reply.
    char reply[4];
    // With MSG_DONTWAIT, recv returns 0 on an orderly close by the server and -1 while nothing has
    // happened yet, so waitFor can poll it.
    QVERIFY(waitFor([&] { return ::recv(wrongMagic, reply, 4, MSG_DONTWAIT) == 0; }));
    ::close(wrongMagic);
    // The half message is given five seconds, then its sender is dropped.
    using namespace std::chrono_literals;
    // The limit runs on the server's ManualClock. At 4999 ms the stalled client is still open, and
    // recv has nothing to read.
    m_clock.advance(4999ms);
    QCOMPARE(::recv(stalled, reply, 4, MSG_DONTWAIT), ssize_t(-1));
    // One more millisecond reaches five seconds, and the server then closes the stalled client.
    m_clock.advance(1ms);
    QVERIFY(waitFor([&] { return ::recv(stalled, reply, 4, MSG_DONTWAIT) == 0; }));
    ::close(stalled);
}

void TestInstanceChannel::messagesBeforeTheHandlerWaitAndAreHandledInOrder() {
    platform::InstanceServer server(m_clock);
    QVERIFY(server.listen(m_socket));
    QList<qint32> handled;
    QList<bool> answeredBeforeHandled;
    auto first = std::make_unique<Sender>(m_socket.toStdString(), 0x0402, 1);
    // Waiting for the first message to be queued before the second sender starts fixes their
    // order, so the expected order {1, 3} is certain.
    QVERIFY(waitFor([&] { return server.waitingMessages() == 1; }));
    auto second = std::make_unique<Sender>(m_socket.toStdString(), 0x0401, 3);
    QVERIFY(waitFor([&] { return server.waitingMessages() == 2; }));
    // Nobody can handle them yet, so nobody is answered.
    QTest::qWait(300);
    QVERIFY(!first->done && !second->done);

    server.setHandler([&](quint32, qint32 wParam) {
        // Each sender is still waiting while its own message is being handled.
        answeredBeforeHandled << (wParam == 1 ? first->done.load() : second->done.load());
        handled << wParam;
    });
    QVERIFY(waitFor([&] { return first->done && second->done; }));
    QVERIFY(first->delivered && second->delivered);
    QCOMPARE(handled, (QList<qint32>{1, 3}));
    QCOMPARE(answeredBeforeHandled, (QList<bool>{false, false}));
    // Both queued messages left the queue once the handler was set.
    QCOMPARE(server.waitingMessages(), 0);
}

void TestInstanceChannel::staleSocketIsReplaced() {
    const auto address = addressIn(m_dir->path(), "");
    makeStaleSocket(QString::fromStdString(address.socketPath));
    // The socket file exists but refuses connects, so elect reports no instance. It takes the lock
    // and hands back a fresh listening descriptor at that path, which the server adopts.
    platform::Election election = platform::elect(address, m_clock);
    QVERIFY(!election.instanceFound);
    QVERIFY(election.lock && election.lock->isLocked());
    QVERIFY2(election.listeningFd >= 0, election.problem.c_str());
    platform::InstanceServer server(m_clock);
    QVERIFY(server.adopt(election.listeningFd));
    server.setHandler([](quint32, qint32) {});
    // A negative wParam passes through like any other.
    Sender sender(address.socketPath, 0x0402, -1);
    QVERIFY(waitFor([&] { return sender.done.load(); }));
    QVERIFY(sender.delivered);
}

void TestInstanceChannel::secondStartWaitsForTheFirstToListen() {
    const auto address = addressIn(m_dir->path(), ":3");
    // Holding the lock without any socket stands for a start caught between locking and listening.
    platform::InstanceLock first;  // a start between its lock and its listening
    QVERIFY(first.tryLock(address.lockPath));
    QVERIFY(platform::lockIsHeld(address.lockPath));
    std::atomic<bool> done{false};
    bool secondFound = false;
    // Starts true so that the final check proves the thread wrote false.
    bool secondLocked = true;
    std::thread second([&] {
        // A real clock, because this election waits in real time while the main thread does not
        // advance m_clock.
        platform::SystemSteadyClock clock;  // this thread's own
        platform::Election election = platform::elect(address, clock);
        secondFound = election.instanceFound;
        secondLocked = election.lock != nullptr;
        done = true;
    });
    QTest::qWait(200);
    // After 200 ms the second start is still waiting for a socket to appear.
    QVERIFY(!done.load());
    platform::InstanceServer server(m_clock);
    // Once the first start listens, the second finds it, and takes no lock.
    QVERIFY(server.listen(QString::fromStdString(address.socketPath)));
    QVERIFY(waitFor([&] { return done.load(); }));
    second.join();
    QVERIFY(secondFound);
    QVERIFY(!secondLocked);
}

void TestInstanceChannel::aStartThatNeverListensIsNotWaitedForLong() {
    const auto address = addressIn(m_dir->path(), ":3");
    platform::InstanceLock holder;
    QVERIFY(holder.tryLock(address.lockPath));
    using namespace std::chrono_literals;
    // It is waited for three seconds, looking again every few milliseconds.
    auto start = m_clock.now();
    // The assertions below show the wait is measured on m_clock: it ends more than 3 s later but
    // within 10 ms more, one polling step past the limit.
    platform::Election election = platform::elect(address, m_clock);
    QVERIFY(!election.instanceFound);
    QVERIFY(!election.lock);
    QVERIFY(QString::fromStdString(election.problem).contains(QStringLiteral("does not answer")));
    QVERIFY(m_clock.now() - start > 3s && m_clock.now() - start <= 3s + 10ms);
    // A command word waits for it as long, and no longer.
    start = m_clock.now();
    // contactInstance gives up after the same wait and returns nothing.
    QVERIFY(!platform::contactInstance(address, m_clock));
    QVERIFY(m_clock.now() - start > 3s && m_clock.now() - start <= 3s + 10ms);
}

void TestInstanceChannel::lockIsExclusive() {
    // Held through a unique_ptr so the holder can end halfway through the test. lockIsHeld only
    // looks and takes nothing.
    auto a = std::make_unique<platform::InstanceLock>();
    platform::InstanceLock b;
    QVERIFY(!platform::lockIsHeld(m_lock.toStdString()));
    QVERIFY(a->tryLock(m_lock.toStdString()));
    QVERIFY(platform::lockIsHeld(m_lock.toStdString()));
    // While `a` holds the lock, a second InstanceLock on the same path fails even in this process.
    QVERIFY(!b.tryLock(m_lock.toStdString()));
    // Destroying the holder releases the lock, and `b` can then take it.
    a.reset();  // the holder ends
    QVERIFY(!platform::lockIsHeld(m_lock.toStdString()));
    QVERIFY(b.tryLock(m_lock.toStdString()));
}

void TestInstanceChannel::otherUserIsRefused() {
    // Only root can setuid to another user.
    if (getuid() != 0) {
        QSKIP("needs root to act as another user");
    }
    // ExeOther lets the other user reach the socket through the folder, so any refusal must come
    // from the server itself.
    QFile::setPermissions(m_dir->path(), QFileDevice::ReadOwner | QFileDevice::WriteOwner |
                                             QFileDevice::ExeOwner | QFileDevice::ExeOther);
    platform::InstanceServer server(m_clock);
    QVERIFY(server.listen(m_socket));
    int calls = 0;
    server.setHandler([&](quint32, qint32) { ++calls; });
    const pid_t child = fork();
    if (child == 0) {
        // In the child: if it cannot become the other user it exits with 3, which fails the status
        // check below.
        if (setuid(65534) != 0) {
            _exit(3);
        }
        const int fd = rawConnect(m_socket);
        if (fd >= 0) {
            [[maybe_unused]] ssize_t n = ::write(fd, "KVR1\x01\x04\0\0\x01\0\0\0", 12);
            char reply[4];
            n = ::read(fd, reply, 4);
            // Exit 1 only when a full four-byte reply came back. 0 means the connect failed or no
            // reply arrived, which is what the test expects.
            _exit(n == 4 ? 1 : 0);
        }
        _exit(0);
    }
    int status = 0;
    // WNOHANG lets waitFor poll the child without blocking.
    QVERIFY(waitFor([&] { return waitpid(child, &status, WNOHANG) == child; }));
    QVERIFY(WIFEXITED(status));
    QCOMPARE(WEXITSTATUS(status), 0);
    // Gives any late handler call time to run before `calls` is checked.
    QTest::qWait(50);
    QCOMPARE(calls, 0);
}

void TestInstanceChannel::addressIsPerDisplay() {
    qputenv("XDG_RUNTIME_DIR", QFile::encodeName(m_dir->path()));
    makePrivate(m_dir->path());
    // With WAYLAND_DISPLAY unset, DISPLAY alone decides the address.
    qunsetenv("WAYLAND_DISPLAY");
    qputenv("DISPLAY", ":5.0");
    const auto a = platform::InstanceAddress::forCurrentUser("TDeterminer", "Korvanel");
    qputenv("DISPLAY", ":5");
    const auto b = platform::InstanceAddress::forCurrentUser("TDeterminer", "Korvanel");
    qputenv("DISPLAY", ":6");
    const auto c = platform::InstanceAddress::forCurrentUser("TDeterminer", "Korvanel");
    QVERIFY(QString::fromStdString(a.socketPath)
                .startsWith(m_dir->path() + QStringLiteral("/TDeterminer-Korvanel")));
    // ":5.0" and ":5" give the same socket, so the screen number plays no part; ":6" gives
    // another.
    QCOMPARE(a.socketPath, b.socketPath);
    QVERIFY(a.socketPath != c.socketPath);
    // The session's own folder is the only place looked at, and nothing is said about it.
    QCOMPARE(a.searchFolders, std::vector<std::string>{m_dir->path().toStdString()});
    QVERIFY(a.notes.empty());
}

void TestInstanceChannel::runtimeFolderFallsBackToOnesNobodyElseCanTake() {
    QTemporaryDir tmp(m_dir->filePath(QStringLiteral("tmp-XXXXXX")));
    QTemporaryDir cache(m_dir->filePath(QStringLiteral("cache-XXXXXX")));
    qputenv("TMPDIR", QFile::encodeName(tmp.path()));
    qputenv("XDG_CACHE_HOME", QFile::encodeName(cache.path()));
    qputenv("DISPLAY", ":7");
    // The fallback the address logic is expected to make: korvanel-<uid> in TMPDIR.
    const QString usual = tmp.filePath(QStringLiteral("korvanel-%1").arg(getuid()));

    // Unset: the private folder in the temporary folder, made when missing.
    qunsetenv("XDG_RUNTIME_DIR");
    auto address = platform::InstanceAddress::forCurrentUser("TDeterminer", "Korvanel");
    QCOMPARE(QString::fromStdString(address.folder), usual);
    // 0x0077 covers the group and other bits of QFileDevice::Permissions. All of them clear means
    // the made folder is the owner's alone.
    QCOMPARE(QFileInfo(usual).permissions() & 0x0077, QFileDevice::Permissions());
    QVERIFY(!address.notes.empty());
    QVERIFY(QString::fromStdString(address.notes.front()).contains(QStringLiteral("not set")));

    // A runtime folder others may enter is not used: said, and the private fallback taken.
    const QString open = m_dir->filePath(QStringLiteral("open"));
    QVERIFY(QDir().mkpath(open));
    // Others may read and search this folder, so it is refused as a runtime folder.
    QFile::setPermissions(open, QFileDevice::ReadOwner | QFileDevice::WriteOwner |
                                    QFileDevice::ExeOwner | QFileDevice::ReadOther |
                                    QFileDevice::ExeOther);
    qputenv("XDG_RUNTIME_DIR", QFile::encodeName(open));
    address = platform::InstanceAddress::forCurrentUser("TDeterminer", "Korvanel");
    QCOMPARE(QString::fromStdString(address.folder), usual);
    QVERIFY(QString::fromStdString(address.notes.front()).contains(QStringLiteral("other users")));

    if (getuid() != 0) {
        QSKIP("needs root to make a folder of another user");
    }
    // Another user took the usual fallback first: the user's cache serves instead.
    QVERIFY(QDir().rmdir(usual));
    QVERIFY(QDir().mkdir(usual));
    QCOMPARE(::chown(QFile::encodeName(usual).constData(), 65534, 65534), 0);
    qunsetenv("XDG_RUNTIME_DIR");
    address = platform::InstanceAddress::forCurrentUser("TDeterminer", "Korvanel");
    const QString folder = QString::fromStdString(address.folder);
    // The user's cache folder, owned by the current user, serves in its place.
    QCOMPARE(folder, cache.filePath(QStringLiteral("korvanel")));
    QCOMPARE(QFileInfo(folder).ownerId(), getuid());
    QString said;
    // All notes are joined, so the contains checks search every one and the failure message shows
    // them.
    for (const std::string& note : address.notes) {
        said += QString::fromStdString(note) + QLatin1Char('\n');
    }
    QVERIFY2(said.contains(usual + QStringLiteral(" belongs to another user")), qPrintable(said));
    QVERIFY2(said.contains(QStringLiteral("is in ") + folder), qPrintable(said));
    // And an instance can start there.
    platform::Election election = platform::elect(address, m_clock);
    QVERIFY(election.lock);
    QVERIFY(election.listeningFd >= 0);
    ::close(election.listeningFd);
}

void TestInstanceChannel::tooLongRuntimeFolderGivesAShorterPlace() {
    QString deep = m_dir->path();
    // Adds 14 characters at a time until the path has at least 120, so that a socket path inside
    // it cannot fit in sun_path.
    while (deep.size() < 120) {
        deep += QStringLiteral("/deeper-folder");
    }
    QVERIFY(QDir().mkpath(deep));
    makePrivate(deep);
    QTemporaryDir tmp(m_dir->filePath(QStringLiteral("tmp-XXXXXX")));
    qputenv("TMPDIR", QFile::encodeName(tmp.path()));
    qputenv("XDG_RUNTIME_DIR", QFile::encodeName(deep));
    qputenv("DISPLAY", ":8");
    const auto address = platform::InstanceAddress::forCurrentUser("TDeterminer", "Korvanel");
    QVERIFY(QString::fromStdString(address.folder).startsWith(tmp.path()));
    // The address moved into TMPDIR must fit sun_path, terminator included.
    QVERIFY(address.socketPath.size() < sizeof(sockaddr_un::sun_path));
    QVERIFY(QString::fromStdString(address.notes.front()).contains(QStringLiteral("too long")));
    platform::Election election = platform::elect(address, m_clock);
    QVERIFY(election.lock);
    QVERIFY2(election.listeningFd >= 0, election.problem.c_str());
    ::close(election.listeningFd);
}

void TestInstanceChannel::commandWordsFindTheUsersInstance() {
    const QString folder = m_dir->path();
    platform::InstanceServer desktop(m_clock);  // the instance of the desktop, display :0
    // The desktop's instance listens on display :0's socket in the test folder.
    QVERIFY(desktop.listen(QString::fromStdString(addressIn(folder, ":0").socketPath)));
    QList<int> reached;
    desktop.setHandler([&](quint32, qint32) { reached << 0; });

    // No display (ssh, cron): the user's only instance takes the word.
    {
        // With one instance in the folder, a word without a display reaches it.
        auto connection = platform::contactInstance(addressIn(folder, ""), m_clock);
        QVERIFY(connection);
        std::atomic<bool> done{false};
        // send blocks until the handler has run on this thread, so it runs elsewhere.
        std::thread sender([&] {
            connection->send(0x0401, 3);
            done = true;
        });
        QVERIFY(waitFor([&] { return done.load(); }));
        sender.join();
        QCOMPARE(reached, QList<int>{0});
    }
    // A plain start on another display is that display's own instance.
    platform::Election other = platform::elect(addressIn(folder, ":1"), m_clock);
    QVERIFY(!other.instanceFound);
    QVERIFY(other.lock && other.listeningFd >= 0);
    platform::InstanceServer second(m_clock);
    QVERIFY(second.adopt(other.listeningFd));

    // Now two run: a word goes to its own display's, and without one it is not guessed.
    std::string problem;
    // With two instances and no display, the word is refused, and the reason comes back through
    // `problem`.
    QVERIFY(!platform::contactInstance(addressIn(folder, ""), m_clock, &problem));
    QVERIFY(QString::fromStdString(problem).contains(QStringLiteral("several instances")));
    QVERIFY(platform::contactInstance(addressIn(folder, ":1"), m_clock));
    // A plain start without a display finds an instance and starts none.
    QVERIFY(platform::elect(addressIn(folder, ""), m_clock).instanceFound);
}

QTEST_GUILESS_MAIN(TestInstanceChannel)
#include "tst_instancechannel.moc"
