// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QList>
#include <QObject>
#include <QPixmap>

class QAction;
class QWidget;

namespace korvanel::platform {
class TrayIcon;
}  // namespace korvanel::platform

namespace korvanel::app {

class TTrayMenu;

// The program's face in the notification area: the icon with its hint and flashing, the popup
// menu with its images and margin picture, and the default item a double click runs. The
// menu's commands leave it as signals; what they do is the main window's business.
class Tray : public QObject {
    Q_OBJECT
public:
    // The menu is a child of `owner`, so that it closes with the program's windows.
    explicit Tray(QWidget* owner);
    ~Tray() override;

    // The port in use ("Ждем звонка", the ear, N4 frees it) or free ("Порт свободен", the
    // stop sign, N4 takes it).
    void showPortLook(bool listening);
    void setHint(const QString& hint);
    // Missed calls the user has not looked at: a mark on the icon, in either look, and a
    // line in the hint while there are any.
    void setMissedCalls(int count);
    int missedCalls() const { return m_missed; }
    QString hint() const;
    QString iconName() const;
    void setFlashing(bool flashing);
    // "Просмотр журнала" is offered only while logging is on.
    void setLogViewEnabled(bool enabled);
    // Marks the item a double click runs (see dblClickDefaultItem).
    void applyDblClickDefault(int dblClickAction);
    // The settings dialog's "Просмотр журнала": as if the item had been chosen.
    void viewLog();
    // The session has no notification area now, so nobody sees the icon (see TrayIcon).
    bool hostMissing() const;

Q_SIGNALS:
    void callsRequested();       // "Звонки…"
    void viewLogRequested();     // N7
    void portSwitchRequested();  // N4
    void settingsRequested();    // N1
    void helpRequested();        // N8
    void aboutRequested();       // N5
    void exitRequested();        // N3
    // A left click on the icon.
    void clicked();

private:
    void createMenu(QWidget* owner);
    void runDefaultItem();

    TTrayMenu* PopupMenu1 = nullptr;
    QAction* N1 = nullptr;           // "Настроить"
    QAction* N2 = nullptr;           // separator
    QAction* N3 = nullptr;           // "Выход"
    QAction* N4 = nullptr;           // "Освободить ресурс"
    QAction* N5 = nullptr;           // "О программе"
    QAction* N6 = nullptr;           // separator
    QAction* N7 = nullptr;           // "Просмотр журнала"
    QAction* N8 = nullptr;           // "Помощь"
    QAction* m_callsItem = nullptr;  // "Звонки…"
    platform::TrayIcon* RxTrayIcon1 = nullptr;
    // Menu images 0..4, then "EAR" (5) and "STOP" (6).
    QList<QPixmap> ImageList1;
    QPixmap FMenuBack;
    void showIcon();
    void showHint();
    bool m_listening = false;
    bool m_lookShown = false;
    QString m_hint;
    int m_missed = 0;
};

}  // namespace korvanel::app
