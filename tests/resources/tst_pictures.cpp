// SPDX-License-Identifier: GPL-3.0-or-later
#include "pictures/pictures.h"

#include <QGuiApplication>
#include <QTest>

using namespace korvanel;

namespace {

// Background key colours used by some strips and glyphs; a pixel of exactly this value counts as
// background.
constexpr QRgb kOlive = 0xff808000;
constexpr QRgb kSilver = 0xffc0c0c0;
constexpr QRgb kNoKey = 0;  // a real alpha channel

// How much of the picture is drawn, not background.
double drawnShare(const QImage& image, QRgb key) {
    // A pixel counts as drawn when it has any alpha (under kNoKey) or differs from the key; the
    // bool adds 0 or 1. For example, 64 drawn pixels in a 16×16 image give 64/256 = 0.25.
    int drawn = 0;
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x) {
            const QRgb pixel = image.pixel(x, y);
            drawn += key == kNoKey ? qAlpha(pixel) > 0 : pixel != key;
        }
    }
    return double(drawn) / (image.width() * image.height());
}

}  // namespace

class TestPictures : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void sizesAndBackground_data();
    void sizesAndBackground();
    void everyCellOfAStripIsDrawn_data();
    void everyCellOfAStripIsDrawn();
    void disabledFrameIsGrey();
    void sliceStripMakesTheKeyTransparent();
    void iconsCarryBothSizes();
};

// Each row names a picture, the size it must have and the colour marking its background; kNoKey
// rows rely on transparency instead.
void TestPictures::sizesAndBackground_data() {
    QTest::addColumn<QString>("name");
    QTest::addColumn<QSize>("size");
    QTest::addColumn<QRgb>("key");
    const QRgb fuchsia = pictures::kFuchsia;
    QTest::newRow("Items") << "Items" << QSize(80, 16) << fuchsia;
    QTest::newRow("LgItems") << "LgItems" << QSize(80, 16) << fuchsia;
    QTest::newRow("EAR") << "EAR" << QSize(32, 32) << kNoKey;
    QTest::newRow("EAR16") << "EAR16" << QSize(16, 16) << kNoKey;
    QTest::newRow("STOP") << "STOP" << QSize(32, 32) << kNoKey;
    QTest::newRow("STOP16") << "STOP16" << QSize(16, 16) << kNoKey;
    QTest::newRow("BULB_OFF") << "BULB_OFF" << QSize(32, 32) << kNoKey;
    QTest::newRow("BULB_OFF16") << "BULB_OFF16" << QSize(16, 16) << kNoKey;
    QTest::newRow("BULB_ON") << "BULB_ON" << QSize(32, 32) << kNoKey;
    QTest::newRow("BULB_ON16") << "BULB_ON16" << QSize(16, 16) << kNoKey;
    QTest::newRow("korvanel") << "korvanel" << QSize(32, 32) << kNoKey;
    QTest::newRow("korvanel16") << "korvanel16" << QSize(16, 16) << kNoKey;
    QTest::newRow("logo") << "logo" << QSize(84, 42) << kNoKey;
    QTest::newRow("glyph_ok") << "glyph_ok" << QSize(36, 18) << kOlive;
    QTest::newRow("glyph_cancel") << "glyph_cancel" << QSize(36, 18) << kOlive;
    QTest::newRow("glyph_logview") << "glyph_logview" << QSize(32, 16) << kOlive;
    QTest::newRow("glyph_folder") << "glyph_folder" << QSize(16, 16) << kSilver;
    QTest::newRow("glyph_speaker") << "glyph_speaker" << QSize(16, 16) << fuchsia;
}

void TestPictures::sizesAndBackground() {
    QFETCH(QString, name);
    QFETCH(QSize, size);
    QFETCH(QRgb, key);
    // A null image means the file for that name could not be loaded; the message shows the path
    // that was tried.
    const QImage image(pictures::path(name));
    QVERIFY2(!image.isNull(), qPrintable(pictures::path(name)));
    QCOMPARE(image.size(), size);
    // The buttons take their transparent colour from the bottom-left pixel; the image
    // lists are told it. Either way the corners must be background.
    const QList<QPoint> corners{{0, 0},
                                {size.width() - 1, 0},
                                {0, size.height() - 1},
                                {size.width() - 1, size.height() - 1}};
    for (const QPoint& corner : corners) {
        const QRgb pixel = image.pixel(corner);
        // Alpha pictures need fully transparent corners; keyed pictures need the exact key colour
        // there.
        if (key == kNoKey) {
            QCOMPARE(qAlpha(pixel), 0);
        } else {
            QCOMPARE(pixel, key);
        }
    }
    // More than 15% of all pixels must be drawn, which rejects a picture that is blank or nearly
    // so.
    QVERIFY2(drawnShare(image, key) > 0.15, "the picture is (almost) empty");
}

