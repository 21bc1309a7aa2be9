// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/translations.h"

#include <QCoreApplication>
#include <QLibraryInfo>
#include <QTranslator>

namespace korvanel::platform {

bool loadQtTranslations(const QLocale& locale) {
    QCoreApplication* application = QCoreApplication::instance();
    if (!application) {
        return false;
    }
    const QString folder = QLibraryInfo::path(QLibraryInfo::TranslationsPath);
    auto* translator = new QTranslator(application);
    // "qt" is the catalogue that gathers Qt's modules; QTranslator tries each of the
    // locale's languages in turn.
    if (translator->load(locale, QStringLiteral("qt"), QStringLiteral("_"), folder) ||
        translator->load(QLocale(QLocale::Russian, QLocale::Russia), QStringLiteral("qt"),
                         QStringLiteral("_"), folder)) {
        return QCoreApplication::installTranslator(translator);
    }
    delete translator;
    return false;
}

}  // namespace korvanel::platform
