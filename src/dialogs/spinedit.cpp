// SPDX-License-Identifier: GPL-3.0-or-later
#include "dialogs/spinedit.h"

#include <QLineEdit>

#include <algorithm>
#include <limits>

namespace korvanel::dialogs {

TSpinEdit::TSpinEdit(QWidget* parent) : QAbstractSpinBox(parent) {
    setButtonSymbols(QAbstractSpinBox::UpDownArrows);
    setCorrectionMode(QAbstractSpinBox::CorrectToPreviousValue);
    setKeyboardTracking(true);
    // The default range 0..0 means no range at all, so the field starts as an unbounded 0.
    lineEdit()->setText(QStringLiteral("0"));
}

// The shown text is left as it is; the new bounds apply from the next setValue, arrow step or
// focus-out.
void TSpinEdit::setRange(int minValue, int maxValue) {
    m_minValue = minValue;
    m_maxValue = maxValue;
}

int TSpinEdit::Value() const {
    bool ok = false;
    // Empty or non-integer text fails toInt: with a range of 5..10, "abc" reads as CheckValue(0),
    // which is 5.
    const int value = text().toInt(&ok, 10);
    return ok ? value : CheckValue(0);
}

void TSpinEdit::setValue(int value) {
    lineEdit()->setText(QString::number(CheckValue(value)));
}

void TSpinEdit::setText(const QString& text) {
    lineEdit()->setText(text);
}

int TSpinEdit::CheckValue(int value) const {
    // Equal bounds, such as the default 0..0, let every value through unchanged.
    if (m_maxValue != m_minValue) {
        if (value < m_minValue) {
            return m_minValue;
        }
        if (value > m_maxValue) {
            return m_maxValue;
        }
    }
    return value;
}

void TSpinEdit::stepBy(int steps) {
    // Saturate instead of wrapping when there is no range.
    const qint64 next =
        std::clamp<qint64>(static_cast<qint64>(Value()) + steps, std::numeric_limits<int>::min(),
                           std::numeric_limits<int>::max());
    setValue(static_cast<int>(next));
    // Selecting the text lets the next keystroke replace the stepped value.
    selectAll();
}

QValidator::State TSpinEdit::validate(QString& input, int& pos) const {
    Q_UNUSED(input);
    Q_UNUSED(pos);
    // All input is accepted, so typing is never blocked; the range is applied only on setValue,
    // arrow steps and focus-out.
    return QValidator::Acceptable;
}

void TSpinEdit::fixup(QString& input) const {
    Q_UNUSED(input);
}

QAbstractSpinBox::StepEnabled TSpinEdit::stepEnabled() const {
    // Both arrows stay enabled even at a bound; a step past it is clamped back by setValue.
    return StepUpEnabled | StepDownEnabled;
}

void TSpinEdit::focusOutEvent(QFocusEvent* event) {
    QAbstractSpinBox::focusOutEvent(event);
    const int value = Value();
    // The text is rewritten only when it is out of range, so an in-range "007" stays as typed.
    if (CheckValue(value) != value) {
        setValue(value);
    }
}

}  // namespace korvanel::dialogs
