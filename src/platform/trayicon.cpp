// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/trayicon.h"

#include "platform/plaintext.h"

#include <QGuiApplication>
#include <QSystemTrayIcon>
#include <QTimer>

namespace korvanel::platform {

TrayIcon::TrayIcon(QObject* parent)
    : QObject(parent), m_tray(new QSystemTrayIcon(this)), m_timer(new QTimer(this)) {
    m_timer->setInterval(kAnimationIntervalMs);
    connect(m_timer, &QTimer::timeout, this, &TrayIcon::nextFrame);
    connect(m_tray, &QSystemTrayIcon::activated, this,
            [this](QSystemTrayIcon::ActivationReason reason) {
                if (reason == QSystemTrayIcon::Trigger) {
                    Q_EMIT clicked();
                } else if (reason == QSystemTrayIcon::DoubleClick) {
                    Q_EMIT doubleClicked();
                }
            });
}

TrayIcon::~TrayIcon() = default;

void TrayIcon::setIcon(const TrayPicture& picture) {
    m_icon = picture;
    if (!m_animated) {
        show(m_icon);
    }
    m_visible = true;
    // The system tray class refuses to show without a picture; the offscreen platform has
    // no notification area at all. A tray host that starts later is found by the class.
    if (!m_tray->isVisible() && !m_icon.icon.isNull() &&
        QGuiApplication::platformName() != QLatin1String("offscreen")) {
        m_tray->show();
    }
}

void TrayIcon::setHint(const QString& hint) {
    m_hint = hint;
    m_tray->setToolTip(plainToolTip(hint));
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
    m_tray->setContextMenu(menu);
}

void TrayIcon::show(const TrayPicture& picture) {
    m_tray->setIcon(picture.icon);
}

}  // namespace korvanel::platform
