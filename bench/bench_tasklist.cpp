// SPDX-License-Identifier: GPL-3.0-or-later
// Reading the program list file: time for a typical list and for hostile files, and the
// peak memory they cost. Run: build/bench/bench_tasklist
#include "alarm/tasks.h"

#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>

#include <sys/resource.h>
#include <unistd.h>
#include <cstdio>
#include <functional>

using namespace korvanel;

namespace {

// On Linux ru_maxrss is the process's peak resident size in KiB. It never goes down.
long peakKiB() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_maxrss;
}

void measure(const char* name, const QString& path, int rounds) {
    // Since the peak only grows, the difference printed is how far this reading raised it above
    // every earlier one. A file that needs less memory than an earlier one shows +0.
    const long before = peakKiB();
    QElapsedTimer timer;
    timer.start();
    qsizetype entries = 0;
    for (int i = 0; i < rounds; ++i) {
        // Every round reads the file afresh. The count kept is that of the last round.
        entries = alarm::loadTaskFile(path).tasks.size();
    }
    // Nanoseconds divided by rounds and by 1000 give microseconds per read.
    const double perRead = double(timer.nsecsElapsed()) / rounds / 1000.0;
    std::printf("%-34s %8.1f us/read  %5lld entries  peak +%ld KiB\n", name, perRead,
                static_cast<long long>(entries), peakKiB() - before);
}

}  // namespace

int main() {
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("exec.lst"));
    // Files are written in small chunks, so that only reading raises the peak.
    auto write = [&path](qint64 size, const std::function<char(qint64)>& byteAt) {
        QFile file(path);
        file.open(QIODevice::WriteOnly);
        QByteArray chunk(64 * 1024, '\0');
        // Only whole chunks are written, so the size rounds up to a multiple of 64 KiB. 64 MiB is
        // one exactly. byteAt is given the offset in the whole file.
        for (qint64 done = 0; done < size; done += chunk.size()) {
            for (qsizetype i = 0; i < chunk.size(); ++i) {
                chunk[i] = byteAt(done + i);
            }
            file.write(chunk);
        }
    };

    {
        QFile file(path);
        file.open(QIODevice::WriteOnly);
        for (int i = 0; i < 20; ++i) {
            // Twenty entries, each written as three lines that end in CR LF.
            file.write("/home/user/\xd0\x9f\xd1\x80\xd0\xbe/dial " + QByteArray::number(i) +
                       "\r\n--call\r\n1\r\n");
        }
    }
    measure("typical list (20 entries)", path, 20000);

    const qint64 big = qint64(64) * 1024 * 1024;
    // "11\n" repeated: about 22 million lines of two characters (64 MiB / 3).
    write(big, [](qint64 i) { return i % 3 == 2 ? '\n' : '1'; });
    measure("64 MiB of short lines", path, 20);

    write(big, [](qint64) { return '\n'; });
    measure("64 MiB of empty lines", path, 20);

    // The offset times a large odd constant, shifted and cut to one byte: bytes that look random
    // but are the same on every run.
    write(big, [](qint64 i) { return static_cast<char>((i * 2654435761u) >> 13); });
    measure("64 MiB of pseudo-random bytes", path, 20);

    QFile sparse(path);
    sparse.open(QIODevice::WriteOnly);
    // Resizing extends the file without 8 GiB being written. The new bytes read as zero.
    sparse.resize(qint64(8) * 1024 * 1024 * 1024);
    sparse.close();
    measure("8 GiB file of zero bytes", path, 20);
    return 0;
}
