// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// The main window's parts are its own; tests reach them the way a user's tools would, by
// their object names.

#include "app/traymenu.h"
#include "controls/shapedbutton.h"
#include "platform/trayicon.h"

#include <QAction>
#include <QApplication>
#include <QLabel>
#include <QTest>
#include <QWidget>

namespace korvanel::test {

template <class T>
T* part(const QObject& owner, const char* name) {
    T* found = owner.findChild<T*>(QString::fromLatin1(name));
    if (!found) {
        qFatal("no part named %s", name);
    }
    return found;
}

inline QAction* menuItem(const QObject& window, const char* name) {
    return part<QAction>(window, name);
}

inline platform::TrayIcon* trayIcon(const QObject& window) {
    return part<platform::TrayIcon>(window, "RxTrayIcon1");
}

inline app::TTrayMenu* trayMenu(const QObject& window) {
    return part<app::TTrayMenu>(window, "PopupMenu1");
}

inline QLabel* callerLabel(const QObject& window) {
    return part<QLabel>(window, "CallerLabel");
}

inline controls::TShapedButton* alarmButton(const QObject& window) {
    return part<controls::TShapedButton>(window, "SpeedButton1");
}

// A window of the program that exists now (shown or about to be), by its object name.
template <class T>
T* openWindow(const char* name) {
    const QWidgetList windows = QApplication::topLevelWidgets();
    for (QWidget* window : windows) {
        if (window->objectName() == QLatin1String(name)) {
            if (T* typed = qobject_cast<T*>(window)) {
                return typed;
            }
        }
    }
    return nullptr;
}

}  // namespace korvanel::test
