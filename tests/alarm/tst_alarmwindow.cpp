// SPDX-License-Identifier: GPL-3.0-or-later
#include "alarm/alarmwindow.h"
#include "controls/formfont.h"
#include "controls/shapedbutton.h"

#include <QFontMetrics>
#include <QGuiApplication>
#include <QLabel>
#include <QPainter>
#include <QScreen>
#include <QSignalSpy>
#include <QTest>
#include <QTextDocument>
#include <QToolTip>

#include <cmath>

using namespace korvanel;
using namespace korvanel::alarm;

namespace {

// The window's black span in each row: first black column, first white column after it.
QList<QPair<int, int>> expectedSpans() {
    // The black span of row y runs from corner[y] up to 270 - corner[y], the same margin on both
    // sides, so rows 0 to 24 narrow both top ends alike.
    const int corner[25] = {25, 21, 18, 16, 14, 13, 11, 10, 9, 8, 7, 6, 6,
                            5,  4,  4,  3,  3,  2,  2,  2,  1, 1, 1, 1};
    QList<QPair<int, int>> spans;
    for (int y = 0; y < 25; ++y) {
        spans.append({corner[y], 270 - corner[y]});
    }
    // Rows 25 to 56, 32 rows, are black across the whole width.
    for (int y = 25; y <= 56; ++y) {
        spans.append({0, 270});
    }
    // Rows 57 to 81 repeat rows 24 down to 0, so the bottom of the 82-row body mirrors its top.
    for (int k = 0; k < 25; ++k) {
        spans.append(spans[24 - k]);
    }
    // Each entry gives a count of rows and their first black and first white column: 18 rows under
    // the body, from columns 150 to 235 in the first 7 down to 161 to 224 in the last, making 100
    // rows in all.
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
        paintAlarmWindow(painter, *this);
    }
};

// The width the caller's lines have in the 270-pixel window.
constexpr int kLineWidth = 246;

// Width of a line in the bold font of that pixel size; callerLayout checks each line of a layout
// against kLineWidth with it.
int widthAt(int pixelSize, const QString& line) {
    return QFontMetrics(controls::arialFont(pixelSize, true)).horizontalAdvance(line);
}

}  // namespace

// Runs under QTEST_MAIN, as the slots build, paint, show and click real widgets.
class TestAlarmWindow : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void pictureRows();
    void gradientBands_data();
    void gradientBands();
    void oddHeightSplitsLow();
    void windowLook();
    void callersNameIsNeverMarkup();
    void callerLayout_data();
    void callerLayout();
    void callerBandGrowsTheWindow();
    void sizeFollowsThePicture();
    void centredWhenShown();
    void showsWithoutTakingTheKeyboard();
};

// Checks all 27000 pixels: inside the row's span opaque black, outside white with alpha 0, colour
// and alpha compared apart.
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

// Small heights give bands of one row, the larger ones 150 bands of two, with the rest in one
// leftover band: 449 rows give 150 × 2 = 300 rows plus a leftover of 149, while a single row gives
// no band but the leftover.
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

// Band i of n must have grey lround(192 - 112·i/(n - 1)), the first 192 and the last 80, each
// starting where the one before ended; with no bands the loop never divides by n - 1.
void TestAlarmWindow::gradientBands() {
    QFETCH(int, height);
    QFETCH(int, bands);
    QFETCH(int, bandHeight);
    QFETCH(int, leftover);
    const QColor start(192, 192, 192);
    const QColor end(80, 80, 80);
    const std::vector<GradientBand> result = alarm::gradientBands(height, start, end);
    // One more band than the full ones when rows are left over.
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
    // The leftover band follows the last full one and takes the end colour, 80 grey.
    if (leftover > 0) {
        QCOMPARE(result.back().top, row);
        QCOMPARE(result.back().height, leftover);
        QCOMPARE(result.back().colour, end);
    }
}

// A background of 101 rows: light in the top and bottom row, dark in both rows 49 and 50, and
// lighter again from row 51, so the odd middle row goes to the upper, darkening half.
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

