// SPDX-License-Identifier: GPL-3.0-or-later
#include "monitor/routersource.h"

#include "platform/messageboxes.h"

#include <algorithm>
#include <utility>

namespace korvanel::monitor {

namespace {

// Turns the link's problem into the short reason logged after the address; Other has no fixed
// text, so it falls through to a generic network error, with the link's detail appended in
// parentheses when there is one.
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
    // Each non-printing character, such as a line break or control character from a hand-edited
    // setting, becomes the replacement character so the host stays on one log line; the port
    // follows after a colon.
    for (QChar& c : host) {
        if (!c.isPrint()) {
            c = QChar::ReplacementCharacter;
        }
    }
    return host + QLatin1Char(':') + QString::number(port);
}

// Entries of a setting as the log may show them: printable, and not too many of them.
QString entriesText(const QStringList& entries) {
    // At most kShown entries are listed, each cut to kLength characters and put in quotes; a
    // longer list ends with "...". Example: seven rejected entries show the first five, then
    // "...".
    constexpr qsizetype kShown = 5;
    constexpr qsizetype kLength = 20;
    QStringList shown;
    for (const QString& entry : entries.first(std::min(entries.size(), kShown))) {
        QString text = entry.left(kLength);
        for (QChar& c : text) {
            if (!c.isPrint()) {
                c = QChar::ReplacementCharacter;
            }
        }
        shown.append(QStringLiteral("«") + text + QStringLiteral("»"));
    }
    if (entries.size() > kShown) {
        shown.append(QStringLiteral("..."));
    }
    return shown.join(QStringLiteral(", "));
}

}  // namespace

// The link's retry delay starts at kFirstRetryMs and grows up to kMaxRetryMs. m_settle shows a
// reconnection only once it has lasted, and m_turn wakes the call bookkeeping at its next
// deadline. The link's signals drive everything else.
RouterSource::RouterSource(RouterSourceHost& host, CallTracker& calls,
                           const platform::Services& services, QObject* parent)
    : QObject(parent),
      m_host(host),
      m_tracker(calls),
      m_services(services),
      m_link(services.clock) {
    m_link.setRetryDelays(kFirstRetryMs, kMaxRetryMs);
    m_settle = services.clock.timer(platform::TimerMode::SingleShot, [this] { showConnected(); });
    m_turn = services.clock.timer(platform::TimerMode::SingleShot, [this] { onTurn(); });
    connect(&m_link, &platform::TcpLink::connecting, this, &RouterSource::onConnecting);
    connect(&m_link, &platform::TcpLink::connected, this, &RouterSource::onConnected);
    connect(&m_link, &platform::TcpLink::stable, this, &RouterSource::onStable);
    connect(&m_link, &platform::TcpLink::failed, this, &RouterSource::onFailed);
    connect(&m_link, &platform::TcpLink::received, this, &RouterSource::onReceived);
}

RouterSource::~RouterSource() = default;

QString RouterSource::address() const {
    return addressText(m_link.host(), m_link.port());
}

void RouterSource::open(const QString& host, int port, const QString& ownNumbers,
                        const QString& machines) {
    // Closing first drops the previous connection, its partial line, its calls and both timers
    // before the new numbers and machines take effect.
    close();
    m_calls.setOwnNumbers(parseOwnNumbers(ownNumbers));
    const Extensions extensions = parseExtensions(machines);
    m_calls.setMachines(extensions);
    // A fresh open starts a new outage record, so the first failure and the first connection are
    // logged again.
    m_outageTold = false;
    m_connectedTold = false;
    m_lastDidNotLast = false;
    m_host.WriteLog(QStringLiteral("Подключение к монитору вызовов: ") + addressText(host, port),
                    2);
    // Rejected extensions are only logged; the accepted ones still apply.
    if (!extensions.rejected.isEmpty()) {
        m_host.WriteLog(QStringLiteral("Автоответчики роутера (Machines): не номер и не "
                                       "диапазон: ") +
                            entriesText(extensions.rejected) + QStringLiteral("; остальные учтены"),
                        5);
    }
    m_link.open(host, static_cast<quint16>(port));
}

void RouterSource::close() {
    // Forgetting the calls tells the tracker that the source is gone, but only when calls were
    // being followed.
    m_link.close();
    m_lines.reset();
    m_settle->stop();
    m_wasConnected = false;
    m_shown = false;
    forgetCalls();
    m_turn->stop();
}

void RouterSource::forgetCalls() {
    // Their ends will never be told: they end here, and an alarm they keep up runs its
    // countdown.
    if (!m_calls.forgetAll().isEmpty()) {
        m_tracker.sourceGone(kRouterSource);
    }
}

void RouterSource::onConnecting() {
    // Each new attempt starts without a partial line left over from the connection before.
    m_lines.reset();
}

