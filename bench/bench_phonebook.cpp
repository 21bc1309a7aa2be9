// SPDX-License-Identifier: GPL-3.0-or-later
// The phone book: loading a book of 10,000 contacts, one look-up (median and 99th percentile
// of many), and the memory the loaded book holds. Run: build/bench/bench_phonebook
#include "contacts/contactsfile.h"
#include "contacts/phonebook.h"

#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>

#include <malloc.h>
#include <time.h>
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <random>
#include <vector>

using namespace korvanel;

namespace {

constexpr int kContacts = 10000;
constexpr int kLoads = 10;
constexpr int kLookups = 200000;

// Processor time of this thread: on a busy machine wall time mostly tells the others' load.
double cpuMs() {
    timespec now{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return double(now.tv_sec) * 1e3 + double(now.tv_nsec) / 1e6;
}

long residentKiB() {
    malloc_trim(0);
    QFile statm(QStringLiteral("/proc/self/statm"));
    if (!statm.open(QIODevice::ReadOnly)) {
        return 0;
    }
    const QList<QByteArray> fields = statm.readAll().split(' ');
    return fields.value(1).toLong() * 4;
}

// A number of a Moscow, Saint Petersburg or mobile range, in the form a phone may store it.
QByteArray numberText(int contact, int which) {
    static const char* const kCodes[] = {"495", "499", "812", "916", "903", "926"};
    const QByteArray code = kCodes[(contact + which) % 6];
    const QByteArray line =
        QByteArray::number(1000000 + (contact * 7919 + which * 104729) % 9000000);
    switch ((contact + which) % 3) {
        case 0:
            return "+7 (" + code + ") " + line.left(3) + "-" + line.mid(3, 2) + "-" + line.mid(5);
        case 1:
            return "8 " + code + " " + line;
        default:
            return "+7" + code + line;
    }
}

QByteArray lineForm(int contact, int which) {
    // As the exchange sends it: national, with the trunk prefix.
    QByteArray text = numberText(contact, which);
    QByteArray digits;
    for (const char c : text) {
        if (c >= '0' && c <= '9') {
            digits.append(c);
        }
    }
    return "8" + digits.right(10);
}

QByteArray book() {
    QByteArray text;
    for (int i = 0; i < kContacts; ++i) {
        text += "BEGIN:VCARD\r\nVERSION:3.0\r\nN:Фамилия" + QByteArray::number(i) +
                ";Имя;Отчество;;\r\nFN:Имя Отчество Фамилия" + QByteArray::number(i) + "\r\n";
        for (int t = 0; t < 1 + i % 3; ++t) {
            text += "TEL;TYPE=" + QByteArray(t == 0 ? "CELL" : "HOME") + ":" + numberText(i, t) +
                    "\r\n";
        }
        text += "EMAIL:person" + QByteArray::number(i) + "@example.org\r\nEND:VCARD\r\n";
    }
    return text;
}

contacts::PhoneBook load(const QString& path) {
    QFile file(path);
    file.open(QIODevice::ReadOnly);
    const contacts::ContactsRead read = contacts::readContacts(file);
    return contacts::PhoneBook(read.contacts, QStringLiteral("RU"));
}

double percentile(std::vector<double> values, double p) {
    std::sort(values.begin(), values.end());
    return values.at(static_cast<size_t>(p * double(values.size() - 1)));
}

}  // namespace

int main() {
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("contacts.vcf"));
    {
        QFile file(path);
        file.open(QIODevice::WriteOnly);
        file.write(book());
    }
    // The library's tables are loaded once, by the first use; not part of a book's cost.
    (void)contacts::PhoneBook({{QStringLiteral("x"), {QStringLiteral("1")}}}, QStringLiteral("RU"));

    std::vector<double> loads;
    std::vector<double> loadsCpu;
    for (int i = 0; i < kLoads; ++i) {
        QElapsedTimer timer;
        timer.start();
        const double cpu = cpuMs();
        const contacts::PhoneBook phoneBook = load(path);
        loadsCpu.push_back(cpuMs() - cpu);
        loads.push_back(double(timer.nsecsElapsed()) / 1e6);
    }
    const long before = residentKiB();
    const contacts::PhoneBook phoneBook = load(path);
    const long after = residentKiB();

    std::mt19937 random(25);
    std::vector<QString> asked;
    asked.reserve(kLookups);
    int expectedHits = 0;
    for (int i = 0; i < kLookups; ++i) {
        const int contact = int(random() % kContacts);
        if (i % 4 == 3) {
            asked.push_back(QStringLiteral("8 800 %1").arg(1000000 + int(random() % 8999999)));
        } else {
            asked.push_back(QString::fromLatin1(lineForm(contact, 0)));
            ++expectedHits;
        }
    }
    std::vector<double> lookups;
    lookups.reserve(kLookups);
    int hits = 0;
    const double lookupsCpu = cpuMs();
    for (const QString& number : asked) {
        const auto start = std::chrono::steady_clock::now();
        const QString name = phoneBook.nameOf(number);
        lookups.push_back(
            std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - start)
                .count());
        hits += name.isEmpty() ? 0 : 1;
    }
    const double lookupCpuUs = (cpuMs() - lookupsCpu) * 1000.0 / kLookups;

    std::printf("book: %d contacts, %d numbers, file %lld KiB\n", phoneBook.contactCount(),
                phoneBook.numberCount(), static_cast<long long>(QFile(path).size() / 1024));
    std::printf(
        "load (read and index), %d runs: wall median %.1f ms (min %.1f, max %.1f); "
        "processor median %.1f ms\n",
        kLoads, percentile(loads, 0.5), percentile(loads, 0.0), percentile(loads, 1.0),
        percentile(loadsCpu, 0.5));
    std::printf(
        "look-up, %d numbers (3/4 in the book): wall median %.2f us, p99 %.2f us; "
        "processor %.2f us each on average; %d of %d found\n",
        kLookups, percentile(lookups, 0.5), percentile(lookups, 0.99), lookupCpuUs, hits,
        expectedHits);
    std::printf("memory held by the loaded book: %ld KiB resident\n", after - before);
    return hits == expectedHits ? 0 : 1;
}
