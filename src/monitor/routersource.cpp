// SPDX-License-Identifier: GPL-3.0-or-later
#include "monitor/routersource.h"

#include "platform/messageboxes.h"

#include <utility>

namespace korvanel::monitor {

namespace {

QString reasonText(platform::TcpLink::Problem problem, const QString& detail) {
    using Problem = platform::TcpLink::Problem;
    switch (problem) {
        case Problem::Refused:
            return QStringLiteral("соединение отклонено");
        case Problem::NotFound:
            return QStringLiteral("адрес не найден");
        case Problem::TimedOut:
            return QStringLiteral("нет ответа");
        case Problem::Lost:
            return QStringLiteral("соединение разорвано");
        case Problem::Other:
            break;
    }
    return detail.isEmpty() ? QStringLiteral("ошибка сети")
                            : QStringLiteral("ошибка сети (%1)").arg(detail);
}

// The host as the settings have it, hand edits included: nothing in it may break a line of
// the log.
QString addressText(QString host, int port) {
    for (QChar& c : host) {
        if (!c.isPrint()) {
            c = QChar::ReplacementCharacter;
        }
    }
    return host + QLatin1Char(':') + QString::number(port);
}

}  // namespace

RouterSource::RouterSource(RouterSourceHost& host, CallTracker& calls,
                           const platform::Services& services, QObject* parent)
    : QObject(parent),
      m_host(host),
      m_tracker(calls),
      m_services(services),
      m_link(services.clock) {
    m_link.setRetryDelays(kFirstRetryMs, kMaxRetryMs);
    connect(&m_link, &platform::TcpLink::connecting, this, &RouterSource::onConnecting);
    connect(&m_link, &platform::TcpLink::connected, this, &RouterSource::onConnected);
    connect(&m_link, &platform::TcpLink::failed, this, &RouterSource::onFailed);
    connect(&m_link, &platform::TcpLink::received, this, &RouterSource::onReceived);
}

RouterSource::~RouterSource() = default;

QString RouterSource::address() const {
    return addressText(m_link.host(), m_link.port());
}

void RouterSource::open(const QString& host, int port, const QString& ownNumbers) {
    close();
    m_calls.setOwnNumbers(parseOwnNumbers(ownNumbers));
    m_outageTold = false;
    m_host.WriteLog(QStringLiteral("Подключение к монитору вызовов: ") + addressText(host, port),
                    2);
    m_link.open(host, static_cast<quint16>(port));
}

void RouterSource::close() {
    m_link.close();
    m_lines.reset();
    m_wasConnected = false;
    forgetCalls();
}

void RouterSource::forgetCalls() {
    // Their ends will never be told: they end here, and an alarm they keep up runs its
    // countdown.
    if (!m_calls.forgetAll().isEmpty()) {
        m_tracker.sourceGone(kRouterSource);
    }
}

void RouterSource::onConnecting() {
    m_lines.reset();
}

void RouterSource::onConnected() {
    m_outageTold = false;
    m_wasConnected = true;
    // Once the monitor has answered, it is on: the hint would tell nothing new.
    m_hintShown = true;
    m_host.WriteLog(QStringLiteral("Ждем звонка"), 3);
    m_host.routerConnected(true);
}

void RouterSource::onFailed(platform::TcpLink::Problem problem, const QString& detail) {
    m_lines.reset();
    if (std::exchange(m_wasConnected, false)) {
        m_host.WriteLog(QStringLiteral("Связь с монитором вызовов потеряна: ") + address(), 5);
        m_outageTold = true;
        m_host.routerConnected(false);
        forgetCalls();
        return;
    }
    if (std::exchange(m_outageTold, true)) {
        return;
    }
    m_host.WriteLog(QStringLiteral("Нет связи с монитором вызовов ") + address() +
                        QStringLiteral(": ") + reasonText(problem, detail),
                    5);
    if (!std::exchange(m_hintShown, true)) {
        // After the link has planned its next try: the box waits for the user, the tries
        // do not.
        QMetaObject::invokeMethod(this, &RouterSource::tellHowToSwitchItOn, Qt::QueuedConnection);
    }
}

void RouterSource::tellHowToSwitchItOn() {
    const QString hint = QStringLiteral(
        "Монитор вызовов роутера включается набором #96*5* на телефоне, подключенном к "
        "роутеру.");
    m_host.WriteLog(hint, 5);
    platform::BoxRequest box;
    box.owner = m_host.boxOwner();
    box.caption = QStringLiteral("Ошибка");
    box.text = QStringLiteral("Нет связи с монитором вызовов роутера ") + address() +
               QStringLiteral(
                   ".\n\nЕсли адрес верен, включите монитор вызовов: наберите #96*5* на "
                   "телефоне, подключенном к роутеру. Программа будет подключаться снова сама.");
    box.icon = platform::BoxIcon::Warning;
    m_services.boxes.show(box);
}

void RouterSource::onReceived(const QByteArray& bytes) {
    m_lines.feed(bytes, [this](QByteArrayView line) {
        const auto event = parseCallMonitorLine(line);
        if (!event) {
            return true;
        }
        for (const RouterCalls::Step& step : m_calls.onEvent(*event)) {
            tell(step);
            // The alarm's programs may have closed the connection meanwhile.
            if (!m_link.isConnected()) {
                return false;
            }
        }
        return true;
    });
}

void RouterSource::tell(const RouterCalls::Step& step) {
    using What = RouterCalls::Step::What;
    const CallId id{kRouterSource, QString::number(step.id)};
    switch (step.what) {
        case What::Ring:
            // The caller comes with the ring: the alarm is raised with the number known, as
            // for a modem that sends it before the first ring.
            if (step.caller.hasNumber()) {
                CallerReport report;
                report.kind = step.caller.kind;
                report.number = step.caller.number;
                report.complete = true;
                m_tracker.callerReport(id, report, kReportedStyle);
            }
            m_tracker.ring(id, kReportedStyle);
            break;
        case What::Answered:
            if (m_tracker.find(id)) {
                m_host.WriteLog(QStringLiteral("Звонок принят по телефону"), 2);
            }
            m_tracker.answeredElsewhere(id, step.extension.isEmpty()
                                                ? QString()
                                                : QStringLiteral("телефон ") + step.extension);
            break;
        case What::Ended:
            // A blocked caller is no missed call.
            if (const Call* call = m_tracker.find(id); call && !step.answered && !call->answered &&
                                                       call->outcome != CallOutcome::Blocked) {
                const QString number = call->caller.numberText();
                m_host.WriteLog(number.isEmpty() ? QStringLiteral("Пропущен звонок")
                                                 : QStringLiteral("Пропущен звонок: ") + number,
                                2);
            }
            m_tracker.ended(id);
            break;
        case What::Forgotten:
            m_tracker.sourceGone(kRouterSource);
            break;
    }
}

}  // namespace korvanel::monitor
