// SPDX-License-Identifier: GPL-3.0-or-later
#include "controls/shapedbutton.h"

#include <QApplication>
#include <QDialog>
#include <QLineEdit>
#include <QMouseEvent>
#include <QSignalSpy>
#include <QTest>
#include <QTimer>

using namespace korvanel::controls;

namespace {

// Pure green, so any pixel the button does not paint can be told from the button's own colours.
const QColor kBackground(0, 255, 0);

// A window that keeps a modal result the way the main window does.
class HolderWindow : public QWidget, public ModalResultHolder {
public:
    // Starts at 77, the same value the click test presets, so a changed value shows that the click
    // wrote it.
    int ModalResult() const override { return m_result; }
    void setModalResult(int result) override { m_result = result; }
    int m_result = 77;
};

// A pure green window with one button at its top left corner.
struct Host {
    // Fills the window with the green palette. The window is larger than the default 70 by 25
    // button, which sits at (0, 0) and is owned by the window.
    Host() {
        window.setAutoFillBackground(true);
        QPalette palette = window.palette();
        palette.setColor(QPalette::Window, kBackground);
        window.setPalette(palette);
        window.resize(120, 60);
        button = new TShapedButton(&window);
        button->setObjectName(QStringLiteral("button"));
    }
    // Renders the window together with its button, so pixels can be checked without showing
    // anything on screen.
    QImage grab() { return window.grab().toImage(); }
    QColor at(QPoint p) { return grab().pixelColor(p); }

    QWidget window;
    TShapedButton* button;
};

void mouse(QWidget* w, QEvent::Type type, QPoint pos, Qt::MouseButton button,
           Qt::MouseButtons buttons) {
    // Passes the global position as well as the local one. `sendEvent` delivers the event at once,
    // so the button's state has changed before the next step.
    QMouseEvent event(type, QPointF(pos), QPointF(w->mapToGlobal(pos)), button, buttons,
                      Qt::NoModifier);
    QApplication::sendEvent(w, &event);
}

// Drives the button through a comma-separated list of pointer steps.
void drive(TShapedButton* b, const QString& steps) {
    // "inside" is the button's centre. "outside" lies above and to the left of it.
    const QPoint inside(b->width() / 2, b->height() / 2);
    const QPoint outside(-10, -10);
    // Skipping empty parts lets an empty string stand for no steps at all, as in the "at rest"
    // row.
    for (const QString& step : steps.split(QLatin1Char(','), Qt::SkipEmptyParts)) {
        if (step == QLatin1String("enter")) {
            const QPointF local(inside);
            QEnterEvent event(local, local, QPointF(b->mapToGlobal(inside)));
            QApplication::sendEvent(b, &event);
        } else if (step == QLatin1String("leave")) {
            QEvent event(QEvent::Leave);
            QApplication::sendEvent(b, &event);
        } else if (step == QLatin1String("press")) {
            mouse(b, QEvent::MouseButtonPress, inside, Qt::LeftButton, Qt::LeftButton);
        } else if (step == QLatin1String("rpress")) {
            mouse(b, QEvent::MouseButtonPress, inside, Qt::RightButton, Qt::RightButton);
        } else if (step == QLatin1String("out")) {
            // A move with the left button held stands for dragging after a press.
            mouse(b, QEvent::MouseMove, outside, Qt::NoButton, Qt::LeftButton);
        } else if (step == QLatin1String("in")) {
            mouse(b, QEvent::MouseMove, inside, Qt::NoButton, Qt::LeftButton);
        } else if (step == QLatin1String("release")) {
            mouse(b, QEvent::MouseButtonRelease, inside, Qt::LeftButton, Qt::NoButton);
        } else if (step == QLatin1String("releaseout")) {
            mouse(b, QEvent::MouseButtonRelease, outside, Qt::LeftButton, Qt::NoButton);
        } else {
            // `QFAIL` returns from this helper only. The test is still marked failed, and the
            // caller goes on to its checks.
            QFAIL(qPrintable(QStringLiteral("unknown step ") + step));
        }
    }
}

// A strip whose pixel in column x is (x, 0, 0).
QImage columnStrip(int width, int height) {
    // Red carries the column number, so widths up to 256 stay exact; the tests use at most 37.
    QImage strip(width, height, QImage::Format_RGB32);
    for (int x = 0; x < width; ++x) {
        for (int y = 0; y < height; ++y) {
            strip.setPixel(x, y, qRgb(x, 0, 0));
        }
    }
    return strip;
}

}  // namespace

