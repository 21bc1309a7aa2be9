// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

namespace korvanel::controls {

// A form's modal result: none yet, accepted ("OK"), cancelled.
constexpr int mrNone = 0;
constexpr int mrOk = 1;
constexpr int mrCancel = 2;

// Anything that stands for a form's modal result. A top-level window implements it to receive
// the result of a shaped button clicked on it; a QDialog needs nothing (see TShapedButton::Click).
class ModalResultHolder {
public:
    virtual ~ModalResultHolder() = default;
    virtual int ModalResult() const = 0;
    virtual void setModalResult(int result) = 0;
};

}  // namespace korvanel::controls
