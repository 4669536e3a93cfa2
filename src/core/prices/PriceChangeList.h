#pragma once
// The price-change report as a table: every row a comparison of a supplier's previous and new
// lists (PriceComparison.h) found added, gone, dearer or cheaper, with its change and whether it
// wants checking; sorted and filtered for the window, written to .xlsx for the trader's own use.
// Plain values, no store: the window, the command-line tool and the tests share them.
#include "prices/PriceComparison.h"

#include <QString>
#include <optional>
#include <vector>

namespace kelbra {

enum class PriceChangeKind { Added, Gone, Up, Down };
// "добавлено", "пропало", "подорожало", "подешевело".
QString priceChangeKindText(PriceChangeKind k);

// A change beyond this many percent either way is marked for checking: a price ten times the
// old one is more often a column or a decimal point read wrong than a new price.
inline constexpr double kCheckChangePercent = 50.0;

struct PriceChangeLine {
    PriceChangeKind Kind = PriceChangeKind::Up;
    QString Code, Name, Producer;
    std::optional<Currency> Old, New; // none for an added (Old) or a gone (New) row
    // (new - old) / old * 100; none for added and gone rows and for a price that was 0.
    std::optional<double> Percent;
    // Beyond ±kCheckChangePercent, or a price that was 0 and is no longer.
    bool NeedsCheck = false;
};

// "проверить" for a line marked for checking, empty otherwise.
QString checkMarkText(const PriceChangeLine &l);

// The comparison's changes in its order (the largest first), then the added rows, then the gone.
std::vector<PriceChangeLine> priceChangeLines(const PriceComparison &c);

enum class PriceChangeFilter { All, Added, Gone, Up, Down, ToCheck };
bool passes(const PriceChangeLine &l, PriceChangeFilter f);
std::vector<PriceChangeLine> filtered(const std::vector<PriceChangeLine> &lines, PriceChangeFilter f);

// The columns of the table, in the order the window and the workbook show them.
enum class PriceChangeColumn { Code, Name, Producer, Old, New, Percent, Kind, Mark, Count };
QString priceChangeColumnTitle(PriceChangeColumn c);
// The cell as the window shows it (numbers in the program's one format).
QString priceChangeCellText(const PriceChangeLine &l, PriceChangeColumn c);
// Stable: lines equal in the column keep their order. Texts ignore case; an empty number (an
// added row's old price, a change from 0) comes before every number.
void sortPriceChanges(std::vector<PriceChangeLine> &lines, PriceChangeColumn c, bool descending);

// The lines, as given, into a new .xlsx workbook at `path` (sheet "Изменения цен"): a title row
// naming the supplier, the column titles, then one row per line with the prices and the change
// as numbers. Throws SpreadsheetError when the file cannot be written.
void writePriceChangesXlsx(const std::vector<PriceChangeLine> &lines, const QString &supplier,
                           const QString &path);

} // namespace kelbra
