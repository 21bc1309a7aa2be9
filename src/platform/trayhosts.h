// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QObject>

#include <functional>
#include <memory>

namespace korvanel::platform {

// Whether the session has a notification area for the tray icon, and word when one comes:
// a StatusNotifier host on the session bus (what Wayland desktops and today's panels
// offer) or an X11 tray manager (the selection _NET_SYSTEM_TRAY_S<screen>). Qt decides
// once per process, when its first tray icon is made, whether it speaks StatusNotifier;
// it then never takes up a host that comes later. So the icon is made only once a host is
// here, and shown again when one (re)appears.
class TrayHosts : public QObject {
    Q_OBJECT
public:
    explicit TrayHosts(QObject* parent = nullptr);
    ~TrayHosts() override;

    // False where no host can ever come and nobody would see one (the offscreen platform):
    // nothing is watched there and present() stays false.
    bool watchable() const { return m_watchable; }
    // A host runs now, as far as has been heard: the StatusNotifier side is followed by
    // its signals, the X11 side is asked each time.
    bool present() const;
    // A StatusNotifier host, the kind the toolkit then speaks to, runs now.
    bool statusNotifierHost() const { return m_statusNotifierHost; }
    // Asks the StatusNotifier watcher whether it lists an item of this process: a host that
    // comes reads the items from there. The answer goes to `done` while `context` lives;
    // false when no watcher answers.
    void askItemListed(QObject* context, const std::function<void(bool)>& done) const;

Q_SIGNALS:
    // A host has come, or a new one has replaced the old.
    void appeared();

private:
    class StatusNotifierSide;
    class X11Side;

    void setStatusNotifierHost(bool present);

    bool m_watchable = false;
    bool m_statusNotifierHost = false;
    std::unique_ptr<StatusNotifierSide> m_statusNotifier;
    std::unique_ptr<X11Side> m_x11;
};

}  // namespace korvanel::platform
