// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/commandwords.h"

#include <iterator>

namespace korvanel::app {

// Works on a copy and changes only bytes 'A' to 'Z', so UTF-8 letters such as Cyrillic pass
// through unchanged and never match a table word.
std::string asciiLower(std::string_view word) {
    std::string lowered(word);
    for (char& c : lowered) {
        if (c >= 'A' && c <= 'Z') {
            c = static_cast<char>(c - 'A' + 'a');
        }
    }
    return lowered;
}

// Switch words come first and are numbered from 1, so "off" gives WM_SWITCHPORT with 2, while
// "stopsignal" gives WM_REMOTECMD with 2.
CommandWord lookupCommandWord(std::string_view loweredWord) {
    for (int i = 0; i < int(std::size(SwitchWords)); ++i) {
        if (loweredWord == SwitchWords[i]) {
            return {WM_SWITCHPORT, i + 1};
        }
    }
    for (int i = 0; i < int(std::size(CommandWords)); ++i) {
        if (loweredWord == CommandWords[i]) {
            return {WM_REMOTECMD, i};
        }
    }
    return {};
}

}  // namespace korvanel::app
