// SPDX-License-Identifier: GPL-3.0-or-later
// The main window with its real dialogs and boxes open: the alarm, the tray and the channel
// keep answering, and the end of the session is heard during a box of the start-up.
#include "app/commandwords.h"
#include "app/determiner.h"
#include "controls/shapedbutton.h"
#include "dialogs/about.h"
#include "dialogs/exprops.h"
#include "dialogs/props.h"
#include "log/logs.h"
#include "platform/filedialogs.h"
#include "platform/instanceclient.h"
#include "platform/instanceserver.h"
#include "platform/messageboxes.h"
#include "platform/modality.h"
#include "platform/sessionend.h"
#include "platform/systemservices.h"
#include "platform/trayicon.h"
#include "testservices.h"
#include "testsupport.h"
#include "windowparts.h"

#include <QAction>
#include <QFileDialog>
#include <QListView>
#include <QMessageBox>
#include <QPushButton>
#include <QSettings>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <atomic>
#include <csignal>
#include <thread>

using namespace korvanel;
using namespace korvanel::app;
using korvanel::test::waitFor;
using namespace korvanel::test;

namespace {

// Drives the main window, TDeterminer, while modal dialogs, message boxes and file dialogs are
// really open, and checks that the alarm, the tray, the instance channel and the end of the
// session still get through. Each test writes its settings into a Fixture's temporary directory
// and builds the window from the Fixture's context. A Script queues condition/action steps that it
// polls from whatever event loop is running. Its polling starts when a dialog's own loop takes
// over, so the steps go on running while that dialog waits. The last step of each script closes
// the dialogs so the blocking call returns, and the test then checks what the steps recorded.
constexpr char kAnswered[] = "] Пользователь отреагировал на вызов";

// A temporary directory holding a settings file and a log location, removed again when the fixture
// goes.
struct Fixture {
    QTemporaryDir dir;
    QString settingsFile() const { return dir.filePath(QStringLiteral("config/Korvanel.conf")); }
    QString logFile() const { return dir.filePath(QStringLiteral("bin/korvanel.log")); }
    QString log() const { return QString::fromUtf8(test::readFile(logFile())); }

    // A fixed port that does not exist, unless `ini` says otherwise: no machine port opens.
    explicit Fixture(const QByteArray& ini = "Port=/nonexistent/korvanel-test",
                     const QByteArray& signal = "Detect%20Type=2\nClose%20after=60") {
        // QFile creates no directories, so both must exist before the settings file is written and
        // before the program logs into bin.
        QDir(dir.path()).mkpath(QStringLiteral("bin"));
        QDir(dir.path()).mkpath(QStringLiteral("config"));
        QFile file(settingsFile());
        if (file.open(QIODevice::WriteOnly)) {
            // Keys with spaces are written with %20, the way QSettings stores spaces in INI keys.
            file.write("[General]\n" + ini + "\n[Signal]\n" + signal + "\n");
        }
        // The file dialogs are real; boxes are only recorded unless a test wants them up.
        fakes.fileDialogs.alsoShow = [this](const platform::OpenFileRequest& request) {
            // Runs the platform's modal file dialog; realFileDialogs is only read when a dialog is
            // asked for, after construction is done.
            return realFileDialogs->getOpenFileName(request);
        };
    }
    StartContext context(platform::InstanceServer* server = nullptr,
                         platform::SessionEnd* sessionEnd = nullptr) {
        // The empty QByteArray and the two null pointers mean no instance channel and no
        // session-end handling unless a test passes them.
        return {fakes.services(),
                platform::Locations(dir.filePath(QStringLiteral("bin/korvanel")),
                                    dir.filePath(QStringLiteral("data"))),
                settingsFile(),
                QByteArray(),
                server,
                sessionEnd};
    }
    void showRealBoxes() {
        fakes.boxes.alsoShow = [this](const platform::BoxRequest& request) {
            // Besides being recorded, each box is now really shown and blocks until it is closed.
            realBoxes->show(request);
        };
    }

