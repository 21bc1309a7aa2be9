// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QGroupBox>
#include <QList>

class QButtonGroup;
class QRadioButton;

namespace korvanel::dialogs {

// A captioned frame of radio buttons laid out in columns, of which at most one is chosen.
// ItemIndex is -1 while none is.
class TRadioGroup : public QGroupBox {
    Q_OBJECT
public:
    TRadioGroup(const QString& caption, const QStringList& items, int columns = 1,
                QWidget* parent = nullptr);

    int ItemIndex() const;
    // Out-of-range values are brought to -1 (none) or to the last item.
    void setItemIndex(int index);
    int count() const { return static_cast<int>(m_buttons.size()); }
    QRadioButton* button(int index) const { return m_buttons.at(index); }

Q_SIGNALS:
    // The user chose an item (also by the keyboard).
    void Click();

protected:
    void resizeEvent(QResizeEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    void arrangeButtons();

    QButtonGroup* m_group;
    QList<QRadioButton*> m_buttons;
    int m_columns;
};

}  // namespace korvanel::dialogs
