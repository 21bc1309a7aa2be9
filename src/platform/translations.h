// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QLocale>

namespace korvanel::platform {

// Installs Qt's own translations (the buttons and texts of the standard dialogs) from the
// distribution's catalogues: those of the locale's languages, else Russian, the language of
// every text of the program itself. False when no catalogue could be found.
bool loadQtTranslations(const QLocale& locale = QLocale::system());

}  // namespace korvanel::platform
