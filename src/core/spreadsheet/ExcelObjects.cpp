/*
 * Implements an automation-style object model (Application, Workbooks, Workbook, Worksheet, Range,
 * Border) over in-memory WorkbookData. Every handle holds shared pointers: a Workbook holds its
 * BookObject, a Worksheet and a Range also hold the SheetData, and AppObject keeps the list of
 * books and the active one. Each edit goes through requireSheet, which refuses closed books, and
 * ends in changed(), which clears the saved flag that saveAs sets again. While the application is
 * visible, each book added or shown is handed to the current SheetViewerHost, which reads it
 * through the SheetSource overrides. Closed books stay in AppObject's list until Workbooks() drops
 * them.
 */
#include "spreadsheet/ExcelObjects.h"

#include "spreadsheet/SheetViewerHost.h"
#include "spreadsheet/SpreadsheetError.h"
#include "spreadsheet/XlReaders.h"
#include "spreadsheet/XlWriters.h"

#include <QFile>
#include <QFileInfo>
#include <algorithm>
#include <map>
#include <vector>

namespace kelbra::xl {

// One workbook's data and state, shared by every handle to it and by the viewer.
// enable_shared_from_this lets the viewer's saveAs wrap the book in a Workbook, which always
// writes .xlsx there.
class BookObject : public SheetSource, public std::enable_shared_from_this<BookObject> {
public:
    WorkbookData data;
    QString name;
    // Together with savedFormat, this is what close(true) uses to save the book again in the same
    // format.
    QString path;        // file of the last saveAs
    int savedFormat = 0; // its format
    bool saved = true;
    bool fromTemplate = false;
    // A closed book stays alive while handles hold it, but requireOpen makes edits and saves
    // through it throw.
    bool open = true;
    // Weak, because AppObject owns the books through shared pointers. Workbook::activate does
    // nothing once the application is gone.
    std::weak_ptr<AppObject> app;

    void changed() { saved = false; }
    void requireOpen() const {
        if (!open)
            throw SpreadsheetError(QStringLiteral("Книга %1 закрыта").arg(name));
    }

    QString caption() const override { return name; }
    QStringList sheetNames() const override {
        QStringList names;
        for (const auto &s : data.sheets)
            names << s->name;
        return names;
    }
    int activeSheet() const override { return data.activeSheet; }
    // Null for any index outside the sheet list, so the viewer overrides below answer 0 or empty
    // text instead of failing.
    const SheetData *sheetAt(int i) const {
        return i >= 0 && i < int(data.sheets.size()) ? data.sheets[size_t(i)].get() : nullptr;
    }
    int rowCount(int sheet) const override { return sheetAt(sheet) ? sheetAt(sheet)->lastRow() : 0; }
    int columnCount(int sheet) const override { return sheetAt(sheet) ? sheetAt(sheet)->lastColumn() : 0; }
    QString text(int sheet, int row, int col) const override {
        const SheetData *s = sheetAt(sheet);
        return s ? cellText(data, s->cell(row, col)) : QString();
    }
    double columnWidth(int sheet, int col) const override {
        const SheetData *s = sheetAt(sheet);
        if (!s)
            return 0;
        auto it = s->columnWidths.find(col);
        return it == s->columnWidths.end() ? 0 : it->second;
    }
    bool canSaveAs() const override { return !fromTemplate; }
    QString saveAsFilter() const override { return QStringLiteral("Книга Excel (*.xlsx)"); }
    void saveAs(const QString &file) override {
        Workbook(shared_from_this()).saveAs(file, xlOpenXMLWorkbook);
    }
};

class AppObject {
public:
    std::vector<std::shared_ptr<BookObject>> books; // open workbooks, oldest first
    std::shared_ptr<BookObject> active;
    bool visible = false;
    // Numbers new empty books Книга1, Книга2 and so on. templateCounters does the same per
    // template base name, so two books from "Price.xlsx" are named Price1 and Price2.
    int newCounter = 0;
    std::map<QString, int> templateCounters;

