#pragma once
// The price search without its window: the filter-length rule, the search statement (name words,
// code and producer as parameters), the retail price, the order-mark clearing and the row count
// of the prompt. Threading: one thread per store connection (the screen's UI thread).
#include "util/Currency.h"

#include <QDateTime>
#include <QString>
#include <QStringList>
#include <optional>
#include <vector>

namespace kelbra {

namespace db {
class Transaction;
} // namespace db

class StoreSession;

struct PriceFilter {
    QString name;        // edtFilter
    QString Code;        // edtKodFilter
    QString Producer;    // edtProdFilter
    int TypeSorting = 0; // 0 by name, 1 by purchase price
    int LSupp = 0;       // supplier and confirmation modes; 0 in search and request modes
};

// One row of the result (PRICES joined with PARTS).
struct PriceRow {
    int PRKEY = 0;
    QDateTime PDAT;
    int LSUPP = 0;
    QString LNAM, EI, PRODUCER;
    std::optional<Currency> CENA1;
    QString EXPDAT;
    std::optional<Currency> ZAKAZ;
    QString SKOD;
    std::optional<Currency> KOL;
    QString SUPPNAM;
    bool operator==(const PriceRow &) const = default;
};

// "Для выполнения поиска\rколичество букв в фильтре\rдожно быть не меньше " + n.
QString filterLengthMessage(int n);
// The minimum length the filter-length table asks for these filters and this row count, 0 for none.
int requiredFilterLength(const PriceFilter &f, qint64 DataBaseCountRecords);
// Raises UserError with filterLengthMessage when a rule is violated (search and request modes).
void checkFilterLength(const PriceFilter &f, qint64 DataBaseCountRecords);

// Widths of the PRICES columns the filters are matched against (LNAM, SKOD, PRODUCER of the
// store's creation script).
inline constexpr int kPriceNameWidth = 255;
inline constexpr int kPriceCodeWidth = 20;
inline constexpr int kPriceProducerWidth = 150;
// Raises UserError naming the filter when a name word, the code or the producer is longer than
// the column it is matched against.
void checkFilterWidths(const PriceFilter &f, const QString &delimiter);

// The name filter split at the separator (Part of the option DelimiterMultiFilter); empty words dropped.
QStringList nameWords(const QString &name, const QString &delimiter);

// The name filter with every run of blanks turned into the separator, so that its words are the
// blank-separated ones.
QString blankSeparated(const QString &name, const QString &delimiter);
// Whether a filter that found nothing is searched again by its blank-separated words: it holds
// blanks between words and no separator (a filter with the separator meant its words as typed).
bool retryByBlankWords(const QString &name, const QString &delimiter);
// "Искали по словам: масло, нераф".
QString blankWordsNote(const QStringList &words);

// The statement of the search, one item per line; the words are the parameters W1, W2, ...
QStringList searchStatement(const PriceFilter &f, int wordCount);

// "SELECT COUNT(PRKEY) FROM PRICES P".
qint64 getDataBaseCountRecords(StoreSession &ds);
// Clears the order marks (of one supplier when lsupp is set).
void clearOrderMarks(StoreSession &ds, int lsupp);
// The same inside the caller's transaction (an ordering step clears the marks with its order).
void clearOrderMarksIn(StoreSession &ds, db::Transaction &tr, int lsupp);

// The specified search: the statement above run on the store (checkFilterWidths, but no
// filter-length check and no clearing of the marks: search does both).
std::vector<PriceRow> searchPricesSql(StoreSession &ds, const PriceFilter &f, const QString &delimiter);

// One price row with its supplier's name, as the search shows it; no value when there is none.
std::optional<PriceRow> priceRowByKey(StoreSession &ds, int prkey);

// "Удалить" of the supplier and confirmation modes, after the question was answered Yes:
// the supplier's rows deleted, committed.
QString deletePriceListQuestion(); // "Вы уверенны, что хотите удалить прайс-лист?"
void deleteSupplierPrices(StoreSession &ds, int lsupp);
// The price edit: the answer converted (4 places) becomes the row's CENA1, committed; false when
// it does not convert (nothing changes); a price outside 0..kMaxPrice is refused (UserError).
bool editPrice(StoreSession &ds, const PriceRow &row, const QString &answer);

class PriceIndex;

struct SearchResult {
    std::vector<PriceRow> rows;
    qint64 elapsedMs = 0;
    // The words of the second search when the filter as typed found nothing and was searched
    // again by its blank-separated words (retryByBlankWords); empty otherwise.
    QStringList blankWords;
    // "1.234 сек." as the status bar shows the search time.
    QString elapsedText() const;
};

// Search of the price view: checkFilterLength (search and request modes), checkFilterWidths,
// clearOrderMarks, then
// the rows, through the in-process index when one is given (same rows, see PriceIndex.h) or
// through the statement. With the option that blanks separate words, they split the filter as
// the separator does; without it, a filter that found nothing is searched again by its
// blank-separated words where retryByBlankWords says so.
SearchResult search(StoreSession &ds, const PriceFilter &f, qint64 DataBaseCountRecords,
                    PriceIndex *index = nullptr);

// CENA1 * (100 + percent) / 100, rounded with the 0.55 bias; the text in the general number
// format (the command-line tool's), the value for the screens' money format.
QString retailPriceText(const std::optional<Currency> &cena1, Currency percent);
Currency retailPrice(const std::optional<Currency> &cena1, Currency percent);

} // namespace kelbra