class TestShapedButton : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void defaults();
    void colourConversion();
    void looks_data();
    void looks();
    void outline_data();
    void outline();
    void roundingBytes();
    void frames_data();
    void frames();
    void disabledGlyph_data();
    void disabledGlyph();
    void transparentGlyph();
    void layout_data();
    void layout();
    void ampersandIsLiteral();
    void hotTrack();
    void clickHandsTheResultFirst_data();
    void clickHandsTheResultFirst();
    void modalDialogClosesAfterTheClick();
    void dialogKeys_data();
    void dialogKeys();
    void windowOffersKeysToItsButtons();
    void menuItemStandsForTheButton();
    void dropDownMenuToggles();
};

void TestShapedButton::defaults() {
    TShapedButton b;
    // The caption font is bold, focus is never taken, and the background is not auto-filled, so
    // the parent shows through outside the shape.
    QCOMPARE(b.size(), QSize(70, 25));
    QCOMPARE(b.focusPolicy(), Qt::NoFocus);
    QVERIFY(!b.autoFillBackground());
    QCOMPARE(b.state(), TButtonState(sbUp | sbMouseOut));
    QCOMPARE(b.Color(), clGray);
    // Colours are packed with red in the low byte. For example, 11059910 is 0xA8C2C6, which is red
    // 198, green 194, blue 168, as the conversion test below checks.
    QCOMPARE(b.Color_Off(), 11059910);
    QCOMPARE(b.Color_Over(), 14805739);
    QCOMPARE(b.Color_Pressed(), 12568279);
    QCOMPARE(b.Color_Disabled(), 7303167);
    QCOMPARE(b.Color_HotTrack(), clBlue);
    QCOMPARE(b.FontColor(), clNavy);
    QVERIFY(b.font().bold());
    QCOMPARE(b.DownLevel(), 2);
    // 0x0A0A gives a corner ellipse 10 wide and 10 high.
    QCOMPARE(int(b.Rounding()), 0x0A0A);
    QCOMPARE(b.Spacing(), 2);
    QCOMPARE(b.GlyphNum(), 1);
    QCOMPARE(b.GlyphPos(), gpLeft);
    QCOMPARE(b.ModalResult(), 0);
    QVERIFY(!b.HotTrack() && !b.Transparent() && !b.HasGlyph() && !b.menuDropped());
    // A count below one is ignored, and the count stays 1.
    b.setGlyphNum(0);
    QCOMPARE(b.GlyphNum(), 1);
}

void TestShapedButton::colourConversion() {
    QCOMPARE(toQColor(11184810), QColor(170, 170, 170));
    QCOMPARE(toQColor(11059910), QColor(198, 194, 168));
    QCOMPARE(toQColor(clNavy), QColor(0, 0, 128));
    // The reverse direction: (255, 111, 111) packs to 0x6F6FFF, which is 7303167.
    QCOMPARE(fromQColor(QColor(255, 111, 111)), 7303167);
    // `clBtnFace` takes the application palette's button colour rather than a fixed value.
    QCOMPARE(toQColor(clBtnFace), QApplication::palette().color(QPalette::Button));
}

void TestShapedButton::looks_data() {
    QTest::addColumn<QString>("steps");
    QTest::addColumn<bool>("enabled");
    QTest::addColumn<int>("fill");
    QTest::addColumn<bool>("clicks");

    // The fill columns are the defaults: Color_Off at rest, Color_Over while hovered,
    // Color_Pressed while held, and Color_Disabled.
    QTest::newRow("at rest") << "" << true << 11059910 << false;
    QTest::newRow("pointer over") << "enter" << true << 14805739 << false;
    QTest::newRow("pressed") << "enter,press" << true << 12568279 << false;
    // Dragging out while held shows the resting colour, and coming back in shows the pressed
    // colour again.
    QTest::newRow("pressed, dragged out") << "enter,press,out" << true << 11059910 << false;
    QTest::newRow("dragged back in") << "enter,press,out,in" << true << 12568279 << false;
    // Only a left release inside the button emits `clicked`, and the pointer is then still over
    // it.
    QTest::newRow("released inside") << "enter,press,release" << true << 14805739 << true;
    // Releasing outside ends the press without a click.
    QTest::newRow("released outside") << "enter,press,out,releaseout" << true << 11059910 << false;
    // The right button does not press; the button stays in its hover look.
    QTest::newRow("right button") << "enter,rpress" << true << 14805739 << false;
    QTest::newRow("left again") << "enter,leave" << true << 11059910 << false;
    // A disabled button shows Color_Disabled while hovered, Color_Off when the pointer is away,
    // and never clicks.
    QTest::newRow("disabled, pointer over") << "enter" << false << 7303167 << false;
    QTest::newRow("disabled, pointer away") << "enter,leave" << false << 11059910 << false;
    QTest::newRow("disabled, pressed") << "enter,press,release" << false << 7303167 << false;
}

