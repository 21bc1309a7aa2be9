#pragma once

#include <QString>

namespace korvanel::platform {

// Hands an address ("https://...", "mailto:...") or a local file to the desktop's handler
// for it, without waiting. A file that does not exist, an empty text or a desktop without
// a handler does nothing; the result says whether a handler took it.
bool openWithDesktop(const QString& target);

}  // namespace korvanel::platform
