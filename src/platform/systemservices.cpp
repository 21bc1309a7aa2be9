// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/systemservices.h"

#include "platform/filedialogs.h"
#include "platform/messageboxes.h"
#include "platform/modality.h"

#include <QMessageBox>

namespace korvanel::platform {

namespace {

// Each box offers only an Ok button and blocks in execModal until it is closed.
class ModalMessageBoxes : public MessageBoxes {
public:
    void show(const BoxRequest& request) override {
        QMessageBox::Icon icon = QMessageBox::NoIcon;
        switch (request.icon) {
            case BoxIcon::Information:
                icon = QMessageBox::Information;
                break;
            case BoxIcon::Warning:
                icon = QMessageBox::Warning;
                break;
            case BoxIcon::Error:
                icon = QMessageBox::Critical;
                break;
            case BoxIcon::None:
                break;
        }
        QMessageBox box(icon, request.caption, request.text, QMessageBox::Ok,
                        dialogOwner(request.owner));
        box.setObjectName(QStringLiteral("MessageBox"));
        execModal(box);
    }
};

std::unique_ptr<MessageBoxes> boxesAsConfigured() {
    // Only the exact value "stderr" redirects the texts. Any other value, or none, gives modal
    // boxes.
    if (qgetenv("KORVANEL_MESSAGE_BOXES") == "stderr") {
        return stderrMessageBoxes();
    }
    return modalMessageBoxes();
}

}  // namespace

std::unique_ptr<MessageBoxes> modalMessageBoxes() {
    return std::make_unique<ModalMessageBoxes>();
}

// m_services holds references to the other members. It is declared last, so they are already built
// when it is initialised. Copying is deleted so these references cannot point into another object.
SystemServices::SystemServices()
    : m_boxes(boxesAsConfigured()),
      m_fileDialogs(modalOpenFileDialogs()),
      m_services{*m_boxes, *m_fileDialogs, m_desktop, m_clock} {}

// The destructor is defined here, where MessageBoxes and OpenFileDialogs are complete types, so
// the unique_ptr members can delete them.
SystemServices::~SystemServices() = default;

}  // namespace korvanel::platform
