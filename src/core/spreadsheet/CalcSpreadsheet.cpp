#include "spreadsheet/CalcSpreadsheet.h"

#include "spreadsheet/CalcOffice.h"
#include "spreadsheet/CalcViewSource.h"
#include "spreadsheet/CellText.h"
#include "spreadsheet/ForeignFormats.h"
#include "spreadsheet/SpreadsheetError.h"
#include "spreadsheet/XlReaders.h"
#include "util/ErrorText.h"

#include <QDir>
#include <QFileInfo>
#include <exception>

namespace kelbra {

CalcSpreadsheet::CalcSpreadsheet(QObject *owner) : ownerComponent(owner) {}

bool CalcSpreadsheet::createAndConnect(QObject *owner, std::unique_ptr<CalcSpreadsheet> &out) {
    auto driver = std::make_unique<CalcSpreadsheet>(owner);
    try {
        if (calc::Office::connect())
            driver->OO = calc::ServiceManager::connect();
    } catch (const SpreadsheetError &) {
        // not available: the caller only learns "no"
    }
    if (driver->OO.isEmpty()) {
        out.reset();
        return false;
    }
    out = std::move(driver);
    return true;
}

void CalcSpreadsheet::disconnect() {
    OO = calc::ServiceManager();
}

bool CalcSpreadsheet::createDocument() {
    const calc::Desktop desktop = OO.createDesktop();
    Document = desktop.loadComponentFromURL(QStringLiteral("private:factory/scalc"), QStringLiteral("_blank"),
                                            0, loadArgs({}));
    if (!Document.isEmpty())
        showInViewer(true);
    return !Document.isEmpty();
}

bool CalcSpreadsheet::openDocument(const QString &FileName) {
    xl::checkFileForOffice(FileName);
    calc::PropertyValues args = openFilterArgs(FileName);
    // Opened files are only read: no lock file in the supplier's folder, and a lock left
    // there by someone else does not refuse the file.
    args << makePropertyValue(QStringLiteral("ReadOnly"), true);
    const QString url = convertToURL(QFileInfo(FileName).absoluteFilePath());
    const calc::Desktop desktop = OO.createDesktop();
    try {
        Document = desktop.loadComponentFromURL(url, QStringLiteral("_blank"), 0, loadArgs(args));
    } catch (const SpreadsheetError &e) {
        throw SpreadsheetError(
            QStringLiteral("LibreOffice Calc не открыл файл %1: %2").arg(FileName, e.message()));
    }
    if (Document.isEmpty())
        throw SpreadsheetError(QStringLiteral("LibreOffice Calc не открыл файл %1").arg(FileName));
    showInViewer(false);
    return true;
}

namespace {
// The office would quietly create missing folders on the way to the file; saving into a folder
// that is not there is an error, as it is for the other driver.
QString targetPath(const QString &FileName) {
    const QFileInfo fi(FileName);
    if (!fi.absoluteDir().exists())
        throw SpreadsheetError(QStringLiteral("Не удалось сохранить файл %1: папка %2 не существует")
                                   .arg(FileName, fi.absolutePath()));
    return fi.absoluteFilePath();
}
} // namespace

void CalcSpreadsheet::saveDocument(const QString &FileName) {
    Document.storeToURL(convertToURL(targetPath(FileName)), filterArgs(FileName));
}

void CalcSpreadsheet::saveAs(const QString &FileName) {
    calc::PropertyValues args = filterArgs(FileName);
    args << makePropertyValue(QStringLiteral("Overwrite"), true);
    Document.storeToURL(convertToURL(targetPath(FileName)), args);
}

void CalcSpreadsheet::closeDocument(bool flgSave) {
    if (!docLoaded())
        return;
    hideInViewer();
    m_view.reset();
    Document.close(flgSave);
    Document = calc::Document();
}

void CalcSpreadsheet::getSheet(quint16 index) {
    Sheet = Sheets.getByIndex(index);
}

void CalcSpreadsheet::getActiveSheet() {
    Sheet = Document.getActiveSheet();
}

void CalcSpreadsheet::setVisible(bool flgVisible) {
    if (!docLoaded())
        return;
    if (!calc::Office::headless()) {
        Document.setVisible(flgVisible);
        return;
    }
    if (flgVisible)
        showInViewer(m_view && m_view->canSaveAs());
    else
        hideInViewer();
}

void CalcSpreadsheet::showInViewer(bool madeHere) {
    SheetViewerHost *host = SheetViewerHost::current();
    if (!host || !calc::Office::headless())
        return;
    auto *current = dynamic_cast<calc::ViewSource *>(m_view.get());
    if (!current || !(current->document() == Document))
        m_view = std::make_shared<calc::ViewSource>(Document, madeHere);
    host->show(m_view);
}

void CalcSpreadsheet::hideInViewer() {
    if (SheetViewerHost *host = SheetViewerHost::current(); host && m_view)
        host->hide(m_view.get());
}

bool CalcSpreadsheet::progLoaded() const {
    return !OO.isEmpty();
}

bool CalcSpreadsheet::docLoaded() const {
    return !Document.isEmpty();
}

qint32 CalcSpreadsheet::numberFormatFind(const QString &Format) {
    const calc::NumberFormats formats = Document.getNumberFormats();
    const calc::Locale locale; // empty: the document's default
    int key = formats.queryKey(Format, locale, false);
    if (key == -1)
        key = formats.addNew(Format, locale);
    return key;
}

QString CalcSpreadsheet::convertToURL(const QString &Path) {
    QString built;
    built.reserve(Path.size() + 16);
    for (const QChar c : Path) {
        switch (c.unicode()) {
        case ' ':
            built += QLatin1String("%20");
            break;
        case '\\':
            built += QLatin1Char('/');
            break;
        case '~':
            built += QLatin1String("%7E");
            break;
        case '%':
            built += QLatin1String("%25");
            break;
        case '#':
            built += QLatin1String("%23");
            break;
        case '?':
            built += QLatin1String("%3F");
            break;
        default:
            built += c;
        }
    }
    // A POSIX path brings its own leading slash; a second one would make the path's first
    // folder read as a server name.
    if (built.startsWith(QLatin1Char('/')))
        built.remove(0, 1);
    return QStringLiteral("file://localhost/") + built;
}

QString CalcSpreadsheet::filterFor(const QString &FileName) {
    if (FileName.contains(QLatin1String(".ods")))
        return QStringLiteral("calc8");
    if (FileName.contains(QLatin1String(".xlsx")))
        return QStringLiteral("MS Excel XML");
    return QStringLiteral("MS Excel 97");
}

QString CalcSpreadsheet::officeFilterName(const QString &filter) {
    if (filter == QLatin1String("MS Excel XML"))
        return QStringLiteral("Calc MS Excel 2007 XML");
    return filter;
}

calc::PropertyValue CalcSpreadsheet::makePropertyValue(const QString &name, const QVariant &value) {
    return {name, value};
}

calc::PropertyValues CalcSpreadsheet::loadArgs(calc::PropertyValues args) {
    // A headless office crashes when a document is loaded into a visible frame; hidden it
    // loads the same, and a headless office shows nothing anyway.
    if (calc::Office::headless())
        args << makePropertyValue(QStringLiteral("Hidden"), true);
    return args;
}

calc::PropertyValues CalcSpreadsheet::filterArgs(const QString &FileName) const {
    return {makePropertyValue(QStringLiteral("FilterName"), officeFilterName(filterFor(FileName)))};
}

calc::PropertyValues CalcSpreadsheet::openFilterArgs(const QString &FileName) const {
    xl::WorkbookKind kind;
    try {
        kind = xl::workbookKind(FileName);
    } catch (const SpreadsheetError &) {
        // A format the engine knows but does not read (.xlsb, dBase, ...) is found by the office
        // from the content: the name rule would give it the .xls filter, which refuses it.
        if (!xl::foreignFormatName(FileName).isEmpty())
            return {};
        return filterArgs(FileName);
    }
    if (kind != xl::WorkbookKind::Text)
        return filterArgs(FileName);
    // A text table goes with its separator and encoding as the engine found them (the office
    // would otherwise guess them, or ask), and every column as text: codes keep their leading
    // zeros, dates their writing, and prices reach the import as the supplier wrote them.
    xl::TextLayout layout;
    xl::readDelimitedText(FileName, &layout);
    // LibreOffice's numbers of the encodings (rtl/textenc.h).
    const QByteArray &e = layout.encoding;
    const int encoding = e == "windows-1251"      ? 34
                         : e == "IBM866"          ? 30
                         : e == "KOI8-R"          ? 74
                         : e.startsWith("UTF-16") ? 65535
                                                  : 76;
    QStringList columns;
    for (int c = 1; c <= qMax(1, layout.columns); ++c)
        columns << QStringLiteral("%1/2").arg(c);
    const QString options = QStringLiteral("%1,34,%2,1,%3,1049,true,false")
                                .arg(int(layout.separator.unicode()))
                                .arg(encoding)
                                .arg(columns.join(QLatin1Char('/')));
    return {makePropertyValue(QStringLiteral("FilterName"), QStringLiteral("Text - txt - csv (StarCalc)")),
            makePropertyValue(QStringLiteral("FilterOptions"), options)};
}

namespace {

class CalcSheetCells : public SheetCells {
public:
    explicit CalcSheetCells(calc::Sheet s) : m_sheet(std::move(s)) {}
    QString cellText(int row, int col) override { return calcCellText(m_sheet, row, col); }
    int lastUsedRow() override { return m_sheet.usedLastRow() + 1; }
    QString displayText(int row, int col) override {
        return m_sheet.getCellByPosition(col - 1, row - 1).getString();
    }

private:
    calc::Sheet m_sheet;
};

} // namespace

bool CalcSpreadsheet::openForReading(const QString &file, QString &why) {
    try {
        return openDocument(file);
    } catch (const std::exception &e) {
        why = errorText(e);
        return false;
    }
}

std::unique_ptr<SheetCells> CalcSpreadsheet::activeSheet() {
    Sheets = Document.getSheets();
    getActiveSheet();
    return std::make_unique<CalcSheetCells>(Sheet);
}

std::unique_ptr<SheetCells> CalcSpreadsheet::firstSheet() {
    Sheets = Document.getSheets();
    getSheet(0);
    return std::make_unique<CalcSheetCells>(Sheet);
}

bool CalcSpreadsheet::newDocument() {
    if (!progLoaded() || !createDocument())
        return false;
    Sheets = Document.getSheets();
    getSheet(0);
    return true;
}

// setString keeps a text a text in Calc ("007" stays "007"): no format needs setting first.
void CalcSpreadsheet::writeText(int row, int col, const QString &text, bool /*asText*/) {
    Sheet.getCellByPosition(col - 1, row - 1).setString(text);
}

void CalcSpreadsheet::writeNumber(int row, int col, double value) {
    Sheet.getCellByPosition(col - 1, row - 1).setValue(value);
}

void CalcSpreadsheet::setColumnWidth(int col, double width) {
    Sheet.getColumns().getByIndex(col - 1).setWidth(int(width));
}

void CalcSpreadsheet::drawBorders(int top, int left, int bottom, int right, BorderEdges edges,
                                  BorderWeight weight) {
    calc::BorderLine line;
    line.InnerLineWidth = 1;
    line.OuterLineWidth = weight == BorderWeight::Thick ? 50 : 1;
    line.LineDistance = 0;
    calc::CellRange range = Sheet.getCellRangeByPosition(left - 1, top - 1, right - 1, bottom - 1);
    if (edges != BorderEdges::Bottom)
        range.setTopBorder(line);
    if (edges != BorderEdges::Top)
        range.setBottomBorder(line);
    if (edges == BorderEdges::All) {
        range.setLeftBorder(line);
        range.setRightBorder(line);
    }
}

void CalcSpreadsheet::closeWrittenDocument() {
    try {
        closeDocument(false);
    } catch (const std::exception &) {
        Document = calc::Document(); // the office lost it; the handle must not be used again
    }
}

} // namespace kelbra
