// SPDX-License-Identifier: GPL-3.0-or-later
#include "dialogs/spinedit.h"

#include <QApplication>
#include <QKeyEvent>
#include <QLineEdit>
#include <QTest>
#include <QVBoxLayout>

#include <limits>

using korvanel::dialogs::TSpinEdit;

namespace {

// A window that records the keys its children pass up.
class KeyWindow : public QWidget {
public:
    // Key codes in the order they arrived, so a test can check exactly which keys a child passed
    // up.
    QList<int> keys;

protected:
    // Accepting the event stops it from travelling further up, so each key is recorded once.
    void keyPressEvent(QKeyEvent* event) override {
        keys << event->key();
        event->accept();
    }
};

}  // namespace

// Checks TSpinEdit, an integer line edit with a range: setValue clamps into the range, but typed
// text is kept and read as it stands until focus leaves.
class TestSpinEdit : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void settingClampsIntoTheRange_data();
    void settingClampsIntoTheRange();
    void readingTakesTheText_data();
    void readingTakesTheText();
    void arrowsStepAndClamp_data();
    void arrowsStepAndClamp();
    void typedTextStaysUntilFocusLeaves();
    void enterKeepsTypedTextAndReachesTheWindow();
};

// A range of 0 to 0 is expected to mean no range at all, so the last two rows pass a negative
// value and a large value through unchanged.
void TestSpinEdit::settingClampsIntoTheRange_data() {
    QTest::addColumn<int>("minValue");
    QTest::addColumn<int>("maxValue");
    QTest::addColumn<int>("value");
    QTest::addColumn<QString>("shown");
    QTest::newRow("above") << 3 << 60 << 100 << QStringLiteral("60");
    QTest::newRow("below") << 3 << 60 << 2 << QStringLiteral("3");
    QTest::newRow("inside") << 3 << 60 << 10 << QStringLiteral("10");
    QTest::newRow("rings above") << 0 << 6 << 9 << QStringLiteral("6");
    QTest::newRow("no range, negative") << 0 << 0 << -40 << QStringLiteral("-40");
    QTest::newRow("no range, large") << 0 << 0 << 123456789 << QStringLiteral("123456789");
}

void TestSpinEdit::settingClampsIntoTheRange() {
    QFETCH(int, minValue);
    QFETCH(int, maxValue);
    QFETCH(int, value);
    QFETCH(QString, shown);
    TSpinEdit spin;
    spin.setRange(minValue, maxValue);
    spin.setValue(value);
    QCOMPARE(spin.text(), shown);
    QCOMPARE(spin.Value(), shown.toInt());
}

// Value reads the text without clamping it. Text that is not a whole integer reads as the minimum.
// That covers an empty string, a lone sign, a fraction and a number too large for int, and the
// minimum is 0 in the rows without a range.
void TestSpinEdit::readingTakesTheText_data() {
    QTest::addColumn<int>("minValue");
    QTest::addColumn<int>("maxValue");
    QTest::addColumn<QString>("text");
    QTest::addColumn<int>("value");
    QTest::newRow("typed above the range") << 3 << 60 << QStringLiteral("99") << 99;
    QTest::newRow("typed below the range") << 3 << 60 << QStringLiteral("-7") << -7;
    QTest::newRow("letters") << 3 << 60 << QStringLiteral("abc") << 3;
    QTest::newRow("empty") << 0 << 6 << QString() << 0;
    QTest::newRow("sign only") << 0 << 0 << QStringLiteral("-") << 0;
    QTest::newRow("fraction") << 3 << 60 << QStringLiteral("1.5") << 3;
    QTest::newRow("too large for an integer") << 0 << 0 << QStringLiteral("99999999999") << 0;
    QTest::newRow("negative time-out") << 0 << 0 << QStringLiteral("-250") << -250;
    QTest::newRow("plus sign") << 0 << 0 << QStringLiteral("+15") << 15;
}

void TestSpinEdit::readingTakesTheText() {
    QFETCH(int, minValue);
    QFETCH(int, maxValue);
    QFETCH(QString, text);
    QFETCH(int, value);
    TSpinEdit spin;
    spin.setRange(minValue, maxValue);
    spin.setText(text);
    QCOMPARE(spin.Value(), value);
    // Reading must leave the typed text exactly as it was.
    QCOMPARE(spin.text(), text);
}