// Strips are cut into equally wide cells of full height, starting at x = 0.
void TestPictures::everyCellOfAStripIsDrawn_data() {
    QTest::addColumn<QString>("name");
    QTest::addColumn<int>("cellWidth");
    QTest::addColumn<QRgb>("key");
    QTest::newRow("Items") << "Items" << 16 << pictures::kFuchsia;
    QTest::newRow("LgItems") << "LgItems" << 16 << pictures::kFuchsia;
    QTest::newRow("glyph_ok") << "glyph_ok" << 18 << kOlive;
    QTest::newRow("glyph_cancel") << "glyph_cancel" << 18 << kOlive;
    QTest::newRow("glyph_logview") << "glyph_logview" << 16 << kOlive;
}

void TestPictures::everyCellOfAStripIsDrawn() {
    QFETCH(QString, name);
    QFETCH(int, cellWidth);
    QFETCH(QRgb, key);
    const QImage strip(pictures::path(name));
    QList<QImage> cells;
    // Each cell must be more than 10% drawn and differ from every earlier cell. Items, 80 wide
    // with 16-wide cells, gives five cells at x = 0, 16, 32, 48 and 64; glyph_ok, 36 wide with
    // 18-wide cells, gives two.
    for (int x = 0; x < strip.width(); x += cellWidth) {
        const QImage cell = strip.copy(x, 0, cellWidth, strip.height());
        QVERIFY2(drawnShare(cell, key) > 0.1, qPrintable(QStringLiteral("cell at %1").arg(x)));
        for (const QImage& other : cells) {
            QVERIFY2(other != cell, "two cells are the same picture");
        }
        cells << cell;
    }
}

// The second 18-pixel cell of glyph_ok is the disabled frame. Every pixel that is not background
// must have equal red, green and blue, and at least one must have a red of 128.
void TestPictures::disabledFrameIsGrey() {
    const QImage strip(pictures::path(QStringLiteral("glyph_ok")));
    const QImage disabled = strip.copy(18, 0, 18, 18);
    bool sawGrey = false;
    for (int y = 0; y < 18; ++y) {
        for (int x = 0; x < 18; ++x) {
            const QRgb pixel = disabled.pixel(x, y);
            if (pixel == kOlive) {
                continue;
            }
            QCOMPARE(qRed(pixel), qGreen(pixel));  // no colour left: grey or white
            QCOMPARE(qGreen(pixel), qBlue(pixel));
            // Once one such pixel is seen the flag stays true for the rest of the loop.
            sawGrey = sawGrey || qRed(pixel) == 128;
        }
    }
    QVERIFY(sawGrey);
}

// A 40×16 fuchsia strip has one dark pixel at (20,5) and is sliced into 16-wide cells. That pixel
// lands in the second cell at x = 20 − 16 = 4.
void TestPictures::sliceStripMakesTheKeyTransparent() {
    QImage strip(40, 16, QImage::Format_RGB32);
    strip.fill(pictures::kFuchsia);
    strip.setPixel(20, 5, qRgb(1, 2, 3));
    const QList<QImage> cells = pictures::sliceStrip(strip, 16, pictures::kFuchsia);
    QCOMPARE(cells.size(), 2);  // the last 8 columns are no whole cell
    // A key pixel comes back as 0, transparent black, not merely with its alpha cleared.
    QCOMPARE(cells.at(0).pixel(0, 0), 0u);
    QCOMPARE(cells.at(1).pixel(4, 5), qRgb(1, 2, 3));
    // The key pixel beside the dark one, at (5,5), is transparent too, so only the exact key
    // colour is replaced.
    QCOMPARE(qAlpha(cells.at(1).pixel(5, 5)), 0);
    // A cell width of zero yields no cells at all rather than an endless loop.
    QVERIFY(pictures::sliceStrip(strip, 0, pictures::kFuchsia).isEmpty());
}

// Each tray and program icon must offer both the 16 and 32 pixel sizes. An unknown name gives a
// null icon rather than a placeholder.
void TestPictures::iconsCarryBothSizes() {
    for (const char* name : {"EAR", "STOP", "BULB_OFF", "BULB_ON", "korvanel"}) {
        const QIcon icon = pictures::icon(QString::fromLatin1(name));
        QVERIFY2(!icon.isNull(), name);
        const QList<QSize> sizes = icon.availableSizes();
        QVERIFY2(sizes.contains(QSize(16, 16)) && sizes.contains(QSize(32, 32)), name);
    }
    QVERIFY(pictures::icon(QStringLiteral("no such picture")).isNull());
}

QTEST_MAIN(TestPictures)
#include "tst_pictures.moc"
