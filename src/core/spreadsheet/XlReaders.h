#pragma once
// Readers of the built-in engine. Each reads the whole workbook into memory and lets the file
// go at once, so a file opened as a template is never locked or changed. .xlsx and .ods are
// streamed (zip entry -> XML tokens -> cells) and never built into a document tree.
// XlsxRowStream is the exception for readers that go down one sheet: it keeps one row.
#include "spreadsheet/SpreadsheetError.h"
#include "spreadsheet/XlCellStore.h"

#include <exception>
#include <memory>

class QIODevice;

namespace kelbra::xl {

// The rows of an .xlsx sheet came out of order while it was read row by row: what was read may
// lack cells, read the file again with its check first.
class SheetRowsOutOfOrder : public std::exception {
public:
    const char *what() const noexcept override { return "sheet rows out of order"; }
};

// What the check of a streamed .xlsx found, with the engine's own message: the file is one the
// engine refuses to open.
class SheetCheckFailed : public SpreadsheetError {
public:
    using SpreadsheetError::SpreadsheetError;
};

// Chooses the reader by the file's content (zip with xl/workbook.xml, zip with content.xml,
// OLE compound file: an .xls, or an .xlsx encrypted with a password), and takes a .csv or .txt
// that is none of these for a text table. Throws SpreadsheetError naming the file when it is
// missing, of an unknown kind or damaged; for a format the engine does not read but knows (.xlsb,
// Numbers, Lotus, dBase, HTML or XML saved as .xls) the message names that format;
// PasswordRequired (OfficeCrypto.h) when it is encrypted and neither `password` nor, when
// `password` is empty, Excel's built-in one opens it. The password is only used, never kept.
std::unique_ptr<WorkbookData> readWorkbook(const QString &path, const QString &password = {});

// EncryptedXlsx: an OLE file with the streams "EncryptionInfo" and "EncryptedPackage".
enum class WorkbookKind { Xlsx, Ods, Xls, EncryptedXlsx, Text };
// The content test readWorkbook chooses its reader by; throws as readWorkbook does for a file
// that is missing, unreadable or of an unknown kind.
WorkbookKind workbookKind(const QString &path);

// What readDelimitedText found in a text file: the encoding (a name QStringDecoder knows:
// UTF-8, UTF-16LE/BE, windows-1251, IBM866, KOI8-R), the separator and the widest row.
struct TextLayout {
    QByteArray encoding;
    QChar separator;
    int columns = 0;
};
// A text table (.csv, .txt) as one sheet named after the file, its rows and fields as cells
// A1, B1, ...; the separator (; tab ,) and the encoding are found from the content. A field in
// Russian or plain number notation is a Number cell; codes with leading zeros, more than 15
// digits and dates stay text. Throws SpreadsheetError for a binary file, a quote left open
// and the limits of InputLimits.h.
std::unique_ptr<WorkbookData> readDelimitedText(const QString &path, TextLayout *layout = nullptr);

// With `device`, the package is read from it and `path` only names it in messages.
std::unique_ptr<WorkbookData> readXlsx(const QString &path, QIODevice *device = nullptr);
// Decrypts the package in memory and reads it as readXlsx does.
std::unique_ptr<WorkbookData> readEncryptedXlsx(const QString &path, const QString &password);
std::unique_ptr<WorkbookData> readOds(const QString &path);
std::unique_ptr<WorkbookData> readXls(const QString &path, const QString &password = {});

// The active sheet of an .xlsx read row by row, for a reader that goes down the rows (and may
// start again from the top): text(row, col) is what Worksheet::cells(row, col).Text() gives for
// the same file opened by the engine. Memory holds one row of cells and the file's shared-string
// table, whatever the number of rows; the file stays open until the stream is destroyed.
class XlsxRowStream {
public:
    // Every sheet is checked the way readXlsx does. First: before any row is handed out, so a
    // file the engine refuses throws the same SpreadsheetError here. Alongside: on a thread of
    // its own while the rows are read (the file read twice at once, on two cores); finish()
    // then tells what it found, and text() throws it as soon as it is known.
    enum class Check { First, Alongside };
    explicit XlsxRowStream(const QString &path, Check check = Check::First);
    ~XlsxRowStream();
    XlsxRowStream(const XlsxRowStream &) = delete;
    XlsxRowStream &operator=(const XlsxRowStream &) = delete;

    // A later row reads on in the sheet; an earlier one restarts it from the top. Throws for
    // a position outside the sheet as cells does.
    QString text(int row, int col);
    // With the check alongside: waits for it and throws what the check first would have
    // thrown (as SheetCheckFailed; a damage the reading meets itself waits for the check and
    // is told the same way), or SheetRowsOutOfOrder when the active sheet's rows were not in order (which the
    // check first handles by keeping the sheet whole: read it again that way). Nothing with the
    // check first.
    void finish();

private:
    class Impl;
    std::unique_ptr<Impl> d;
};

// Checks a file before it is handed to LibreOffice, which opens a damaged file as far as it
// goes: not empty; a zip package whole and within the inflation limits; an OLE workbook with
// its workbook stream complete (or an encrypted .xlsx with both its streams). Throws a SpreadsheetError
// naming the file and the damage.
void checkFileForOffice(const QString &path);

// Position of an A1-style reference ("BC12" -> row 12, column 55); false when malformed.
bool parseCellReference(QStringView ref, int &row, int &col);

} // namespace kelbra::xl
