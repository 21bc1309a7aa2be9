// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/shell.h"

#include "platform/systeminfo.h"

#include <QFile>

#include <QFileInfo>
#include <QRegularExpression>
#include <QStandardPaths>
#include <algorithm>

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>
#include <cerrno>
#include <csignal>
#include <thread>

// The process's inherited environment: spawnDetached copies it for the child, minus any variable
// the caller overrides.
extern char** environ;

namespace korvanel::platform {

namespace {

// Maps the errno from posix_spawn to a StartResult code. 0 gives kStartOk (33), and any errno not
// listed gives kStartFailed.
int resultForErrno(int error) {
    switch (error) {
        case 0:
            return kStartOk;
        case ENOENT:
            return kStartFileNotFound;  // the program's interpreter or loader
        case ENOTDIR:
        case ENAMETOOLONG:
        case ELOOP:
            return kStartPathNotFound;
        case EACCES:
        case EPERM:
            return kStartAccessDenied;
        case ENOEXEC:
        case ELIBBAD:
            return kStartBadFormat;
        case ENOMEM:
        case EAGAIN:
            return kStartOutOfMemory;
        case E2BIG:
            return kStartBadParameters;
        case ETXTBSY:
            return kStartFileBusy;
        default:
            return kStartFailed;
    }
}

// Starts a program as a new session of its own and returns at once; 0 or the errno of
// the failed start. posix_spawn reports exec errors to the caller and, unlike the exec
// wrappers of shells and GLib, never hands a file it cannot run to /bin/sh.
int spawnDetached(const QByteArray& program, const QList<QByteArray>& arguments,
                  const QList<std::pair<QString, QString>>& variables) {
    // argv holds raw pointers into these byte arrays, so argvData must stay alive and unmodified
    // until posix_spawn has returned.
    QList<QByteArray> argvData;
    argvData << program << arguments;
    std::vector<char*> argv;
    for (QByteArray& argument : argvData) {
        argv.push_back(argument.data());
    }
    argv.push_back(nullptr);

    // An inherited entry is dropped when it starts with a given name plus '=', and every given
    // variable is then appended, so each appears once with its new value. With HOME given,
    // "HOME=/a" is dropped but "HOMEDIR=/b" stays.
    QList<QByteArray> environmentData;
    for (char** entry = environ; *entry; ++entry) {
        const QByteArray inherited(*entry);
        const bool replaced =
            std::any_of(variables.begin(), variables.end(), [&](const auto& variable) {
                return inherited.startsWith(variable.first.toLatin1() + '=');
            });
        if (!replaced) {
            environmentData << inherited;
        }
    }
    for (const auto& [name, value] : variables) {
        environmentData << name.toLatin1() + '=' + toLocaleText(value);
    }
    std::vector<char*> envp;
    for (QByteArray& entry : environmentData) {
        envp.push_back(entry.data());
    }
    envp.push_back(nullptr);

    posix_spawnattr_t attributes;
    posix_spawn_file_actions_t actions;
    posix_spawnattr_init(&attributes);
    posix_spawn_file_actions_init(&actions);
    sigset_t noSignals;
    sigset_t allSignals;
    sigemptyset(&noSignals);
    sigfillset(&allSignals);
    // Signals this program ignores or blocks (SIGPIPE among them) are not the child's business.
    posix_spawnattr_setsigmask(&attributes, &noSignals);
    // Together with the empty mask above, the child starts with every signal unblocked and at its
    // default disposition.
    posix_spawnattr_setsigdefault(&attributes, &allSignals);
    posix_spawnattr_setflags(
        &attributes,
        static_cast<short>(POSIX_SPAWN_SETSID | POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF));
    // Stdin reads /dev/null and every descriptor above stderr is closed, so the child keeps only
    // this program's stdout and stderr.
    posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addclosefrom_np(&actions, STDERR_FILENO + 1);

    pid_t pid = 0;
    const int error =
        posix_spawn(&pid, program.constData(), &actions, &attributes, argv.data(), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attributes);
    if (error == 0) {
        // Nobody waits for what was started; only its exit status is collected.
        std::thread([pid] {
            int status = 0;
            while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
            }
        }).detach();
    }
    return error;
}

// Any failure to start the handler, not only a missing one, is reported as kStartNoHandler rather
// than through resultForErrno.
int openWithHandler(const QString& target, const ShellOptions& options) {
    const QString opener = QStandardPaths::findExecutable(options.opener);
    if (opener.isEmpty()) {
        return kStartNoHandler;
    }
    const int error =
        spawnDetached(QFile::encodeName(opener), {QFile::encodeName(target)}, options.environment);
    return error == 0 ? kStartOk : kStartNoHandler;
}

bool looksLikeAddress(const QString& file) {
    // A scheme of two letters or more, so that "C:" stays a file name.
    static const QRegularExpression scheme(QStringLiteral("^[A-Za-z][A-Za-z0-9+.-]+:"));
    return scheme.match(file).hasMatch();
}

}  // namespace