    test::TestServices fakes;
    // Members are built after fakes, in declaration order; the lambdas above only use them later.
    std::unique_ptr<platform::OpenFileDialogs> realFileDialogs = platform::modalOpenFileDialogs();
    std::unique_ptr<platform::MessageBoxes> realBoxes = platform::modalMessageBoxes();
};

// Closes every dialog in progress, innermost first, as the user would cancel them.
void cancelDialogs() {
    // Dialogs are gathered first because done() can close or delete a dialog while the loop runs;
    // QPointer turns null for one that is gone.
    QList<QPointer<QDialog>> open;
    for (QWidget* window : QApplication::topLevelWidgets()) {
        if (auto* dialog = qobject_cast<QDialog*>(window); dialog && dialog->isVisible()) {
            open << dialog;
        }
    }
    for (const QPointer<QDialog>& dialog : open) {
        if (dialog) {
            // Rejected is what Escape or the close button gives, so each dialog returns as if the
            // user had cancelled it.
            dialog->done(QDialog::Rejected);
        }
    }
}

// Steps run from the event loop one after another, each once its condition holds. A step
// may open a dialog; the following steps then run in that dialog's loop.
class Script : public QObject {
public:
    Script() {
        // With a delay of 0 the first poll runs only once an event loop is running, usually the
        // loop of the first dialog the test opens.
        QTimer::singleShot(0, this, &Script::poll);
        // A step that failed leaves its dialogs open: close them rather than hang.
        QTimer::singleShot(90000, this, [] { cancelDialogs(); });
    }
    // Steps run in the order they are added; returning the script lets the calls be chained.
    Script& then(std::function<bool()> ready, std::function<void()> act) {
        m_steps.append({std::move(ready), std::move(act)});
        return *this;
    }
    // True only when every step's action has been started.
    bool finished() const { return m_next == m_steps.size(); }

private:
    // A timer is not fired again while its own handler runs, so each poll is a new one:
    // a step that opens a dialog leaves the next poll to that dialog's loop.
    void poll() {
        // Once all steps have run, no new poll is scheduled, so the timers stop by themselves.
        if (m_next >= m_steps.size()) {
            return;
        }
        // The next poll is scheduled before the action, since the action may block in a dialog's
        // exec and only a poll already queued can run in that loop.
        QTimer::singleShot(10, this, &Script::poll);
        if (m_steps[m_next].first()) {
            // The action is copied and m_next advanced first, so a poll inside a nested loop moves
            // on to the next step instead of running this one again.
            const std::function<void()> act = m_steps[m_next].second;
            ++m_next;
            act();
        }
    }

    QList<std::pair<std::function<bool()>, std::function<void()>>> m_steps;
    qsizetype m_next = 0;
};

// A click delivered through the window system, where a modal window would stop it.
void clickThroughWindow(QWidget* widget) {
    QWidget* window = widget->window();
    // QVERIFY returns from this function on failure; the calling test still goes on.
    QVERIFY(window->windowHandle());
    // Sending the click to the window handle rather than the widget lets a modal block stop it, as
    // it would stop the user.
    QTest::mouseClick(window->windowHandle(), Qt::LeftButton, Qt::NoModifier,
                      widget->mapTo(window, widget->rect().center()));
}

template <typename Dialog>
std::function<bool()> dialogOpen() {
    return [] {
        // True only while a dialog of that type is the current modal one and visible; a dialog
        // further down the stack does not count.
        auto* dialog = qobject_cast<Dialog*>(platform::currentModalDialog());
        return dialog && dialog->isVisible();
    };
}

}  // namespace

class TestAlarmWithDialogs : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void cleanup();
    void alarmAnswersWhileADialogIsOpen_data();
    void alarmAnswersWhileADialogIsOpen();
    void enterAndTrayAnswerWhileSettingsAreOpen();
    void trayMenuWorksWhileADialogIsOpen();
    void secondRequestBringsTheOpenOneForward();
    void logViewerFromSettingsIsUsableAndClosable();
    void trayTellsThePortsStateAfterTheAlarm();
    void endOfSessionDuringAStartUpBoxEndsCleanly();
    void commandDuringAStartUpBoxWaitsUntilHandled();
};

// Viewer windows are not dialogs, so cancelDialogs leaves them; deleting them keeps one test's
// windows out of the next.
void TestAlarmWithDialogs::cleanup() {
    cancelDialogs();
    for (QWidget* window : QApplication::topLevelWidgets()) {
        if (qobject_cast<log::TLogViewer*>(window)) {
            delete window;
        }
    }
}

