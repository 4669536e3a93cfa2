#pragma once
// The Excel driver. There is no Excel on this platform: MO is the built-in engine's
// Application, which offers the members of Excel's object model that the callers use.
// Callers read and write cells through Sheet (and Cell, a scratch handle of theirs).
// UI thread only.
#include "spreadsheet/ExcelObjects.h"
#include "spreadsheet/SpreadsheetDriver.h"

#include <QObject>
#include <QPointer>
#include <memory>

namespace kelbra {

class Interaction;

class BuiltInSpreadsheet : public SpreadsheetDriver {
public:
    explicit BuiltInSpreadsheet(QObject *owner);

    // Makes a driver with a running engine; false (and a null `out`) when the engine is
    // switched off in the settings.
    static bool createAndConnect(QObject *owner, std::unique_ptr<BuiltInSpreadsheet> &out);

    bool progLoaded() const;
    // Closes the document (saving it when flgSave) and quits the engine.
    void closeProg(bool flgSave);
    bool docLoaded() const;
    // Document.close(flgSave); Document and Sheet are emptied even when close fails.
    void closeDocument(bool flgSave);
    // Only with a document loaded: MO.visible.
    void setVisible(bool flgVisible);
    // MO.Quit (every workbook closed without saving), then MO emptied.
    void disconnect();
    // The file serves as a template: a new, unsaved workbook gets its contents, the file itself
    // is read once and never locked or changed. False when the file cannot be read; nothing
    // is reported, Document keeps its previous value and OpenError says why (OpenNeedsPassword
    // set when the file is protected and the password given for it, if any, does not fit).
    bool openDocument(const QString &FileName);
    QString OpenError;
    bool OpenNeedsPassword = false;
    bool createDocument();
    // Document = MO.activeWorkbook, Sheet = its activeSheet.
    void getActiveSheet();

    bool programLoaded() const override { return progLoaded(); }
    bool documentLoaded() const override { return docLoaded(); }
    bool openForReading(const QString &file, QString &why) override;
    bool openNeedsPassword() const override { return OpenNeedsPassword; }
    void setFilePassword(const QString &file, const QString &password) override;
    std::unique_ptr<SheetCells> activeSheet() override;
    void closeReadDocument() override { closeDocument(false); }
    // An .xlsx is read row by row: the engine would hold the whole workbook.
    std::unique_ptr<SheetCells> streamFirstSheet(const QString &file, bool checkAlongside) override;
    std::unique_ptr<SheetCells> firstSheet() override;

    bool newDocument() override { return progLoaded() && createDocument(); }
    QString documentSuffix() const override { return QStringLiteral(".xlsx"); }
    void setSheetName(const QString &name) override;
    void writeText(int row, int col, const QString &text, bool asText = false) override;
    void writeNumber(int row, int col, double value) override;
    void setColumnWidth(int col, double width) override;
    void drawBorders(int top, int left, int bottom, int right, BorderEdges edges,
                     BorderWeight weight) override;
    void saveWrittenDocument(const QString &path) override;
    void closeWrittenDocument() override;

    xl::Application MO;
    xl::Workbook Document;
    // (Excel keeps no sheet collection handle: Document.worksheets(i) serves.)
    xl::Worksheet Sheet;
    xl::Range Cell;

private:
    void forgetPassword();

    QPointer<QObject> ownerComponent; // stored, not used
    QString m_passwordFile;
    QString m_password;
};

// Opens `file` with `driver` for reading; while the driver says the file is protected, asks
// `ui` for its password (a password field titled with the file name; "Неверный пароль" after
// a wrong one, then asked again). False with the reason in `why` when the file cannot be
// opened, or with `cancelled` set when the person cancelled the password.
bool openForReadingAsking(SpreadsheetDriver &driver, const QString &file, Interaction &ui, QString &why,
                          bool &cancelled);

} // namespace kelbra
