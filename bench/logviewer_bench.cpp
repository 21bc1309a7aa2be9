// SPDX-License-Identifier: GPL-3.0-or-later
// Opens the log viewer on a file and reports, as one line of key=value pairs, the time
// from the start of the opening to the end of the list's first paint, and the resident
// memory before and after. Run by bench/logviewer_bench.sh.

#include "log/loglines.h"
#include "log/logs.h"
#include "log/logwriter.h"
#include "platform/systemservices.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QListView>

#include <clocale>
#include <cstdio>

namespace {

// A field of /proc/self/status in KiB ("VmRSS", "VmHWM").
long statusKiB(const char* field) {
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly)) {
        return -1;
    }
    const QByteArray prefix = QByteArray(field) + ':';
    for (const QByteArray& line : status.readAll().split('\n')) {
        if (line.startsWith(prefix)) {
            return line.mid(prefix.size()).trimmed().split(' ').value(0).toLong();
        }
    }
    return -1;
}

class PaintWatch : public QObject {
public:
    bool painted = false;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() == QEvent::Paint) {
            painted = true;
        }
        return QObject::eventFilter(watched, event);
    }
};

}  // namespace

int main(int argc, char** argv) {
    std::setlocale(LC_ALL, "");
    QApplication application(argc, argv);
    if (argc < 2) {
        std::fprintf(stderr, "usage: korvanel_logviewer_bench LOGFILE\n");
        return 2;
    }
    const QString fileName = QString::fromLocal8Bit(argv[1]);
    // Let the platform settle so that the baseline holds what every window needs.
    QApplication::processEvents();
    const long baseKiB = statusKiB("VmRSS");

    QElapsedTimer timer;
    // Reading and indexing alone, without a window.
    timer.start();
    {
        korvanel::log::LogLinesModel model;
        model.loadFile(fileName);
    }
    const double loadMs = double(timer.nsecsElapsed()) / 1e6;

    timer.restart();
    korvanel::platform::SystemServices services;
    korvanel::log::LogWriter writer(services.services());
    QPointer<korvanel::log::TLogViewer> reference;
    korvanel::log::TLogViewer* viewer = korvanel::log::openLogViewer(fileName, writer, reference);
    if (!viewer) {
        std::fprintf(stderr, "cannot open %s\n", argv[1]);
        return 1;
    }
    PaintWatch watch;
    viewer->ListBox1->viewport()->installEventFilter(&watch);
    while (!watch.painted) {
        QApplication::processEvents(QEventLoop::AllEvents, 10);
    }
    const double firstPaintMs = double(timer.nsecsElapsed()) / 1e6;
    const long rssKiB = statusKiB("VmRSS");
    const long peakKiB = statusKiB("VmHWM");

    // Scrolling to the end paints the last rows too.
    timer.restart();
    viewer->ListBox1->scrollToBottom();
    viewer->ListBox1->viewport()->repaint();
    const double scrollMs = double(timer.nsecsElapsed()) / 1e6;

    std::printf(
        "lines=%d load_ms=%.1f first_paint_ms=%.1f scroll_end_ms=%.1f base_rss_kib=%ld "
        "rss_kib=%ld peak_kib=%ld\n",
        viewer->model()->rowCount(), loadMs, firstPaintMs, scrollMs, baseKiB, rssKiB, peakKiB);
    delete viewer;
    return 0;
}
