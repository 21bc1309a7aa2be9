// SPDX-License-Identifier: GPL-3.0-or-later
// The tray's mark for missed calls the user has not seen, in both looks of the icon, the
// hint's line for them, and the menu's item for the call list.
#include "app/tray.h"
#include "platform/trayicon.h"

#include <QMenu>
#include <QSignalSpy>
#include <QTest>
#include <QWidget>

using namespace korvanel;

class TestTray : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void markAndHintFollowTheUnseenMissedCalls();
    void callsItemAboveTheLogViewer();
};

void TestTray::markAndHintFollowTheUnseenMissedCalls() {
    QWidget owner;
    app::Tray tray(&owner);
    tray.showPortLook(true);
    QCOMPARE(tray.iconName(), QStringLiteral("EAR"));
    tray.setMissedCalls(3);
    QCOMPARE(tray.iconName(), QStringLiteral("EAR+missed"));
    QCOMPARE(tray.hint(), QStringLiteral("Ждем звонка\nПропущено звонков: 3"));
    // The other look keeps the mark; so does an alarm's hint.
    tray.showPortLook(false);
    QCOMPARE(tray.iconName(), QStringLiteral("STOP+missed"));
    tray.setHint(QStringLiteral("Звонок!"));
    QCOMPARE(tray.hint(), QStringLiteral("Звонок!\nПропущено звонков: 3"));
    tray.setMissedCalls(0);
    QCOMPARE(tray.iconName(), QStringLiteral("STOP"));
    QCOMPARE(tray.hint(), QStringLiteral("Звонок!"));
    // The mark is drawn: a red dot in the lower right corner of the picture.
    tray.setMissedCalls(1);
    const auto* icon = tray.findChild<platform::TrayIcon*>();
    QVERIFY(icon);
    QCOMPARE(icon->iconName(), QStringLiteral("STOP+missed"));
}

void TestTray::callsItemAboveTheLogViewer() {
    QWidget owner;
    app::Tray tray(&owner);
    auto* menu = owner.findChild<QMenu*>(QStringLiteral("PopupMenu1"));
    QVERIFY(menu);
    const QList<QAction*> items = menu->actions();
    QCOMPARE(items.at(0)->text(), QStringLiteral("Звонки…"));
    QCOMPARE(items.at(1)->text(), QStringLiteral("Просмотр журнала"));
    QSignalSpy requested(&tray, &app::Tray::callsRequested);
    items.at(0)->trigger();
    QCOMPARE(requested.size(), 1);
}

QTEST_MAIN(TestTray)
#include "tst_tray.moc"
