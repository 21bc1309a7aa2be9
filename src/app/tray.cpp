// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/tray.h"

#include "app/traymenu.h"
#include "pictures/pictures.h"

#include <QPainter>

#include <algorithm>
#include "platform/trayicon.h"

#include <QAction>

namespace korvanel::app {

namespace {

constexpr int kImageSize = 16;
// The ear and stop pixmaps are appended after the strip's cells, so these indices land on them
// only when the strip cuts into exactly five cells.
constexpr int kImageEar = 5;
constexpr int kImageStop = 6;

// A tray picture by its resource name, drawn at 32 and at 16 pixels.
platform::TrayPicture picture(const QString& name) {
    return {pictures::icon(name), name};
}

// The menu images: the strip "Items" cut into 16 x 16 cells, magenta being transparent, then
// the ear and the stop sign that N4 shows.
QList<QPixmap> menuImages() {
    const QImage strip(pictures::path(QStringLiteral("Items")));
    QList<QPixmap> images;
    for (const QImage& cell : pictures::sliceStrip(strip, kImageSize, pictures::kFuchsia)) {
        images.append(QPixmap::fromImage(cell));
    }
    images.append(picture(QStringLiteral("EAR")).icon.pixmap(kImageSize, kImageSize));
    images.append(picture(QStringLiteral("STOP")).icon.pixmap(kImageSize, kImageSize));
    return images;
}

// The look with a mark for missed calls: a red dot in the lower right corner, at each size.
platform::TrayPicture markedPicture(const QString& name) {
    const QIcon plain = pictures::icon(name);
    QIcon marked;
    for (const int size : {16, 22, 24, 32, 48}) {
        QPixmap pixmap = plain.pixmap(size, size);
        QPainter painter(&pixmap);
        painter.setRenderHint(QPainter::Antialiasing);
        // The dot takes 45% of the side, half a pixel in from the corner: at 16 pixels it is 7.2
        // wide, spanning 8.3 to 15.5; the white rim is 1 pixel up to size 16 and grows with size,
        // 3 at 48.
        const qreal dot = size * 0.45;
        const QRectF spot(size - dot - 0.5, size - dot - 0.5, dot, dot);
        painter.setPen(QPen(Qt::white, std::max(1.0, size / 16.0)));
        painter.setBrush(QColor(220, 30, 30));
        painter.drawEllipse(spot);
        painter.end();
        marked.addPixmap(pixmap);
    }
    // The "+missed" suffix gives the marked look a name of its own, so iconName tells it from the
    // plain look.
    return {marked, name + QStringLiteral("+missed")};
}

}  // namespace

Tray::Tray(QWidget* owner) : QObject(owner) {
    setObjectName(QStringLiteral("Tray"));
    // The menu has to exist first: the icon takes it by setMenu below.
    createMenu(owner);
    RxTrayIcon1 = new platform::TrayIcon(this);
    RxTrayIcon1->setObjectName(QStringLiteral("RxTrayIcon1"));
    // Two frames, off and on, which setFlashing starts and stops.
    RxTrayIcon1->setAnimationFrames(
        {picture(QStringLiteral("BULB_OFF")), picture(QStringLiteral("BULB_ON"))});
    RxTrayIcon1->setMenu(PopupMenu1);
    connect(RxTrayIcon1, &platform::TrayIcon::clicked, this, &Tray::clicked);
    // A double click goes to runDefaultItem, which runs whatever item the menu holds as default.
    connect(RxTrayIcon1, &platform::TrayIcon::doubleClicked, this, &Tray::runDefaultItem);
}

Tray::~Tray() = default;

void Tray::createMenu(QWidget* owner) {
    // The menu is owned by the owner widget, while every action below is owned by this Tray.
    PopupMenu1 = new TTrayMenu(owner);
    PopupMenu1->setObjectName(QStringLiteral("PopupMenu1"));
    auto item = [this](const char* name, const QString& caption) {
        auto* action = new QAction(caption, this);
        action->setObjectName(QString::fromLatin1(name));
        return action;
    };
    m_callsItem = item("Calls", QStringLiteral("Звонки…"));
    N7 = item("N7", QStringLiteral("Просмотр журнала"));
    N4 = item("N4", QStringLiteral("Освободить ресурс"));
    N1 = item("N1", QStringLiteral("Настроить"));
    N2 = item("N2", QString());
    N2->setSeparator(true);
    N8 = item("N8", QStringLiteral("Помощь"));
    N5 = item("N5", QStringLiteral("О программе"));
    N6 = item("N6", QString());
    N6->setSeparator(true);
    N3 = item("N3", QStringLiteral("Выход"));
    PopupMenu1->addActions({m_callsItem, N7, N4, N1, N2, N8, N5, N6, N3});
    // The three items handed to the menu for double-click use; applyDblClickDefault later passes
    // the chosen setting to it.
    PopupMenu1->setDblClickItems(N7, N4, N1);
    connect(m_callsItem, &QAction::triggered, this, &Tray::callsRequested);
    connect(N7, &QAction::triggered, this, &Tray::viewLogRequested);
    connect(N4, &QAction::triggered, this, &Tray::portSwitchRequested);
    connect(N1, &QAction::triggered, this, &Tray::settingsRequested);
    connect(N8, &QAction::triggered, this, &Tray::helpRequested);
    connect(N5, &QAction::triggered, this, &Tray::aboutRequested);
    connect(N3, &QAction::triggered, this, &Tray::exitRequested);

    FMenuBack = QPixmap(pictures::path(QStringLiteral("MNUBACK")));
    PopupMenu1->setMenuBack(FMenuBack);
    ImageList1 = menuImages();
    PopupMenu1->setImageList(ImageList1);
    // Separators N2 and N6 get no image; N4 starts with the ear, the free-port image, until
    // showPortLook sets it.
    const std::pair<QAction*, int> images[] = {{m_callsItem, 1}, {N7, 1}, {N4, kImageEar}, {N1, 0},
                                               {N8, 3},          {N5, 2}, {N3, 4}};
    for (const auto& [action, index] : images) {
        PopupMenu1->setImageIndex(action, index);
    }
}

void Tray::showPortLook(bool listening) {
    // Listening gives N4 the stop image as the item that frees the port, free gives the ear; the
    // index goes into both the action's data and the menu.
    m_hint = listening ? QStringLiteral("Ждем звонка") : QStringLiteral("Порт свободен");
    showHint();
    N4->setText(listening ? QStringLiteral("Освободить ресурс") : QStringLiteral("Занять ресурс"));
    const int image = listening ? kImageStop : kImageEar;
    N4->setData(image);
    PopupMenu1->setImageIndex(N4, image);
    m_listening = listening;
    // Marks that a port state is known, so setMissedCalls may redraw the icon; before the first
    // call it changes only the hint.
    m_lookShown = true;
    showIcon();
}

void Tray::setHint(const QString& hint) {
    m_hint = hint;
    showHint();
}

void Tray::setMissedCalls(int count) {
    // An unchanged count returns early, so repeated calls do not repaint the marked icon at five
    // sizes.
    if (count == m_missed) {
        return;
    }
    m_missed = count;
    showHint();
    if (m_lookShown) {
        showIcon();
    }
}

QString Tray::hint() const {
    return RxTrayIcon1->hint();
}

QString Tray::iconName() const {
    return RxTrayIcon1->iconName();
}

void Tray::showHint() {
    // With missed calls the count goes on a second line: a hint "Ждем звонка" with 3 missed reads
    // "Ждем звонка\nПропущено звонков: 3"; with none the hint stands alone.
    RxTrayIcon1->setHint(m_missed > 0 ? m_hint + QLatin1Char('\n') +
                                            QStringLiteral("Пропущено звонков: %1").arg(m_missed)
                                      : m_hint);
}

void Tray::showIcon() {
    const QString name = m_listening ? QStringLiteral("EAR") : QStringLiteral("STOP");
    // The picture follows the port state in m_listening and carries the red dot while any missed
    // call is counted.
    RxTrayIcon1->setIcon(m_missed > 0 ? markedPicture(name) : picture(name));
}

void Tray::setFlashing(bool flashing) {
    RxTrayIcon1->setAnimated(flashing);
}

void Tray::setLogViewEnabled(bool enabled) {
    N7->setEnabled(enabled);
}

void Tray::applyDblClickDefault(int dblClickAction) {
    PopupMenu1->ApplyDblClickDefault(dblClickAction);
}

void Tray::viewLog() {
    N7->trigger();
}

bool Tray::hostMissing() const {
    return RxTrayIcon1->hostMissing();
}

void Tray::runDefaultItem() {
    QAction* action = PopupMenu1->defaultAction();
    // Nothing runs when the menu has no default or the default is disabled, as the log item is
    // while logging is off.
    if (action && action->isEnabled()) {
        action->trigger();
    }
}

}  // namespace korvanel::app
