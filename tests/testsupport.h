// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QProcess>
#include <QProcessEnvironment>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>

#include <functional>
#include <memory>

namespace korvanel::test {

struct ToolRun;

// A throw-away user: its own HOME, XDG folders and private runtime folder, and a copy of
// the real executable whose log and program list live beside it.
class Sandbox {
public:
    Sandbox();
    // Runs an installed executable where it lies: its log and program list live in the
    // user's data folder.
    explicit Sandbox(const QString& installedExecutable);
    ~Sandbox();

    bool isValid() const { return m_dir.isValid(); }
    QString root() const { return m_dir.path(); }
    QString executable() const { return m_executable; }
    QString logFile() const;
    // The folder an installed program keeps its log and program list in.
    QString dataFolder() const;
    QString settingsFile() const;
    QString runtimeFolder() const;
    QProcessEnvironment environment() const { return m_env; }
    void setEnv(const QString& name, const QString& value) { m_env.insert(name, value); }

    // Writes an INI settings file before the program starts.
    void writeSettings(const QByteArray& iniText) const;
    // Sets one stored value ("Port", "Signal/Detect Type") before the program starts.
    void setSetting(const QString& key, const QString& value) const;
    // Mode 2 on a port that does not exist: the instance never opens a machine's port.
    void useAbsentPort() const;
    // Mode 2 on the given device (the modem simulator's pseudo-terminal).
    void usePort(const QString& device) const;
    // Listens to the router's call monitor on the loopback at `port`.
    void useRouter(int port) const;
    // Joins the house's bus on the loopback broker at `port` as `topic`, following `follow`.
    void useBroker(int port, const QString& topic, const QString& follow = {}) const;
    // The folder that stands for the kernel's tty class: empty, so discovery finds nothing.
    QString ttyClassFolder() const;
    QByteArray readLog() const;

    // Starts the instance and waits until it answers on its channel.
    std::unique_ptr<QProcess> startInstance(const QStringList& args = {});
    // Runs a second start to its end and returns its exit code (-1 when it hung).
    int runMessenger(const QStringList& args, int timeoutMs = 30000) const;
    // Asks the instance to end as the session manager would and waits for it.
    static bool terminate(QProcess& process, int timeoutMs = 30000);
    bool instanceListening() const;
    // The instance's socket that answers; empty when none does.
    QString listeningSocket() const;
    // `korvanel --calls` as a script runs it (no display), with the listing's options.
    ToolRun listCalls(const QStringList& options = {}) const;
    // Sends the instance's standard error to a file instead of the test's own.
    void setErrorFile(const QString& path) { m_errorFile = path; }

private:
    QTemporaryDir m_dir;
    QString m_executable;
    bool m_installed = false;
    QString m_errorFile;
    QProcessEnvironment m_env;
};

// One run of a command-line tool to its end.
struct ToolRun {
    int exitCode = -1;  // -1: it could not start, crashed or hung
    QByteArray output;
    QByteArray errors;
};
ToolRun runTool(const QString& program, const QStringList& args,
                const QProcessEnvironment& env = QProcessEnvironment::systemEnvironment(),
                int timeoutMs = 300000);

// The calls a `--calls` run listed, newest first, each as its tab-separated fields.
QList<QStringList> callRows(const ToolRun& run);

// Reads a file whole; empty when missing.
QByteArray readFile(const QString& path);
// Writes a program (a script with its "#!" line) that only its owner may read, write and run.
bool writeExecutable(const QString& path, const QByteArray& text);
// The lines of a log as "level text" entries, without their date and time.
QStringList logEvents(const QByteArray& log);
// The arguments for dbus-daemon that start a session bus of the test's own, listening in
// `folder`, where its configuration is written: only what the test starts serves on it, and
// it prints its address as its first line. Empty when the configuration cannot be written.
QStringList sessionBusArguments(const QString& folder);
// Waits until the predicate holds, processing events; false on time-out.
bool waitFor(const std::function<bool()>& predicate, int timeoutMs = 30000);

}  // namespace korvanel::test
