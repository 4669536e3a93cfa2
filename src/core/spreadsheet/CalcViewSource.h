#pragma once
// A Calc document as the program's sheet viewer shows it. The office this program starts is
// headless, so "visible" for its documents means this viewer: a document is shown when it is
// loaded or created (as the office would open its window), hidden and shown by setVisible, and
// its window goes when the document is closed. Documents made by createDocument (exports) can
// be saved from the viewer.
#include "spreadsheet/CalcObjects.h"
#include "spreadsheet/SheetViewerHost.h"

#include <memory>

namespace kelbra::calc {

class ViewSource : public SheetSource {
public:
    ViewSource(Document doc, bool madeHere) : m_doc(std::move(doc)), m_madeHere(madeHere) {}
    const Document &document() const { return m_doc; }

    QString caption() const override;
    QStringList sheetNames() const override;
    int activeSheet() const override;
    int rowCount(int sheet) const override;
    int columnCount(int sheet) const override;
    QString text(int sheet, int row, int col) const override;
    double columnWidth(int sheet, int col) const override;
    bool canSaveAs() const override { return m_madeHere; }
    QString saveAsFilter() const override;
    void saveAs(const QString &path) override;

private:
    Sheet sheet(int index) const;
    Document m_doc;
    bool m_madeHere;
    mutable std::vector<Sheet> m_sheets; // handles kept, so their read caches are kept too
};

} // namespace kelbra::calc
