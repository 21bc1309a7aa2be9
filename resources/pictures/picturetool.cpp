// SPDX-License-Identifier: GPL-3.0-or-later
// Turns the SVG drawings of this folder into the program's bitmaps.
//
//   korvanel_picturetool OUT.png CELL_WIDTH CELL_HEIGHT [--key RRGGBB] [--disabled] SVG...
//
// Each SVG fills one cell; the cells stand side by side in the order given. With --key the
// picture is a colour-keyed bitmap: every pixel is either fully drawn or the key colour, so
// no half-transparent edge blends into the key (which would show as a coloured fringe once
// the key is made transparent). With --disabled every cell is followed by its greyed look.
// Without --key the PNG keeps a real alpha channel.
//
// A font an SVG names must be installed: the renderer would quietly draw another one, and the
// pictures would then depend on the machine that builds them rather than on the source.

#include <QFile>
#include <QFontDatabase>
#include <QGuiApplication>
#include <QImage>
#include <QPainter>
#include <QRegularExpression>
#include <QStringList>
#include <QSvgRenderer>
#include <QXmlStreamReader>

#include <cstdio>
#include <optional>

namespace {

struct Options {
    QString output;
    int cellWidth = 0;
    int cellHeight = 0;
    std::optional<QRgb> key;
    bool disabled = false;
    QStringList sources;
};

int fail(const QString& message) {
    std::fprintf(stderr, "korvanel_picturetool: %s\n", qPrintable(message));
    return 1;
}

std::optional<Options> parse(const QStringList& args, QString& error) {
    Options options;
    QStringList positional;
    for (int i = 1; i < args.size(); ++i) {
        const QString& arg = args.at(i);
        if (arg == QLatin1String("--disabled")) {
            options.disabled = true;
        } else if (arg == QLatin1String("--key")) {
            bool ok = false;
            const uint rgb = i + 1 < args.size() ? args.at(++i).toUInt(&ok, 16) : 0;
            if (!ok) {
                error = QStringLiteral("--key needs a colour as RRGGBB");
                return std::nullopt;
            }
            options.key = qRgb(qRed(rgb), qGreen(rgb), qBlue(rgb));
        } else {
            positional << arg;
        }
    }
    if (positional.size() < 4) {
        error = QStringLiteral(
            "usage: OUT.png CELL_WIDTH CELL_HEIGHT [--key RRGGBB] "
            "[--disabled] SVG...");
        return std::nullopt;
    }
    options.output = positional.takeFirst();
    bool okWidth = false;
    bool okHeight = false;
    options.cellWidth = positional.takeFirst().toInt(&okWidth);
    options.cellHeight = positional.takeFirst().toInt(&okHeight);
    if (!okWidth || !okHeight || options.cellWidth <= 0 || options.cellHeight <= 0) {
        error = QStringLiteral("the cell size must be two positive numbers");
        return std::nullopt;
    }
    options.sources = positional;
    return options;
}

// The font families an SVG names, in attributes and in style declarations.
QStringList fontFamilies(const QString& source) {
    QStringList families;
    QFile file(source);
    if (!file.open(QIODevice::ReadOnly)) {
        return families;
    }
    static const QRegularExpression declared(QStringLiteral("font-family\\s*:\\s*([^;]+)"));
    QXmlStreamReader reader(&file);
    while (!reader.atEnd()) {
        if (reader.readNext() != QXmlStreamReader::StartElement) {
            continue;
        }
        const QXmlStreamAttributes attributes = reader.attributes();
        QStringList lists{attributes.value(QLatin1String("font-family")).toString()};
        const QRegularExpressionMatch style =
            declared.match(attributes.value(QLatin1String("style")));
        if (style.hasMatch()) {
            lists << style.captured(1);
        }
        for (const QString& list : lists) {
            for (QString family : list.split(QLatin1Char(','), Qt::SkipEmptyParts)) {
                family = family.trimmed();
                family.remove(QLatin1Char('\'')).remove(QLatin1Char('"'));
                if (!family.isEmpty() && !families.contains(family)) {
                    families << family;
                }
            }
        }
    }
    return families;
}

// The first family an SVG names that is not installed; nothing when all are.
std::optional<QString> missingFont(const QString& source) {
    const QStringList installed = QFontDatabase::families();
    for (const QString& family : fontFamilies(source)) {
        if (!installed.contains(family, Qt::CaseInsensitive)) {
            return family;
        }
    }
    return std::nullopt;
}

QImage render(const QString& source, int width, int height, QString& error) {
    if (const auto family = missingFont(source)) {
        error = QStringLiteral(
                    "%1 asks for the font \"%2\", which is not installed: install "
                    "the font package debian/control's Build-Depends names for it")
                    .arg(source, *family);
        return {};
    }
    QSvgRenderer renderer(source);
    if (!renderer.isValid()) {
        error = QStringLiteral("cannot read ") + source;
        return {};
    }
    QImage image(width, height, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setRenderHint(QPainter::TextAntialiasing);
    renderer.render(&painter, QRectF(0, 0, width, height));
    painter.end();
    return image.convertToFormat(QImage::Format_ARGB32);
}

// Half-covered pixels become either drawn (at their own colour) or key.
QImage keyed(const QImage& picture, QRgb key) {
    QImage result(picture.size(), QImage::Format_RGB32);
    for (int y = 0; y < picture.height(); ++y) {
        for (int x = 0; x < picture.width(); ++x) {
            const QRgb pixel = picture.pixel(x, y);
            result.setPixel(x, y, qAlpha(pixel) >= 128 ? (pixel | 0xff000000u) : key);
        }
    }
    return result;
}

// The classic greyed look: dark pixels become a grey shape over a white copy of it moved
// one pixel right and down; light pixels vanish into the key.
QImage disabledLook(const QImage& picture, QRgb key) {
    QImage result(picture.size(), QImage::Format_RGB32);
    result.fill(key);
    auto isDark = [&](int x, int y) {
        const QRgb pixel = picture.pixel(x, y);
        return pixel != key && qGray(pixel) < 200;
    };
    for (int y = 0; y + 1 < picture.height(); ++y) {
        for (int x = 0; x + 1 < picture.width(); ++x) {
            if (isDark(x, y)) {
                result.setPixel(x + 1, y + 1, qRgb(255, 255, 255));
            }
        }
    }
    for (int y = 0; y < picture.height(); ++y) {
        for (int x = 0; x < picture.width(); ++x) {
            if (isDark(x, y)) {
                result.setPixel(x, y, qRgb(128, 128, 128));
            }
        }
    }
    return result;
}

// The offscreen platform complains about a missing runtime folder it never uses here;
// everything else (such as SVG features the renderer skips) is worth seeing.
void printMessage(QtMsgType, const QMessageLogContext&, const QString& message) {
    if (!message.startsWith(QLatin1String("QStandardPaths:"))) {
        std::fprintf(stderr, "%s\n", qPrintable(message));
    }
}

}  // namespace

int main(int argc, char** argv) {
    // Fonts need a GUI application; no display is needed to draw into an image.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) {
        qputenv("QT_QPA_PLATFORM", "offscreen");
    }
    qInstallMessageHandler(printMessage);
    QGuiApplication application(argc, argv);

