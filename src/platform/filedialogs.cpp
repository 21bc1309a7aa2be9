// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/filedialogs.h"

#include "platform/modality.h"

#include <QFileDialog>
#include <QFileSystemModel>
#include <QSortFilterProxyModel>
#include <QStringList>

namespace korvanel::platform {

namespace {

// Lists only folders and the files the user may run while the programs filter is chosen.
class ProgramFilesProxy : public QSortFilterProxyModel {
public:
    explicit ProgramFilesProxy(QObject* parent) : QSortFilterProxyModel(parent) {}

    // Re-filtering only on a real change avoids rebuilding the listing when the same filter is
    // chosen again.
    void setProgramsOnly(bool programsOnly) {
        if (programsOnly != m_programsOnly) {
            m_programsOnly = programsOnly;
            invalidateFilter();
        }
    }

protected:
    bool filterAcceptsRow(int row, const QModelIndex& parent) const override {
        // Without a QFileSystemModel as source there is no file information to judge by, so every
        // row passes.
        const auto* files = qobject_cast<const QFileSystemModel*>(sourceModel());
        if (!m_programsOnly || !files) {
            return true;
        }
        const QFileInfo info = files->fileInfo(files->index(row, 0, parent));
        // Folders stay listed so one can move through them. Anything else must be a regular file
        // with execute permission.
        return info.isDir() || (info.isFile() && info.isExecutable());
    }

private:
    bool m_programsOnly = false;
};

class ModalOpenFileDialogs : public OpenFileDialogs {
public:
    QString getOpenFileName(const OpenFileRequest& request) override {
        const std::unique_ptr<QFileDialog> dialog = createOpenFileDialog(request);
        // The dialog is owned by the unique_ptr and deleted on return, whatever the result.
        if (execModal(*dialog) != QDialog::Accepted) {
            return QString();
        }
        const QStringList chosen = dialog->selectedFiles();
        // An accepted dialog with no selection is treated like a cancel.
        return chosen.isEmpty() ? QString() : chosen.first();
    }
};

}  // namespace

std::unique_ptr<QFileDialog> createOpenFileDialog(const OpenFileRequest& request) {
    auto dialog =
        std::make_unique<QFileDialog>(dialogOwner(request.owner), request.caption, request.folder);
    dialog->setObjectName(QStringLiteral("OpenFileDialog"));
    // setProxyModel only affects Qt's own dialog, so the native one is turned off.
    dialog->setOption(QFileDialog::DontUseNativeDialog);
    dialog->setAcceptMode(QFileDialog::AcceptOpen);
    // ExistingFile only accepts a file that exists.
    dialog->setFileMode(QFileDialog::ExistingFile);
    QStringList filters;
    if (!request.programsFilter.isEmpty()) {
        // Every name passes the pattern; the proxy keeps the programs. The pattern is not
        // shown, so the filters read as their names alone.
        filters << request.programsFilter + QStringLiteral(" (*)");
        dialog->setOption(QFileDialog::HideNameFilterDetails);
    }
    // Empty pieces from a doubled or trailing ";;" are skipped.
    filters << request.filter.split(QStringLiteral(";;"), Qt::SkipEmptyParts);
    if (!filters.isEmpty()) {
        dialog->setNameFilters(filters);
    }
    if (!request.programsFilter.isEmpty()) {
        auto* proxy = new ProgramFilesProxy(dialog.get());
        dialog->setProxyModel(proxy);
        // Both the stored text "Programs (*)" and the bare name "Programs" are captured by value,
        // since the lambda outlives this function.
        const QString programs = filters.first();
        const QString name = request.programsFilter;
        // The programs filter comes first and is selected from the start, so the proxy restricts
        // the listing from the start too.
        proxy->setProgramsOnly(true);
        // The signal names the filter as stored or as shown, depending on how it was chosen.
        QObject::connect(dialog.get(), &QFileDialog::filterSelected, proxy,
                         [proxy, programs, name](const QString& chosen) {
                             // Any other filter turns the restriction off, and only that filter's
                             // patterns apply.
                             proxy->setProgramsOnly(chosen == programs || chosen == name);
                         });
    }
    return dialog;
}

std::unique_ptr<OpenFileDialogs> modalOpenFileDialogs() {
    return std::make_unique<ModalOpenFileDialogs>();
}

QString qtFileFilter(const QString& barSeparated) {
    const QStringList parts = barSeparated.split(QLatin1Char('|'));
    QStringList filters;
    // Parts are read in pairs of name and patterns; an odd last part without patterns is dropped.
    // Example: "Text|*.txt;*.log|All|*.*" gives "Text (*.txt *.log);;All (*)".
    for (qsizetype i = 0; i + 1 < parts.size(); i += 2) {
        const QString name = parts.at(i).trimmed();
        QStringList patterns;
        for (const QString& pattern : parts.at(i + 1).split(QLatin1Char(';'), Qt::SkipEmptyParts)) {
            const QString trimmed = pattern.trimmed();
            // "*.*" becomes "*" so that files without a dot in their name match too.
            patterns << (trimmed == QStringLiteral("*.*") ? QStringLiteral("*") : trimmed);
        }
        const QString written = parts.at(i + 1).trimmed();
        const QString joined = patterns.join(QLatin1Char(' '));
        // This checks whether the name already ends with its patterns in parentheses, either as
        // converted or as written.
        const bool named = name.endsWith(QLatin1Char('(') + joined + QLatin1Char(')')) ||
                           name.endsWith(QLatin1Char('(') + written + QLatin1Char(')'));
        // The name already shows exactly what Qt gets, so it is kept. Example: "All files
        // (*.*)|*.*" matches as written but converts to "*", so the next branch makes it "All
        // files (*)".
        if (named && joined == written) {
            filters << name;
        } else if (named) {
            // Keep the name readable but give Qt the patterns it understands.
            filters << name.left(name.lastIndexOf(QLatin1Char('('))).trimmed() +
                           QStringLiteral(" (") + joined + QLatin1Char(')');
        } else {
            // A name without patterns gets them appended: "Images|*.png" gives "Images (*.png)".
            filters << name + QStringLiteral(" (") + joined + QLatin1Char(')');
        }
    }
    return filters.join(QStringLiteral(";;"));
}

QString executableExtensions() {
    // qEnvironmentVariable gives an empty string for an unset variable.
    return qEnvironmentVariable("PATHEXT");
}

}  // namespace korvanel::platform
