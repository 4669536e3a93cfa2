// The .xls reader against what python3-xlrd reads from the same files (xls_fixtures.json, made
// with the fixtures by data/make_xls_fixtures.py), and on damaged and crafted files.
#include "SheetFixtures.h"
#include "TestSupport.h"

#include "spreadsheet/CompoundFile.h"
#include "spreadsheet/InputLimits.h"
#include "spreadsheet/SpreadsheetError.h"
#include "spreadsheet/XlReaders.h"

#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QtEndian>
#include <algorithm>
#include <gtest/gtest.h>

using namespace kelbra;
using namespace kelbra::test;

namespace {

QByteArray fixtureBytes(const QString &name) {
    QFile f(sheetFixture(name));
    EXPECT_TRUE(f.open(QIODevice::ReadOnly)) << name.toStdString();
    return f.readAll();
}

// The message readWorkbook fails with; empty when it reads the file.
QString failure(const QString &path) {
    try {
        xl::readWorkbook(path);
    } catch (const SpreadsheetError &e) {
        return e.message();
    }
    return QString();
}

QString describe(const xl::WorkbookData &book, const xl::CellData *c) {
    if (!c || c->kind == xl::CellKind::Empty)
        return QStringLiteral("empty");
    switch (c->kind) {
    case xl::CellKind::Text:
        return QStringLiteral("s:") + c->text;
    case xl::CellKind::Error:
        return QStringLiteral("e:") + c->text;
    case xl::CellKind::Boolean:
        return QStringLiteral("b:%1").arg(c->number);
    default:
        return (book.style(c->style).isDate ? QStringLiteral("d:") : QStringLiteral("n:")) +
               QString::number(c->number, 'g', 17);
    }
}

QString describe(const QJsonArray &cell) {
    const QString kind = cell[2].toString();
    if (kind == QLatin1String("s") || kind == QLatin1String("e"))
        return kind + QLatin1Char(':') + cell[3].toString();
    if (kind == QLatin1String("b"))
        return QStringLiteral("b:%1").arg(cell[3].toDouble());
    return kind + QLatin1Char(':') + QString::number(cell[3].toDouble(), 'g', 17);
}

// Every workbook of the table reads as xlrd reads it: the same worksheets (chart sheets left
// out) with the same names, the same date system, and in each sheet the same cells with the
// same kinds and values (a number shown as a date where xlrd calls it a date), none more.
// Excel 2.1-4.0 files hold one unnamed sheet, which takes the file's name as in LibreOffice.
TEST(XlsReader, ReadsWhatXlrdReads) {
    QFile json(sheetFixture(QStringLiteral("xls_fixtures.json")));
    ASSERT_TRUE(json.open(QIODevice::ReadOnly));
    const QJsonObject fixtures = QJsonDocument::fromJson(json.readAll()).object();
    ASSERT_GE(fixtures.size(), 10);
    for (auto it = fixtures.begin(); it != fixtures.end(); ++it) {
        const QString path = sheetFixture(it.key());
        SCOPED_TRACE(it.key().toStdString());
        EXPECT_NO_THROW(xl::checkFileForOffice(path)) << "what the reader reads goes to LibreOffice too";
        std::unique_ptr<xl::WorkbookData> book;
        try {
            book = xl::readWorkbook(path);
        } catch (const SpreadsheetError &e) {
            ADD_FAILURE() << e.message().toStdString();
            continue;
        }
        const QJsonObject expected = it.value().toObject();
        EXPECT_EQ(book->date1904, expected[QLatin1String("date1904")].toBool());
        const QJsonArray sheets = expected[QLatin1String("sheets")].toArray();
        ASSERT_EQ(book->sheets.size(), size_t(sheets.size()));
        const bool bare = it.key().startsWith(QLatin1String("excel"));
        for (qsizetype s = 0; s < sheets.size(); ++s) {
            const xl::SheetData &sheet = *book->sheets[size_t(s)];
            const QJsonObject want = sheets[s].toObject();
            EXPECT_EQ(sheet.name,
                      bare ? QFileInfo(path).completeBaseName() : want[QLatin1String("name")].toString());
            const QJsonArray cells = want[QLatin1String("cells")].toArray();
            qsizetype filled = 0;
            for (const auto &row : sheet.rows)
                filled += std::count_if(row.begin(), row.end(),
                                        [](const xl::CellData &c) { return c.kind != xl::CellKind::Empty; });
            EXPECT_EQ(filled, cells.size()) << sheet.name.toStdString();
            for (const QJsonValue &v : cells) {
                const QJsonArray cell = v.toArray();
                const int row = cell[0].toInt(), col = cell[1].toInt();
                EXPECT_EQ(describe(*book, sheet.cell(row, col)).toStdString(), describe(cell).toStdString())
                    << sheet.name.toStdString() << " " << row << "," << col;
            }
        }
    }
}

// The sheet Excel shows first: WINDOW1's tab counts chart sheets too.
TEST(XlsReader, OpensOnTheActiveSheet) {
    const std::pair<const char *, const char *> cases[] = {
        {"handmade-biff8.xls", "Второй"}, {"xlwt-1904.xls", "Активный"}, {"lo-biff8.xls", "Прайс"},
        {"gnumeric-biff8.xls", "Прайс"},  {"excel4.xls", "excel4"},
    };
    for (const auto &[file, active] : cases) {
        const auto book = xl::readWorkbook(sheetFixture(QString::fromLatin1(file)));
        ASSERT_LT(size_t(book->activeSheet), book->sheets.size()) << file;
        EXPECT_EQ(book->sheets[size_t(book->activeSheet)]->name.toStdString(), active) << file;
    }
}

// Damage in the container and in the records, each told in Russian with the file's name, and
// what is still unambiguous read.
TEST(XlsReader, DamagedAndCraftedFiles) {
    TempHome home;
    // handmade-biff8.xls: one FAT sector (sector 0), the directory (sector 1), then the stream
    // "WORKBOOK" (the directory's second entry) from sector 2 to the end of the file.
    const QByteArray good = fixtureBytes(QStringLiteral("handmade-biff8.xls"));
    const qsizetype fat = 512, entry = 1024 + 128;
    const quint32 streamSize = qFromLittleEndian<quint32>(good.constData() + entry + 0x78);
    ASSERT_EQ(qFromLittleEndian<quint32>(good.constData() + entry + 0x74), 2u);
    const qsizetype streamEnd = 3 * 512 + streamSize;
    ASSERT_LT(streamEnd, good.size()) << "the last sector holds bytes past the stream";

    auto patched = [&](qsizetype at, quint32 value) {
        QByteArray b = good;
        qToLittleEndian<quint32>(value, b.data() + at);
        return b;
    };
    // Excel 2.1: a bare record stream; cut in a record, and cut after a whole record.
    const QByteArray biff2 = fixtureBytes(QStringLiteral("excel2.xls"));
    // A LABEL whose text claims more than its record holds: the record's part, as LibreOffice.
    QByteArray longLabel = biff2;
    qsizetype label = 0;
    while (label + 4 <= longLabel.size() &&
           qFromLittleEndian<quint16>(longLabel.constData() + label) != 0x0004)
        label += 4 + qFromLittleEndian<quint16>(longLabel.constData() + label + 2);
    ASSERT_LT(label + 12, longLabel.size());
    longLabel[label + 4 + 7] = char(200);

    struct Case {
        const char *name;
        QByteArray bytes;
        const char *message; // nullptr: read
        bool container = true;
    };
    const Case cases[] = {
        {"tail.xls", good.left(streamEnd), nullptr}, // the last sector cut where the stream ends
        {"cut.xls", good.left(streamEnd - 1), "книга Excel обрезана"},
        {"half.xls", good.left(good.size() / 2), "книга Excel обрезана"},
        {"loop.xls", patched(fat + 2 * 4, 2), "цепочка секторов зациклена"},
        {"huge.xls", patched(entry + 0x78, 0x7FFFFFF0), "поток длиннее файла"},
        {"overfat.xls", patched(entry + 0x74, 0), "поток проходит через таблицы контейнера"},
        {"nofat.xls", patched(0x4C, 0xFFFFFFFF), "нет таблицы секторов"},
        {"biff2cut.xls", biff2.left(biff2.size() - 3), "книга Excel обрезана (запись за концом потока)",
         false},
        {"biff2noeof.xls", biff2.left(biff2.size() - 4), "книга Excel обрезана (нет конца листа)", false},
        {"label.xls", longLabel, nullptr, false},
    };
    for (const Case &c : cases) {
        const QString path = home.file(QString::fromLatin1(c.name));
        writeFile(path, c.bytes);
        const QString message = failure(path);
        if (!c.message) {
            EXPECT_EQ(message, QString()) << c.name;
            continue;
        }
        EXPECT_TRUE(
            message.startsWith(QStringLiteral("Файл повреждён: %1: ").arg(QString::fromLatin1(c.name))))
            << message.toStdString();
        EXPECT_TRUE(message.contains(QString::fromUtf8(c.message)))
            << c.name << ": " << message.toStdString();
        if (c.container) { // LibreOffice is not handed a damaged container either
            EXPECT_THROW(xl::checkFileForOffice(path), SpreadsheetError) << c.name;
        }
    }
    EXPECT_EQ(xl::readWorkbook(home.file(QStringLiteral("label.xls")))->sheets[0]->cell(1, 1)->text,
              QStringLiteral("Наименование"));
}

// A crafted sheet of cells far to the right fills the cell limit long before memory runs out.
TEST(XlsReader, CellLimit) {
    TempHome home;
    QByteArray b = QByteArray::fromHex("0900040000021000"); // BOF of an Excel 2.1 sheet
    const qint64 rows = xl::limits::MaxCells / 256 + 2;
    for (qint64 r = 0; r < rows; ++r) {
        char rec[19] = {0x02, 0x00, 0x09, 0x00};
        qToLittleEndian<quint16>(quint16(r), rec + 4);
        qToLittleEndian<quint16>(255, rec + 6);
        b.append(rec, 13);
    }
    b.append(QByteArray::fromHex("0a000000"));
    const QString path = home.file(QStringLiteral("wide.xls"));
    writeFile(path, b);
    EXPECT_EQ(failure(path),
              QStringLiteral("Файл повреждён: wide.xls: больше %1 ячеек").arg(xl::limits::MaxCells));
}

// A FILEPASS record hands the stream to the decryptor before any record after it is read as
// cells: a password that does not fit its verifier makes the file protected, never read as
// garbage nor called damaged.
TEST(XlsReader, EncryptedStreamGoesToTheDecryptor) {
    EXPECT_EQ(failure(sheetFixture(QStringLiteral("encrypted.xls"))),
              QStringLiteral("Файл защищён паролем: encrypted.xls"));
}

} // namespace
