// SPDX-License-Identifier: GPL-3.0-or-later
#include "monitor/linemonitor.h"

#include "monitor/ringlines.h"
#include "platform/messageboxes.h"
#include "platform/serialports.h"
#include "platform/systeminfo.h"

#include <QCoreApplication>

#include <algorithm>

namespace korvanel::monitor {

namespace {

constexpr int kCandidateSlots = 10;
constexpr int kProbeBufferSize = 256;
// How long a modem may take to answer the request for caller ID.
constexpr int kCallerIdReplyMs = 3000;

bool isOk(QByteArrayView line) {
    return line == QByteArrayView("OK") || line == QByteArrayView("0");
}

// A result code in numbers (ATV0): 0 OK, 1 CONNECT, 3 NO CARRIER, 4 ERROR, 6 NO DIALTONE,
// 7 BUSY, 8 NO ANSWER. 2 is RING, never a reply.
bool isNumericResult(QByteArrayView line) {
    return line.size() == 1 && QByteArrayView("0134678").contains(line.front());
}

bool isRefusal(QByteArrayView line) {
    return line == QByteArrayView("ERROR") || (isNumericResult(line) && !isOk(line));
}

// What the modem says back of our own commands while its echo is on.
bool isEcho(QByteArrayView line) {
    return line.size() >= 2 &&
           (line.first(2) == QByteArrayView("AT") || line.first(2) == QByteArrayView("at"));
}

}  // namespace

class LineMonitor::RouterHost : public RouterSourceHost {
public:
    explicit RouterHost(LineMonitor& monitor) : m_monitor(monitor) {}
    void WriteLog(const QString& text, int level) override {
        m_monitor.m_host.WriteLog(text, level);
    }
    void routerConnected(bool connected) override { m_monitor.routerConnected(connected); }
    QWidget* boxOwner() override { return m_monitor.m_host.boxOwner(); }

private:
    LineMonitor& m_monitor;
};

LineMonitor::LineMonitor(LineMonitorHost& host, CallTracker& calls,
                         const platform::Services& services, QObject* parent)
    : QObject(parent),
      m_host(host),
      m_services(services),
      m_comm(services.clock),
      m_returnWatch(services.clock),
      m_calls(calls) {
    connect(&m_comm, &platform::SerialComm::RxChar, this, &LineMonitor::Comm1RxChar);
    connect(&m_comm, &platform::SerialComm::lineLost, this, &LineMonitor::onLineLost);
    connect(&m_returnWatch, &platform::DeviceReturnWatch::returned, this,
            &LineMonitor::onDeviceReturned);
    using platform::TimerMode;
    platform::Clock& clock = services.clock;
    m_callerIdReply = clock.timer(TimerMode::SingleShot, [this] { callerIdTimedOut(); });
    m_hangUpPause = clock.timer(TimerMode::SingleShot, [this] { hangUpPaused(); });
    m_routerHost = std::make_unique<RouterHost>(*this);
    m_router = std::make_unique<RouterSource>(*m_routerHost, calls, services);
}

LineMonitor::~LineMonitor() = default;

void LineMonitor::guarded(const std::function<void()>& step) {
    try {
        step();
    } catch (const platform::CommError& error) {
        platform::showErrorBox(m_services.boxes, error.text());
    }
}

void LineMonitor::DiscoverPorts() {
    m_candidatePorts.clear();
    m_systemPortList = m_host.systemPorts();
    const bool fixedSet = m_host.monitorSettings().DetectType == 1;
    QString found;
    for (int n = 1; n <= kCandidateSlots; ++n) {
        const QString name =
            fixedSet ? QStringLiteral("COM") + QString::number(n) : m_systemPortList.value(n - 1);
        if (name.isEmpty()) {
            continue;
        }
        found += QLatin1Char(' ') + name;
        m_candidatePorts.append(name);
    }
    if (!found.isEmpty()) {
        m_host.WriteLog(QStringLiteral("Обнаруженные порты: ") + found, 2);
        return;
    }
    if (routerIsSource()) {
        // The router brings the calls: a computer without serial ports is no trouble.
        return;
    }
    platform::BoxRequest box;
    box.owner = m_host.boxOwner();
    box.caption = QStringLiteral("Ошибка");
    box.text = QStringLiteral("В вашей системе нет серийных портов! Работа программы невозможна.");
    box.icon = platform::BoxIcon::Warning;
    m_services.boxes.show(box);
}

void LineMonitor::SwitchPort(bool occupy, bool report) {
    m_returnWatch.stop();
    guarded([&] {
        if (occupy) {
            acquire();
            return;
        }
        m_host.showLook(PortLook::Free);
        if (report) {
            m_host.WriteLog(QStringLiteral("Порт освобожден"), 2);
        }
        Listening = false;
        forgetLine();
        m_router->close();
        m_comm.Close();
    });
}

void LineMonitor::closeForNewSettings() {
    if (m_comm.IsOpen()) {
        m_comm.Close();
    }
    if (m_router->isOpen()) {
        m_router->close();
        Listening = false;
        m_host.showLook(PortLook::Free);
    }
}

void LineMonitor::acquireRouter() {
    if (m_router->isOpen()) {
        // Taken already; while it waits to try again, the request tries now.
        if (!m_router->isConnected()) {
            m_router->retryNow();
        }
        return;
    }
    const MonitorSettings settings = m_host.monitorSettings();
    Listening = false;
    m_router->open(settings.RouterHost, settings.RouterPort, settings.RouterNumbers,
                   settings.RouterMachines);
}

void LineMonitor::routerConnected(bool connected) {
    Listening = connected;
    m_host.showLook(connected ? PortLook::Listening : PortLook::Free);
}

void LineMonitor::AcquirePort() {
    m_returnWatch.stop();
    guarded([&] { acquire(); });
}

void LineMonitor::forgetLine() {
    // Nothing of the last session on the line carries over to the next one.
    m_lines.reset();
    m_callerIdLines.reset();
    m_callerIdSetup = CallerIdSetup::Off;
    m_wordsAsked = false;
    m_callerIdReply->stop();
    m_unknownLines.reset();
    m_hangUp = HangUp::Idle;
    m_hangUpPause->stop();
}

bool LineMonitor::PortExists(const QString& name) const {
    return platform::serialDeviceFree(name);
}

// One attempt; the automatic modes go on with the next candidate from the failure paths,
// so one acquisition makes at most (candidates + 1) attempts.
void LineMonitor::acquire() {
    if (routerIsSource()) {
        acquireRouter();
        return;
    }
    if (m_comm.IsOpen()) {
        return;
    }
    forgetLine();
    const MonitorSettings settings = m_host.monitorSettings();
    const bool automatic = automaticMode(settings.DetectType);
    if (automatic) {
        if (CandidateIndex > m_candidatePorts.size() - 1) {
            m_host.WriteLog(QStringLiteral("Нет доступных модемов"), 5);
            CandidateIndex = 0;
            return;
        }
        m_comm.setDeviceName(m_candidatePorts.at(CandidateIndex));
        ++CandidateIndex;
    } else if (settings.DetectType == 2) {
        m_comm.setDeviceName(m_host.storedPort());
    }
    // Any other mode keeps the port last named and makes this one attempt only.
    attempt(settings, automatic);
}

bool LineMonitor::attempt(const MonitorSettings& settings, bool chain) {
    const QString name = m_comm.DeviceName();
    m_host.WriteLog(QStringLiteral("Открытие порта: ") + name, 2);
    if (!PortExists(name)) {
        m_host.WriteLog(QStringLiteral("Ошибка порта: ") + name, 5);
        if (chain) {
            acquire();
        }
        return false;
    }
    m_comm.Open();
    const QByteArray command = platform::toLocaleText(settings.InitString) + '\r';
    Listening = false;
    try {
        m_comm.WriteBytes(command);
    } catch (const platform::CommError&) {
        // A port that took no command is of no use: never leave it open but not listening.
        m_host.showLook(PortLook::Free);
        m_comm.Close();
        throw;
    }
    // The reply's wait blocks the thread on purpose: nothing may take the reply meanwhile.
    m_services.clock.sleep(platform::Milliseconds(probeWaitMs(settings.ReadTimeout)));
    char reply[kProbeBufferSize] = {};
    m_comm.ReadBytes(reply, kProbeBufferSize);
    if (reply[0] != '\0') {
        ModemReady();
        if (settings.CallerID) {
            askForCallerId("AT+VCID=1\r", CallerIdSetup::AskedVcid);
        }
        return true;
    }
    ModemSilent(chain);
    return false;
}

void LineMonitor::ModemSilent(bool chain) {
    m_host.showLook(PortLook::Free);
    Listening = false;
    m_host.WriteLog(QStringLiteral("Нет ответа...порт закрыт: ") + m_comm.DeviceName(), 5);
    if (m_comm.IsOpen()) {
        m_comm.Close();
    }
    if (chain) {
        acquire();
    }
}

void LineMonitor::ModemReady() {
    Listening = true;
    m_host.WriteLog(QStringLiteral("Ждем звонка"), 3);
    m_host.showLook(PortLook::Listening);
    CandidateIndex = 0;
}

void LineMonitor::Comm1RxChar(int count) {
    Q_UNUSED(count);
    guarded([&] {
        const QByteArray text = m_comm.ReadAvailable();
        m_lines.feed(
            text,
            [&](QByteArrayView line) {
                onLine(line);
                return true;
            },
            [&](char event) {
                // A voice modem's ring; its other events (silence, tones, keys) are not ours.
                if (event == kDleRing) {
                    m_calls.ring(modemCall());
                }
                return true;
            });
        QCoreApplication::processEvents();
    });
}

void LineMonitor::onLine(QByteArrayView line) {
    const MonitorSettings settings = m_host.monitorSettings();
    // Every line passes the caller-ID reader: a ring ends the wait for a message's rest.
    const auto callerData = m_callerIdLines.read(line, m_services.clock.now().count());
    if (const auto ring = parseRingLine(line)) {
        // An ISDN adapter's ring names the caller: told first, so the alarm shows it.
        if (settings.CallerID && !ring->number.isEmpty()) {
            if (const auto report = parseCallerNumber(ring->number)) {
                tellCaller(*report);
            }
        }
        // The rings of a call are followed with caller ID off too: the tracker counts them.
        m_calls.ring(modemCall());
        return;
    }
    if (m_hangUp != HangUp::Idle && isRefusal(line)) {
        hangUpRefused();
        return;
    }
    if (m_hangUp == HangUp::OnHook && isOk(line)) {
        m_hangUp = HangUp::Idle;
    }
    if (settings.CallerID) {
        const bool asking = m_callerIdSetup == CallerIdSetup::AskedVcid ||
                            m_callerIdSetup == CallerIdSetup::AskedCid ||
                            m_callerIdSetup == CallerIdSetup::AskedClip ||
                            m_callerIdSetup == CallerIdSetup::AskedV1;
        if (asking && callerIdReply(line)) {
            return;
        }
        if (callerData) {
            tellCaller(*callerData);
        }
    }
    if (callerData || m_callerIdLines.holding() || isOk(line) || isEcho(line) ||
        !settings.VerboseLog) {
        return;
    }
    // Whatever else the modem says, for a user whose modem speaks a dialect of its own.
    const Call* call = m_calls.find(modemCall());
    if (const auto text =
            m_unknownLines.admit(line, call ? call->serial : 0, m_services.clock.now().count())) {
        m_host.WriteLog(QStringLiteral("Модем: ") + QString::fromLatin1(*text), 5);
    }
}

void LineMonitor::tellCaller(const CallerReport& report) {
    m_calls.callerReport(modemCall(), report);
}

bool LineMonitor::hangUp() {
    const bool asking =
        m_callerIdSetup == CallerIdSetup::AskedVcid || m_callerIdSetup == CallerIdSetup::AskedCid ||
        m_callerIdSetup == CallerIdSetup::AskedClip || m_callerIdSetup == CallerIdSetup::AskedV1;
    // A modem that never answered the last ATH0 does not keep the next caller on the line.
    if (!Listening || routerIsSource() || !m_comm.IsOpen() || asking ||
        m_hangUp == HangUp::OffHook) {
        return false;
    }
    bool sent = false;
    guarded([&] {
        m_comm.WriteBytes("ATH1\r");
        sent = true;
    });
    if (!sent) {
        return false;
    }
    m_hangUp = HangUp::OffHook;
    m_hangUpPause->start(platform::Milliseconds(kHangUpMs));
    return true;
}

void LineMonitor::hangUpPaused() {
    if (m_hangUp != HangUp::OffHook || !m_comm.IsOpen()) {
        return;
    }
    m_hangUp = HangUp::OnHook;
    guarded([&] { m_comm.WriteBytes("ATH0\r"); });
    // The caller is gone: a ring from now on is somebody else's call.
    m_calls.ended(modemCall());
}

void LineMonitor::hangUpRefused() {
    const HangUp step = m_hangUp;
    m_hangUp = HangUp::Idle;
    m_hangUpPause->stop();
    if (m_hangUpRefusalTold) {
        return;
    }
    m_hangUpRefusalTold = true;
    m_host.WriteLog(step == HangUp::OffHook
                        ? QStringLiteral("Модем не снимает трубку (ATH1): заблокированный звонок "
                                         "не сброшен, но сигнала о нем не будет")
                        : QStringLiteral("Модем не кладет трубку (ATH0)"),
                    5);
}

void LineMonitor::askForCallerId(const QByteArray& command, CallerIdSetup next) {
    m_callerIdSetup = next;
    m_callerIdReply->start(platform::Milliseconds(kCallerIdReplyMs));
    m_comm.WriteBytes(command);
}

bool LineMonitor::callerIdReply(QByteArrayView line) {
    const bool accepted = isOk(line);
    if (!accepted && !isRefusal(line)) {
        // Anything else (the echo of the command, a ring, caller data) is no answer yet.
        return false;
    }
    m_callerIdReply->stop();
    if (m_callerIdSetup == CallerIdSetup::AskedV1) {
        callerIdAnswered(m_beforeWords, m_acceptedBeforeWords);
        return true;
    }
    if (isNumericResult(line) && !m_wordsAsked && m_comm.IsOpen()) {
        // A modem left in numbers (a stored profile, an init string with V0, or a parser that
        // took the request for V0): ask for words, once, before going on.
        m_wordsAsked = true;
        m_beforeWords = m_callerIdSetup;
        m_acceptedBeforeWords = accepted;
        m_host.WriteLog(QStringLiteral("Модем отвечает цифровыми кодами, отправлена команда ATV1"),
                        5);
        guarded([&] { askForCallerId("ATV1\r", CallerIdSetup::AskedV1); });
        return true;
    }
    callerIdAnswered(m_callerIdSetup, accepted);
    return true;
}

void LineMonitor::callerIdTimedOut() {
    if (m_callerIdSetup == CallerIdSetup::AskedV1) {
        callerIdAnswered(m_beforeWords, m_acceptedBeforeWords);
        return;
    }
    callerIdAnswered(m_callerIdSetup, false);
}

void LineMonitor::callerIdAnswered(CallerIdSetup asked, bool accepted) {
    m_callerIdReply->stop();
    if (accepted) {
        m_callerIdSetup = CallerIdSetup::On;
        return;
    }
    if (!m_comm.IsOpen()) {
        return;
    }
    // Older chip sets know the request under another name, GSM modems under a third.
    if (asked == CallerIdSetup::AskedVcid) {
        guarded([&] { askForCallerId("AT#CID=1\r", CallerIdSetup::AskedCid); });
    } else if (asked == CallerIdSetup::AskedCid) {
        guarded([&] { askForCallerId("AT+CLIP=1\r", CallerIdSetup::AskedClip); });
    } else if (asked == CallerIdSetup::AskedClip) {
        m_callerIdSetup = CallerIdSetup::Unsupported;
        m_host.WriteLog(QStringLiteral("Модем не поддерживает определение номера"), 5);
    }
}

void LineMonitor::onLineLost() {
    if (!Listening) {
        // Lost during a probe: the probe reports it as no answer.
        return;
    }
    const QString name = m_comm.DeviceName();
    m_host.WriteLog(QStringLiteral("Связь с модемом потеряна, порт освобожден: ") + name, 5);
    SwitchPort(false, false);
    m_returnWatch.start(name);
    if (m_lossBoxOpen) {
        // A modem that comes and goes while the first box is still up gets no second one.
        return;
    }
    platform::BoxRequest box;
    box.owner = m_host.boxOwner();
    box.caption = QStringLiteral("Ошибка");
    box.text = QStringLiteral("Связь с модемом на порту ") + name +
               QStringLiteral(
                   " потеряна, порт освобожден. Когда модем снова появится, программа займет "
                   "порт сама.");
    box.icon = platform::BoxIcon::Warning;
    m_lossBoxOpen = true;
    m_services.boxes.show(box);
    m_lossBoxOpen = false;
}

void LineMonitor::onDeviceReturned(const QString& name) {
    if (m_comm.IsOpen()) {
        m_returnWatch.stop();
        return;
    }
    bool answered = false;
    guarded([&] {
        m_comm.setDeviceName(name);
        forgetLine();
        answered = attempt(m_host.monitorSettings(), false);
    });
    if (answered) {
        m_returnWatch.stop();
    } else {
        m_returnWatch.retryLater();
    }
}

}  // namespace korvanel::monitor
