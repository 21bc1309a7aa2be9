#include "controls/formfont.h"

#include <QFontDatabase>
#include <QStringList>
#include <QWidget>

namespace korvanel::controls {

QFont formFont(const QFont& base) {
    QFont font = base;
    // Arial's metrics are the designed ones; a condensed face is the next best fit.
    const QStringList fitting = {QStringLiteral("Liberation Sans"), QStringLiteral("Arimo"),
                                 QStringLiteral("Arial"), QStringLiteral("DejaVu Sans Condensed")};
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

void fitCaption(QWidget* control) {
    const int needed = control->sizeHint().width();
    if (needed > control->width()) {
        control->resize(needed, control->height());
    }
}

}  // namespace korvanel::controls
