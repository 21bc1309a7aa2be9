// SPDX-License-Identifier: GPL-3.0-or-later
// The main window's part in caller ID and in the house's MQTT bus: showing who calls,
// telling it to the log and the programs, and raising, ending and answering alarms with the
// other Korvanels.

#include "alarm/alarmwindow.h"
#include "alarm/tasks.h"
#include "app/determiner.h"
#include "app/remotecommands.h"
#include "app/trayless.h"
#include "platform/systeminfo.h"
#include "version/versioninfo.h"

#include <QDir>
#include <QFileInfo>

namespace korvanel::app {

namespace {

const QString kAlarmHint = QStringLiteral("Звонок!");

}  // namespace

QString TDeterminer::learnCaller(const monitor::CallerInfo& caller) {
    const contacts::NamedCaller named = m_contacts->named(caller);
    m_caller = named.caller;
    return named.logText;
}

void TDeterminer::configureContacts() {
    m_contacts->configure(m_settings.Contacts, m_settings.Region);
}

QString TDeterminer::blockListPath(const QString& setting) const {
    QString name = setting.trimmed();
    if (name.isEmpty()) {
        return {};
    }
    if (name.startsWith(QStringLiteral("~/"))) {
        name = QDir::homePath() + name.mid(1);
    }
    const QDir folder = QFileInfo(m_context.settingsFile).absoluteDir();
    return QDir::cleanPath(folder.absoluteFilePath(name));
}

void TDeterminer::configureBlockList() {
    m_blockFile->configure(blockListFileName(), m_settings.Region, m_settings.BlockWithheld);
}

void TDeterminer::callBlocked(const monitor::Call& call, bool endsAlarm) {
    const contacts::NamedCaller named = m_contacts->named(call.caller);
    QString text = QStringLiteral("Заблокирован звонок: ") + named.caller.numberText();
    if (!named.caller.name.isEmpty()) {
        text += QStringLiteral(" (") + named.caller.name + QLatin1Char(')');
    }
    WriteLog(text, 4);
    if (m_settings.HangUpBlocked && call.id.source == monitor::modemCall().source) {
        m_monitor->hangUp();
    }
    if (endsAlarm) {
        m_blockedEnding = true;
        m_alarm->EndWithoutAnswer();
        m_blockedEnding = false;
        return;
    }
    network::CallMessage message = callMessage();
    message.rings = call.rings;
    m_network->localCallBlocked(message);
}

void TDeterminer::callerChanged(const monitor::CallerInfo& caller) {
    // The end of a call clears the caller for the next one; an alarm still up keeps showing
    // who it was for.
    learnCaller(caller);
    if (m_alarm->AlarmActive() && (caller.hasNumber() || !caller.name.isEmpty())) {
        showCaller();
    }
}

void TDeterminer::callEnded() {
    const monitor::Call* current = m_calls->current();
    callerChanged(current ? current->caller : monitor::CallerInfo());
}

void TDeterminer::callerComplete(const monitor::CallerInfo& caller) {
    WriteLog(learnCaller(caller), 4);
    m_network->callUpdated(callMessage());
    RunTasks(alarm::kActionCallerKnown);
}

const monitor::CallerInfo& TDeterminer::alarmCaller() const {
    return m_followedAlarm ? m_followedCaller : m_caller;
}

void TDeterminer::showCaller() {
    alarm::showCaller(CallerLabel, alarmCaller().numberText(), alarmCaller().name);
    if (m_alarm->AlarmActive()) {
        m_tray->setHint(alarmHint(kAlarmHint));
        m_trayless->callerKnown(callerText());
    }
}

QString TDeterminer::callerText() const {
    QStringList parts{m_caller.numberText(), m_caller.name};
    parts.removeAll(QString());
    return parts.join(QLatin1Char(' '));
}

QString TDeterminer::alarmHint(const QString& hint) const {
    // During an alarm the hint also says who calls, once that is known.
    if (hint == kAlarmHint && alarmCaller().hasNumber()) {
        QString text = hint + QLatin1Char(' ') + alarmCaller().numberText();
        if (!alarmCaller().name.isEmpty()) {
            text += QStringLiteral(" (") + alarmCaller().name + QLatin1Char(')');
        }
        return text;
    }
    return hint;
}

network::CallMessage TDeterminer::callMessage() const {
    network::CallMessage call;
    call.time = QDateTime::currentDateTime();
    call.caller = m_caller;
    const monitor::Call* current = m_calls->current();
    call.rings = current ? current->rings : 0;
    return call;
}

void TDeterminer::alarmRaised() {
    m_followedAlarm = m_raisingFollowed;
    m_followedCaller = {};
    alarm::showCaller(CallerLabel, alarmCaller().numberText(), alarmCaller().name);
    if (!m_followedAlarm) {
        m_network->localAlarmRaised(callMessage());
    }
    // Nobody sees the icon flash: the desktop's notifications tell of the call too.
    if (m_tray->hostMissing()) {
        const std::time_t now = m_context.services.clock.wallTime();
        m_trayless->alarmRaised(callerText(), platform::localeShortDate(now) + QLatin1Char(' ') +
                                                  platform::localeLongTime(now));
    }
}

void TDeterminer::alarmTasks(quint8 action) {
    if (action == alarm::kActionIncomingCall && m_followedAlarm) {
        m_followedProgramsHeld = true;
        return;
    }
    RunTasks(action);
}

void TDeterminer::alarmEnded(bool acknowledged) {
    // The rest of the rings of the calls behind this alarm raise nothing.
    m_calls->alarmEnded(acknowledged, m_answeredBy);
    if (m_followedAlarm) {
        // Programs still waiting for their call run with what is known, before the others.
        startFollowedPrograms();
        if (acknowledged) {
            m_network->acknowledgeFollowed();
        }
    } else if (m_blockedEnding) {
        m_network->localCallBlocked(callMessage());
    } else {
        m_network->localAlarmEnded(acknowledged,
                                   m_answeredBy.isEmpty() ? platform::hostName() : m_answeredBy,
                                   m_answeredElsewhere);
    }
    m_followedAlarm = false;
    m_followedCaller = {};
    alarm::showCaller(CallerLabel, QString(), QString());
    // A blocked caller leaves no missed call behind.
    m_trayless->alarmEnded(acknowledged || m_answeredElsewhere || m_blockedEnding);
}

network::Software TDeterminer::networkSoftware() {
    const version::VersionInfo info = version::programVersion();
    return {version::versionText(info), info.value(QStringLiteral("HomePage"))};
}

void TDeterminer::configureNetwork() {
    network::NetworkSettings settings;
    settings.Host = m_settings.MqttHost;
    settings.Port = m_settings.MqttPort;
    settings.User = m_settings.MqttUser;
    settings.Password = m_settings.MqttPassword;
    settings.TLS = m_settings.MqttTLS;
    settings.CAFile = m_settings.MqttCAFile;
    settings.Topic = m_settings.MqttTopic;
    settings.Follow = m_settings.MqttFollow;
    m_network->configure(settings);
}

void TDeterminer::raiseFollowedAlarm(const QString& topic) {
    if (m_alarm->AlarmActive()) {
        // An alarm of our own is up already; it answers for both.
        return;
    }
    WriteLog(QStringLiteral("Получен сигнал от ") + topic, 2);
    m_raisingFollowed = true;
    m_alarm->Comm1Ring();
    m_raisingFollowed = false;
}

void TDeterminer::showFollowedCaller(const monitor::CallerInfo& caller) {
    // Only the alarm that stands for the followed one shows its caller, named from the
    // phone book here as the line's is.
    if (m_alarm->AlarmActive() && m_followedAlarm) {
        m_followedCaller = m_contacts->named(caller).caller;
        showCaller();
    }
}

void TDeterminer::startFollowedPrograms() {
    if (std::exchange(m_followedProgramsHeld, false)) {
        RunTasks(alarm::kActionIncomingCall);
    }
}

void TDeterminer::endFollowedAlarm() {
    if (m_alarm->AlarmActive() && m_followedAlarm) {
        m_alarm->EndWithoutAnswer();
    }
}

void TDeterminer::holdFollowedAlarm(bool hold) {
    if (m_alarm->AlarmActive() && m_followedAlarm) {
        m_alarm->Hold(hold);
    }
}

void TDeterminer::acknowledgedRemotely(const QString& host) {
    // As the "stopsignal" command, remembering who answered.
    m_answeredBy = host;
    WMRemoteCmd(2);
    m_answeredBy.clear();
}

}  // namespace korvanel::app
