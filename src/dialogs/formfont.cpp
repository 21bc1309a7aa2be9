#include "dialogs/formfont.h"

#include <QFontDatabase>
#include <QStringList>
#include <QWidget>

namespace korvanel::dialogs {

QFont formFont(const QFont& base) {
    QFont font = base;
    const QStringList narrow = {QStringLiteral("DejaVu Sans Condensed"),
                                QStringLiteral("Liberation Sans Narrow"),
                                QStringLiteral("Arial Narrow")};
    for (const QString& family : narrow) {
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
