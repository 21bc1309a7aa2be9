// SPDX-License-Identifier: GPL-3.0-or-later
#include "alarm/alarmwindow.h"
#include "controls/shapedbutton.h"

#include <QGuiApplication>
#include <QLabel>
#include <QPainter>
#include <QScreen>
#include <QSignalSpy>
#include <QTest>
#include <QTextDocument>

#include <cmath>

using namespace korvanel;
using namespace korvanel::alarm;

namespace {

// The window's black span in each row: first black column, first white column after it.
QList<QPair<int, int>> expectedSpans() {
    const int corner[25] = {25, 21, 18, 16, 14, 13, 11, 10, 9, 8, 7, 6, 6,
                            5,  4,  4,  3,  3,  2,  2,  2,  1, 1, 1, 1};
    QList<QPair<int, int>> spans;
    for (int y = 0; y < 25; ++y) {
        spans.append({corner[y], 270 - corner[y]});
    }
    for (int y = 25; y <= 56; ++y) {
        spans.append({0, 270});
    }
    for (int k = 0; k < 25; ++k) {
        spans.append(spans[24 - k]);
    }
    const int tab[][3] = {{7, 150, 236}, {2, 151, 235}, {2, 152, 234}, {2, 153, 233}, {1, 154, 232},
                          {1, 155, 231}, {1, 157, 229}, {1, 159, 227}, {1, 161, 225}};
    for (const auto& rows : tab) {
        for (int i = 0; i < rows[0]; ++i) {
            spans.append({rows[1], rows[2]});
        }
    }
    return spans;
}

// A window that paints itself as the main window does.
class PaintedWindow : public QWidget {
protected:
    void paintEvent(QPaintEvent* /*event*/) override {
        QPainter painter(this);
        paintAlarmBackground(painter, size());
    }
};

}  // namespace

class TestAlarmWindow : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void pictureRows();
    void gradientBands_data();
    void gradientBands();
    void oddHeightSplitsLow();
    void windowLook();
    void callersNameIsNeverMarkup();
    void sizeFollowsThePicture();
    void centredWhenShown();
    void showsWithoutTakingTheKeyboard();
};

void TestAlarmWindow::pictureRows() {
    const QImage back = loadBackPicture();
    QCOMPARE(back.size(), QSize(270, 100));
    const QList<QPair<int, int>> spans = expectedSpans();
    QCOMPARE(spans.size(), 100);
    for (int y = 0; y < 100; ++y) {
        for (int x = 0; x < 270; ++x) {
            const bool black = x >= spans[y].first && x < spans[y].second;
            const QRgb pixel = back.pixel(x, y);
            QCOMPARE(qRgb(qRed(pixel), qGreen(pixel), qBlue(pixel)),
                     black ? qRgb(0, 0, 0) : qRgb(255, 255, 255));
            // White is the picture's transparent colour.
            QCOMPARE(qAlpha(pixel), black ? 255 : 0);
        }
    }
}

void TestAlarmWindow::gradientBands_data() {
    QTest::addColumn<int>("height");
    QTest::addColumn<int>("bands");
    QTest::addColumn<int>("bandHeight");
    QTest::addColumn<int>("leftover");

    QTest::newRow("50 rows: 50 bands of one") << 50 << 50 << 1 << 0;
    QTest::newRow("300 rows: 150 of two") << 300 << 150 << 2 << 0;
    QTest::newRow("301 rows: one row left over") << 301 << 150 << 2 << 1;
    QTest::newRow("449 rows") << 449 << 150 << 2 << 149;
    QTest::newRow("one row: two bands of none") << 1 << 0 << 0 << 1;
    QTest::newRow("no rows") << 0 << 0 << 0 << 0;
}

