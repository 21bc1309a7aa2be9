// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/filedialogs.h"
#include "platform/modality.h"
#include "testsupport.h"

#include <QApplication>
#include <QComboBox>
#include <QFileDialog>
#include <QFileSystemModel>
#include <QLineEdit>
#include <QSortFilterProxyModel>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

namespace {

// Writes a tiny shell script with owner read and write permissions, adding owner execute only when
// asked; a QVERIFY failing here returns from this helper, not from the calling test.
void makeFile(const QString& path, bool executable) {
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write("#!/bin/sh\n");
    file.close();
    QFileDevice::Permissions permissions = QFileDevice::ReadOwner | QFileDevice::WriteOwner;
    if (executable) {
        permissions |= QFileDevice::ExeOwner;
    }
    QVERIFY(file.setPermissions(permissions));
}

// The names the dialog lists in `folder` now.
QStringList listed(QFileDialog& dialog, const QString& folder) {
    // Goes through the dialog's proxy to its QFileSystemModel, maps the folder's index into the
    // proxy and reads the first column of each row, so only what the current filter lets through
    // is listed.
    QAbstractProxyModel* proxy = dialog.proxyModel();
    auto* files = qobject_cast<QFileSystemModel*>(proxy->sourceModel());
    const QModelIndex root = proxy->mapFromSource(files->index(folder));
    QStringList names;
    // The model fills in the background, so right after a change the list may be short or empty;
    // callers poll with waitFor.
    for (int row = 0; row < proxy->rowCount(root); ++row) {
        names << proxy->index(row, 0, root).data().toString();
    }
    // Sorted so comparisons do not depend on the dialog's own sort order.
    names.sort();
    return names;
}

}  // namespace

using namespace korvanel;

class TestFileDialogs : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void qtFileFilter_data();
    void qtFileFilter();
    void programsFilterListsWhatMayRunWhateverItsName();
    void realDialogReturnsTheChosenFile();
};

// Input is name|patterns pairs with ';' between patterns; output is Qt's "Name (p1 p2)" joined by
// ";;", with "*.*" written as "*". A name already ending in its pattern is not given it twice:
// "Все (*.*)|*.*" becomes "Все (*)".
void TestFileDialogs::qtFileFilter_data() {
    QTest::addColumn<QString>("barSeparated");
    QTest::addColumn<QString>("qtFilter");
    QTest::newRow("name already shows its pattern")
        << QStringLiteral("Microsoft Wave файлы (*.wav)|*.wav")
        << QStringLiteral("Microsoft Wave файлы (*.wav)");
    QTest::newRow("programs and all documents")
        << QStringLiteral("Программы|*.exe;*.com;*.bat;*.cmd|Все документы|*.*")
        << QStringLiteral("Программы (*.exe *.com *.bat *.cmd);;Все документы (*)");
    QTest::newRow("all files named with its pattern")
        << QStringLiteral("Все (*.*)|*.*") << QStringLiteral("Все (*)");
    QTest::newRow("empty patterns are dropped")
        << QStringLiteral("Программы|*.sh;;*.py;") << QStringLiteral("Программы (*.sh *.py)");
    // A trailing name with no patterns after it is dropped together with its bar.
    QTest::newRow("a name without patterns is dropped")
        << QStringLiteral("Один|*.a|Лишний") << QStringLiteral("Один (*.a)");
}

void TestFileDialogs::qtFileFilter() {
    QFETCH(QString, barSeparated);
    QFETCH(QString, qtFilter);
    QCOMPARE(platform::qtFileFilter(barSeparated), qtFilter);
}

