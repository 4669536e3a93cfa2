/*
 * Wraps LibreOffice UNO objects in small value handles (service manager, desktop, document,
 * sheets, sheet, cell, range, columns, number formats). The usual order of calls runs from the
 * service manager and desktop, through loading a document, to its sheets and cells. Every handle
 * shares the Connection, which keeps the bridge alive. Every office call runs inside guarded,
 * which turns UNO exceptions into SpreadsheetError, and an empty handle throws before any call is
 * made. In bulk mode, cell reads are answered from SheetImpl's per-sheet block cache. Each write
 * through a handle raises the document's generation, and the next read then drops and rebuilds
 * that cache.
 */
#include "spreadsheet/CalcObjects.h"

#include "spreadsheet/CalcUno.h"

#include <QHash>

#include <com/sun/star/beans/XPropertySet.hpp>
#include <com/sun/star/container/XIndexAccess.hpp>
#include <com/sun/star/container/XNameAccess.hpp>
#include <com/sun/star/container/XNamed.hpp>
#include <com/sun/star/frame/XComponentLoader.hpp>
#include <com/sun/star/frame/XController.hpp>
#include <com/sun/star/frame/XFrame.hpp>
#include <com/sun/star/frame/XModel.hpp>
#include <com/sun/star/frame/XStorable.hpp>
#include <com/sun/star/lang/DisposedException.hpp>
#include <com/sun/star/lang/Locale.hpp>
#include <com/sun/star/lang/XComponent.hpp>
#include <com/sun/star/sheet/XCellRangeData.hpp>
#include <com/sun/star/sheet/CellFlags.hpp>
#include <com/sun/star/sheet/XCellRangeFormula.hpp>
#include <com/sun/star/sheet/XCellRangesQuery.hpp>
#include <com/sun/star/sheet/XSheetCellCursor.hpp>
#include <com/sun/star/sheet/XSheetCellRanges.hpp>
#include <com/sun/star/sheet/XSpreadsheet.hpp>
#include <com/sun/star/sheet/XSpreadsheetDocument.hpp>
#include <com/sun/star/sheet/XSpreadsheetView.hpp>
#include <com/sun/star/sheet/XSpreadsheets.hpp>
#include <com/sun/star/sheet/XUniqueCellFormatRangesSupplier.hpp>
#include <com/sun/star/sheet/XUsedAreaCursor.hpp>
#include <com/sun/star/table/BorderLine.hpp>
#include <com/sun/star/table/CellRangeAddress.hpp>
#include <com/sun/star/table/XCell.hpp>
#include <com/sun/star/table/XCellRange.hpp>
#include <com/sun/star/table/XColumnRowRange.hpp>
#include <com/sun/star/table/XTableColumns.hpp>
#include <com/sun/star/text/XTextRange.hpp>
#include <com/sun/star/awt/XWindow.hpp>
#include <com/sun/star/util/XCloseable.hpp>
#include <com/sun/star/util/XNumberFormats.hpp>
#include <com/sun/star/util/XNumberFormatsSupplier.hpp>
#include <com/sun/star/sheet/XCellRangeAddressable.hpp>
#include <cppuhelper/exc_hlp.hxx>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <unordered_map>
#include <vector>

namespace kelbra::calc {

using namespace css::uno;
namespace sheetns = css::sheet;
namespace tablens = css::table;

// --- helpers shared by the driver sources ---

Any toAny(const QVariant &v) {
    // Int, Short and UShort become 32-bit integers, while UInt becomes 64-bit because its values
    // can exceed the 32-bit signed range. Any other type becomes an empty Any.
    switch (v.typeId()) {
    case QMetaType::Bool: return Any(v.toBool());
    case QMetaType::Int:
    case QMetaType::Short:
    case QMetaType::UShort: return Any(sal_Int32(v.toInt()));
    case QMetaType::LongLong:
    case QMetaType::UInt: return Any(sal_Int64(v.toLongLong()));
    case QMetaType::Double:
    case QMetaType::Float: return Any(v.toDouble());
    case QMetaType::QString: return Any(toU(v.toString()));
    default: return Any();
    }
}

// Uses getCaughtException, so it must be called from inside a catch handler, as guarded does.
void raise(const Exception &e, const QString &context) {
    QString msg = toQ(e.Message).trimmed();
    const rtl::OUString type = cppu::getCaughtException().getValueTypeName();
    // A disposed object means the office side has gone away, so its own message is replaced by one
    // that says so.
    if (type == "com.sun.star.lang.DisposedException")
        msg = QStringLiteral("связь с LibreOffice потеряна");
    // Falls back to the exception's type name when the office gave no message, so the error is
    // never empty.
    if (msg.isEmpty())
        msg = toQ(type);
    throw SpreadsheetError(context.isEmpty() ? msg : context + QStringLiteral(": ") + msg);
}

void raise(const QString &message) { throw SpreadsheetError(message); }

namespace {

// Any UNO failure inside `f` becomes a SpreadsheetError naming the operation.
template <class F> auto guarded(const char *what, F f) -> decltype(f()) {
    // Only UNO exceptions are converted; other exceptions pass through unchanged. raise always
    // throws, so the catch never falls out without a value.
    try {
        return f();
    } catch (const Exception &e) {
        raise(e, QStringLiteral("LibreOffice, %1").arg(QLatin1String(what)));
    }
}

// Each pair is converted with toAny, so a value of an unlisted type is sent to the office as an
// empty Any.
Sequence<css::beans::PropertyValue> toSequence(const PropertyValues &values) {
    Sequence<css::beans::PropertyValue> seq(values.size());
    auto *p = seq.getArray();
    for (qsizetype i = 0; i < values.size(); ++i) {
        p[i].Name = toU(values[i].Name);
        p[i].Value = toAny(values[i].Value);
    }
    return seq;
}

[[noreturn]] void emptyHandle(const char *what) {
    // Thrown for a default-constructed handle, before any office call is made.
    throw SpreadsheetError(QStringLiteral("LibreOffice: пустая ссылка (%1)").arg(QLatin1String(what)));
}

} // namespace

struct UnoObject {
    Reference<XInterface> ref;
    std::shared_ptr<Connection> connection; // keeps the bridge alive while handles exist

