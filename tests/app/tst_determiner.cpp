#include "app/determiner.h"
#include "platform/locations.h"
#include "testsupport.h"

#include <QAction>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

using namespace korvanel;
using namespace korvanel::app;

namespace {

struct Fixture {
    QTemporaryDir dir;
    QString settingsFile() const { return dir.filePath(QStringLiteral("config/Korvanel.conf")); }
    QString logFile() const { return dir.filePath(QStringLiteral("bin/korvanel.log")); }

    explicit Fixture(const QByteArray& ini = {}) {
        QDir(dir.path()).mkpath(QStringLiteral("bin"));
        QDir(dir.path()).mkpath(QStringLiteral("config"));
        // A fixed port that does not exist: no machine port is ever opened.
        QFile file(settingsFile());
        if (file.open(QIODevice::WriteOnly)) {
            file.write("[General]\nPort=/nonexistent/korvanel-test\n" + ini +
                       "\n[Signal]\nDetect%20Type=2\n");
        }
    }
    std::unique_ptr<TDeterminer> start() const {
        StartContext context{platform::Locations(dir.filePath(QStringLiteral("bin/korvanel")),
                                                 dir.filePath(QStringLiteral("data"))),
                             settingsFile(), QByteArray()};
        return std::make_unique<TDeterminer>(context);
    }
};

}  // namespace

class TestDeterminer : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void isTheHiddenFramelessTopWindow();
    void refusedCloseHidesAndMarksOk();
    void exitGrantsTheClose();
    void endOfSessionLogsOnlyWhenVerbose_data();
    void endOfSessionLogsOnlyWhenVerbose();
    void loggingOffDisablesTheLogItem();
};

void TestDeterminer::isTheHiddenFramelessTopWindow() {
    Fixture fixture;
    auto determiner = fixture.start();
    QCOMPARE(determiner->windowTitle(), QStringLiteral("Korvanel"));
    QVERIFY(determiner->windowFlags() & Qt::FramelessWindowHint);
    QVERIFY(determiner->windowFlags() & Qt::WindowStaysOnTopHint);
    QVERIFY(!determiner->isVisible());
    QVERIFY(determiner->N7->isEnabled());
}

void TestDeterminer::refusedCloseHidesAndMarksOk() {
    Fixture fixture;
    auto determiner = fixture.start();
    QSignalSpy granted(determiner.get(), &TDeterminer::closeGranted);
    determiner->show();
    determiner->setModalResult(mrNone);
    QVERIFY(!determiner->close());
    QVERIFY(!determiner->isVisible());
    QCOMPARE(determiner->ModalResult(), mrOk);
    QCOMPARE(granted.count(), 0);
}

void TestDeterminer::exitGrantsTheClose() {
    Fixture fixture;
    auto determiner = fixture.start();
    QSignalSpy granted(determiner.get(), &TDeterminer::closeGranted);
    determiner->N3->trigger();
    QCOMPARE(granted.count(), 1);
    QCOMPARE(determiner->ModalResult(), mrNone);
}

void TestDeterminer::endOfSessionLogsOnlyWhenVerbose_data() {
    QTest::addColumn<QByteArray>("ini");
    QTest::addColumn<bool>("expectLine");
    QTest::newRow("verbose") << QByteArray("VerbousLog=1") << true;
    QTest::newRow("quiet") << QByteArray("VerbousLog=0") << false;
}

void TestDeterminer::endOfSessionLogsOnlyWhenVerbose() {
    QFETCH(QByteArray, ini);
    QFETCH(bool, expectLine);
    Fixture fixture(ini);
    auto determiner = fixture.start();
    QSignalSpy granted(determiner.get(), &TDeterminer::closeGranted);
    determiner->QueryEndSession();
    QCOMPARE(granted.count(), 1);
    determiner.reset();
    const QString log = QString::fromUtf8(test::readFile(fixture.logFile()));
    const QStringList lines = log.split(QStringLiteral("\r\n"));
    const QStringList ending = lines.filter(QStringLiteral("] Завершение работы Windows"));
    QCOMPARE(ending.size(), expectLine ? 1 : 0);
    if (expectLine) {
        QVERIFY(ending.first().startsWith(QStringLiteral("2[")));
    }
    QVERIFY(log.endsWith(QStringLiteral("] Программа выгружена\r\n\r\n")));
}

void TestDeterminer::loggingOffDisablesTheLogItem() {
    Fixture fixture("Logging=0");
    auto determiner = fixture.start();
    QVERIFY(!determiner->N7->isEnabled());
    determiner.reset();
    QVERIFY(!QFile::exists(fixture.logFile()));
}

QTEST_MAIN(TestDeterminer)
#include "tst_determiner.moc"