void TestShapedButton::looks() {
    QFETCH(QString, steps);
    QFETCH(bool, enabled);
    QFETCH(int, fill);
    QFETCH(bool, clicks);
    Host host;
    host.button->setEnabled(enabled);
    QSignalSpy clicked(host.button, &TShapedButton::clicked);
    drive(host.button, steps);
    // (35, 12) is the centre of the default 70 by 25 button.
    QCOMPARE(host.at(QPoint(35, 12)), toQColor(fill));
    QCOMPARE(clicked.count(), clicks ? 1 : 0);
}

void TestShapedButton::outline_data() {
    QTest::addColumn<bool>("pressed");
    QTest::addColumn<QRect>("face");
    QTest::addColumn<QList<QPoint>>("outlinePixels");
    QTest::addColumn<QList<QPoint>>("facePixels");
    QTest::addColumn<QList<QPoint>>("backgroundPixels");

    // As corners of a rectangle with exclusive right and bottom edges: (0, 0)-(69, 26) up,
    // (1, 1)-(70, 27) down.
    QTest::newRow("up") << false << QRect(QPoint(0, 0), QPoint(68, 25))
                        << QList<QPoint>{{0, 0}, {68, 0}, {0, 25}, {68, 25}}
                        << QList<QPoint>{{1, 1}, {67, 24}}
                        << QList<QPoint>{{69, 0}, {0, 26}, {69, 26}};
    // Pressing moves the face by DownLevel, one pixel here, down and to the right. This frees
    // column 0 and row 0 and fills column 69 and row 26.
    QTest::newRow("down") << true << QRect(QPoint(1, 1), QPoint(69, 26))
                          << QList<QPoint>{{1, 1}, {69, 1}, {1, 26}, {69, 26}}
                          << QList<QPoint>{{2, 2}, {68, 25}}
                          << QList<QPoint>{{0, 0}, {1, 0}, {0, 1}, {70, 27}};
}

// 70 by 27 with DownLevel 1: the outline keeps its size and moves by one pixel.
void TestShapedButton::outline() {
    QFETCH(bool, pressed);
    QFETCH(QRect, face);
    QFETCH(QList<QPoint>, outlinePixels);
    QFETCH(QList<QPoint>, facePixels);
    QFETCH(QList<QPoint>, backgroundPixels);
    Host host;
    TShapedButton* b = host.button;
    // Rounding 0 keeps the corners square, so the corner pixels belong to the outline. The outline
    // takes the red set by `setColor`.
    b->setGeometry(0, 0, 70, 27);
    b->setDownLevel(1);
    b->setRounding(0);
    b->setColor(clRed);
    if (pressed) {
        drive(b, QStringLiteral("enter,press"));
    }
    const QImage image = host.grab();
    // Inside the outline, the face takes the fill of the current state.
    const QColor fill = toQColor(pressed ? b->Color_Pressed() : b->Color_Off());
    for (const QPoint& p : outlinePixels) {
        QCOMPARE(image.pixelColor(p), QColor(255, 0, 0));
    }
    for (const QPoint& p : facePixels) {
        QCOMPARE(image.pixelColor(p), fill);
    }
    for (const QPoint& p : backgroundPixels) {
        QCOMPARE(image.pixelColor(p), kBackground);
    }
    // `lastLayout()` records the rectangle the last paint used, so geometry can be checked apart
    // from pixels.
    QCOMPARE(b->lastLayout().face, face);
}