    // Queries with UNO_QUERY_THROW, so a missing interface throws; guarded then reports it under
    // the operation's name.
    template <class T> Reference<T> as() const { return Reference<T>(ref, UNO_QUERY_THROW); }
};

std::shared_ptr<UnoObject> wrap(const Reference<XInterface> &ref, const std::shared_ptr<Connection> &c) {
    // A null reference gives a null pointer, which leaves the handle empty so that its later calls
    // go to emptyHandle.
    if (!ref.is())
        return nullptr;
    auto o = std::make_shared<UnoObject>();
    o->ref = ref;
    o->connection = c;
    return o;
}

// Shared by every sheet, range and column handle of one loaded document, so a write through any of
// them is seen by all of them.
struct DocumentImpl {
    Reference<css::lang::XComponent> component;
    std::shared_ptr<Connection> connection;
    quint64 generation = 0; // raised by every write through a handle of this document

    // Each SheetImpl compares its own generation with this one and discards its caches when they
    // differ.
    void changed() { ++generation; }
};

// --- the bulk cache of one sheet ---

namespace {

// Holds what per-cell getType, getValue and getString would give, derived from one block fetch.
struct CachedCell {
    static constexpr uint8_t Unknown = 0xFF; // not derivable from the arrays: ask the office
    uint8_t type = EMPTY;
    // False when getValue cannot be answered from the data array and has to ask the office.
    bool valueKnown = true;
    double value = 0;
    QString text; // TEXT: the string; FORMULA: a string result
};

// A run of whole rows across every used column, from column 0 to lastCol.
struct Block {
    int firstRow = 0;
    int rows = 0;
    int cols = 0;
    std::vector<CachedCell> cells;
    // Formula texts (getFormula) come from getFormulaArray, which costs twice the data array:
    // fetched only when asked, first over the box of the formula cells, the whole block when a
    // text or number cell is asked for its input text.
    std::vector<QString> formulas;
    // boxLeft at -1 means the block has no formula cell yet. The box spans only the formula cells,
    // and its rows are relative to firstRow.
    int boxLeft = -1, boxTop = 0, boxRight = 0, boxBottom = 0; // formula cells' box, block rows
    bool boxFetched = false;
    bool allFetched = false;
    std::vector<sal_Int32> formatKeys; // filled when a number's displayed text is first needed

    // Rows are stored relative to firstRow, while columns are absolute. Example: firstRow 100 with
    // 5 columns puts column 2 of row 103 at 3 × 5 + 2 = 17.
    size_t index(int col, int row) const { return size_t((row - firstRow) * cols + col); }
    const CachedCell &at(int col, int row) const { return cells[index(col, row)]; }
};

// The number is compared by its bits, so two values hit the same cached text only when they are
// bit-for-bit equal.
struct KeyAndValue {
    sal_Int32 key;
    quint64 bits;
    bool operator==(const KeyAndValue &o) const = default;
};
struct KeyAndValueHash {
    size_t operator()(const KeyAndValue &k) const { return std::hash<quint64>()(k.bits) ^ (size_t(k.key) * 0x9E3779B97F4A7C15ull); }
};

} // namespace

struct SheetImpl {
    // One data-array call per block: big enough that the bridge's cost per call vanishes.
    static constexpr int kCellsPerBlock = 60000;
    static constexpr size_t kBlocksKept = 3;
    // Displayed texts of numbers, per format and value; cleared when it grows past this.
    static constexpr size_t kDisplayedKept = 20000;

    // The document supplies the generation checked by validate and the counter bumped after
    // writes.
    std::shared_ptr<DocumentImpl> doc;
    Reference<sheetns::XSpreadsheet> sheet;

