// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QList>
#include <QMenu>
#include <QPixmap>

namespace korvanel::app {

// Which item the double-click action makes the default one.
enum class DblClickItem { None, N7, N4, N1 };

// ApplyDblClickDefault's table: 0 view the log (N7), 1 free or occupy the port (N4),
// 2 settings (N1); any other value leaves the mark as it is.
DblClickItem dblClickDefaultItem(int dblClickAction);

// The tray's popup menu: images from ImageList1, a 30-pixel margin on the left that
// carries the picture FMenuBack, and the default item in bold.
class TTrayMenu : public QMenu {
    Q_OBJECT
public:
    static constexpr int kMarginWidth = 30;

    explicit TTrayMenu(QWidget* parent = nullptr);

    // ImageList1: the images an item can show, by index.
    void setImageList(QList<QPixmap> images);
    const QList<QPixmap>& imageList() const { return ImageList1; }
    // Shows image `index` of ImageList1 beside the item; an index outside the list
    // shows none.
    void setImageIndex(QAction* item, int index);
    static int imageIndex(const QAction* item);

    // FMenuBack: the margin's picture.
    void setMenuBack(const QPixmap& picture);

    // The items that the double-click setting chooses from.
    void setDblClickItems(QAction* n7, QAction* n4, QAction* n1);
    // Marks the default item; marking one removes the mark from any other.
    void ApplyDblClickDefault(int dblClickAction);

    // 1 from the menu's opening until its margin has been drawn, else 0.
    int Tag() const { return m_tag; }
    // Where the margin lies in the menu.
    QRect marginRect() const;

Q_SIGNALS:
    // The margin picture has just been drawn.
    void marginDrawn();

protected:
    void paintEvent(QPaintEvent* event) override;
    void initStyleOption(QStyleOptionMenuItem* option, const QAction* action) const override;

private:
    void PopupMenu1Popup();
    void PopupMenu1DrawMargin(QPainter& painter, const QRect& rect);

    QList<QPixmap> ImageList1;
    QPixmap FMenuBack;
    QAction* m_n7 = nullptr;
    QAction* m_n4 = nullptr;
    QAction* m_n1 = nullptr;
    int m_tag = 0;
};

}  // namespace korvanel::app
