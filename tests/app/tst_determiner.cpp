// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/determiner.h"
#include "dialogs/props.h"
#include "dialogs/radiogroup.h"
#include "platform/locations.h"
#include "platform/trayicon.h"
#include "testservices.h"
#include "testsupport.h"
#include "windowparts.h"

#include <QAction>
#include <QCheckBox>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

using namespace korvanel;
using namespace korvanel::app;
using namespace korvanel::test;

namespace {

// Gives each test its own temporary directory with bin and config folders and a settings file, so
// every determiner it starts reads its own settings and writes its own log; the directory and all
// its files go away when the fixture is destroyed.
struct Fixture {
    QTemporaryDir dir;
    QString settingsFile() const { return dir.filePath(QStringLiteral("config/Korvanel.conf")); }
    QString logFile() const { return dir.filePath(QStringLiteral("bin/korvanel.log")); }

    // The extra INI text is spliced between the Port line and the [Signal] group, so a line such
    // as "Logging=0" lands in [General]. "Detect%20Type" is how the QSettings INI format writes
    // the key "Detect Type" with its space. If the file cannot be opened, no settings file is
    // written and nothing reports it.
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
    // The executable path bin/korvanel puts the log at bin/korvanel.log and the program list at
    // bin/exec.lst, matching logFile() and the test that writes exec.lst. The last field is an
    // empty first argument, so a normal start is made. Each call builds a new determiner that the
    // caller owns.
    std::unique_ptr<TDeterminer> start() {
        StartContext context{fakes.services(),
                             platform::Locations(dir.filePath(QStringLiteral("bin/korvanel")),
                                                 dir.filePath(QStringLiteral("data"))),
                             settingsFile(), QByteArray()};
        return std::make_unique<TDeterminer>(context);
    }
    // Declared last, so it is built after dir and destroyed before it. Tests declare the fixture
    // before the determiner, so the determiner is destroyed first and never outlives these
    // services.
    test::TestServices fakes;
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
    void trayMenuItems_data();
    void trayMenuItems();
    void settingsCommandOpensOneDialogAndAcceptsIt();
    void doubleClickRunsTheEnabledDefaultItem();
    void programListBeyondItsBoundIsLogged();
};

// With no Logging key in the settings the log item N7 starts enabled; loggingOffDisablesTheLogItem
// shows the opposite case.
void TestDeterminer::isTheHiddenFramelessTopWindow() {
    Fixture fixture;
    auto determiner = fixture.start();
    QCOMPARE(determiner->windowTitle(), QStringLiteral("Korvanel"));
    QVERIFY(determiner->windowFlags() & Qt::FramelessWindowHint);
    QVERIFY(determiner->windowFlags() & Qt::WindowStaysOnTopHint);
    QVERIFY(!determiner->isVisible());
    QVERIFY(menuItem(*determiner, "N7")->isEnabled());
}

// Setting mrNone first takes the refused path: close() returns false, the window only hides,
// ModalResult turns to mrOk and closeGranted is never emitted.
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

// Unlike the refused close above, triggering N3 emits closeGranted exactly once and leaves
// ModalResult at mrNone.
void TestDeterminer::exitGrantsTheClose() {
    Fixture fixture;
    auto determiner = fixture.start();
    QSignalSpy granted(determiner.get(), &TDeterminer::closeGranted);
    menuItem(*determiner, "N3")->trigger();
    QCOMPARE(granted.count(), 1);
    QCOMPARE(determiner->ModalResult(), mrNone);
}

// Only the verbose row expects the end-of-session line; the shutdown line is checked in both rows.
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
    // The determiner is destroyed before the log is read so that its shutdown line and the blank
    // line after it are already in the file.
    determiner.reset();
    const QString log = QString::fromUtf8(test::readFile(fixture.logFile()));
    // Log lines are CRLF-separated and each starts with a one-digit level before the bracketed
    // stamp, so "2[" means the end-of-session line is written at level 2.
    const QStringList lines = log.split(QStringLiteral("\r\n"));
    const QStringList ending = lines.filter(QStringLiteral("] Завершение работы Windows"));
    QCOMPARE(ending.size(), expectLine ? 1 : 0);
    if (expectLine) {
        QVERIFY(ending.first().startsWith(QStringLiteral("2[")));
    }
    QVERIFY(log.endsWith(QStringLiteral("] Программа выгружена\r\n\r\n")));
}