    // Starts different from any generation the document holds at first, so the first validate
    // always measures the sheet.
    quint64 generation = ~0ull;
    // Reading goes through the cache by default; setBulkReading(false) sends every read to the
    // office.
    bool bulk = true;
    int lastCol = -1, lastRow = -1;
    int rowsPerBlock = 0;
    // Keyed by block number, which is row divided by rowsPerBlock.
    std::unordered_map<int, Block> blocks;
    bool formatRangesKnown = false;
    std::vector<std::pair<tablens::CellRangeAddress, sal_Int32>> formatRanges;
    std::unordered_map<KeyAndValue, QString, KeyAndValueHash> displayed;

    // Runs before every cached read. It does nothing until a write through some handle of this
    // document has raised its generation.
    void validate() {
        if (generation == doc->generation)
            return;
        blocks.clear();
        formatRangesKnown = false;
        formatRanges.clear();
        displayed.clear();
        // A cursor moved to the end of the used area yields the last used row and column, which
        // bound both the blocks and the valid reads.
        Reference<sheetns::XSheetCellCursor> cursor = sheet->createCursor();
        Reference<sheetns::XUsedAreaCursor>(cursor, UNO_QUERY_THROW)->gotoEndOfUsedArea(false);
        const tablens::CellRangeAddress a = Reference<sheetns::XCellRangeAddressable>(cursor, UNO_QUERY_THROW)->getRangeAddress();
        lastCol = a.EndColumn;
        lastRow = a.EndRow;
        // An empty sheet reports A1 as its used area; the block then just holds one empty cell.
        rowsPerBlock = std::clamp(kCellsPerBlock / (lastCol + 1), 16, 8192);
        generation = doc->generation;
    }

    const CachedCell *cell(int col, int row) {
        validate();
        // Negative positions throw. Positions beyond the used area give null, which callers treat
        // as an empty cell.
        if (col < 0 || row < 0)
            raise(QStringLiteral("LibreOffice: ячейка (%1, %2) вне листа").arg(col).arg(row));
        if (col > lastCol || row > lastRow)
            return nullptr;
        return &block(row).at(col, row);
    }

    Block &block(int row) {
        const int index = row / rowsPerBlock;
        auto it = blocks.find(index);
        if (it != blocks.end())
            return it->second;
        // A reading goes down the rows (a page at a time): a few blocks around it are enough,
        // and the memory stays the same whatever the sheet's size.
        if (blocks.size() >= kBlocksKept) {
            auto farthest = blocks.begin();
            for (auto i = blocks.begin(); i != blocks.end(); ++i)
                if (std::abs(i->first - index) > std::abs(farthest->first - index))
                    farthest = i;
            blocks.erase(farthest);
        }
        Block b;
        b.firstRow = index * rowsPerBlock;
        // The last block may be shorter. For example, with lastRow 9999 and 6000 rows per block,
        // block 1 starts at row 6000 and holds 4000 rows.
        b.rows = std::min(rowsPerBlock, lastRow + 1 - b.firstRow);
        b.cols = lastCol + 1;
        // Every cell starts as EMPTY with value 0 known, so cells outside all three queries need
        // no further work.
        b.cells.resize(size_t(b.rows * b.cols));
        const Reference<tablens::XCellRange> range = sheet->getCellRangeByPosition(0, b.firstRow, lastCol, b.firstRow + b.rows - 1);
        // The content type of every cell comes from three range queries, the numbers and
        // strings (a formula's result included) from one data array.
        const Reference<sheetns::XCellRangesQuery> query(range, UNO_QUERY_THROW);
        // Query results carry sheet rows, which b.index turns into block rows. Columns past
        // lastCol are skipped so they cannot index out of the block.
        auto mark = [&](sal_Int16 flags, uint8_t type) {
            for (const tablens::CellRangeAddress &a : query->queryContentCells(flags)->getRangeAddresses())
                for (int r = a.StartRow; r <= a.EndRow; ++r)
                    for (int c = a.StartColumn; c <= a.EndColumn && c <= lastCol; ++c) {
                        b.cells[b.index(c, r)].type = type;
                        if (type == FORMULA) {
                            if (b.boxLeft < 0) {
                                b.boxLeft = b.boxRight = c;
                                b.boxTop = b.boxBottom = r;
                            }
                            b.boxLeft = std::min(b.boxLeft, c);
                            b.boxRight = std::max(b.boxRight, c);
                            b.boxTop = std::min(b.boxTop, r);
                            b.boxBottom = std::max(b.boxBottom, r);
                        }
                    }
        };
        mark(sheetns::CellFlags::VALUE | sheetns::CellFlags::DATETIME, VALUE);
        mark(sheetns::CellFlags::STRING, TEXT);
        // Formulas are marked last, so a cell that also matched the value or string query ends up
        // as FORMULA.
        mark(sheetns::CellFlags::FORMULA, FORMULA);
        const Sequence<Sequence<Any>> data = Reference<sheetns::XCellRangeData>(range, UNO_QUERY_THROW)->getDataArray();
        for (int r = 0; r < b.rows; ++r) {
            // Rows or columns missing from the data array are filled from an empty Any, just as an
            // empty cell would be.
            const Sequence<Any> *dataRow = r < data.getLength() ? &data[r] : nullptr;
            for (int c = 0; c < b.cols; ++c)
                fill(b.cells[size_t(r * b.cols + c)], dataRow && c < dataRow->getLength() ? (*dataRow)[c] : Any());
        }
        return blocks.emplace(index, std::move(b)).first->second;
    }

