#pragma once
// What changed between a supplier's previous price list and its new one, without the store.
//
// Rows are matched by supplier code where both rows have one; a row with a code is another
// product than a row with a different code, even of the same name (suppliers give one name to
// several packings). Otherwise, where one of the two rows has no code, by name and producer
// (blanks squeezed, case ignored). Rows of one key (a repeated code or name) are paired equal
// prices first, then the rest from the cheapest up, so a supplier adding a second packing does
// not show as a price change of the first.
#include "util/Currency.h"

#include <QString>
#include <QStringList>
#include <optional>
#include <vector>

namespace kelbra {

// The part of a price row that the comparison looks at.
struct PriceItem {
    QString Code; // SKOD
    QString Name; // LNAM
    QString Producer;
    std::optional<Currency> Price; // CENA1; a row without one counts as 0
};

struct PriceChange {
    PriceItem Before, After;
    // (after - before) / before * 100; none when the previous price was 0.
    std::optional<double> Percent;
};

struct PriceComparison {
    int PreviousCount = 0, NewCount = 0;
    int Added = 0, Gone = 0, Up = 0, Down = 0, Unchanged = 0;
    // Every matched row whose price moved, the largest change by percentage first (a price that
    // was 0 before leads).
    std::vector<PriceChange> Changes;
    // The rows of the new list that match none of the previous one, and the previous rows that
    // no new row matched, each in its list's order.
    std::vector<PriceItem> AddedRows, GoneRows;
    // Twice the median price of each list (exact for an even count), 0 for an empty list.
    Currency PreviousMedian2, NewMedian2;
    // No supplier code and no name of the new list is in the previous one.
    bool NothingInCommon = false;

    bool hasPrevious() const { return PreviousCount > 0; }
    // "Строк было N, стало M: добавлено ..., пропало ..., подорожало ..., подешевело ..., без изменений ..."
    QString countsLine() const;
    // The signs of a wrong file, in Russian, one sentence each; empty when the list looks right
    // or there is no previous list to judge by.
    QStringList warnings() const;
    // "Самые большие изменения цен:", then the first `shown` changes one a line
    // ("code name: old → new (+n %)") and "... и ещё N" for the rest; empty without changes.
    QStringList largestChangesLines(int shown) const;
};

PriceComparison comparePriceLists(const std::vector<PriceItem> &previous,
                                  const std::vector<PriceItem> &current);

// "+12.5 %", "-3.0 %" (the workstation's decimal separator), "—" when the previous price was 0.
QString percentText(const std::optional<double> &percent);

} // namespace kelbra
