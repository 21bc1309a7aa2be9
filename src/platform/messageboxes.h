#pragma once

#include <QString>

#include <functional>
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

// Every message box of the program goes through here, so tests (and headless use) can
// answer them. Boxes have a single OK button and block only the windows on screen when
// they open (the alarm window never).
class MessageBoxes {
public:
    virtual ~MessageBoxes() = default;
    virtual void show(const BoxRequest& request) = 0;

    // The process-wide instance. By default real modal boxes; with the environment
    // variable KORVANEL_MESSAGE_BOXES=stderr the texts go to standard error instead.
    static MessageBoxes& instance();
    // Real boxes that wait for their OK, whatever the environment says.
    static std::unique_ptr<MessageBoxes> modal();
    // Replaces the instance (tests); returns the previous one.
    static std::unique_ptr<MessageBoxes> replace(std::unique_ptr<MessageBoxes> boxes);
};

// The framework's standard error box: the message, the application's title as caption.
void showErrorBox(const QString& text);

// A recording stand-in for tests.
class RecordingMessageBoxes : public MessageBoxes {
public:
    void show(const BoxRequest& request) override { shown.push_back(request); }
    std::vector<BoxRequest> shown;
};

}  // namespace korvanel::platform