// Arrow keys step by one from the value the text reads as, and the result stays inside the range.
// For example, 99 becomes the maximum 60, and x reads as the minimum 3, so Up gives 4.
void TestSpinEdit::arrowsStepAndClamp_data() {
    QTest::addColumn<int>("minValue");
    QTest::addColumn<int>("maxValue");
    QTest::addColumn<QString>("text");
    QTest::addColumn<int>("key");
    QTest::addColumn<QString>("shown");
    QTest::newRow("up") << 3 << 60 << QStringLiteral("5") << int(Qt::Key_Up) << QStringLiteral("6");
    QTest::newRow("down") << 3 << 60 << QStringLiteral("5") << int(Qt::Key_Down)
                          << QStringLiteral("4");
    QTest::newRow("up at the top")
        << 3 << 60 << QStringLiteral("60") << int(Qt::Key_Up) << QStringLiteral("60");
    QTest::newRow("up from typed above")
        << 3 << 60 << QStringLiteral("99") << int(Qt::Key_Up) << QStringLiteral("60");
    QTest::newRow("up from letters")
        << 3 << 60 << QStringLiteral("x") << int(Qt::Key_Up) << QStringLiteral("4");
    QTest::newRow("down below zero without range")
        << 0 << 0 << QStringLiteral("0") << int(Qt::Key_Down) << QStringLiteral("-1");
    // At the largest int, Up must keep the value rather than wrap around to a negative number.
    QTest::newRow("up at the integer limit")
        << 0 << 0 << QString::number(std::numeric_limits<int>::max()) << int(Qt::Key_Up)
        << QString::number(std::numeric_limits<int>::max());
}

void TestSpinEdit::arrowsStepAndClamp() {
    QFETCH(int, minValue);
    QFETCH(int, maxValue);
    QFETCH(QString, text);
    QFETCH(int, key);
    QFETCH(QString, shown);
    TSpinEdit spin;
    spin.setRange(minValue, maxValue);
    spin.setText(text);
    // The key is sent straight to the spin edit, so no window or focus is needed here.
    QTest::keyClick(&spin, static_cast<Qt::Key>(key));
    QCOMPARE(spin.text(), shown);
}

void TestSpinEdit::typedTextStaysUntilFocusLeaves() {
    QWidget window;
    auto* layout = new QVBoxLayout(&window);
    auto* spin = new TSpinEdit;
    auto* other = new QLineEdit;
    auto* letters = new TSpinEdit;
    for (TSpinEdit* s : {spin, letters}) {
        s->setRange(3, 60);
        s->setValue(10);
    }
    layout->addWidget(spin);
    layout->addWidget(letters);
    layout->addWidget(other);
    window.show();
    // Focus changes only take effect in an active window, so the test waits for activation before
    // typing.
    QApplication::setActiveWindow(&window);
    QVERIFY(QTest::qWaitForWindowActive(&window, 30000));

    spin->setFocus();
    // Selecting all first makes the typed keys replace 10 rather than add to it.
    spin->selectAll();
    QTest::keyClicks(spin, QStringLiteral("99"));
    // While the edit keeps focus, 99 stays shown and reads as 99 even though it is above 60.
    QCOMPARE(spin->text(), QStringLiteral("99"));
    QCOMPARE(spin->Value(), 99);
    // Moving focus to the plain line edit is what triggers the clamp. QTRY_VERIFY waits because
    // the focus change can arrive through the event loop.
    other->setFocus();
    QTRY_VERIFY(other->hasFocus());
    QCOMPARE(spin->text(), QStringLiteral("60"));

    // Text that is no integer is left as it is: it reads as the minimum anyway.
    letters->setFocus();
    letters->selectAll();
    QTest::keyClicks(letters, QStringLiteral("abc"));
    other->setFocus();
    QTRY_VERIFY(other->hasFocus());
    QCOMPARE(letters->text(), QStringLiteral("abc"));
    // Left as abc, the text still reads as the minimum 3.
    QCOMPARE(letters->Value(), 3);
}

// Return must pass up to the parent window, where KeyWindow records it, and must not clamp the
// typed 99.
void TestSpinEdit::enterKeepsTypedTextAndReachesTheWindow() {
    KeyWindow window;
    auto* layout = new QVBoxLayout(&window);
    auto* spin = new TSpinEdit;
    spin->setRange(3, 60);
    spin->setValue(10);
    layout->addWidget(spin);
    window.show();
    QApplication::setActiveWindow(&window);
    QVERIFY(QTest::qWaitForWindowActive(&window, 30000));
    spin->setFocus();
    spin->selectAll();
    QTest::keyClicks(spin, QStringLiteral("99"));
    QTest::keyClick(spin, Qt::Key_Return);
    // Exactly one Return reaches the window and none of the typed digits do, because the edit
    // takes the digits itself.
    QCOMPARE(window.keys, QList<int>{Qt::Key_Return});
    QCOMPARE(spin->text(), QStringLiteral("99"));
    QCOMPARE(spin->Value(), 99);
}

QTEST_MAIN(TestSpinEdit)
#include "tst_spinedit.moc"
