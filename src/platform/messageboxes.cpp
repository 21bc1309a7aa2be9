#include "platform/messageboxes.h"

#include "platform/modality.h"

#include <QApplication>
#include <QMessageBox>

#include <cstdio>

namespace korvanel::platform {

namespace {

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

class StderrMessageBoxes : public MessageBoxes {
public:
    void show(const BoxRequest& request) override {
        const QByteArray line =
            (request.caption + QStringLiteral(": ") + request.text).toLocal8Bit();
        std::fprintf(stderr, "%s\n", line.constData());
        std::fflush(stderr);
    }
};

std::unique_ptr<MessageBoxes>& slot() {
    static std::unique_ptr<MessageBoxes> boxes;
    return boxes;
}

}  // namespace

std::unique_ptr<MessageBoxes> MessageBoxes::modal() {
    return std::make_unique<ModalMessageBoxes>();
}

MessageBoxes& MessageBoxes::instance() {
    auto& boxes = slot();
    if (!boxes) {
        if (qgetenv("KORVANEL_MESSAGE_BOXES") == "stderr") {
            boxes = std::make_unique<StderrMessageBoxes>();
        } else {
            boxes = std::make_unique<ModalMessageBoxes>();
        }
    }
    return *boxes;
}

std::unique_ptr<MessageBoxes> MessageBoxes::replace(std::unique_ptr<MessageBoxes> boxes) {
    auto previous = std::move(slot());
    slot() = std::move(boxes);
    return previous;
}

void showErrorBox(const QString& text) {
    BoxRequest request;
    request.caption = applicationTitle();
    request.text = text;
    request.icon = BoxIcon::Error;
    MessageBoxes::instance().show(request);
}

}  // namespace korvanel::platform
