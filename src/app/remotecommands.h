// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QString>
#include <QtGlobal>

namespace korvanel::app {

// Completes the request line of WM_SWITCHPORT, indexed by WParam 1..3.
inline constexpr const char* SwitchPrefixes[] = {"в", "вы", "пере"};

// "Поступил запрос на включение" and its kin; a WParam without a prefix gets a line that
// names the unknown code.
QString switchRequestLine(qint32 wParam);
// Whether WM_SWITCHPORT occupies the port: 1 yes, 3 when not listening, anything else no.
bool switchOccupies(qint32 wParam, bool listening);

}  // namespace korvanel::app