void TestFileDialogs::programsFilterListsWhatMayRunWhateverItsName() {
    QTemporaryDir dir;
    makeFile(dir.filePath(QStringLiteral("start-modem")), true);  // a program without extension
    makeFile(dir.filePath(QStringLiteral("notes.txt")), false);
    makeFile(dir.filePath(QStringLiteral("setup.exe")), false);  // named like one, but no program
    // A folder is among the expected program entries, so subfolders stay listed under the programs
    // filter and the user can still move between folders.
    QVERIFY(QDir(dir.path()).mkdir(QStringLiteral("tools")));

    platform::OpenFileRequest request;
    request.caption = QStringLiteral("Открыть");
    request.folder = dir.path();
    request.programsFilter = QStringLiteral("Программы");
    request.filter = platform::qtFileFilter(QStringLiteral("Все документы|*.*"));
    // Shown so that its child widgets exist and its model starts reading the folder.
    const auto dialog = platform::createOpenFileDialog(request);
    dialog->show();
    // The filter box of the widget-based QFileDialog; finding it also shows that this dialog is
    // not a native one.
    auto* combo = dialog->findChild<QComboBox*>(QStringLiteral("fileTypeCombo"));
    QVERIFY(combo);
    // The filters read as their names, programs first.
    QCOMPARE(combo->count(), 2);
    QCOMPARE(combo->itemText(0), QStringLiteral("Программы"));
    QCOMPARE(combo->itemText(1), QStringLiteral("Все документы"));

    // The programs filter goes by the execute permission, not the name: start-modem is listed,
    // while setup.exe, which lacks the bit, is not.
    const QStringList programs{QStringLiteral("start-modem"), QStringLiteral("tools")};
    QVERIFY(test::waitFor([&] { return listed(*dialog, dir.path()) == programs; }));
    // The user picks the other filter, and every document shows; and back again.
    auto choose = [combo](int index) {
        // setCurrentIndex emits only currentIndexChanged; the activated signals, which the dialog
        // follows, come from user interaction alone, so they are emitted by hand.
        combo->setCurrentIndex(index);
        // What the user's choice in the list sends.
        Q_EMIT combo->activated(index);
        Q_EMIT combo->textActivated(combo->itemText(index));
    };
    choose(1);
    const QStringList all{QStringLiteral("notes.txt"), QStringLiteral("setup.exe"),
                          QStringLiteral("start-modem"), QStringLiteral("tools")};
    QVERIFY(test::waitFor([&] { return listed(*dialog, dir.path()) == all; }));
    choose(0);
    QVERIFY(test::waitFor([&] { return listed(*dialog, dir.path()) == programs; }));
}

void TestFileDialogs::realDialogReturnsTheChosenFile() {
    QTemporaryDir dir;
    const QString program = dir.filePath(QStringLiteral("ring-script"));
    makeFile(program, true);
    // getOpenFileName below runs a modal loop, so the zero-delay timer queues the lambda to run
    // inside that loop once the dialog is up.
    const auto dialogs = platform::modalOpenFileDialogs();
    platform::OpenFileRequest request;
    request.folder = dir.path();
    request.programsFilter = QStringLiteral("Программы");
    QString typedInto;
    QTimer::singleShot(0, qApp, [&] {
        // currentModalDialog must report the dialog that getOpenFileName opened.
        auto* dialog = qobject_cast<QFileDialog*>(platform::currentModalDialog());
        QVERIFY(dialog);
        auto* name = dialog->findChild<QLineEdit*>(QStringLiteral("fileNameEdit"));
        QVERIFY(name);
        typedInto = dialog->objectName();
        // Typing the name and pressing Return accepts the dialog, which ends the modal loop and
        // lets getOpenFileName return.
        QTest::keyClicks(name, QStringLiteral("ring-script"));
        QTest::keyClick(name, Qt::Key_Return);
    });
    const QString chosen = dialogs->getOpenFileName(request);
    QCOMPARE(typedInto, QStringLiteral("OpenFileDialog"));
    // The result is the full path of the chosen file inside the temporary folder.
    QCOMPARE(chosen, program);
}

QTEST_MAIN(TestFileDialogs)
#include "tst_filedialogs.moc"
