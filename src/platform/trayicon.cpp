// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/trayicon.h"

#include "platform/plaintext.h"
#include "platform/trayhosts.h"

#include <QSystemTrayIcon>
#include <QTimer>

namespace korvanel::platform {

TrayIcon::TrayIcon(QObject* parent)
    : QObject(parent), m_hosts(new TrayHosts(this)), m_timer(new QTimer(this)) {
    m_timer->setInterval(kAnimationIntervalMs);
    connect(m_timer, &QTimer::timeout, this, &TrayIcon::nextFrame);
    connect(m_hosts, &TrayHosts::appeared, this, &TrayIcon::hostAppeared);
    // Where no host can ever come, the system's icon only keeps the state.
    if (!m_hosts->watchable()) {
        makeSystemIcon();
    }
}

TrayIcon::~TrayIcon() = default;

void TrayIcon::makeSystemIcon() {
    if (m_tray) {
        return;
    }
    m_statusNotifierItem = m_hosts->statusNotifierHost();
    m_tray = new QSystemTrayIcon(m_shown, this);
    m_tray->setToolTip(plainToolTip(m_hint));
    m_tray->setContextMenu(m_menu);
    connect(m_tray, &QSystemTrayIcon::activated, this,
            [this](QSystemTrayIcon::ActivationReason reason) {
                if (reason == QSystemTrayIcon::Trigger) {
                    Q_EMIT clicked();
                } else if (reason == QSystemTrayIcon::DoubleClick) {
                    Q_EMIT doubleClicked();
                }
            });
}

void TrayIcon::setIcon(const TrayPicture& picture) {
    m_icon = picture;
    if (!m_animated) {
        show(m_icon);
    }
    m_visible = true;
    enterNotificationArea();
}

void TrayIcon::enterNotificationArea() {
    // The system tray class refuses to show without a picture.
    if (!m_visible || m_shown.isNull() || !m_hosts->watchable()) {
        return;
    }
    if (!m_tray) {
        if (!m_hosts->present()) {
            return;
        }
        makeSystemIcon();
    }
    if (!m_tray->isVisible()) {
        m_tray->show();
    }
}

void TrayIcon::hostAppeared() {
    // Qt tells a StatusNotifier host of the icon when it is shown, and a tray manager finds
    // it only then too: a host that comes later or anew learns of it by a second showing.
    if (m_tray && m_tray->isVisible() && m_statusNotifierItem) {
        // A host reads the items its watcher lists. While the watcher lists ours, a second
        // showing would only register a second item beside it.
        m_hosts->askItemListed(this, [this](bool listed) {
            if (!listed && m_tray && m_tray->isVisible()) {
                m_tray->hide();
                enterNotificationArea();
            }
        });
        return;
    }
    if (m_tray && m_tray->isVisible()) {
        m_tray->hide();
    }
    enterNotificationArea();
}

bool TrayIcon::hostMissing() const {
    return m_hosts->watchable() && !m_hosts->present();
}

void TrayIcon::setHint(const QString& hint) {
    m_hint = hint;
    if (m_tray) {
        m_tray->setToolTip(plainToolTip(hint));
    }
}

void TrayIcon::setAnimationFrames(const QList<TrayPicture>& frames) {
    m_frames = frames;
}

void TrayIcon::setAnimated(bool on) {
    if (on == m_animated) {
        return;
    }
    m_animated = on;
    m_frame = 0;
    if (on && !m_frames.isEmpty()) {
        show(m_frames.first());
        m_timer->start();
    } else {
        m_timer->stop();
        show(m_icon);
    }
}

QString TrayIcon::shownName() const {
    if (m_animated && !m_frames.isEmpty()) {
        return m_frames.at(m_frame).name;
    }
    return m_icon.name;
}

void TrayIcon::nextFrame() {
    if (m_frames.isEmpty()) {
        return;
    }
    m_frame = (m_frame + 1) % static_cast<int>(m_frames.size());
    show(m_frames.at(m_frame));
}

void TrayIcon::setMenu(QMenu* menu) {
    m_menu = menu;
    if (m_tray) {
        m_tray->setContextMenu(menu);
    }
}

void TrayIcon::show(const TrayPicture& picture) {
    m_shown = picture.icon;
    if (m_tray) {
        m_tray->setIcon(picture.icon);
    }
}

}  // namespace korvanel::platform