    // Without a current viewer host, showing and hiding do nothing.
    void show(const std::shared_ptr<BookObject> &book) const {
        if (auto *host = SheetViewerHost::current())
            host->show(book);
    }
    void hide(const BookObject *book) const {
        if (auto *host = SheetViewerHost::current())
            host->hide(book);
    }
};

namespace {

constexpr double DefaultColumnWidth = 8.43;

// Maps an edge constant to its slot in the style's border array and throws for any other value.
// borders() calls it only to check the argument.
int edgeIndex(int edge) {
    switch (edge) {
    case xlEdgeLeft:
        return int(Edge::Left);
    case xlEdgeTop:
        return int(Edge::Top);
    case xlEdgeBottom:
        return int(Edge::Bottom);
    case xlEdgeRight:
        return int(Edge::Right);
    default:
        throw SpreadsheetError(QStringLiteral("Неизвестная граница ячейки: %1").arg(edge));
    }
}

void requireSheet(const std::shared_ptr<BookObject> &book, const std::shared_ptr<SheetData> &sheet) {
    if (!book || !sheet)
        throw SpreadsheetError(QStringLiteral("Лист не открыт"));
    book->requireOpen();
}

// Replaces a cell's style by a changed copy.
template <class F> void restyle(WorkbookData &book, CellData &cell, F change) {
    CellStyle s = book.style(cell.style);
    change(s);
    cell.style = book.styleIndex(s);
}

} // namespace

// --- Border ---

int Border::weight() const {
    // A row below 1 is a whole-column range from Columns(), which has no single cell to read.
    if (!m_sheet || m_row < 1)
        return 0;
    const CellData *c = m_sheet->cell(m_row, m_col);
    if (!c)
        return 0;
    const auto &b = m_book->data.style(c->style).border;
    // Edge 0 means all four edges; the first slot is reported for them.
    return m_edge == 0 ? b[0] : b[size_t(edgeIndex(m_edge))];
}

void Border::setWeight(int weight) {
    requireSheet(m_book, m_sheet);
    if (m_row < 1)
        throw SpreadsheetError(QStringLiteral("Границы задаются ячейкам"));
    if (weight != xlHairline && weight != xlThin && weight != xlMedium && weight != xlThick)
        throw SpreadsheetError(QStringLiteral("Недопустимая толщина линии: %1").arg(weight));
    CellData &c = m_sheet->cellRef(m_row, m_col);
    restyle(m_book->data, c, [&](CellStyle &s) {
        if (m_edge == 0)
            s.border.fill(int16_t(weight));
        else
            s.border[size_t(edgeIndex(m_edge))] = int16_t(weight);
    });
    m_book->changed();
}

// --- Range ---

QVariant Range::value() const {
    if (!m_sheet || m_row < 1)
        return QVariant();
    const CellData *c = m_sheet->cell(m_row, m_col);
    if (!c)
        return QVariant();
    switch (c->kind) {
    case CellKind::Empty:
        return QVariant();
    case CellKind::Text:
    case CellKind::Error:
        return c->text;
    case CellKind::Boolean:
        return c->number != 0;
    case CellKind::Number:
        if (m_book->data.style(c->style).isDate) {
            const QDateTime dt = serialToDateTime(c->number, m_book->data.date1904);
            if (dt.isValid())
                return dt;
        }
        return c->number;
    }
    return QVariant();
}

QString Range::Text() const {
    if (!m_sheet || m_row < 1)
        return QString();
    return cellText(m_book->data, m_sheet->cell(m_row, m_col));
}

void Range::setValue(const QVariant &value) {
    requireSheet(m_book, m_sheet);
    if (m_row < 1)
        throw SpreadsheetError(QStringLiteral("Значение записывается в ячейку, не в столбец"));
    // Text and number are cleared first, so a cell changed from text to number, or back, keeps
    // nothing of its old value.
    CellData &c = m_sheet->cellRef(m_row, m_col);
    c.text.clear();
    c.number = 0;
    switch (value.typeId()) {
    case QMetaType::UnknownType:
        c.kind = CellKind::Empty;
        break;
    case QMetaType::Bool:
        c.kind = CellKind::Boolean;
        c.number = value.toBool() ? 1 : 0;
        break;
    case QMetaType::Int:
    case QMetaType::UInt:
    case QMetaType::LongLong:
    case QMetaType::ULongLong:
    case QMetaType::Double:
    case QMetaType::Float:
        c.kind = CellKind::Number;
        c.number = value.toDouble();
        break;
    // A date becomes a serial number at midnight. A cell that is not already date-styled gets
    // dd.mm.yyyy, so the number is shown and read back by value() as a date.
    case QMetaType::QDate:
    case QMetaType::QDateTime: {
        const QDateTime dt =
            value.typeId() == QMetaType::QDate ? QDateTime(value.toDate(), QTime(0, 0)) : value.toDateTime();
        c.kind = CellKind::Number;
        c.number = dateTimeToSerial(dt, m_book->data.date1904);
        if (!m_book->data.style(c.style).isDate)
            restyle(m_book->data, c, [](CellStyle &s) {
                s.numberFormat = QStringLiteral("dd.mm.yyyy");
                s.isDate = true;
            });
        break;
    }
    // Strings and any other type are stored as their text; an empty string empties the cell.
    default:
        c.kind = CellKind::Text;
        c.text = value.toString();
        if (c.text.isEmpty())
            c.kind = CellKind::Empty;
        break;
    }
    m_book->changed();
}

QString Range::numberFormat() const {
    if (!m_sheet || m_row < 1)
        return QStringLiteral("General");
    const CellData *c = m_sheet->cell(m_row, m_col);
    // A cell that does not exist yet reports the format of style 0.
    return m_book->data.style(c ? c->style : 0).numberFormat;
}

void Range::setNumberFormat(const QString &code) {
    requireSheet(m_book, m_sheet);
    if (m_row < 1)
        throw SpreadsheetError(QStringLiteral("Формат числа задаётся ячейке"));
    CellData &c = m_sheet->cellRef(m_row, m_col);
    restyle(m_book->data, c, [&](CellStyle &s) {
        s.numberFormat = code.isEmpty() ? QStringLiteral("General") : code;
        // isDate follows the new code, so value() turns the number into a date only under date
        // formats.
        s.isDate = isDateFormatCode(s.numberFormat);
    });
    m_book->changed();
}

double Range::columnWidth() const {
    if (!m_sheet)
        return DefaultColumnWidth;
    auto it = m_sheet->columnWidths.find(m_col);
    return it == m_sheet->columnWidths.end() ? DefaultColumnWidth : it->second;
}

void Range::setColumnWidth(double width) {
    requireSheet(m_book, m_sheet);
    // Written negated so that NaN, which fails every comparison, is refused too.
    if (!(width >= 0 && width <= 255))
        throw SpreadsheetError(QStringLiteral("Недопустимая ширина столбца: %1").arg(width));
    m_sheet->columnWidths[m_col] = width;
    m_book->changed();
}

Border Range::borders(int edge) const {
    if (edge != 0)
        edgeIndex(edge);
    return Border(m_book, m_sheet, m_row, m_col, edge);
}

// --- Worksheet ---

Range Worksheet::cells(int row, int col) const {
    // Rows below 1 are passed on as -1 rather than 0, the row that Columns() uses for a whole
    // column.
    checkCellPosition(row < 1 ? -1 : row, col);
    return Range(m_book, m_sheet, row, col);
}

Range Worksheet::Columns(int col) const {
    checkCellPosition(0, col);
    return Range(m_book, m_sheet, 0, col);
}

QString Worksheet::name() const {
    return m_sheet ? m_sheet->name : QString();
}

void Worksheet::setName(const QString &name) {
    requireSheet(m_book, m_sheet);
    // Beyond these characters, a name must not be empty, be longer than 31, begin or end with an
    // apostrophe, or match another sheet's name in any case.
    static const QString forbidden = QStringLiteral(":\\/?*[]");
    bool bad = name.isEmpty() || name.size() > 31 || name.startsWith(QLatin1Char('\'')) ||
               name.endsWith(QLatin1Char('\''));
    for (QChar c : name)
        bad = bad || forbidden.contains(c);
    for (const auto &s : m_book->data.sheets)
        bad = bad || (s != m_sheet && s->name.compare(name, Qt::CaseInsensitive) == 0);
    if (bad)
        throw SpreadsheetError(QStringLiteral("Недопустимое имя листа: \"%1\"").arg(name));
    m_sheet->name = name;
    m_book->changed();
}

int Worksheet::index() const {
    if (!m_sheet)
        return 0;
    const auto &v = m_book->data.sheets;
    // One-based position of the sheet in its book.
    return int(std::find(v.begin(), v.end(), m_sheet) - v.begin()) + 1;
}

void Worksheet::activate() {
    requireSheet(m_book, m_sheet);
    // activeSheet is stored zero-based, so one is taken from the one-based index.
    m_book->data.activeSheet = index() - 1;
    m_book->changed();
}

int Worksheet::lastRow() const {
    return m_sheet ? m_sheet->lastRow() : 0;
}
int Worksheet::lastColumn() const {
    return m_sheet ? m_sheet->lastColumn() : 0;
}

// --- Workbook ---

int Workbook::worksheetsCount() const {
    return m_book ? int(m_book->data.sheets.size()) : 0;
}

Worksheet Workbook::worksheets(int index) const {
    if (!m_book || index < 1 || index > worksheetsCount())
        return Worksheet();
    return Worksheet(m_book, m_book->data.sheets[size_t(index - 1)]);
}

Worksheet Workbook::activeSheet() const {
    return m_book ? worksheets(m_book->data.activeSheet + 1) : Worksheet();
}

QString Workbook::name() const {
    return m_book ? m_book->name : QString();
}
QString Workbook::fullName() const {
    // The saved file's full path once saveAs has run, otherwise just the book's name.
    return m_book ? (m_book->path.isEmpty() ? m_book->name : m_book->path) : QString();
}
bool Workbook::saved() const {
    return m_book && m_book->saved;
}

void Workbook::saveAs(const QString &fileName, int fileFormat, bool createBackup) {
    if (!m_book)
        throw SpreadsheetError(QStringLiteral("Книга не открыта"));
    m_book->requireOpen();
    // Format 0 takes the .xlsx path below, like xlOpenXMLWorkbook.
    if (fileFormat != 0 && fileFormat != xlOpenXMLWorkbook && fileFormat != xlCurrentPlatformText)
        throw SpreadsheetError(QStringLiteral("Формат файла %1 не поддерживается").arg(fileFormat));
    const QString path = QFileInfo(fileName).absoluteFilePath();
    // The old backup is removed first because QFile::copy does not overwrite an existing file.
    if (createBackup && QFileInfo::exists(path)) {
        QFile::remove(path + QStringLiteral(".bak"));
        QFile::copy(path, path + QStringLiteral(".bak"));
    }
    // Text export writes only the active sheet; with no such sheet, an empty SheetData is written.
    if (fileFormat == xlCurrentPlatformText) {
        const SheetData *sheet = m_book->sheetAt(m_book->data.activeSheet);
        writeTabText(m_book->data, sheet ? *sheet : SheetData(), path);
    } else {
        writeXlsx(m_book->data, path);
    }
    // Path, format and name change only once the writer has returned, so a failed write leaves the
    // book as it was.
    m_book->path = path;
    m_book->savedFormat = fileFormat;
    m_book->name = QFileInfo(path).fileName();
    m_book->saved = true;
}

void Workbook::close(bool saveChanges) {
    if (!m_book || !m_book->open)
        return;
    // Saving on close needs an earlier saveAs: a new book has no path, and this throws before
    // anything is closed.
    if (saveChanges && !m_book->saved) {
        if (m_book->path.isEmpty())
            throw SpreadsheetError(
                QStringLiteral("Книга %1 ещё не сохранялась: нет имени файла").arg(m_book->name));
        saveAs(m_book->path, m_book->savedFormat);
    }
    m_book->open = false;
    if (auto *host = SheetViewerHost::current())
        host->hide(m_book.get());
}

void Workbook::activate() {
    if (!m_book || !m_book->open)
        return;
    if (auto app = m_book->app.lock())
        app->active = m_book;
}

// --- Workbooks ---

Workbook Workbooks::add(const QString &templateFile, const QString &password) const {
    auto book = std::make_shared<BookObject>();
    if (templateFile.isEmpty()) {
        auto sheet = std::make_shared<SheetData>();
        sheet->name = QStringLiteral("Лист1");
        book->data.sheets.push_back(sheet);
        book->name = QStringLiteral("Книга%1").arg(++m_app->newCounter);
    } else {
        // A template is read whole into the new book; fromTemplate then keeps the viewer from
        // offering to save it.
        book->data = std::move(*readWorkbook(templateFile, password));
        const QString base = QFileInfo(templateFile).completeBaseName();
        book->name = base + QString::number(++m_app->templateCounters[base]);
        book->fromTemplate = true;
    }
    book->app = m_app;
    m_app->books.push_back(book);
    m_app->active = book;
    if (m_app->visible)
        m_app->show(book);
    return Workbook(book);
}

int Workbooks::count() const {
    // Only open books count. Workbooks() has already dropped closed ones, but books closed since
    // then still sit in the list.
    return int(
        std::count_if(m_app->books.begin(), m_app->books.end(), [](const auto &b) { return b->open; }));
}

Workbook Workbooks::item(int index) const {
    int i = 0;
    // index is one-based and counts open books only; out of range gives an empty Workbook.
    for (const auto &b : m_app->books)
        if (b->open && ++i == index)
            return Workbook(b);
    return Workbook();
}

// --- Application ---

Application Application::create() {
    Application a;
    a.m_app = std::make_shared<AppObject>();
    return a;
}

xl::Workbooks Application::Workbooks() const {
    if (!m_app)
        throw SpreadsheetError(QStringLiteral("Excel не запущен"));
    // Closed workbooks leave the collection here, so that count and item see only open ones.
    auto &v = m_app->books;
    // Drops closed books from the list for good.
    v.erase(std::remove_if(v.begin(), v.end(), [](const auto &b) { return !b->open; }), v.end());
    return xl::Workbooks(m_app);
}

Workbook Application::activeWorkbook() const {
    if (!m_app)
        return Workbook();
    if (m_app->active && m_app->active->open)
        return Workbook(m_app->active);
    // With the active book closed, the newest open book becomes active; with none left, active is
    // cleared.
    for (auto it = m_app->books.rbegin(); it != m_app->books.rend(); ++it)
        if ((*it)->open)
            return Workbook(m_app->active = *it);
    m_app->active.reset();
    return Workbook();
}

Worksheet Application::activeSheet() const {
    return activeWorkbook().activeSheet();
}

bool Application::visible() const {
    return m_app && m_app->visible;
}

void Application::setVisible(bool visible) {
    if (!m_app)
        throw SpreadsheetError(QStringLiteral("Excel не запущен"));
    m_app->visible = visible;
    // Showing or hiding applies to every open book at once; closed ones are skipped.
    for (const auto &b : m_app->books) {
        if (!b->open)
            continue;
        if (visible)
            m_app->show(b);
        else
            m_app->hide(b.get());
    }
}

void Application::Quit() {
    if (!m_app)
        return;
    // Quitting closes every book without saving, so unsaved changes are dropped, then empties the
    // list.
    for (const auto &b : m_app->books)
        Workbook(b).close(false);
    m_app->books.clear();
    m_app->active.reset();
    m_app->visible = false;
}

} // namespace kelbra::xl
