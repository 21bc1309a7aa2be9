// SPDX-License-Identifier: GPL-3.0-or-later
// The block list: reading a list of 10,000 lines (numbers in every form, beginnings, comments)
// and the look-up of one caller in it (median and 99th percentile of many; callers that are
// on it, that a beginning blocks, and that are not). The look-up is what the call tracker adds
// to a ring once the caller is known; compare it with bench_ring_latency's figure.
// Run: build/bench/bench_blocklist
#include "contacts/blocklist.h"
#include "cputime.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <random>
#include <vector>

using namespace korvanel;

namespace {

constexpr int kLines = 10000;
constexpr int kLoads = 10;
constexpr int kLookups = 100000;

QByteArray digits(int n) {
    return QByteArray::number(1000000 + (n * 7919) % 9000000);
}

// 9,000 numbers in the forms people write, 500 beginnings, 500 comment lines.
QByteArray list() {
    static const char* const kCodes[] = {"495", "499", "812", "916", "903", "926"};
    QByteArray bytes;
    for (int i = 0; i < kLines; ++i) {
        const QByteArray code = kCodes[i % 6];
        if (i % 20 == 0) {
            bytes += "# added by hand, line " + QByteArray::number(i) + "\n";
        } else if (i % 20 == 1) {
            bytes += (i % 40 == 1 ? "+7" : "8") + code + QByteArray::number(i % 1000) + "*\n";
        } else {
            const QByteArray line = digits(i);
            switch (i % 3) {
                case 0:
                    bytes += "+7(" + code + ")" + line.left(3) + "-" + line.mid(3) + " spam\n";
                    break;
                case 1:
                    bytes += "8" + code + line + "\n";
                    break;
                default:
                    bytes += "+7" + code + line + " опрос\n";
                    break;
            }
        }
    }
    return bytes;
}

double percentile(std::vector<double> values, double share) {
    std::sort(values.begin(), values.end());
    return values[std::min(values.size() - 1, size_t(share * double(values.size())))];
}

}  // namespace

int main() {
    const QByteArray bytes = list();
    std::vector<double> loads;
    contacts::BlockList blocked;
    for (int i = 0; i < kLoads; ++i) {
        const double start = bench::threadCpuMs();
        blocked = contacts::BlockList(bytes, QStringLiteral("RU"));
        loads.push_back(bench::threadCpuMs() - start);
    }
    std::printf(
        "reading %d lines (%lld bytes): median %.1f ms, worst %.1f ms (CPU); "
        "numbers %d, beginnings %d, bad lines %lld\n",
        kLines, static_cast<long long>(bytes.size()), percentile(loads, 0.5),
        *std::max_element(loads.begin(), loads.end()), blocked.numberCount(), blocked.prefixCount(),
        static_cast<long long>(blocked.badLines().size()));

    // Callers as a line sends them: a third on the list, some under a beginning, the rest not.
    std::mt19937 random(7);
    std::vector<QString> callers;
    for (int i = 0; i < 1000; ++i) {
        const int n = int(random() % kLines);
        static const char* const kCodes[] = {"495", "499", "812", "916", "903", "926"};
        callers.push_back(QString::fromLatin1("8" + QByteArray(kCodes[n % 6]) + digits(n)));
    }
    std::vector<double> lookups;
    lookups.reserve(kLookups);
    int hits = 0;
    for (int i = 0; i < kLookups; ++i) {
        const QString& caller = callers[size_t(i) % callers.size()];
        const auto start = std::chrono::steady_clock::now();
        hits += blocked.blocks(caller) ? 1 : 0;
        lookups.push_back(
            std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - start)
                .count());
    }
    std::printf("look-up of a caller: median %.1f us, p99 %.1f us over %d (%d blocked)\n",
                percentile(lookups, 0.5), percentile(lookups, 0.99), kLookups, hits);
    return 0;
}