// With Logging=0 the log item is disabled, and no log file exists even after shutdown has run.
void TestDeterminer::loggingOffDisablesTheLogItem() {
    Fixture fixture("Logging=0");
    auto determiner = fixture.start();
    QVERIFY(!menuItem(*determiner, "N7")->isEnabled());
    determiner.reset();
    QVERIFY(!QFile::exists(fixture.logFile()));
}

void TestDeterminer::trayMenuItems_data() {
    QTest::addColumn<QByteArray>("ini");
    QTest::addColumn<bool>("logViewEnabled");
    QTest::newRow("logging on") << QByteArray("Logging=1") << true;
    QTest::newRow("logging off") << QByteArray("Logging=0") << false;
}

// Both rows expect the same captions and images; only the log item's enabled state changes with
// the Logging key.
void TestDeterminer::trayMenuItems() {
    QFETCH(QByteArray, ini);
    QFETCH(bool, logViewEnabled);
    Fixture fixture(ini);
    auto determiner = fixture.start();
    // The port is free (the fixed port does not exist): N4 offers to occupy it, with the ear.
    const QList<QAction*> items = trayMenu(*determiner)->actions();
    QStringList captions;
    QList<int> images;
    QList<bool> enabled;
    for (const QAction* item : items) {
        captions << (item->isSeparator() ? QStringLiteral("-") : item->text());
        images << TTrayMenu::imageIndex(item);
        enabled << item->isEnabled();
    }
    QCOMPARE(captions, (QStringList{QStringLiteral("Звонки…"), QStringLiteral("Просмотр журнала"),
                                    QStringLiteral("Занять ресурс"), QStringLiteral("Настроить"),
                                    QStringLiteral("-"), QStringLiteral("Помощь"),
                                    QStringLiteral("О программе"), QStringLiteral("-"),
                                    QStringLiteral("Выход")}));
    // Separators report -1. The first two items share image 1, and N4 shows 5 while the port is
    // free; the monitor tests read 6 from the same item while the port is held.
    QCOMPARE(images, (QList<int>{1, 1, 5, 0, -1, 3, 2, -1, 4}));
    QCOMPARE(enabled,
             (QList<bool>{true, logViewEnabled, true, true, true, true, true, true, true}));
    // The fixture's port cannot be opened, so the tray shows the STOP icon and the free-port hint.
    QCOMPARE(trayIcon(*determiner)->iconName(), QStringLiteral("STOP"));
    QCOMPARE(trayIcon(*determiner)->hint(), QStringLiteral("Порт свободен"));
    // Every picture of the menu is there.
    QCOMPARE(trayMenu(*determiner)->imageList().size(), 7);
    for (const QPixmap& image : trayMenu(*determiner)->imageList()) {
        QCOMPARE(image.size(), QSize(16, 16));
    }
    // The double-click default "Просмотр журнала" does nothing while logging is off.
    QCOMPARE(trayMenu(*determiner)->defaultAction(), menuItem(*determiner, "N7"));
}

