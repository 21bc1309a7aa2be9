// SPDX-License-Identifier: GPL-3.0-or-later
// The contacts file: vCards as phones and mail programs export them, number;name lines, and
// files that give no book.
#include "contacts/contactsfile.h"

#include <QBuffer>
#include <QFile>
#include <QTest>

using namespace korvanel::contacts;

namespace {

const QString kFixtures = QStringLiteral(KORVANEL_SOURCE_DIR "/tests/contacts/fixtures/");

ContactsRead readFile(const QString& name) {
    QFile file(kFixtures + name);
    if (!file.open(QIODevice::ReadOnly)) {
        qFatal("fixture %s is missing", qPrintable(name));
    }
    return readContacts(file);
}

ContactsRead readBytes(QByteArray bytes) {
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::ReadOnly);
    return readContacts(buffer);
}

QString describe(const std::vector<Contact>& contacts) {
    QStringList lines;
    for (const Contact& contact : contacts) {
        lines << contact.name + QStringLiteral(" = ") + contact.numbers.join(QStringLiteral(" | "));
    }
    return lines.join(QLatin1Char('\n'));
}

}  // namespace

class TestContactsFile : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void vCardsOfEveryVersion();
    void vCardsAsProgramsExportThem_data();
    void vCardsAsProgramsExportThem();
    void numberNameLines();
    void filesThatGiveNoBook_data();
    void filesThatGiveNoBook();
    void longLinesAndOtherEncodings();
};

void TestContactsFile::vCardsOfEveryVersion() {
    // 3.0 and 4.0 cards, 2.1 cards in quoted-printable (UTF-8 and windows-1251, soft breaks
    // inside a character), folds inside a character, grouped properties, a folded photo,
    // lower-case names, escapes, and a name made to hide and reorder text.
    const ContactsRead read = readFile(QStringLiteral("contacts.vcf"));
    QVERIFY(read.error.isEmpty());
    QCOMPARE(read.format, ContactsRead::Format::VCard);
    QCOMPARE(describe(read.contacts),
             QStringLiteral("Иванов Иван = +7 (495) 123-45-67 | 8 812 765-43-21\n"
                            "Петрова Мария Сергеевна = tel:+7-495-765-43-21;ext=12 | "
                            "8 (916) 000-11-22\n"
                            "Сидоров Пётр = 89031112233\n"
                            "Коля = +7 903 444 55 66\n"
                            "John Smith = +1 (555) 010-2030\n"
                            "ООО Ромашка = 8 800 555-35-35\n"
                            "Doe, Jane = +44 20 7946 0018\n"
                            "evil name second = +7 495 000-00-01"));
    // A bad quoted-printable value, a card without its end, one without a name and one with
    // a line that is no property; a card without a telephone is no error.
    QCOMPARE(read.skipped, 4);
    QVERIFY(!read.cut);
}

void TestContactsFile::vCardsAsProgramsExportThem_data() {
    QTest::addColumn<QString>("file");
    QTest::addColumn<QString>("contacts");
    // 2.1 in windows-1251: addresses, labels and a note in quoted-printable with soft breaks
    // (a continuation holds a colon), a photo indented and ended by an empty line, a firm.
    QTest::newRow("mail program 2003/2007")
        << "outlook.vcf"
        << "Соколов Дмитрий Олегович = +7 (495) 111-22-33 | 8 (916) 555-44-33 | "
           "+7 (495) 111-22-34\n"
           "Константинопольская Александра = 8 (812) 765-43-21\n"
           "Такси \"Быстрое\" = +7 (495) 500-00-00";
    // 2.1: quoted-printable names and addresses in UTF-8 and in windows-1251, a photo with
    // indented lines, one with bare base64 lines.
    QTest::newRow("old phones") << "android.vcf"
                                << "Иван Петров = +79161234567 | 8-495-123-45-67\n"
                                   "John Smith = +44 20 7946 0018\n"
                                   "Ольга Кузнецова = 8 903 111-22-33\n"
                                   "Алексей Смирнов = +7 926 000-11-22\n"
                                   "Boris Orlov = +7 911 222-33-44";
    // 3.0: grouped numbers with labels, a folded photo, a firm's card.
    QTest::newRow("phones and desktops of one maker")
        << "apple.vcf"
        << "Анна Сергеевна Волкова = +7 (916) 777-88-99 | 8 (495) 765-43-21\n"
           "Автосервис \"Колесо\" = +7 (495) 222-33-44";
    // 3.0 and 4.0: a folded note, a data: photo, a number as a URI.
    QTest::newRow("web address books") << "google-nextcloud.vcf"
                                       << "Мария Иванова = +7 903 444-55-66 | 8 800 555-35-35\n"
                                          "Ирина Лебедева = tel:+7-921-000-11-22\n"
                                          "Павел = +7 (383) 200-00-00";
}

