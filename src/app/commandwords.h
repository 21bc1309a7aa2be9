// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// Plain C++: the messenger uses this before (and without) loading the toolkit.

#include <string>
#include <string_view>

namespace korvanel::app {

constexpr unsigned WM_USER = 0x0400;
constexpr unsigned WM_SWITCHPORT = WM_USER + 1;
constexpr unsigned WM_REMOTECMD = WM_USER + 2;

// Words of WM_SWITCHPORT, numbered from 1, and of WM_REMOTECMD, numbered from 0.
inline constexpr std::string_view SwitchWords[] = {"on", "off", "toggle"};
inline constexpr std::string_view CommandWords[] = {"about", "simulate", "stopsignal", "help",
                                                    "calls"};

// Maps only A..Z to a..z; every other byte stays as it is.
std::string asciiLower(std::string_view word);

struct CommandWord {
    unsigned message = 0;  // 0 for a word in neither table
    int wParam = 0;
    bool known() const { return message != 0; }
};
// Looks the already lower-cased word up in SwitchWords, then in CommandWords.
CommandWord lookupCommandWord(std::string_view loweredWord);

}  // namespace korvanel::app
