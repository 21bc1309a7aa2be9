// SPDX-License-Identifier: GPL-3.0-or-later
#include "alarm/alarmcycle.h"

#include "alarm/tasks.h"
#include "platform/sound.h"

#include <limits>

namespace korvanel::alarm {

using controls::mrNone;
using controls::mrOk;

namespace {

// One countdown step per second, so CloseAfter counts seconds.
constexpr platform::Milliseconds kTick{1000};

}  // namespace

AlarmCycle::AlarmCycle(AlarmHost& host, platform::Clock& clock, QObject* parent)
    : QObject(parent),
      m_host(host),
      m_timer1(clock.timer(platform::TimerMode::Repeating, [this] { CloseMsg(); })) {}

void AlarmCycle::Comm1Ring() {
    const AlarmSettings settings = m_host.alarmSettings();
    // This is set before the active check, so a repeated ring during an alarm restarts the whole
    // countdown.
    m_closeCountdown = settings.CloseAfter;
    if (m_alarmActive) {
        return;
    }
    m_host.WriteLog(QStringLiteral("Поступил звонок"), 4, false);
    if (settings.FlashIcon) {
        m_host.setTrayFlashing(true);
    }
    if (settings.BeepSignal) {
        m_host.PlaySignal(settings.RingSound, platform::SND_ASYNC | platform::SND_LOOP);
    }
    m_host.setTrayHint(QStringLiteral("Звонок!"));
    m_host.setAlarmWindowVisible(settings.PopupDialog);
    // Clears the mark left by an earlier answer; otherwise the first tick would end this alarm as
    // acknowledged.
    m_host.setModalResult(mrNone);
    m_timer1->start(kTick);
    m_alarmActive = true;
    m_held = false;
    m_host.alarmRaised();
    m_host.RunTasks(kActionIncomingCall);
}

void AlarmCycle::CloseMsg() {
    // While held, only an answer gets past; the countdown stands still.
    if (m_held && m_host.ModalResult() != mrOk) {
        return;
    }
    // Saturating: a CloseAfter of the lowest integer must not wrap around to the highest.
    if (m_closeCountdown > std::numeric_limits<int>::min()) {
        --m_closeCountdown;
    }
    // With CloseAfter 3, ticks take the countdown to 2, 1 and 0, and the third tick ends the
    // alarm. A CloseAfter of 0 or less ends it at the first tick.
    if (m_closeCountdown > 0 && m_host.ModalResult() != mrOk) {
        return;
    }
    if (m_host.ModalResult() == mrOk) {
        m_host.WriteLog(QStringLiteral("Пользователь отреагировал на вызов"), 2, false);
    }
    m_alarmActive = false;
    m_held = false;
    m_timer1->stop();
    m_host.stopSignal();
    m_host.setTrayFlashing(false);
    m_host.setAlarmWindowVisible(false);
    // The port may have been released during the alarm (by the event programs or a lost
    // line): the hint tells the state it is really in.
    m_host.setTrayHint(m_host.Listening() ? QStringLiteral("Ждем звонка")
                                          : QStringLiteral("Порт свободен"));
    // The host learns of the answer before the handset-lifted programs start.
    m_host.alarmEnded(m_host.ModalResult() == mrOk);
    if (m_host.ModalResult() == mrOk) {
        m_host.RunTasks(kActionHandsetLifted);
    }
}

void AlarmCycle::EndWithoutAnswer() {
    if (!m_alarmActive) {
        return;
    }
    // With the countdown at zero and the mark cleared, CloseMsg ends the alarm as a timeout. It
    // writes no answer log line and runs no programs.
    m_closeCountdown = 0;
    m_held = false;
    m_host.setModalResult(mrNone);
    CloseMsg();
}

void AlarmCycle::Hold(bool hold) {
    if (!m_alarmActive || hold == m_held) {
        return;
    }
    m_held = hold;
    if (!hold) {
        // Letting go restarts the countdown from the current settings, not from where it stood.
        m_closeCountdown = m_host.alarmSettings().CloseAfter;
    }
}

void AlarmCycle::RxTrayIcon1Click() {
    if (!m_alarmActive) {
        return;
    }
    // The mark is set before CloseMsg, so the alarm ends at once, even while held.
    m_host.setModalResult(mrOk);
    CloseMsg();
}

}  // namespace korvanel::alarm