// The window takes the picture's 270 × 100 size, and its mask, built in a single batch of one
// rectangle per picture row, must equal the black pixels exactly.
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
    // The symmetric difference is empty only when the two regions are equal.
    QVERIFY((window.mask() ^ expected).isEmpty());

    // With 100 rows the gradient splits evenly: light at rows 0 and 99, darkest at rows 49 and 50.
    const QImage image = window.grab().toImage();
    QCOMPARE(image.pixelColor(2, 0), QColor(192, 192, 192));
    QCOMPARE(image.pixelColor(2, 99), QColor(192, 192, 192));
    QCOMPARE(image.pixelColor(2, 49), QColor(80, 80, 80));
    QCOMPARE(image.pixelColor(2, 50), QColor(80, 80, 80));

    // The parts setUpAlarmWindow returns must be the very children found by their object names.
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

// The caller's label shows plain text; the tool tip, read as rich text, is parsed here and must
// give back the name with its tags as literal characters.
void TestAlarmWindow::callersNameIsNeverMarkup() {
    // A name from outside (the line, the bus, a shared contacts file) that looks like markup
    // is shown as it stands, in the line and in its tip.
    PaintedWindow window;
    const AlarmWindowParts parts = setUpAlarmWindow(&window);
    const QString name = QStringLiteral("<img src=\"/etc/x.png\"><b>Босс</b>");
    showCaller(parts.CallerLabel, QStringLiteral("84951234567"), name);
    QCOMPARE(parts.CallerLabel->textFormat(), Qt::PlainText);
    QTextDocument tip;
    tip.setHtml(window.toolTip());
    QCOMPARE(tip.toPlainText(), QStringLiteral("84951234567 ") + name);
    // A name without markup comes back in the tool tip unchanged.
    showCaller(parts.CallerLabel, QStringLiteral("84951234567"), QStringLiteral("Иванов"));
    QCOMPARE(window.toolTip(), QStringLiteral("84951234567 Иванов"));
}

// Covers one-line names, two lines broken at the blank nearest the middle, elision once two lines
// at the smallest size are not enough, whitespace collapsed to single blanks, direction controls
// removed, combining marks and emoji kept whole across a break, and no lines for nobody.
void TestAlarmWindow::callerLayout_data() {
    QTest::addColumn<QString>("number");
    QTest::addColumn<QString>("name");
    // The lines as shown; "…" alone stands for a line elided in the middle.
    QTest::addColumn<QStringList>("lines");
    const QString longest = QStringLiteral("8916555443312345");
    const QString ivanov = QStringLiteral("89161234567");
    QTest::newRow("the name from the book, once cut to five letters")
        << QStringLiteral("89000070266") << QStringLiteral("Соколов Дмитрий")
        << QStringList{QStringLiteral("89000070266"), QStringLiteral("Соколов Дмитрий")};
    QTest::newRow("30 letters, 16 digits")
        << longest << QStringLiteral("Константинопольская Александра")
        << QStringList{longest, QStringLiteral("Константинопольская Александра")};
    // Thirty of one wide letter split evenly, 15 and 15.
    QTest::newRow("30 of the widest letter: over two lines")
        << longest << QString(30, QChar(0x0429))
        << QStringList{longest, QString(15, QChar(0x0429)), QString(15, QChar(0x0429))};
    QTest::newRow("wide words: broken at the blank nearest the middle")
        << longest << QStringLiteral("ЖЖЖЖЖЖ ЩЩЩЩЩЩЩЩЩЩЩЩЩ ШШШШШШШШШ")
        << QStringList{longest, QStringLiteral("ЖЖЖЖЖЖ ЩЩЩЩЩЩЩЩЩЩЩЩЩ"),
                       QStringLiteral("ШШШШШШШШШ")};
    QTest::newRow("longer than two lines hold: elided")
        << ivanov
        << QStringLiteral(
               "Константинопольская-Переславская Александра Владимировна, "
               "генеральный директор ООО «Ромашка»")
        << QStringList{ivanov, QStringLiteral("…")};
    QTest::newRow("number only") << ivanov << QString() << QStringList{ivanov};
    QTest::newRow("withheld, with the reason")
        << QStringLiteral("скрыт") << QStringLiteral("Unavailable")
        << QStringList{QStringLiteral("скрыт"), QStringLiteral("Unavailable")};
    QTest::newRow("line breaks and tabs") << ivanov << QStringLiteral("Иванов\n\tИван\r\n")
                                          << QStringList{ivanov, QStringLiteral("Иванов Иван")};
    QTest::newRow("direction overrides dropped")
        << ivanov << QStringLiteral("Иванов \u202eИван\u2066 Петрович\u202c")
        << QStringList{ivanov, QStringLiteral("Иванов Иван Петрович")};
    // Combining marks and emoji stay with their letters when a line is broken.
    QTest::newRow("combining marks")
        << ivanov
        << QString(20, QChar(0x0416)) + QStringLiteral("\u0301") + QString(20, QChar(0x0416))
        << QStringList{ivanov, QString(20, QChar(0x0416)) + QStringLiteral("\u0301"),
                       QString(20, QChar(0x0416))};
    const QString face = QStringLiteral("\U0001F600");
    // 41 emoji split 21 and 20, the odd one on the first line; each is two UTF-16 units, so a
    // break between the units of one emoji would show here.
    QTest::newRow("emoji") << ivanov << face.repeated(41)
                           << QStringList{ivanov, face.repeated(21), face.repeated(20)};
    QTest::newRow("nobody") << QString() << QString() << QStringList{};
}