// The low byte is the corner ellipse's width, the high byte its height; outside it the parent
// shows through.
void TestShapedButton::roundingBytes() {
    const QRect face(0, 0, 70, 40);
    // Counts the leading rows whose span starts right of column 0, that is, the rows bent by the
    // top corner.
    const auto cornerRows = [](const std::vector<RowSpan>& rows) {
        int count = 0;
        while (count < int(rows.size()) && rows[count].left > 0) {
            ++count;
        }
        return count;
    };
    // Each row of the 40-high face gets one span. Width 4 and height 20 make a narrow, tall
    // corner; the reverse makes a wide, short one.
    const std::vector<RowSpan> tall = roundedRows(face, 4, 20);
    const std::vector<RowSpan> wide = roundedRows(face, 20, 4);
    QCOMPARE(int(tall.size()), 40);
    // The tall corner barely indents the top row but bends several rows. The wide corner indents
    // the top row more but bends at most two rows.
    QVERIFY(tall[0].left <= 2 && cornerRows(tall) >= 3 && cornerRows(tall) <= 10);
    QVERIFY(wide[0].left >= 3 && wide[0].left <= 10 && cornerRows(wide) <= 2);
    // The right edge mirrors the left (69 is the last column), and the bottom row mirrors the top.
    QCOMPARE(tall[0].right, 69 - tall[0].left);
    QCOMPARE(tall[39].left, tall[0].left);
    const std::vector<RowSpan> square = roundedRows(face, 0, 0);
    QCOMPARE(square[0].left, 0);
    QCOMPARE(square[0].right, 69);

    Host host;
    TShapedButton* b = host.button;
    b->setGeometry(0, 0, 70, 40);
    b->setColor(clRed);
    // 0x1404 gives width 4 (low byte) and height 20 (0x14, high byte), the same corner as `tall`
    // above.
    b->setRounding(0x1404);
    QImage image = host.grab();
    QCOMPARE(image.pixelColor(QPoint(0, 0)), kBackground);
    // Row 15 lies past the bent rows, which number at most 10, so its first column is outline
    // again.
    QCOMPARE(image.pixelColor(QPoint(0, 15)), QColor(255, 0, 0));
    QCOMPARE(image.pixelColor(QPoint(tall[0].left, 0)), QColor(255, 0, 0));
    b->setRounding(0);
    image = host.grab();
    // With square corners the corner pixel is painted.
    QCOMPARE(image.pixelColor(QPoint(0, 0)), QColor(255, 0, 0));
}

void TestShapedButton::frames_data() {
    QTest::addColumn<int>("stripWidth");
    QTest::addColumn<int>("glyphNum");
    QTest::addColumn<int>("index");
    QTest::addColumn<int>("frameWidth");
    QTest::addColumn<int>("firstColumn");

    // The frame width is the strip width divided by the count, rounded down. 37 wide with 2 frames
    // gives two 18-wide frames, and the last column is never used.
    QTest::newRow("36 wide, frame 0") << 36 << 2 << 0 << 18 << 0;
    QTest::newRow("36 wide, frame 1") << 36 << 2 << 1 << 18 << 18;
    QTest::newRow("37 wide, frame 0") << 37 << 2 << 0 << 18 << 0;
    QTest::newRow("37 wide, frame 1") << 37 << 2 << 1 << 18 << 18;
    // With one image, the whole strip is the frame, even when index 1 is asked for.
    QTest::newRow("one image") << 37 << 1 << 1 << 37 << 0;
    // A count of 0 is treated like one image.
    QTest::newRow("count below one") << 37 << 0 << 0 << 37 << 0;
    // 30 / 3 = 10, so frame 2 starts at column 20.
    QTest::newRow("three images") << 30 << 3 << 2 << 10 << 20;
}

void TestShapedButton::frames() {
    QFETCH(int, stripWidth);
    QFETCH(int, glyphNum);
    QFETCH(int, index);
    QFETCH(int, frameWidth);
    QFETCH(int, firstColumn);
    const QImage frame = extractFrame(columnStrip(stripWidth, 5), glyphNum, index);
    QCOMPARE(frame.size(), QSize(frameWidth, 5));
    for (int x = 0; x < frameWidth; ++x) {
        // The red channel holds the source column, so each pixel shows which column it was copied
        // from.
        QCOMPARE(qRed(frame.pixel(x, 4)), firstColumn + x);
    }
}

void TestShapedButton::disabledGlyph_data() {
    QTest::addColumn<bool>("enabled");
    QTest::addColumn<int>("glyphNum");
    QTest::addColumn<QColor>("left");
    QTest::addColumn<QColor>("right");

    const QColor red(255, 0, 0);
    const QColor blue(0, 0, 255);
    QTest::newRow("enabled: frame 0") << true << 2 << red << red;
    QTest::newRow("disabled: frame 1") << false << 2 << blue << blue;
    QTest::newRow("disabled, one image: whole strip") << false << 1 << red << blue;
}

