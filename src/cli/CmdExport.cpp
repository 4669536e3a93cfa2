// Documents out to spreadsheets and customer requests in from them: export, import-request.
#include "CliInteraction.h"
#include "CliStore.h"
#include "documents/Document.h"
#include "documents/DocumentUseCases.h"
#include "spreadsheet/SpreadsheetProgram.h"
#include "util/Errors.h"

namespace kelbra::cli {
namespace {

// Holds at most the one driver that connectDriver creates; chosen() passes both pointers, one of
// them null, to chosenDriver and returns the driver it picks. It is used only after connectDriver
// has succeeded.
struct Drivers {
    std::unique_ptr<BuiltInSpreadsheet> excel;
    std::unique_ptr<CalcSpreadsheet> calc;
    SpreadsheetDriver &chosen() { return *chosenDriver(excel.get(), calc.get()); }
};

// A known driver that cannot be created is a KelbraError; an unknown name is a usage error.
void connectDriver(const QString &name, Drivers &d) {
    if (name == QLatin1String("excel")) {
        if (!BuiltInSpreadsheet::createAndConnect(nullptr, d.excel))
            throw KelbraError(QStringLiteral("The built-in spreadsheet engine is switched off"));
    } else if (name == QLatin1String("calc")) {
        if (!CalcSpreadsheet::createAndConnect(nullptr, d.calc))
            throw KelbraError(QStringLiteral("LibreOffice Calc is not available"));
    } else {
        throw UsageError{QStringLiteral("--driver: excel or calc, not %1").arg(name)};
    }
}

// Exports one document through the chosen spreadsheet driver and prints the path that
// exportAndClose reports.
int exportCommand(Args &args) {
    auto ds = openStore(args);
    const int key = intOption(args, QStringLiteral("key"));
    const QString driver = args.required(QStringLiteral("driver"));
    const QString outPath = args.option(QStringLiteral("out")).value_or(QString());
    args.expectEnd();
    const std::optional<DocKind> kind = Document::kindOf(*ds, key);
    if (!kind)
        throw UserError(QStringLiteral("Документ не существует!"));
    // A request needs --out, and this is checked before any driver is started.
    if (*kind == DocKind::CustomerRequest && outPath.isEmpty())
        throw UsageError{QStringLiteral("export of a request needs --out PATH (requests are never saved "
                                        "automatically)")};
    Drivers d;
    connectDriver(driver, d);
    auto doc = Document::open(*ds, *kind, key);
    CliInteraction ui;
    // The driver is handed over as a callback, so exportAndClose gets it only when it asks. An
    // empty result ends the command with exit status 1.
    const std::optional<ExportResult> r = exportAndClose(
        *doc, [&d] { return &d.chosen(); }, &ui, outPath);
    if (!r)
        return 1;
    out() << r->path << "\n";
    return 0;
}

int importRequestCommand(Args &args) {
    auto ds = openStore(args);
    const int key = intOption(args, QStringLiteral("key"));
    const QString driver = args.option(QStringLiteral("driver")).value_or(QStringLiteral("excel"));
    const std::optional<QString> partnerText = args.option(QStringLiteral("partner"));
    const QString file = args.positional(QStringLiteral("SPREADSHEET"));
    args.expectEnd();
    // 0 stands for "no --partner"; the request's own partner then applies.
    int chosenPartner = 0;
    if (partnerText) {
        bool ok = false;
        chosenPartner = partnerText->toInt(&ok);
        if (!ok)
            throw UsageError{QStringLiteral("--partner: a number is needed, not %1").arg(*partnerText)};
    }
    if (Document::kindOf(*ds, key) != DocKind::CustomerRequest)
        throw UserError(QStringLiteral("Заявка %1 не существует!").arg(key));
    Drivers d;
    connectDriver(driver, d);
    auto doc = Document::open(*ds, DocKind::CustomerRequest, key);
    // With no partner on the request and none given, there would be no partner to read the file
    // for.
    if (doc->partner() == 0 && chosenPartner == 0)
        throw UsageError{QStringLiteral("the request has no partner: give --partner P")};
    // The customer is settled first: its stored columns are what the file is read with.
    const int partner = adoptRequestPartner(*doc, chosenPartner);
    // The mapping is loaded for the partner that adoptRequestPartner settled. lines and lineKeys
    // are read in step by index, so each printed line holds the new key, the name, the producer
    // and the quantity with four decimals.
    const RequestImportResult r =
        importRequestLines(*doc, partner, loadRequestMapping(*ds, partner), file, d.chosen());
    for (int i = 0; i < r.lineKeys.size(); ++i) {
        const RequestLine &l = r.lines[size_t(i)];
        out() << r.lineKeys[i] << "\t" << field(l.name) << "\t" << field(l.producer) << "\t"
              << l.kol.format(4) << "\n";
    }
    return 0;
}

Registration r1("export", "export --db FILE --key K --driver excel|calc [--out PATH]", exportCommand);
Registration r2("import-request",
                "import-request --db FILE --key K [--driver excel|calc] [--partner P] SPREADSHEET",
                importRequestCommand);

} // namespace
} // namespace kelbra::cli
