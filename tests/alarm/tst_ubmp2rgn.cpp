// SPDX-License-Identifier: GPL-3.0-or-later
#include "alarm/ubmp2rgn.h"
#include "controls/colours.h"

#include <QBitmap>
#include <QRandomGenerator>
#include <QTest>

using namespace korvanel::alarm;
using korvanel::controls::rgbToTColor;

namespace {

// Tests BitmapToRegion, which turns a picture into a QRegion of its opaque pixels. A pixel is cut
// when each channel lies between the transparent key and the key plus the tolerance. The expected
// regions are built by hand, or for random noise taken from QBitmap's own mask-to-region. Through
// the optional RegionBuildStats the tests also check how many rectangles were made, how they were
// grouped into batches and how far the buffer grew.
const QRgb kWhite = qRgb(255, 255, 255);
const QRgb kBlack = qRgb(0, 0, 0);

// Compares pixels, not rectangles: the symmetric difference is empty only when both regions cover
// the same points, however each one is split up.
bool sameArea(const QRegion& a, const QRegion& b) {
    return (a ^ b).isEmpty();
}

// `count` one-pixel runs, 100 to a row of 200 pixels, on white.
QImage runs(int count) {
    // Rounds up to whole rows of 100, e.g. 101 runs need 2 rows; the max keeps the image one row
    // high when count is 0.
    const int rows = (count + 99) / 100;
    QImage image(200, std::max(rows, 1), QImage::Format_RGB32);
    image.fill(kWhite);
    for (int i = 0; i < count; ++i) {
        // Even columns only, so each black pixel is a run of its own with a white gap after it;
        // run 150 lands at x 100 on row 1.
        image.setPixel((i % 100) * 2, i / 100, kBlack);
    }
    return image;
}

// The same pixels as runs(count), each as a 1x1 rectangle.
QRegion runsRegion(int count) {
    QRegion region;
    for (int i = 0; i < count; ++i) {
        region += QRect((i % 100) * 2, i / 100, 1, 1);
    }
    return region;
}

}  // namespace

class TestBitmapToRegion : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void noBitmapNoRegion();
    void simplePictures_data();
    void simplePictures();
    void batchesAndCapacity_data();
    void batchesAndCapacity();
    void colourRanges_data();
    void colourRanges();
    void matchesAMaskOfNoise();
};

void TestBitmapToRegion::noBitmapNoRegion() {
    // A null image gives no region at all, not an empty one.
    QVERIFY(!BitmapToRegion(QImage(), rgbToTColor(255, 255, 255), 0).has_value());
}

void TestBitmapToRegion::simplePictures_data() {
    QTest::addColumn<QImage>("picture");
    QTest::addColumn<QRegion>("expected");
    QTest::addColumn<int>("rectangles");

    QImage white(7, 3, QImage::Format_RGB32);
    white.fill(kWhite);
    QTest::newRow("nothing opaque") << white << QRegion() << 0;

    QImage black(7, 3, QImage::Format_RGB32);
    black.fill(kBlack);
    // One rectangle per scanned row, so a 3-row solid picture counts 3 even though a single
    // rectangle would cover it.
    QTest::newRow("nothing transparent") << black << QRegion(0, 0, 7, 3) << 3;

    // Row 0: . X X . X ; row 1: X . . X X (ends opaque).
    QImage mixed(5, 2, QImage::Format_RGB32);
    mixed.fill(kWhite);
    for (const QPoint& p :
         {QPoint(1, 0), QPoint(2, 0), QPoint(4, 0), QPoint(0, 1), QPoint(3, 1), QPoint(4, 1)}) {
        mixed.setPixel(p, kBlack);
    }
    QRegion mixedRegion;
    mixedRegion += QRect(1, 0, 2, 1);
    mixedRegion += QRect(4, 0, 1, 1);
    mixedRegion += QRect(0, 1, 1, 1);
    mixedRegion += QRect(3, 1, 2, 1);
    // The last run in row 1 reaches the right edge, so it must be closed at the end of the row,
    // not at a white pixel.
    QTest::newRow("runs, row ending opaque") << mixed << mixedRegion << 4;

    // Any source format is read as 32-bit colour, whatever the alpha says.
    QImage indexed = mixed.convertToFormat(QImage::Format_Indexed8);
    QTest::newRow("indexed source") << indexed << mixedRegion << 4;
    // Only fully white pixels get alpha 0; the colour key still matches them, so the region is the
    // same as for the opaque picture.
    QImage clearWhite = mixed.convertToFormat(QImage::Format_ARGB32);
    for (int y = 0; y < clearWhite.height(); ++y) {
        for (int x = 0; x < clearWhite.width(); ++x) {
            if (clearWhite.pixel(x, y) == kWhite) {
                clearWhite.setPixel(x, y, qRgba(255, 255, 255, 0));
            }
        }
    }
    QTest::newRow("see-through white") << clearWhite << mixedRegion << 4;
}

