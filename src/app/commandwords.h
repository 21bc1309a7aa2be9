#pragma once

#include <QByteArray>
#include <QString>
#include <QtGlobal>

namespace korvanel::app {

constexpr quint32 WM_USER = 0x0400;
constexpr quint32 WM_SWITCHPORT = WM_USER + 1;
constexpr quint32 WM_REMOTECMD = WM_USER + 2;

// Words of WM_SWITCHPORT, numbered from 1, and of WM_REMOTECMD, numbered from 0.
inline constexpr const char* SwitchWords[] = {"on", "off", "toggle"};
inline constexpr const char* CommandWords[] = {"about", "simulate", "stopsignal", "help"};

// Maps only A..Z to a..z; every other byte stays as it is.
QByteArray asciiLower(const QByteArray& word);

struct CommandWord {
    quint32 message = 0;  // 0 for a word in neither table
    qint32 wParam = 0;
    bool known() const { return message != 0; }
};
// Looks the already lower-cased word up in SwitchWords, then in CommandWords.
CommandWord lookupCommandWord(const QByteArray& loweredWord);

// The name of the start line "Программа запущена (Windows <name>)".
inline constexpr const char* WindowsNames[] = {"Unknown", "95", "98", "ME", "NT", "2000", "XP"};
QString windowsName(int platformId, int major, int minor);

}  // namespace korvanel::app
