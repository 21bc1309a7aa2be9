// SPDX-License-Identifier: GPL-3.0-or-later
// The TCP link against a real call-monitor server on the loopback: connecting by address and
// by name, a server that is away, drops us or comes back, and the delays between the tries.
#include "callmonitorserver.h"
#include "manualclock.h"
#include "platform/tcplink.h"
#include "testsupport.h"

#include <QSignalSpy>
#include <QTest>

#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

using korvanel::platform::TcpLink;
using korvanel::test::CallMonitorServer;
using korvanel::test::ManualClock;
using korvanel::test::waitFor;

// Lets a Problem be held in a QVariant, which QSignalSpy needs to record the failed signal's
// argument; the runtime registration follows in initTestCase.
Q_DECLARE_METATYPE(korvanel::platform::TcpLink::Problem)

namespace {

// Gathers the first argument of each recorded emission, in the order the signal was emitted.
QList<TcpLink::Problem> problemsOf(const QSignalSpy& spy) {
    QList<TcpLink::Problem> problems;
    for (const QList<QVariant>& arguments : spy) {
        problems.append(arguments.at(0).value<TcpLink::Problem>());
    }
    return problems;
}

// A port nothing listens on: one the server had, given back.
std::uint16_t closedPort() {
    // The server binds a free port; stopping it gives that port back with nothing listening on it.
    CallMonitorServer server;
    const std::uint16_t port = server.port();
    server.stop();
    return port;
}

}  // namespace

class TestTcpLink : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void initTestCase();
    void connectsAndReceivesWhatTheServerSends();
    void nameWithSeveralAddressesFindsTheOneThatListens();
    void refusedIsTriedAgainEverSlowerUpToTheBound();
    void connectionsThatDoNotLastAreTriedEverSlower();
    void lostConnectionIsTakenUpAgain();
    void closeEndsTheConnectionAndEveryTry();
    void unknownHost();
    void silentServerTimesOut();
    void handlerMayCloseTheLink();
};

void TestTcpLink::initTestCase() {
    // Runs once before all tests, so every spy on failed can copy its argument.
    qRegisterMetaType<TcpLink::Problem>();
}

void TestTcpLink::connectsAndReceivesWhatTheServerSends() {
    CallMonitorServer server;
    QVERIFY(server.isListening());
    ManualClock clock;
    // The link's timers run on the manual clock, so time moves only through advance() and delays
    // can be checked exactly, while socket traffic still needs the event loop, hence waitFor.
    TcpLink link(clock);
    QSignalSpy connecting(&link, &TcpLink::connecting);
    QByteArray received;
    connect(&link, &TcpLink::received, this, [&](const QByteArray& bytes) { received += bytes; });
    link.open(QStringLiteral("127.0.0.1"), server.port());
    QVERIFY(link.isOpen());
    // open emits connecting before it returns, so the spy counts it without waiting.
    QCOMPARE(connecting.count(), 1);
    QVERIFY(waitFor([&] { return link.isConnected(); }));
    QVERIFY(server.waitForClients(1));
    // Connected, only the wait for the connection to count as lasting runs, and once it has
    // nothing waits to fire: the link costs nothing at rest.
    QCOMPARE(clock.nextTimeout(), std::optional(std::chrono::milliseconds(60000)));
    clock.advance(std::chrono::milliseconds(60000));
    QVERIFY(!clock.nextTimeout());

    const QByteArray lines = CallMonitorServer::ringLine(0, "0301234567", "5551234") +
                             CallMonitorServer::disconnectLine(0, 0);
    QVERIFY(server.send(lines));
    // waitFor keeps the event loop running until the condition holds or its time limit passes.
    QVERIFY(waitFor([&] { return received.size() == lines.size(); }));
    QCOMPARE(received, lines);
    // A flood arrives whole, in pieces.
    received.clear();
    // One MiB of a single byte, far more than a single read delivers, so received fires several
    // times and the pieces are joined.
    const QByteArray flood(1 << 20, 'x');
    QVERIFY(server.send(flood));
    QVERIFY(waitFor([&] { return received.size() == flood.size(); }));
    QCOMPARE(received, flood);
}

void TestTcpLink::nameWithSeveralAddressesFindsTheOneThatListens() {
    // "localhost" may stand for ::1 before 127.0.0.1; the server listens on the latter only.
    CallMonitorServer server;
    ManualClock clock;
    TcpLink link(clock);
    QSignalSpy failed(&link, &TcpLink::failed);
    link.open(QStringLiteral("localhost"), server.port());
    QVERIFY(waitFor([&] { return link.isConnected(); }));
    QCOMPARE(failed.count(), 0);
    QVERIFY(server.waitForClients(1));
}

