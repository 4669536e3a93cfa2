#pragma once
// The price-list import without its window: the supplier's stored column mapping, the reading
// of one sheet through either spreadsheet driver, and the storing of the product rows.
//
// The supplier's previous rows are deleted and the new rows inserted in ONE transaction that is
// committed only when every row is stored: a failure anywhere (a file that cannot be read, a
// cell error, a killed process, a key collision with a concurrent import) leaves the supplier's
// previous price list as it was.
//
// Threading: called on the UI thread (the drivers are UI-thread objects), which reads the sheet
// and reports progress through ImportProgress so the screen can keep its window alive; the rows
// are stored meanwhile by a writer thread of the import's own, which uses the store's attachment
// until the last row is stored (see db::Attachment: a window event that reaches the store waits
// for the writer's current statement). The comparison and the commit run on the calling thread.
#include "prices/PriceComparison.h"
#include "spreadsheet/SpreadsheetDriver.h"
#include "util/Currency.h"

#include <QDate>
#include <QString>
#include <QStringList>
#include <QVector>
#include <functional>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

namespace kelbra {

class Interaction;
class StoreSession;

// The rows of the mapping grid, 1..7.
enum MappingRow { mrName = 1, mrUnit, mrProducer, mrPrice, mrExpiry, mrCode, mrQuantity };
constexpr int MappingRowCount = 7;
// What a mapping may hold (the pages edit goes to 99; a real name joins a handful of pieces).
constexpr int MaxMappingPages = 99;
constexpr int MaxMappingCellLength = 1000;
constexpr int MaxNamePieces = 100;
// Captions of column 0 of the grid, rows 1..7 (index 0 is "Страницы").
const QStringList &mappingRowCaptions();

// What the supplier's parameter string holds for the import, texts as typed.
struct ImportMapping {
    QString NumberList = QStringLiteral("1");                 // EXCEL_NUMBER_LIST
    QString DiscountPercent = QStringLiteral("0");            // EXCEL_DISCOUNT_PERCENT
    QVector<QStringList> Pages{QStringList(MappingRowCount)}; // Pages[p - 1][row - 1]
    int PrognosisRow = 0;                                     // PROGNOSIS_ROW

