// SPDX-License-Identifier: GPL-3.0-or-later
#include "testsupport.h"

#include "platform/instanceclient.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QSettings>
#include <QThread>

#include <csignal>

#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

namespace korvanel::test {

Sandbox::Sandbox() : Sandbox(QString()) {}

// Builds a fresh tree of folders under the temporary root. With an installed executable it runs
// that one in place; otherwise it copies the built executable and its library into the sandbox's
// bin folder. Either way it fills m_env so that every child process reads and writes only inside
// the sandbox.
Sandbox::Sandbox(const QString& installedExecutable) : m_installed(!installedExecutable.isEmpty()) {
    const QString root = m_dir.path();
    QDir dir(root);
    for (const char* sub : {"bin", "home", "config", "data", "run", "tty-class"}) {
        dir.mkpath(QString::fromLatin1(sub));
    }
    // The runtime folder gets owner-only access, as the XDG base directory rules ask of
    // XDG_RUNTIME_DIR; the instance's sockets are created there.
    QFile::setPermissions(root + QStringLiteral("/run"),
                          QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    if (m_installed) {
        m_executable = installedExecutable;
    } else {
        // The instance's code lives beside the executable.
        const QString library = QFileInfo(QStringLiteral(KORVANEL_EXECUTABLE)).absolutePath() +
                                QStringLiteral("/libkorvanel.so");
        // The copy must sit beside the copied executable, or the instance started from bin would
        // not find its code.
        QFile::copy(library, root + QStringLiteral("/bin/libkorvanel.so"));
        m_executable = root + QStringLiteral("/bin/korvanel");
        QFile::copy(QStringLiteral(KORVANEL_EXECUTABLE), m_executable);
        QFile::setPermissions(
            m_executable, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    }

    // Starts from the test's own environment and points home, config, data and runtime at the
    // sandbox. Removing DISPLAY and WAYLAND_DISPLAY together with the offscreen platform keeps
    // children off any real screen.
    m_env = QProcessEnvironment::systemEnvironment();
    m_env.insert(QStringLiteral("HOME"), root + QStringLiteral("/home"));
    m_env.insert(QStringLiteral("XDG_CONFIG_HOME"), root + QStringLiteral("/config"));
    m_env.insert(QStringLiteral("XDG_DATA_HOME"), root + QStringLiteral("/data"));
    m_env.insert(QStringLiteral("XDG_RUNTIME_DIR"), root + QStringLiteral("/run"));
    m_env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    m_env.insert(QStringLiteral("KORVANEL_MESSAGE_BOXES"), QStringLiteral("stderr"));
    m_env.insert(QStringLiteral("KORVANEL_TTY_CLASS"), ttyClassFolder());
    m_env.remove(QStringLiteral("DISPLAY"));
    m_env.remove(QStringLiteral("WAYLAND_DISPLAY"));
}

Sandbox::~Sandbox() = default;

QString Sandbox::logFile() const {
    // An installed executable logs into the data folder; a copied one logs beside itself in bin.
    return (m_installed ? dataFolder() : root() + QStringLiteral("/bin")) +
           QStringLiteral("/korvanel.log");
}

QString Sandbox::dataFolder() const {
    return root() + QStringLiteral("/data/Quillmark/Korvanel");
}

QString Sandbox::settingsFile() const {
    return root() + QStringLiteral("/config/Quillmark/Korvanel.conf");
}

QString Sandbox::runtimeFolder() const {
    return root() + QStringLiteral("/run");
}

// Replaces the whole settings file with the given text and creates its folder first; if the file
// cannot be opened nothing is written and no error is reported.
void Sandbox::writeSettings(const QByteArray& iniText) const {
    QDir().mkpath(QFileInfo(settingsFile()).absolutePath());
    QFile file(settingsFile());
    if (file.open(QIODevice::WriteOnly | QIODevice::Truncate)) {
        file.write(iniText);
    }
}

// Each call opens the file, changes one key and writes back when the QSettings object is
// destroyed, so other keys are kept. A slash in the key makes an INI group, as in "Router/Port".
void Sandbox::setSetting(const QString& key, const QString& value) const {
    QSettings ini(settingsFile(), QSettings::IniFormat);
    ini.setValue(key, value);
}

void Sandbox::useAbsentPort() const {
    // Points the port at a path inside the sandbox that nothing here ever creates.
    usePort(root() + QStringLiteral("/no-modem"));
}

void Sandbox::useRouter(int port) const {
    setSetting(QStringLiteral("Router/Host"), QStringLiteral("127.0.0.1"));
    setSetting(QStringLiteral("Router/Port"), QString::number(port));
}

void Sandbox::useBroker(int port, const QString& topic, const QString& follow) const {
    setSetting(QStringLiteral("MQTT/Host"), QStringLiteral("127.0.0.1"));
    setSetting(QStringLiteral("MQTT/Port"), QString::number(port));
    setSetting(QStringLiteral("MQTT/Topic"), topic);
    // An empty follow leaves any Follow value written earlier untouched.
    if (!follow.isEmpty()) {
        setSetting(QStringLiteral("MQTT/Follow"), follow);
    }
}

void Sandbox::usePort(const QString& device) const {
    setSetting(QStringLiteral("Signal/Detect Type"), QStringLiteral("2"));
    setSetting(QStringLiteral("Port"), device);
}

QString Sandbox::ttyClassFolder() const {
    return root() + QStringLiteral("/tty-class");
}

QByteArray Sandbox::readLog() const {
    return readFile(logFile());
}

bool Sandbox::instanceListening() const {
    return !listeningSocket().isEmpty();
}

// A socket file can outlive the instance that made it, so each one is proven live by actually
// connecting. The first that accepts is returned, and an empty string means none did.
QString Sandbox::listeningSocket() const {
    const QDir run(runtimeFolder());
    // Sockets are not regular files, so QDir::System is needed for them to be listed at all.
    const QStringList sockets = run.entryList({QStringLiteral("*.sock")}, QDir::System);
    for (const QString& name : sockets) {
        const QByteArray path = QFile::encodeName(run.filePath(name));
        sockaddr_un addr{};
        addr.sun_family = AF_UNIX;
        // The address was zero-filled, so a path strictly shorter than sun_path keeps its
        // terminating zero; longer paths are skipped, not cut short.
        if (static_cast<size_t>(path.size()) >= sizeof addr.sun_path) {
            continue;
        }
        memcpy(addr.sun_path, path.constData(), static_cast<size_t>(path.size()));
        const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        const bool ok = ::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0;
        ::close(fd);
        if (ok) {
            return run.filePath(name);
        }
    }
    return {};
}

// The caller owns the returned process. On a launch failure (10 s), no live socket with a running
// process (20 s), or a failed handshake, the child is killed and null is returned. Standard error
// goes to the test's own stream unless m_errorFile is set.
std::unique_ptr<QProcess> Sandbox::startInstance(const QStringList& args) {
    auto process = std::make_unique<QProcess>();
    process->setProcessEnvironment(m_env);
    if (m_errorFile.isEmpty()) {
        process->setProcessChannelMode(QProcess::ForwardedErrorChannel);
    } else {
        process->setProcessChannelMode(QProcess::ForwardedOutputChannel);
        process->setStandardErrorFile(m_errorFile);
    }
    process->start(m_executable, args);
    if (!process->waitForStarted(10000)) {
        return nullptr;
    }
    bool up = waitFor([&] { return instanceListening() && process->state() == QProcess::Running; },
                      20000);
    // The instance answers only once its start-up is over: a message that asks for nothing
    // (an unknown remote command) tells when that is.
    if (up) {
        // Named after the display, when the instance has one.
        const QString socket = listeningSocket();
        platform::InstanceConnection connection;
        // up stays true only if both the connection and the send succeed.
        up = connection.connectTo(socket.toStdString()) && connection.send(0x0402, -1);
    }
    if (!up) {
        process->kill();
        process->waitForFinished(5000);
        return nullptr;
    }
    return process;
}

// Runs a second, short-lived copy and waits for it to exit. Both a timeout and an abnormal exit
// give -1, so that value alone does not tell them apart.
int Sandbox::runMessenger(const QStringList& args, int timeoutMs) const {
    QProcess process;
    process.setProcessEnvironment(m_env);
    process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    process.start(m_executable, args);
    if (!process.waitForFinished(timeoutMs)) {
        process.kill();
        process.waitForFinished(5000);
        return -1;
    }
    return process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
}

// Unlike the sandbox's other children, this run also has no QT_QPA_PLATFORM, so no platform is
// forced on it.
ToolRun Sandbox::listCalls(const QStringList& options) const {
    QProcessEnvironment env = m_env;
    env.remove(QStringLiteral("DISPLAY"));
    env.remove(QStringLiteral("WAYLAND_DISPLAY"));
    env.remove(QStringLiteral("QT_QPA_PLATFORM"));
    return runTool(m_executable, QStringList{QStringLiteral("--calls")} + options, env);
}

// Turns each non-empty line of the output into its tab-separated fields; for example "a\tb\n\n"
// becomes one row, ["a", "b"].
QList<QStringList> callRows(const ToolRun& run) {
    QList<QStringList> result;
    for (const QByteArray& line : run.output.split('\n')) {
        if (!line.isEmpty()) {
            result.append(QString::fromUtf8(line).split(QLatin1Char('\t')));
        }
    }
    return result;
}

// Sends SIGTERM itself instead of asking QProcess. It is true only if the process exits within the
// timeout by returning normally, not by being killed by a signal.
bool Sandbox::terminate(QProcess& process, int timeoutMs) {
    ::kill(static_cast<pid_t>(process.processId()), SIGTERM);
    return process.waitForFinished(timeoutMs) && process.exitStatus() == QProcess::NormalExit;
}

// A failed open or a short write returns false. The file is closed before its permissions are set.
bool writeExecutable(const QString& path, const QByteArray& text) {
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly) || file.write(text) != text.size()) {
        return false;
    }
    file.close();
    return QFile::setPermissions(
        path, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
}

// Keeps lines made of a digit, a bracketed field, a space and text, and drops the bracketed field:
// "3[x] started" becomes "3 started". Lines are split on CRLF only, and lines that do not match
// are dropped.
QStringList logEvents(const QByteArray& log) {
    static const QRegularExpression line(QStringLiteral("^(\\d)\\[[^\\]]*\\] (.*)$"));
    QStringList result;
    for (const QString& text : QString::fromUtf8(log).split(QStringLiteral("\r\n"))) {
        const QRegularExpressionMatch match = line.match(text);
        if (match.hasMatch()) {
            result << match.captured(1) + QLatin1Char(' ') + match.captured(2);
        }
    }
    return result;
}

// On a failed start the error text goes into errors; on a timeout errors is "hung". Output is read
// only after the process finished. exitCode keeps its default unless the exit was normal.
ToolRun runTool(const QString& program, const QStringList& args, const QProcessEnvironment& env,
                int timeoutMs) {
    ToolRun run;
    QProcess process;
    process.setProcessEnvironment(env);
    process.start(program, args);
    if (!process.waitForStarted(10000)) {
        run.errors = process.errorString().toUtf8();
        return run;
    }
    if (!process.waitForFinished(timeoutMs)) {
        process.kill();
        process.waitForFinished(5000);
        run.errors = "hung";
        return run;
    }
    run.output = process.readAllStandardOutput();
    run.errors = process.readAllStandardError();
    if (process.exitStatus() == QProcess::NormalExit) {
        run.exitCode = process.exitCode();
    }
    return run;
}

// An unreadable file and an empty file both give an empty array.
QByteArray readFile(const QString& path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        return {};
    }
    return file.readAll();
}

// Writes a session bus configuration that listens on a socket inside folder and allows every send,
// ownership and eavesdropping. It returns daemon arguments that stay in the foreground and print
// the bus address on standard output. An empty list means the file could not be written.
QStringList sessionBusArguments(const QString& folder) {
    const QString config = folder + QStringLiteral("/bus.conf");
    QFile file(config);
    if (!file.open(QIODevice::WriteOnly)) {
        return {};
    }
    file.write("<busconfig>\n  <type>session</type>\n  <listen>unix:path=" +
               QFile::encodeName(folder + QStringLiteral("/bus")) +
               "</listen>\n  <auth>EXTERNAL</auth>\n  <policy context=\"default\">\n"
               "    <allow send_destination=\"*\" eavesdrop=\"true\"/>\n"
               "    <allow eavesdrop=\"true\"/>\n    <allow own=\"*\"/>\n"
               "  </policy>\n</busconfig>\n");
    // The file is still open here, so flushing is what puts the text on disk before a daemon reads
    // it.
    if (!file.flush()) {
        return {};
    }
    return {QStringLiteral("--config-file=") + config, QStringLiteral("--nofork"),
            QStringLiteral("--print-address=1")};
}

// The predicate is tested before the deadline, so it wins even with a zero timeout. Between tries,
// queued events run for up to 10 ms and the thread sleeps 5 ms, so signals that the predicate
// depends on are still delivered.
bool waitFor(const std::function<bool()>& predicate, int timeoutMs) {
    QDeadlineTimer deadline(timeoutMs);
    while (!predicate()) {
        if (deadline.hasExpired()) {
            return false;
        }
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        QThread::msleep(5);
    }
    return true;
}

}  // namespace korvanel::test
