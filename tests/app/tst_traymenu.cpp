// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/traymenu.h"
#include "pictures/pictures.h"
#include "testsupport.h"

#include <QApplication>
#include <QSignalSpy>
#include <QStyleOptionMenuItem>
#include <QTest>

using namespace korvanel;
using app::DblClickItem;
using app::TTrayMenu;

// Registers DblClickItem with Qt's meta-type system so the data-driven test can carry it as a
// QFETCH column and compare it with QCOMPARE.
Q_DECLARE_METATYPE(DblClickItem)

namespace {

// The menu as the main window builds it, with access to the item look.
class Menu : public TTrayMenu {
public:
    // Builds six actions in the main window's order, with separators between the groups, and hands
    // the first three to setDblClickItems as the only candidates for the double-click default.
    Menu() {
        auto item = [this](const char* name, const char* caption) {
            auto* action = new QAction(QString::fromUtf8(caption), this);
            action->setObjectName(QString::fromLatin1(name));
            addAction(action);
            return action;
        };
        N7 = item("N7", "Просмотр журнала");
        N4 = item("N4", "Освободить ресурс");
        N1 = item("N1", "Настроить");
        addSeparator();
        N8 = item("N8", "Помощь");
        N5 = item("N5", "О программе");
        addSeparator();
        N3 = item("N3", "Выход");
        setDblClickItems(N7, N4, N1);
    }
    // Exposes the protected initStyleOption so a test can read how an action would be drawn (its
    // font and item type) without painting the menu.
    QStyleOptionMenuItem look(QAction* action) const {
        QStyleOptionMenuItem option;
        initStyleOption(&option, action);
        return option;
    }
    QAction* N7;
    QAction* N4;
    QAction* N1;
    QAction* N8;
    QAction* N5;
    QAction* N3;
};

// Slices the "Items" strip into 16-pixel-wide pieces on the fuchsia key colour, then appends the
// EAR and STOP icons at 16x16; itemsShowImagesByIndex expects seven pixmaps, so those two land at
// indices 5 and 6.
QList<QPixmap> imageList() {
    QList<QPixmap> images;
    const QImage items(pictures::path(QStringLiteral("Items")));
    for (const QImage& image : pictures::sliceStrip(items, 16, pictures::kFuchsia)) {
        images << QPixmap::fromImage(image);
    }
    images << pictures::icon(QStringLiteral("EAR")).pixmap(16, 16);
    images << pictures::icon(QStringLiteral("STOP")).pixmap(16, 16);
    return images;
}

}  // namespace

class TestTrayMenu : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void defaultItemTable_data();
    void defaultItemTable();
    void markingOneUnmarksTheOthers();
    void itemsShowImagesByIndex();
    void marginDrawnOncePerOpening();
    void marginShowsThePictureAndItemsStartRightOfIt();
};

// Each row maps a stored setting to the item it marks: 0, 1 and 2 name the three candidates in
// order, while 3 and -1 fall outside them and mark none.
void TestTrayMenu::defaultItemTable_data() {
    QTest::addColumn<int>("action");
    QTest::addColumn<DblClickItem>("item");
    QTest::newRow("0 view the log") << 0 << DblClickItem::N7;
    QTest::newRow("1 switch the port") << 1 << DblClickItem::N4;
    QTest::newRow("2 settings") << 2 << DblClickItem::N1;
    QTest::newRow("3") << 3 << DblClickItem::None;
    QTest::newRow("-1") << -1 << DblClickItem::None;
}

void TestTrayMenu::defaultItemTable() {
    QFETCH(int, action);
    QFETCH(DblClickItem, item);
    QCOMPARE(app::dblClickDefaultItem(action), item);
}

// An out-of-range value leaves the current default untouched: 3 before any choice leaves none
// marked, and 7 after choosing 2 keeps N1 marked.
void TestTrayMenu::markingOneUnmarksTheOthers() {
    Menu menu;
    QVERIFY(!menu.defaultAction());  // none before the first run
    menu.ApplyDblClickDefault(3);
    QVERIFY(!menu.defaultAction());

    menu.ApplyDblClickDefault(1);
    QCOMPARE(menu.defaultAction(), menu.N4);
    menu.ApplyDblClickDefault(2);
    QCOMPARE(menu.defaultAction(), menu.N1);
    menu.ApplyDblClickDefault(7);  // no change
    QCOMPARE(menu.defaultAction(), menu.N1);
    menu.ApplyDblClickDefault(0);
    QCOMPARE(menu.defaultAction(), menu.N7);

    // Only the default item is drawn bold.
    for (QAction* item : {menu.N7, menu.N4, menu.N1, menu.N8, menu.N5, menu.N3}) {
        const QStyleOptionMenuItem look = menu.look(item);
        const bool isDefault = item == menu.N7;
        QCOMPARE(look.font.bold(), isDefault);
        QCOMPARE(look.menuItemType == QStyleOptionMenuItem::DefaultItem, isDefault);
    }
}

