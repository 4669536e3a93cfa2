/*
 * Drives the built-in spreadsheet engine through the SpreadsheetDriver interface, for both reading
 * and writing workbooks. MO, Document and Sheet form a chain: the engine must exist before a
 * workbook can be opened, and a workbook must be opened before its sheet can be used. Reading goes
 * through openDocument or openForReading, with passwords tried per file by openForReadingAsking.
 * The cells are then handed out as SheetCells: either whole-workbook EngineSheetCells or
 * row-streamed StreamedXlsxCells. Writing creates a new workbook, sets texts, numbers, widths and
 * borders on Sheet, saves it as .xlsx and closes it without saving.
 */
#include "spreadsheet/BuiltInSpreadsheet.h"

#include "util/ErrorText.h"
#include "util/Interaction.h"

#include "spreadsheet/CellText.h"
#include "spreadsheet/OfficeCrypto.h"
#include "spreadsheet/SpreadsheetSettings.h"
#include "spreadsheet/XlReaders.h"

#include <QFileInfo>
#include <exception>

namespace kelbra {

BuiltInSpreadsheet::BuiltInSpreadsheet(QObject *owner) : ownerComponent(owner) {}

// When the settings switch the engine off, MO stays empty, and that emptiness alone makes the
// result false.
bool BuiltInSpreadsheet::createAndConnect(QObject *owner, std::unique_ptr<BuiltInSpreadsheet> &out) {
    auto driver = std::make_unique<BuiltInSpreadsheet>(owner);
    if (!SpreadsheetSettings::read().excelDisabled)
        driver->MO = xl::Application::create();
    if (driver->MO.isEmpty()) {
        out.reset();
        return false;
    }
    out = std::move(driver);
    return true;
}

bool BuiltInSpreadsheet::progLoaded() const {
    return !MO.isEmpty();
}

void BuiltInSpreadsheet::closeProg(bool flgSave) {
    // The document is closed first so that flgSave is honoured. Quitting the engine afterwards
    // would discard any open workbook unsaved.
    if (docLoaded())
        closeDocument(flgSave);
    if (progLoaded()) {
        MO.Quit();
        MO = xl::Application();
    }
}

bool BuiltInSpreadsheet::docLoaded() const {
    return !Document.isEmpty();
}

void BuiltInSpreadsheet::closeDocument(bool flgSave) {
    if (!docLoaded())
        return;
    // Document and Sheet are emptied before close runs, so a throwing close still leaves the
    // driver with no document loaded.
    xl::Workbook doc = Document;
    Document = xl::Workbook();
    Sheet = xl::Worksheet();
    doc.close(flgSave);
}

void BuiltInSpreadsheet::setVisible(bool flgVisible) {
    if (docLoaded())
        MO.setVisible(flgVisible);
}

void BuiltInSpreadsheet::disconnect() {
    forgetPassword();
    if (!MO.isEmpty())
        MO.Quit();
    MO = xl::Application();
}

void BuiltInSpreadsheet::setFilePassword(const QString &file, const QString &password) {
    // Clears the earlier password first, so only one file's password is ever held at a time.
    forgetPassword();
    m_passwordFile = file;
    m_password = password;
}

void BuiltInSpreadsheet::forgetPassword() {
    // Overwrites this string's characters before emptying it, so the password text does not linger
    // in its buffer.
    m_password.fill(QChar(u'\0'));
    m_password.clear();
    m_passwordFile.clear();
}

bool BuiltInSpreadsheet::openDocument(const QString &FileName) {
    // Both results are reset on every call. An early false for an empty name or a missing engine
    // therefore leaves OpenError empty and OpenNeedsPassword false.
    OpenError.clear();
    OpenNeedsPassword = false;
    if (FileName.isEmpty() || MO.isEmpty())
        return false;
    try {
        // The stored password is sent only when the file name matches exactly; every other file is
        // opened with an empty password.
        Document = MO.Workbooks().add(FileName, FileName == m_passwordFile ? m_password : QString());
        getActiveSheet();
        return true;
    } catch (const xl::PasswordRequired &e) {
        OpenNeedsPassword = true;
        OpenError = errorText(e);
        return false;
    } catch (const std::exception &e) {
        OpenError = errorText(e);
        return false;
    }
}

bool openForReadingAsking(SpreadsheetDriver &driver, const QString &file, Interaction &ui, QString &why,
                          bool &cancelled) {
    cancelled = false;
    // Stays false on the first pass. "Неверный пароль" is therefore shown only when a password was
    // already supplied and the file still needs one.
    bool wrong = false;
    for (;;) {
        why.clear();
        if (driver.openForReading(file, why))
            return true;
        // Failures other than a missing or wrong password end the loop without asking anything.
        if (!driver.openNeedsPassword())
            return false;
        if (wrong)
            ui.error(QStringLiteral("Неверный пароль"));
        QString password;
        if (!ui.inputPassword(QFileInfo(file).fileName(), why + QStringLiteral("\rПароль:"), password)) {
            cancelled = true;
            return false;
        }
        driver.setFilePassword(file, password);
        // The driver now holds its own copy, so the local one is overwritten before the next pass.
        password.fill(QChar(u'\0'));
        wrong = true;
    }
}

bool BuiltInSpreadsheet::createDocument() {
    // MO must be loaded for this to work; newDocument checks progLoaded before calling it.
    Document = MO.Workbooks().add();
    getActiveSheet();
    return docLoaded();
}

void BuiltInSpreadsheet::getActiveSheet() {
    Document = MO.activeWorkbook();
    Sheet = Document.activeSheet();
}

namespace {

class EngineSheetCells : public SheetCells {
public:
    explicit EngineSheetCells(xl::Worksheet s) : m_sheet(std::move(s)) {}
    // Delegates to excelCellText, so reading from the engine and reading streamed produce the same
    // cell texts.
    QString cellText(int row, int col) override { return excelCellText(m_sheet, row, col); }
    int lastUsedRow() override { return m_sheet.lastRow(); }

private:
    xl::Worksheet m_sheet;
};

// The same texts as EngineSheetCells, read row by row from the file instead of from the whole
// workbook in memory.
class StreamedXlsxCells : public SheetCells {
public:
    StreamedXlsxCells(const QString &file, xl::XlsxRowStream::Check check) : m_rows(file, check) {}
    QString cellText(int row, int col) override { return m_rows.text(row, col); }
    void finishReading() override { m_rows.finish(); }

private:
    xl::XlsxRowStream m_rows;
};

// A file whose kind cannot be determined counts as not .xlsx, which makes streamFirstSheet return
// null.
bool isXlsx(const QString &file) {
    try {
        return xl::workbookKind(file) == xl::WorkbookKind::Xlsx;
    } catch (const std::exception &) {
        return false; // the engine's open fails on it as well, and says so the usual way
    }
}

} // namespace

bool BuiltInSpreadsheet::openForReading(const QString &file, QString &why) {
    const bool opened = openDocument(file);
    why = OpenError;
    return opened;
}

std::unique_ptr<SheetCells> BuiltInSpreadsheet::activeSheet() {
    getActiveSheet();
    return std::make_unique<EngineSheetCells>(Sheet);
}

std::unique_ptr<SheetCells> BuiltInSpreadsheet::streamFirstSheet(const QString &file, bool checkAlongside) {
    // Returns null both when no engine is running and when the file is not .xlsx.
    if (!progLoaded() || !isXlsx(file))
        return nullptr;
    return std::make_unique<StreamedXlsxCells>(file, checkAlongside ? xl::XlsxRowStream::Check::Alongside
                                                                    : xl::XlsxRowStream::Check::First);
}

std::unique_ptr<SheetCells> BuiltInSpreadsheet::firstSheet() {
    // Worksheets are numbered from 1, so this is the workbook's first sheet.
    return std::make_unique<EngineSheetCells>(Document.worksheets(1));
}

void BuiltInSpreadsheet::setSheetName(const QString &name) {
    Sheet.setName(name);
}

void BuiltInSpreadsheet::writeText(int row, int col, const QString &text, bool asText) {
    xl::Range cell = Sheet.cells(row, col);
    // The "@" number format makes the engine keep the value as text, so entries such as "007" keep
    // their leading zeros.
    if (asText)
        cell.setNumberFormat(QStringLiteral("@"));
    cell.setValue(text);
}

void BuiltInSpreadsheet::writeNumber(int row, int col, double value) {
    Sheet.cells(row, col).setValue(value);
}

void BuiltInSpreadsheet::setColumnWidth(int col, double width) {
    Sheet.Columns(col).setColumnWidth(width);
}

void BuiltInSpreadsheet::drawBorders(int top, int left, int bottom, int right, BorderEdges edges,
                                     BorderWeight weight) {
    const int w = weight == BorderWeight::Thick ? xl::xlThick : xl::xlThin;
    // Any edge other than Top or Bottom is passed as 0.
    const int edge = edges == BorderEdges::Top      ? xl::xlEdgeTop
                     : edges == BorderEdges::Bottom ? xl::xlEdgeBottom
                                                    : 0;
    // Every cell in the rectangle gets its own line on the chosen edge. For example, top 2 to
    // bottom 3 and left 1 to right 2 gives four cells with separate lines.
    for (int row = top; row <= bottom; ++row)
        for (int col = left; col <= right; ++col)
            Sheet.cells(row, col).borders(edge).setWeight(w);
}

void BuiltInSpreadsheet::saveWrittenDocument(const QString &path) {
    // Saved in the Open XML workbook format, which matches the ".xlsx" reported by documentSuffix.
    Document.saveAs(path, xl::xlOpenXMLWorkbook);
}

void BuiltInSpreadsheet::closeWrittenDocument() {
    try {
        // A failing close is swallowed, because closeDocument has already emptied Document and
        // Sheet before it ran.
        closeDocument(false);
    } catch (const std::exception &) {
        // closeDocument has let the workbook go already; there is nothing left to undo
    }
}

} // namespace kelbra