void TestAlarmWindow::gradientBands() {
    QFETCH(int, height);
    QFETCH(int, bands);
    QFETCH(int, bandHeight);
    QFETCH(int, leftover);
    const QColor start(192, 192, 192);
    const QColor end(80, 80, 80);
    const std::vector<GradientBand> result = alarm::gradientBands(height, start, end);
    QCOMPARE(int(result.size()), bands + (leftover > 0 ? 1 : 0));
    int row = 0;
    for (int i = 0; i < bands; ++i) {
        QCOMPARE(result[i].top, row);
        QCOMPARE(result[i].height, bandHeight);
        const int expected = static_cast<int>(std::lround(192.0 - 112.0 * i / (bands - 1)));
        QCOMPARE(result[i].colour, QColor(expected, expected, expected));
        row += bandHeight;
    }
    if (bands == 50) {
        // 192 - 112 / 49 = 189.71...
        QCOMPARE(result[1].colour, QColor(190, 190, 190));
    }
    if (leftover > 0) {
        QCOMPARE(result.back().top, row);
        QCOMPARE(result.back().height, leftover);
        QCOMPARE(result.back().colour, end);
    }
}

void TestAlarmWindow::oddHeightSplitsLow() {
    QImage image(4, 101, QImage::Format_RGB32);
    image.fill(Qt::black);
    QPainter painter(&image);
    paintAlarmBackground(painter, image.size());
    painter.end();
    QCOMPARE(image.pixelColor(0, 0), QColor(192, 192, 192));
    QCOMPARE(image.pixelColor(0, 49), QColor(80, 80, 80));
    QCOMPARE(image.pixelColor(0, 50), QColor(80, 80, 80));
    QCOMPARE(image.pixelColor(0, 100), QColor(192, 192, 192));
    QVERIFY(image.pixelColor(0, 51).red() > 80);
}

void TestAlarmWindow::windowLook() {
    PaintedWindow window;
    const AlarmWindowParts parts = setUpAlarmWindow(&window);
    QCOMPARE(window.size(), QSize(270, 100));

    // One rectangle per row, in one final creation, and exactly the black pixels.
    QCOMPARE(parts.shapeStats.batches, std::vector<int>{100});
    QRegion expected;
    const QList<QPair<int, int>> spans = expectedSpans();
    for (int y = 0; y < 100; ++y) {
        expected += QRect(spans[y].first, y, spans[y].second - spans[y].first, 1);
    }
    QVERIFY((window.mask() ^ expected).isEmpty());

    const QImage image = window.grab().toImage();
    QCOMPARE(image.pixelColor(2, 0), QColor(192, 192, 192));
    QCOMPARE(image.pixelColor(2, 99), QColor(192, 192, 192));
    QCOMPARE(image.pixelColor(2, 49), QColor(80, 80, 80));
    QCOMPARE(image.pixelColor(2, 50), QColor(80, 80, 80));

    QLabel* label = window.findChild<QLabel*>(QStringLiteral("Label1"));
    QCOMPARE(label, parts.Label1);
    QCOMPARE(label->text(), QStringLiteral("ЗВОНОК!"));
    QCOMPARE(label->pos(), QPoint(22, 9));
    QCOMPARE(label->font().pixelSize(), 48);
    QVERIFY(label->font().bold());
    QCOMPARE(label->palette().color(QPalette::WindowText), QColor(255, 0, 0));
    QVERIFY(!label->autoFillBackground());

    auto* button = window.findChild<controls::TShapedButton*>(QStringLiteral("SpeedButton1"));
    QCOMPARE(button, parts.SpeedButton1);
    QCOMPARE(button->geometry(), QRect(159, 70, 70, 27));
    QCOMPARE(button->Caption(), QStringLiteral("Взял!"));
    QCOMPARE(button->ModalResult(), 1);
    QCOMPARE(button->Color(), 11184810);
    QCOMPARE(button->Color_Off(), 13160660);
    QCOMPARE(button->Color_Over(), 15724527);
    QCOMPARE(button->Color_Pressed(), 14015197);
    QCOMPARE(button->DownLevel(), 1);
    QVERIFY(button->HotTrack());
    QCOMPARE(int(button->Rounding()), 1799);
    QCOMPARE(button->Spacing(), 8);
    QVERIFY(button->Transparent());
    QCOMPARE(button->font().pixelSize(), 13);
    QVERIFY(button->font().bold());
    QCOMPARE(button->FontColor(), controls::clNavy);
    // The button's face over the gradient, its corners showing the window behind.
    QCOMPARE(image.pixelColor(160, 80), QColor(212, 208, 200));
}

