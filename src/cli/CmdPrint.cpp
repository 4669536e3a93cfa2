// print: a document's printed form as a PDF file, the form its editor would print.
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
    args.expectEnd();
    const std::optional<DocKind> kind = Document::kindOf(*ds, key);
    if (!kind)
        throw UserError(QStringLiteral("Документ не существует!"));
    // Opened as the editor opens it (with its history row); the form reads what is stored.
    auto doc = Document::open(*ds, *kind, key);
    printAndClose(*doc, [&pdf](StoreSession &s, int k) { writeDocumentPdf(s, k, pdf); });
    out() << pdf << "\n";
    return 0;
}

Registration r1("print", "print --db FILE --key K --pdf PATH", printCommand, true);

} // namespace
} // namespace kelbra::cli
