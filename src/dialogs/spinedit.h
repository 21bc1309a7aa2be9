// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QAbstractSpinBox>

namespace korvanel::dialogs {

// An integer field with arrows that keeps the text as typed. Setting a value, an arrow
// step and leaving the field bring the value into the range; typed text is otherwise left
// alone, so a value confirmed while the field still has the focus is read unclamped.
// A minimum equal to the maximum means no range at all.
class TSpinEdit : public QAbstractSpinBox {
    Q_OBJECT
public:
    explicit TSpinEdit(QWidget* parent = nullptr);

    int MinValue() const { return m_minValue; }
    int MaxValue() const { return m_maxValue; }
    void setRange(int minValue, int maxValue);

    // The current text as an integer; text that is no integer reads as 0 brought into the
    // range (the minimum of a range above 0).
    int Value() const;
    // Shows the value brought into the range.
    void setValue(int value);
    void setText(const QString& text);

    int CheckValue(int value) const;

    void stepBy(int steps) override;
    QValidator::State validate(QString& input, int& pos) const override;
    void fixup(QString& input) const override;

protected:
    StepEnabled stepEnabled() const override;
    void focusOutEvent(QFocusEvent* event) override;

private:
    int m_minValue = 0;
    int m_maxValue = 0;
};

}  // namespace korvanel::dialogs