void TestAlarmWindow::callersNameIsNeverMarkup() {
    // A name from outside (the line, the bus, a shared contacts file) that looks like markup
    // is shown as it stands, in the line and in its tip.
    PaintedWindow window;
    const AlarmWindowParts parts = setUpAlarmWindow(&window);
    const QString name = QStringLiteral("<img src=\"/etc/x.png\"><b>Босс</b>");
    showCaller(parts.CallerLabel, QStringLiteral("84951234567"), name);
    QCOMPARE(parts.CallerLabel->textFormat(), Qt::PlainText);
    QTextDocument tip;
    tip.setHtml(parts.CallerLabel->toolTip());
    QCOMPARE(tip.toPlainText(), QStringLiteral("84951234567 ") + name);
    showCaller(parts.CallerLabel, QStringLiteral("84951234567"), QStringLiteral("Иванов"));
    QCOMPARE(parts.CallerLabel->toolTip(), QStringLiteral("84951234567 Иванов"));
}

void TestAlarmWindow::sizeFollowsThePicture() {
    QImage other(40, 31, QImage::Format_RGB32);
    other.fill(Qt::white);
    other.setPixel(5, 30, qRgb(254, 255, 255));
    QWidget window;
    const AlarmWindowParts parts = setUpAlarmWindow(&window, other);
    QCOMPARE(window.size(), QSize(40, 31));
    QCOMPARE(window.mask(), QRegion(5, 30, 1, 1));
    QCOMPARE(parts.shapeStats.rectangles(), 1);
}

void TestAlarmWindow::centredWhenShown() {
    QWidget window(nullptr, Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint | Qt::Tool);
    setUpAlarmWindow(&window);
    window.move(0, 0);
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    const QRect screen = window.screen()->geometry();
    QCOMPARE(window.pos(), QPoint(screen.left() + (screen.width() - 270) / 2,
                                  screen.top() + (screen.height() - 100) / 2));
    window.hide();
    window.move(3, 4);
    window.show();
    QCOMPARE(window.pos(), QPoint(screen.left() + (screen.width() - 270) / 2,
                                  screen.top() + (screen.height() - 100) / 2));
}

void TestAlarmWindow::showsWithoutTakingTheKeyboard() {
    QWidget window(nullptr, Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint | Qt::Tool);
    const AlarmWindowParts parts = setUpAlarmWindow(&window);
    QSignalSpy answers(parts.SpeedButton1, &controls::TShapedButton::clicked);

    // Another program is in use: the window is not activated, and Enter is not meant for it.
    showAlarmWindow(&window, true, false);
    QVERIFY(window.testAttribute(Qt::WA_ShowWithoutActivating));
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    QTest::keyClick(&window, Qt::Key_Return);
    QTest::keyClick(&window, Qt::Key_Enter, Qt::KeypadModifier);
    QCOMPARE(answers.count(), 0);
    QVERIFY(!alarmKeyboardOpen(&window));

    // A click on the window turns the user to it.
    QTest::mouseClick(parts.Label1, Qt::LeftButton);
    QVERIFY(alarmKeyboardOpen(&window));
    QTest::keyClick(&window, Qt::Key_Return);
    QCOMPARE(answers.count(), 1);

    // Shown anew while another program is in use, it waits for a click again.
    showAlarmWindow(&window, false, false);
    showAlarmWindow(&window, true, false);
    QTest::keyClick(&window, Qt::Key_Return);
    QCOMPARE(answers.count(), 1);

    // Shown while one of the program's windows is active, Enter answers at once.
    showAlarmWindow(&window, false, false);
    showAlarmWindow(&window, true, true);
    QVERIFY(!window.testAttribute(Qt::WA_ShowWithoutActivating));
    QTest::keyClick(&window, Qt::Key_Return);
    QCOMPARE(answers.count(), 2);
}

QTEST_MAIN(TestAlarmWindow)
#include "tst_alarmwindow.moc"
