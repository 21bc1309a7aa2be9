// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QString>

#include <memory>

class QWidget;

namespace korvanel::platform {

enum class BoxIcon { None, Information, Warning, Error };

struct BoxRequest {
    QWidget* owner = nullptr;
    QString caption;
    QString text;
    BoxIcon icon = BoxIcon::None;
};

// Every message box of the program goes through here, so that tests (and headless use) can
// answer them. Boxes have a single OK button and block only the windows on screen when
// they open (the alarm window never).
class MessageBoxes {
public:
    virtual ~MessageBoxes() = default;
    virtual void show(const BoxRequest& request) = 0;
};

// Boxes whose texts go to standard error: a run without anyone to click OK.
std::unique_ptr<MessageBoxes> stderrMessageBoxes();

// The framework's standard error box: the message, the application's title as caption.
void showErrorBox(MessageBoxes& boxes, const QString& text, QWidget* owner = nullptr);

// The application's title ("Korvanel!"), the caption of its error boxes. It is kept apart
// from Qt's display name, which the window system would append to every window title.
void setApplicationTitle(const QString& title);
QString applicationTitle();

}  // namespace korvanel::platform
