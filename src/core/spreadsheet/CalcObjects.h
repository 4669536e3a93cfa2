#pragma once
// Handles onto LibreOffice Calc's object model, with UNO's member names. The callers use them
// as they would use the automation handles: Document.getSheets(), Sheet.getCellByPosition(col,
// row), Cell.getType() / getValue() / getString() / getFormula(), and so on; columns and rows
// count from 0.
//
// Reading is served in bulk: a sheet fetches blocks of rows with one getDataArray call and
// three content queries (which cells hold numbers, texts, formulas) and answers each cell's
// type, value and text from them; formula texts come from getFormulaArray when first asked.
// Only the displayed string of a number or formula cell needs the office again; number cells
// are asked once per (number format, value), formula cells each time. Every answer is what
// the per-cell call would give. A write through any handle of a document drops its cached
// blocks.
//
// Errors of the office arrive as SpreadsheetError with the office's message. An empty handle
// throws on use. UI thread only.
#include <QList>
#include <QString>
#include <QStringList>
#include <QVariant>
#include <memory>

namespace kelbra::calc {

struct DocumentImpl;
struct SheetImpl;
struct SheetFactory;
struct UnoObject;

struct PropertyValue {
    QString Name;
    QVariant Value;
};
using PropertyValues = QList<PropertyValue>;

// com.sun.star.table.BorderLine; widths in 1/100 mm. A line with an inner part but no
// distance is written as one line of the summed width (LibreOffice would drop it).
struct BorderLine {
    int Color = 0;
    int InnerLineWidth = 0;
    int OuterLineWidth = 0;
    int LineDistance = 0;
    bool operator==(const BorderLine &) const = default;
};

struct Locale {
    QString Language, Country, Variant;
};

// com.sun.star.table.CellContentType
enum CellContentType { EMPTY = 0, VALUE = 1, TEXT = 2, FORMULA = 3 };

class Sheet;

class Cell {
public:
    Cell() = default;
    bool isEmpty() const { return !m_sheet; }
    int getType() const;
    double getValue() const;
    QString getString() const; // the displayed text
    QString getFormula() const;
    void setString(const QString &text);
    void setValue(double value);
    void setFormula(const QString &formula);

private:
    friend class Sheet;
    Cell(std::shared_ptr<SheetImpl> sheet, int col, int row) : m_sheet(std::move(sheet)), m_col(col), m_row(row) {}
    std::shared_ptr<SheetImpl> m_sheet;
    int m_col = 0, m_row = 0;
};

class CellRange {
public:
    CellRange() = default;
    bool isEmpty() const { return !m_obj; }
    void setTopBorder(const BorderLine &line);
    void setBottomBorder(const BorderLine &line);
    void setLeftBorder(const BorderLine &line);
    void setRightBorder(const BorderLine &line);
    BorderLine getTopBorder() const;
    BorderLine getBottomBorder() const;
    BorderLine getLeftBorder() const;
    BorderLine getRightBorder() const;
    // Rows of cells: double for numbers and numeric results, QString otherwise ("" for empty).
    QList<QVariantList> getDataArray() const;
    QList<QStringList> getFormulaArray() const;

private:
    friend class Sheet;
    void setBorder(const char *name, const BorderLine &line);
    BorderLine getBorder(const char *name) const;
    std::shared_ptr<UnoObject> m_obj;
    std::shared_ptr<DocumentImpl> m_doc;
};

class Column {
public:
    Column() = default;
    int getWidth() const; // 1/100 mm
    void setWidth(int width);

private:
    friend class Columns;
    std::shared_ptr<UnoObject> m_obj;
    std::shared_ptr<DocumentImpl> m_doc;
};

class Columns {
public:
    Columns() = default;
    int getCount() const;
    Column getByIndex(int index) const;

private:
    friend class Sheet;
    std::shared_ptr<UnoObject> m_obj;
    std::shared_ptr<DocumentImpl> m_doc;
};

class Sheet {
public:
    Sheet() = default;
    bool isEmpty() const { return !m_impl; }
    Cell getCellByPosition(int column, int row) const;
    CellRange getCellRangeByPosition(int left, int top, int right, int bottom) const;
    Columns getColumns() const;
    QString getName() const;
    void setName(const QString &name);
    // With bulk reading off every read goes to the office cell by cell (for comparison and
    // measurement; on by default).
    void setBulkReading(bool on);
    // End of the used area (0-based, inclusive; an empty sheet reports A1).
    int usedLastColumn() const;
    int usedLastRow() const;

    bool operator==(const Sheet &o) const { return m_impl == o.m_impl; }

private:
    friend struct SheetFactory;
    explicit Sheet(std::shared_ptr<SheetImpl> impl) : m_impl(std::move(impl)) {}
    std::shared_ptr<SheetImpl> m_impl;
};

class Sheets {
public:
    Sheets() = default;
    bool isEmpty() const { return !m_obj; }
    int getCount() const;
    Sheet getByIndex(int index) const;
    Sheet getByName(const QString &name) const;
    QStringList getElementNames() const;

private:
    friend class Document;
    std::shared_ptr<UnoObject> m_obj;
    std::shared_ptr<DocumentImpl> m_doc;
};

class NumberFormats {
public:
    int queryKey(const QString &format, const Locale &locale, bool scan) const;
    int addNew(const QString &format, const Locale &locale) const;
    QString formatString(int key) const; // the format code of a key

private:
    friend class Document;
    std::shared_ptr<UnoObject> m_obj;
};

class Document {
public:
    Document() = default;
    bool isEmpty() const { return !m_impl; }
    Sheets getSheets() const;
    // getCurrentController().getActiveSheet()
    Sheet getActiveSheet() const;
    NumberFormats getNumberFormats() const;
    void storeToURL(const QString &url, const PropertyValues &args) const;
    void store() const;
    // XCloseable::close
    void close(bool deliverOwnership) const;
    // getCurrentController().getFrame().getContainerWindow().setVisible
    void setVisible(bool visible) const;
    QString getURL() const;

    bool operator==(const Document &o) const { return m_impl == o.m_impl; }

private:
    friend class Desktop;
    explicit Document(std::shared_ptr<DocumentImpl> impl) : m_impl(std::move(impl)) {}
    std::shared_ptr<DocumentImpl> m_impl;
};

class Desktop {
public:
    Desktop() = default;
    bool isEmpty() const { return !m_obj; }
    // A null result (the office loaded nothing) gives an empty Document.
    Document loadComponentFromURL(const QString &url, const QString &targetFrame, int searchFlags,
                                  const PropertyValues &args) const;

private:
    friend class ServiceManager;
    std::shared_ptr<UnoObject> m_obj;
};

// The office's service manager ("com.sun.star.ServiceManager").
class ServiceManager {
public:
    ServiceManager() = default;
    // The service manager of the process's office, starting one when needed; throws
    // SpreadsheetError when no office can be had.
    static ServiceManager connect();
    bool isEmpty() const { return !m_obj; }
    Desktop createDesktop() const; // createInstance("com.sun.star.frame.Desktop")

private:
    std::shared_ptr<UnoObject> m_obj;
};

} // namespace kelbra::calc
