#include "platform/filedialogs.h"

#include <QTest>

using namespace korvanel;

class TestFileDialogs : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void qtFileFilter_data();
    void qtFileFilter();
};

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
    QTest::newRow("a name without patterns is dropped")
        << QStringLiteral("Один|*.a|Лишний") << QStringLiteral("Один (*.a)");
}

void TestFileDialogs::qtFileFilter() {
    QFETCH(QString, barSeparated);
    QFETCH(QString, qtFilter);
    QCOMPARE(platform::qtFileFilter(barSeparated), qtFilter);
}

QTEST_GUILESS_MAIN(TestFileDialogs)
#include "tst_filedialogs.moc"
