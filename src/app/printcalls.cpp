// SPDX-License-Identifier: GPL-3.0-or-later
// `korvanel --calls`: the call history for scripts, without a display or a running instance.

#include "app/entry.h"
#include "history/callstore.h"
#include "platform/locations.h"

#include <QCoreApplication>
#include <QDate>
#include <QDateTime>
#include <QSqlQuery>

#include <cstdio>
#include <cstring>

namespace korvanel::app {

namespace {

// Prints the reason to standard error in the local encoding, with the same prefix as the
// launcher's messages, and gives exit code 1 so callers can return it as it is.
int fail(const QString& reason) {
    std::fprintf(stderr, "korvanel: %s\n", reason.toLocal8Bit().constData());
    return 1;
}

// One field of a line: tabs and line breaks would split it.
QString field(QString text) {
    // Each tab, line feed or carriage return becomes a space: a name "a\tb" prints as "a b", so
    // each call stays one line of tab-separated fields.
    for (QChar& c : text) {
        if (c == QLatin1Char('\t') || c == QLatin1Char('\n') || c == QLatin1Char('\r')) {
            c = QLatin1Char(' ');
        }
    }
    return text;
}

}  // namespace

int printCalls(int argc, char** argv) {
    history::CallFilter filter;
    // Options start at index 2, past the program name and "--calls"; a "--since" with no argument
    // after it fails the bounds test and is reported as an unknown option.
    for (int i = 2; i < argc; ++i) {
        if (std::strcmp(argv[i], "--missed") == 0) {
            filter.missedOnly = true;
        } else if (std::strcmp(argv[i], "--since") == 0 && i + 1 < argc) {
            // The pre-increment consumes the date argument; startOfDay is local midnight, so only
            // calls from that local day onward pass the filter.
            const QDate date = QDate::fromString(QString::fromLocal8Bit(argv[++i]), Qt::ISODate);
            if (!date.isValid()) {
                return fail(QStringLiteral("--since wants a date as YYYY-MM-DD, not \"%1\"")
                                .arg(QString::fromLocal8Bit(argv[i])));
            }
            filter.since = date.startOfDay().toSecsSinceEpoch();
        } else {
            return fail(QStringLiteral("unknown option \"%1\" for --calls (--missed, --since "
                                       "YYYY-MM-DD)")
                            .arg(QString::fromLocal8Bit(argv[i])));
        }
    }
    // The driver is a plugin: the application object tells Qt where plugins are.
    int qtArgc = 1;
    // Only the program name reaches Qt, so options such as --missed are never read as Qt's own;
    // qtArgc has to outlive the application, which keeps a reference to it.
    QCoreApplication application(qtArgc, argv);
    const QString fileName =
        platform::Locations::forRunningProgram().fileNamed(QStringLiteral("calls.sqlite"));
    history::CallStore store(fileName);
    // A store that fails to open with no problem text means no history yet: nothing is printed and
    // the exit is 0; any problem text makes it a failure.
    if (!store.openForReading()) {
        if (store.problem().isEmpty()) {
            return 0;  // no history yet: no calls
        }
        return fail(
            QStringLiteral("cannot read the call history %1: %2").arg(fileName, store.problem()));
    }
    QSqlQuery query = store.select(filter);
    if (!query.isActive()) {
        return fail(
            QStringLiteral("cannot read the call history %1: %2").arg(fileName, store.problem()));
    }
    bool written = true;
    // The loop stops at the first short write; the flush below then catches errors still held in
    // stdio's buffer, so a closed pipe gives exit 1, not a quiet partial listing.
    while (written && query.next()) {
        QStringList fields = history::callFields(history::CallStore::recordOf(query));
        for (QString& f : fields) {
            f = field(f);
        }
        const QByteArray line = fields.join(QLatin1Char('\t')).toUtf8() + '\n';
        written =
            std::fwrite(line.constData(), 1, size_t(line.size()), stdout) == size_t(line.size());
    }
    if (!written || std::fflush(stdout) != 0) {
        return fail(QStringLiteral("cannot write the listing"));
    }
    return 0;
}

}  // namespace korvanel::app
