// SPDX-License-Identifier: GPL-3.0-or-later
// Times BitmapToRegion against QRegion(QBitmap) on the alarm window's picture and on a picture
// of noise with many runs per row. Prints the median of several runs for each.

#include "alarm/alarmwindow.h"
#include "alarm/ubmp2rgn.h"
#include "controls/colours.h"

#include <QBitmap>
#include <QElapsedTimer>
#include <QGuiApplication>
#include <QRandomGenerator>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <vector>

using namespace korvanel::alarm;

namespace {

// Each of `runs` samples times `repeats` calls in a row and divides by `repeats`, so a fast call
// is not lost in the timer's resolution. The middle of the sorted samples is returned: with 15
// runs that is index 7, and with an even count such as 4 it is the upper middle, index 2.
double medianMs(int runs, int repeats, const std::function<void()>& work) {
    std::vector<double> times;
    for (int r = 0; r < runs; ++r) {
        QElapsedTimer timer;
        timer.start();
        for (int i = 0; i < repeats; ++i) {
            work();
        }
        times.push_back(static_cast<double>(timer.nsecsElapsed()) / 1e6 / repeats);
    }
    std::sort(times.begin(), times.end());
    return times[times.size() / 2];
}

void compare(const char* name, const QImage& picture, int runs, int repeats) {
    const COLORREF white = korvanel::controls::rgbToTColor(255, 255, 255);
    RegionBuildStats stats;
    // Built once with stats, to report how many rectangles and creation batches there are. The
    // timed runs below pass no stats, so the counting is not part of their time.
    const QRegion ours = *BitmapToRegion(picture, white, 0, &stats);
    // Threshold dithering turns each pixel into set or clear, with no dither pattern, so Qt's mask
    // can be compared with ours area for area.
    const QBitmap bitmap = QBitmap::fromImage(picture, Qt::ThresholdDither);
    const QRegion theirs(bitmap);
    // The XOR of two regions is empty only when they cover exactly the same pixels.
    const bool same = (ours ^ theirs).isEmpty();

    const double oursMs = medianMs(runs, repeats, [&] {
        const auto region = BitmapToRegion(picture, white, 0);
        Q_UNUSED(region);
    });
    const double theirsMs = medianMs(runs, repeats, [&] {
        const QRegion region(bitmap);
        Q_UNUSED(region);
    });
    // This includes building the mask, since BitmapToRegion starts from the QImage as well. It is
    // the fairer of the two ratios.
    const double theirsWithMaskMs = medianMs(runs, repeats, [&] {
        const QRegion region(QBitmap::fromImage(picture, Qt::ThresholdDither));
        Q_UNUSED(region);
    });
    std::printf("%s (%dx%d, %d rectangles in %zu creations, same area: %s)\n", name,
                picture.width(), picture.height(), stats.rectangles(), stats.batches.size(),
                same ? "yes" : "NO");
    std::printf("  BitmapToRegion                 %10.3f ms\n", oursMs);
    std::printf("  QRegion(QBitmap)               %10.3f ms   ratio ours/Qt %.2f\n", theirsMs,
                oursMs / theirsMs);
    std::printf("  QBitmap::fromImage + QRegion   %10.3f ms   ratio ours/Qt %.2f\n",
                theirsWithMaskMs, oursMs / theirsWithMaskMs);
}

}  // namespace

int main(int argc, char** argv) {
    // With no display, the offscreen platform lets the bench run anywhere. A platform the user has
    // set is kept.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) {
        qputenv("QT_QPA_PLATFORM", "offscreen");
    }
    // QBitmap needs a GUI application to exist.
    QGuiApplication app(argc, argv);

    // Converted so that all three pictures share the RGB32 format.
    compare("BACK", loadBackPicture().convertToFormat(QImage::Format_RGB32), 15, 200);

    QImage noise(2048, 2048, QImage::Format_RGB32);
    QRandomGenerator random(7);
    for (int y = 0; y < noise.height(); ++y) {
        auto* row = reinterpret_cast<QRgb*>(noise.scanLine(y));
        for (int x = 0; x < noise.width(); ++x) {
            // A fixed seed gives the same noise on every run. Each pixel is black or white at
            // random, so the runs are about two pixels long.
            row[x] = random.bounded(2) != 0 ? qRgb(0, 0, 0) : qRgb(255, 255, 255);
        }
    }
    // A 2048x2048 picture is slow enough that few runs and one repeat suffice.
    compare("noise", noise, 5, 1);

    // 1000 runs a row: every batch ends exactly at the end of a row.
    QImage stripes(2000, 2048, QImage::Format_RGB32);
    for (int y = 0; y < stripes.height(); ++y) {
        auto* row = reinterpret_cast<QRgb*>(stripes.scanLine(y));
        for (int x = 0; x < stripes.width(); ++x) {
            // Alternates every pixel, which makes 2000 pixels give 1000 black runs. y / 2 keeps
            // pairs of rows alike and flips the phase every two rows: rows 0 and 1 start black,
            // rows 2 and 3 start white.
            row[x] = (x + y / 2) % 2 == 0 ? qRgb(0, 0, 0) : qRgb(255, 255, 255);
        }
    }
    compare("stripes", stripes, 3, 1);
    return 0;
}
