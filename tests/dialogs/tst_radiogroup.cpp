// SPDX-License-Identifier: GPL-3.0-or-later
#include "dialogs/radiogroup.h"

#include <QRadioButton>
#include <QSignalSpy>
#include <QTest>

using korvanel::dialogs::TRadioGroup;

// Exercises TRadioGroup, which is built from a caption and a list of item labels, with an optional
// third argument for the column count. The data-driven test sets an index and then checks both
// ItemIndex and which button is checked. A signal spy shows that setting the index from code emits
// no Click, while a user click does. The layout test shows groups at fixed sizes and checks their
// pixel positions.
class TestRadioGroup : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void itemIndex_data();
    void itemIndex();
    void userChoiceRaisesClickButSettingDoesNot();
    void itemsShareTheHeightInColumns();
};

// Rows expect an index past the last item to settle on the last one, and any negative index to
// read as -1, meaning nothing is selected.
void TestRadioGroup::itemIndex_data() {
    QTest::addColumn<int>("set");
    QTest::addColumn<int>("read");
    QTest::newRow("first") << 0 << 0;
    QTest::newRow("last") << 2 << 2;
    QTest::newRow("none") << -1 << -1;
    QTest::newRow("beyond the last") << 7 << 2;
    QTest::newRow("below none") << -5 << -1;
}

void TestRadioGroup::itemIndex() {
    QFETCH(int, set);
    QFETCH(int, read);
    TRadioGroup group(QStringLiteral("g"),
                      {QStringLiteral("a"), QStringLiteral("b"), QStringLiteral("c")});
    // Starting from item 1 means the rows that expect -1 prove the earlier check is cleared, not
    // just never set.
    group.setItemIndex(1);
    group.setItemIndex(set);
    QCOMPARE(group.ItemIndex(), read);
    for (int i = 0; i < group.count(); ++i) {
        QCOMPARE(group.button(i)->isChecked(), i == read);
    }
}

void TestRadioGroup::userChoiceRaisesClickButSettingDoesNot() {
    TRadioGroup group(QStringLiteral("g"), {QStringLiteral("a"), QStringLiteral("b")});
    group.resize(200, 60);
    QSignalSpy clicks(&group, &TRadioGroup::Click);
    group.setItemIndex(0);
    QCOMPARE(clicks.count(), 0);
    group.button(1)->click();
    QCOMPARE(clicks.count(), 1);
    QCOMPARE(group.ItemIndex(), 1);
}

void TestRadioGroup::itemsShareTheHeightInColumns() {
    TRadioGroup two(QStringLiteral("g"), {QStringLiteral("a"), QStringLiteral("b")}, 2);
    two.resize(330, 38);
    two.show();
    QCOMPARE(two.button(0)->x(), 8);
    // A two-column group 330 pixels wide is expected to have an 8-pixel left margin and 160-pixel
    // columns, so the second button starts at x = 168.
    QCOMPARE(two.button(1)->x(), 8 + 160);
    QCOMPARE(two.button(0)->y(), two.button(1)->y());
    QCOMPARE(two.button(0)->width(), 160);

    TRadioGroup three(QStringLiteral("g"),
                      {QStringLiteral("a"), QStringLiteral("b"), QStringLiteral("c")});
    three.resize(263, 84);
    three.show();
    const int step = three.button(1)->y() - three.button(0)->y();
    QCOMPARE(three.button(2)->y() - three.button(1)->y(), step);
    QCOMPARE(step, three.button(0)->height());
    QVERIFY(three.button(2)->geometry().bottom() < 84);
    // Below the caption, inside the frame.
    QVERIFY(three.button(0)->y() >= three.fontMetrics().height());
}

QTEST_MAIN(TestRadioGroup)
#include "tst_radiogroup.moc"
