// SPDX-License-Identifier: GPL-3.0-or-later
// The phone book: loading a book of 10,000 contacts (vCards and a web address book's CSV),
// one look-up (median and 99th percentile of many), the memory the loaded book holds, and
// large and hostile files: the refusal of a 300 MB binary file, the reading of a large book
// and the memory left after a small one is put back. Run: build/bench/bench_phonebook
// (the large files, about 800 MB together, are made in a temporary folder and removed).
#include "contacts/contactsfile.h"
#include "contacts/phonebook.h"
#include "cputime.h"
#include "platform/systeminfo.h"

#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>

#include <malloc.h>
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <functional>
#include <random>
#include <thread>
#include <vector>

using namespace korvanel;

namespace {

constexpr int kContacts = 10000;
constexpr int kLoads = 10;
constexpr int kLookups = 200000;

// The process's resident memory as it stands (nothing trimmed first).
long residentNowKiB() {
    QFile statm(QStringLiteral("/proc/self/statm"));
    if (!statm.open(QIODevice::ReadOnly)) {
        return 0;
    }
    const QList<QByteArray> fields = statm.readAll().split(' ');
    return fields.value(1).toLong() * 4;
}

long residentKiB() {
    malloc_trim(0);
    return residentNowKiB();
}

// The kernel's high-water mark misses memory given back with madvise: the peak is sampled.
class PeakSampler {
public:
    PeakSampler()
        : m_thread([this] {
              while (!m_done) {
                  m_peak = std::max(m_peak.load(), residentNowKiB());
                  std::this_thread::sleep_for(std::chrono::milliseconds(2));
              }
          }) {}
    long stop() {
        m_done = true;
        m_thread.join();
        return std::max(m_peak.load(), residentNowKiB());
    }

private:
    std::atomic<bool> m_done{false};
    std::atomic<long> m_peak{0};
    std::thread m_thread;
};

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

// The same contacts as the web address book exports them in CSV.
QByteArray googleCsv() {
    QByteArray text =
        "Name,Given Name,Additional Name,Family Name,Yomi Name,Given Name Yomi,"
        "Additional Name Yomi,Family Name Yomi,Name Prefix,Name Suffix,Initials,Nickname,"
        "Short Name,Maiden Name,Birthday,Gender,Location,Billing Information,Directory Server,"
        "Mileage,Occupation,Hobby,Sensitivity,Priority,Subject,Notes,Language,Photo,"
        "Group Membership,E-mail 1 - Type,E-mail 1 - Value,Phone 1 - Type,Phone 1 - Value,"
        "Phone 2 - Type,Phone 2 - Value\r\n";
    for (int i = 0; i < kContacts; ++i) {
        QByteArray numbers = numberText(i, 0);
        for (int t = 1; t < 1 + i % 3; ++t) {
            numbers += " ::: " + numberText(i, t);
        }
        text += "Имя Отчество Фамилия" + QByteArray::number(i) + ",Имя,Отчество,Фамилия" +
                QByteArray::number(i) + ",,,,,,,,,,,,,,,,,,,,,,\"Заметка, с запятой\",,," +
                "* myContacts,* Home,person" + QByteArray::number(i) + "@example.org,Mobile,\"" +
                numbers + "\",,\r\n";
    }
    return text;
}

contacts::PhoneBook load(const QString& path) {
    QFile file(path);
    file.open(QIODevice::ReadOnly);
    const contacts::ContactsRead read = contacts::readContacts(file);
    return contacts::PhoneBook(read.contacts, QStringLiteral("RU"));
}

// Loads `path` as the program does, on a thread of its own, giving memory back after it.
struct Reading {
    QString error;
    int numbers = 0;
    double cpuMs = 0;
    double wallMs = 0;
    long peakKiB = 0;
};
Reading readAsTheProgram(const QString& path) {
    Reading reading;
    PeakSampler sampler;
    std::thread reader([&] {
        QElapsedTimer timer;
        timer.start();
        const double cpu = bench::threadCpuMs();
        QFile file(path);
        file.open(QIODevice::ReadOnly);
        const contacts::ContactsRead read = contacts::readContacts(file);
        reading.error = read.error;
        // No region set: the book's numbers are looked at for one, as the program does.
        const contacts::PhoneRegion region = contacts::phoneRegion({}, {}, read.contacts);
        reading.numbers = contacts::PhoneBook(read.contacts, region.code).numberCount();
        platform::releaseFreeMemory();
        reading.cpuMs = bench::threadCpuMs() - cpu;
        reading.wallMs = double(timer.nsecsElapsed()) / 1e6;
    });
    reader.join();
    reading.peakKiB = sampler.stop();
    return reading;
}

void writeFile(const QString& path, qint64 size, const std::function<QByteArray()>& block) {
    QFile file(path);
    file.open(QIODevice::WriteOnly);
    while (file.size() < size) {
        file.write(block());
    }
}

// Large and hostile files, measured before anything else has grown the heap.
void largeFiles(const QTemporaryDir& dir) {
    std::mt19937 random(31);
    const auto noise = [&random] {
        QByteArray bytes(1 << 20, Qt::Uninitialized);
        for (char& c : bytes) {
            c = static_cast<char>(random());
        }
        return bytes;
    };
    const auto report = [](const char* what, const Reading& reading) {
        std::printf("%s: processor %.0f ms, wall %.0f ms, peak resident %ld KiB, %s\n", what,
                    reading.cpuMs, reading.wallMs, reading.peakKiB,
                    reading.error.isEmpty()
                        ? qPrintable(QStringLiteral("%1 numbers").arg(reading.numbers))
                        : qPrintable(reading.error));
    };
    const long start = residentNowKiB();
    std::printf("resident at start: %ld KiB\n", start);
    for (const qint64 megabytes : {300, 250}) {
        const QString path = dir.filePath(QStringLiteral("noise.bin"));
        writeFile(path, megabytes << 20, noise);
        report(qPrintable(QStringLiteral("refusal of %1 MB of random bytes").arg(megabytes)),
               readAsTheProgram(path));
        QFile::remove(path);
    }
    // A phone's export with a photo on every card (about 24 KB each), as large as is read.
    {
        const QString path = dir.filePath(QStringLiteral("photos.vcf"));
        QByteArray photo;
        for (int line = 0; line < 320; ++line) {
            photo += " " + QByteArray(74, "ABCDEFGHIJKLMNOPQRSTUVWXYZ"[line % 26]) + "\r\n";
        }
        int card = 0;
        writeFile(path, qint64(250) << 20, [&] {
            const QByteArray number = numberText(card, 0);
            return "BEGIN:VCARD\r\nVERSION:3.0\r\nFN:Имя Фамилия" + QByteArray::number(card++) +
                   "\r\nTEL;TYPE=CELL:" + number + "\r\nPHOTO;ENCODING=b;TYPE=JPEG:\r\n" + photo +
                   "END:VCARD\r\n";
        });
        report("250 MB of cards with photos", readAsTheProgram(path));
        QFile::remove(path);
    }
    // As many small cards as 250 MB hold (a few million): the worst a text file can ask.
    {
        const QString path = dir.filePath(QStringLiteral("many.vcf"));
        int card = 0;
        writeFile(path, qint64(250) << 20, [&] {
            QByteArray text;
            for (int i = 0; i < 1000; ++i, ++card) {
                text += "BEGIN:VCARD\r\nVERSION:3.0\r\nFN:Имя" + QByteArray::number(card) +
                        "\r\nTEL:" + numberText(card, 1) + "\r\nEND:VCARD\r\n";
            }
            return text;
        });
        report("250 MB of small cards", readAsTheProgram(path));
        std::printf("resident after it: %ld KiB\n", residentNowKiB());
        QFile::remove(path);
    }
    // 250 MB of text that is no book (a log saved as .csv).
    {
        const QString path = dir.filePath(QStringLiteral("prose.csv"));
        writeFile(path, qint64(250) << 20, [] {
            QByteArray text;
            for (int i = 0; i < 1000; ++i) {
                text += "2026-12-17 20:46:03 Сервер ответил: соединение закрыто, повтор\n";
            }
            return text;
        });
        report("250 MB of text that is no book", readAsTheProgram(path));
        QFile::remove(path);
    }
    // A small book put back.
    const QString small = dir.filePath(QStringLiteral("small.vcf"));
    writeFile(small, 1, [] {
        return QByteArray("BEGIN:VCARD\r\nFN:Мама\r\nTEL:89160001122\r\nEND:VCARD\r\n");
    });
    readAsTheProgram(small);
    std::printf("resident after a small book was put back: %ld KiB (%+ld KiB since the start)\n",
                residentNowKiB(), residentNowKiB() - start);
}

double percentile(std::vector<double> values, double p) {
    std::sort(values.begin(), values.end());
    return values.at(static_cast<size_t>(p * double(values.size() - 1)));
}

}  // namespace