void RouterSource::onConnected() {
    m_wasConnected = true;
    m_stable = false;
    // Once the monitor has answered, it is on: the hint would tell nothing new.
    m_hintShown = true;
    // The last connection failed before it became stable, so the listening look waits kSettleMs.
    // showConnected then checks that the link is still up.
    if (m_lastDidNotLast) {
        // The last connection was closed as soon as it was made: this one is shown once it
        // lasts. Its calls count meanwhile.
        m_settle->start(platform::Milliseconds(kSettleMs));
        return;
    }
    showConnected();
}

void RouterSource::showConnected() {
    // The settle timer may fire after the connection has dropped again; nothing is shown then.
    if (!m_link.isConnected()) {
        return;
    }
    m_lastDidNotLast = false;
    // The waiting line is logged once per outage; m_connectedTold is cleared only when a loss is
    // logged.
    if (!std::exchange(m_connectedTold, true)) {
        m_host.WriteLog(QStringLiteral("Ждем звонка"), 3);
    }
    m_shown = true;
    m_host.routerConnected(true);
}

void RouterSource::onStable() {
    m_stable = true;
    m_outageTold = false;
}

void RouterSource::onFailed(platform::TcpLink::Problem problem, const QString& detail) {
    m_lines.reset();
    m_settle->stop();
    // A connection that was up has failed. If it never became stable, the next one must settle
    // first. The loss is logged once per outage, the free look returns only if the listening look
    // was shown, and the calls are forgotten before the turn timer is aimed again.
    if (std::exchange(m_wasConnected, false)) {
        m_lastDidNotLast = !m_stable;
        if (!std::exchange(m_outageTold, true)) {
            m_host.WriteLog(QStringLiteral("Связь с монитором вызовов потеряна: ") + address(), 5);
            m_connectedTold = false;
        }
        if (std::exchange(m_shown, false)) {
            m_host.routerConnected(false);
        }
        forgetCalls();
        planTurn();
        return;
    }
    // A failed attempt with no connection is logged with its reason once per outage; only onStable
    // or open clear m_outageTold.
    if (std::exchange(m_outageTold, true)) {
        return;
    }
    m_host.WriteLog(QStringLiteral("Нет связи с монитором вызовов ") + address() +
                        QStringLiteral(": ") + reasonText(problem, detail),
                    5);
    // onConnected also sets m_hintShown, so the hint comes at most once, and only while no
    // connection has yet been made.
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
    // The warning box names the address and is owned by the host's window; the retries go on
    // behind it.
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

qint64 RouterSource::nowMs() const {
    // This clock count is the time base for RouterCalls' events and deadlines.
    return m_services.clock.now().count();
}

void RouterSource::onReceived(const QByteArray& bytes) {
    // Each completed line is parsed; a line that is no call-monitor event is skipped. Returning
    // false stops the feed.
    m_lines.feed(bytes, [this](QByteArrayView line) {
        const auto event = parseCallMonitorLine(line);
        if (!event) {
            return true;
        }
        for (const RouterCalls::Step& step : m_calls.onEvent(*event, nowMs())) {
            tell(step);
            // The alarm's programs may have closed the connection meanwhile.
            if (!m_link.isConnected()) {
                return false;
            }
        }
        return true;
    });
    // After the new events, the turn timer is aimed at whatever deadline is now earliest, or
    // stopped when there is none.
    planTurn();
}

void RouterSource::onTurn() {
    // Steps that have come due with time alone are told to the tracker, then the next deadline is
    // planned.
    for (const RouterCalls::Step& step : m_calls.onTime(nowMs())) {
        tell(step);
    }
    planTurn();
}

void RouterSource::planTurn() {
    const auto due = m_calls.nextDeadline();
    if (!due) {
        m_turn->stop();
        return;
    }
    // The delay is the deadline minus now, clamped at zero. With now at 12500, a deadline of 12000
    // fires at once and one of 15000 fires in 2500 ms.
    m_turn->start(platform::Milliseconds(std::max<qint64>(0, *due - nowMs())));
}

void RouterSource::tell(const RouterCalls::Step& step) {
    using What = RouterCalls::Step::What;
    // The tracker keys router calls by this source and the router's connection id as text.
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
            // The answer is logged only while the tracker still knows the call. The tracker is
            // told either way, with the extension as the telephone's name when the step carries
            // one.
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
        // The router's bookkeeping dropped its calls; the tracker drops every call of this source
        // at once.
        case What::Forgotten:
            m_tracker.sourceGone(kRouterSource);
            break;
        // Calls that came faster than RouterCalls allows were dropped; the warning is all that is
        // done here.
        case What::Flood:
            m_host.WriteLog(QStringLiteral("Монитор вызовов: звонки приходят слишком часто, "
                                           "лишние пропущены"),
                            5);
            break;
    }
}

}  // namespace korvanel::monitor