void TestContactsFile::vCardsAsProgramsExportThem() {
    QFETCH(QString, file);
    QFETCH(QString, contacts);
    const ContactsRead read = readFile(file);
    QCOMPARE(read.error, QString());
    QCOMPARE(describe(read.contacts), contacts);
    QCOMPARE(read.skipped, 0);
}

void TestContactsFile::numberNameLines() {
    // A heading, quotes, a comma or a tab for the semicolon, a line in windows-1251, comments
    // and empty lines; a line without a number or a name is left out.
    const ContactsRead read = readFile(QStringLiteral("contacts.csv"));
    QVERIFY(read.error.isEmpty());
    QCOMPARE(read.format, ContactsRead::Format::Csv);
    QCOMPARE(describe(read.contacts), QStringLiteral("Иванов Иван = +7 (495) 123-45-67\n"
                                                     "Сидоров; Пётр = 8 812 765-43-21\n"
                                                     "Коля с работы = 89031112233\n"
                                                     "Пётр Первый = 84950001122\n"
                                                     "Мама = +7 916 000 11 22"));
    QCOMPARE(read.skipped, 2);
}

void TestContactsFile::filesThatGiveNoBook_data() {
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<QString>("error");
    const QString noLines = QStringLiteral(
        "в нем нет ни одной строки \"номер;имя\", а его столбцы не похожи на выгрузку "
        "контактов Google или Outlook в CSV; сохраните контакты в формате vCard (.vcf)");
    const QString noCards = QStringLiteral("в нем нет ни одной исправной карточки с номером");
    QTest::newRow("empty") << QByteArray() << noLines;
    QTest::newRow("a picture") << QByteArray("\x89PNG\r\n\x1a\n\0\0\0\rIHDR;123", 20)
                               << QStringLiteral("это не текстовый файл");
    QTest::newRow("prose") << QByteArray("Dear Ivan,\nplease call me.\n") << noLines;
    QTest::newRow("cut off") << QByteArray("BEGIN:VCARD\r\nFN:Иван\r\nTEL:8495") << noCards;
    QTest::newRow("only broken cards")
        << QByteArray(
               "BEGIN:VCARD\r\nFN;QUOTED-PRINTABLE:=G0\r\nTEL:1\r\nEND:VCARD\r\n"
               "BEGIN:VCARD\r\nFN;CHARSET=no-such-set:x\r\nTEL:2\r\nEND:VCARD\r\n")
        << noCards;
    QTest::newRow("no telephones")
        << QByteArray("BEGIN:VCARD\r\nFN:Иван\r\nEND:VCARD\r\n") << noCards;
}

void TestContactsFile::filesThatGiveNoBook() {
    QFETCH(QByteArray, bytes);
    QFETCH(QString, error);
    const ContactsRead read = readBytes(bytes);
    QCOMPARE(read.error, error);
    QVERIFY(read.contacts.empty());
}

void TestContactsFile::longLinesAndOtherEncodings() {
    // A photo of a megabyte on one unfolded line is passed over; a name of that length is
    // no name, and its card is left out.
    const QByteArray photo(1 << 20, 'A');
    const ContactsRead photos = readBytes(
        "\xef\xbb\xbf"
        "BEGIN:VCARD\r\nVERSION:3.0\r\nPHOTO;ENCODING=b:" +
        photo + "\r\nFN:Фото\r\nTEL:112\r\nEND:VCARD\r\nBEGIN:VCARD\r\nFN:" + photo +
        "\r\nTEL:113\r\nEND:VCARD\r\n");
    QCOMPARE(describe(photos.contacts), QStringLiteral("Фото = 112"));
    QCOMPARE(photos.skipped, 1);

    // A list saved as UTF-16 (with its byte order mark), as some spreadsheets do.
    const QString text = QStringLiteral("8 495 123-45-67;Иванов\r\n");
    QByteArray utf16("\xff\xfe");
    for (const QChar c : text) {
        utf16.append(static_cast<char>(c.unicode() & 0xff));
        utf16.append(static_cast<char>(c.unicode() >> 8));
    }
    QCOMPARE(describe(readBytes(utf16).contacts), QStringLiteral("Иванов = 8 495 123-45-67"));
}

QTEST_GUILESS_MAIN(TestContactsFile)
#include "tst_contactsfile.moc"
