// Price commands: partner, import-prices, prices, search, order.
#include "CliInteraction.h"
#include "CliStore.h"
#include "directories/DirectoryTable.h"
#include "options/Options.h"
#include "prices/Ordering.h"
#include "prices/PreviousPrices.h"
#include "prices/PriceChangeList.h"
#include "prices/PriceImport.h"
#include "prices/PriceIndexCache.h"
#include "prices/PriceList.h"
#include "prices/PriceSearch.h"
#include "util/Workstation.h"

#include "spreadsheet/BuiltInSpreadsheet.h"
#include "spreadsheet/CalcSpreadsheet.h"
#include "spreadsheet/SpreadsheetProgram.h"
#include <QElapsedTimer>

namespace kelbra::cli {
namespace {

// add creates a partner and prints its new key; type, get and set work on an existing --key. get
// and set take a parameter NAME, and set takes an optional VALUE.
int partner(Args &args) {
    auto ds = openStore(args);
    const std::optional<QString> key = args.option(QStringLiteral("key"));
    const QString verb = args.positional(QStringLiteral("add|get|set|type"));
    if (verb == QLatin1String("add")) {
        const QString name = args.positional(QStringLiteral("NAME"));
        args.expectEnd();
        // The partners screen's own command: the same name rules, one commit.
        PartnerDirectory partners(*ds);
        // The directory is selected with no filter and a row is started before LNAM is set; the
        // printed key is read from rows() after save.
        partners.select(false, QString());
        partners.startAdd();
        partners.setValue(QStringLiteral("LNAM"), name);
        partners.save();
        out() << partners.rows().asInteger(QStringLiteral("PRKEY")) << "\n";
        return 0;
    }
    // Every verb except add needs a numeric --key, checked once here.
    if (!key)
        throw UsageError{QStringLiteral("partner %1 needs --key K").arg(verb)};
    bool ok = false;
    const int k = key->toInt(&ok);
    if (!ok)
        throw UsageError{QStringLiteral("--key: a number is needed, not %1").arg(*key)};
    if (verb == QLatin1String("type")) {
        // The card's "Тип партнёра": printed without a word, set with one.
        const std::optional<QString> word = args.optionalPositional();
        args.expectEnd();
        if (!word) {
            // Without a word, the partner's kind is derived from its stored parameters and printed
            // as a word.
            out() << partnerKindText(partnerKindFromParams(readPartnerParams(*ds, k))) << "\n";
            return 0;
        }
        // Only words that partnerKindFromText knows are accepted; any other text is a usage error
        // and nothing is written.
        const std::optional<PartnerKind> kind = partnerKindFromText(*word);
        if (!kind)
            throw UsageError{QStringLiteral("partner type: поставщик, покупатель или оба, не %1").arg(*word)};
        // changePartnerParams is given a function that turns the old parameter text into the new
        // one with the chosen kind set.
        changePartnerParams(*ds, k, [&](const QString &etc) { return setPartnerKindParam(etc, *kind); });
        return 0;
    }
    // NAME is taken before the verb is split further, so an unknown verb without a NAME fails on
    // the missing positional first.
    const QString name = args.positional(QStringLiteral("NAME"));
    if (verb == QLatin1String("get")) {
        args.expectEnd();
        out() << readPartnerParam(*ds, k, name) << "\n";
        return 0;
    }
    if (verb == QLatin1String("set")) {
        // A missing VALUE writes an empty value.
        const QString value = args.optionalPositional().value_or(QString());
        args.expectEnd();
        writePartnerParam(*ds, k, name, value);
        return 0;
    }
    throw UsageError{QStringLiteral("partner: expected add, get, set or type, not %1").arg(verb)};
}

// Progress lines on standard error, for people and for the tests that stop the tool mid-way.
class ErrProgress : public ImportProgress {
public:
    // Each report is one line: rows done, the forecast in brackets, then the elapsed time. For
    // 1200 rows of a forecast of 5000 after 83000 ms it prints "1200 [5000] 00:01:23". The flush
    // makes each line visible while the import is still running.
    void showProgress(int real, int prognosis, qint64 ms) override {
        err() << real << " [" << prognosis << "] "
              << QTime(0, 0).addMSecs(int(ms)).toString(QStringLiteral("hh:mm:ss")) << "\n";
        err().flush();
    }
};

// An absent --limit means no limit, and 0 is allowed; negative or non-numeric text is a usage
// error.
std::optional<int> limitOption(Args &args) {
    const std::optional<QString> text = args.option(QStringLiteral("limit"));
    if (!text)
        return std::nullopt;
    bool ok = false;
    const int n = text->toInt(&ok);
    if (!ok || n < 0)
        throw UsageError{QStringLiteral("--limit: a number of rows is needed, not %1").arg(*text)};
    return n;
}

// The counts line, then one line per price that moved, the largest change first: code, name,
// old price, new price, change, and "проверить" for a change beyond ±50 %. The warnings go to
// standard error.
void printComparison(const PriceComparison &c, std::optional<int> limit) {
    // Notes and warnings go to standard error, so standard output holds only the counts line and
    // the change lines.
    if (!c.hasPrevious())
        err() << "Прежнего прайс-листа нет: сравнивать не с чем.\n";
    for (const QString &w : c.warnings())
        err() << "Внимание: " << w << "\n";
    out() << c.countsLine() << "\n";
    int shown = 0;
    for (const PriceChangeLine &l : priceChangeLines(c)) {
        // Added and gone rows are skipped, and they do not count against the limit.
        if (l.Kind == PriceChangeKind::Added || l.Kind == PriceChangeKind::Gone)
            continue;
        // shown is counted only when a limit is set; with --limit 2 the third moved price ends the
        // loop, and with --limit 0 no line is printed.
        if (limit && shown++ >= *limit)
            break;
        // A missing old or new price prints as a default-constructed Currency with two decimals.
        out() << field(l.Code) << "\t" << field(l.Name) << "\t" << l.Old.value_or(Currency()).format(2)
              << "\t" << l.New.value_or(Currency()).format(2) << "\t" << percentText(l.Percent) << "\t"
              << checkMarkText(l) << "\n";
    }
}

// Reads a supplier's price file through the chosen driver. With --dry-run it only compares the
// file with the stored list and prints that comparison; otherwise it imports and prints the
// result's iRealRow.
int importPrices(Args &args) {
    auto ds = openStore(args);
    const int supplier = intOption(args, QStringLiteral("supplier"));
    const QString driver = args.option(QStringLiteral("driver")).value_or(QStringLiteral("excel"));
    const bool showProgress = args.flag(QStringLiteral("progress"));
    const bool dryRun = args.flag(QStringLiteral("dry-run"));
    const std::optional<int> limit = limitOption(args);
    const std::optional<QString> password = passwordFromStdin(args);
    const QString file = args.positional(QStringLiteral("SPREADSHEET"));
    args.expectEnd();
    // Only the built-in engine is given a password, so --password-stdin is refused with any other
    // driver before a driver is created.
    if (password && driver != QLatin1String("excel"))
        throw UsageError{QStringLiteral("--password-stdin: only with --driver excel")};
    CliInteraction ui;
    std::unique_ptr<BuiltInSpreadsheet> excel;
    std::unique_ptr<CalcSpreadsheet> calc;
    if (driver == QLatin1String("excel")) {
        if (!BuiltInSpreadsheet::createAndConnect(nullptr, excel))
            throw KelbraError(QStringLiteral("The built-in spreadsheet engine is switched off"));
        // The password is registered for this file before anything reads it.
        if (password)
            excel->setFilePassword(file, *password);
    } else if (driver == QLatin1String("calc")) {
        if (!CalcSpreadsheet::createAndConnect(nullptr, calc))
            throw KelbraError(QStringLiteral("LibreOffice Calc is not available"));
    } else {
        throw UsageError{QStringLiteral("--driver: excel or calc, not %1").arg(driver)};
    }
    // The request uses the supplier's stored column mapping and the discount stored in that
    // mapping.
    ImportRequest req;
    req.CodeFirm = supplier;
    req.ExcelFile = file;
    req.Mapping = loadMapping(*ds, supplier);
    req.Discount = storedDiscount(req.Mapping);
    ErrProgress progress;
    // The dry run calls previewPriceFile and never reaches importPriceFile; progress lines appear
    // only with --progress.
    if (dryRun) {
        printComparison(previewPriceFile(*ds, req, chosenDriver(excel.get(), calc.get()),
                                         showProgress ? &progress : nullptr),
                        limit);
        return 0;
    }
    const ImportResult r = importPriceFile(*ds, ui, req, chosenDriver(excel.get(), calc.get()),
                                           showProgress ? &progress : nullptr);
    out() << r.iRealRow << "\n";
    return 0;
}

// Prints the comparison of the supplier's prices with the previous ones, and with --xlsx also
// writes the changed lines to that file under the supplier's name.
int priceChanges(Args &args) {
    auto ds = openStore(args);
    const int supplier = intOption(args, QStringLiteral("supplier"));
    const std::optional<int> limit = limitOption(args);
    const std::optional<QString> xlsx = args.option(QStringLiteral("xlsx"));
    args.expectEnd();
    const PriceComparison c = comparePreviousPrices(*ds, supplier);
    printComparison(c, limit);
    if (xlsx) {
        QString name;
        // The name comes from the price-list entry whose PRKEY is the supplier; with no such entry
        // it stays empty, and with several the last one wins.
        for (const PriceListRow &r : loadPriceList(*ds))
            if (r.PRKEY == supplier)
                name = r.LNAM;
        writePriceChangesXlsx(priceChangeLines(c), name, *xlsx);
    }
    return 0;
}

int restorePrices(Args &args) {
    auto ds = openStore(args);
    const int supplier = intOption(args, QStringLiteral("supplier"));
    args.expectEnd();
    // Prints the value that restorePreviousPrices returns.
    out() << restorePreviousPrices(*ds, supplier) << "\n";
    return 0;
}

// Imports whose confirmation window was never answered (the program died there).
int unconfirmed(Args &args) {
    auto ds = openStore(args);
    args.expectEnd();
    // One line per unconfirmed import: supplier key, supplier, import date, and whether a previous
    // list exists to go back to.
    for (const UnconfirmedImport &u : unconfirmedImports(*ds))
        out() << u.LSupp << "\t" << u.Supplier << "\t" << Workstation::current().formatDate(u.Imported.date())
              << "\t" << (u.HasPrevious ? "previous" : "no previous") << "\n";
    return 0;
}

// The answer to such an import: "keep" as "Сохранить", "reject" as "Удалить" (the previous list
// back); prints the rows now current for "reject".
int decideImport(Args &args) {
    auto ds = openStore(args);
    const int supplier = intOption(args, QStringLiteral("supplier"));
    const QString answer = args.positional(QStringLiteral("keep|reject"));
    args.expectEnd();
    // keep prints nothing; reject prints what rejectImportedPrices returns.
    if (answer == QLatin1String("keep"))
        confirmImportedPrices(*ds, supplier);
    else if (answer == QLatin1String("reject"))
        out() << rejectImportedPrices(*ds, supplier) << "\n";
    else
        throw UsageError{QStringLiteral("keep or reject, not %1").arg(answer)};
    return 0;
}

int prices(Args &args) {
    auto ds = openStore(args);
    const std::optional<QString> supplier = args.option(QStringLiteral("supplier"));
    args.expectEnd();
    for (const PriceListRow &r : loadPriceList(*ds)) {
        // The filter compares text, so --supplier 07 matches no entry, even the one with key 7.
        if (supplier && QString::number(r.PRKEY) != *supplier)
            continue;
        out() << r.PRKEY << "\t" << r.LNAM << "\t" << r.DisplayPDat << "\t" << r.inOut() << "\n";
    }
    return 0;
}

// A field of a tab-separated output line: line breaks and tabs of the text become blanks.
int search(Args &args) {
    auto ds = openStore(args);
    PriceFilter f;
    f.name = args.option(QStringLiteral("name")).value_or(QString());
    f.Code = args.option(QStringLiteral("code")).value_or(QString());
    f.Producer = args.option(QStringLiteral("producer")).value_or(QString());
    // --sort accepts only 0 or 1, defaults to 0, and becomes TypeSorting.
    const QString sort = args.option(QStringLiteral("sort")).value_or(QStringLiteral("0"));
    if (sort != QLatin1String("0") && sort != QLatin1String("1"))
        throw UsageError{QStringLiteral("--sort: 0 or 1, not %1").arg(sort)};
    f.TypeSorting = sort.toInt();
    if (const auto supplier = args.option(QStringLiteral("supplier"))) {
        bool ok = false;
        f.LSupp = supplier->toInt(&ok);
        if (!ok)
            throw UsageError{QStringLiteral("--supplier: a number is needed, not %1").arg(*supplier)};
    }
    const bool useIndex = args.flag(QStringLiteral("index"));
    args.expectEnd();
    // The search mode counts the rows when its prompt is shown; the supplier mode has no limit.
    const qint64 count = f.LSupp == 0 ? getDataBaseCountRecords(*ds) : 0;
    // The session's index, filled on the store connection itself: there is no window to keep
    // alive meanwhile.
    PriceIndex *index = useIndex ? &ds->priceIndexCache().load(ds->dbMain()) : nullptr;
    // search gets the filter, the row count (0 when --supplier is given) and the index or null;
    // any blank words it reports go to standard error as a note.
    const SearchResult r = search(*ds, f, count, index);
    if (!r.blankWords.isEmpty())
        err() << blankWordsNote(r.blankWords) << "\n";
    // The retail percent is read once and applied to each row's CENA1 to print the retail price
    // ahead of the plain price; a row without CENA1 prints an empty plain-price field.
    const Currency percent = priceOptions::getRetailPercent(*ds);
    for (const PriceRow &row : r.rows)
        out() << row.PRKEY << "\t" << field(row.SUPPNAM) << "\t" << field(row.LNAM) << "\t" << field(row.EI)
              << "\t" << retailPriceText(row.CENA1, percent) << "\t"
              << (row.CENA1 ? row.CENA1->format(2) : QString()) << "\t" << field(row.PRODUCER) << "\n";
    // The last line holds the number of rows found and the search's elapsed time.
    out() << r.rows.size() << "\t" << r.elapsedText() << "\n";
    return 0;
}

// Orders one price row with the quantity text as typed. It prints 0 when no order was touched;
// otherwise it prints each touched order's key, its lines indented by two blanks, and its SUM1.
int order(Args &args) {
    auto ds = openStore(args);
    const int key = intOption(args, QStringLiteral("price"));
    const QString qty = args.required(QStringLiteral("qty"));
    args.expectEnd();
    CliInteraction ui;
    const std::optional<PriceRow> row = priceRowByKey(*ds, key);
    if (!row)
        throw UserError(QStringLiteral("Строка прайс-листа %1 не найдена").arg(key));
    const std::optional<OrderResult> r = orderPriceRow(*ds, ui, *row, qty);
    // An empty result ends the command with exit status 1.
    if (!r)
        return 1;
    const QList<int> orders = touchedOrders(*r);
    if (orders.isEmpty()) {
        out() << "0\n";
        return 0;
    }
    for (int o : orders) {
        const OrderContents order = readOrder(*ds, o);
        out() << o << "\n";
        for (const OrderLine &line : order.Lines)
            out() << "  " << line.PrKey << "\t" << line.SKOD << "\t" << line.LNAM << "\t" << line.PRODUCER
                  << "\t" << line.EXPDAT << "\t" << line.KOL.format(2) << "\t" << line.CENA.format(2) << "\n";
        out() << "SUM1\t" << (order.SUM1 ? order.SUM1->format(2) : QString()) << "\n";
    }
    return 0;
}

// The names r1 to r9 also appear in the other command files; the anonymous namespace keeps each
// file's objects separate.
Registration
    r4("search",
       "search --db FILE [--name TEXT] [--code TEXT] [--producer TEXT] [--sort 0|1] [--supplier K] [--index]",
       search);
Registration r5("order", "order --db FILE --price KEY --qty Q", order);
Registration r1("partner", "partner --db FILE add NAME | --key K get NAME | --key K set NAME [VALUE]",
                partner);
Registration
    r2("import-prices",
       "import-prices --db FILE --supplier K [--driver excel|calc] [--progress] [--dry-run [--limit N]] "
       "[--password-stdin] SPREADSHEET",
       importPrices);
Registration r3("prices", "prices --db FILE [--supplier K]", prices);
Registration r6("price-changes", "price-changes --db FILE --supplier K [--limit N] [--xlsx FILE]",
                priceChanges);
Registration r7("restore-prices", "restore-prices --db FILE --supplier K", restorePrices);
Registration r8("unconfirmed", "unconfirmed --db FILE", unconfirmed);
Registration r9("decide-import", "decide-import --db FILE --supplier K keep|reject", decideImport);

} // namespace
} // namespace kelbra::cli
