// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/messageboxes.h"

#include <QByteArray>
#include <QCoreApplication>

#include <cstdio>

namespace korvanel::platform {

namespace {

// Writes each box as one line "caption: text" on standard error, converted to the local 8-bit
// encoding; it ignores the owner and the icon, and returns at once because nobody answers.
class StderrMessageBoxes : public MessageBoxes {
public:
    void show(const BoxRequest& request) override {
        const QByteArray line =
            (request.caption + QStringLiteral(": ") + request.text).toLocal8Bit();
        std::fprintf(stderr, "%s\n", line.constData());
        std::fflush(stderr);
    }
};

// Holds the title given to setApplicationTitle as a function-local static, so it exists at its
// first use whatever the order of static initialization.
QString& title() {
    static QString text;
    return text;
}

}  // namespace

std::unique_ptr<MessageBoxes> stderrMessageBoxes() {
    return std::make_unique<StderrMessageBoxes>();
}

void showErrorBox(MessageBoxes& boxes, const QString& text, QWidget* owner) {
    BoxRequest request;
    request.owner = owner;
    request.caption = applicationTitle();
    request.text = text;
    request.icon = BoxIcon::Error;
    boxes.show(request);
}

void setApplicationTitle(const QString& text) {
    title() = text;
}

QString applicationTitle() {
    // A title never set, or set to an empty string, falls back to Qt's application name.
    return title().isEmpty() ? QCoreApplication::applicationName() : title();
}

}  // namespace korvanel::platform