    // What the per-cell getValue and getString give, from the cell's type and data entry;
    // anything unexpected is left to the office.
    static void fill(CachedCell &cell, const Any &data) {
        // A number is tried first and a string only when the entry is not a number. Each mismatch
        // with the marked type is recorded, so that read goes to the office instead.
        double d = 0;
        rtl::OUString s;
        const bool isNumber = data >>= d;
        const bool isString = !isNumber && (data >>= s);
        switch (cell.type) {
        case VALUE:
            if (isNumber)
                cell.value = d;
            else
                cell.valueKnown = false;
            break;
        case TEXT:
            if (isString)
                cell.text = toQ(s);
            else
                cell.type = CachedCell::Unknown;
            break;
        case FORMULA:
            if (isNumber)
                cell.value = d;
            else if (isString)
                cell.text = toQ(s);
            else
                cell.valueKnown = false; // an error result
            break;
        default: // no content; a data entry that says otherwise is left to the office
            // An entry that is an empty string, or that holds no value, keeps the cell EMPTY. Any
            // other entry makes the cell Unknown.
            if (!(isString && s.isEmpty()) && data.hasValue()) {
                cell.type = CachedCell::Unknown;
                cell.valueKnown = false;
            }
            break;
        }
    }

    QString formula(int col, int row) {
        Block &b = block(row);
        const CachedCell &c = b.at(col, row);
        // Empty cells answer without fetching any formula text.
        if (c.type == EMPTY)
            return QString();
        const int r = row - b.firstRow;
        const bool inBox = c.type == FORMULA && b.boxLeft >= 0 && col >= b.boxLeft && col <= b.boxRight &&
                           r >= b.boxTop && r <= b.boxBottom;
        // A formula cell inside the box fetches just the box the first time. Any other cell
        // fetches the whole block once; after that, every cell of the block is answered from
        // memory.
        if (!b.allFetched && !(inBox && b.boxFetched)) {
            // Allocated only when a formula is first asked for, so blocks that are only read for
            // values never hold the texts.
            if (b.formulas.empty())
                b.formulas.resize(b.cells.size());
            // Example: a text cell in a block with 10 columns and 500 rows fetches columns 0 to 9
            // and block rows 0 to 499.
            const int left = inBox ? b.boxLeft : 0, right = inBox ? b.boxRight : b.cols - 1;
            const int top = inBox ? b.boxTop : 0, bottom = inBox ? b.boxBottom : b.rows - 1;
            const Reference<tablens::XCellRange> range =
                sheet->getCellRangeByPosition(left, b.firstRow + top, right, b.firstRow + bottom);
            const Sequence<Sequence<rtl::OUString>> texts = Reference<sheetns::XCellRangeFormula>(range, UNO_QUERY_THROW)->getFormulaArray();
            // Bounds both by the returned array and by the requested box, so a shorter or longer
            // array cannot write outside the box.
            for (int y = 0; y < texts.getLength() && top + y <= bottom; ++y)
                for (int x = 0; x < texts[y].getLength() && left + x <= right; ++x)
                    b.formulas[size_t((top + y) * b.cols + left + x)] = toQ(texts[y][x]);
            (inBox ? b.boxFetched : b.allFetched) = true;
        }
        return b.formulas[b.index(col, row)];
    }

    sal_Int32 formatKey(int col, int row) {
        // The sheet's format ranges are fetched once per generation, because validate clears
        // formatRangesKnown.
        if (!formatRangesKnown) {
            const Reference<css::container::XIndexAccess> groups =
                Reference<sheetns::XUniqueCellFormatRangesSupplier>(sheet, UNO_QUERY_THROW)->getUniqueCellFormatRanges();
            for (sal_Int32 i = 0; i < groups->getCount(); ++i) {
                const Reference<sheetns::XSheetCellRanges> ranges(groups->getByIndex(i), UNO_QUERY_THROW);
                sal_Int32 key = 0;
                Reference<css::beans::XPropertySet>(ranges, UNO_QUERY_THROW)->getPropertyValue("NumberFormat") >>= key;
                for (const tablens::CellRangeAddress &a : ranges->getRangeAddresses())
                    formatRanges.emplace_back(a, key);
            }
            formatRangesKnown = true;
        }
        Block &b = block(row);
        // Keys are spread over a block only when one of its numbers first needs its displayed
        // text. Cells outside every range keep key 0.
        if (b.formatKeys.empty()) {
            b.formatKeys.assign(b.cells.size(), 0);
            const int lastBlockRow = b.firstRow + b.rows - 1;
            for (const auto &[a, key] : formatRanges) {
                // Skips ranges that lie wholly above or below the block, or to the right of the
                // used columns.
                if (a.EndRow < b.firstRow || a.StartRow > lastBlockRow || a.StartColumn > lastCol)
                    continue;
                for (int r = std::max<int>(a.StartRow, b.firstRow); r <= std::min<int>(a.EndRow, lastBlockRow); ++r)
                    for (int c = a.StartColumn; c <= std::min<int>(a.EndColumn, lastCol); ++c)
                        b.formatKeys[size_t((r - b.firstRow) * b.cols + c)] = key;
            }
        }
        return b.formatKeys[size_t((row - b.firstRow) * b.cols + col)];
    }