void TestAlarmWithDialogs::alarmAnswersWhileADialogIsOpen_data() {
    QTest::addColumn<QString>("dialog");
    QTest::newRow("settings") << QStringLiteral("settings");
    QTest::newRow("about") << QStringLiteral("about");
    QTest::newRow("event program editor") << QStringLiteral("editor");
    QTest::newRow("sound file dialog") << QStringLiteral("file");
    QTest::newRow("message box") << QStringLiteral("box");
}

// For each kind of dialog the alarm rings while it is open, the alarm window is clicked through
// the window system, and the dialog must still be open afterwards.
void TestAlarmWithDialogs::alarmAnswersWhileADialogIsOpen() {
    QFETCH(QString, dialog);
    Fixture fixture;
    auto determiner = std::make_unique<TDeterminer>(fixture.context());
    // The raw pointer is captured by the steps; the unique_ptr keeps the window alive until the
    // test ends.
    TDeterminer* d = determiner.get();

    Script script;
    std::function<bool()> open;
    std::function<void()> start;
    if (dialog == QLatin1String("settings")) {
        open = dialogOpen<dialogs::TProperties>();
        start = [d] { menuItem(*d, "N1")->trigger(); };
    } else if (dialog == QLatin1String("about")) {
        open = dialogOpen<dialogs::TAboutForm>();
        start = [d] { menuItem(*d, "N5")->trigger(); };
    } else if (dialog == QLatin1String("box")) {
        open = dialogOpen<QMessageBox>();
        start = [&fixture] {
            fixture.showRealBoxes();
            platform::showErrorBox(fixture.fakes.boxes, QStringLiteral("Проверка"));
        };
    } else {
        // Both open from the settings dialog, over it.
        const bool editor = dialog == QLatin1String("editor");
        // Added first, so this step opens the file dialog or the editor over the settings before
        // the shared steps below run.
        script.then(dialogOpen<dialogs::TProperties>(), [d, editor] {
            if (editor) {
                openWindow<dialogs::TProperties>("Properties")->ExecListBtn->click();
            } else {
                openWindow<dialogs::TProperties>("Properties")->ShapedButton1->Click();
            }
        });
        open = editor ? dialogOpen<dialogs::TExecProps>() : dialogOpen<QFileDialog>();
        start = [d] { menuItem(*d, "N1")->trigger(); };
    }
    bool stillOpenAfterAnswer = false;
    // The ring only comes once the dialog is up and running its loop.
    script.then(open, [d] { d->alarmCycle().Comm1Ring(); })
        .then([d] { return d->isVisible(); },
              [d] {
                  // The alarm window must not be among the windows the modal run blocks, or the
                  // click below would be lost.
                  QVERIFY(!platform::blockedByModalRun(d));
                  clickThroughWindow(alarmButton(*d));
              })
        .then([d] { return !d->alarmCycle().AlarmActive(); },
              [&] {
                  // open is a local std::function, so this step captures by reference; it checks
                  // that answering did not close the dialog.
                  stillOpenAfterAnswer = open();
                  cancelDialogs();
              });
    // Blocks in the dialog's exec until the last step cancels it, so every step runs inside this
    // call.
    start();
    QVERIFY(script.finished());
    QVERIFY(stillOpenAfterAnswer);
    // Answering hides the alarm window again.
    QVERIFY(!d->isVisible());
    // On failure the whole log is printed.
    QVERIFY2(fixture.log().count(QString::fromUtf8(kAnswered)) == 1, qPrintable(fixture.log()));
}