void TestShapedButton::disabledGlyph() {
    QFETCH(bool, enabled);
    QFETCH(int, glyphNum);
    QFETCH(QColor, left);
    QFETCH(QColor, right);
    // Columns 0 to 9 are red and 10 to 19 are blue, one frame each when the count is 2.
    QImage strip(20, 8, QImage::Format_RGB32);
    strip.fill(QColor(0, 0, 255));
    for (int x = 0; x < 10; ++x) {
        for (int y = 0; y < 8; ++y) {
            strip.setPixelColor(x, y, QColor(255, 0, 0));
        }
    }
    Host host;
    TShapedButton* b = host.button;
    b->setGlyph(strip);
    b->setGlyphNum(glyphNum);
    b->setEnabled(enabled);
    const QImage image = host.grab();
    const QPoint at = b->lastLayout().glyphAt;
    // The glyph's width is its frame width, 10 for two frames or 20 for the whole strip.
    const int width = glyphNum == 1 ? 20 : 10;
    QCOMPARE(b->lastLayout().contentWidth, width);
    // Row 3 lies inside the 8-high glyph. The first and last columns show which frame was drawn.
    QCOMPARE(image.pixelColor(at + QPoint(0, 3)), left);
    QCOMPARE(image.pixelColor(at + QPoint(width - 1, 3)), right);
}

// The frame's bottom-left colour shows the face through.
void TestShapedButton::transparentGlyph() {
    // Magenta fills the strip, including its bottom-left pixel; only (5, 5) is black.
    QImage strip(10, 10, QImage::Format_RGB32);
    strip.fill(QColor(255, 0, 255));
    strip.setPixelColor(5, 5, QColor(0, 0, 0));
    Host host;
    TShapedButton* b = host.button;
    b->setGlyph(strip);
    QImage image = host.grab();
    QPoint at = b->lastLayout().glyphAt;
    // Without transparency, the magenta is painted as it is.
    QCOMPARE(image.pixelColor(at + QPoint(1, 1)), QColor(255, 0, 255));
    b->setTransparent(true);
    image = host.grab();
    at = b->lastLayout().glyphAt;
    // With transparency on, pixels of the bottom-left colour let the resting face colour through,
    // while the black pixel stays.
    QCOMPARE(image.pixelColor(at + QPoint(1, 1)), toQColor(b->Color_Off()));
    QCOMPARE(image.pixelColor(at + QPoint(5, 5)), QColor(0, 0, 0));
}

void TestShapedButton::layout_data() {
    QTest::addColumn<QSize>("frame");
    QTest::addColumn<int>("captionWidth");
    QTest::addColumn<int>("glyphPos");
    QTest::addColumn<bool>("pressed");
    QTest::addColumn<QPoint>("glyphAt");
    QTest::addColumn<QPoint>("textAt");

    // 70 by 25, text 13 high, Spacing 2, DownLevel 2.
    QTest::newRow("caption only") << QSize() << 30 << int(gpLeft) << false << QPoint()
                                  << QPoint(20, 6);
    // 35 - 31/2 = 20, so an odd width lands where 30 does.
    QTest::newRow("odd caption width")
        << QSize() << 31 << int(gpLeft) << false << QPoint() << QPoint(20, 6);
    // x = 35 - 8 = 27, y = 12 - 8 = 4.
    QTest::newRow("image only") << QSize(16, 16) << 0 << int(gpLeft) << false << QPoint(27, 4)
                                << QPoint();
    // 16 + 2 + 30 = 48 wide, so x = 35 - 24 = 11. The content is 20 high, starting at 12 - 10 = 2.
    // The text starts at 11 + 16 + 2 = 29, centred in that height at 2 + (20 - 13)/2 = 5.
    QTest::newRow("tall image left")
        << QSize(16, 20) << 30 << int(gpLeft) << false << QPoint(11, 2) << QPoint(29, 5);
    // The order is reversed: the text starts at 11, the glyph at 11 + 30 + 2 = 43.
    QTest::newRow("tall image right")
        << QSize(16, 20) << 30 << int(gpRight) << false << QPoint(43, 2) << QPoint(11, 5);
    // Same as "tall image left", moved by DownLevel 2 in both directions.
    QTest::newRow("pressed") << QSize(16, 20) << 30 << int(gpLeft) << true << QPoint(13, 4)
                             << QPoint(31, 7);
    QTest::newRow("image only, right")
        << QSize(16, 16) << 0 << int(gpRight) << false << QPoint(45, 4) << QPoint();
    // 35 - 91/2 = -10. The text is not kept inside the button.
    QTest::newRow("wider than the button")
        << QSize() << 91 << int(gpLeft) << false << QPoint() << QPoint(-10, 6);
}

