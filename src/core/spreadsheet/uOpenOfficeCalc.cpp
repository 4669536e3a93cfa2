/*
 * Drives an office Calc process through the calc wrappers: a service manager OO, one Document and
 * its Sheet. CreateAndConnect connects, and OpenDocument checks the file, then loads it read-only
 * with a filter picked from the file name. Saves go through storeToURL with the same filter. When
 * the office runs headless, documents load hidden and are shown in the program's own viewer
 * (SheetViewerHost) through a shared ViewSource kept in m_view.
 */
#include "spreadsheet/uOpenOfficeCalc.h"

#include "spreadsheet/CalcOffice.h"
#include "spreadsheet/CalcViewSource.h"
#include "spreadsheet/SpreadsheetError.h"
#include "spreadsheet/XlReaders.h"

#include <QDir>
#include <QFileInfo>

namespace kelbra {

TOpenOfficeCalc::TOpenOfficeCalc(QObject *owner) : OwnerComponent(owner) {}

// A SpreadsheetError while connecting is swallowed; either way the result is false with out reset,
// or true with the new driver.
bool TOpenOfficeCalc::CreateAndConnect(QObject *owner, std::unique_ptr<TOpenOfficeCalc> &out) {
    auto driver = std::make_unique<TOpenOfficeCalc>(owner);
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

void TOpenOfficeCalc::Disconnect() { OO = calc::ServiceManager(); }

bool TOpenOfficeCalc::CreateDocument() {
    const calc::Desktop desktop = OO.createDesktop();
    // The factory URL creates a new empty Calc document; it is shown to the viewer as made here.
    Document = desktop.loadComponentFromURL(QStringLiteral("private:factory/scalc"), QStringLiteral("_blank"), 0, loadArgs({}));
    if (!Document.isEmpty())
        showInViewer(true);
    return !Document.isEmpty();
}

bool TOpenOfficeCalc::OpenDocument(const QString &FileName) {
    // The file is checked before the office sees it, because the office would open a damaged
    // package as far as it goes.
    xl::checkFileForOffice(FileName);
    calc::PropertyValues args = filterArgs(FileName);
    // Opened files are only read: no lock file in the supplier's folder, and a lock left
    // there by someone else does not refuse the file.
    args << MakePropertyValue(QStringLiteral("ReadOnly"), true);
    const QString url = ConvertToURL(QFileInfo(FileName).absoluteFilePath());
    const calc::Desktop desktop = OO.createDesktop();
    try {
        // The office's error is rethrown with the file name in front. An empty result without an
        // error throws as well, so OpenDocument never returns false.
        Document = desktop.loadComponentFromURL(url, QStringLiteral("_blank"), 0, loadArgs(args));
    } catch (const SpreadsheetError &e) {
        throw SpreadsheetError(QStringLiteral("OpenOffice Calc не открыл файл %1: %2").arg(FileName, e.message()));
    }
    if (Document.isEmpty())
        throw SpreadsheetError(QStringLiteral("OpenOffice Calc не открыл файл %1").arg(FileName));
    showInViewer(false);
    return true;
}

namespace {
// The office would quietly create missing folders on the way to the file; saving into a folder
// that is not there is an error, as it is for the other driver.
QString targetPath(const QString &FileName) {
    // Only the folder must exist; the file itself may be new.
    const QFileInfo fi(FileName);
    if (!fi.absoluteDir().exists())
        throw SpreadsheetError(QStringLiteral("Не удалось сохранить файл %1: папка %2 не существует")
                                   .arg(FileName, fi.absolutePath()));
    return fi.absoluteFilePath();
}
} // namespace

void TOpenOfficeCalc::SaveDocument(const QString &FileName) {
    // Unlike SaveAs, no Overwrite property is passed.
    Document.storeToURL(ConvertToURL(targetPath(FileName)), filterArgs(FileName));
}

void TOpenOfficeCalc::SaveAs(const QString &FileName) {
    calc::PropertyValues args = filterArgs(FileName);
    args << MakePropertyValue(QStringLiteral("Overwrite"), true);
    Document.storeToURL(ConvertToURL(targetPath(FileName)), args);
}

void TOpenOfficeCalc::CloseDocument(bool flgSave) {
    if (!DocLoaded())
        return;
    hideInViewer();
    // The view is dropped before the document closes, after the viewer has let go of it.
    m_view.reset();
    Document.close(flgSave);
    Document = calc::Document();
}

void TOpenOfficeCalc::GetSheet(quint16 Index) { Sheet = Sheets.getByIndex(Index); }

void TOpenOfficeCalc::GetActiveSheet() { Sheet = Document.getActiveSheet(); }

void TOpenOfficeCalc::SetVisible(bool flgVisible) {
    if (!DocLoaded())
        return;
    // With a visible office, its own window is shown or hidden; headless, the viewer stands in for
    // it.
    if (!calc::Office::headless()) {
        Document.setVisible(flgVisible);
        return;
    }
    if (flgVisible)
        showInViewer(m_view && m_view->canSaveAs());
    else
        hideInViewer();
}

void TOpenOfficeCalc::showInViewer(bool madeHere) {
    SheetViewerHost *host = SheetViewerHost::current();
    if (!host || !calc::Office::headless())
        return;
    // A new ViewSource is made only when there is none or it shows another document; otherwise the
    // same object is shown again.
    auto *current = dynamic_cast<calc::ViewSource *>(m_view.get());
    if (!current || !(current->document() == Document))
        m_view = std::make_shared<calc::ViewSource>(Document, madeHere);
    host->show(m_view);
}

void TOpenOfficeCalc::hideInViewer() {
    if (SheetViewerHost *host = SheetViewerHost::current(); host && m_view)
        host->hide(m_view.get());
}

bool TOpenOfficeCalc::ProgLoaded() const { return !OO.isEmpty(); }

bool TOpenOfficeCalc::DocLoaded() const { return !Document.isEmpty(); }

qint32 TOpenOfficeCalc::NumberFormatFind(const QString &Format) {
    const calc::NumberFormats formats = Document.getNumberFormats();
    const calc::Locale locale; // empty: the document's default
    // A key of -1 means the format string is not in the document yet, so it is added and its new
    // key returned.
    int key = formats.queryKey(Format, locale, false);
    if (key == -1)
        key = formats.addNew(Format, locale);
    return key;
}

QString TOpenOfficeCalc::ConvertToURL(const QString &Path) {
    QString built;
    built.reserve(Path.size() + 16);
    for (const QChar c : Path) {
        switch (c.unicode()) {
        case ' ': built += QLatin1String("%20"); break;
        case '\\': built += QLatin1Char('/'); break;
        case '~': built += QLatin1String("%7E"); break;
        case '%': built += QLatin1String("%25"); break;
        case '#': built += QLatin1String("%23"); break;
        case '?': built += QLatin1String("%3F"); break;
        default: built += c;
        }
    }
    // A POSIX path brings its own leading slash; a second one would make the path's first
    // folder read as a server name.
    if (built.startsWith(QLatin1Char('/')))
        built.remove(0, 1);
    return QStringLiteral("file://localhost/") + built;
}

QString TOpenOfficeCalc::FilterFor(const QString &FileName) {
    if (FileName.contains(QLatin1String(".ods")))
        return QStringLiteral("calc8");
    if (FileName.contains(QLatin1String(".xlsx")))
        return QStringLiteral("MS Excel XML");
    return QStringLiteral("MS Excel 97");
}

QString TOpenOfficeCalc::OfficeFilterName(const QString &filter) {
    if (filter == QLatin1String("MS Excel XML"))
        return QStringLiteral("Calc MS Excel 2007 XML");
    return filter;
}

calc::PropertyValue TOpenOfficeCalc::MakePropertyValue(const QString &Name, const QVariant &Value) { return {Name, Value}; }

// Takes the arguments by value, so the caller's list is not changed.
calc::PropertyValues TOpenOfficeCalc::loadArgs(calc::PropertyValues args) {
    // A headless office crashes when a document is loaded into a visible frame; hidden it
    // loads the same, and a headless office shows nothing anyway.
    if (calc::Office::headless())
        args << MakePropertyValue(QStringLiteral("Hidden"), true);
    return args;
}

calc::PropertyValues TOpenOfficeCalc::filterArgs(const QString &FileName) const {
    return {MakePropertyValue(QStringLiteral("FilterName"), OfficeFilterName(FilterFor(FileName)))};
}

} // namespace kelbra
