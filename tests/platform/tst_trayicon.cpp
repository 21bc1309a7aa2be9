// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/trayicon.h"

#include <QMenu>
#include <QSignalSpy>
#include <QSystemTrayIcon>
#include <QTest>
#include <QTextDocument>

using namespace korvanel::platform;

namespace {

// Fills a 16×16 pixmap with solid black so the icon is never null. The tests then tell pictures
// apart by the name carried beside the icon.
TrayPicture named(const QString& name) {
    QPixmap pixmap(16, 16);
    pixmap.fill(Qt::black);
    return {QIcon(pixmap), name};
}

}  // namespace

class TestTrayIcon : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void keepsStateWithoutTrayHost();
    void flashesTwoFramesStartingWithTheFirst();
    void clicksBecomeSignalsAndMenuIsAttached();
};

// Without a tray host, the icon still records its picture, name and hint. visible() turns true
// once an icon and hint are set. The hint must also reach the tool tip of the wrapped
// QSystemTrayIcon.
void TestTrayIcon::keepsStateWithoutTrayHost() {
    TrayIcon tray;
    QVERIFY(!tray.visible());
    tray.setIcon(named(QStringLiteral("STOP")));
    tray.setHint(QStringLiteral("Порт свободен"));
    QVERIFY(tray.visible());
    QCOMPARE(tray.iconName(), QStringLiteral("STOP"));
    QCOMPARE(tray.shownName(), QStringLiteral("STOP"));
    QCOMPARE(tray.hint(), QStringLiteral("Порт свободен"));
    QCOMPARE(tray.findChild<QSystemTrayIcon*>()->toolTip(), QStringLiteral("Порт свободен"));
    // A caller's name that looks like markup is shown as it stands.
    const QString hint = QStringLiteral("Звонок! 84951234567 (<b>Босс</b>)");
    tray.setHint(hint);
    QCOMPARE(tray.hint(), hint);
    // The tool tip is parsed as rich text, so the tagged hint must come back as the same plain
    // text. That holds only if the markup was escaped rather than rendered.
    QTextDocument tip;
    tip.setHtml(tray.findChild<QSystemTrayIcon*>()->toolTip());
    QCOMPARE(tip.toPlainText(), hint);
    // A picture that is not there yet still counts by its name.
    tray.setIcon({QIcon(), QStringLiteral("EAR")});
    QCOMPARE(tray.iconName(), QStringLiteral("EAR"));
}

// With two frames set, switching animation on shows frame 0 at once. Each QTRY_COMPARE then waits
// for the timer to step to the second frame and wrap back to the first.
void TestTrayIcon::flashesTwoFramesStartingWithTheFirst() {
    TrayIcon tray;
    tray.setAnimationFrames({named(QStringLiteral("BULB_OFF")), named(QStringLiteral("BULB_ON"))});
    tray.setIcon(named(QStringLiteral("EAR")));
    tray.setAnimated(true);
    QVERIFY(tray.animated());
    QCOMPARE(tray.frame(), 0);
    QCOMPARE(tray.shownName(), QStringLiteral("BULB_OFF"));
    QTRY_COMPARE(tray.shownName(), QStringLiteral("BULB_ON"));
    QTRY_COMPARE(tray.shownName(), QStringLiteral("BULB_OFF"));
    // The picture may change while flashing; it shows once the flashing stops.
    tray.setIcon(named(QStringLiteral("STOP")));
    QVERIFY(tray.shownName().startsWith(QStringLiteral("BULB")));
    tray.setAnimated(false);
    QCOMPARE(tray.shownName(), QStringLiteral("STOP"));
    QCOMPARE(tray.frame(), 0);
    // Waiting two animation intervals proves the timer is stopped, since a running timer would
    // have replaced STOP with a frame.
    QTest::qWait(2 * TrayIcon::kAnimationIntervalMs);
    QCOMPARE(tray.shownName(), QStringLiteral("STOP"));
    // Switched on again, it starts with the first frame.
    tray.setAnimated(true);
    QCOMPARE(tray.shownName(), QStringLiteral("BULB_OFF"));
}

// Only Trigger becomes clicked and only DoubleClick becomes doubleClicked. Context emits neither,
// so each spy counts exactly one.
void TestTrayIcon::clicksBecomeSignalsAndMenuIsAttached() {
    TrayIcon tray;
    QMenu menu;
    tray.setMenu(&menu);
    auto* system = tray.findChild<QSystemTrayIcon*>();
    QCOMPARE(system->contextMenu(), &menu);
    QSignalSpy clicks(&tray, &TrayIcon::clicked);
    QSignalSpy doubles(&tray, &TrayIcon::doubleClicked);
    Q_EMIT system->activated(QSystemTrayIcon::Trigger);
    Q_EMIT system->activated(QSystemTrayIcon::Context);
    Q_EMIT system->activated(QSystemTrayIcon::DoubleClick);
    QCOMPARE(clicks.count(), 1);
    QCOMPARE(doubles.count(), 1);
}

// A full application object is created, since tray icons, menus and pixmaps need a GUI.
QTEST_MAIN(TestTrayIcon)
#include "tst_trayicon.moc"