void TestTcpLink::refusedIsTriedAgainEverSlowerUpToTheBound() {
    const std::uint16_t port = closedPort();
    ManualClock clock;
    TcpLink link(clock);
    // The first delay is 100 ms, and it doubles after each failure up to the bound: 100, 200, 400,
    // then 400 again.
    link.setRetryDelays(100, 400);
    QSignalSpy failed(&link, &TcpLink::failed);
    QSignalSpy connecting(&link, &TcpLink::connecting);
    link.open(QStringLiteral("127.0.0.1"), port);
    QList<qint64> delays;
    for (int i = 1; i <= 4; ++i) {
        QVERIFY(waitFor([&] { return failed.count() == i; }));
        QVERIFY(link.retryPending());
        delays.append(clock.nextTimeout().value().count());
        if (i < 4) {
            // Advancing by exactly the pending delay fires the retry, which emits connecting once
            // more, so after i failures connecting has counted i + 1.
            clock.advance(*clock.nextTimeout());
            QCOMPARE(connecting.count(), i + 1);
        }
    }
    QCOMPARE(delays, (QList<qint64>{100, 200, 400, 400}));
    QCOMPARE(problemsOf(failed), QList<TcpLink::Problem>(4, TcpLink::Problem::Refused));

    // The server appears: the next try takes it, and the delays start short again once the
    // connection has lasted.
    CallMonitorServer server(port);
    QVERIFY(server.isListening());
    QSignalSpy stable(&link, &TcpLink::stable);
    clock.advance(*clock.nextTimeout());
    QVERIFY(waitFor([&] { return link.isConnected(); }));
    // Connecting alone does not reset the delay; it stays at 400 until the connection has lasted.
    QCOMPARE(link.nextRetryDelayMs(), 400);
    // stable fires only once the connection has lasted a full 60000 ms: one millisecond short
    // gives nothing, the last millisecond brings it, and the delay then drops back to 100.
    clock.advance(std::chrono::milliseconds(59999));
    QCOMPARE(stable.count(), 0);
    clock.advance(std::chrono::milliseconds(1));
    QCOMPARE(stable.count(), 1);
    QCOMPARE(link.nextRetryDelayMs(), 100);
}

void TestTcpLink::connectionsThatDoNotLastAreTriedEverSlower() {
    CallMonitorServer server;
    // Each accepted connection is closed at once, so every try connects and is then Lost before it
    // can last, and the delay grows just as it does for refusals.
    server.setCloseOnAccept(true);
    ManualClock clock;
    TcpLink link(clock);
    link.setRetryDelays(100, 400);
    QSignalSpy failed(&link, &TcpLink::failed);
    QSignalSpy connected(&link, &TcpLink::connected);
    QSignalSpy stable(&link, &TcpLink::stable);
    link.open(QStringLiteral("127.0.0.1"), server.port());
    QList<qint64> delays;
    for (int i = 1; i <= 4; ++i) {
        QVERIFY(waitFor([&] { return failed.count() == i; }));
        delays.append(clock.nextTimeout().value().count());
        clock.advance(*clock.nextTimeout());
    }
    QCOMPARE(delays, (QList<qint64>{100, 200, 400, 400}));
    QCOMPARE(problemsOf(failed), QList<TcpLink::Problem>(4, TcpLink::Problem::Lost));
    QCOMPARE(connected.count(), 4);
    QCOMPARE(stable.count(), 0);
}

void TestTcpLink::lostConnectionIsTakenUpAgain() {
    CallMonitorServer server;
    ManualClock clock;
    TcpLink link(clock);
    link.setRetryDelays(1000, 60000);
    QSignalSpy failed(&link, &TcpLink::failed);
    QSignalSpy connected(&link, &TcpLink::connected);
    link.open(QStringLiteral("127.0.0.1"), server.port());
    QVERIFY(waitFor([&] { return link.isConnected(); }));
    // Connected here may come before the server has taken the connection: nothing to drop yet.
    QVERIFY(server.waitForClients(1));

    server.dropClients();
    QVERIFY(waitFor([&] { return failed.count() == 1; }));
    QCOMPARE(problemsOf(failed).first(), TcpLink::Problem::Lost);
    QVERIFY(!link.isConnected());
    // The connection was dropped before it lasted 60 s, so the delay is still the lower bound of
    // 1000 ms.
    QCOMPARE(clock.nextTimeout(), std::optional(std::chrono::milliseconds(1000)));
    clock.advance(std::chrono::milliseconds(1000));
    QVERIFY(waitFor([&] { return connected.count() == 2; }));
    QVERIFY(server.waitForClients(1));

    // Switched off and on again: refused meanwhile, then back.
    server.stop();
    QVERIFY(waitFor([&] { return failed.count() == 2; }));
    clock.advance(*clock.nextTimeout());
    QVERIFY(waitFor([&] { return failed.count() == 3; }));
    QCOMPARE(problemsOf(failed).last(), TcpLink::Problem::Refused);
    QVERIFY(server.restart());
    // "Занять ресурс" meanwhile: no waiting for the delay.
    link.retryNow();
    QVERIFY(waitFor([&] { return connected.count() == 3; }));
    QVERIFY(server.waitForClients(1));
}