    // A fresh office call on every use; the bulk paths use it only when the cache cannot answer.
    Reference<tablens::XCell> unoCell(int col, int row) const { return sheet->getCellByPosition(col, row); }
};

// --- Cell ---

int Cell::getType() const {
    // The empty-handle check comes before guarded, so it raises its own message rather than a
    // converted UNO error.
    if (!m_sheet)
        emptyHandle("Cell");
    return guarded("getType", [&] {
        if (!m_sheet->bulk)
            return int(m_sheet->unoCell(m_col, m_row)->getType());
        const CachedCell *c = m_sheet->cell(m_col, m_row);
        if (!c)
            return int(EMPTY);
        if (c->type != CachedCell::Unknown)
            return int(c->type);
        // Unknown cells are the ones whose cached type could not be trusted, so the office
        // decides.
        return int(m_sheet->unoCell(m_col, m_row)->getType());
    });
}

double Cell::getValue() const {
    if (!m_sheet)
        emptyHandle("Cell");
    return guarded("getValue", [&] {
        if (!m_sheet->bulk)
            return m_sheet->unoCell(m_col, m_row)->getValue();
        const CachedCell *c = m_sheet->cell(m_col, m_row);
        // A cell beyond the used area reads as 0, matching the default of an empty cell.
        if (!c)
            return 0.0;
        if (c->valueKnown)
            return c->value;
        return m_sheet->unoCell(m_col, m_row)->getValue();
    });
}

QString Cell::getString() const {
    if (!m_sheet)
        emptyHandle("Cell");
    return guarded("getString", [&] {
        auto ask = [&] {
            return toQ(Reference<css::text::XTextRange>(m_sheet->unoCell(m_col, m_row), UNO_QUERY_THROW)->getString());
        };
        if (!m_sheet->bulk)
            return ask();
        const CachedCell *c = m_sheet->cell(m_col, m_row);
        // Empty cells and cells beyond the used area read as an empty string without any office
        // call.
        if (!c || c->type == EMPTY)
            return QString();
        if (c->type == TEXT)
            return c->text;
        if (c->type != VALUE)
            return ask(); // formulas show their result through their own format: ask each time
        // A number's displayed text depends only on its number format and value.
        quint64 bits = 0;
        // The double's bits become part of the key, so the lookup needs no floating-point
        // comparison.
        std::memcpy(&bits, &c->value, sizeof bits);
        const KeyAndValue k{m_sheet->formatKey(m_col, m_row), bits};
        auto it = m_sheet->displayed.find(k);
        if (it != m_sheet->displayed.end())
            return it->second;
        const QString s = ask();
        // When full, the whole map is dropped rather than single entries, which keeps the memory
        // bounded at about 20000 texts.
        if (m_sheet->displayed.size() >= SheetImpl::kDisplayedKept)
            m_sheet->displayed.clear();
        m_sheet->displayed.emplace(k, s);
        return s;
    });
}

QString Cell::getFormula() const {
    if (!m_sheet)
        emptyHandle("Cell");
    return guarded("getFormula", [&] {
        if (!m_sheet->bulk)
            return toQ(m_sheet->unoCell(m_col, m_row)->getFormula());
        const CachedCell *c = m_sheet->cell(m_col, m_row);
        if (!c)
            return QString();
        // Unknown cells skip the block's formula arrays and ask the office directly.
        if (c->type == CachedCell::Unknown)
            return toQ(m_sheet->unoCell(m_col, m_row)->getFormula());
        return m_sheet->formula(m_col, m_row);
    });
}

void Cell::setString(const QString &text) {
    if (!m_sheet)
        emptyHandle("Cell");
    guarded("setString", [&] {
        Reference<css::text::XTextRange>(m_sheet->unoCell(m_col, m_row), UNO_QUERY_THROW)->setString(toU(text));
        // Raised only after the office accepted the write, so the next cached read of any sheet in
        // this document revalidates.
        m_sheet->doc->changed();
    });
}

void Cell::setValue(double value) {
    if (!m_sheet)
        emptyHandle("Cell");
    guarded("setValue", [&] {
        m_sheet->unoCell(m_col, m_row)->setValue(value);
        m_sheet->doc->changed();
    });
}

void Cell::setFormula(const QString &formula) {
    if (!m_sheet)
        emptyHandle("Cell");
    guarded("setFormula", [&] {
        m_sheet->unoCell(m_col, m_row)->setFormula(toU(formula));
        m_sheet->doc->changed();
    });
}

// --- CellRange, columns ---

void CellRange::setBorder(const char *name, const BorderLine &line) {
    if (!m_obj)
        emptyHandle("CellRange");
    guarded("setPropertyValue", [&] {
        tablens::BorderLine b;
        b.Color = line.Color;
        b.InnerLineWidth = sal_Int16(line.InnerLineWidth);
        b.OuterLineWidth = sal_Int16(line.OuterLineWidth);
        b.LineDistance = sal_Int16(line.LineDistance);
        // Two lines with no gap between them look like one line of both widths; LibreOffice
        // drops such a "double" line altogether, so it is written as that single line.
        if (b.LineDistance == 0 && b.InnerLineWidth > 0) {
            b.OuterLineWidth = sal_Int16(b.OuterLineWidth + b.InnerLineWidth);
            b.InnerLineWidth = 0;
        }
        m_obj->as<css::beans::XPropertySet>()->setPropertyValue(rtl::OUString::createFromAscii(name), Any(b));
        m_doc->changed();
    });
}

BorderLine CellRange::getBorder(const char *name) const {
    if (!m_obj)
        emptyHandle("CellRange");
    return guarded("getPropertyValue", [&] {
        tablens::BorderLine b;
        // When the property is missing or not a border line, every width and the colour stay at
        // the defaults of a fresh BorderLine.
        m_obj->as<css::beans::XPropertySet>()->getPropertyValue(rtl::OUString::createFromAscii(name)) >>= b;
        return BorderLine{b.Color, b.InnerLineWidth, b.OuterLineWidth, b.LineDistance};
    });
}

void CellRange::setTopBorder(const BorderLine &l) { setBorder("TopBorder", l); }
void CellRange::setBottomBorder(const BorderLine &l) { setBorder("BottomBorder", l); }
void CellRange::setLeftBorder(const BorderLine &l) { setBorder("LeftBorder", l); }
void CellRange::setRightBorder(const BorderLine &l) { setBorder("RightBorder", l); }
BorderLine CellRange::getTopBorder() const { return getBorder("TopBorder"); }
BorderLine CellRange::getBottomBorder() const { return getBorder("BottomBorder"); }
BorderLine CellRange::getLeftBorder() const { return getBorder("LeftBorder"); }
BorderLine CellRange::getRightBorder() const { return getBorder("RightBorder"); }

QList<QVariantList> CellRange::getDataArray() const {
    if (!m_obj)
        emptyHandle("CellRange");
    return guarded("getDataArray", [&] {
        QList<QVariantList> rows;
        for (const Sequence<Any> &r : m_obj->as<sheetns::XCellRangeData>()->getDataArray()) {
            QVariantList row;
            for (const Any &a : r) {
                double d = 0;
                rtl::OUString s;
                // Numbers come first, then strings. Anything else, such as an empty cell, becomes
                // an invalid QVariant.
                if (a >>= d)
                    row << d;
                else if (a >>= s)
                    row << toQ(s);
                else
                    row << QVariant();
            }
            rows << row;
        }
        return rows;
    });
}

QList<QStringList> CellRange::getFormulaArray() const {
    if (!m_obj)
        emptyHandle("CellRange");
    return guarded("getFormulaArray", [&] {
        QList<QStringList> rows;
        for (const Sequence<rtl::OUString> &r : m_obj->as<sheetns::XCellRangeFormula>()->getFormulaArray()) {
            QStringList row;
            for (const rtl::OUString &s : r)
                row << toQ(s);
            rows << row;
        }
        return rows;
    });
}

int Column::getWidth() const {
    if (!m_obj)
        emptyHandle("Column");
    return guarded("Width", [&] {
        sal_Int32 w = 0;
        // When the property holds no integer, the width stays 0.
        m_obj->as<css::beans::XPropertySet>()->getPropertyValue("Width") >>= w;
        return int(w);
    });
}

void Column::setWidth(int width) {
    if (!m_obj)
        emptyHandle("Column");
    guarded("Width", [&] {
        m_obj->as<css::beans::XPropertySet>()->setPropertyValue("Width", Any(sal_Int32(width)));
        m_doc->changed();
    });
}

int Columns::getCount() const {
    if (!m_obj)
        emptyHandle("Columns");
    return guarded("getCount", [&] { return int(m_obj->as<css::container::XIndexAccess>()->getCount()); });
}

Column Columns::getByIndex(int index) const {
    if (!m_obj)
        emptyHandle("Columns");
    return guarded("getByIndex", [&] {
        Column c;
        // The column keeps the same connection and document, so its setWidth also invalidates the
        // sheet caches.
        c.m_obj = wrap(Reference<XInterface>(m_obj->as<css::container::XIndexAccess>()->getByIndex(index), UNO_QUERY_THROW), m_obj->connection);
        c.m_doc = m_doc;
        return c;
    });
}

// --- Sheet, Sheets ---

struct SheetFactory {
    // Each call builds a new SheetImpl, so two handles to one sheet keep separate caches; they
    // share only the document's generation.
    static Sheet make(const Any &element, const std::shared_ptr<DocumentImpl> &doc) {
        auto impl = std::make_shared<SheetImpl>();
        impl->doc = doc;
        impl->sheet.set(element, UNO_QUERY_THROW);
        return Sheet(impl);
    }
};

Cell Sheet::getCellByPosition(int column, int row) const {
    if (!m_impl)
        emptyHandle("Sheet");
    // Positions past the largest column and row index a sheet can have are rejected at once.
    // Otherwise no office call is made until a getter or setter runs.
    if (column < 0 || row < 0 || column > 16383 || row > 1048575)
        raise(QStringLiteral("LibreOffice, getCellByPosition: ячейка (%1, %2) вне листа").arg(column).arg(row));
    return Cell(m_impl, column, row);
}

CellRange Sheet::getCellRangeByPosition(int left, int top, int right, int bottom) const {
    if (!m_impl)
        emptyHandle("Sheet");
    return guarded("getCellRangeByPosition", [&] {
        CellRange r;
        r.m_obj = wrap(m_impl->sheet->getCellRangeByPosition(left, top, right, bottom), m_impl->doc->connection);
        r.m_doc = m_impl->doc;
        return r;
    });
}

Columns Sheet::getColumns() const {
    if (!m_impl)
        emptyHandle("Sheet");
    return guarded("getColumns", [&] {
        Columns c;
        c.m_obj = wrap(Reference<tablens::XColumnRowRange>(m_impl->sheet, UNO_QUERY_THROW)->getColumns(), m_impl->doc->connection);
        c.m_doc = m_impl->doc;
        return c;
    });
}

QString Sheet::getName() const {
    if (!m_impl)
        emptyHandle("Sheet");
    return guarded("getName", [&] { return toQ(Reference<css::container::XNamed>(m_impl->sheet, UNO_QUERY_THROW)->getName()); });
}

void Sheet::setName(const QString &name) {
    if (!m_impl)
        emptyHandle("Sheet");
    guarded("setName", [&] {
        Reference<css::container::XNamed>(m_impl->sheet, UNO_QUERY_THROW)->setName(toU(name));
        m_impl->doc->changed();
    });
}

void Sheet::setBulkReading(bool on) {
    if (!m_impl)
        emptyHandle("Sheet");
    // Takes effect at the next read. The cached blocks stay, and are used again when bulk reading
    // is switched back on.
    m_impl->bulk = on;
}

int Sheet::usedLastColumn() const {
    if (!m_impl)
        emptyHandle("Sheet");
    return guarded("gotoEndOfUsedArea", [&] {
        // Revalidates first, so the answer reflects writes made through any handle of the
        // document.
        m_impl->validate();
        return m_impl->lastCol;
    });
}

int Sheet::usedLastRow() const {
    if (!m_impl)
        emptyHandle("Sheet");
    return guarded("gotoEndOfUsedArea", [&] {
        m_impl->validate();
        return m_impl->lastRow;
    });
}

int Sheets::getCount() const {
    if (!m_obj)
        emptyHandle("Sheets");
    return guarded("getCount", [&] { return int(m_obj->as<css::container::XIndexAccess>()->getCount()); });
}

Sheet Sheets::getByIndex(int index) const {
    if (!m_obj)
        emptyHandle("Sheets");
    // The new Sheet shares this collection's DocumentImpl, so writes to it raise that document's
    // generation.
    return guarded("getByIndex", [&] { return SheetFactory::make(m_obj->as<css::container::XIndexAccess>()->getByIndex(index), m_doc); });
}

Sheet Sheets::getByName(const QString &name) const {
    if (!m_obj)
        emptyHandle("Sheets");
    return guarded("getByName", [&] { return SheetFactory::make(m_obj->as<css::container::XNameAccess>()->getByName(toU(name)), m_doc); });
}

QStringList Sheets::getElementNames() const {
    if (!m_obj)
        emptyHandle("Sheets");
    return guarded("getElementNames", [&] {
        QStringList names;
        for (const rtl::OUString &n : m_obj->as<css::container::XNameAccess>()->getElementNames())
            names << toQ(n);
        return names;
    });
}

// --- NumberFormats, Document, Desktop, ServiceManager ---

int NumberFormats::queryKey(const QString &format, const Locale &locale, bool scan) const {
    return guarded("queryKey", [&] {
        // The locale's three parts are passed to the office as they are.
        const css::lang::Locale l(toU(locale.Language), toU(locale.Country), toU(locale.Variant));
        return int(m_obj->as<css::util::XNumberFormats>()->queryKey(toU(format), l, scan));
    });
}

int NumberFormats::addNew(const QString &format, const Locale &locale) const {
    return guarded("addNew", [&] {
        const css::lang::Locale l(toU(locale.Language), toU(locale.Country), toU(locale.Variant));
        return int(m_obj->as<css::util::XNumberFormats>()->addNew(toU(format), l));
    });
}

QString NumberFormats::formatString(int key) const {
    return guarded("getByKey", [&] {
        rtl::OUString s;
        m_obj->as<css::util::XNumberFormats>()->getByKey(key)->getPropertyValue("FormatString") >>= s;
        return toQ(s);
    });
}

namespace {
Reference<css::frame::XController> controller(const DocumentImpl &d) {
    Reference<css::frame::XController> c = Reference<css::frame::XModel>(d.component, UNO_QUERY_THROW)->getCurrentController();
    // A document loaded without a window has no controller, so the active sheet and visibility
    // cannot be reached through it.
    if (!c.is())
        raise(QStringLiteral("LibreOffice: у документа нет окна"));
    return c;
}
} // namespace

Sheets Document::getSheets() const {
    if (!m_impl)
        emptyHandle("Document");
    return guarded("getSheets", [&] {
        Sheets s;
        s.m_obj = wrap(Reference<sheetns::XSpreadsheetDocument>(m_impl->component, UNO_QUERY_THROW)->getSheets(), m_impl->connection);
        s.m_doc = m_impl;
        return s;
    });
}

Sheet Document::getActiveSheet() const {
    if (!m_impl)
        emptyHandle("Document");
    return guarded("getActiveSheet", [&] {
        const Reference<sheetns::XSpreadsheetView> view(controller(*m_impl), UNO_QUERY_THROW);
        return SheetFactory::make(Any(view->getActiveSheet()), m_impl);
    });
}

NumberFormats Document::getNumberFormats() const {
    if (!m_impl)
        emptyHandle("Document");
    return guarded("getNumberFormats", [&] {
        NumberFormats f;
        f.m_obj = wrap(Reference<css::util::XNumberFormatsSupplier>(m_impl->component, UNO_QUERY_THROW)->getNumberFormats(),
                       m_impl->connection);
        return f;
    });
}

void Document::storeToURL(const QString &url, const PropertyValues &args) const {
    if (!m_impl)
        emptyHandle("Document");
    guarded("storeToURL", [&] {
        Reference<css::frame::XStorable>(m_impl->component, UNO_QUERY_THROW)->storeToURL(toU(url), toSequence(args));
    });
}

void Document::store() const {
    if (!m_impl)
        emptyHandle("Document");
    guarded("store", [&] { Reference<css::frame::XStorable>(m_impl->component, UNO_QUERY_THROW)->store(); });
}

void Document::close(bool deliverOwnership) const {
    if (!m_impl)
        emptyHandle("Document");
    guarded("close", [&] {
        Reference<css::util::XCloseable>(m_impl->component, UNO_QUERY_THROW)->close(deliverOwnership);
        // Raised after closing so that any sheet handle still held revalidates instead of trusting
        // its cache.
        m_impl->changed();
    });
}

void Document::setVisible(bool visible) const {
    if (!m_impl)
        emptyHandle("Document");
    guarded("setVisible", [&] {
        const Reference<css::awt::XWindow> w = controller(*m_impl)->getFrame()->getContainerWindow();
        // A frame without a container window is left as it is, without an error.
        if (w.is())
            w->setVisible(visible);
    });
}

QString Document::getURL() const {
    if (!m_impl)
        emptyHandle("Document");
    return guarded("getURL", [&] { return toQ(Reference<css::frame::XModel>(m_impl->component, UNO_QUERY_THROW)->getURL()); });
}

Document Desktop::loadComponentFromURL(const QString &url, const QString &targetFrame, int searchFlags,
                                       const PropertyValues &args) const {
    if (!m_obj)
        emptyHandle("Desktop");
    return guarded("loadComponentFromURL", [&] {
        const Reference<css::lang::XComponent> c =
            m_obj->as<css::frame::XComponentLoader>()->loadComponentFromURL(toU(url), toU(targetFrame), searchFlags, toSequence(args));
        // A load that returns nothing gives an empty Document, whose later calls throw through
        // emptyHandle.
        if (!c.is())
            return Document();
        auto impl = std::make_shared<DocumentImpl>();
        impl->component = c;
        impl->connection = m_obj->connection;
        return Document(impl);
    });
}

ServiceManager ServiceManager::connect() {
    // Every handle made from here shares this connection, which keeps the bridge alive as long as
    // any of them exists.
    const std::shared_ptr<Connection> c = officeConnection();
    ServiceManager sm;
    sm.m_obj = wrap(c->serviceManager, c);
    return sm;
}

Desktop ServiceManager::createDesktop() const {
    if (!m_obj)
        emptyHandle("ServiceManager");
    return guarded("createInstance", [&] {
        Desktop d;
        d.m_obj = wrap(m_obj->as<css::lang::XMultiComponentFactory>()->createInstanceWithContext("com.sun.star.frame.Desktop",
                                                                                                 m_obj->connection->context),
                       m_obj->connection);
        // A null instance is reported as an error here, instead of surfacing later as an empty
        // desktop handle.
        if (!d.m_obj)
            raise(QStringLiteral("LibreOffice: не создаётся com.sun.star.frame.Desktop"));
        return d;
    });
}

} // namespace kelbra::calc
