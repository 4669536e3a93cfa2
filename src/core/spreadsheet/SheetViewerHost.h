#pragma once
// How a spreadsheet document becomes visible without core code knowing any widget: a document
// offers itself as a SheetSource, and the desktop program installs a SheetViewerHost that opens
// a viewer window for it. Without a host (command-line tool, core tests) "visible" is only a
// state. UI thread only.
#include <QStringList>
#include <memory>

namespace kelbra {

class SheetSource {
public:
    virtual ~SheetSource() = default;
    virtual QString caption() const = 0;
    virtual QStringList sheetNames() const = 0;
    virtual int activeSheet() const = 0; // index into sheetNames
    // Extent and cell texts of a sheet; rows and columns counted from 1.
    virtual int rowCount(int sheet) const = 0;
    virtual int columnCount(int sheet) const = 0;
    virtual QString text(int sheet, int row, int col) const = 0;
    // Width in characters of the standard font; 0 when the column has the default width.
    virtual double columnWidth(int sheet, int col) const = 0;
    // Documents made by an export can be saved from the viewer; others are read-only.
    virtual bool canSaveAs() const { return false; }
    virtual QString saveAsFilter() const { return QString(); }
    virtual void saveAs(const QString &path) { (void)path; }
};

class SheetViewerHost {
public:
    virtual ~SheetViewerHost() = default;
    // Opens (or raises and refreshes) the viewer of `source`; the viewer keeps the source alive
    // until the person closes it.
    virtual void show(const std::shared_ptr<SheetSource> &source) = 0;
    virtual void hide(const SheetSource *source) = 0;

    // The desktop program installs its host once at start-up; nullptr removes it.
    static void install(SheetViewerHost *host);
    static SheetViewerHost *current();
};

} // namespace kelbra