// Each line must fit kLineWidth at the chosen size, and an elided line must keep both ends of the
// name around one ellipsis, U+2026.
void TestAlarmWindow::callerLayout() {
    QFETCH(QString, number);
    QFETCH(QString, name);
    QFETCH(QStringList, lines);
    const CallerLayout layout = layOutCaller(number, name, kLineWidth);
    QCOMPARE(layout.lines.size(), lines.size());
    for (qsizetype i = 0; i < lines.size(); ++i) {
        QVERIFY2(widthAt(layout.pixelSize, layout.lines[i]) <= kLineWidth,
                 qPrintable(layout.lines[i]));
        if (lines[i] != QStringLiteral("…")) {
            QCOMPARE(layout.lines[i], lines[i]);
            continue;
        }
        // Elided in its middle: both ends shown, far more than five letters of it.
        const QString shown = layout.lines[i];
        const qsizetype cut = shown.indexOf(QChar(0x2026));
        // Characters after the ellipsis number size - cut - 1: a 40-character line with the
        // ellipsis at 20 keeps 19 after it, and each side needs at least 15.
        QVERIFY2(cut >= 15 && shown.size() - cut - 1 >= 15, qPrintable(shown));
        QVERIFY(name.startsWith(shown.left(cut)));
        QVERIFY(name.endsWith(shown.mid(cut + 1)));
        // Elision comes only once the font is at its smallest size.
        QCOMPARE(layout.pixelSize, CallerLayout::kCallerSmallest);
    }
    if (!lines.isEmpty()) {
        QVERIFY(layout.pixelSize >= CallerLayout::kCallerSmallest &&
                layout.pixelSize <= CallerLayout::kCallerLargest);
    }
    // The whole text, on one line, for the tool tip and the accessible name.
    QStringList whole{number, name};
    // Empty parts are dropped before the join, so a number alone gets no trailing blank and nobody
    // gives an empty text.
    whole.removeAll(QString());
    if (!name.contains(QChar(0x202e))) {
        QCOMPARE(layout.whole, whole.join(QLatin1Char(' ')).simplified());
    }
}

