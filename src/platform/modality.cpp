// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/modality.h"

#include <QApplication>
#include <QDialog>
#include <QEvent>
#include <QEventLoop>
#include <QList>
#include <QPointer>
#include <QTimer>
#include <QWidget>

#include <algorithm>
#include <vector>

namespace korvanel::platform {

namespace {

struct ModalRun {
    QPointer<QDialog> dialog;
    QList<QPointer<QWidget>> blocked;
};

std::vector<ModalRun*>& runs() {
    static std::vector<ModalRun*> stack;
    return stack;
}

QList<QPointer<QWidget>>& usableWindows() {
    static QList<QPointer<QWidget>> windows;
    return windows;
}

bool g_ended = false;

bool isBlocked(const QWidget* window) {
    for (const ModalRun* run : runs()) {
        for (const QPointer<QWidget>& blocked : run->blocked) {
            if (blocked == window) {
                return true;
            }
        }
    }
    return false;
}

bool isInput(const QEvent* event) {
    switch (event->type()) {
        case QEvent::MouseButtonPress:
        case QEvent::MouseButtonRelease:
        case QEvent::MouseButtonDblClick:
        case QEvent::Wheel:
        case QEvent::KeyPress:
        case QEvent::KeyRelease:
        case QEvent::ShortcutOverride:
        case QEvent::Shortcut:
        case QEvent::ContextMenu:
        case QEvent::TouchBegin:
        case QEvent::TouchUpdate:
        case QEvent::TouchEnd:
        case QEvent::TabletPress:
        case QEvent::TabletRelease:
            return true;
        default:
            return false;
    }
}

// Takes the input away from the windows a run blocks, as disabling a window does on the
// system the program was made for. Disabling the widget itself would disable its child
// windows too, the very dialog that runs among them. A blocked window that is activated
// hands the activation on to the dialog in front of it.
class InputBlocker : public QObject {
public:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (!watched->isWidgetType() || runs().empty()) {
            return false;
        }
        const QWidget* window = static_cast<QWidget*>(watched)->window();
        if (!isBlocked(window)) {
            return false;
        }
        if (isInput(event) || (event->type() == QEvent::Close && event->spontaneous())) {
            event->ignore();
            return true;
        }
        if (event->type() == QEvent::WindowActivate && watched == window) {
            QTimer::singleShot(0, window, [] { bringForward(currentModalDialog()); });
        }
        return false;
    }
};

void installInputBlocker() {
    static QPointer<InputBlocker> blocker;
    if (!blocker && QCoreApplication::instance()) {
        blocker = new InputBlocker;
        blocker->setParent(QCoreApplication::instance());
        QCoreApplication::instance()->installEventFilter(blocker);
    }
}

// Ends the local loop once the dialog is hidden, whether through done() or a plain hide().
class HideWatcher : public QObject {
public:
    explicit HideWatcher(QEventLoop& loop) : m_loop(loop) {}
    bool eventFilter(QObject*, QEvent* event) override {
        if (event->type() == QEvent::Hide) {
            m_loop.quit();
        }
        return false;
    }

private:
    QEventLoop& m_loop;
};

// The windows a user works in. Popups, tool tips and windows the window manager does not
// manage (the tray icon's own window is one) are left alone.
bool isWorkWindow(const QWidget* window) {
    switch (window->windowType()) {
        case Qt::Window:
        case Qt::Dialog:
        case Qt::Sheet:
        case Qt::Drawer:
        case Qt::Tool:
            break;
        default:
            return false;
    }
    return !window->windowFlags().testFlag(Qt::BypassWindowManagerHint);
}

}  // namespace

int execModal(QDialog& dialog) {
    if (g_ended) {
        dialog.setResult(QDialog::Rejected);
        return QDialog::Rejected;
    }
    dialog.setWindowModality(Qt::NonModal);

    ModalRun run;
    run.dialog = &dialog;
    for (QWidget* window : QApplication::topLevelWidgets()) {
        if (window == &dialog || !window->isVisible() || keptUsable(window) ||
            !isWorkWindow(window)) {
            continue;
        }
        run.blocked << window;
    }
    runs().push_back(&run);
    installInputBlocker();

    QEventLoop loop;
    HideWatcher watcher(loop);
    dialog.installEventFilter(&watcher);
    QObject::connect(&dialog, &QObject::destroyed, &loop, &QEventLoop::quit);
    dialog.setResult(0);
    dialog.setProperty(kModalRunProperty, true);
    dialog.show();
    bringForward(&dialog);
    if (dialog.isVisible() && !g_ended) {
        loop.exec(QEventLoop::DialogExec);
    }
    const int result = run.dialog ? run.dialog->result() : int(QDialog::Rejected);
    if (run.dialog) {
        run.dialog->removeEventFilter(&watcher);
        run.dialog->setProperty(kModalRunProperty, false);
    }

    runs().erase(std::find(runs().begin(), runs().end(), &run));
    return result;
}

void keepUsableDuringModalRuns(QWidget* window) {
    if (window && !keptUsable(window)) {
        usableWindows() << window;
    }
}

bool keptUsable(const QWidget* window) {
    usableWindows().removeAll(nullptr);
    for (const QPointer<QWidget>& usable : usableWindows()) {
        if (usable == window) {
            return true;
        }
    }
    return false;
}

QWidget* dialogOwner(QWidget* requested) {
    if (!requested) {
        return nullptr;
    }
    QWidget* window = requested->window();
    if (!window->isVisible() || keptUsable(window)) {
        return nullptr;
    }
    return requested;
}

void bringForward(QWidget* window) {
    if (!window) {
        return;
    }
    if (window->isMinimized()) {
        window->showNormal();
    }
    window->raise();
    window->activateWindow();
}

void endModalRuns() {
    g_ended = true;
    // Innermost first: an outer dialog's loop returns only after the inner one has.
    const std::vector<ModalRun*> open = runs();
    for (auto it = open.rbegin(); it != open.rend(); ++it) {
        if (QDialog* dialog = (*it)->dialog) {
            dialog->done(QDialog::Rejected);
        }
    }
}

bool modalRunsEnded() {
    return g_ended;
}

void allowModalRuns() {
    g_ended = false;
}

bool blockedByModalRun(const QWidget* window) {
    return window && isBlocked(window->window());
}

QDialog* currentModalDialog() {
    return runs().empty() ? nullptr : runs().back()->dialog.data();
}

}  // namespace korvanel::platform