void TestAlarmWithDialogs::enterAndTrayAnswerWhileSettingsAreOpen() {
    Fixture fixture;
    // Two answers in one session: the Return key on the alarm window, then a left click on the
    // tray icon.
    TDeterminer d(fixture.context());
    Script script;
    // The user works in the dialog: one of the program's windows is active.
    script
        .then([] { return dialogOpen<dialogs::TProperties>()() && QApplication::activeWindow(); },
              [&] { d.alarmCycle().Comm1Ring(); })
        .then([&] { return d.isVisible(); },
              [&] { QTest::keyClick(d.windowHandle(), Qt::Key_Return); })
        .then([&] { return !d.alarmCycle().AlarmActive(); }, [&] { d.alarmCycle().Comm1Ring(); })
        .then([&] { return d.alarmCycle().AlarmActive(); },
              [&] { Q_EMIT trayIcon(d)->clicked(); })  // a left click on the icon
        .then([&] { return !d.alarmCycle().AlarmActive(); }, [] { cancelDialogs(); });
    // Opens the settings; the chained steps run in its loop.
    menuItem(d, "N1")->trigger();
    QVERIFY(script.finished());
    QCOMPARE(fixture.log().count(QString::fromUtf8(kAnswered)), 2);
    // After the second answer the tray icon is no longer animated.
    QCOMPARE(trayIcon(d)->animated(), false);
}

void TestAlarmWithDialogs::trayMenuWorksWhileADialogIsOpen() {
    Fixture fixture;
    TDeterminer d(fixture.context());
    bool viewerOpened = false;
    Script script;
    script
        .then(dialogOpen<dialogs::TAboutForm>(),
              [&] {
                  // The tray menu pops up over the modal about window and has to take the click.
                  trayMenu(d)->popup(QPoint(100, 100));
                  QVERIFY(QTest::qWaitForWindowExposed(trayMenu(d)));
                  const QRect item = trayMenu(d)->actionGeometry(menuItem(d, "N7"));
                  // The mouse is moved over the item first so the menu marks it before the click
                  // comes.
                  QTest::mouseMove(trayMenu(d)->windowHandle(), item.center());
                  QTest::mouseClick(trayMenu(d)->windowHandle(), Qt::LeftButton, Qt::NoModifier,
                                    item.center());
              })
        .then(
            [&] {
                return openWindow<log::TLogViewer>("LogViewer") &&
                       openWindow<log::TLogViewer>("LogViewer")->isVisible();
            },
            [&] {
                // Nothing else was run from the menu on the way.
                viewerOpened = qobject_cast<dialogs::TAboutForm*>(platform::currentModalDialog());
                cancelDialogs();
            });
    // Everything before this line only set up the script; this call opens the about window and
    // runs it.
    menuItem(d, "N5")->trigger();
    QVERIFY(script.finished());
    QVERIFY(viewerOpened);
}

void TestAlarmWithDialogs::secondRequestBringsTheOpenOneForward() {
    Fixture fixture;
    TDeterminer d(fixture.context());
    // Another program's window the user went to meanwhile: our dialogs never block it.
    QWidget elsewhere;
    platform::keepUsableDuringModalRuns(&elsewhere);
    elsewhere.show();
    // Each change of the active window is waited for before the next, so that a late
    // activation of a window just shown cannot pass for the one brought forward.
    const auto becomesActive = [](QWidget* window) {
        // Each wait gives up after 30 seconds and returns false.
        return waitFor([window] { return QApplication::activeWindow() == window; }, 30000);
    };
    const auto goElsewhere = [&](QWidget* from) {
        if (!becomesActive(from)) {
            return false;
        }
        elsewhere.activateWindow();
        return becomesActive(&elsewhere);
    };
    QPointer<dialogs::TProperties> first;
    QPointer<dialogs::TAboutForm> about;
    bool settingsCameBack = false;
    bool aboutCameBack = false;
    Script script;
    script
        .then(dialogOpen<dialogs::TProperties>(),
              [&] {
                  first = openWindow<dialogs::TProperties>("Properties");
                  QVERIFY(goElsewhere(first));
                  // A second request brings the existing dialog to the front; the step checks that
                  // no new one was made and that it became active.
                  menuItem(d, "N1")->trigger();  // nothing new opens, the open one comes forward
                  settingsCameBack = openWindow<dialogs::TProperties>("Properties") == first &&
                                     becomesActive(first);
                  menuItem(d, "N5")->trigger();  // the about window, over the settings
              })
        .then(dialogOpen<dialogs::TAboutForm>(),
              [&] {
                  about = openWindow<dialogs::TAboutForm>("AboutForm");
                  QVERIFY(goElsewhere(about));
                  // A remote request for about, while about is already open, must bring that same
                  // window forward.
                  d.HandleInstanceMessage(app::WM_REMOTECMD, 0);  // as a remote "about" would
                  aboutCameBack =
                      openWindow<dialogs::TAboutForm>("AboutForm") == about && becomesActive(about);
                  // Closing about deletes it, which nulls the QPointer and lets the last step run.
                  openWindow<dialogs::TAboutForm>("AboutForm")->ShapedButton2->Click();
              })
        .then([&] { return about.isNull(); }, [] { cancelDialogs(); });
    menuItem(d, "N1")->trigger();
    QVERIFY(script.finished());
    QVERIFY(settingsCameBack);
    QVERIFY(aboutCameBack);
    // After the cancel no settings window is left.
    QVERIFY(!openWindow<dialogs::TProperties>("Properties"));
}

