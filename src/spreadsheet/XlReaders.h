#pragma once
// Readers of the built-in engine. Each reads the whole workbook into memory and lets the file
// go at once, so a file opened as a template is never locked or changed. .xlsx and .ods are
// streamed (zip entry -> XML tokens -> cells) and never built into a document tree.
#include "spreadsheet/XlCellStore.h"

#include <memory>

namespace kelbra::xl {

// Chooses the reader by the file's content (zip with xl/workbook.xml, zip with content.xml,
// OLE compound file). Throws SpreadsheetError naming the file when it is missing, of an unknown
// kind or damaged.
std::unique_ptr<WorkbookData> readWorkbook(const QString &path);

std::unique_ptr<WorkbookData> readXlsx(const QString &path);
std::unique_ptr<WorkbookData> readOds(const QString &path);
std::unique_ptr<WorkbookData> readXls(const QString &path);

// Position of an A1-style reference ("BC12" -> row 12, column 55); false when malformed.
bool parseCellReference(QStringView ref, int &row, int &col);

} // namespace kelbra::xl