    QString error;
    const std::optional<Options> options = parse(QCoreApplication::arguments(), error);
    if (!options) {
        return fail(error);
    }
    QList<QImage> cells;
    for (const QString& source : options->sources) {
        QImage cell = render(source, options->cellWidth, options->cellHeight, error);
        if (cell.isNull()) {
            return fail(error);
        }
        if (options->key) {
            cell = keyed(cell, *options->key);
        }
        cells << cell;
        if (options->disabled) {
            if (!options->key) {
                return fail(QStringLiteral("--disabled needs --key"));
            }
            cells << disabledLook(cell, *options->key);
        }
    }

    QImage strip(options->cellWidth * static_cast<int>(cells.size()), options->cellHeight,
                 options->key ? QImage::Format_RGB32 : QImage::Format_ARGB32);
    strip.fill(options->key ? *options->key : qRgba(0, 0, 0, 0));
    QPainter painter(&strip);
    painter.setCompositionMode(QPainter::CompositionMode_Source);
    for (int i = 0; i < cells.size(); ++i) {
        painter.drawImage(i * options->cellWidth, 0, cells.at(i));
    }
    painter.end();
    if (!strip.save(options->output, "PNG")) {
        return fail(QStringLiteral("cannot write ") + options->output);
    }
    return 0;
}
