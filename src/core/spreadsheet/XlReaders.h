#pragma once
// Readers of the built-in engine. Each reads the whole workbook into memory and lets the file
// go at once, so a file opened as a template is never locked or changed. .xlsx and .ods are
// streamed (zip entry -> XML tokens -> cells) and never built into a document tree.
// XlsxRowStream is the exception for readers that go down one sheet: it keeps one row.
#include "spreadsheet/XlCellStore.h"

#include <memory>

namespace kelbra::xl {

// Chooses the reader by the file's content (zip with xl/workbook.xml, zip with content.xml,
// OLE compound file). Throws SpreadsheetError naming the file when it is missing, of an unknown
// kind or damaged.
std::unique_ptr<WorkbookData> readWorkbook(const QString &path);

enum class WorkbookKind { Xlsx, Ods, Xls };
// The content test readWorkbook chooses its reader by; throws as readWorkbook does for a file
// that is missing, unreadable or of an unknown kind.
WorkbookKind workbookKind(const QString &path);

std::unique_ptr<WorkbookData> readXlsx(const QString &path);
std::unique_ptr<WorkbookData> readOds(const QString &path);
std::unique_ptr<WorkbookData> readXls(const QString &path);

// The active sheet of an .xlsx read row by row, for a reader that goes down the rows (and may
// start again from the top): text(row, col) is what Worksheet::cells(row, col).Text() gives for
// the same file opened by the engine. Memory holds one row of cells and the file's shared-string
// table, whatever the number of rows; the file stays open until the stream is destroyed.
class XlsxRowStream {
public:
    // Reads the workbook's parts and checks every sheet the way readXlsx does, so a file the
    // engine refuses throws the same SpreadsheetError here, before any row is handed out.
    explicit XlsxRowStream(const QString &path);
    ~XlsxRowStream();
    XlsxRowStream(const XlsxRowStream &) = delete;
    XlsxRowStream &operator=(const XlsxRowStream &) = delete;

    // A later row reads on in the sheet; an earlier one restarts it from the top. Throws for
    // a position outside the sheet as cells does.
    QString text(int row, int col);

private:
    class Impl;
    std::unique_ptr<Impl> d;
};

// Checks a file before it is handed to LibreOffice, which opens a damaged file as far as it
// goes: not empty; a zip package whole and within the inflation limits; an OLE workbook with
// its workbook stream complete. Throws a SpreadsheetError naming the file and the damage.
void checkFileForOffice(const QString &path);

// Position of an A1-style reference ("BC12" -> row 12, column 55); false when malformed.
bool parseCellReference(QStringView ref, int &row, int &col);

} // namespace kelbra::xl
