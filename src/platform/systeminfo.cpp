#include "platform/systeminfo.h"

#include <QStringDecoder>
#include <QStringEncoder>

#include <langinfo.h>

namespace korvanel::platform {

namespace {

// The locale's character set by name. Plain ASCII locales get UTF-8, its superset, so
// that Cyrillic text is not lost.
QByteArray localeCodeset() {
    const QByteArray codeset = nl_langinfo(CODESET);
    if (codeset.isEmpty() || codeset == "ANSI_X3.4-1968" || codeset == "ASCII" ||
        codeset.compare("UTF-8", Qt::CaseInsensitive) == 0) {
        return QByteArrayLiteral("UTF-8");
    }
    return codeset;
}

QString formatTime(std::time_t when, const char* format) {
    std::tm local{};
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

QByteArray toLocaleText(const QString& text) {
    QStringEncoder encoder(localeCodeset().constData());
    if (!encoder.isValid()) {
        encoder = QStringEncoder(QStringConverter::Utf8);
    }
    return encoder.encode(text);
}

QString fromLocaleText(const QByteArray& bytes) {
    QStringDecoder decoder(localeCodeset().constData());
    if (!decoder.isValid()) {
        decoder = QStringDecoder(QStringConverter::Utf8);
    }
    return decoder.decode(bytes);
}

}  // namespace korvanel::platform
