#include "spreadsheet/BuiltInSpreadsheet.h"

#include "util/ErrorText.h"

#include "spreadsheet/SpreadsheetSettings.h"

#include <exception>

namespace kelbra {

BuiltInSpreadsheet::BuiltInSpreadsheet(QObject *owner) : ownerComponent(owner) {}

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
    xl::Workbook doc = Document;
    Document = xl::Workbook();
    Sheet = xl::Worksheet();
    doc.Close(flgSave);
}

void BuiltInSpreadsheet::SetVisible(bool flgVisible) {
    if (docLoaded())
        MO.setVisible(flgVisible);
}

void BuiltInSpreadsheet::Disconnect() {
    if (!MO.isEmpty())
        MO.Quit();
    MO = xl::Application();
}

bool BuiltInSpreadsheet::openDocument(const QString &FileName) {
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

bool BuiltInSpreadsheet::CreateDocument() {
    Document = MO.Workbooks().Add();
    GetActiveSheet();
    return docLoaded();
}

void BuiltInSpreadsheet::GetActiveSheet() {
    Document = MO.activeWorkbook();
    Sheet = Document.ActiveSheet();
}

} // namespace kelbra