    int pageCount() const { return int(Pages.size()); }
    // Resizes to n pages (as the pages edit does); new pages are empty.
    void setPageCount(int n);
    QString Cell(int page, int row) const { return Pages.value(page - 1).value(row - 1); }
    void setCell(int page, int row, const QString &text);
};

// The number of pages a stored EXCEL_NUMBER_LIST text means: 1 when missing or invalid.
int pageCountFromText(const QString &text);
// Reads the mapping from the supplier's parameter string.
ImportMapping loadMapping(StoreSession &ds, int CodeFirm);
// Writes PDAT (today), EXCEL_NUMBER_LIST, EXCEL_DISCOUNT_PERCENT, every EXCEL_p_r of the current
// pages and PROGNOSIS_ROW, in this order, into the supplier's parameter string; keys of pages
// above the current count stay. An error is shown through `ui` and raised again.
void saveMapping(StoreSession &ds, Interaction &ui, int CodeFirm, const ImportMapping &m,
                 const QDate &today = QDate::currentDate());

// The discount edit when it loses the focus: the converted value, or the message
// "Укажите правильный процент скидки." and `previous` for a text that does not convert or a
// value outside 0 <= p < 100 (150 % would make every price negative).
Currency discountFromText(const QString &text, Interaction &ui, Currency previous);
// The stored discount text as the import uses it: converted, 0 when it does not convert.
Currency storedDiscount(const ImportMapping &m);

// A column designator: A..Z (case ignored, blanks trimmed; the Cyrillic letters that look like
// Latin ones count as those) or a number in digits; 0 when not valid.
int columnNumber(const QString &designator);
// What a grid cell takes, for the grid's tooltip and the refusals.
QString columnDesignatorHint();
QString nameMappingHint();
// Refuses (UserError naming the page, the field and the text) a cell that should name a column
// and does not: the import would silently leave that field, or the whole row, out.
void checkMapping(const ImportMapping &m);
// Trim; a last "." becomes a blank; the first "." becomes ","; only "0123456789,." stay.
QString cleanNumber(const QString &text);
// cleanNumber, then converted with the workstation's decimal separator.
std::optional<Currency> cleanNumberValue(const QString &text);
// Whether the text is a number with a minus in front. Cleaning drops the minus, so a price of
// -5 would be stored as 5: such a row (a return, a correction) is no product row.
bool isNegativeNumberText(const QString &text);
// price * (100 - discount) / 100, half to even at the fourth decimal.
Currency discountedPrice(Currency price, Currency discount);

// One sheet of an open document, read through the chosen driver; rows and columns from 1.
using PriceSheet = SheetCells;

// A name mapping split into its pieces: a column (col > 0) or a literal text (col 0), up to
// the first piece that names no column.
struct NameMapping {
    std::vector<std::pair<int, QString>> pieces;
};
NameMapping parseNameMapping(const QString &mapping);
// The name of grid row 1 on a sheet row: pieces joined by "+", literals in double quotes.
QString composeName(const NameMapping &mapping, PriceSheet &sheet, int row);
QString composeName(const QString &mapping, PriceSheet &sheet, int row);

// Progress of a running import: the rows read so far (the writer stores them at most a few
// hundred rows behind). Called at most about 20 times a second while the file is read, and once
// at the end with the rows stored; the receiver may let pending window work run.
class ImportProgress {
public:
    virtual ~ImportProgress() = default;
    // "iRealRow [iPrognosisRow]" and the elapsed time since the import started.
    virtual void showProgress(int iRealRow, int iPrognosisRow, qint64 elapsedMs) = 0;
};

// How an import treats the list it replaces.
struct ImportOptions {
    // The replaced rows become the supplier's previous list (PreviousPrices.h). The program
    // always keeps them; the import bench measures what keeping costs.
    bool KeepPrevious = true;
    // Rows stored by one statement; 0 is the measured default. The bench compares counts, and
    // the tests store short files a few rows a statement, so that they span several statements
    // and a partial last one.
    int RowsPerStatement = 0;
    // Called after every row is stored and before the commit, with the new list against the
    // one it replaces; false rolls the import back ("Импорт отменён: ...").
    std::function<bool(const PriceComparison &)> ConfirmChanges;
    // The committed list waits for the screen's "Сохранить" / "Удалить": the import's
    // transaction leaves the supplier's mark of it (PreviousPrices.h). Any other import clears it.
    bool AwaitsConfirmation = false;
};

struct ImportResult {
    int iRealRow = 0; // rows stored
    qint64 elapsedMs = 0;
};

// Replaces the supplier's rows by the product rows of `sheet`, all or nothing (see above), and
// writes `today` as the list's date (PDAT) in the same transaction. Keys are MAX(PRKEY) + 1
// onwards, read inside the same transaction.
ImportResult readPriceRows(StoreSession &ds, int CodeFirm, const ImportMapping &m, Currency discount,
                           PriceSheet &sheet, ImportProgress *progress,
                           const QDate &today = QDate::currentDate(), const ImportOptions &options = {});

// The opened document's active sheet; "Не выбрана программа для импортирования" without a driver.
std::unique_ptr<PriceSheet> activePriceSheet(SpreadsheetDriver *driver);

// "Импортировать" for one file: checkMapping, the mapping stored as saveMapping stores it but
// without the date, which only the rows' own transaction writes (its failure raised, not shown), open the file with the driver (an .xlsx through
// the built-in engine is read row by row instead, see xl::XlsxRowStream), readPriceRows,
// close the document without saving, PROGNOSIS_ROW = rows stored, the mapping stored again. A file the
// driver cannot open raises an error and touches no price row. Returns the rows stored.
struct ImportRequest {
    int CodeFirm = 0;
    QString ExcelFile;
    ImportMapping Mapping;
    Currency Discount;
    ImportOptions Options;
};
ImportResult importPriceFile(StoreSession &ds, Interaction &ui, ImportRequest &req, SpreadsheetDriver *driver,
                             ImportProgress *progress);

// "--dry-run": reads the file as the import would and compares its rows with the supplier's
// current list. Writes nothing, not even the mapping.
PriceComparison previewPriceFile(StoreSession &ds, const ImportRequest &req, SpreadsheetDriver *driver,
                                 ImportProgress *progress);

} // namespace kelbra
