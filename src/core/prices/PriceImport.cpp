#include "prices/PriceImport.h"

#include "db/Query.h"
#include "options/Options.h"
#include "prices/PreviousPrices.h"
#include "prices/PriceChanges.h"
#include "prices/PriceList.h"
#include "prices/PriceRowWriter.h"
#include "spreadsheet/CellText.h"
#include "spreadsheet/XlReaders.h"
#include "store/ChangeNotices.h"
#include "store/StoreSession.h"
#include "store/StoredKeys.h"
#include "util/BoundedQueue.h"
#include "util/ErrorText.h"
#include "util/Errors.h"
#include "util/Interaction.h"
#include "util/ParamString.h"
#include "util/Workstation.h"

#include <QElapsedTimer>
#include <QFileInfo>
#include <atomic>
#include <exception>
#include <map>
#include <thread>

namespace kelbra {

const QStringList &mappingRowCaptions() {
    static const QStringList captions{
        QStringLiteral("Страницы"),
        QStringLiteral("Наименование товара"),
        QStringLiteral("Единицы измерения"),
        QStringLiteral("Производитель товара"),
        QStringLiteral("Цена"),
        QStringLiteral("Срок годности"),
        QStringLiteral("Код товара"),
        QStringLiteral("Количество у поставщика"),
    };
    return captions;
}

void ImportMapping::setPageCount(int n) {
    n = qMax(1, n);
    while (Pages.size() > n)
        Pages.removeLast();
    while (Pages.size() < n)
        Pages.append(QStringList(MappingRowCount));
}

void ImportMapping::setCell(int page, int row, const QString &text) {
    if (page < 1 || row < 1 || row > MappingRowCount)
        return;
    if (page > pageCount())
        setPageCount(page);
    Pages[page - 1][row - 1] = text;
}

int pageCountFromText(const QString &text) {
    bool ok = false;
    const int n = text.trimmed().toInt(&ok);
    // The pages edit goes to 99; a stored count beyond it would size the grid to match.
    return ok && n >= 1 && n <= MaxMappingPages ? n : 1;
}

ImportMapping loadMapping(StoreSession &ds, int CodeFirm) {
    const QString etc = readPartnerParams(ds, CodeFirm);
    ImportMapping m;
    const QString pages = getParamValue(etc, key::MappingPages);
    m.setPageCount(pageCountFromText(pages));
    m.NumberList = QString::number(m.pageCount());
    // A stored text that is no number would show in the edit while the import used 0.
    const QString discount = getParamValue(etc, key::MappingDiscount);
    m.DiscountPercent = parseCurrency(discount) ? discount : QStringLiteral("0");
    for (int p = 1; p <= m.pageCount(); ++p)
        for (int r = 1; r <= MappingRowCount; ++r)
            m.setCell(p, r, getParamValue(etc, key::mappingCell(p, r)));
    bool ok = false;
    const int prognosis = getParamValue(etc, key::MappingPrognosisRow).toInt(&ok);
    m.PrognosisRow = ok ? prognosis : 0;
    return m;
}

namespace {
// `today` empty: the list's date is left as it is (the import writes it with its rows).
void storeMapping(StoreSession &ds, int CodeFirm, const ImportMapping &m, const QDate &today) {
    changePartnerParams(ds, CodeFirm, [&](const QString &stored) {
        QString etc = today.isValid() ? setParamValue(stored, key::PriceListDate,
                                                      Workstation::current().formatDate(today))
                                      : stored;
        etc = setParamValue(etc, key::MappingPages, m.NumberList);
        etc = setParamValue(etc, key::MappingDiscount, m.DiscountPercent);
        for (int p = 1; p <= m.pageCount(); ++p)
            for (int r = 1; r <= MappingRowCount; ++r)
                etc = setParamValue(etc, key::mappingCell(p, r), m.Cell(p, r));
        return setParamValue(etc, key::MappingPrognosisRow, QString::number(m.PrognosisRow));
    });
}
} // namespace

void saveMapping(StoreSession &ds, Interaction &ui, int CodeFirm, const ImportMapping &m,
                 const QDate &today) {
    try {
        storeMapping(ds, CodeFirm, m, today);
    } catch (const std::exception &e) {
        ui.error(errorText(e));
        throw;
    }
}

namespace {
// A discount of 100 % or more makes prices zero or negative; a negative one is no discount.
bool discountInRange(Currency v) {
    return v >= Currency() && v < Currency::fromInt(100);
}
} // namespace

Currency discountFromText(const QString &text, Interaction &ui, Currency previous) {
    const std::optional<Currency> v = parseCurrency(text);
    if (!v || !discountInRange(*v)) {
        ui.information(QStringLiteral("Укажите правильный процент скидки."));
        return previous;
    }
    return *v;
}

Currency storedDiscount(const ImportMapping &m) {
    return parseCurrency(m.DiscountPercent).value_or(Currency());
}

namespace {
// On a Russian keyboard layout these Cyrillic capitals look exactly like Latin column letters;
// the user cannot see which one was typed.
QChar latinLookAlike(QChar c) {
    static const char16_t cyrillic[] = u"АВСЕНКМОРТХ";
    static const char latin[] = "ABCEHKMOPTX";
    for (int i = 0; cyrillic[i]; ++i)
        if (c.unicode() == cyrillic[i])
            return QLatin1Char(latin[i]);
    return c;
}
} // namespace

int columnNumber(const QString &designator) {
    const QString t = designator.trimmed();
    if (t.isEmpty())
        return 0;
    if (t.size() == 1) {
        const QChar c = latinLookAlike(t[0].toUpper());
        if (c >= QLatin1Char('A') && c <= QLatin1Char('Z'))
            return c.unicode() - 'A' + 1;
    }
    for (QChar c : t)
        if (c < QLatin1Char('0') || c > QLatin1Char('9'))
            return 0;
    bool ok = false;
    const int n = t.toInt(&ok);
    return ok ? n : 0;
}

QString columnDesignatorHint() {
    return QStringLiteral(
        "Укажите букву столбца от A до Z (латинскую или русскую того же вида: А В С Е Н К М О Р Т Х) "
        "или номер столбца цифрами (1 — столбец A, 27 — столбец после Z).");
}

QString nameMappingHint() {
    return QStringLiteral("Наименование можно составить из нескольких столбцов и текста в кавычках, "
                          "соединённых знаком \"+\", например: B+\" \"+C.");
}

void checkMapping(const ImportMapping &m) {
    auto refuse = [](int page, int row, const QString &text, const QString &hint) {
        throw UserError(QStringLiteral("Страница %1, строка \"%2\": \"%3\" не является столбцом.\r%4")
                            .arg(page)
                            .arg(mappingRowCaptions().value(row), text.trimmed().left(40), hint));
    };
    const std::optional<Currency> discount =
        parseCurrency(m.DiscountPercent.trimmed().isEmpty() ? QStringLiteral("0") : m.DiscountPercent);
    if (!discount || !discountInRange(*discount))
        throw UserError(
            QStringLiteral("Процент скидки \"%1\" недопустим: укажите число от 0 до 100 (не включая 100).")
                .arg(m.DiscountPercent.left(40)));
    if (m.pageCount() > MaxMappingPages)
        throw UserError(
            QStringLiteral("Страниц в прайс-листе не может быть больше %1.").arg(MaxMappingPages));
    for (int p = 1; p <= m.pageCount(); ++p) {
        for (int r = mrName; r <= mrQuantity; ++r)
            if (m.Cell(p, r).size() > MaxMappingCellLength)
                throw UserError(QStringLiteral("Страница %1, строка \"%2\": текст длиннее %3 знаков.")
                                    .arg(p)
                                    .arg(mappingRowCaptions().value(r))
                                    .arg(MaxMappingCellLength));
        const QString name = m.Cell(p, mrName);
        if (name.count(QLatin1Char('+')) >= MaxNamePieces)
            throw UserError(QStringLiteral("Страница %1: наименование составлено больше чем из %2 частей.")
                                .arg(p)
                                .arg(MaxNamePieces));
        for (const QString &piece : name.split(QLatin1Char('+'))) {
            const QString t = piece.trimmed();
            if (t.isEmpty() || t.startsWith(QLatin1Char('"')) || columnNumber(t) > 0)
                continue;
            refuse(p, mrName, t, columnDesignatorHint() + QLatin1Char('\r') + nameMappingHint());
        }
        for (int r = mrUnit; r <= mrQuantity; ++r) {
            const QString cell = m.Cell(p, r);
            if (!cell.trimmed().isEmpty() && columnNumber(cell) == 0)
                refuse(p, r, cell, columnDesignatorHint());
        }
    }
}

QString cleanNumber(const QString &text) {
    QString s = text.trimmed();
    if (s.endsWith(QLatin1Char('.')))
        s[s.size() - 1] = QLatin1Char(' ');
    const qsizetype dot = s.indexOf(QLatin1Char('.'));
    if (dot >= 0)
        s[dot] = QLatin1Char(',');
    QString out;
    out.reserve(s.size());
    for (QChar c : s)
        if ((c >= QLatin1Char('0') && c <= QLatin1Char('9')) || c == QLatin1Char(',') ||
            c == QLatin1Char('.'))
            out.append(c);
    return out;
}

std::optional<Currency> cleanNumberValue(const QString &text) {
    return parseCurrency(cleanNumber(text));
}

bool isNegativeNumberText(const QString &text) {
    // A minus before the number (ASCII or the typographic one), maybe in unquote's quotes.
    for (QChar c : text) {
        if (c.isSpace() || c == QLatin1Char('"'))
            continue;
        return c == QLatin1Char('-') || c == QChar(0x2212);
    }
    return false;
}

Currency discountedPrice(Currency price, Currency discount) {
    // raw(price) * raw(100 - discount) is in 1e-8; the result in 1e-4 needs / (100 * 1e4).
    const __int128 num = __int128(price.raw()) * __int128((Currency::fromInt(100) - discount).raw());
    const __int128 den = 1000000;
    __int128 q = num / den;
    __int128 r = num % den;
    if (r < 0)
        r = -r;
    const bool neg = num < 0;
    if (2 * r > den || (2 * r == den && (q % 2 != 0)))
        q += neg ? -1 : 1;
    return Currency::fromRaw(int64_t(q));
}

NameMapping parseNameMapping(const QString &mapping) {
    // One pass over the text: the mapping is parsed once per page, not once per row and piece.
    NameMapping out;
    for (const QString &piece :
         QString(mapping).replace(QLatin1Char('+'), QLatin1Char('|')).split(QLatin1Char('|'))) {
        if (piece.startsWith(QLatin1Char('"'))) {
            out.pieces.push_back({0, piece.mid(1, qMax<qsizetype>(0, piece.size() - 2))});
            continue;
        }
        const int col = columnNumber(piece);
        if (col == 0)
            break; // the name ends at the first piece that names no column
        out.pieces.push_back({col, QString()});
    }
    return out;
}

QString composeName(const NameMapping &mapping, PriceSheet &sheet, int row) {
    QString name;
    for (const auto &[col, literal] : mapping.pieces)
        name += col > 0 ? sheet.cellText(row, col) : literal;
    return name;
}

QString composeName(const QString &mapping, PriceSheet &sheet, int row) {
    return composeName(parseNameMapping(mapping), sheet, row);
}

namespace {

// Rows a statement stores, statements a batch handed to the writer holds, and batches that may
// wait for the writer (the bound that keeps the import's memory flat). Measured by the import
// bench, see docs/ARCHITECTURE.md.
constexpr int DefaultRowsPerStatement = 25;
constexpr std::size_t StatementsPerBatch = 4;
constexpr std::size_t QueuedBatches = 4;

// The mapping of one page, designators resolved once.
struct PageColumns {
    NameMapping name;
    int col[MappingRowCount + 1] = {};
};

// The progress of the reading side (the rows read), at most every 50 ms, and the stop request.
class ImportSteps {
public:
    ImportSteps(StoreSession &ds, ImportProgress *progress, int prognosis, const QElapsedTimer &clock)
        : m_ds(ds), m_progress(progress), m_prognosis(prognosis), m_clock(clock) {}
    void step(int read) {
        if (m_clock.elapsed() - m_lastReport < 50)
            return;
        m_lastReport = m_clock.elapsed();
        if (m_progress)
            m_progress->showProgress(read, m_prognosis, m_lastReport);
        // The program is being left: nothing of this import is kept.
        if (m_ds.stopRequested())
            throw UserError(QStringLiteral("Импорт прерван: прайс-лист поставщика не изменён."));
    }

private:
    StoreSession &m_ds;
    ImportProgress *m_progress;
    int m_prognosis;
    const QElapsedTimer &m_clock;
    qint64 m_lastReport = -1000;
};

// Reads the product rows of every page of the mapping, in order, handing each to `take`;
// `steps` after every row. Returns the rows read.
int scanPriceRows(const ImportMapping &m, Currency discount, PriceSheet &sheet, ImportSteps &steps,
                  const std::function<void(ImportRow &&)> &take) {
    // A field whose cell cannot be read (a column beyond the sheet's last one, a driver error)
    // stays NULL; only the name and the price decide whether the row is a product.
    auto guarded = [](auto read) -> decltype(read()) {
        try {
            return read();
        } catch (const std::exception &) {
            return {};
        }
    };
    auto unquoted = [&](int row, int col) {
        return col > 0 ? guarded([&] { return unquote(sheet.cellText(row, col)); }) : QString();
    };
    int count = 0;
    for (int p = 1; p <= m.pageCount(); ++p) {
        PageColumns pc;
        pc.name = parseNameMapping(m.Cell(p, mrName));
        for (int c = mrUnit; c <= mrQuantity; ++c)
            pc.col[c] = columnNumber(m.Cell(p, c));
        int misses = 0;
        // A list that fills the sheet to its last row ends there, not in a read past the sheet.
        for (int row = 1; misses < 50 && row <= xl::MaxSheetRows; ++row) {
            ImportRow r;
            r.name = composeName(pc.name, sheet, row);
            const QString priceRaw = pc.col[mrPrice] > 0 ? sheet.cellText(row, pc.col[mrPrice]) : QString();
            const std::optional<Currency> priceTest = pc.col[mrPrice] > 0 && !isNegativeNumberText(priceRaw)
                                                          ? cleanNumberValue(priceRaw)
                                                          : std::nullopt;
            if (r.name.isEmpty() || !priceTest) {
                ++misses;
                continue;
            }
            misses = 0;
            // The stored price is read like every other field (unquoted); the test took it as read.
            const QString priceText = unquote(priceRaw);
            const std::optional<Currency> price =
                priceText == priceRaw ? priceTest : cleanNumberValue(priceText);
            r.price = price ? std::optional<Currency>(discountedPrice(*price, discount)) : std::nullopt;
            r.unit = unquoted(row, pc.col[mrUnit]);
            r.producer = unquoted(row, pc.col[mrProducer]);
            r.expiry = pc.col[mrExpiry] > 0
                           ? guarded([&] { return unquote(sheet.displayText(row, pc.col[mrExpiry])); })
                           : QString();
            r.code = unquoted(row, pc.col[mrCode]);
            r.kol =
                pc.col[mrQuantity] > 0 ? cleanNumberValue(unquoted(row, pc.col[mrQuantity])) : std::nullopt;
            take(std::move(r));
            ++count;
            steps.step(count);
        }
    }
    // What a check of the file made while it was read found comes before anything the rows
    // say: a damaged file is that, not a list without rows.
    sheet.finishReading();
    // A mapping that matches nothing (a wrong column, another supplier's file) must not
    // empty the supplier's list as if the file were an empty list.
    if (count == 0)
        throw UserError(
            QStringLiteral("Не найдено ни одной строки прайс-листа: прайс-лист поставщика не изменён.\r"
                           "Проверьте, что выбран нужный поставщик и что в таблице соответствия "
                           "указаны столбцы наименования и цены."));
    return count;
}

// The writing side of an import on a thread of its own, fed batches of rows through a bounded
// queue. The thread owns the import's statements from its start to its end; an error there
// aborts the queue, so the reading side learns of it at its next hand-over, and the error is
// raised on the reading thread by finish(). Leaving the scope any other way (the reading side
// failed, a stop) aborts the queue and joins the thread: no thread outlives the import, and the
// transaction is rolled back only after the writer has stopped touching it.
class WriterThread {
public:
    WriterThread(PriceRowWriter &writer, std::size_t queuedBatches)
        : m_writer(writer), m_queue(queuedBatches), m_thread([this] { run(); }) {}
    ~WriterThread() {
        m_queue.abort();
        if (m_thread.joinable())
            m_thread.join();
    }
    WriterThread(const WriterThread &) = delete;
    WriterThread &operator=(const WriterThread &) = delete;

