// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/sessionplatform.h"

#include <QTest>

#include <cstdlib>

using korvanel::platform::chooseQtPlatform;
using korvanel::platform::SessionVariables;

// Tests chooseQtPlatform on a table of session variables, and the pair that applies the choice to
// the process environment and removes it again.
class TestSessionPlatform : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void choice_data();
    void choice();
    void chosenPlatformStaysOutOfStartedPrograms();
};

// With no user choice, "xcb;wayland" is expected only when an X display exists alongside a Wayland
// socket or a "wayland" session type. Every other row expects empty.
void TestSessionPlatform::choice_data() {
    QTest::addColumn<QString>("qtPlatform");
    QTest::addColumn<QString>("display");
    QTest::addColumn<QString>("waylandDisplay");
    QTest::addColumn<QString>("sessionType");
    QTest::addColumn<QString>("chosen");
    const QString x11 = QStringLiteral("xcb;wayland");
    // A null QString that turns into an empty std::string, standing for an unset variable.
    const QString none;
    QTest::newRow("Wayland with Xwayland") << none << ":0"
                                           << "wayland-0"
                                           << "wayland" << x11;
    QTest::newRow("Wayland socket only, session type unknown") << none << ":1"
                                                               << "wayland-1" << none << x11;
    QTest::newRow("Wayland session type, socket not in the environment")
        << none << ":0" << none << "wayland" << x11;
    // Without DISPLAY, there is nothing to fall back to, so no choice is made.
    QTest::newRow("Wayland without Xwayland") << none << none << "wayland-0"
                                              << "wayland" << none;
    QTest::newRow("X11 session") << none << ":0" << none << "x11" << none;
    QTest::newRow("X11, no session type") << none << ":0" << none << none << none;
    QTest::newRow("the user chose Wayland") << "wayland"
                                            << ":0"
                                            << "wayland-0"
                                            << "wayland" << none;
    // Any non-empty user choice gives an empty result, whatever the other variables say.
    QTest::newRow("the user chose xcb") << "xcb"
                                        << ":0"
                                        << "wayland-0"
                                        << "wayland" << none;
    QTest::newRow("the user chose offscreen") << "offscreen"
                                              << ":0"
                                              << "wayland-0"
                                              << "wayland" << none;
    QTest::newRow("an empty choice is no choice") << none << ":0"
                                                  << "wayland-0"
                                                  << "wayland" << x11;
    QTest::newRow("no display at all") << none << none << none << "tty" << none;
}

void TestSessionPlatform::choice() {
    QFETCH(QString, qtPlatform);
    QFETCH(QString, display);
    QFETCH(QString, waylandDisplay);
    QFETCH(QString, sessionType);
    QFETCH(QString, chosen);
    // The fields are filled in order: the user's platform, the display, the Wayland display, the
    // session type.
    const SessionVariables session{qtPlatform.toStdString(), display.toStdString(),
                                   waylandDisplay.toStdString(), sessionType.toStdString()};
    QCOMPARE(QString::fromStdString(chooseQtPlatform(session)), chosen);
}

void TestSessionPlatform::chosenPlatformStaysOutOfStartedPrograms() {
    using namespace korvanel::platform;
    // Changes this process's own environment, which applyQtPlatformChoice reads and writes.
    unsetenv("QT_QPA_PLATFORM");
    setenv("DISPLAY", ":7", 1);
    setenv("WAYLAND_DISPLAY", "wayland-7", 1);
    applyQtPlatformChoice();
    QCOMPARE(qgetenv("QT_QPA_PLATFORM"), QByteArray("xcb;wayland"));
    forgetQtPlatformChoice();
    QVERIFY(!qEnvironmentVariableIsSet("QT_QPA_PLATFORM"));

    // The user's own choice is neither replaced nor taken away.
    setenv("QT_QPA_PLATFORM", "wayland", 1);
    applyQtPlatformChoice();
    forgetQtPlatformChoice();
    QCOMPARE(qgetenv("QT_QPA_PLATFORM"), QByteArray("wayland"));
}

QTEST_GUILESS_MAIN(TestSessionPlatform)
#include "tst_sessionplatform.moc"
