// SPDX-License-Identifier: GPL-3.0-or-later
#include "contacts/contactscsv.h"

#include "contacts/callername.h"

#include <QRegularExpression>

#include <array>
#include <optional>

namespace korvanel::contacts {

namespace {

// A record with a field that runs over this many bytes (quoted line breaks included) is no
// contact; the rest of it is passed over.
constexpr qsizetype kMaxRecord = 256 * 1024;

// The separator of a heading: the one of ';', tab and ',' found most often outside quotes
// (Excel writes ';' where the decimal comma is local).
char separatorOf(QByteArrayView heading) {
    char best = 0;
    int bestCount = 0;
    for (const char candidate : {';', '\t', ','}) {
        int count = 0;
        for (qsizetype at = unquotedIndexOf(heading, candidate); at >= 0;
             at = unquotedIndexOf(heading, candidate, at + 1)) {
            ++count;
        }
        if (count > bestCount) {
            best = candidate;
            bestCount = count;
        }
    }
    return best;
}

// The fields of a record: quoted fields may hold the separator, line breaks and doubled
// quotes.
QStringList splitRecord(const QString& record, QChar separator) {
    QStringList fields(1);
    bool quoted = false;
    for (qsizetype i = 0; i < record.size(); ++i) {
        const QChar c = record.at(i);
        if (c == QLatin1Char('"')) {
            if (quoted && i + 1 < record.size() && record.at(i + 1) == QLatin1Char('"')) {
                fields.last().append(c);
                ++i;
            } else {
                quoted = !quoted;
            }
        } else if (!quoted && separator != QChar() && c == separator) {
            fields.append(QString());
        } else {
            fields.last().append(c);
        }
    }
    return fields;
}

// ---- address book exports ----------------------------------------------------------------

// Where a layout keeps a contact's name and numbers.
struct Columns {
    QString program;
    int full = -1;
    int given = -1;
    int middle = -1;
    int family = -1;
    int company = -1;
    QList<int> phones;
    // One cell may hold several numbers, joined by " ::: ".
    bool severalPerCell = false;
};

QString normalised(const QString& heading) {
    QString text = heading.simplified().toLower();
    text.remove(QChar(0xfeff));
    return text;
}

bool oneOf(const QString& heading, std::initializer_list<const char*> names) {
    return std::any_of(names.begin(), names.end(),
                       [&](const char* name) { return heading == QString::fromUtf8(name); });
}

// "Phone 1 - Value": a numbered telephone of the web address book's layout (a label or type
// beside it is not a number).
const QRegularExpression& numberedValue() {
    static const QRegularExpression pattern(
        QStringLiteral("^(phone|телефон) ?\\d+ ?[-–—] ?(value|значение)$"));
    return pattern;
}
const QRegularExpression& numberedOther() {
    static const QRegularExpression pattern(QStringLiteral("\\d+ ?[-–—] ?\\S"));
    return pattern;
}

// A column of a telephone in the mail program's layout: "Business Phone", "Car Phone",
// "Home Fax", "Pager", "Рабочий телефон", "Телефон переносной", "Пейджер" …
bool isTelephoneColumn(const QString& heading) {
    static const std::array kWords = {"phone",  "fax",       "pager",         "callback",
                                      "isdn",   "телефон",   "факс",          "пейджер",
                                      "mobile", "мобильный", "обратный вызов"};
    return std::any_of(kWords.begin(), kWords.end(),
                       [&](const char* word) { return heading.contains(QString::fromUtf8(word)); });
}

std::optional<Columns> recogniseHeading(const QStringList& fields) {
    if (fields.size() < 3 || hasDigit(fields.first())) {
        return std::nullopt;  // a heading of "number;name" lines, or one of them
    }
    Columns columns;
    bool numbered = false;
    for (qsizetype i = 0; i < fields.size(); ++i) {
        numbered = numbered || numberedValue().match(normalised(fields.at(i))).hasMatch();
    }
    columns.program = numbered ? QStringLiteral("Google") : QStringLiteral("Outlook");
    columns.severalPerCell = numbered;
    const auto setOnce = [](int& column, qsizetype at) {
        if (column < 0) {
            column = int(at);
        }
    };
    for (qsizetype i = 0; i < fields.size(); ++i) {
        const QString heading = normalised(fields.at(i));
        if (oneOf(heading, {"name", "full name", "display name", "полное имя", "отображаемое имя",
                            "фио", "ф.и.о."})) {
            setOnce(columns.full, i);
        } else if (oneOf(heading, {"given name", "first name", "имя", "имя (данное)"})) {
            setOnce(columns.given, i);
        } else if (oneOf(heading, {"additional name", "middle name", "отчество", "второе имя",
                                   "дополнительное имя"})) {
            setOnce(columns.middle, i);
        } else if (oneOf(heading, {"family name", "last name", "фамилия"})) {
            setOnce(columns.family, i);
        } else if (oneOf(heading,
                         {"company", "organization 1 - name", "organization name", "организация",
                          "компания", "организация 1 - название", "название организации"})) {
            setOnce(columns.company, i);
        } else if (numbered
                       ? numberedValue().match(heading).hasMatch()
                       : isTelephoneColumn(heading) && !numberedOther().match(heading).hasMatch() &&
                             !heading.contains(QStringLiteral("telex")) &&
                             !heading.contains(QStringLiteral("телекс"))) {
            columns.phones << int(i);
        }
    }
    const bool named =
        columns.full >= 0 || columns.given >= 0 || columns.family >= 0 || columns.company >= 0;
    if (columns.phones.isEmpty() || !named) {
        return std::nullopt;
    }
    return columns;
}

// The name as the address book shows it: the full name, else the given, middle and family
// names, else the firm.
QString nameOf(const QStringList& fields, const Columns& columns) {
    QString name = safeCallerName(fields.value(columns.full));
    if (name.isEmpty()) {
        QStringList parts;
        for (const int column : {columns.given, columns.middle, columns.family}) {
            const QString part = fields.value(column).simplified();
            if (!part.isEmpty()) {
                parts << part;
            }
        }
        name = safeCallerName(parts.join(QLatin1Char(' ')));
    }
    if (name.isEmpty()) {
        name = safeCallerName(fields.value(columns.company));
    }
    return name;
}

// The next record: a line, with the lines after it while a quoted field is open. False at
// the end; `tooLong` when it ran over kMaxRecord (it is then read to its end, not held).
bool nextRecord(Lines& lines, QByteArray& record, bool& tooLong) {
    QByteArray line;
    bool overlong = false;
    if (!lines.next(line, overlong)) {
        return false;
    }
    tooLong = overlong;
    record = line;
    bool quoted = line.count('"') % 2 == 1;
    while (quoted && lines.next(line, overlong, !tooLong)) {
        quoted = (line.count('"') % 2 == 1) != quoted;
        if (tooLong || overlong || record.size() + line.size() >= kMaxRecord) {
            tooLong = true;
            record.clear();
            continue;
        }
        record.append('\n');
        record.append(line);
    }
    return true;
}

void readExport(Lines& lines, const Columns& columns, QChar separator, ContactsRead& read) {
    QByteArray bytes;
    bool tooLong = false;
    while (!readEnough(read) && nextRecord(lines, bytes, tooLong)) {
        if (tooLong) {
            ++read.skipped;
            continue;
        }
        if (bytes.trimmed().isEmpty()) {
            continue;
        }
        const QStringList fields = splitRecord(decodeText(bytes), separator);
        QStringList numbers;
        for (const int column : columns.phones) {
            const QString cell = fields.value(column);
            const QStringList parts =
                columns.severalPerCell ? cell.split(QStringLiteral(":::")) : QStringList{cell};
            for (const QString& part : parts) {
                const QString number = part.trimmed();
                if (hasDigit(number)) {
                    numbers << number;
                }
            }
        }
        if (numbers.isEmpty()) {
            continue;  // a contact without a telephone: nothing to look up
        }
        const QString name = nameOf(fields, columns);
        if (name.isEmpty()) {
            ++read.skipped;
            continue;
        }
        read.contacts.push_back({name, numbers});
    }
}

// ---- number;name lines ---------------------------------------------------------------------

QStringList numberNameFields(const QString& line) {
    char separator = 0;
    const QByteArray latin = line.toUtf8();
    for (const char candidate : {';', '\t', ','}) {
        if (unquotedIndexOf(latin, candidate) >= 0) {
            separator = candidate;
            break;
        }
    }
    return splitRecord(line, QLatin1Char(separator));
}

// One line of "number;name"; `first` while no line has been seen (it may be a heading).
void numberNameLine(const QString& text, bool& first, ContactsRead& read) {
    const QStringList fields = numberNameFields(text);
    const QString number = fields.value(0).trimmed();
    const QString name = safeCallerName(fields.value(1));
    const bool heading = first && !hasDigit(number);
    first = false;
    if (heading) {
        return;
    }
    if (!hasDigit(number) || name.isEmpty()) {
        ++read.skipped;
        return;
    }
    read.contacts.push_back({name, {number}});
}

}  // namespace

void readCsv(Lines& lines, ContactsRead& read) {
    QByteArray line;
    bool first = true;
    bool overlong = false;
    std::optional<QString> program;
    while (!readEnough(read) && lines.next(line, overlong)) {
        const QString text = decodeText(line).trimmed();
        if (overlong) {
            ++read.skipped;
            first = false;
            continue;
        }
        if (text.isEmpty() || text.startsWith(QLatin1Char('#'))) {
            continue;
        }
        if (first) {
            const char separator = separatorOf(line);
            const auto columns =
                recogniseHeading(splitRecord(decodeText(line), QLatin1Char(separator)));
            if (columns) {
                program = columns->program;
                readExport(lines, *columns, QLatin1Char(separator), read);
                break;
            }
        }
        numberNameLine(text, first, read);
    }
    if (!read.contacts.empty()) {
        return;
    }
    if (program) {
        read.error = QStringLiteral(
                         "в нем, как в выгрузке контактов %1 в CSV, нет ни одного "
                         "контакта с номером и именем")
                         .arg(*program);
    } else {
        read.error = QStringLiteral(
            "в нем нет ни одной строки \"номер;имя\", а его столбцы не похожи на выгрузку "
            "контактов Google или Outlook в CSV; сохраните контакты в формате vCard (.vcf)");
    }
}

}  // namespace korvanel::contacts