    // Waits while the queue is full, calling `whileFull` (the progress and the stop request);
    // raises the writer's error when it has stopped.
    template <class WhileFull> void hand(std::vector<ImportRow> &&batch, WhileFull &&whileFull) {
        if (m_queue.push(std::move(batch), whileFull))
            return;
        finish();
        // Only the writer's error aborts the queue while rows are handed over; rows must never
        // be dropped without one.
        throw KelbraError(
            QStringLiteral("Запись строк прайс-листа прервана: прайс-лист поставщика не изменён."));
    }
    // Waits until every row handed over is stored; raises the writer's error.
    void finish() {
        m_queue.close();
        if (m_thread.joinable())
            m_thread.join();
        if (m_error)
            std::rethrow_exception(m_error);
    }

private:
    void run() {
        try {
            while (std::optional<std::vector<ImportRow>> batch = m_queue.pop())
                m_writer.write(*batch);
        } catch (...) {
            m_error = std::current_exception();
            m_queue.abort();
        }
    }

    PriceRowWriter &m_writer;
    BoundedQueue<std::vector<ImportRow>> m_queue;
    std::exception_ptr m_error; // set by the thread, read after it is joined
    std::thread m_thread;
};

} // namespace

ImportResult readPriceRows(StoreSession &ds, int CodeFirm, const ImportMapping &m, Currency discount,
                           PriceSheet &sheet, ImportProgress *progress, const QDate &today,
                           const ImportOptions &options) {
    QElapsedTimer clock;
    clock.start();
    ImportResult result;
    const QDateTime pdat(today, QTime(0, 0));
    db::Attachment &att = ds.dbMain();
    db::Transaction tr(att);
    db::TransactionGuard guard(tr);
    lockSupplier(att, tr, CodeFirm);
    if (options.KeepPrevious)
        keepPreviousPrices(att, tr, CodeFirm);
    {
        db::Query del(att, tr);
        del.setSql(QStringLiteral("DELETE FROM PRICES WHERE LSUPP=:LSUPP"));
        del.setParam(QStringLiteral("LSUPP"), CodeFirm);
        del.execute();
    }
    qint64 nextKey = 1;
    {
        db::Query mx(att, tr);
        mx.setSql(QStringLiteral("SELECT MAX(PRKEY) AS GEN FROM PRICES"));
        mx.open();
        nextKey = mx.value(0).toLongLong() + 1;
        mx.close();
    }
    // The sheet is read here (the drivers belong to this thread) while the rows are stored on
    // the writer thread; the attachment is the writer's until finish() has joined it.
    PriceRowWriter writer(att, tr, CodeFirm, pdat, nextKey,
                          options.RowsPerStatement > 0 ? options.RowsPerStatement : DefaultRowsPerStatement);
    {
        ImportSteps steps(ds, progress, m.PrognosisRow, clock);
        WriterThread writing(writer, QueuedBatches);
        const std::size_t batchRows = std::size_t(writer.rowsPerStatement()) * StatementsPerBatch;
        std::vector<ImportRow> batch;
        batch.reserve(batchRows);
        int read = 0;
        auto waiting = [&] { steps.step(read); };
        result.iRealRow = scanPriceRows(m, discount, sheet, steps, [&](ImportRow &&r) {
            ++read;
            batch.push_back(std::move(r));
            if (batch.size() == batchRows) {
                writing.hand(std::move(batch), waiting);
                batch = std::vector<ImportRow>();
                batch.reserve(batchRows);
            }
        });
        if (!batch.empty())
            writing.hand(std::move(batch), waiting);
        writing.finish();
    }
    if (options.ConfirmChanges) {
        // Both lists as this transaction sees them: the new rows are not committed yet.
        const PriceComparison changes = comparePriceLists(
            options.KeepPrevious ? readPreviousPrices(att, tr, CodeFirm) : std::vector<PriceItem>(),
            readCurrentPrices(att, tr, CodeFirm));
        if (!options.ConfirmChanges(changes))
            throw UserError(QStringLiteral("Импорт отменён: прайс-лист поставщика не изменён."));
    }
    // The list's date goes with its rows: the browser shows it and the exclusion toggle selects
    // the rows by it, so a date committed apart from them would point at rows that are not there.
    // Written last, so the partner's row is held only for the commit.
    changeParamString(
        ds, QStringLiteral("PARTS"), CodeFirm,
        [&](const QString &etc) {
            return setParamValue(etc, key::PriceListDate, Workstation::current().formatDate(today));
        },
        &tr);
    markImportUnconfirmed(att, tr, CodeFirm,
                          options.AwaitsConfirmation ? QDateTime::currentDateTime() : QDateTime());
    bumpPriceVersion(att, tr, CodeFirm);
    guard.commit();
    result.elapsedMs = clock.elapsed();
    if (progress)
        progress->showProgress(result.iRealRow, m.PrognosisRow, result.elapsedMs);
    return result;
}

std::unique_ptr<PriceSheet> activePriceSheet(SpreadsheetDriver *driver) {
    if (!driver)
        throw KelbraError(QStringLiteral("Не выбрана программа для импортирования"));
    return driver->activeSheet();
}

// Opens the file with the driver and hands its sheet to `read`; the document is closed after.
// `read` may run twice (a streamed sheet whose rows came out of order): it starts from nothing.
static ImportResult withPriceSheet(const QString &file, SpreadsheetDriver *driver,
                                   const std::function<ImportResult(PriceSheet &)> &read) {
    auto cannotOpen = [&](const QString &why) {
        return UserError(QStringLiteral("Не удается открыть файл \"%1\"").arg(QFileInfo(file).fileName()) +
                         (why.isEmpty() ? QString() : QStringLiteral(":\r") + why));
    };
    // The built-in engine would hold the whole workbook; an .xlsx is read row by row instead,
    // with no document opened in the driver, while the file is checked as the engine's open
    // checks it on another core. Whatever the check finds fails the reading before the
    // caller's commit (scanPriceRows ends with it), as a file that cannot be opened.
    auto streamed = [&](bool checkAlongside) -> std::optional<ImportResult> {
        std::unique_ptr<PriceSheet> sheet;
        try {
            sheet = driver->streamFirstSheet(file, checkAlongside);
        } catch (const std::exception &e) {
            throw cannotOpen(errorText(e));
        }
        if (!sheet)
            return std::nullopt;
        try {
            return read(*sheet);
        } catch (const xl::SheetCheckFailed &e) {
            throw cannotOpen(errorText(e));
        }
    };
    if (driver) {
        std::optional<ImportResult> result;
        try {
            result = streamed(true);
        } catch (const xl::SheetRowsOutOfOrder &) {
            // No office writes rows out of order; the check first keeps such a sheet whole.
            result = streamed(false);
        }
        if (result)
            return *result;
    }
    QString why;
    if (!driver || !driver->openForReading(file, why))
        throw cannotOpen(why);
    ImportResult result;
    try {
        std::unique_ptr<PriceSheet> sheet = activePriceSheet(driver);
        result = read(*sheet);
    } catch (...) {
        try {
            driver->closeReadDocument();
        } catch (...) {
        }
        throw;
    }
    driver->closeReadDocument();
    return result;
}

ImportResult importPriceFile(StoreSession &ds, Interaction & /*errors are raised, not shown*/,
                             ImportRequest &req, SpreadsheetDriver *driver, ImportProgress *progress) {
    checkMapping(req.Mapping);
    const StoreSession::RunningWork work(ds, QStringLiteral("импорт прайс-листа"));
    // The mapping is kept even when the import fails; the list's date is written only with the
    // rows (readPriceRows), so a failed or killed import leaves the date of the rows still stored.
    storeMapping(ds, req.CodeFirm, req.Mapping, QDate()); // its failure is the caller's to show
    const ImportResult result = withPriceSheet(req.ExcelFile, driver, [&](PriceSheet &sheet) {
        return readPriceRows(ds, req.CodeFirm, req.Mapping, req.Discount, sheet, progress,
                             QDate::currentDate(), req.Options);
    });
    req.Mapping.PrognosisRow = result.iRealRow;
    Q_EMIT ds.changes().pricesChanged(req.CodeFirm);
    storeMapping(ds, req.CodeFirm, req.Mapping, QDate());
    return result;
}

PriceComparison previewPriceFile(StoreSession &ds, const ImportRequest &req, SpreadsheetDriver *driver,
                                 ImportProgress *progress) {
    checkMapping(req.Mapping);
    std::vector<PriceItem> rows;
    withPriceSheet(req.ExcelFile, driver, [&](PriceSheet &sheet) {
        rows.clear();
        QElapsedTimer clock;
        clock.start();
        ImportSteps steps(ds, progress, req.Mapping.PrognosisRow, clock);
        ImportResult r;
        // Cut to the columns' widths, as they would be stored and compared afterwards.
        r.iRealRow = scanPriceRows(req.Mapping, req.Discount, sheet, steps, [&](ImportRow &&s) {
            rows.push_back({s.code.left(PriceRowWriter::SkodWidth), s.name.left(PriceRowWriter::LnamWidth),
                            s.producer.left(PriceRowWriter::ProducerWidth), s.price});
        });
        return r;
    });
    db::Attachment &att = ds.dbMain();
    db::Transaction tr(att);
    const std::vector<PriceItem> current = readCurrentPrices(att, tr, req.CodeFirm);
    if (tr.active())
        tr.commit();
    return comparePriceLists(current, rows);
}

} // namespace kelbra
