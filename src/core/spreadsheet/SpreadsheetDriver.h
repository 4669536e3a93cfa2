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
    // The last row of the used area where the program knows it without reading on; -1 when it
    // does not (a reader then stops by its own rule).
    virtual int lastUsedRow() { return -1; }
    // Called once the reader has read all it means to: throws what a check of the file made
    // while it was read found (a sheet streamed with its check alongside); nothing otherwise.
    virtual void finishReading() {}
};

// Where a block gets its lines: the built-in engine draws the edge on every cell of the block,
// Calc on the block as a whole (all four sides give a frame).
enum class BorderEdges { Top, Bottom, All };
enum class BorderWeight { Thin, Thick };

class SpreadsheetDriver {
public:
    virtual ~SpreadsheetDriver() = default;
    virtual bool programLoaded() const = 0;
    virtual bool documentLoaded() const = 0;
    // Opens the file for reading; false with the program's reason in `why` when it cannot.
    virtual bool openForReading(const QString &file, QString &why) = 0;
    // After an openForReading that failed: whether the file is protected by a password other
    // than the one tried (the built-in engine; Calc asks for passwords itself or fails).
    virtual bool openNeedsPassword() const { return false; }
    // The password a person gave for `file`: the opens of that file use it (an import opens
    // the file again) until another file's password is given or the program is let go. It is
    // held in memory only, never written or logged.
    virtual void setFilePassword(const QString & /*file*/, const QString & /*password*/) {}
    // The active sheet of the open document.
    virtual std::unique_ptr<SheetCells> activeSheet() = 0;
    // Closes a document opened for reading, unchanged.
    virtual void closeReadDocument() = 0;
    // The file's active sheet read row by row straight from the file, without opening a
    // document, where the program can (the built-in engine and .xlsx); null otherwise. The file
    // is checked whole first, or with `checkAlongside` while the rows are read (finishReading
    // tells what the check found; xl::SheetRowsOutOfOrder: stream it again checked first).
    virtual std::unique_ptr<SheetCells> streamFirstSheet(const QString & /*file*/, bool /*checkAlongside*/) {
        return nullptr;
    }
    // The first sheet of the open document, whichever sheet is active.
    virtual std::unique_ptr<SheetCells> firstSheet() = 0;

    // --- writing a new document (the exports); rows and columns from 1 ---
    // A new empty document whose first sheet the writes below go to; false when the program
    // gives none.
    virtual bool newDocument() = 0;
    // What the program writes: ".xlsx" or ".ods".
    virtual QString documentSuffix() const = 0;
    virtual void setSheetName(const QString &name) = 0;
    // `asText`: the cell is formatted as text before the text is written, so that a code such as
    // "007" or "1E5" stays what it is when the user edits it.
    virtual void writeText(int row, int col, const QString &text, bool asText = false) = 0;
    virtual void writeNumber(int row, int col, double value) = 0;
    // In the program's own unit: characters of the standard font (built-in), 1/100 mm (Calc).
    virtual void setColumnWidth(int col, double width) = 0;
    virtual void drawBorders(int top, int left, int bottom, int right, BorderEdges edges,
                             BorderWeight weight) = 0;
    // Saves the written document under `path` in the program's format, replacing a file there;
    // the document stays open. Throws SpreadsheetError with the program's reason.
    virtual void saveWrittenDocument(const QString &path) = 0;
    // Closes the written document without saving it again; never throws.
    virtual void closeWrittenDocument() = 0;
};

} // namespace kelbra
