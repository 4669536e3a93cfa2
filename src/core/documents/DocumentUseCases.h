#pragma once
// The document commands that the editors and kelbra-cli both give, each one function that
// decides, writes and commits: the screens and the tool only supply what a person or a flag
// answers (where a form goes, which spreadsheet program, which customer) and show the outcome.
// Threading: UI thread (the store connection and the drivers are).
#include "documents/DocumentExport.h"
#include "documents/RequestImport.h"

#include <functional>
#include <optional>

namespace kelbra {

class Document;
class Interaction;
class SpreadsheetDriver;
class StoreSession;

// Where "Печать" sends the forms of the stored document with `key`: the editor's print dialog,
// the tool's PDF file. A failure it raises leaves the document open.
using PrintTarget = std::function<void(StoreSession &ds, int key)>;

// "Печать": the forms print what is stored, so a new document is saved first; then `print`
// runs, and the document is closed (saved with state Closed, held changes included) whether or
// not anything was printed: printed counts as sent.
void printAndClose(Document &doc, const PrintTarget &print);

// The program an export writes with, asked for after the document passed its checks; null when
// the person cancelled. The screen asks the person (and shows that work goes on), the tool takes
// its flag.
using ExportProgramChoice = std::function<SpreadsheetDriver *()>;

// "Экспорт": a document without a partner is refused first (MissingPartner, before any program
// is asked for or started), then exportDocument with the chosen program. No value when the
// choice was cancelled; nothing is written then.
std::optional<ExportResult> exportAndClose(Document &doc, const ExportProgramChoice &chooseProgram,
                                           Interaction *ui, const QString &outPath = QString());

// "Добавить строку вручную": a line of goods the customer asked for, typed by hand and not
// ordered (it is ordered later, or never). Written and committed at once, as an import's lines
// are, under the request's lock when the request is stored; the editor then shows it.
// "Не указано наименование!" without a name; amounts as checkLineAmounts; nothing is written
// on a refusal. Returns the line's key.
int addTypedRequestLine(Document &request, const QString &name, const QString &producer, Currency kol,
                        const std::optional<Currency> &cena);
// The same for the request with `requestKey` (stored unless it is a new one still in an editor),
// as kelbra-cli "request add" adds it.
int addTypedRequestLine(StoreSession &ds, int requestKey, const QString &name, const QString &producer,
                        Currency kol, const std::optional<Currency> &cena, bool stored = true);

// The customer a request's lines are imported for: the request's own partner; when it has none,
// `chosen` becomes it (held for the save of a new request, saved at once into a stored one, so
// that the stored columns and the lines belong to the same customer). MissingPartner when
// neither names one.
int adoptRequestPartner(Document &request, int chosen);

// "Импортировать" into a request as its editor or the tool holds it, for `partner` (whose columns
// `m` are; 0: the request's own): the customer settled by adoptRequestPartner, then
// importRequestFile for the request (under its lock when it is stored).
RequestImportResult importRequestLines(Document &request, int partner, const RequestMapping &m,
                                       const QString &file, SpreadsheetDriver &driver,
                                       const RequestProgress &progress = {});

} // namespace kelbra
