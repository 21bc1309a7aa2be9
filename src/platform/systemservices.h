// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "platform/desktop.h"
#include "platform/services.h"
#include "platform/systemclock.h"

#include <memory>

namespace korvanel::platform {

class MessageBoxes;
class OpenFileDialogs;

// Real message boxes, shown modally.
std::unique_ptr<MessageBoxes> modalMessageBoxes();

// The services of the running program: modal boxes (with the environment variable
// KORVANEL_MESSAGE_BOXES=stderr their texts go to standard error instead), Qt's file dialogs,
// the desktop's handlers and the machine's clock.
class SystemServices {
public:
    SystemServices();
    ~SystemServices();
    SystemServices(const SystemServices&) = delete;
    SystemServices& operator=(const SystemServices&) = delete;

    const Services& services() const { return m_services; }

private:
    std::unique_ptr<MessageBoxes> m_boxes;
    std::unique_ptr<OpenFileDialogs> m_fileDialogs;
    SystemDesktop m_desktop;
    SystemClock m_clock;
    Services m_services;
};

}  // namespace korvanel::platform