void TestShapedButton::layout() {
    QFETCH(QSize, frame);
    QFETCH(int, captionWidth);
    QFETCH(int, glyphPos);
    QFETCH(bool, pressed);
    QFETCH(QPoint, glyphAt);
    QFETCH(QPoint, textAt);
    ButtonLayoutInput in;
    in.size = QSize(70, 25);
    in.pressed = pressed;
    // An invalid QSize stands for a button without a glyph.
    in.hasGlyph = frame.isValid();
    in.frameSize = frame;
    in.glyphHeight = frame.isValid() ? frame.height() : 0;
    in.hasCaption = captionWidth > 0;
    in.captionWidth = captionWidth;
    in.textHeight = in.hasCaption ? 13 : 0;
    in.glyphPos = TGlyphPos(glyphPos);
    const ButtonLayout out = layoutButton(in);
    // Only the parts present are compared; the other expected point is a placeholder.
    if (in.hasGlyph) {
        QCOMPARE(out.glyphAt, glyphAt);
    }
    if (in.hasCaption) {
        QCOMPARE(out.textAt, textAt);
    }
}

void TestShapedButton::ampersandIsLiteral() {
    Host host;
    TShapedButton* b = host.button;
    b->setCaption(QStringLiteral("&"));
    const QImage image = host.grab();
    const QFontMetrics metrics(b->font());
    // The content is exactly one '&' wide, so the ampersand is drawn as a character and not taken
    // as a mnemonic marker.
    QCOMPARE(b->lastLayout().contentWidth, metrics.horizontalAdvance(QLatin1Char('&')));
    const QRect box(b->lastLayout().textAt, QSize(b->lastLayout().contentWidth, metrics.height()));
    int inked = 0;
    for (int x = box.left(); x <= box.right(); ++x) {
        for (int y = box.top(); y <= box.bottom(); ++y) {
            // Counts pixels in the text box that differ from the face colour; more than a few
            // means the character was drawn.
            inked += image.pixelColor(x, y) != toQColor(b->Color_Off()) ? 1 : 0;
        }
    }
    QVERIFY(inked > 5);
}

void TestShapedButton::hotTrack() {
    Host host;
    TShapedButton* b = host.button;
    b->setHotTrack(true);
    b->setFontColor(clRed);
    QSignalSpy over(b, &TShapedButton::OnMouseOver);
    QSignalSpy out(b, &TShapedButton::OnMouseOut);
    // A repeated enter raises OnMouseOver once. While hovered, the font takes Color_HotTrack (blue
    // by default) and gets its own colour back on leave.
    drive(b, QStringLiteral("enter,enter"));
    QCOMPARE(b->FontColor(), clBlue);
    QCOMPARE(over.count(), 1);
    drive(b, QStringLiteral("leave,leave"));
    QCOMPARE(b->FontColor(), clRed);
    QCOMPARE(out.count(), 1);

    // With HotTrack off, the font colour stays, but OnMouseOver is still raised.
    b->setHotTrack(false);
    drive(b, QStringLiteral("enter"));
    QCOMPARE(b->FontColor(), clRed);
    QCOMPARE(over.count(), 2);
}

void TestShapedButton::clickHandsTheResultFirst_data() {
    QTest::addColumn<QString>("form");
    QTest::addColumn<int>("result");

    // Results 1 and 2 also stand for OK and Cancel in the key tests below. The "dialog" row uses a
    // QDialog that is shown but not run modally.
    QTest::newRow("holder, OK") << "holder" << 1;
    QTest::newRow("holder, none") << "holder" << 0;
    QTest::newRow("plain window, cancel") << "plain" << 2;
    QTest::newRow("plain window, none") << "plain" << 0;
    QTest::newRow("dialog not shown modally") << "dialog" << 1;
}

void TestShapedButton::clickHandsTheResultFirst() {
    QFETCH(QString, form);
    QFETCH(int, result);
    std::unique_ptr<QWidget> window;
    if (form == QLatin1String("holder")) {
        window = std::make_unique<HolderWindow>();
    } else if (form == QLatin1String("dialog")) {
        window = std::make_unique<QDialog>();
    } else {
        window = std::make_unique<QWidget>();
    }
    // Presetting 77 makes a result of 0 visible as a write.
    setFormModalResult(window.get(), 77);
    // The button sits inside a panel, so the result must reach the top-level window and not the
    // direct parent.
    auto* panel = new QWidget(window.get());
    auto* b = new TShapedButton(panel);
    b->setModalResult(result);
    int seen = -1;
    // Read while `clicked` is being handled: the form's result must already be set by then.
    connect(b, &TShapedButton::clicked, b, [&] { seen = formModalResult(window.get()); });
    window->show();
    drive(b, QStringLiteral("enter,press,release"));
    QCOMPARE(seen, result);
    QCOMPARE(formModalResult(window.get()), result);
    // No kind of window is closed by the click here, not even the dialog, since it was not run
    // modally.
    QVERIFY(window->isVisible());
}

