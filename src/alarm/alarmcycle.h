// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "controls/modalresult.h"
#include "platform/clock.h"

#include <QObject>
#include <QString>

#include <memory>

namespace korvanel::alarm {

// The settings the alarm reads each time it is raised or ends, taken from the main window's
// Settings (which hold the defaults).
struct AlarmSettings {
    int CloseAfter = 0;  // seconds until an unanswered alarm ends by itself
    bool PopupDialog = false;
    bool FlashIcon = false;
    bool BeepSignal = false;
    QString RingSound;  // empty: the built-in sound
};

// The parts of the main window the alarm works with.
class AlarmHost {
public:
    virtual ~AlarmHost() = default;

    virtual AlarmSettings alarmSettings() const = 0;
    virtual void WriteLog(const QString& text, int level, bool showIfNoLog) = 0;
    virtual void setTrayHint(const QString& hint) = 0;
    // Whether the port is held and listened to at this moment.
    virtual bool Listening() const = 0;
    virtual void setTrayFlashing(bool flashing) = 0;
    // Shows the alarm window centred on the screen, or hides it.
    virtual void setAlarmWindowVisible(bool visible) = 0;
    // The window's acknowledgement mark: mrNone while the alarm waits, mrOk once answered.
    virtual int ModalResult() const = 0;
    virtual void setModalResult(int result) = 0;
    virtual void RunTasks(quint8 action) = 0;
    virtual void PlaySignal(const QString& fileName, quint32 flags) = 0;
    virtual void stopSignal() = 0;
    // An alarm has just been raised (before its programs start), or has just ended.
    virtual void alarmRaised() {}
    virtual void alarmEnded(bool acknowledged) { Q_UNUSED(acknowledged); }
};

// The alarm: raised by a call, counted down by Timer1 once a second, ended by the user's
// acknowledgement or when the countdown runs out.
class AlarmCycle : public QObject {
    Q_OBJECT
public:
    // Timer1 ticks on `clock`.
    AlarmCycle(AlarmHost& host, platform::Clock& clock, QObject* parent = nullptr);

    // Raises the alarm; during an alarm only restarts the countdown.
    void Comm1Ring();
    // One countdown step, bound to Timer1's tick and to the window's button; ends the alarm
    // when the countdown is used up or the acknowledgement mark is set.
    void CloseMsg();
    // A click on the tray icon, or the remote "stop signal": acknowledges a running alarm.
    void RxTrayIcon1Click();
    // Ends a running alarm as its countdown would: no acknowledgement, no programs.
    void EndWithoutAnswer();
    // Held, a running alarm's countdown stands still (an answer still ends it); let go, it
    // counts the whole `Close after` from then. An alarm is raised not held.
    void Hold(bool hold);

    bool AlarmActive() const { return m_alarmActive; }
    int CloseCountdown() const { return m_closeCountdown; }
    const platform::Timer& Timer1() const { return *m_timer1; }

private:
    AlarmHost& m_host;
    bool m_alarmActive = false;
    bool m_held = false;
    int m_closeCountdown = 0;
    std::unique_ptr<platform::Timer> m_timer1;
};

}  // namespace korvanel::alarm
