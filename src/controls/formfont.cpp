// SPDX-License-Identifier: GPL-3.0-or-later
#include "controls/formfont.h"

#include <QFontDatabase>
#include <QStringList>
#include <QWidget>

namespace korvanel::controls {

namespace {

// Arial and the faces made with its widths.
const QStringList kArialFaces{QStringLiteral("Liberation Sans"), QStringLiteral("Arimo"),
                              QStringLiteral("Arial")};
const QStringList kVerdanaFaces{QStringLiteral("Verdana"), QStringLiteral("DejaVu Sans")};

QFont faceAt(const QStringList& families, int pixelSize, bool bold) {
    QFont font;
    font.setFamilies(families);
    font.setPixelSize(pixelSize);
    font.setBold(bold);
    return font;
}

}  // namespace

QFont formFont(const QFont& base) {
    QFont font = base;
    // Arial's metrics are the designed ones; a condensed face is the next best fit.
    const QStringList fitting = kArialFaces + QStringList{QStringLiteral("DejaVu Sans Condensed")};
    for (const QString& family : fitting) {
        if (QFontDatabase::hasFamily(family)) {
            font.setFamilies({family});
            break;
        }
    }
    // 8 points on the 96-dpi screens the forms were laid out on; pixels, because the
    // forms' geometry is in pixels too.
    font.setPixelSize(11);
    return font;
}

QFont formFont(int pixelSize, bool bold) {
    QFont font = formFont();
    font.setPixelSize(pixelSize);
    font.setBold(bold);
    return font;
}

QFont arialFont(int pixelSize, bool bold) {
    return faceAt(kArialFaces, pixelSize, bold);
}

QFont verdanaFont(int pixelSize, bool bold) {
    return faceAt(kVerdanaFaces, pixelSize, bold);
}

void fitCaption(QWidget* control) {
    const int needed = control->sizeHint().width();
    if (needed > control->width()) {
        control->resize(needed, control->height());
    }
}

}  // namespace korvanel::controls
