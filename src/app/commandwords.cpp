#include "app/commandwords.h"

namespace korvanel::app {

QByteArray asciiLower(const QByteArray& word) {
    QByteArray lowered = word;
    for (char& c : lowered) {
        if (c >= 'A' && c <= 'Z') {
            c = static_cast<char>(c - 'A' + 'a');
        }
    }
    return lowered;
}

CommandWord lookupCommandWord(const QByteArray& loweredWord) {
    for (qint32 i = 0; i < qint32(std::size(SwitchWords)); ++i) {
        if (loweredWord == SwitchWords[i]) {
            return {WM_SWITCHPORT, i + 1};
        }
    }
    for (qint32 i = 0; i < qint32(std::size(CommandWords)); ++i) {
        if (loweredWord == CommandWords[i]) {
            return {WM_REMOTECMD, i};
        }
    }
    return {};
}

QString windowsName(int platformId, int major, int minor) {
    int index = 0;
    if (platformId == 1 && major == 4) {
        index = minor == 0 ? 1 : minor == 10 ? 2 : minor == 90 ? 3 : 0;
    } else if (platformId == 2) {
        if (major == 4) {
            index = 4;
        } else if (major == 5) {
            index = minor == 0 ? 5 : minor == 1 ? 6 : 4;
        }
    }
    return QString::fromLatin1(WindowsNames[index]);
}

}  // namespace korvanel::app
