// .xls (BIFF) reading through freexl, which classifies date cells by their formats itself and
// gives dates as ISO texts; formula results, booleans and the selected tab, which freexl does
// not give, come from XlsBiff.
#include "spreadsheet/InputLimits.h"
#include "spreadsheet/SpreadsheetError.h"
#include "spreadsheet/XlReaders.h"
#include "spreadsheet/XlsBiff.h"

#include <QFile>
#include <QFileInfo>
#include <cmath>
#include <freexl.h>

namespace kelbra::xl {

namespace {

// Owns the freexl handle, so every throw below closes the file; h stays null when freexl_open
// fails, and then nothing is closed.
class FreexlHandle {
public:
    ~FreexlHandle() {
        if (h)
            freexl_close(h);
    }
    const void *h = nullptr;
};

// Turns a freexl return code into the Russian reason used in the damaged-file message; codes
// without their own text keep their number.
QString freexlError(int rc) {
    switch (rc) {
    case FREEXL_FILE_NOT_FOUND: return QStringLiteral("файл не найден");
    case FREEXL_INSUFFICIENT_MEMORY: return QStringLiteral("не хватает памяти");
    case FREEXL_UNSUPPORTED_CHARSET: return QStringLiteral("неподдерживаемая кодировка");
    default: return QStringLiteral("ошибка разбора (код %1)").arg(rc);
    }
}

} // namespace

std::unique_ptr<WorkbookData> readXls(const QString &path) {
    // A cut or damaged container is refused before freexl reads what it can of it.
    checkFileForOffice(path);
    FreexlHandle file;
    // QFile::encodeName hands freexl the path in the local file-system encoding.
    int rc = freexl_open(QFile::encodeName(path).constData(), &file.h);
    // freexl answers some damaged files with success and no workbook.
    if (rc == FREEXL_OK && !file.h)
        rc = FREEXL_INVALID_HANDLE;
    if (rc != FREEXL_OK)
        throw SpreadsheetError(QStringLiteral("Файл повреждён: %1: %2").arg(QFileInfo(path).fileName(), freexlError(rc)));
    unsigned int info = 0;
    if (freexl_get_info(file.h, FREEXL_BIFF_PASSWORD, &info) == FREEXL_OK && info == FREEXL_BIFF_OBFUSCATED)
        throw SpreadsheetError(QStringLiteral("Файл %1 защищён паролем").arg(path));
    unsigned int sheetCount = 0;
    // The return code is not checked: a failed query leaves sheetCount at zero, so no sheet is
    // read through freexl.
    freexl_get_info(file.h, FREEXL_BIFF_SHEET_COUNT, &sheetCount);
    unsigned int dateMode = FREEXL_BIFF_DATEMODE_1900;
    freexl_get_info(file.h, FREEXL_BIFF_DATEMODE, &dateMode);

    auto book = std::make_unique<WorkbookData>();
    // The three date styles are registered once before the loop, so each date, date-time or time
    // cell only stores the returned index.
    CellStyle date;
    date.numberFormat = QStringLiteral("dd.mm.yyyy");
    date.isDate = true;
    const uint32_t dateStyle = book->styleIndex(date);
    CellStyle dateTime;
    dateTime.numberFormat = QStringLiteral("dd.mm.yyyy hh:mm:ss");
    dateTime.isDate = true;
    const uint32_t dateTimeStyle = book->styleIndex(dateTime);
    CellStyle time;
    time.numberFormat = QStringLiteral("hh:mm:ss");
    time.isDate = true;
    const uint32_t timeStyle = book->styleIndex(time);

    // Sums the growth of each sheet's slots field over all sheets, so a file declaring huge
    // dimensions stops with an error instead of filling memory.
    qint64 slots = 0;
    for (unsigned short s = 0; s < sheetCount; ++s) {
        auto sheet = std::make_shared<SheetData>();
        const char *name = nullptr;
        // A sheet whose name cannot be read keeps an empty name.
        if (freexl_get_worksheet_name(file.h, s, &name) == FREEXL_OK && name)
            sheet->name = QString::fromUtf8(name);
        // freexl reads cells only from the selected worksheet, so each sheet is selected before
        // its dimensions and cells are asked for.
        if ((rc = freexl_select_active_worksheet(file.h, s)) != FREEXL_OK)
            throw SpreadsheetError(QStringLiteral("Файл повреждён: %1: %2").arg(QFileInfo(path).fileName(), freexlError(rc)));
        unsigned int rows = 0;
        unsigned short cols = 0;
        freexl_worksheet_dimensions(file.h, &rows, &cols);
        for (unsigned int r = 0; r < rows; ++r) {
            for (unsigned short c = 0; c < cols; ++c) {
                FreeXL_CellValue v;
                // Unreadable and empty cells are skipped without creating a slot.
                if (freexl_get_cell_value(file.h, r, c, &v) != FREEXL_OK || v.type == FREEXL_CELL_NULL)
                    continue;
                const qint64 before = sheet->slots;
                // freexl positions are zero-based and the store is one-based, so r=0, c=0 becomes
                // row 1, column 1.
                CellData &cell = sheet->cellRef(int(r) + 1, int(c) + 1);
                // The difference of sheet->slots before and after cellRef is what this cell added
                // to the store.
                slots += sheet->slots - before;
                if (slots > limits::MaxCells)
                    throw SpreadsheetError(QStringLiteral("Файл повреждён: %1: больше %2 ячеек")
                                               .arg(QFileInfo(path).fileName())
                                               .arg(limits::MaxCells));
                switch (v.type) {
                case FREEXL_CELL_INT:
                    cell.kind = CellKind::Number;
                    cell.number = v.value.int_value;
                    break;
                case FREEXL_CELL_DOUBLE:
                    // NaN or infinity is refused, naming the cell by its column letters and
                    // one-based row; for example, r=4 gives row 5.
                    if (!std::isfinite(v.value.double_value))
                        throw SpreadsheetError(QStringLiteral("Файл повреждён: %1: ячейка %2 не число")
                                                   .arg(QFileInfo(path).fileName(), columnLetters(int(c) + 1) + QString::number(r + 1)));
                    cell.kind = CellKind::Number;
                    cell.number = v.value.double_value;
                    break;
                case FREEXL_CELL_TEXT:
                case FREEXL_CELL_SST_TEXT:
                    cell.kind = CellKind::Text;
                    cell.text = QString::fromUtf8(v.value.text_value);
                    break;
                case FREEXL_CELL_DATE:
                case FREEXL_CELL_DATETIME:
                // freexl gives these as ISO text; they are parsed back and stored as serial
                // numbers with one of the three date styles.
                case FREEXL_CELL_TIME: {
                    const QString t = QString::fromUtf8(v.value.text_value);
                    QDateTime dt;
                    if (v.type == FREEXL_CELL_DATE)
                        dt = QDateTime(QDate::fromString(t, QStringLiteral("yyyy-MM-dd")), QTime(0, 0));
                    else if (v.type == FREEXL_CELL_DATETIME)
                        dt = QDateTime::fromString(t, QStringLiteral("yyyy-MM-dd HH:mm:ss"));
                    else
                        dt = QDateTime(QDate(1899, 12, 30), QTime::fromString(t, QStringLiteral("HH:mm:ss")));
                    // Text that does not parse leaves the cell as cellRef created it, with no
                    // value and no style.
                    if (!dt.isValid())
                        break;
                    cell.kind = CellKind::Number;
                    cell.number = dateTimeToSerial(dt);
                    // Dropping the whole-day part keeps only the fraction of a day, e.g. 0.5 for
                    // 12:00:00.
                    if (v.type == FREEXL_CELL_TIME)
                        cell.number -= std::floor(cell.number);
                    cell.style = v.type == FREEXL_CELL_DATE ? dateStyle
                                 : v.type == FREEXL_CELL_DATETIME ? dateTimeStyle
                                                                  : timeStyle;
                    break;
                }
                default:
                    break;
                }
            }
        }
        book->sheets.push_back(sheet);
    }
    // Second pass over the raw bytes: the Workbook stream goes to addBiffCells. If the file cannot
    // be reopened, that pass is skipped and only the freexl cells stand.
    QFile raw(path);
    if (raw.open(QIODevice::ReadOnly))
        addBiffCells(compoundFileStream(raw.readAll(), QStringLiteral("Workbook")), *book);
    // Trimming runs after both passes so that cells added by addBiffCells are included.
    for (auto &sheet : book->sheets)
        sheet->trim();
    // A book with no sheets is refused only now, after both passes.
    if (book->sheets.empty())
        throw SpreadsheetError(QStringLiteral("Файл повреждён: %1: в книге нет листов").arg(QFileInfo(path).fileName()));
    (void)dateMode; // freexl has already turned 1904-based serials into dates
    return book;
}

} // namespace kelbra::xl
