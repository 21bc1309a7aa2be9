// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QString>

namespace korvanel::dialogs {

// The filter of the program choice: "Программы|" + the extension list with every "." made
// "*." + "|Все документы|*.*". An empty list stands for ".exe;.com;.bat;.cmd".
QString programFilter(const QString& extensions);

}  // namespace korvanel::dialogs