// Showing a caller grows the window downwards by a band of two lines; clearing the caller must
// bring back the 270 × 100 window pixel for pixel.
void TestAlarmWindow::callerBandGrowsTheWindow() {
    PaintedWindow window;
    const AlarmWindowParts parts = setUpAlarmWindow(&window);
    const QRegion picture = window.mask();
    const QImage seedLook = window.grab().toImage();
    // Without this attribute Qt shows tool tips only for the active window, and the hover below
    // happens while another window is active.
    QVERIFY(window.testAttribute(Qt::WA_AlwaysShowToolTips));

    const QString number = QStringLiteral("8916555443312345");
    const QString name = QStringLiteral("Константинопольская Александра");
    showCaller(parts.CallerLabel, number, name);
    QLabel* caller = parts.CallerLabel;
    QCOMPARE(caller->text(), number + QLatin1Char('\n') + name);
    QCOMPARE(window.toolTip(), number + QLatin1Char(' ') + name);
    QCOMPARE(window.accessibleName(), number + QLatin1Char(' ') + name);

    // Downwards only, by a band with rounded corners that holds the lines, joined to the tab.
    QCOMPARE(window.width(), 270);
    // Taller than the picture by more than two line spacings, so both lines fit in the band below
    // it.
    QVERIFY(window.height() > 100 + 2 * caller->fontMetrics().lineSpacing());
    const QRect band(0, 100, 270, window.height() - 100);
    QCOMPARE(window.mask(), picture + callerBandRegion(band));
    QVERIFY(window.mask().contains(caller->geometry()));
    QVERIFY(caller->geometry().top() >= 100 && caller->isVisibleTo(&window));
    // The band's top-left corner is rounded off, so its first pixel lies outside the mask.
    QVERIFY(!window.mask().contains(QPoint(0, 100)));
    // Column 193 lies within the tab's bottom rows, 161 to 224, so the band meets the tab with no
    // gap between rows 99 and 100.
    QVERIFY(window.mask().contains(QPoint(193, 99)) && window.mask().contains(QPoint(193, 100)));
    // The picture, "ЗВОНОК!" and "Взял!" are where and as they were.
    const QImage look = window.grab().toImage();
    QCOMPARE(look.copy(0, 0, 270, 100), seedLook.copy(0, 0, 270, 100));
    QCOMPARE(parts.SpeedButton1->geometry(), QRect(159, 70, 70, 27));
    // White letters on a dark band.
    QCOMPARE(look.pixelColor(2, 100 + band.height() / 2).red() < 80, true);

    // Hovering shows the whole text, the window not being the active one.
    QWidget other;
    other.show();
    showAlarmWindow(&window, true, false);
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    other.activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(&other));
    QVERIFY(!window.isActiveWindow());
    // Moving onto the label's centre must raise the tool tip within ten seconds although the
    // window is inactive.
    QTest::mouseMove(window.windowHandle(), caller->geometry().center());
    QVERIFY(QTest::qWaitFor([] { return QToolTip::isVisible(); }, 10000));
    QCOMPARE(QToolTip::text(), number + QLatin1Char(' ') + name);
    QToolTip::hideText();

    // Nobody: the seed's window again.
    showCaller(parts.CallerLabel, QString(), QString());
    // An empty number and name shrink the window back, restore the picture's mask, hide the label
    // and drop the tool tip.
    QCOMPARE(window.size(), QSize(270, 100));
    QCOMPARE(window.mask(), picture);
    QVERIFY(!caller->isVisibleTo(&window));
    QVERIFY(window.toolTip().isEmpty());
    QCOMPARE(window.grab().toImage(), seedLook);
}

// Only pure white counts as transparent: the single pixel (254, 255, 255) at (5, 30) becomes the
// whole mask, one rectangle, and the window takes the picture's 40 × 31 size.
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

// Each show centres the window on its screen, whatever position it had: on a 1920 × 1080 screen at
// the origin it lands at ((1920 - 270) / 2, (1080 - 100) / 2) = (825, 490).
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
    // Moved off centre before this second show, so centring must happen on every show, not only
    // the first.
    window.move(3, 4);
    window.show();
    QCOMPARE(window.pos(), QPoint(screen.left() + (screen.width() - 270) / 2,
                                  screen.top() + (screen.height() - 100) / 2));
}

// The second argument of showAlarmWindow shows or hides the window, the third tells whether one of
// the program's windows is active; only then may the window take the keyboard at once.
void TestAlarmWindow::showsWithoutTakingTheKeyboard() {
    QWidget window(nullptr, Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint | Qt::Tool);
    const AlarmWindowParts parts = setUpAlarmWindow(&window);
    QSignalSpy answers(parts.SpeedButton1, &controls::TShapedButton::clicked);

    // Another program is in use: the window is not activated, and Enter is not meant for it.
    showAlarmWindow(&window, true, false);
    QVERIFY(window.testAttribute(Qt::WA_ShowWithoutActivating));
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    // Both Return and keypad Enter are tried; neither may click the button while the window waits.
    QTest::keyClick(&window, Qt::Key_Return);
    QTest::keyClick(&window, Qt::Key_Enter, Qt::KeypadModifier);
    QCOMPARE(answers.count(), 0);
    QVERIFY(!alarmKeyboardOpen(&window));

    // A click on the window turns the user to it.
    QTest::mouseClick(parts.Label1, Qt::LeftButton);
    // The click opens the keyboard, after which Return answers once.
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
    // With the program active the no-activation attribute is cleared and Return answers at once.
    showAlarmWindow(&window, true, true);
    QVERIFY(!window.testAttribute(Qt::WA_ShowWithoutActivating));
    QTest::keyClick(&window, Qt::Key_Return);
    QCOMPARE(answers.count(), 2);
}

// QTEST_MAIN gives a full application, which the widgets, grabs and tool tips need.
QTEST_MAIN(TestAlarmWindow)
#include "tst_alarmwindow.moc"