void TestBitmapToRegion::simplePictures() {
    QFETCH(QImage, picture);
    QFETCH(QRegion, expected);
    QFETCH(int, rectangles);
    RegionBuildStats stats;
    // The key is white with zero tolerance, so only exact white is cut.
    const auto region = BitmapToRegion(picture, rgbToTColor(255, 255, 255), 0, &stats);
    QVERIFY(region.has_value());
    QVERIFY(sameArea(*region, expected));
    QCOMPARE(region->isEmpty(), expected.isEmpty());
    QCOMPARE(stats.rectangles(), rectangles);
    // A few rectangles fit in the first batch; none of these pictures should reach a second one.
    QCOMPARE(stats.batches.size(), std::size_t(1));
}

void TestBitmapToRegion::batchesAndCapacity_data() {
    QTest::addColumn<int>("count");
    QTest::addColumn<std::vector<int>>("batches");
    QTest::addColumn<int>("capacity");

    // Each run is one rectangle, so count is also the number of rectangles.
    QTest::newRow("100 fit") << 100 << std::vector<int>{100} << 100;
    // One run over the starting room of 100 makes the buffer grow to 200, still within one batch.
    QTest::newRow("101 grow once") << 101 << std::vector<int>{101} << 200;
    // A full batch of 2000 is handed on as soon as it fills, and the end of the picture then
    // closes an empty final batch.
    QTest::newRow("2000: one batch, empty final") << 2000 << std::vector<int>{2000, 0} << 2000;
    QTest::newRow("2001: batch of 2000, final of 1") << 2001 << std::vector<int>{2000, 1} << 2000;
    // 4050 rectangles fill two batches of 2000 and leave 50 for the last; capacity never goes
    // beyond 2000.
    QTest::newRow("4050") << 4050 << std::vector<int>{2000, 2000, 50} << 2000;
}

void TestBitmapToRegion::batchesAndCapacity() {
    QFETCH(int, count);
    QFETCH(std::vector<int>, batches);
    QFETCH(int, capacity);
    RegionBuildStats stats;
    const auto region = BitmapToRegion(runs(count), rgbToTColor(255, 255, 255), 0, &stats);
    QVERIFY(region.has_value());
    QCOMPARE(stats.batches, batches);
    QCOMPARE(stats.capacity, capacity);
    QVERIFY(sameArea(*region, runsRegion(count)));
}

