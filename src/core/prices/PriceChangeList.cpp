/*
 * Turns a price comparison into display lines, one for each changed, added or gone item, and
 * serves them to the window and to a workbook. priceChangeLines builds the vector; filtered,
 * sortPriceChanges and the kind, title and cell text functions all work on that vector.
 * writePriceChangesXlsx writes the supplier title in row 1 and the column titles in row 2, then
 * one line per row from row 3. Each column's number is its PriceChangeColumn value plus one.
 */
#include "prices/PriceChangeList.h"

#include "spreadsheet/XlWriters.h"
#include "util/NumberText.h"

#include <algorithm>
#include <cmath>

namespace kelbra {

QString priceChangeKindText(PriceChangeKind k) {
    switch (k) {
    case PriceChangeKind::Added:
        return QStringLiteral("добавлено");
    case PriceChangeKind::Gone:
        return QStringLiteral("пропало");
    case PriceChangeKind::Up:
        return QStringLiteral("подорожало");
    case PriceChangeKind::Down:
        return QStringLiteral("подешевело");
    }
    // Reached only by a value outside the enumerators, which gets an empty text.
    return QString();
}

QString checkMarkText(const PriceChangeLine &l) {
    return l.NeedsCheck ? QStringLiteral("проверить") : QString();
}

// Lines come in three runs: the changes first, then the added rows, then the gone rows, each run
// in the comparison's own order.
std::vector<PriceChangeLine> priceChangeLines(const PriceComparison &c) {
    std::vector<PriceChangeLine> out;
    out.reserve(c.Changes.size() + c.AddedRows.size() + c.GoneRows.size());
    for (const PriceChange &ch : c.Changes) {
        PriceChangeLine l;
        // A missing price on either side is taken as a default Currency, so it can still be
        // compared and shown.
        const Currency was = ch.Before.Price.value_or(Currency()), now = ch.After.Price.value_or(Currency());
        // Any case that is not a rise, equal prices included, is labelled Down.
        l.Kind = now > was ? PriceChangeKind::Up : PriceChangeKind::Down;
        l.Code = ch.After.Code;
        l.Name = ch.After.Name;
        l.Producer = ch.After.Producer;
        l.Old = was;
        l.New = now;
        l.Percent = ch.Percent;
        // A line with no percent always asks for a check. Otherwise the size of the change counts
        // in either direction: a drop of 40% is marked when 40 exceeds kCheckChangePercent.
        l.NeedsCheck = !ch.Percent || std::abs(*ch.Percent) > kCheckChangePercent;
        out.push_back(std::move(l));
    }
    const auto plain = [&out](const PriceItem &r, PriceChangeKind k) {
        PriceChangeLine l;
        l.Kind = k;
        l.Code = r.Code;
        l.Name = r.Name;
        l.Producer = r.Producer;
        (k == PriceChangeKind::Added ? l.New : l.Old) = r.Price.value_or(Currency());
        out.push_back(std::move(l));
    };
    for (const PriceItem &r : c.AddedRows)
        plain(r, PriceChangeKind::Added);
    for (const PriceItem &r : c.GoneRows)
        plain(r, PriceChangeKind::Gone);
    return out;
}

// ToCheck crosses the kinds: it passes any line marked NeedsCheck, whether changed, added or gone.
bool passes(const PriceChangeLine &l, PriceChangeFilter f) {
    switch (f) {
    case PriceChangeFilter::All:
        return true;
    case PriceChangeFilter::Added:
        return l.Kind == PriceChangeKind::Added;
    case PriceChangeFilter::Gone:
        return l.Kind == PriceChangeKind::Gone;
    case PriceChangeFilter::Up:
        return l.Kind == PriceChangeKind::Up;
    case PriceChangeFilter::Down:
        return l.Kind == PriceChangeKind::Down;
    case PriceChangeFilter::ToCheck:
        return l.NeedsCheck;
    }
    return true;
}

std::vector<PriceChangeLine> filtered(const std::vector<PriceChangeLine> &lines, PriceChangeFilter f) {
    std::vector<PriceChangeLine> out;
    // Keeps the lines' order, so a sorted list stays sorted after filtering.
    std::copy_if(lines.begin(), lines.end(), std::back_inserter(out),
                 [f](const PriceChangeLine &l) { return passes(l, f); });
    return out;
}

QString priceChangeColumnTitle(PriceChangeColumn c) {
    switch (c) {
    case PriceChangeColumn::Code:
        return QStringLiteral("Код");
    case PriceChangeColumn::Name:
        return QStringLiteral("Наименование");
    case PriceChangeColumn::Producer:
        return QStringLiteral("Производитель");
    case PriceChangeColumn::Old:
        return QStringLiteral("Было");
    case PriceChangeColumn::New:
        return QStringLiteral("Стало");
    case PriceChangeColumn::Percent:
        return QStringLiteral("Изменение, %");
    case PriceChangeColumn::Kind:
        return QStringLiteral("Что");
    case PriceChangeColumn::Mark:
        return QStringLiteral("Отметка");
    // Count is the number of columns, not a column, so it has no title.
    case PriceChangeColumn::Count:
        break;
    }
    return QString();
}

QString priceChangeCellText(const PriceChangeLine &l, PriceChangeColumn c) {
    switch (c) {
    case PriceChangeColumn::Code:
        return l.Code;
    case PriceChangeColumn::Name:
        return l.Name;
    case PriceChangeColumn::Producer:
        return l.Producer;
    case PriceChangeColumn::Old:
        return moneyText(l.Old);
    case PriceChangeColumn::New:
        return moneyText(l.New);
    case PriceChangeColumn::Percent:
        // An added or gone row has no change to show; a price from 0 says so with the dash.
        return l.Kind == PriceChangeKind::Added || l.Kind == PriceChangeKind::Gone ? QString()
                                                                                   : percentText(l.Percent);
    case PriceChangeColumn::Kind:
        return priceChangeKindText(l.Kind);
    case PriceChangeColumn::Mark:
        return checkMarkText(l);
    case PriceChangeColumn::Count:
        break;
    }
    return QString();
}

namespace {

// -1, 0, 1; none before any value.
template <class T> int compareOptional(const std::optional<T> &a, const std::optional<T> &b) {
    // An empty value sorts before any value. For example, an added line with no Old comes ahead of
    // every gone or changed line when sorted by Old.
    if (a.has_value() != b.has_value())
        return a ? 1 : -1;
    if (!a || *a == *b)
        return 0;
    return *a < *b ? -1 : 1;
}

int compareLines(const PriceChangeLine &a, const PriceChangeLine &b, PriceChangeColumn c) {
    const auto text = [](const QString &x, const QString &y) {
        // Case is ignored, and the result is reduced to -1, 0 or 1 so that every column compares
        // on the same scale.
        const int r = QString::compare(x, y, Qt::CaseInsensitive);
        return r < 0 ? -1 : r > 0 ? 1 : 0;
    };
    switch (c) {
    case PriceChangeColumn::Code:
        return text(a.Code, b.Code);
    case PriceChangeColumn::Name:
        return text(a.Name, b.Name);
    case PriceChangeColumn::Producer:
        return text(a.Producer, b.Producer);
    case PriceChangeColumn::Old:
        return compareOptional(a.Old, b.Old);
    case PriceChangeColumn::New:
        return compareOptional(a.New, b.New);
    case PriceChangeColumn::Percent:
        return compareOptional(a.Percent, b.Percent);
    case PriceChangeColumn::Kind:
        // Kinds sort in the order of their enumerators.
        return int(a.Kind) < int(b.Kind) ? -1 : int(a.Kind) > int(b.Kind) ? 1 : 0;
    case PriceChangeColumn::Mark:
        // In ascending order, lines to check come after the rest.
        return a.NeedsCheck == b.NeedsCheck ? 0 : a.NeedsCheck ? 1 : -1;
    case PriceChangeColumn::Count:
        break;
    }
    return 0;
}

} // namespace

void sortPriceChanges(std::vector<PriceChangeLine> &lines, PriceChangeColumn c, bool descending) {
    // The stable sort keeps ties in their current order. Testing r > 0 for descending, rather than
    // swapping the arguments, leaves equal lines unmoved in both directions, so sorting by a
    // second column keeps the first column's order within ties.
    std::stable_sort(lines.begin(), lines.end(),
                     [c, descending](const PriceChangeLine &a, const PriceChangeLine &b) {
                         const int r = compareLines(a, b, c);
                         return descending ? r > 0 : r < 0;
                     });
}

void writePriceChangesXlsx(const std::vector<PriceChangeLine> &lines, const QString &supplier,
                           const QString &path) {
    using namespace xl;
    WorkbookData book;
    auto sheet = std::make_shared<SheetData>();
    sheet->name = QStringLiteral("Изменения цен");
    CellStyle money;
    money.numberFormat = QStringLiteral("#,##0.00##");
    CellStyle percent;
    percent.numberFormat = QStringLiteral("+0.0;-0.0;0.0");
    // Each style is registered in the book once, and its index is reused on every money or percent
    // cell.
    const uint32_t moneyStyle = book.styleIndex(money), percentStyle = book.styleIndex(percent);
    const auto text = [&](int row, int col, const QString &t) {
        // An empty text creates no cell at all, so blank Percent and Mark columns stay truly
        // empty.
        if (t.isEmpty())
            return;
        CellData &cell = sheet->cellRef(row, col);
        cell.kind = CellKind::Text;
        cell.text = t;
    };
    const auto number = [&](int row, int col, double v, uint32_t style) {
        CellData &cell = sheet->cellRef(row, col);
        cell.kind = CellKind::Number;
        cell.number = v;
        cell.style = style;
    };
    text(1, 1, QStringLiteral("Изменения прайс-листа поставщика «%1»").arg(supplier));
    constexpr int Titles = 2;
    // The titles go in row 2, one per column, with column c at c + 1.
    for (int c = 0; c < int(PriceChangeColumn::Count); ++c)
        text(Titles, c + 1, priceChangeColumnTitle(PriceChangeColumn(c)));
    int row = Titles;
    for (const PriceChangeLine &l : lines) {
        ++row;
        text(row, 1 + int(PriceChangeColumn::Code), l.Code);
        text(row, 1 + int(PriceChangeColumn::Name), l.Name);
        text(row, 1 + int(PriceChangeColumn::Producer), l.Producer);
        // Empty prices and percents are left out rather than written as zero.
        if (l.Old)
            number(row, 1 + int(PriceChangeColumn::Old), l.Old->toDouble(), moneyStyle);
        if (l.New)
            number(row, 1 + int(PriceChangeColumn::New), l.New->toDouble(), moneyStyle);
        if (l.Percent)
            // Rounded as the window shows it: the workbook's value is what the trader saw.
            number(row, 1 + int(PriceChangeColumn::Percent), std::round(*l.Percent * 10) / 10, percentStyle);
        text(row, 1 + int(PriceChangeColumn::Kind), priceChangeKindText(l.Kind));
        text(row, 1 + int(PriceChangeColumn::Mark), checkMarkText(l));
    }
    // The widths go by column number, 1 to 8, one for each of the eight columns.
    sheet->columnWidths = {{1, 12}, {2, 50}, {3, 20}, {4, 12}, {5, 12}, {6, 13}, {7, 12}, {8, 10}};
    book.sheets.push_back(sheet);
    writeXlsx(book, path);
}

} // namespace kelbra
