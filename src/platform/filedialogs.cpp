#include "platform/filedialogs.h"

#include <QFileDialog>
#include <QStringList>

namespace korvanel::platform {

namespace {

class ModalOpenFileDialogs : public OpenFileDialogs {
public:
    QString getOpenFileName(const OpenFileRequest& request) override {
        return QFileDialog::getOpenFileName(request.owner, request.caption, request.folder,
                                            request.filter);
    }
};

std::unique_ptr<OpenFileDialogs>& slot() {
    static std::unique_ptr<OpenFileDialogs> dialogs;
    return dialogs;
}

}  // namespace

OpenFileDialogs& OpenFileDialogs::instance() {
    auto& dialogs = slot();
    if (!dialogs) {
        dialogs = std::make_unique<ModalOpenFileDialogs>();
    }
    return *dialogs;
}

std::unique_ptr<OpenFileDialogs> OpenFileDialogs::replace(
    std::unique_ptr<OpenFileDialogs> dialogs) {
    auto previous = std::move(slot());
    slot() = std::move(dialogs);
    return previous;
}

QString qtFileFilter(const QString& barSeparated) {
    const QStringList parts = barSeparated.split(QLatin1Char('|'));
    QStringList filters;
    for (qsizetype i = 0; i + 1 < parts.size(); i += 2) {
        const QString name = parts.at(i).trimmed();
        QStringList patterns;
        for (const QString& pattern : parts.at(i + 1).split(QLatin1Char(';'), Qt::SkipEmptyParts)) {
            const QString trimmed = pattern.trimmed();
            patterns << (trimmed == QStringLiteral("*.*") ? QStringLiteral("*") : trimmed);
        }
        const QString written = parts.at(i + 1).trimmed();
        const QString joined = patterns.join(QLatin1Char(' '));
        const bool named = name.endsWith(QLatin1Char('(') + joined + QLatin1Char(')')) ||
                           name.endsWith(QLatin1Char('(') + written + QLatin1Char(')'));
        if (named && joined == written) {
            filters << name;
        } else if (named) {
            // Keep the name readable but give Qt the patterns it understands.
            filters << name.left(name.lastIndexOf(QLatin1Char('('))).trimmed() +
                           QStringLiteral(" (") + joined + QLatin1Char(')');
        } else {
            filters << name + QStringLiteral(" (") + joined + QLatin1Char(')');
        }
    }
    return filters.join(QStringLiteral(";;"));
}

QString executableExtensions() {
    return qEnvironmentVariable("PATHEXT");
}

}  // namespace korvanel::platform
