// SPDX-License-Identifier: GPL-3.0-or-later
#include "dialogs/radiogroup.h"

#include <QButtonGroup>
#include <QEvent>
#include <QRadioButton>
#include <QStyle>
#include <QStyleOptionGroupBox>

namespace korvanel::dialogs {

// The column count is raised to at least 1, so the divisions in arrangeButtons never divide by
// zero. Each button's id in the group equals its index in m_buttons, which lets checkedId serve
// directly as the item index.
TRadioGroup::TRadioGroup(const QString& caption, const QStringList& items, int columns,
                         QWidget* parent)
    : QGroupBox(caption, parent), m_group(new QButtonGroup(this)), m_columns(qMax(1, columns)) {
    for (const QString& item : items) {
        auto* button = new QRadioButton(item, this);
        button->setObjectName(QStringLiteral("item%1").arg(m_buttons.size()));
        m_group->addButton(button, static_cast<int>(m_buttons.size()));
        m_buttons << button;
    }
    // Click is emitted only when the user picks an item, so a call to setItemIndex changes the
    // choice without emitting it.
    connect(m_group, &QButtonGroup::idClicked, this, [this](int) { Q_EMIT Click(); });
    arrangeButtons();
}

int TRadioGroup::ItemIndex() const {
    // checkedId gives -1 while no button is checked.
    return m_group->checkedId();
}

void TRadioGroup::setItemIndex(int index) {
    // With 3 items, 7 becomes 2 and -5 becomes -1; with no items the upper bound is -1 too, so
    // every index leads to the clearing branch.
    index = qBound(-1, index, count() - 1);
    if (index < 0) {
        // An exclusive group keeps one button checked; let go of it for a moment.
        m_group->setExclusive(false);
        for (QRadioButton* button : m_buttons) {
            button->setChecked(false);
        }
        m_group->setExclusive(true);
        return;
    }
    // In the exclusive group, checking this button unchecks the one chosen before.
    m_buttons.at(index)->setChecked(true);
}

void TRadioGroup::resizeEvent(QResizeEvent* event) {
    QGroupBox::resizeEvent(event);
    arrangeButtons();
}

void TRadioGroup::changeEvent(QEvent* event) {
    QGroupBox::changeEvent(event);
    // A new font changes the caption's height and with it the contents rectangle.
    if (event->type() == QEvent::FontChange) {
        arrangeButtons();
    }
}

// The items share the height inside the frame evenly, in columns of equal width.
void TRadioGroup::arrangeButtons() {
    // Returning here keeps perColumn from being 0, which would divide by zero below.
    if (m_buttons.isEmpty()) {
        return;
    }
    QStyleOptionGroupBox option;
    initStyleOption(&option);
    const QRect area =
        style()->subControlRect(QStyle::CC_GroupBox, &option, QStyle::SC_GroupBoxContents, this);
    // Items fill each column top to bottom: 5 items in 2 columns give perColumn 3, so items 0–2 go
    // in column 0 and items 3–4 in column 1.
    const int perColumn = (count() + m_columns - 1) / m_columns;
    const int buttonWidth = (width() - 10) / m_columns;
    const int buttonHeight = qMax(1, area.height() / perColumn);
    // The pixels left over go half above: a 100-pixel area with 3 rows gives 33-pixel rows and a
    // 1-pixel remainder, which halves to 0.
    const int topMargin = area.top() + qMax(0, area.height() % perColumn) / 2;
    for (int i = 0; i < count(); ++i) {
        const int column = i / perColumn;
        const int row = i % perColumn;
        m_buttons.at(i)->setGeometry(column * buttonWidth + 8, row * buttonHeight + topMargin,
                                     buttonWidth, buttonHeight);
    }
}

}  // namespace korvanel::dialogs
