// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/systeminfo.h"

#include <QLocale>
#include <QSysInfo>

#include <QStringDecoder>
#include <QStringEncoder>

#include <iconv.h>
#include <langinfo.h>
#include <malloc.h>
#include <algorithm>
#include <cstdio>
#include <cstdlib>

namespace korvanel::platform {

QString hostName() {
    return QSysInfo::machineHostName();
}

// The first non-empty variable decides, even when it names no territory. For example, with
// LC_ALL=C and LANG=ru_RU.UTF-8 the result is empty and LANG is never read.
QString localeTelephoneRegion() {
    for (const char* variable : {"LC_ALL", "LC_TELEPHONE", "LANG"}) {
        QString name = qEnvironmentVariable(variable);
        if (name.isEmpty()) {
            continue;
        }
        // "ru_RU.UTF-8@modifier": the language and territory only.
        name = name.section(QLatin1Char('.'), 0, 0).section(QLatin1Char('@'), 0, 0);
        const QLocale locale(name);
        // QLocale supplies a likely territory for a bare language name. A name without "_" is
        // therefore refused rather than given a guessed region.
        if (locale.territory() == QLocale::AnyTerritory || !name.contains(QLatin1Char('_'))) {
            return {};
        }
        // The result is the two-letter territory code. For example, "ru_RU" yields "RU".
        return QLocale::territoryToCode(locale.territory());
    }
    return {};
}

namespace {

// The locale's character set by name. Plain ASCII locales get UTF-8, its superset, so
// that Cyrillic text is not lost.
QByteArray localeCodeset() {
    // The answer depends on setlocale having been called. "ANSI_X3.4-1968" is the C library's name
    // for ASCII in the C locale. Any spelling of UTF-8 is normalised here.
    const QByteArray codeset = nl_langinfo(CODESET);
    if (codeset.isEmpty() || codeset == "ANSI_X3.4-1968" || codeset == "ASCII" ||
        codeset.compare("UTF-8", Qt::CaseInsensitive) == 0) {
        return QByteArrayLiteral("UTF-8");
    }
    return codeset;
}

QString formatTime(std::time_t when, const char* format) {
    std::tm local{};
    // strftime writes nothing when the text does not fit in 128 bytes, and n is then 0, giving an
    // empty string.
    localtime_r(&when, &local);
    char buffer[128];
    // The format is the locale's own, not outside input.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wformat-nonliteral"
    const size_t n = std::strftime(buffer, sizeof buffer, format, &local);
#pragma GCC diagnostic pop
    return fromLocaleText(QByteArray(buffer, static_cast<qsizetype>(n)));
}

}  // namespace

PlatformVersion currentPlatformVersion() {
    return PlatformVersion{};
}

QString localeShortDate(std::time_t when) {
    return formatTime(when, nl_langinfo(D_FMT));
}

QString localeLongTime(std::time_t when) {
    return formatTime(when, nl_langinfo(T_FMT));
}

QString isoLocalTime(std::time_t when) {
    std::tm local{};
    localtime_r(&when, &local);
    // tm_gmtoff is seconds east of UTC. The sign is printed on its own so that hours and minutes
    // stay positive. For example, -12600 gives 210 minutes, written as "-03:30".
    const long minutes = std::labs(local.tm_gmtoff) / 60;
    char buffer[64];
    const int n = std::snprintf(buffer, sizeof buffer, "%04d-%02d-%02dT%02d:%02d:%02d%c%02ld:%02ld",
                                local.tm_year + 1900, local.tm_mon + 1, local.tm_mday,
                                local.tm_hour, local.tm_min, local.tm_sec,
                                local.tm_gmtoff < 0 ? '-' : '+', minutes / 60, minutes % 60);
    // snprintf returns the length it would have written, or a negative value on error. The clamp
    // keeps the length within the buffer. A normal result is 25 characters.
    return QString::fromLatin1(buffer, std::clamp(n, 0, int(sizeof buffer) - 1));
}

QByteArray toLocaleText(const QString& text) {
    // If Qt does not know the locale's codeset name, UTF-8 is used instead.
    QStringEncoder encoder(localeCodeset().constData());
    if (!encoder.isValid()) {
        encoder = QStringEncoder(QStringConverter::Utf8);
    }
    return encoder.encode(text);
}

namespace {

// Stateless: a sequence cut off at the end shows as a replacement, not as nothing.
QStringDecoder localeDecoder() {
    QStringDecoder decoder(localeCodeset().constData(), QStringConverter::Flag::Stateless);
    if (!decoder.isValid()) {
        decoder = QStringDecoder(QStringConverter::Utf8, QStringConverter::Flag::Stateless);
    }
    return decoder;
}

}  // namespace

QString fromLocaleText(const QByteArray& bytes) {
    QStringDecoder decoder = localeDecoder();
    return decoder.decode(bytes);
}

bool isLocaleText(const QByteArray& bytes) {
    QStringDecoder decoder = localeDecoder();
    // The whole input is decoded only to learn whether an error occurred. Empty input counts as
    // valid.
    [[maybe_unused]] const QString text = decoder.decode(bytes);
    return !decoder.hasError();
}

std::optional<QString> fromWindows1251(const QByteArray& bytes) {
    // iconv, not Qt's converter: that one passes the code page's one unassigned byte (0x98)
    // through as a control character instead of rejecting it.
    iconv_t converter = iconv_open("UTF-8", "WINDOWS-1251");
    if (converter == reinterpret_cast<iconv_t>(-1)) {
        return std::nullopt;
    }
    // iconv takes non-const pointers, so it works on a copy of the input.
    QByteArray in = bytes;
    // Each windows-1251 byte becomes at most three UTF-8 bytes. For example, 10 bytes get 31. The
    // extra byte keeps the buffer non-empty for empty input.
    QByteArray out(bytes.size() * 3 + 1, '\0');
    char* inPtr = in.data();
    size_t inLeft = static_cast<size_t>(in.size());
    char* outPtr = out.data();
    size_t outLeft = static_cast<size_t>(out.size());
    const size_t done = iconv(converter, &inPtr, &inLeft, &outPtr, &outLeft);
    iconv_close(converter);
    // An invalid byte makes iconv fail. Input left over means not everything was converted.
    if (done == static_cast<size_t>(-1) || inLeft != 0) {
        return std::nullopt;
    }
    // Only the bytes actually written are kept.
    out.truncate(out.size() - static_cast<qsizetype>(outLeft));
    return QString::fromUtf8(out);
}

void releaseFreeMemory() {
    // The argument 0 asks the C library to keep no padding at the top of the heap.
    malloc_trim(0);
}

}  // namespace korvanel::platform
