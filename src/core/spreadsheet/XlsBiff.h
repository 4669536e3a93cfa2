#pragma once
// What freexl leaves out of an .xls: formula results (it skips FORMULA records), boolean and
// error cells (BOOLERR), and the workbook's selected tab (WINDOW1). These are read here from
// the BIFF8 records of the file's Workbook stream and laid over freexl's cells.
#include "spreadsheet/XlCellStore.h"

#include <QByteArray>
#include <QString>

namespace kelbra::xl {

// The "Workbook" (or "Book") stream of an OLE compound file; empty when the file is no such
// container or the stream cannot be followed.
QByteArray compoundFileStream(const QByteArray &file, const QString &name);
// Whether the file holds a workbook stream ("Workbook" or "Book") as long as its directory
// says, in a directory whose entries are well formed: a cut or damaged .xls fails here before
// another program (or freexl) reads what it can of it.
bool compoundFileComplete(const QByteArray &file);

// Fills the cells still empty in `book` with formula results, booleans and errors of the
// BIFF8 stream, and sets the active sheet. Sheets are matched by name. Damaged records are
// skipped; nothing here throws.
void addBiffCells(const QByteArray &workbookStream, WorkbookData &book);

} // namespace kelbra::xl