// `quoted` persists across iterations but can only still be true when the input has run out. So a
// quote left open ends the last argument, and `""` yields one empty argument.
QStringList splitParameters(const QString& parameters) {
    QStringList arguments;
    const qsizetype n = parameters.size();
    auto at = [&](qsizetype i) { return i < n ? parameters.at(i) : QChar(); };
    auto isBlank = [](QChar c) { return c == QLatin1Char(' ') || c == QLatin1Char('\t'); };
    qsizetype i = 0;
    bool quoted = false;
    for (;;) {
        while (i < n && isBlank(parameters.at(i))) {
            ++i;
        }
        if (i >= n) {
            break;
        }
        QString current;
        for (;;) {
            // Backslashes are counted first because their meaning depends on whether a quote
            // follows. With no quote, all of them are kept as they are.
            qsizetype backslashes = 0;
            while (at(i) == QLatin1Char('\\')) {
                ++backslashes;
                ++i;
            }
            bool copy = true;
            if (at(i) == QLatin1Char('"')) {
                if (backslashes % 2 == 0) {
                    if (quoted && at(i + 1) == QLatin1Char('"')) {
                        // Two quotes inside a quoted part: one literal quote, still quoted.
                        ++i;
                    } else {
                        copy = false;
                        quoted = !quoted;
                    }
                }
                // Before a quote the count is halved. For `a\\\"b` the count is 3, which is odd,
                // so the quote is literal and one backslash remains, giving `a\"b`.
                backslashes /= 2;
            }
            current += QString(backslashes, QLatin1Char('\\'));
            // An argument ends at the end of the text or at an unquoted blank. The blank itself is
            // skipped by the outer loop.
            if (i >= n || (!quoted && isBlank(parameters.at(i)))) {
                break;
            }
            if (copy) {
                current += parameters.at(i);
            }
            ++i;
        }
        arguments << current;
    }
    return arguments;
}

// At each position the first entry whose non-empty key matches is substituted. Skipping empty keys
// keeps `at` always moving forward. With {"%1","a b"}, "x%1y" becomes "xa by".
QString replacePlaceholders(const QString& text,
                            const QList<std::pair<QString, QString>>& placeholders) {
    QString result;
    result.reserve(text.size());
    for (qsizetype at = 0; at < text.size();) {
        const auto found =
            std::find_if(placeholders.begin(), placeholders.end(), [&](const auto& p) {
                return !p.first.isEmpty() && QStringView(text).sliced(at).startsWith(p.first);
            });
        if (found == placeholders.end()) {
            result.append(text.at(at));
            ++at;
            continue;
        }
        result.append(found->second);
        at += found->first.size();
    }
    return result;
}

int shellExecute(const QString& file, const QString& parameters, const ShellOptions& options) {
    // A NUL cannot be passed in a path, so it is treated as a file that does not exist.
    if (file.isEmpty() || file.contains(QChar(0))) {
        return kStartFileNotFound;
    }
    QString local = file;
    // A PATH hit wins. Otherwise `local` stays the bare name, which QFileInfo resolves against the
    // current folder.
    if (!file.contains(QLatin1Char('/'))) {
        const QString onPath = QStandardPaths::findExecutable(file);
        if (!onPath.isEmpty()) {
            local = onPath;
        }
    }
    const QFileInfo info(local);
    if (!info.exists()) {
        // The address test runs only when no file of that name exists, so an existing file named
        // "ab:c" is opened as a file.
        if (looksLikeAddress(file)) {
            return openWithHandler(file, options);
        }
        // An existing parent folder means only the last name is missing. Otherwise the failure
        // lies further up the path.
        return QFileInfo(info.absolutePath()).isDir() ? kStartFileNotFound : kStartPathNotFound;
    }
    const QString absolute = info.absoluteFilePath();
    if (info.isDir()) {
        return openWithHandler(absolute, options);
    }
    if (!info.isFile()) {
        return kStartAccessDenied;  // a FIFO, socket or device: neither program nor document
    }
    const QByteArray encoded = QFile::encodeName(absolute);
    // Executable files are started directly and others fall through to the handler. access checks
    // the real user's permissions.
    if (::access(encoded.constData(), X_OK) == 0) {
        if (parameters.contains(QChar(0))) {
            return kStartBadParameters;
        }
        QList<QByteArray> arguments;
        for (const QString& word : splitParameters(parameters)) {
            // Placeholders are replaced after splitting, so a value containing blanks or quotes
            // stays inside one argument.
            arguments << toLocaleText(replacePlaceholders(word, options.placeholders));
        }
        return resultForErrno(spawnDetached(encoded, arguments, options.environment));
    }
    if (::access(encoded.constData(), R_OK) != 0) {
        return kStartAccessDenied;
    }
    return openWithHandler(absolute, options);
}

}  // namespace korvanel::platform
