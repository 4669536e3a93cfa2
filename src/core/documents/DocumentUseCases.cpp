/*
 * Carries out the document commands for both the editors and the command-line tool: printing,
 * export, hand-typed request lines, settling a request's customer and importing request lines.
 * Each function takes a Document or a StoreSession and hands the work to the document module or
 * the request import, with an optional callback for what a person or a flag decides. The Document
 * overloads decide whether the request is already stored from its editor state: anything but
 * Insert counts as stored.
 */
#include "documents/DocumentUseCases.h"

#include "documents/Document.h"
#include "util/Errors.h"

namespace kelbra {

void printAndClose(Document &doc, const PrintTarget &print) {
    // The forms read the store: a new document goes there first.
    if (doc.state() == EditorState::Insert)
        doc.save();
    // When `print` throws, the exception leaves before markClosed, so the document stays open; a
    // new one has been saved by then.
    if (print)
        print(doc.session(), doc.key());
    doc.markClosed();
}

std::optional<ExportResult> exportAndClose(Document &doc, const ExportProgramChoice &chooseProgram,
                                           Interaction *ui, const QString &outPath) {
    // The checks come before the chooser is called, so a refused document never starts a
    // spreadsheet program.
    checkExportable(doc);
    SpreadsheetDriver *driver = chooseProgram ? chooseProgram() : nullptr;
    if (!driver)
        return std::nullopt;
    return exportDocument(doc, *driver, ui, outPath);
}

int addTypedRequestLine(StoreSession &ds, int requestKey, const QString &name, const QString &producer,
                        Currency kol, const std::optional<Currency> &cena, bool stored) {
    const QString typed = name.trimmed();
    // The name is checked after trimming, so a name of only blanks is refused and nothing reaches
    // addDocumentLine.
    if (typed.isEmpty())
        throw UserError(QStringLiteral("Не указано наименование!"));
    return addDocumentLine(ds, requestKey, typed, producer.trimmed(), kol, cena, stored);
}

int addTypedRequestLine(Document &request, const QString &name, const QString &producer, Currency kol,
                        const std::optional<Currency> &cena) {
    return addTypedRequestLine(request.session(), request.key(), name, producer, kol, cena,
                               request.state() != EditorState::Insert);
}

int adoptRequestPartner(Document &request, int chosen) {
    // A request that already has a partner keeps it; `chosen` is ignored then.
    if (request.partner() != 0)
        return request.partner();
    if (chosen == 0)
        throw MissingPartner();
    if (request.state() == EditorState::Insert) {
        request.setPartner(chosen);
        return chosen;
    }
    // A viewed request must enter correction before its partner can change. A request already in
    // correction is changed and saved directly.
    if (request.state() == EditorState::Viewing)
        request.beginCorrection();
    request.setPartner(chosen);
    request.save();
    return chosen;
}

RequestImportResult importRequestLines(Document &request, int partner, const RequestMapping &m,
                                       const QString &file, SpreadsheetDriver &driver,
                                       const RequestProgress &progress) {
    // The columns are `partner`'s, and so is what the import stores: the request's own partner
    // is taken only when none was named.
    const int adopted = adoptRequestPartner(request, partner);
    // An explicit `partner` wins over the request's own. With the request's partner 7 and
    // `partner` 12, the request keeps 7 but the lines and stored columns are 12's.
    const int customer = partner != 0 ? partner : adopted;
    return importRequestFile(request.session(), request.key(), customer, m, file, driver, progress,
                             request.state() != EditorState::Insert);
}

} // namespace kelbra