// A dialog shown modally closes once the click has been handled, not before; result 0 keeps
// it open.
void TestShapedButton::modalDialogClosesAfterTheClick() {
    QDialog dialog;
    auto* none = new TShapedButton(&dialog);
    auto* ok = new TShapedButton(&dialog);
    ok->setModalResult(mrOk);
    bool visibleInHandler = false;
    connect(ok, &TShapedButton::clicked, &dialog,
            [&] { visibleInHandler = dialog.isVisible() && dialog.result() == mrOk; });
    bool openAfterNone = false;
    // A zero-delay timer fires inside `exec`'s event loop, after the dialog is up.
    QTimer::singleShot(0, &dialog, [&] {
        // Result 0 must leave the modal dialog open.
        none->Click();
        openAfterNone = dialog.isVisible();
        ok->Click();
    });
    // `exec` returns the OK button's result.
    QCOMPARE(dialog.exec(), mrOk);
    QVERIFY(openAfterNone);
    QVERIFY(visibleInHandler);
}

void TestShapedButton::dialogKeys_data() {
    QTest::addColumn<int>("key");
    QTest::addColumn<int>("modifiers");
    QTest::addColumn<int>("result");
    QTest::addColumn<bool>("enabled");
    QTest::addColumn<bool>("hidden");
    QTest::addColumn<bool>("handled");

    const int none = Qt::NoModifier;
    // Enter, or keypad Enter with KeypadModifier, goes to a button whose result is 1. Esc goes to
    // one whose result is 2.
    QTest::newRow("Enter, OK") << int(Qt::Key_Return) << none << 1 << true << false << true;
    QTest::newRow("keypad Enter, OK")
        << int(Qt::Key_Enter) << int(Qt::KeypadModifier) << 1 << true << false << true;
    QTest::newRow("Esc, cancel") << int(Qt::Key_Escape) << none << 2 << true << false << true;
    // A key goes only to its own result: Enter skips a Cancel button, and Esc skips an OK button.
    QTest::newRow("Enter, cancel") << int(Qt::Key_Return) << none << 2 << true << false << false;
    QTest::newRow("Enter, none") << int(Qt::Key_Return) << none << 0 << true << false << false;
    QTest::newRow("Esc, OK") << int(Qt::Key_Escape) << none << 1 << true << false << false;
    // Any of Ctrl, Shift or Alt makes the key not a dialog key.
    QTest::newRow("Ctrl+Enter") << int(Qt::Key_Return) << int(Qt::ControlModifier) << 1 << true
                                << false << false;
    QTest::newRow("Shift+Enter") << int(Qt::Key_Return) << int(Qt::ShiftModifier) << 1 << true
                                 << false << false;
    QTest::newRow("Alt+Enter") << int(Qt::Key_Return) << int(Qt::AltModifier) << 1 << true << false
                               << false;
    QTest::newRow("Alt+Esc") << int(Qt::Key_Escape) << int(Qt::AltModifier) << 2 << true << false
                             << false;
    // Disabled or hidden buttons and the space bar decline.
    QTest::newRow("disabled") << int(Qt::Key_Return) << none << 1 << false << false << false;
    QTest::newRow("hidden") << int(Qt::Key_Return) << none << 1 << true << true << false;
    QTest::newRow("space") << int(Qt::Key_Space) << none << 1 << true << false << false;
}

// The button's own visibility decides, not its parents' (the window here is never shown).
void TestShapedButton::dialogKeys() {
    QFETCH(int, key);
    QFETCH(int, modifiers);
    QFETCH(int, result);
    QFETCH(bool, enabled);
    QFETCH(bool, hidden);
    QFETCH(bool, handled);
    QWidget window;
    auto* b = new TShapedButton(&window);
    b->setModalResult(result);
    b->setEnabled(enabled);
    b->setHidden(hidden);
    QSignalSpy clicked(b, &TShapedButton::clicked);
    // `DialogKey` reports whether it took the key. Taking it clicks once and writes the result to
    // the form.
    QCOMPARE(b->DialogKey(key, Qt::KeyboardModifiers(modifiers)), handled);
    QCOMPARE(clicked.count(), handled ? 1 : 0);
    // A declined key leaves the form's result at 0.
    QCOMPARE(formModalResult(&window), handled ? result : 0);
}