void TestAlarmWithDialogs::logViewerFromSettingsIsUsableAndClosable() {
    Fixture fixture;
    TDeterminer d(fixture.context());
    QRect buttons;
    QRect viewerFrame;
    bool cleared = false;
    bool dialogStayed = false;
    Script script;
    script
        .then(dialogOpen<dialogs::TProperties>(),
              [&] { clickThroughWindow(openWindow<dialogs::TProperties>("Properties")->Button5); })
        .then(
            [&] {
                return openWindow<log::TLogViewer>("LogViewer") &&
                       openWindow<log::TLogViewer>("LogViewer")->isVisible();
            },
            [&] {
                // Opened from the settings dialog, the viewer must not be blocked by it, and the
                // log must already hold lines.
                log::TLogViewer* viewer = openWindow<log::TLogViewer>("LogViewer");
                QVERIFY(viewer->ListBox1->model()->rowCount() > 0);
                QVERIFY(!platform::blockedByModalRun(viewer));
                viewerFrame = viewer->frameGeometry();
                const auto* dialog = openWindow<dialogs::TProperties>("Properties");
                // A rectangle in screen coordinates from Button1's top-left to Button2's
                // bottom-right, covering the dialog's button row.
                buttons =
                    QRect(dialog->Button1->mapToGlobal(QPoint()),
                          dialog->Button2->mapToGlobal(dialog->Button2->rect().bottomRight()));
                clickThroughWindow(viewer->Button1);  // "Очистить"
                cleared = viewer->ListBox1->model()->rowCount() == 0;
                // Closing the viewer must leave the settings dialog open; the next step checks
                // that.
                viewer->close();
            })
        .then([&] { return !openWindow<log::TLogViewer>("LogViewer"); },
              [&] {
                  dialogStayed = openWindow<dialogs::TProperties>("Properties") &&
                                 openWindow<dialogs::TProperties>("Properties")->isVisible();
                  clickThroughWindow(
                      openWindow<dialogs::TProperties>("Properties")->Button2);  // "Отмена"
              });
    menuItem(d, "N1")->trigger();
    QVERIFY(script.finished());
    QVERIFY(cleared);
    QVERIFY(dialogStayed);
    QVERIFY(!openWindow<dialogs::TProperties>("Properties"));
    // The viewer, which stays on top, came up beside the dialog's buttons, not over them.
    QVERIFY2(!viewerFrame.intersects(buttons),
             qPrintable(QStringLiteral("viewer %1,%2 %3x%4, buttons %5,%6 %7x%8")
                            .arg(viewerFrame.x())
                            .arg(viewerFrame.y())
                            .arg(viewerFrame.width())
                            .arg(viewerFrame.height())
                            .arg(buttons.x())
                            .arg(buttons.y())
                            .arg(buttons.width())
                            .arg(buttons.height())));
}

// Runs without any dialog: the tray hint must follow the port's state once the alarm has been
// answered.
void TestAlarmWithDialogs::trayTellsThePortsStateAfterTheAlarm() {
    Fixture fixture;
    TDeterminer d(fixture.context());
    d.alarmCycle().Comm1Ring();
    QCOMPARE(trayIcon(d)->hint(), QStringLiteral("Звонок!"));
    // The port is released while the alarm is still sounding, so the hint after answering shows
    // the port's state, not the ring.
    d.lineMonitor().SwitchPort(false, true);  // released during the alarm
    clickThroughWindow(alarmButton(d));
    QVERIFY(!d.alarmCycle().AlarmActive());
    QCOMPARE(trayIcon(d)->hint(), QStringLiteral("Порт свободен"));
    // The tray icon shows the stopped state.
    QCOMPARE(trayIcon(d)->shownName(), QStringLiteral("STOP"));
}

