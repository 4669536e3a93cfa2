#pragma once
// The Excel object model of the built-in engine: the members the callers use on Excel's
// Application, Workbooks, Workbook, Worksheet and Range, with Excel's names, 1-based indexes
// and constants. Handles are cheap values sharing the underlying objects; an empty handle reads
// as an empty sheet and refuses writes, so a caller that forgot to check docLoaded reads
// nothing instead of crashing.
//
// A workbook is held in memory; the file it came from is read once and let go (Workbooks.add
// with a template). UI thread only.
#include <QString>
#include <QVariant>
#include <memory>

namespace kelbra::xl {

// Constants of Excel's type library that callers pass.
constexpr int xlCurrentPlatformText = -4158; // tab-separated text in the ANSI code page
constexpr int xlOpenXMLWorkbook = 51;        // .xlsx
constexpr int xlEdgeLeft = 7;
constexpr int xlEdgeTop = 8;
constexpr int xlEdgeBottom = 9;
constexpr int xlEdgeRight = 10;
constexpr int xlHairline = 1;
constexpr int xlThin = 2;
constexpr int xlMedium = -4138;
constexpr int xlThick = 4;

class AppObject;
class BookObject;
struct SheetData;

class Range;

// One edge of a cell's border, or all four (borders without an index).
class Border {
public:
    int weight() const; // 0 when the edge has no line
    void setWeight(int weight);

private:
    friend class Range;
    Border(std::shared_ptr<BookObject> book, std::shared_ptr<SheetData> sheet, int row, int col, int edge)
        : m_book(std::move(book)), m_sheet(std::move(sheet)), m_row(row), m_col(col), m_edge(edge) {}
    std::shared_ptr<BookObject> m_book;
    std::shared_ptr<SheetData> m_sheet;
    int m_row, m_col, m_edge; // edge 0 = all four
};

// A cell (cells(row, col)) or a whole column (Columns(col)).
class Range {
public:
    Range() = default;
    bool isEmpty() const { return !m_sheet; }
    int Row() const { return m_row; }
    int Column() const { return m_col; }

    // Empty QVariant, double, QDateTime (numbers with a date format), QString, bool; an error
    // cell gives its text ("#DIV/0!").
    QVariant value() const;
    // The value as text the way the workstation formats it (see xl::cellText).
    QString Text() const;
    // QString, double, int, qlonglong, bool, QDate, QDateTime; an invalid QVariant clears.
    // Text is stored as given: unlike Excel, number-like text is never turned into a number.
    void setValue(const QVariant &value);

    QString numberFormat() const;
    void setNumberFormat(const QString &code);
    double columnWidth() const; // characters; 8.43 by default
    void setColumnWidth(double width);
    Border borders(int edge = 0) const; // xlEdgeLeft..xlEdgeRight, 0 for all four

private:
    friend class Worksheet;
    Range(std::shared_ptr<BookObject> book, std::shared_ptr<SheetData> sheet, int row, int col)
        : m_book(std::move(book)), m_sheet(std::move(sheet)), m_row(row), m_col(col) {}
    std::shared_ptr<BookObject> m_book;
    std::shared_ptr<SheetData> m_sheet;
    int m_row = 0, m_col = 0; // m_row 0: a whole column
};

class Worksheet {
public:
    Worksheet() = default;
    bool isEmpty() const { return !m_sheet; }
    Range cells(int row, int col) const;
    Range Columns(int col) const;
    QString name() const;
    // Excel's rules: 1..31 characters, none of : \ / ? * [ ], unique in the workbook.
    void setName(const QString &name);
    int index() const; // 1-based position in the workbook
    void activate();   // becomes the workbook's active sheet
    // Extent of the used area from A1 (0 when the sheet is empty).
    int lastRow() const;
    int lastColumn() const;

    bool operator==(const Worksheet &o) const { return m_sheet == o.m_sheet; }

private:
    friend class Workbook;
    Worksheet(std::shared_ptr<BookObject> book, std::shared_ptr<SheetData> sheet)
        : m_book(std::move(book)), m_sheet(std::move(sheet)) {}
    std::shared_ptr<BookObject> m_book;
    std::shared_ptr<SheetData> m_sheet;
};

class Workbook {
public:
    Workbook() = default;
    bool isEmpty() const { return !m_book; }
    int worksheetsCount() const;
    Worksheet worksheets(int index) const; // 1-based; empty handle when out of range
    Worksheet activeSheet() const;
    QString name() const;     // "Книга1", "price1" (template name + number), or the saved file name
    QString fullName() const; // the saved path, else name
    bool saved() const;
    // fileFormat: xlCurrentPlatformText writes the active sheet as text, 0 or xlOpenXMLWorkbook
    // writes .xlsx; anything else is refused. createBackup keeps the previous file as
    // "<name>.bak". Throws SpreadsheetError naming the file when it cannot be written.
    void saveAs(const QString &fileName, int fileFormat = 0, bool createBackup = false);
    // saveChanges: write unsaved changes to the file of the last saveAs first (a workbook that
    // was never saved has none: that is an error, as Excel would need to ask for a name).
    void close(bool saveChanges);
    void activate();

    bool operator==(const Workbook &o) const { return m_book == o.m_book; }

private:
    friend class Workbooks;
    friend class Application;
    friend class BookObject;
    explicit Workbook(std::shared_ptr<BookObject> book) : m_book(std::move(book)) {}
    std::shared_ptr<BookObject> m_book;
};

class Workbooks {
public:
    // A new workbook: empty with one sheet "Лист1", or a copy of the template file's contents
    // (.xlsx, .ods, .xls). Throws SpreadsheetError when the template cannot be read, and
    // PasswordRequired when it is protected and `password` (or, when empty, Excel's built-in
    // one) does not open it.
    Workbook add(const QString &templateFile = QString(), const QString &password = QString()) const;
    int count() const;
    Workbook item(int index) const; // 1-based

private:
    friend class Application;
    explicit Workbooks(std::shared_ptr<AppObject> app) : m_app(std::move(app)) {}
    std::shared_ptr<AppObject> m_app;
};

class Application {
public:
    Application() = default;
    static Application create();
    bool isEmpty() const { return !m_app; }
    xl::Workbooks Workbooks() const;
    Workbook activeWorkbook() const;
    Worksheet activeSheet() const;
    // Visible shows every open workbook in the program's sheet viewer (when one is installed).
    bool visible() const;
    void setVisible(bool visible);
    // Closes every workbook without saving and hides the viewers.
    void Quit();

private:
    std::shared_ptr<AppObject> m_app;
};

} // namespace kelbra::xl
