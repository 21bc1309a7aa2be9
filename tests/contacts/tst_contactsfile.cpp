// SPDX-License-Identifier: GPL-3.0-or-later
// The contacts file: vCards as phones and mail programs export them, number;name lines, and
// files that give no book.
#include "contacts/contactsfile.h"

#include <QBuffer>
#include <QFile>
#include <QRandomGenerator>
#include <QStringEncoder>
#include <QTemporaryDir>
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

QByteArray utf16(const QString& text, bool littleEndian) {
    QByteArray bytes(littleEndian ? "\xff\xfe" : "\xfe\xff");
    for (const QChar c : text) {
        const char low = static_cast<char>(c.unicode() & 0xff);
        const char high = static_cast<char>(c.unicode() >> 8);
        bytes.append(littleEndian ? low : high);
        bytes.append(littleEndian ? high : low);
    }
    return bytes;
}

QByteArray windows1251(const QString& text) {
    QStringEncoder encoder("windows-1251");
    return encoder.encode(text);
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
    void addressBookExports_data();
    void addressBookExports();
    void filesThatGiveNoBook_data();
    void filesThatGiveNoBook();
    void longLinesAndOtherEncodings();
    void largeAndHostileFiles();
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

void TestContactsFile::addressBookExports_data() {
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<QString>("contacts");
    QTest::addColumn<int>("skipped");

    // The web address book: several numbers in one cell, quoted fields with commas, doubled
    // quotes and a line break; a full name, else given and family names, else the firm; a
    // contact without a number is no error, a number without a name is.
    const QString google = QStringLiteral(
        "Name,Given Name,Additional Name,Family Name,Yomi Name,Notes,Group Membership,"
        "Phone 1 - Type,Phone 1 - Value,Phone 2 - Type,Phone 2 - Value,Organization 1 - Type,"
        "Organization 1 - Name\r\n"
        "Иванов Иван,Иван,,Иванов,,,* myContacts,Mobile,+7 916 123-45-67 ::: 8 (495) 123-45-67,"
        "Work,+7 495 000-00-01,,\r\n"
        ",Мария,,Петрова,,\"Notes with, a comma, \"\"quotes\"\"\r\nand: a second line\","
        "* myContacts,Mobile,89031112233,,,,\r\n"
        ",,,,,,* myContacts,Work,8 800 555-35-35,,,,\"ООО \"\"Ромашка\"\"\"\r\n"
        "Без номера,,,,,,* myContacts,,,,,,\r\n"
        ",,,,,,* myContacts,Mobile,+7 000 000-00-00,,,,\r\n"
        "\"Сидоров, Пётр\",,,,,,,Home,+7 812 765-43-21,,,,\r\n");
    const QString googleRead = QStringLiteral(
        "Иванов Иван = +7 916 123-45-67 | 8 (495) 123-45-67 | +7 495 000-00-01\n"
        "Мария Петрова = 89031112233\n"
        "ООО \"Ромашка\" = 8 800 555-35-35\n"
        "Сидоров, Пётр = +7 812 765-43-21");
    QTest::newRow("web address book, UTF-8") << google.toUtf8() << googleRead << 1;
    QTest::newRow("web address book, UTF-8 with its mark")
        << "\xef\xbb\xbf" + google.toUtf8() << googleRead << 1;
    QTest::newRow("web address book, UTF-16 LE") << utf16(google, true) << googleRead << 1;
    QTest::newRow("web address book, UTF-16 BE") << utf16(google, false) << googleRead << 1;
    QTest::newRow("web address book, windows-1251") << windows1251(google) << googleRead << 1;
    QTest::newRow("web address book, newer columns")
        << QStringLiteral(
               "First Name,Middle Name,Last Name,Phonetic First Name,Nickname,"
               "Organization Name,Organization Title,Birthday,Notes,Labels,"
               "Phone 1 - Label,Phone 1 - Value,Phone 2 - Label,Phone 2 - Value\n"
               "Анна,,Волкова,,Аня,,,,,* myContacts,Mobile,+7 916 777-88-99,,\n"
               ",,,,,Автосервис,,,,,Work,+7 495 222-33-44 ::: +7 495 222-33-45,,\n")
               .toUtf8()
        << QStringLiteral(
               "Анна Волкова = +7 916 777-88-99\n"
               "Автосервис = +7 495 222-33-44 | +7 495 222-33-45")
        << 0;
    QTest::newRow("web address book, Russian columns")
        << QStringLiteral(
               "Имя,Отчество,Фамилия,Организация 1 - название,Телефон 1 - тип,"
               "Телефон 1 - значение,Телефон 2 - тип,Телефон 2 - значение\n"
               "Ольга,,Кузнецова,,Мобильный,8 903 111-22-33,Рабочий,"
               "+7 495 765-43-21\n")
               .toUtf8()
        << QStringLiteral("Ольга Кузнецова = 8 903 111-22-33 | +7 495 765-43-21") << 0;

    // The mail program: every telephone column (not telex), the middle name, a firm.
    QTest::newRow("mail program, English")
        << QByteArray(
               "\"Title\",\"First Name\",\"Middle Name\",\"Last Name\",\"Suffix\",\"Company\","
               "\"Department\",\"Job Title\",\"Business Street\",\"Business Fax\","
               "\"Business Phone\",\"Business Phone 2\",\"Callback\",\"Car Phone\","
               "\"Company Main Phone\",\"Home Fax\",\"Home Phone\",\"Home Phone 2\",\"ISDN\","
               "\"Mobile Phone\",\"Other Fax\",\"Other Phone\",\"Pager\",\"Primary Phone\","
               "\"Radio Phone\",\"TTY/TDD Phone\",\"Telex\",\"E-mail Address\",\"Notes\"\r\n"
               "\"\",\"John\",\"\",\"Smith\",\"\",\"Acme\",\"\",\"\",\"1 Main St, Suite 5\",\"\","
               "\"+1 (212) 736-3100\",\"\",\"\",\"\",\"\",\"\",\"\",\"\",\"\",\"+1 650 253 0000\","
               "\"\",\"\",\"\",\"\",\"\",\"\",\"12345\",\"john@example.org\",\"\"\r\n"
               "\"Dr.\",\"Ivan\",\"Ivanovich\",\"Petrov\",\"\",\"\",\"\",\"\",\"\",\"\",\"\",\"\","
               "\"\",\"\",\"\",\"\",\"8 495 123-45-67\",\"\",\"\",\"\",\"\",\"\",\"\",\"\",\"\","
               "\"\",\"\",\"\",\"Line one\r\nLine, two\"\r\n"
               "\"\",\"\",\"\",\"\",\"\",\"Taxi Fast\",\"\",\"\",\"\",\"\",\"\",\"\",\"\",\"\","
               "\"8 800 100-00-00\",\"\",\"\",\"\",\"\",\"\",\"\",\"\",\"\",\"\",\"\",\"\",\"\","
               "\"\",\"\"\r\n")
        << QStringLiteral(
               "John Smith = +1 (212) 736-3100 | +1 650 253 0000\n"
               "Ivan Ivanovich Petrov = 8 495 123-45-67\n"
               "Taxi Fast = 8 800 100-00-00")
        << 0;
    // As a Russian spreadsheet saves it: windows-1251, semicolons.
    QTest::newRow("mail program, Russian")
        << windows1251(QStringLiteral(
               "Обращение;Имя;Отчество;Фамилия;Суффикс;Организация;Отдел;Должность;"
               "Рабочий телефон;Рабочий телефон 2;Домашний телефон;Телефон переносной;"
               "Другой телефон;Пейджер;Телекс;Заметки\r\n"
               ";Дмитрий;Олегович;Соколов;;ООО \"Вектор\";;;+7 (495) 111-22-33;;;"
               "8 (916) 555-44-33;;;555;\r\n"
               ";;;;;Такси;;;;;;;;8 800 100-00-00;;\"звонить; после 18:00\"\r\n"))
        << QStringLiteral(
               "Дмитрий Олегович Соколов = +7 (495) 111-22-33 | 8 (916) 555-44-33\n"
               "Такси = 8 800 100-00-00")
        << 0;
    // A first line that names columns but starts with a number is a contact of its own.
    QTest::newRow("number;name with words of a heading")
        << QStringLiteral("84951234567;Имя;Телефон\n").toUtf8()
        << QStringLiteral("Имя = 84951234567") << 0;
}

void TestContactsFile::addressBookExports() {
    QFETCH(QByteArray, bytes);
    QFETCH(QString, contacts);
    QFETCH(int, skipped);
    const ContactsRead read = readBytes(bytes);
    QCOMPARE(read.error, QString());
    QCOMPARE(read.format, ContactsRead::Format::Csv);
    QCOMPARE(describe(read.contacts), contacts);
    QCOMPARE(read.skipped, skipped);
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
    QTest::newRow("columns of no known export")
        << QByteArray("Фамилия;Должность;Отдел\nПетров;инженер;5\n") << noLines;
    QTest::newRow("a known export without numbers")
        << QByteArray(
               "Name,Given Name,Family Name,Phone 1 - Type,Phone 1 - Value\n"
               "Иван,Иван,,Mobile,\n,,,Mobile,+7 916 000-00-00\n")
        << QStringLiteral(
               "в нем, как в выгрузке контактов Google в CSV, нет ни одного контакта "
               "с номером и именем");
    QTest::newRow("control characters")
        << QByteArray("\x01\x02\x03\x04\x05\x06\x07\x08\x0e\x0f\x10;84951234567;x")
        << QStringLiteral("это не текстовый файл");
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

    // A value ending in a soft break by mistake does not swallow its card's end.
    const ContactsRead softEnd = readBytes(
        "BEGIN:VCARD\r\nVERSION:2.1\r\nFN:Пётр\r\nTEL:84950000000\r\n"
        "NOTE;ENCODING=QUOTED-PRINTABLE:abc=\r\nEND:VCARD\r\n"
        "BEGIN:VCARD\r\nFN:Иван\r\nTEL:84951234567\r\nEND:VCARD\r\n");
    QCOMPARE(describe(softEnd.contacts), QStringLiteral("Пётр = 84950000000\nИван = 84951234567"));
    QCOMPARE(softEnd.skipped, 0);

    // A list saved as UTF-16 (with its byte order mark), as some spreadsheets do.
    const QString text = QStringLiteral("8 495 123-45-67;Иванов\r\n");
    QByteArray utf16("\xff\xfe");
    for (const QChar c : text) {
        utf16.append(static_cast<char>(c.unicode() & 0xff));
        utf16.append(static_cast<char>(c.unicode() >> 8));
    }
    QCOMPARE(describe(readBytes(utf16).contacts), QStringLiteral("Иванов = 8 495 123-45-67"));
}

void TestContactsFile::largeAndHostileFiles() {
    QTemporaryDir dir;
    const auto readPath = [](const QString& path) {
        QFile file(path);
        if (!file.open(QIODevice::ReadOnly)) {
            qFatal("cannot open %s", qPrintable(path));
        }
        return readContacts(file);
    };
    const auto write = [](const QString& path, const QByteArray& bytes) {
        QFile file(path);
        return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size();
    };
    const QString notText = QStringLiteral("это не текстовый файл");

    // A megabyte of noise, with NUL bytes and without: no text.
    QByteArray noise(1 << 20, Qt::Uninitialized);
    QRandomGenerator random(31);
    random.fillRange(reinterpret_cast<quint32*>(noise.data()), noise.size() / 4);
    const QString binary = dir.filePath(QStringLiteral("noise.vcf"));
    QVERIFY(write(binary, noise));
    QCOMPARE(readPath(binary).error, notText);
    QVERIFY(write(binary, QByteArray(noise).replace('\0', '\x01')));
    QCOMPARE(readPath(binary).error, notText);

    // A NUL byte after a megabyte of good lines still makes it no text.
    QByteArray lines;
    for (int i = 0; lines.size() < (1 << 20); ++i) {
        lines +=
            "8 495 " + QByteArray::number(1000000 + i) + ";Имя " + QByteArray::number(i) + "\n";
    }
    QVERIFY(write(binary, lines + QByteArray(1, '\0') + "84950000000;Хвост\n"));
    QCOMPARE(readPath(binary).error, notText);

    // Over the bound: refused by its size, without reading (the file is sparse).
    const QString huge = dir.filePath(QStringLiteral("huge.vcf"));
    {
        QFile file(huge);
        QVERIFY(file.open(QIODevice::WriteOnly));
        QVERIFY(file.resize(kMaxContactsBytes + 1));
    }
    const ContactsRead refused = readPath(huge);
    QCOMPARE(refused.error,
             QStringLiteral("он занимает 257 МБ, а читаются файлы до 256 МБ; в книге столько "
                            "контактов не бывает"));
    QVERIFY(refused.contacts.empty());

    // More contacts or malformed records than any book holds: the rest is left unread.
    QByteArray many;
    for (int i = 0; i <= kMaxContacts; ++i) {
        many += "8495" + QByteArray::number(1000000 + i) + ";Имя\n";
    }
    const ContactsRead manyRead = readBytes(many);
    QCOMPARE(manyRead.contacts.size(), size_t(kMaxContacts));
    QVERIFY(manyRead.stopped);
    QByteArray broken = "#\n";
    for (int i = 0; i <= kMaxSkipped; ++i) {
        broken += ";без номера\n";
    }
    const ContactsRead brokenRead = readBytes(broken + "84951234567;Поздно\n");
    QCOMPARE(brokenRead.skipped, kMaxSkipped);
    QVERIFY(brokenRead.stopped);
    QVERIFY(brokenRead.contacts.empty());

    // UTF-16 over many blocks: characters cut between blocks are joined.
    QString text;
    for (int i = 0; i < 20000; ++i) {
        text += QStringLiteral("8 495 %1;Абонент №%2\r\n").arg(1000000 + i).arg(i);
    }
    const QString wide = dir.filePath(QStringLiteral("wide.csv"));
    QVERIFY(write(wide, utf16(text, false)));
    const ContactsRead read = readPath(wide);
    QCOMPARE(read.error, QString());
    QCOMPARE(read.contacts.size(), size_t(20000));
    QCOMPARE(read.contacts.back().name, QStringLiteral("Абонент №19999"));
    QCOMPARE(read.skipped, 0);
}

QTEST_GUILESS_MAIN(TestContactsFile)
#include "tst_contactsfile.moc"
