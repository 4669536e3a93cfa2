/*
 * Reads a customer's request from a spreadsheet and writes it as lines of a request, remembering
 * the columns per partner. The mapping is loaded from and stored into the partner's parameter
 * string. checkRequestMapping validates it before readRequestFile opens the file, reads the first
 * sheet's rows and closes the file. importRequestFile reads the whole file first. It then inserts
 * every line in one transaction with keys reserved in a single generator step, signals the change
 * and only then stores the mapping. So a failed read or write leaves both the lines and the
 * mapping untouched.
 */
#include "documents/RequestImport.h"

#include "db/Query.h"
#include "prices/PriceChanges.h"
#include "prices/PriceImport.h"
#include "prices/PriceList.h"
#include "spreadsheet/BuiltInSpreadsheet.h"
#include "spreadsheet/CellText.h"
#include "spreadsheet/XlCellStore.h"
#include "store/ChangeNotices.h"
#include "store/StoreSession.h"
#include "store/StoredKeys.h"
#include "util/ErrorText.h"
#include "util/Errors.h"
#include "util/ParamString.h"
#include "util/Workstation.h"

#include <QFileInfo>

namespace kelbra {

// Indexed by RequestMappingRow (1..3); index 0 is the caption of the grid's header row. The static
// list keeps the returned reference valid.
const QStringList &requestMappingCaptions() {
    static const QStringList captions{QStringLiteral("Название"), QStringLiteral("Наименование товара"),
                                      QStringLiteral("Производитель"), QStringLiteral("Количество товара")};
    return captions;
}

RequestMapping loadRequestMapping(StoreSession &ds, int partner) {
    const QString etc = readPartnerParams(ds, partner);
    RequestMapping m;
    m.name = getParamValue(etc, key::mappingCell(1, rmName));
    m.producer = getParamValue(etc, key::mappingCell(1, rmProducer));
    m.quantity = getParamValue(etc, key::mappingCell(1, rmQuantity));
    // A missing or non-numeric value reads as 0.
    m.prognosisRow = getParamValue(etc, key::MappingPrognosisRow).toInt();
    return m;
}

void storeRequestMapping(StoreSession &ds, int partner, const RequestMapping &m, const QDate &today) {
    // The date and all four mapping values go into one change of the stored string.
    changePartnerParams(ds, partner, [&](const QString &stored) {
        QString etc = setParamValue(stored, key::PriceListDate, Workstation::current().formatDate(today));
        etc = setParamValue(etc, key::mappingCell(1, rmName), m.name);
        etc = setParamValue(etc, key::mappingCell(1, rmProducer), m.producer);
        etc = setParamValue(etc, key::mappingCell(1, rmQuantity), m.quantity);
        return setParamValue(etc, key::MappingPrognosisRow, QString::number(m.prognosisRow));
    });
}

void checkRequestMapping(const RequestMapping &m) {
    // The lambda always throws, so only the first bad column is reported, checked as name,
    // quantity, producer.
    auto refuse = [](int row, const QString &text) {
        throw UserError(QStringLiteral("Столбец \"%1\" указан неверно: \"%2\".\r%3")
                            .arg(requestMappingCaptions().at(row), text, columnDesignatorHint()));
    };
    if (columnNumber(m.name) == 0)
        refuse(rmName, m.name);
    if (columnNumber(m.quantity) == 0)
        refuse(rmQuantity, m.quantity);
    // A blank producer is allowed and means no producer column.
    if (!m.producer.trimmed().isEmpty() && columnNumber(m.producer) == 0)
        refuse(rmProducer, m.producer);
}

namespace {

// A cell that cannot be read (beyond the sheet, a failure of the program) reads as empty: such
// a row is skipped like any other row that is no product.
QString cellOf(SheetCells &sheet, int row, int col) {
    // A column number of 0 or less is a column not given, such as a blank producer.
    if (col <= 0)
        return QString();
    try {
        return sheet.cellText(row, col);
    } catch (const std::exception &) {
        return QString();
    }
}

void readRows(SheetCells &sheet, bool builtIn, const RequestMapping &m, RequestRead &read,
              const RequestProgress &progress) {
    const int nameCol = columnNumber(m.name), producerCol = columnNumber(m.producer),
              kolCol = columnNumber(m.quantity);
    // The built-in engine knows where its sheet ends and looks at every row up to there; Calc
    // gives up after 50 rows without a product, whatever may follow.
    const int lastRow = builtIn ? std::min(sheet.lastUsedRow(), xl::MaxSheetRows) : xl::MaxSheetRows;
    // Counts consecutive rows that are not products; a product row resets it.
    int misses = 0;
    // Under Calc, a product on row 10 followed by 50 empty rows ends the loop after row 60.
    for (int row = 1; row <= lastRow && (builtIn || misses < 50); ++row) {
        const QString nameRaw = cellOf(sheet, row, nameCol);
        const QString kolRaw = cellOf(sheet, row, kolCol);
        // A minus would be lost in cleaning, turning a return of 5 into a request for 5.
        const std::optional<Currency> kolTest =
            isNegativeNumberText(kolRaw) ? std::nullopt : cleanNumberValue(kolRaw);
        // The built-in engine also rejects a quantity of 0; Calc accepts it.
        const bool product = !nameRaw.isEmpty() && kolTest && (!builtIn || *kolTest != Currency());
        // Calc counts every examined row; the built-in engine counts only product rows, further
        // down.
        if (!builtIn) {
            ++read.examined;
            if (progress)
                progress(read.examined);
        }
        if (!product) {
            ++misses;
            continue;
        }
        misses = 0;
        const QString name = unquote(nameRaw).trimmed();
        const QString kolText = unquote(kolRaw).trimmed();
        const QString producer = unquote(cellOf(sheet, row, producerCol)).trimmed();
        if (builtIn) {
            ++read.examined;
            if (progress)
                progress(read.examined);
        }
        // Unquoting and trimming can leave a cell empty. Such a row is still counted but adds no
        // line.
        if (name.isEmpty() || kolText.isEmpty())
            continue;
        // Checked before the push, so at most MaxRequestLines lines are kept. Because the limit is
        // hit while reading, nothing has been written yet.
        if (int(read.lines.size()) >= MaxRequestLines)
            throw UserError(QStringLiteral("В файле больше %1 строк товаров: это не похоже на заявку, "
                                           "она не импортирована.")
                                .arg(MaxRequestLines));
        // The cleaned text is parsed again only when unquoting or trimming changed it. If that
        // parse fails, the tested value is used, which is present on every product row.
        const std::optional<Currency> kol = kolText == kolRaw ? kolTest : cleanNumberValue(kolText);
        read.lines.push_back(RequestLine{name, producer, kol.value_or(*kolTest)});
    }
}

} // namespace

RequestRead readRequestFile(const QString &file, SpreadsheetDriver &driver, const RequestMapping &m,
                            const RequestProgress &progress) {
    // A bad mapping is refused before the file is opened.
    checkRequestMapping(m);
    QString why;
    bool opened = false;
    try {
        opened = driver.openForReading(file, why);
    } catch (const std::exception &e) {
        why = errorText(e);
    }
    if (!opened)
        throw UserError(QStringLiteral("Не удается открыть файл \"%1\"").arg(QFileInfo(file).fileName()) +
                        (why.isEmpty() ? QString() : QStringLiteral(":\r") + why) +
                        QStringLiteral("\rЗаявка не изменена."));
    // The driver's type picks which row rule readRows applies.
    const bool builtIn = dynamic_cast<BuiltInSpreadsheet *>(&driver) != nullptr;
    RequestRead read;
    try {
        std::unique_ptr<SheetCells> sheet = driver.firstSheet();
        readRows(*sheet, builtIn, m, read, progress);
    } catch (...) {
        try {
            driver.closeReadDocument();
        } catch (...) {
        }
        throw;
    }
    driver.closeReadDocument();
    return read;
}

RequestImportResult importRequestFile(StoreSession &ds, int requestKey, int partner,
                                      const RequestMapping &given, const QString &file,
                                      SpreadsheetDriver &driver, const RequestProgress &progress,
                                      bool stored) {
    // Refused before the file is opened, so nothing is read or written.
    if (partner == 0)
        throw UserError(QStringLiteral("Не указан партнер!"));
    RequestMapping m = given;
    // The whole file is read before the transaction starts, so read errors never touch the store.
    const RequestRead read = readRequestFile(file, driver, m, progress);

    RequestImportResult result;
    result.examined = read.examined;
    try {
        db::Transaction tr(ds.dbMain());
        db::TransactionGuard g(tr);
        // A new request's header is not stored yet: its key is its editor's own.
        if (!lockDocumentHeader(ds.dbMain(), tr, requestKey) && stored)
            throw UserError(QStringLiteral("Заявка удалена на другом рабочем месте."));
        // The keys of all lines in one step: a generator step per line costs a statement each.
        int nextKey = 0;
        // With no lines, the generator is not stepped and the insert loop does not run.
        if (!read.lines.empty()) {
            db::Query gen(ds.dbMain(), tr);
            gen.setSql(QStringLiteral("SELECT GEN_ID(DETAIL_PRKEY_GEN, %1) FROM RDB$DATABASE")
                           .arg(read.lines.size()));
            gen.open();
            // GEN_ID with step n returns the last of the n reserved values. With the generator at
            // 100 and 3 lines it returns 103, giving keys 101, 102 and 103.
            nextKey = int(gen.value(0).toLongLong()) - int(read.lines.size()) + 1;
            gen.close();
        }
        db::Query q(ds.dbMain(), tr);
        q.setParamCheck(false);
        q.setSql(
            QStringLiteral("insert into DETAIL (PRKEY, LKOP, LNAM, PRODUCER, KOL) values (?, ?, ?, ?, ?)"));
        for (const RequestLine &line : read.lines) {
            const int key = nextKey++;
            q.setParamAt(0, key);
            q.setParamAt(1, requestKey);
            // Texts are cut to 255 and 150 characters before insert.
            q.setParamAt(2, line.name.left(255));
            q.setParamAt(3, line.producer.left(150));
            q.setParamAt(4, QVariant::fromValue(line.kol));
            q.execute();
            result.lineKeys << key;
        }
        g.commit();
    } catch (const std::exception &e) {
        throw UserError(
            QStringLiteral("Строки заявки не записаны, заявка не изменена:\r%1").arg(errorText(e)));
    }
    // The change is signalled only after the commit succeeded.
    Q_EMIT ds.changes().documentChanged(requestKey);
    result.lines = read.lines;
    // The columns are remembered once the lines are in, so that a failed import changes nothing.
    m.prognosisRow = read.examined;
    // The lines are already committed here, so this error reports how many were added.
    try {
        storeRequestMapping(ds, partner, m);
    } catch (const std::exception &e) {
        throw UserError(
            QStringLiteral("Строки заявки добавлены (%1), но столбцы для партнера не запомнены:\r%2")
                .arg(result.lineKeys.size())
                .arg(errorText(e)));
    }
    return result;
}

} // namespace kelbra
