// print: a document's printed form as a PDF file, the form its editor would print, or a request's
// commercial offer (--form offer).
#include "CliStore.h"
#include "documents/Document.h"
#include "documents/DocumentUseCases.h"
#include "reports/DocumentReports.h"
#include "util/Errors.h"

namespace kelbra::cli {
namespace {

int printCommand(Args &args) {
    auto ds = openStore(args);
    const int key = intOption(args, QStringLiteral("key"));
    const QString pdf = args.required(QStringLiteral("pdf"));
    const QString form = args.option(QStringLiteral("form")).value_or(QStringLiteral("document"));
    args.expectEnd();
    if (form != QLatin1String("document") && form != QLatin1String("offer"))
        throw UsageError{QStringLiteral("--form: expected document or offer, not %1").arg(form)};
    const bool offer = form == QLatin1String("offer");
    const std::optional<DocKind> kind = Document::kindOf(*ds, key);
    if (!kind)
        throw UserError(QStringLiteral("Документ не существует!"));
    if (offer) {
        // An offer is a quote for the customer, not the request sent: the request stays open.
        writeDocumentPdf(*ds, key, pdf, true);
        out() << pdf << "\n";
        return 0;
    }
    // Opened as the editor opens it (with its history row); the form reads what is stored.
    auto doc = Document::open(*ds, *kind, key);
    printAndClose(*doc, [&pdf](StoreSession &s, int k) { writeDocumentPdf(s, k, pdf); });
    out() << pdf << "\n";
    return 0;
}

Registration r1("print", "print --db FILE --key K --pdf PATH [--form document|offer]", printCommand, true);

} // namespace
} // namespace kelbra::cli
