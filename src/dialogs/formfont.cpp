#include "dialogs/formfont.h"

#include <QFontDatabase>
#include <QStringList>
#include <QWidget>

namespace korvanel::dialogs {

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
    font.setPointSize(8);
    return font;
}

void fitCaption(QWidget* control) {
    const int needed = control->sizeHint().width();
    if (needed > control->width()) {
        control->resize(needed, control->height());
    }
}

}  // namespace korvanel::dialogs