void TestTcpLink::closeEndsTheConnectionAndEveryTry() {
    CallMonitorServer server;
    ManualClock clock;
    TcpLink link(clock);
    link.open(QStringLiteral("127.0.0.1"), server.port());
    QVERIFY(waitFor([&] { return link.isConnected(); }));
    QVERIFY(server.waitForClients(1));
    link.close();
    QVERIFY(!link.isOpen() && !link.isConnected());
    // The server seeing no clients shows that close shut the socket itself, not just the link's
    // state.
    QVERIFY(server.waitForClients(0));

    QSignalSpy failed(&link, &TcpLink::failed);
    link.open(QStringLiteral("127.0.0.1"), closedPort());
    QVERIFY(waitFor([&] { return failed.count() == 1; }));
    QVERIFY(link.retryPending());
    link.close();
    // Closing also cancels the scheduled retry, and the clock then has no timeout left.
    QVERIFY(!link.retryPending());
    QVERIFY(!clock.nextTimeout());
    // A lookup under way when the link closes reports nothing.
    link.open(QStringLiteral("localhost"), server.port());
    link.close();
    QTest::qWait(200);
    QCOMPARE(failed.count(), 1);
    QVERIFY(!link.isConnected());
}

void TestTcpLink::unknownHost() {
    ManualClock clock;
    TcpLink link(clock);
    QSignalSpy failed(&link, &TcpLink::failed);
    link.open(QStringLiteral("no-such-router.invalid"), 1012);
    // A name under the reserved .invalid domain never resolves; the resolver gets up to 30 s to
    // say so.
    QVERIFY(waitFor([&] { return failed.count() == 1; }, 30000));
    QCOMPARE(problemsOf(failed).first(), TcpLink::Problem::NotFound);
    // A name that was not found is retried like any other failure.
    QVERIFY(link.retryPending());
}

void TestTcpLink::silentServerTimesOut() {
    // A listener whose queue is full takes no more connections: the kernel drops the
    // handshake, as a router on the way that is switched off does.
    const int listener = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    QVERIFY(::bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0);
    // Backlog 0, with port 0 in the address, so the kernel picks a free port; getsockname below
    // reads it back.
    QVERIFY(::listen(listener, 0) == 0);
    socklen_t length = sizeof address;
    ::getsockname(listener, reinterpret_cast<sockaddr*>(&address), &length);
    QList<int> fillers;
    // Three non-blocking connects fill the listener's queue; their results are left unchecked,
    // since only the full queue matters.
    for (int i = 0; i < 3; ++i) {
        const int filler = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK, 0);
        ::connect(filler, reinterpret_cast<sockaddr*>(&address), sizeof address);
        fillers.append(filler);
    }
    ManualClock clock;
    TcpLink link(clock);
    // The connect timeout runs on the manual clock, so it fires only through advance.
    link.setConnectTimeout(5000);
    QSignalSpy failed(&link, &TcpLink::failed);
    QSignalSpy connected(&link, &TcpLink::connected);
    link.open(QStringLiteral("127.0.0.1"), ntohs(address.sin_port));
    // 300 ms of real time, so a kernel that accepts anyway shows it as connected before the
    // timeout is tested.
    QTest::qWait(300);
    if (connected.count() > 0) {
        ::close(listener);
        for (const int filler : fillers) {
            ::close(filler);
        }
        QSKIP("this kernel took the connection although the listener's queue was full");
    }
    QCOMPARE(failed.count(), 0);
    // Advancing the manual clock fires the timeout at once, so failed is counted without waiting.
    clock.advance(std::chrono::milliseconds(5000));
    QCOMPARE(failed.count(), 1);
    QCOMPARE(problemsOf(failed).first(), TcpLink::Problem::TimedOut);
    QVERIFY(link.retryPending());
    link.close();
    ::close(listener);
    for (const int filler : fillers) {
        ::close(filler);
    }
}

void TestTcpLink::handlerMayCloseTheLink() {
    CallMonitorServer server;
    ManualClock clock;
    TcpLink link(clock);
    int deliveries = 0;
    // The handler closes the link from inside the received signal, which the link must survive
    // without delivering anything more.
    connect(&link, &TcpLink::received, this, [&](const QByteArray&) {
        ++deliveries;
        link.close();
    });
    link.open(QStringLiteral("127.0.0.1"), server.port());
    QVERIFY(waitFor([&] { return link.isConnected(); }));
    QVERIFY(server.send("one\n"));
    QVERIFY(waitFor([&] { return deliveries == 1; }));
    QVERIFY(server.waitForClients(0));
    QVERIFY(!link.isOpen());
    // And open it anew from within a failure.
    QSignalSpy failed(&link, &TcpLink::failed);
    const std::uint16_t closed = closedPort();
    bool reopened = false;
    // Opening from inside the failed handler must replace the retry that failure would schedule,
    // so once connected no retry is pending.
    connect(&link, &TcpLink::failed, this, [&] {
        if (!reopened) {
            reopened = true;
            link.open(QStringLiteral("127.0.0.1"), server.port());
        }
    });
    link.open(QStringLiteral("127.0.0.1"), closed);
    QVERIFY(waitFor([&] { return link.isConnected(); }));
    // Only the first try failed; the reopened link connected on its first try.
    QCOMPARE(failed.count(), 1);
    QVERIFY(!link.retryPending());
}

QTEST_GUILESS_MAIN(TestTcpLink)
#include "tst_tcplink.moc"