// The assertions after triggering N1 expect the dialog to be closed already, so N1's trigger does
// not return while the dialog is open. The dialog is therefore driven from a zero-delay timer that
// fires while trigger() is still running.
void TestDeterminer::settingsCommandOpensOneDialogAndAcceptsIt() {
    Fixture fixture("VerbousLog=1");
    auto determiner = fixture.start();
    QCOMPARE(trayMenu(*determiner)->defaultAction(), menuItem(*determiner, "N7"));
    bool sawDialog = false;
    bool secondStayedOne = false;
    QTimer::singleShot(0, this, [&] {
        dialogs::TProperties* dialog = openWindow<dialogs::TProperties>("Properties");
        sawDialog = dialog && dialog->isVisible();
        if (!dialog) {
            return;
        }
        // This second request is made while the first dialog is still open; openWindow must then
        // still find that same dialog and no other.
        menuItem(*determiner, "N1")->trigger();  // a second request while it is open does nothing
        secondStayedOne = openWindow<dialogs::TProperties>("Properties") == dialog;
        // Picks item 2 for the double-click action and clears the Log box, then Button1 accepts
        // the dialog.
        dialog->DblClkAction->setItemIndex(2);
        dialog->Log->setChecked(false);
        dialog->Button1->Click();
    });
    menuItem(*determiner, "N1")->trigger();
    QVERIFY(sawDialog);
    QVERIFY(secondStayedOne);
    QVERIFY(!openWindow<dialogs::TProperties>("Properties"));
    // The accepted settings apply at once: action 2 makes N1 the tray's default double-click item,
    // and with Logging off the log item is disabled and no log file exists, either now or after
    // shutdown.
    QCOMPARE(determiner->settings().DblClickAction, 2);
    QCOMPARE(trayMenu(*determiner)->defaultAction(), menuItem(*determiner, "N1"));
    QCOMPARE(determiner->settings().Logging, false);
    QVERIFY(!menuItem(*determiner, "N7")->isEnabled());
    // Logging off: the log file is gone and stays gone.
    QVERIFY(!QFile::exists(fixture.logFile()));
    determiner.reset();
    QVERIFY(!QFile::exists(fixture.logFile()));
}

// Dblclick=1 makes N4 the default item. The port is free, so N4 reads as the acquire command, and
// the double-click runs it.
void TestDeterminer::doubleClickRunsTheEnabledDefaultItem() {
    Fixture fixture("Dblclick=1");
    auto determiner = fixture.start();
    QCOMPARE(trayMenu(*determiner)->defaultAction(), menuItem(*determiner, "N4"));
    QCOMPARE(menuItem(*determiner, "N4")->text(), QStringLiteral("Занять ресурс"));
    // Only the bytes appended after this snapshot are checked, so start-up lines cannot satisfy
    // the test. The open line must be followed by a line at level 5.
    const QByteArray before = test::readFile(fixture.logFile());
    Q_EMIT trayIcon(*determiner)->doubleClicked();  // N4: acquire; the fixed port does not exist
    const QByteArray added = test::readFile(fixture.logFile()).mid(before.size());
    QVERIFY2(added.contains("] Открытие порта: /nonexistent/korvanel-test\r\n5["),
             added.constData());
}

// The loop runs from 0 to kTaskFileMaxEntries inclusive, so one entry more than the bound is
// written; a bound of 3 would write 4. Each entry is three CRLF lines: a path, an empty line and
// 0.
void TestDeterminer::programListBeyondItsBoundIsLogged() {
    Fixture fixture;
    QByteArray list;
    for (int i = 0; i <= alarm::kTaskFileMaxEntries; ++i) {
        list += "/usr/bin/p\r\n\r\n0\r\n";
    }
    QFile file(fixture.dir.filePath(QStringLiteral("bin/exec.lst")));
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write(list);
    file.close();
    auto determiner = fixture.start();
    // The loaded list stops at the bound, and one level-5 line names the file as not read to the
    // end.
    QCOMPARE(determiner->Tasks.size(), alarm::kTaskFileMaxEntries);
    const QStringList cut = QString::fromUtf8(test::readFile(fixture.logFile()))
                                .split(QStringLiteral("\r\n"))
                                .filter(QStringLiteral("прочитан не до конца"));
    QCOMPARE(cut.size(), 1);
    QVERIFY2(cut.first().startsWith(QLatin1Char('5')), qPrintable(cut.first()));
    QVERIFY(cut.first().contains(QStringLiteral("] Список программ ") + file.fileName()));
}

QTEST_MAIN(TestDeterminer)
#include "tst_determiner.moc"