// Keys pressed anywhere in a window, also in a line edit that lets Enter pass, reach the first
// button that takes them.
void TestShapedButton::windowOffersKeysToItsButtons() {
    QWidget window;
    auto* edit = new QLineEdit(&window);
    edit->setObjectName(QStringLiteral("edit"));
    auto* panel = new QWidget(&window);
    // The Cancel button sits one level down, inside a panel, and must still be reached.
    auto* cancel = new TShapedButton(panel);
    cancel->setModalResult(mrCancel);
    auto* ok = new TShapedButton(&window);
    ok->setModalResult(mrOk);
    auto* okToo = new TShapedButton(&window);
    okToo->setModalResult(mrOk);
    QSignalSpy cancelled(cancel, &TShapedButton::clicked);
    QSignalSpy accepted(ok, &TShapedButton::clicked);
    QSignalSpy acceptedToo(okToo, &TShapedButton::clicked);

    // Esc sent to the window finds the Cancel button.
    QTest::keyClick(&window, Qt::Key_Escape);
    QCOMPARE(cancelled.count(), 1);
    // Enter typed in the line edit goes to the first OK button, and the second OK button gets
    // nothing.
    QTest::keyClick(edit, Qt::Key_Return);
    QCOMPARE(accepted.count(), 1);
    QCOMPARE(acceptedToo.count(), 0);
    // Ctrl+Enter is ignored.
    QTest::keyClick(edit, Qt::Key_Return, Qt::ControlModifier);
    QCOMPARE(accepted.count(), 1);
    // With the first OK button disabled, the key passes to the next one.
    ok->setEnabled(false);
    QTest::keyClick(&window, Qt::Key_Enter);
    QCOMPARE(acceptedToo.count(), 1);
    QCOMPARE(formModalResult(&window), mrOk);
}

void TestShapedButton::menuItemStandsForTheButton() {
    QWidget window;
    auto* b = new TShapedButton(&window);
    auto* item = new QAction(QStringLiteral("&Журнал"), &window);
    item->setStatusTip(QStringLiteral("hint"));
    item->setEnabled(false);
    // The button copies the item's text (keeping '&'), its status tip as tooltip, and its enabled
    // state.
    b->setMenuItem(item);
    QCOMPARE(b->Caption(), QStringLiteral("&Журнал"));
    QCOMPARE(b->toolTip(), QStringLiteral("hint"));
    QVERIFY(!b->isEnabled());

    // Later changes of the item are not followed.
    item->setEnabled(true);
    item->setText(QStringLiteral("x"));
    QVERIFY(!b->isEnabled());
    QCOMPARE(b->Caption(), QStringLiteral("&Журнал"));

    QSignalSpy triggered(item, &QAction::triggered);
    QSignalSpy clicked(b, &TShapedButton::clicked);
    // While an item is set, a click triggers the item instead of emitting `clicked`.
    b->Click();
    QCOMPARE(triggered.count(), 1);
    QCOMPARE(clicked.count(), 0);

    // Deleting the item clears the link, so clicks emit `clicked` again. The copied caption stays.
    delete item;
    QCOMPARE(b->MenuItem(), nullptr);
    b->Click();
    QCOMPARE(clicked.count(), 1);
    QCOMPARE(b->Caption(), QStringLiteral("&Журнал"));
}

void TestShapedButton::dropDownMenuToggles() {
    QWidget window;
    window.show();
    auto* b = new TShapedButton(&window);
    auto* menu = new QMenu(&window);
    menu->addAction(QStringLiteral("one"));
    auto* item = new QAction(QStringLiteral("item"), &window);
    b->setMenuItem(item);
    b->setDropDownMenu(menu);
    QSignalSpy clicked(b, &TShapedButton::clicked);
    QSignalSpy triggered(item, &QAction::triggered);

    // A drop-down menu comes before the item: a click opens the menu and triggers nothing.
    b->Click();
    QVERIFY(b->menuDropped());
    QVERIFY(menu->isVisible());
    // A second click closes it.
    b->Click();
    QVERIFY(!b->menuDropped());
    QVERIFY(!menu->isVisible());
    // Closed some other way, the menu opens again on the next click.
    b->Click();
    // Hiding the menu directly resets the dropped state, so the next click opens it rather than
    // closing it.
    menu->hide();
    QVERIFY(!b->menuDropped());
    b->Click();
    QVERIFY(menu->isVisible());
    QCOMPARE(clicked.count(), 0);
    QCOMPARE(triggered.count(), 0);

    // Once the menu is deleted, a click triggers the item. Once the item is gone too, the click
    // emits `clicked`.
    delete menu;
    QCOMPARE(b->DropDownMenu(), nullptr);
    b->Click();
    QCOMPARE(triggered.count(), 1);
    delete item;
    b->Click();
    QCOMPARE(clicked.count(), 1);
}

// Widgets need a full QApplication, so this test uses `QTEST_MAIN` rather than the GUI-less main.
QTEST_MAIN(TestShapedButton)
#include "tst_shapedbutton.moc"
