/*
 * Wraps an Excel automation application (MO) together with one workbook and its active sheet.
 * CreateAndConnect is the shown place that fills MO, and it leaves MO empty when settings disable
 * Excel. Documents come from MO.Workbooks() and are then re-read as MO's active workbook and
 * sheet.
 */
#include "spreadsheet/uMicrosoftExcel.h"

#include "util/ErrorText.h"

#include "spreadsheet/SpreadsheetSettings.h"

#include <exception>

namespace kelbra {

TMicrosoftExcel::TMicrosoftExcel(QObject *owner) : OwnerComponent(owner) {}

// On failure, out is reset, so the caller never keeps an earlier driver.
bool TMicrosoftExcel::CreateAndConnect(QObject *owner, std::unique_ptr<TMicrosoftExcel> &out) {
    auto driver = std::make_unique<TMicrosoftExcel>(owner);
    if (!SpreadsheetSettings::read().excelDisabled)
        driver->MO = xl::Application::create();
    if (driver->MO.isEmpty()) {
        out.reset();
        return false;
    }
    out = std::move(driver);
    return true;
}

bool TMicrosoftExcel::ProgLoaded() const { return !MO.isEmpty(); }

void TMicrosoftExcel::CloseProg(bool flgSave) {
    if (DocLoaded())
        CloseDocument(flgSave);
    if (ProgLoaded()) {
        // Quit runs before MO is replaced by an empty handle, which is what ProgLoaded tests.
        MO.Quit();
        MO = xl::Application();
    }
}

bool TMicrosoftExcel::DocLoaded() const { return !Document.isEmpty(); }

void TMicrosoftExcel::CloseDocument(bool flgSave) {
    if (!DocLoaded())
        return;
    // The fields are cleared before Close, so a Close that throws leaves no handle to a closed
    // workbook.
    xl::Workbook doc = Document;
    Document = xl::Workbook();
    Sheet = xl::Worksheet();
    doc.Close(flgSave);
}

void TMicrosoftExcel::SetVisible(bool flgVisible) {
    if (DocLoaded())
        MO.setVisible(flgVisible);
}

void TMicrosoftExcel::Disconnect() {
    if (!MO.isEmpty())
        MO.Quit();
    MO = xl::Application();
}

// Errors are turned into text in OpenError and false is returned. An empty name, or no
// application, also returns false, with OpenError empty.
bool TMicrosoftExcel::OpenDocument(const QString &FileName) {
    OpenError.clear();
    if (FileName.isEmpty() || MO.isEmpty())
        return false;
    try {
        Document = MO.Workbooks().Add(FileName);
        GetActiveSheet();
        return true;
    } catch (const std::exception &e) {
        OpenError = ErrorText(e);
        return false;
    }
}

bool TMicrosoftExcel::CreateDocument() {
    Document = MO.Workbooks().Add();
    GetActiveSheet();
    return DocLoaded();
}

void TMicrosoftExcel::GetActiveSheet() {
    // Replaces Document with the application's active workbook, so whatever Add returned is
    // overwritten.
    Document = MO.ActiveWorkbook();
    Sheet = Document.ActiveSheet();
}

} // namespace kelbra