void TestAlarmWithDialogs::endOfSessionDuringAStartUpBoxEndsCleanly() {
    // Choosing from the system's ports, of which the tests' machine shows none: the start-up
    // tells so in a box.
    Fixture fixture("Logging=1", "Detect%20Type=0");
    // The start-up box must really be up, so the signal arrives while its loop runs.
    fixture.showRealBoxes();
    platform::SessionEnd sessionEnd;
    platform::InstanceServer server(fixture.fakes.clock());
    bool boxWasUp = false;
    // The script is made before the window, so its first poll runs inside the start-up box's loop
    // during construction.
    Script script;
    script.then(dialogOpen<QMessageBox>(), [&] {
        const auto* box = qobject_cast<QMessageBox*>(platform::currentModalDialog());
        boxWasUp = box->text().contains(QStringLiteral("нет серийных портов"));
        ::raise(SIGTERM);
    });
    // The box is shown from inside the constructor, and the whole script runs before it returns.
    auto determiner = std::make_unique<TDeterminer>(fixture.context(&server, &sessionEnd));
    QVERIFY(script.finished());
    QVERIFY(boxWasUp);
    // The end was granted during the start-up: the entry runs no loop and ends at once.
    QVERIFY(determiner->allowClose());
    QVERIFY(!platform::currentModalDialog());
    // Destroying the window is what finishes the log, as the check below shows.
    determiner.reset();
    QVERIFY(fixture.log().endsWith(QStringLiteral("] Программа выгружена\r\n\r\n")));
    QSettings ini(fixture.settingsFile(), QSettings::IniFormat);
    // The settings file, which started with two keys, now holds exactly 13, so the full settings
    // were written when the program ended.
    QCOMPARE(ini.allKeys().size(), 13);
}

void TestAlarmWithDialogs::commandDuringAStartUpBoxWaitsUntilHandled() {
    Fixture fixture("Logging=1", "Detect%20Type=0");
    fixture.showRealBoxes();
    platform::InstanceServer server(fixture.fakes.clock());
    // The socket lives in the temporary directory, so each run has its own.
    const QString socket = QDir(fixture.dir.path()).filePath(QStringLiteral("s.sock"));
    QVERIFY(server.listen(socket));
    std::atomic<bool> answered{false};
    bool loggedBeforeAnswer = false;
    std::unique_ptr<std::thread> sender;
    Script script;
    script
        .then(dialogOpen<QMessageBox>(),
              [&] {
                  // The sender runs on its own thread, because send only returns once the message
                  // is answered while the box keeps the main thread in its loop.
                  sender = std::make_unique<std::thread>([&] {
                      platform::InstanceConnection connection;
                      if (connection.connectTo(socket.toStdString()) &&
                          connection.send(0x0402, 1)) {  // "simulate"
                          // Read before answered is set, so it shows whether the simulation was
                          // logged before the sender got its answer.
                          loggedBeforeAnswer =
                              fixture.log().contains(QStringLiteral("] Симуляция звонка"));
                          answered = true;
                      }
                  });
              })
        .then([&] { return server.waitingMessages() == 1; },
              [&] {
                  // Nobody could handle it yet, so nobody answered it yet.
                  QTest::qWait(200);
                  QVERIFY(!answered);
                  auto* box = qobject_cast<QMessageBox*>(platform::currentModalDialog());
                  clickThroughWindow(box->button(QMessageBox::Ok));
              });
    // Construction blocks in the box until the second step clicks OK; only then is the waiting
    // command handled.
    TDeterminer d(fixture.context(&server));
    QVERIFY(script.finished());
    // Waits for the thread's answer before joining it.
    QVERIFY(waitFor([&] { return answered.load(); }));
    sender->join();
    QVERIFY(loggedBeforeAnswer);
    // The simulated call left the alarm ringing.
    QVERIFY(d.alarmCycle().AlarmActive());
}

QTEST_MAIN(TestAlarmWithDialogs)
#include "tst_alarmwithdialogs.moc"
