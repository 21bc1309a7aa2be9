// SPDX-License-Identifier: GPL-3.0-or-later
// The call history with many calls (bench/history.sh runs it):
//   fill FILE N       writes N calls (a tenth of them missed, all looked at) through the
//                     program's own store, as a history grown over time would hold them;
//   firstpaint FILE   opens the call list on FILE: the time from the window's creation to the
//                     first paint of its list (offscreen), and the rows it read for it;
//   rss FILE          the resident memory of a bare application, then with the history open
//                     on FILE at rest (the recorder as the program holds it), then with the
//                     call list shown, and again once the list is closed.
#include "dialogs/callswindow.h"
#include "history/callhistory.h"
#include "history/calllistmodel.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QEvent>
#include <QEventLoop>
#include <QFile>
#include <QPointer>
#include <QSqlDatabase>
#include <QTableView>
#include <QTableWidget>
#include <QTimer>

#include <malloc.h>

#include <cstdio>
#include <cstring>
#include <ctime>
#include <memory>

using namespace korvanel;

namespace {

history::CallHistory::Hooks quietHooks() {
    return {[](const QString& text, int level) {
                std::fprintf(stderr, "history: %d %s\n", level, qPrintable(text));
            },
            [](const monitor::CallerInfo& caller) { return caller; },
            [](const monitor::CallId&) { return QStringLiteral("/dev/ttyS0"); }};
}

int fill(const QString& fileName, int count) {
    history::CallStore store(fileName);
    if (store.open() == history::CallStore::Opened::Unusable) {
        std::fprintf(stderr, "cannot open %s: %s\n", qPrintable(fileName),
                     qPrintable(store.problem()));
        return 1;
    }
    // One transaction: the rows are what counts here, not how fast a disk syncs them.
    QSqlDatabase db = store.database();
    db.transaction();
    const qint64 first = std::time(nullptr) - qint64(count) * 60;
    for (int i = 0; i < count; ++i) {
        history::CallRecord call;
        call.started = first + qint64(i) * 60;
        call.source = QStringLiteral("/dev/ttyS0");
        call.number = QStringLiteral("8495%1").arg(i, 7, 10, QLatin1Char('0'));
        call.name = i % 3 == 0 ? QString() : QStringLiteral("Абонент %1").arg(i);
        call.rings = 1 + i % 6;
        call.id = store.insert(call);
        call.ended = call.started + 30;
        call.outcome = i % 10 == 0 ? history::kMissed : history::kAnswered;
        if (call.id == 0 || !store.update(call)) {
            std::fprintf(stderr, "cannot write: %s\n", qPrintable(store.problem()));
            return 1;
        }
    }
    // Looked at long ago: the tray shows no mark.
    store.markSeen();
    db.commit();
    std::printf("%d calls in %s\n", count, qPrintable(fileName));
    return 0;
}

// Stops the clock at the first paint of the list's rows.
class FirstPaint : public QObject {
public:
    FirstPaint(QElapsedTimer& timer, QEventLoop& loop) : m_timer(timer), m_loop(loop) {}
    qint64 elapsedNs = -1;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() == QEvent::Paint && elapsedNs < 0) {
            elapsedNs = m_timer.nsecsElapsed();
            QTimer::singleShot(0, &m_loop, &QEventLoop::quit);
        }
        return QObject::eventFilter(watched, event);
    }

private:
    QElapsedTimer& m_timer;
    QEventLoop& m_loop;
};

int firstPaint(const QString& fileName) {
    history::CallHistory calls(fileName, quietHooks());
    calls.start(0, std::time(nullptr));
    if (calls.store() == nullptr) {
        return 1;
    }
    QElapsedTimer timer;
    QEventLoop loop;
    FirstPaint paint(timer, loop);
    timer.start();
    // Deletes itself when closed, as the program's does.
    QPointer<dialogs::TCallsWindow> window = new dialogs::TCallsWindow(calls);
    window->view()->viewport()->installEventFilter(&paint);
    window->resize(800, 500);
    window->show();
    loop.exec();
    std::printf("call list: first paint after %.1f ms, %d rows read for it\n",
                double(paint.elapsedNs) / 1e6, window->model()->rowCount());
    delete window;
    return paint.elapsedNs >= 0 ? 0 : 1;
}

// The resident set now, in KiB, after the heap gave back what it could.
long residentKiB() {
    malloc_trim(0);
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly)) {
        return -1;
    }
    for (const QByteArray& line : status.readAll().split('\n')) {
        if (line.startsWith("VmRSS:")) {
            return line.mid(6).trimmed().split(' ').first().toLong();
        }
    }
    return -1;
}

// Lets the event loop run its pending work (the list's fetches, deferred deletes).
void settle() {
    for (int i = 0; i < 20; ++i) {
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    }
}

int rss(const QString& fileName) {
    // The toolkit's own share first (fonts, style, a table's painting): a table shown and
    // gone, as the program shows its own windows before any history.
    {
        QTableWidget warm(40, 6);
        for (int row = 0; row < 40; ++row) {
            for (int column = 0; column < 6; ++column) {
                warm.setItem(row, column, new QTableWidgetItem(QStringLiteral("Абонент 12345")));
            }
        }
        warm.resize(800, 500);
        warm.show();
        settle();
    }
    settle();
    const long bare = residentKiB();
    auto calls = std::make_unique<history::CallHistory>(fileName, quietHooks());
    calls->start(0, std::time(nullptr));
    if (calls->store() == nullptr) {
        return 1;
    }
    settle();
    const long atRest = residentKiB();
    QPointer<dialogs::TCallsWindow> window = new dialogs::TCallsWindow(*calls);
    window->resize(800, 500);
    window->show();
    settle();
    const long listShown = residentKiB();
    window->close();
    settle();
    const long listClosed = residentKiB();
    std::printf(
        "RSS: bare %ld KiB; history open at rest +%ld KiB; call list shown +%ld KiB; "
        "after closing it +%ld KiB (over the bare application)\n",
        bare, atRest - bare, listShown - bare, listClosed - bare);
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    if (argc >= 4 && std::strcmp(argv[1], "fill") == 0) {
        return fill(QString::fromLocal8Bit(argv[2]), std::atoi(argv[3]));
    }
    if (argc >= 3 && std::strcmp(argv[1], "firstpaint") == 0) {
        return firstPaint(QString::fromLocal8Bit(argv[2]));
    }
    if (argc >= 3 && std::strcmp(argv[1], "rss") == 0) {
        return rss(QString::fromLocal8Bit(argv[2]));
    }
    std::fprintf(stderr, "usage: %s fill FILE N | firstpaint FILE | rss FILE\n", argv[0]);
    return 2;
}
