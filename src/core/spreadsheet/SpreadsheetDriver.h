#pragma once
// The one face the callers use of a spreadsheet program: the built-in engine
// (BuiltInSpreadsheet) and LibreOffice Calc (CalcSpreadsheet) both offer it, so code that reads
// a price list does not care which program the user chose. UI thread only, as the drivers.
#include <QString>
#include <memory>

namespace kelbra {

// One sheet of an open document; rows and columns from 1.
class SheetCells {
public:
    virtual ~SheetCells() = default;
    // The cell's text as read (not unquoted).
    virtual QString cellText(int row, int col) = 0;
    // The displayed text the expiry date is taken from (Calc: getString).
    virtual QString displayText(int row, int col) { return cellText(row, col); }
};

class SpreadsheetDriver {
public:
    virtual ~SpreadsheetDriver() = default;
    virtual bool programLoaded() const = 0;
    virtual bool documentLoaded() const = 0;
    // Opens the file for reading; false with the program's reason in `why` when it cannot.
    virtual bool openForReading(const QString &file, QString &why) = 0;
    // The active sheet of the open document.
    virtual std::unique_ptr<SheetCells> activeSheet() = 0;
    // Closes a document opened for reading, unchanged.
    virtual void closeReadDocument() = 0;
    // The file's first sheet read row by row straight from the file, without opening a
    // document, where the program can (the built-in engine and .xlsx); null otherwise.
    virtual std::unique_ptr<SheetCells> streamFirstSheet(const QString & /*file*/) { return nullptr; }
};

} // namespace kelbra
