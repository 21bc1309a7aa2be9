// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/sessionend.h"

#include "platform/instanceclient.h"

#include <QGuiApplication>
#include <QSessionManager>
#include <QSocketNotifier>

#include <csignal>

#include <sys/socket.h>
#include <unistd.h>

namespace korvanel::platform {

namespace {

// One socket pair for the whole process: the handler writes to [0] and the notifier reads [1].
// While both are -1 no handlers are installed.
int g_signalFds[2] = {-1, -1};

// The handler writes the signal number as one byte. The socket is non-blocking, so when it is full
// the write fails instead of hanging the handler, and the result is ignored.
void onSignal(int signo) {
    const char byte = static_cast<char>(signo);
    // Only async-signal-safe calls here.
    [[maybe_unused]] const ssize_t n = ::write(g_signalFds[0], &byte, 1);
}

}  // namespace

SessionEnd::SessionEnd(QObject* parent) : QObject(parent) {
    if (g_signalFds[0] < 0 &&
        ::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0, g_signalFds) != 0) {
        // Both are reset so that the check below sees the failure.
        g_signalFds[0] = g_signalFds[1] = -1;
    }
    if (g_signalFds[0] >= 0) {
        m_notifier = new QSocketNotifier(g_signalFds[1], QSocketNotifier::Read, this);
        connect(m_notifier, &QSocketNotifier::activated, this, &SessionEnd::readSignal);
        struct sigaction action {};
        action.sa_handler = onSignal;
        sigemptyset(&action.sa_mask);
        // SA_RESTART lets system calls interrupted by these signals resume instead of failing with
        // EINTR.
        action.sa_flags = SA_RESTART;
        for (const int signo : {SIGTERM, SIGHUP, SIGINT}) {
            sigaction(signo, &action, nullptr);
        }
    }
    // What came while the program started reaches the handler now.
    releaseEndSignals();
    if (auto* app = qobject_cast<QGuiApplication*>(QCoreApplication::instance())) {
        connect(app, &QGuiApplication::commitDataRequest, this,
                [this](QSessionManager&) { Q_EMIT ending(); });
    }
}

// Restores the default disposition. The socket pair stays open for a later SessionEnd.
SessionEnd::~SessionEnd() {
    struct sigaction action {};
    action.sa_handler = SIG_DFL;
    sigemptyset(&action.sa_mask);
    for (const int signo : {SIGTERM, SIGHUP, SIGINT}) {
        sigaction(signo, &action, nullptr);
    }
}

// Drains every pending byte until the non-blocking read fails, so several signals in a row emit
// one ending().
void SessionEnd::readSignal() {
    char buffer[16];
    while (::read(g_signalFds[1], buffer, sizeof buffer) > 0) {
    }
    Q_EMIT ending();
}

}  // namespace korvanel::platform
