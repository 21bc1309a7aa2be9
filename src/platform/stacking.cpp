// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/stacking.h"

#include <QEvent>
#include <QGuiApplication>
#include <QWidget>

#include <xcb/xcb.h>

#include <algorithm>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

namespace korvanel::platform {

namespace {

// X replies come from malloc and belong to the caller, so they are released with std::free on
// every path, early returns included.
template <typename T>
using XcbReply = std::unique_ptr<T, decltype(&std::free)>;

// Each call waits for a round trip to the server. Passing 0 as only_if_exists makes the server
// create an atom it does not know yet. A failed request leaves the reply null, and the result is
// then XCB_ATOM_NONE.
xcb_atom_t atom(xcb_connection_t* connection, const char* name) {
    const XcbReply<xcb_intern_atom_reply_t> reply(
        xcb_intern_atom_reply(
            connection,
            xcb_intern_atom(connection, 0,
                            static_cast<uint16_t>(std::char_traits<char>::length(name)), name),
            nullptr),
        &std::free);
    return reply ? reply->atom : xcb_atom_t{XCB_ATOM_NONE};
}

// Adds the two states to the window: on the property, which the window manager reads when
// the window is mapped (the toolkit keeps what it finds there), and by the message a
// window manager takes for a window already on screen.
void skipTaskbarOnX11(xcb_connection_t* connection, xcb_window_t window) {
    const xcb_atom_t state = atom(connection, "_NET_WM_STATE");
    const xcb_atom_t skips[] = {atom(connection, "_NET_WM_STATE_SKIP_TASKBAR"),
                                atom(connection, "_NET_WM_STATE_SKIP_PAGER")};
    // If any name could not be interned, nothing is written and no message is sent.
    if (state == XCB_ATOM_NONE || skips[0] == XCB_ATOM_NONE || skips[1] == XCB_ATOM_NONE) {
        return;
    }
    std::vector<xcb_atom_t> states;
    // The length is counted in 32-bit units, so up to 1024 existing atoms are read.
    const XcbReply<xcb_get_property_reply_t> current(
        xcb_get_property_reply(
            connection, xcb_get_property(connection, 0, window, state, XCB_ATOM_ATOM, 0, 1024),
            nullptr),
        &std::free);
    // A property that is missing or of another type leaves the list empty. The replace below then
    // writes only the two skip states.
    if (current && current->type == XCB_ATOM_ATOM && current->format == 32) {
        const auto* values = static_cast<const xcb_atom_t*>(xcb_get_property_value(current.get()));
        // The value length is in bytes. For example, 8 bytes are two atoms.
        states.assign(values, values + xcb_get_property_value_length(current.get()) / 4);
    }
    // Only missing atoms are added, so showing the window again does not repeat them in the
    // property.
    for (const xcb_atom_t skip : skips) {
        if (std::find(states.begin(), states.end(), skip) == states.end()) {
            states.push_back(skip);
        }
    }
    xcb_change_property(connection, XCB_PROP_MODE_REPLACE, window, state, XCB_ATOM_ATOM, 32,
                        static_cast<uint32_t>(states.size()), states.data());

    // The message goes to the first screen's root window with the substructure masks, where a
    // window manager listens for such requests.
    const xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(connection)).data;
    xcb_client_message_event_t message{};
    message.response_type = XCB_CLIENT_MESSAGE;
    message.format = 32;
    message.window = window;
    message.type = state;
    message.data.data32[0] = 1;  // add
    message.data.data32[1] = skips[0];
    message.data.data32[2] = skips[1];
    message.data.data32[3] = 1;  // from an application
    // Without a screen, only the property is set.
    if (screen != nullptr) {
        xcb_send_event(connection, 0, screen->root,
                       XCB_EVENT_MASK_SUBSTRUCTURE_REDIRECT | XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY,
                       reinterpret_cast<const char*>(&message));
    }
    // The requests are only queued until this flush sends them.
    xcb_flush(connection);
}

// The show event comes before the window is mapped, each time it is shown.
class TaskbarSkipper : public QObject {
public:
    using QObject::QObject;
    // Returning false lets the show event reach the window as usual.
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() == QEvent::Show) {
            // The filter is only installed on the window passed to keepOutOfTaskbars, so the
            // watched object is that QWidget.
            apply(*static_cast<QWidget*>(watched));
        }
        return false;
    }

    static void apply(QWidget& window) {
        // This is null on any platform other than xcb, Wayland included, so nothing is done there.
        auto* x11 = qGuiApp->nativeInterface<QNativeInterface::QX11Application>();
        if (x11 == nullptr || x11->connection() == nullptr) {
            return;
        }
        skipTaskbarOnX11(x11->connection(), static_cast<xcb_window_t>(window.winId()));
    }
};

}  // namespace

// Both "wayland" and "wayland-egl" match. A program running under XWayland reports "xcb" and
// counts as able to stay on top.
bool windowsStayOnTop() {
    return !QGuiApplication::platformName().startsWith(QLatin1String("wayland"));
}

void keepOutOfTaskbars(QWidget& window) {
    // The filter is parented to the window and deleted with it. A second call installs a second
    // filter, but the atom merge keeps the property free of duplicates.
    window.installEventFilter(new TaskbarSkipper(&window));
}

}  // namespace korvanel::platform
