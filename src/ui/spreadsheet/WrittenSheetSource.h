#pragma once
// A spreadsheet file the program has just written (an export), as the sheet viewer shows it:
// read once into memory, so the viewer shows exactly what the file holds whichever program
// wrote it, and "Сохранить как..." copies the file, keeping its format byte for byte. A file
// written into a temporary folder of its own takes that folder with it when the viewer goes.
// UI thread only.
#include "spreadsheet/SheetViewerHost.h"

#include <memory>

namespace kelbra {

namespace xl {
struct WorkbookData;
}

class WrittenSheetSource : public SheetSource {
public:
    // Throws SpreadsheetError when the file cannot be read.
    WrittenSheetSource(const QString &path, bool removeFolderWhenDone);
    ~WrittenSheetSource() override;

    QString caption() const override;
    QStringList sheetNames() const override;
    int activeSheet() const override;
    int rowCount(int sheet) const override;
    int columnCount(int sheet) const override;
    QString text(int sheet, int row, int col) const override;
    double columnWidth(int sheet, int col) const override;
    bool canSaveAs() const override { return true; }
    QString saveAsFilter() const override;
    void saveAs(const QString &path) override;

    QString path() const { return m_path; }

private:
    QString m_path;
    QString m_caption;
    bool m_removeFolder;
    std::unique_ptr<xl::WorkbookData> m_book;
};

// Shows the written file in the program's sheet viewer (the installed viewer host, or the
// program's own windows when none is installed yet). Throws SpreadsheetError, leaving the file,
// when it cannot be read.
void showWrittenDocument(const QString &path, bool removeFolderWhenDone);

} // namespace kelbra
