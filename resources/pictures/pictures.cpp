// SPDX-License-Identifier: GPL-3.0-or-later
#include "pictures/pictures.h"

#include <QFile>

namespace korvanel::pictures {

QString path(const QString& name) {
    return QStringLiteral(":/pictures/") + name + QStringLiteral(".png");
}

QImage withTransparentColour(const QImage& image, QRgb transparent) {
    // Converting to ARGB32 lets each scan line be read as QRgb values, whatever format the picture
    // arrived in.
    QImage result = image.convertToFormat(QImage::Format_ARGB32);
    // The alpha byte is forced to opaque on both sides, so pixels are compared by colour alone. A
    // fuchsia pixel stored with any alpha matches kFuchsia.
    const QRgb key = transparent | 0xff000000u;
    for (int y = 0; y < result.height(); ++y) {
        auto* line = reinterpret_cast<QRgb*>(result.scanLine(y));
        for (int x = 0; x < result.width(); ++x) {
            if ((line[x] | 0xff000000u) == key) {
                // Zero is transparent black, so keyed pixels keep no colour.
                line[x] = 0;
            }
        }
    }
    return result;
}

QList<QImage> sliceStrip(const QImage& strip, int cellWidth, QRgb transparent) {
    QList<QImage> cells;
    if (cellWidth <= 0) {
        return cells;
    }
    const QImage clear = withTransparentColour(strip, transparent);
    // With a strip 100 wide and cells 32 wide, cells start at 0, 32 and 64. The last 4 columns are
    // not enough for a fourth cell.
    for (int x = 0; x + cellWidth <= clear.width(); x += cellWidth) {
        cells << clear.copy(x, 0, cellWidth, clear.height());
    }
    return cells;
}

QIcon icon(const QString& name) {
    QIcon result;
    // The 32 pixel file is added first, then the "16" one. Absent files are skipped, so a name
    // with neither file gives a null icon.
    for (const QString& file : {path(name), path(name + QStringLiteral("16"))}) {
        if (QFile::exists(file)) {
            result.addFile(file);
        }
    }
    return result;
}

}  // namespace korvanel::pictures