// An index set before any list exists is remembered and applied once setImageList arrives; an
// index past the list's end (9 of 7) leaves the icon empty, and an action never given an index
// reports -1.
void TestTrayMenu::itemsShowImagesByIndex() {
    Menu menu;
    menu.setImageIndex(menu.N4, 5);  // before the list is filled: no image yet
    QVERIFY(menu.N4->icon().isNull());
    const QList<QPixmap> images = imageList();
    QCOMPARE(images.size(), 7);
    menu.setImageList(images);
    QCOMPARE(menu.N4->icon().pixmap(16, 16).toImage(), images.at(5).toImage());
    menu.setImageIndex(menu.N4, 6);
    QCOMPARE(TTrayMenu::imageIndex(menu.N4), 6);
    QCOMPARE(menu.N4->icon().pixmap(16, 16).toImage(), images.at(6).toImage());
    menu.setImageIndex(menu.N3, 9);
    QVERIFY(menu.N3->icon().isNull());
    QCOMPARE(TTrayMenu::imageIndex(menu.N8), -1);
}

// The spy counts margin paints. waitFor polls because the first paint comes from the event loop
// after popup, not from popup itself.
void TestTrayMenu::marginDrawnOncePerOpening() {
    Menu menu;
    menu.setImageList(imageList());
    menu.setMenuBack(QPixmap(pictures::path(QStringLiteral("MNUBACK"))));
    QSignalSpy drawn(&menu, &TTrayMenu::marginDrawn);
    QCOMPARE(menu.Tag(), 0);

    menu.popup(QPoint(100, 100));
    QVERIFY(test::waitFor([&] { return drawn.count() == 1; }));
    QCOMPARE(menu.Tag(), 0);
    // Highlighting items repaints them, not the margin.
    for (QAction* item : {menu.N7, menu.N4, menu.N1, menu.N5, menu.N3}) {
        menu.setActiveAction(item);
        QTest::qWait(20);
    }
    // Ending on N3 shows the highlight loop really moved through the items, so the count still
    // being one means those repaints left the margin alone.
    QCOMPARE(menu.activeAction(), menu.N3);
    QCOMPARE(drawn.count(), 1);

    // Hiding and popping up again counts as a new opening, so the margin is painted a second time,
    // and a later highlight does not add a third.
    menu.hide();
    menu.popup(QPoint(100, 100));
    QVERIFY(test::waitFor([&] { return drawn.count() == 2; }));
    menu.setActiveAction(menu.N1);
    QTest::qWait(50);
    QCOMPARE(drawn.count(), 2);
    menu.hide();
}

void TestTrayMenu::marginShowsThePictureAndItemsStartRightOfIt() {
    Menu menu;
    menu.setImageList(imageList());
    const QImage back(pictures::path(QStringLiteral("MNUBACK")));
    menu.setMenuBack(QPixmap::fromImage(back));
    menu.ApplyDblClickDefault(2);
    menu.popup(QPoint(50, 50));
    QVERIFY(QTest::qWaitForWindowExposed(&menu));

    // The margin must be exactly kMarginWidth wide, and every item's left edge must lie more than
    // one pixel past its right edge, so no item overlaps the picture.
    const QRect margin = menu.marginRect();
    QCOMPARE(margin.width(), TTrayMenu::kMarginWidth);
    for (QAction* item : {menu.N7, menu.N4, menu.N1, menu.N8, menu.N5, menu.N3}) {
        QVERIFY(menu.actionGeometry(item).left() > margin.right() + 1);
    }
    // A whole repaint (as here) clears the margin and draws it anew.
    const QImage shot = menu.grab().toImage();
    // Sample points at or below the margin's height are skipped, so a short menu never compares
    // pixels outside the margin.
    for (const QPoint& at : {QPoint(2, 2), QPoint(15, 60), QPoint(20, 120)}) {
        if (at.y() < margin.height()) {
            QCOMPARE(shot.pixelColor(margin.topLeft() + at), back.pixelColor(at));
        }
    }
    // When the margin is taller than the picture, its bottom pixel in column 3 must equal the
    // picture's last-row pixel in that column.
    if (margin.height() > back.height()) {
        QCOMPARE(shot.pixelColor(margin.left() + 3, margin.bottom()),
                 back.pixelColor(3, back.height() - 1));
    }
    menu.hide();
}

QTEST_MAIN(TestTrayMenu)
#include "tst_traymenu.moc"