void TestBitmapToRegion::colourRanges_data() {
    QTest::addColumn<uint>("transparent");
    QTest::addColumn<uint>("tolerance");
    QTest::addColumn<QRgb>("pixel");
    QTest::addColumn<bool>("cut");

    QTest::newRow("pure white cut") << uint(rgbToTColor(255, 255, 255)) << 0u << kWhite << true;
    QTest::newRow("almost white stays")
        << uint(rgbToTColor(255, 255, 255)) << 0u << qRgb(254, 255, 255) << false;
    QTest::newRow("red key cuts red")
        << uint(rgbToTColor(255, 0, 0)) << 0u << qRgb(255, 0, 0) << true;
    QTest::newRow("red key keeps blue")
        << uint(rgbToTColor(255, 0, 0)) << 0u << qRgb(0, 0, 255) << false;
    // The range runs upward from the key: 250 plus 10 would be 260, clamped to 255, so 255 is cut.
    QTest::newRow("top clamped at 255")
        << uint(rgbToTColor(250, 0, 0)) << uint(rgbToTColor(10, 0, 0)) << qRgb(255, 0, 0) << true;
    // 249 is under the key of 250; the tolerance is only added above the key, so the pixel stays.
    QTest::newRow("below the low end")
        << uint(rgbToTColor(250, 0, 0)) << uint(rgbToTColor(10, 0, 0)) << qRgb(249, 0, 0) << false;
    // Each channel has its own tolerance: 100+5, 100+6 and 100+7 are each at their channel's upper
    // limit, so the pixel is cut.
    QTest::newRow("within tolerance, all channels")
        << uint(rgbToTColor(100, 100, 100)) << uint(rgbToTColor(5, 6, 7)) << qRgb(105, 106, 107)
        << true;
    QTest::newRow("one channel above")
        << uint(rgbToTColor(100, 100, 100)) << uint(rgbToTColor(5, 6, 7)) << qRgb(105, 106, 108)
        << false;
    QTest::newRow("blue in the third byte")
        << uint(rgbToTColor(0, 0, 200)) << 0u << qRgb(0, 0, 200) << true;
}

void TestBitmapToRegion::colourRanges() {
    QFETCH(uint, transparent);
    QFETCH(uint, tolerance);
    QFETCH(QRgb, pixel);
    QFETCH(bool, cut);
    // Black around the pixel under test, wide enough for the block-wise and the single scan.
    QImage image(37, 2, QImage::Format_RGB32);
    image.fill(kBlack);
    // Everything starts opaque, and the pixels that should be cut are taken out one at a time.
    QRegion expected(0, 0, 37, 2);
    // Test pixels sit at the left, the middle and the last column of row 0, and once on row 1.
    for (const QPoint& p : {QPoint(3, 0), QPoint(20, 0), QPoint(36, 0), QPoint(17, 1)}) {
        image.setPixel(p, pixel);
        if (cut) {
            expected -= QRect(p, QSize(1, 1));
        }
    }
    // No stats pointer is passed, so this checks that the argument can be left out.
    const auto region = BitmapToRegion(image, transparent, tolerance);
    QVERIFY(region.has_value());
    QVERIFY(sameArea(*region, expected));
}

// Noise with runs across every batch boundary, against the platform's own mask-to-region.
void TestBitmapToRegion::matchesAMaskOfNoise() {
    // A fixed seed gives the same noise on every run, so a failure can be repeated.
    QRandomGenerator random(42);
    QImage noise(301, 41, QImage::Format_RGB32);
    for (int y = 0; y < noise.height(); ++y) {
        for (int x = 0; x < noise.width(); ++x) {
            noise.setPixel(x, y, random.bounded(2) != 0 ? kBlack : kWhite);
        }
    }
    RegionBuildStats stats;
    const auto region = BitmapToRegion(noise, rgbToTColor(255, 255, 255), 0, &stats);
    QVERIFY(region.has_value());
    // About half the pixels are black, which makes roughly three thousand single runs in 301x41,
    // more than one batch of 2000 can hold.
    QVERIFY(stats.batches.size() >= 2);
    // Black pixels are the bitmap's set pixels.
    const QBitmap mask = QBitmap::fromImage(noise, Qt::ThresholdDither);
    // QRegion built from a QBitmap covers its set pixels, so this checks the batched build against
    // an independent one.
    QVERIFY(sameArea(*region, QRegion(mask)));
}

QTEST_MAIN(TestBitmapToRegion)
#include "tst_ubmp2rgn.moc"