int main(int argc, char** argv) {
    QTemporaryDir dir;
    // The library's tables are loaded once, by the first use; not part of a book's cost.
    (void)contacts::PhoneBook({{QStringLiteral("x"), {QStringLiteral("1")}}}, QStringLiteral("RU"));
    if (argc < 2 || std::strcmp(argv[1], "--no-large") != 0) {
        largeFiles(dir);
    }

    const QString csvPath = dir.filePath(QStringLiteral("contacts.csv"));
    {
        QFile file(csvPath);
        file.open(QIODevice::WriteOnly);
        file.write(googleCsv());
    }
    std::vector<double> csvLoads;
    int csvNumbers = 0;
    for (int i = 0; i < kLoads; ++i) {
        const double cpu = bench::threadCpuMs();
        csvNumbers = load(csvPath).numberCount();
        csvLoads.push_back(bench::threadCpuMs() - cpu);
    }

    const QString path = dir.filePath(QStringLiteral("contacts.vcf"));
    {
        QFile file(path);
        file.open(QIODevice::WriteOnly);
        file.write(book());
    }

    std::vector<double> loads;
    std::vector<double> loadsCpu;
    for (int i = 0; i < kLoads; ++i) {
        QElapsedTimer timer;
        timer.start();
        const double cpu = bench::threadCpuMs();
        const contacts::PhoneBook phoneBook = load(path);
        loadsCpu.push_back(bench::threadCpuMs() - cpu);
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
    const double lookupsCpu = bench::threadCpuMs();
    for (const QString& number : asked) {
        const auto start = std::chrono::steady_clock::now();
        const QString name = phoneBook.nameOf(number);
        lookups.push_back(
            std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - start)
                .count());
        hits += name.isEmpty() ? 0 : 1;
    }
    const double lookupCpuUs = (bench::threadCpuMs() - lookupsCpu) * 1000.0 / kLookups;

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
    std::printf(
        "web address book CSV, %d rows (file %lld KiB), %d numbers: processor median "
        "%.1f ms (min %.1f, max %.1f)\n",
        kContacts, static_cast<long long>(QFile(csvPath).size() / 1024), csvNumbers,
        percentile(csvLoads, 0.5), percentile(csvLoads, 0.0), percentile(csvLoads, 1.0));
    return hits == expectedHits ? 0 : 1;
}
