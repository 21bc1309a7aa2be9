// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "testsupport.h"

#include <QString>

namespace korvanel::test {

// Starts the launcher of an installed tree (prefix/bin/korvanel) as a throw-away user and
// drives it through a toggle, a pretend call with a program bound to it, the answer, the help
// page and the end of the session. Fails the running test on any difference.
void exerciseInstalledProgram(const QString& prefix);

}  // namespace korvanel::test
