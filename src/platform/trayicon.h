// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QIcon>
#include <QList>
#include <QObject>
#include <QString>

class QMenu;
class QSystemTrayIcon;
class QTimer;

namespace korvanel::platform {

class TrayHosts;

// A picture for the tray with the name it was loaded by, so that what is shown can be told
// without looking at pixels.
struct TrayPicture {
    QIcon icon;
    QString name;
};

// The tray icon: a picture, a hint, a two-frame flashing, the left click and double click
// as signals, and the attached menu on the right click. It keeps all of its state where
// no tray host runs, so the state can be read there too, and enters the notification area
// when a host comes, also one that comes late or replaces another.
class TrayIcon : public QObject {
    Q_OBJECT
public:
    static constexpr int kAnimationIntervalMs = 300;

    explicit TrayIcon(QObject* parent = nullptr);
    ~TrayIcon() override;

    // The first picture puts the icon into the notification area.
    void setIcon(const TrayPicture& picture);
    QString iconName() const { return m_icon.name; }

    void setHint(const QString& hint);
    QString hint() const { return m_hint; }

    void setAnimationFrames(const QList<TrayPicture>& frames);
    // On: the frames in turn, one per interval, starting with the first. Off: the icon again.
    void setAnimated(bool on);
    bool animated() const { return m_animated; }
    int frame() const { return m_frame; }
    // The name of what the notification area shows now: a frame while flashing.
    QString shownName() const;

    void setMenu(QMenu* menu);
    bool visible() const { return m_visible; }

    // The session could show the icon but has no notification area now: nobody sees the
    // icon, its menu or its flashing. False where no area can ever be (offscreen).
    bool hostMissing() const;

Q_SIGNALS:
    void clicked();
    void doubleClicked();

private:
    void makeSystemIcon();
    void enterNotificationArea();
    void hostAppeared();
    void nextFrame();
    void show(const TrayPicture& picture);

    TrayHosts* m_hosts = nullptr;
    // Made once a host is there (see TrayHosts).
    QSystemTrayIcon* m_tray = nullptr;
    QTimer* m_timer = nullptr;
    QMenu* m_menu = nullptr;
    QIcon m_shown;
    TrayPicture m_icon;
    QList<TrayPicture> m_frames;
    QString m_hint;
    // The toolkit speaks StatusNotifier to the host, as it decided when the icon was made.
    bool m_statusNotifierItem = false;
    bool m_animated = false;
    bool m_visible = false;
    int m_frame = 0;
};

}  // namespace korvanel::platform
