#pragma once
// A supplier order or a customer request written into a new spreadsheet. The four exports (two
// kinds, two programs) are one plan: what goes into which cell, which columns, widths, lines and
// where the file goes are data built here from the document and the options, and one routine
// writes any plan through the common driver interface. The plan is built first, so that a store
// that cannot be read fails before the program is asked for a document.
// Threading: UI thread (the store connection and the drivers are).
#include "documents/DocumentData.h"
#include "spreadsheet/SpreadsheetDriver.h"
#include "util/Currency.h"

#include <QString>
#include <QStringList>
#include <QVariant>
#include <vector>

namespace kelbra {

class Document;
class Interaction;
class StoreSession;

// Whose layout a plan follows: the built-in engine's (.xlsx: title rows 1..3, headers in row 5)
// or Calc's (.ods: a blank row 2, headers in row 6).
enum class ExportProgram { BuiltIn, Calc };
ExportProgram exportProgramOf(const SpreadsheetDriver &driver);

// The option switches an export reads, all at once.
struct ExportOptions {
    bool useProducer = true;
    QStringList orderColumns; // option captions of the order columns switched on
    bool autoSave = false;
    QString autoSaveFolder; // as stored; empty means the program folder's "Export"
};
ExportOptions readExportOptions(StoreSession &ds);

struct ExportCell {
    int row = 0, col = 0;
    QVariant value;      // QString, int (line numbers) or double
    bool asText = false; // formatted as text before writing (codes)
};

struct ExportBorder {
    int top = 0, left = 0, bottom = 0, right = 0;
    BorderEdges edges = BorderEdges::All;
    BorderWeight weight = BorderWeight::Thin;
};

struct ExportPlan {
    ExportProgram program = ExportProgram::BuiltIn;
    QString sheetName; // empty: the first sheet keeps its name
    std::vector<ExportCell> cells;
    std::vector<std::pair<int, double>> columnWidths; // column, width in the program's unit
    std::vector<ExportBorder> borders;
    QStringList headers;
    int headerRow = 0, firstLineRow = 0, lineCount = 0;
    int totalRow = 0; // 0: no total written
    Currency total;   // the sum of the line amounts as written
    // Automatic saving (orders with the option on): the folder and the file name, ":" and "\"
    // already blanked.
    bool autoSave = false;
    QString saveFolder;
    QString fileName; // also the name a shown document is offered under

    const ExportCell *cellAt(int row, int col) const;
};

// The owner card as one line: the name, then each filled piece with its label.
QString ownerLine(const OwnerCard &owner);
// The partner as the party line shows it: the name shown, and "; Адрес: <address> тел.<phone>"
// with the pieces its card has.
QString partnerLine(const QString &shownName, const PartnerCard &card);
// "<partner> от <owner> Заказ № <num> от dd.mm.yyyy<suffix>" with ":", "\" and "/" blanked.
QString exportFileName(const QString &partnerName, const QString &ownerName, const QString &number,
                       const QDate &date, const QString &suffix);

// The plan of `doc` as it is held now (lines in the editor's order, changes not yet saved
// included). Reads the owner and partner cards, in one snapshot.
ExportPlan buildExportPlan(Document &doc, ExportProgram program, const ExportOptions &options);

// Writes the plan through the driver into a new document and saves it to `path`; the document
// is closed afterwards, also on failure. "Не могу создать документ. :(" when the program gives
// no document; a program's failure is raised with its message.
void writeExportPlan(const ExportPlan &plan, SpreadsheetDriver &driver, const QString &path);

struct ExportResult {
    QString path; // the written file
    bool autoSaved = false;
    QString message; // the report of an automatic saving, empty otherwise
};

// A document without a partner could not be closed after an export: MissingPartner, said before
// any spreadsheet is made, as its save would say it.
void checkExportable(const Document &doc);

// "Экспорт" of an editor (exportAndClose asks for the program first). A document without a
// partner is refused first (checkExportable). `outPath` given: the file goes there. Otherwise an
// order with automatic saving goes into the option's folder (which must exist) and the report is
// shown through `ui`; any other document is written into a fresh folder under the system's
// temporary folder, under the plan's file name, for the caller to show in the sheet viewer, from
// which the user saves it. After the file is written the document is closed (state 1) and saved,
// as a printed one.
// Any failure before that raises a UserError in Russian and changes nothing in the store (a
// partly written file is removed); a failure of that last save is raised as the save raises it,
// the spreadsheet then being written already.
ExportResult exportDocument(Document &doc, SpreadsheetDriver &driver, Interaction *ui,
                            const QString &outPath = QString());

} // namespace kelbra
