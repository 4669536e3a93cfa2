#pragma once
// The Calc driver: LibreOffice driven through its C++ UNO bridge. OO is the office's service
// manager; callers read and write cells through Sheets, Sheet and Cell with Calc's own members
// (CalcObjects.h). Unlike the Excel driver it leaves Sheets and Sheet alone when it opens or
// closes a document: the caller fills them. UI thread only.
#include "spreadsheet/CalcObjects.h"
#include "spreadsheet/SheetViewerHost.h"
#include "spreadsheet/SpreadsheetDriver.h"

#include <QObject>
#include <QPointer>
#include <memory>

namespace kelbra {

class CalcSpreadsheet : public SpreadsheetDriver {
public:
    explicit CalcSpreadsheet(QObject *owner);

    // Makes a driver connected to the office (started when none runs); false (and a null
    // `out`) when LibreOffice is not installed, cannot be started or is switched off.
    static bool createAndConnect(QObject *owner, std::unique_ptr<CalcSpreadsheet> &out);
    // Drops the handle; the office keeps running.
    void disconnect();
    // A new empty spreadsheet ("private:factory/scalc").
    bool createDocument();
    // Loads the file with the filter of its name, read-only (no lock file, and another's lock
    // does not stand in the way). Failures of the office are raised; a load that gives no
    // document is raised too, naming the file.
    bool openDocument(const QString &FileName);
    // storeToURL with the filter of the name; saveAs adds Overwrite = true. A folder that does
    // not exist is an error (the office itself would create it).
    void saveDocument(const QString &FileName);
    void saveAs(const QString &FileName);
    void closeDocument(bool flgSave);
    void getSheet(quint16 index);
    void getActiveSheet();
    // Only with a document loaded: the document window's visibility. The office this program
    // starts is headless; its documents are shown in the program's sheet viewer instead, from
    // the moment they are loaded or created, as the office would show them.
    void setVisible(bool flgVisible);
    bool progLoaded() const;
    bool docLoaded() const;
    // The key of the number format code in the document, added when missing.
    qint32 numberFormatFind(const QString &Format);

    // file://localhost/ + the path with "\" as "/", blanks as %20 and "~" as %7E; every other
    // character is kept except "%", "#" and "?", which are escaped so that a file name holding
    // them still names the file. A path that starts with "/" gets no second slash.
    static QString convertToURL(const QString &Path);
    // The filter rule: ".ods" anywhere in the name -> "calc8", else ".xlsx" -> "MS Excel XML",
    // else "MS Excel 97" (case-sensitive, as the original rule).
    static QString filterFor(const QString &FileName);
    // The name LibreOffice knows a filter by today: "MS Excel XML" is now "Calc MS Excel 2007 XML".
    static QString officeFilterName(const QString &filter);

    bool programLoaded() const override { return progLoaded(); }
    bool documentLoaded() const override { return docLoaded(); }
    // The office's failures become `why`.
    bool openForReading(const QString &file, QString &why) override;
    std::unique_ptr<SheetCells> activeSheet() override;
    void closeReadDocument() override { closeDocument(true); }
    std::unique_ptr<SheetCells> firstSheet() override;

    bool newDocument() override;
    QString documentSuffix() const override { return QStringLiteral(".ods"); }
    void setSheetName(const QString &name) override { Sheet.setName(name); }
    void writeText(int row, int col, const QString &text, bool asText = false) override;
    void writeNumber(int row, int col, double value) override;
    void setColumnWidth(int col, double width) override;
    void drawBorders(int top, int left, int bottom, int right, BorderEdges edges,
                     BorderWeight weight) override;
    void saveWrittenDocument(const QString &path) override { saveAs(path); }
    void closeWrittenDocument() override;

    calc::ServiceManager OO;
    calc::Document Document;
    calc::Sheets Sheets;
    calc::Sheet Sheet;
    calc::Cell Cell;

private:
    void showInViewer(bool madeHere);
    void hideInViewer();
    static calc::PropertyValue makePropertyValue(const QString &name, const QVariant &value);
    calc::PropertyValues filterArgs(const QString &FileName) const;
    calc::PropertyValues openFilterArgs(const QString &FileName) const;
    static calc::PropertyValues loadArgs(calc::PropertyValues args);

    QPointer<QObject> ownerComponent; // stored, not used
    std::shared_ptr<SheetSource> m_view;
};

} // namespace kelbra
