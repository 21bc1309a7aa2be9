// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/traymenu.h"

#include <QPaintEvent>
#include <QPainter>
#include <QStyleOptionMenuItem>

namespace korvanel::app {

namespace {
// The image index is kept on each QAction under this name, so setImageList can give items their
// pictures again from a new list.
const char* const kImageIndexProperty = "ImageIndex";
}

// Any value other than 0, 1 or 2 gives None; ApplyDblClickDefault then leaves the current default
// untouched.
DblClickItem dblClickDefaultItem(int dblClickAction) {
    switch (dblClickAction) {
        case 0:
            return DblClickItem::N7;
        case 1:
            return DblClickItem::N4;
        case 2:
            return DblClickItem::N1;
        default:
            return DblClickItem::None;
    }
}

TTrayMenu::TTrayMenu(QWidget* parent) : QMenu(parent) {
    setObjectName(QStringLiteral("PopupMenu1"));
    // Every item is moved right by the margin and one pixel more.
    setContentsMargins(kMarginWidth + 1, 0, 0, 0);
    // Opening the menu arms the margin drawing: the tag becomes 1 until PopupMenu1DrawMargin has
    // run.
    connect(this, &QMenu::aboutToShow, this, &TTrayMenu::PopupMenu1Popup);
}

void TTrayMenu::setImageList(QList<QPixmap> images) {
    ImageList1 = std::move(images);
    // Only items given an index before are touched; an index that lay outside the old list shows
    // its picture once the new list is long enough.
    for (QAction* item : actions()) {
        if (item->property(kImageIndexProperty).isValid()) {
            setImageIndex(item, imageIndex(item));
        }
    }
}

void TTrayMenu::setImageIndex(QAction* item, int index) {
    item->setProperty(kImageIndexProperty, index);
    item->setIcon(index >= 0 && index < ImageList1.size() ? QIcon(ImageList1.at(index)) : QIcon());
}

int TTrayMenu::imageIndex(const QAction* item) {
    const QVariant index = item->property(kImageIndexProperty);
    // An item that never had an index gives -1, which setImageIndex treats as showing no image.
    return index.isValid() ? index.toInt() : -1;
}

void TTrayMenu::setMenuBack(const QPixmap& picture) {
    FMenuBack = picture;
    // A new picture affects only the margin, so only that rectangle is repainted.
    update(marginRect());
}

void TTrayMenu::setDblClickItems(QAction* n7, QAction* n4, QAction* n1) {
    m_n7 = n7;
    m_n4 = n4;
    m_n1 = n1;
}

void TTrayMenu::ApplyDblClickDefault(int dblClickAction) {
    switch (dblClickDefaultItem(dblClickAction)) {
        case DblClickItem::N7:
            setDefaultAction(m_n7);
            break;
        case DblClickItem::N4:
            setDefaultAction(m_n4);
            break;
        case DblClickItem::N1:
            setDefaultAction(m_n1);
            break;
        case DblClickItem::None:
            // None returns before update(), so the current default item and its bold face stay as
            // they are.
            return;
    }
    // The whole menu is repainted because the default item changes from regular to bold text, and
    // another item may lose its bold face.
    update();
}

QRect TTrayMenu::marginRect() const {
    QStyleOption option;
    option.initFrom(this);
    const int frame = style()->pixelMetric(QStyle::PM_MenuPanelWidth, &option, this);
    // The margin sits inside the menu frame. For example, with a frame of 1 and a menu 200 high it
    // is QRect(1, 1, 30, 198).
    return QRect(frame, frame, kMarginWidth, height() - 2 * frame);
}

void TTrayMenu::PopupMenu1Popup() {
    m_tag = 1;
}

void TTrayMenu::PopupMenu1DrawMargin(QPainter& painter, const QRect& rect) {
    // The margin is drawn only while the tag is 1, that is, after an opening or a full repaint.
    if (m_tag != 1) {
        return;
    }
    painter.drawPixmap(rect.topLeft(), FMenuBack);
    // A menu taller than the picture continues its bottom colour.
    if (!FMenuBack.isNull() && rect.height() > FMenuBack.height()) {
        // The colour comes from the picture's bottom-left pixel. A picture 300 high in a margin
        // 400 high fills the last 100 rows with it.
        const QColor bottom = FMenuBack.toImage().pixelColor(0, FMenuBack.height() - 1);
        painter.fillRect(QRect(rect.left(), rect.top() + FMenuBack.height(), rect.width(),
                               rect.height() - FMenuBack.height()),
                         bottom);
    }
    // The tag drops to 0 before the signal, so a handler that reads Tag() sees that the margin has
    // been drawn.
    m_tag = 0;
    Q_EMIT marginDrawn();
}

void TTrayMenu::paintEvent(QPaintEvent* event) {
    QMenu::paintEvent(event);
    const QRect margin = marginRect();
    // Highlighting an item repaints that item only and leaves the margin as it was. A
    // repaint of the whole menu has just cleared the margin, though: it is drawn anew
    // like at the opening.
    if (QRegion(margin).subtracted(event->region()).isEmpty()) {
        m_tag = 1;
    }
    if (event->region().intersects(margin)) {
        QPainter painter(this);
        // Clipped to the margin so the picture never paints over the items beside it.
        painter.setClipRect(margin);
        PopupMenu1DrawMargin(painter, margin);
    }
}

void TTrayMenu::initStyleOption(QStyleOptionMenuItem* option, const QAction* action) const {
    QMenu::initStyleOption(option, action);
    // Only the default item gets bold text. Its font metrics are replaced too, so any size worked
    // out from this option matches the bold face.
    if (action && action == defaultAction()) {
        option->font.setBold(true);
        option->fontMetrics = QFontMetrics(option->font);
    }
}

}  // namespace korvanel::app
