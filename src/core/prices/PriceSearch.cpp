/*
 * Runs the price view's search and the smaller operations around it, such as editing and deleting
 * price rows and clearing order marks. search() checks the filter length against the row count,
 * checks the filter widths and clears order marks. It then fetches rows either through the given
 * PriceIndex or through searchPricesSql, which builds its statement with searchStatement and reads
 * it with fetchRows. The name filter is split into words by nameWords. Blank-separated words are
 * used when an option says so, or as a second search when the first found nothing. Writes run in
 * their own transaction and lock the supplier or the order-mark flag before changing rows.
 */
#include "prices/PriceSearch.h"

#include "db/Query.h"
#include "options/Options.h"
#include "prices/PriceChanges.h"
#include "prices/PriceIndex.h"
#include "script/DelimitedString.h"
#include "store/StoreSession.h"
#include "util/AmountBounds.h"
#include "util/Errors.h"

#include <QElapsedTimer>

namespace kelbra {

QString filterLengthMessage(int n) {
    return QStringLiteral("Для выполнения поиска\rколичество букв в фильтре\rдожно быть не меньше ") +
           QString::number(n);
}

// The rule applies only when exactly one of the three filters is non-blank and the row count falls
// in a band. Otherwise no band returns and the result is 0. For example, with 300000 rows and only
// the name "а" typed, the second band asks for 2, while "аб" gives 0.
int requiredFilterLength(const PriceFilter &f, qint64 n) {
    struct Band {
        qint64 from, to;
        int name, code, producer;
    };
    static const Band bands[] = {{50000, 150000, 1, 1, 2},
                                 {150000, 400000, 2, 2, 3},
                                 {400000, 800000, 3, 3, 4},
                                 {800000, 1200000, 4, 4, 5},
                                 {1200000, 2000000, 5, 5, 6}};
    // Lengths are taken after trimming, so blanks alone count as an empty filter.
    const qsizetype a = f.name.trimmed().size(), b = f.Code.trimmed().size(), c = f.Producer.trimmed().size();
    for (const Band &band : bands) {
        if (n < band.from || n >= band.to)
            continue;
        if (b == 0 && c == 0)
            return a < band.name ? band.name : 0;
        if (a == 0 && c == 0)
            return b < band.code ? band.code : 0;
        if (a == 0 && b == 0)
            return c < band.producer ? band.producer : 0;
    }
    return 0;
}

void checkFilterLength(const PriceFilter &f, qint64 n) {
    if (const int need = requiredFilterLength(f, n))
        throw UserError(filterLengthMessage(need));
}

void checkFilterWidths(const PriceFilter &f, const QString &delimiter) {
    // Refused rather than cut: a text longer than the column is contained in no row, so a cut
    // word would find rows that do not hold what was typed, and the server would fail on the
    // whole text with a message that names neither the filter nor the limit.
    const auto refuse = [](const QString &what, int width) {
        throw UserError(QStringLiteral("%1 длиннее %2 знаков").arg(what).arg(width));
    };
    // Each name word is matched on its own, so only single words are held to the column width, not
    // the whole name text.
    for (const QString &word : nameWords(f.name, delimiter))
        if (word.size() > kPriceNameWidth)
            refuse(QStringLiteral("Слово поиска"), kPriceNameWidth);
    if (f.Code.size() > kPriceCodeWidth)
        refuse(QStringLiteral("Фильтр по коду"), kPriceCodeWidth);
    if (f.Producer.size() > kPriceProducerWidth)
        refuse(QStringLiteral("Фильтр по производителю"), kPriceProducerWidth);
}

QStringList nameWords(const QString &name, const QString &delimiter) {
    DelimitedString list(delimiter);
    // Nodes are read from 1 to count, and empty ones are dropped, so repeated delimiters add no
    // words.
    list.value = name + delimiter;
    QStringList words;
    const int count = list.count();
    for (int i = 1; i <= count; ++i) {
        const QString w = list.getNode(i);
        if (!w.isEmpty())
            words << w;
    }
    return words;
}

QString blankSeparated(const QString &name, const QString &delimiter) {
    // simplified() trims the ends and collapses each run of whitespace to one blank before the
    // blanks are replaced. With ";" as the delimiter, "  масло   нераф " becomes "масло;нераф".
    return name.simplified().replace(QLatin1Char(' '), delimiter);
}

bool retryByBlankWords(const QString &name, const QString &delimiter) {
    // "масло нераф" with delimiter ";" qualifies. "масло;нераф" or a single word does not, and
    // neither does any name when the delimiter is empty.
    return !delimiter.isEmpty() && !name.contains(delimiter) && name.simplified().contains(QLatin1Char(' '));
}

QString blankWordsNote(const QStringList &words) {
    return QStringLiteral("Искали по словам: ") + words.join(QStringLiteral(", "));
}

QStringList searchStatement(const PriceFilter &f, int wordCount) {
    QStringList sql{QStringLiteral("SELECT P.*, S.LNAM SUPPNAM FROM PRICES P, PARTS S"),
                    QStringLiteral("WHERE")};
    if (wordCount == 0) {
        // With no words the name condition is a CONTAINING '' test, which keeps the WHERE clause
        // well formed for the "and" lines that follow.
        sql << QStringLiteral("(P.LNAM COLLATE PXW_CYRL) CONTAINING ''");
    } else {
        QStringList conds;
        for (int i = 1; i <= wordCount; ++i)
            conds << QStringLiteral("(P.LNAM COLLATE PXW_CYRL) CONTAINING :W%1").arg(i);
        sql << QLatin1Char('(') + conds.join(QStringLiteral(" AND ")) + QLatin1Char(')');
    }
    if (!f.Code.isEmpty())
        sql << QStringLiteral("and (P.SKOD COLLATE PXW_CYRL) CONTAINING :SKOD");
    if (!f.Producer.isEmpty())
        sql << QStringLiteral("and (P.PRODUCER COLLATE PXW_CYRL) CONTAINING :PMASK");
    sql << QStringLiteral("AND S.PRKEY=P.LSUPP");
    // Without a supplier, only rows whose INOUT is NULL or 0 are listed. With a supplier, all of
    // that supplier's rows are listed.
    if (f.LSupp != 0)
        sql << QStringLiteral("AND P.LSUPP=:ILSUPP");
    else
        sql << QStringLiteral("AND (P.INOUT IS NULL OR P.INOUT=0)");
    sql << (f.TypeSorting == 1 ? QStringLiteral("ORDER BY P.CENA1,UPPER(P.LNAM)")
                               : QStringLiteral("ORDER BY UPPER(P.LNAM)"));
    return sql;
}

qint64 getDataBaseCountRecords(StoreSession &ds) {
    db::ReadTransaction tr(ds.dbMain());
    db::Query q(ds.dbMain(), tr);
    q.setSql(QStringLiteral("SELECT COUNT(PRKEY) FROM PRICES P"));
    q.open();
    const qint64 n = q.value(0).toLongLong();
    q.close();
    return n;
}

void clearOrderMarksIn(StoreSession &ds, db::Transaction &tr, int lsupp) {
    // Without a mark written since the last full clearing there is nothing to clear, and the
    // statement below would scan every price row.
    if (!orderMarksMayExist(ds.dbMain(), tr))
        return;
    // The flag row before any mark, as every writer of marks takes them: a workstation ordering
    // meanwhile waits here instead of holding a mark this clearing waits for.
    if (lsupp == 0)
        setOrderMarksFlag(ds.dbMain(), tr, false);
    else
        lockOrderMarks(ds.dbMain(), tr);
    db::Query q(ds.dbMain(), tr);
    QStringList sql{QStringLiteral("UPDATE PRICES P SET P.ZAKAZ=NULL"),
                    QStringLiteral("WHERE P.ZAKAZ IS NOT NULL")};
    if (lsupp != 0)
        sql << QStringLiteral("and P.LSUPP=:ILSUPP");
    q.setSql(sql);
    if (lsupp != 0)
        q.setParam(QStringLiteral("ILSUPP"), lsupp);
    q.execute();
}

void clearOrderMarks(StoreSession &ds, int lsupp) {
    db::Transaction tr(ds.dbMain());
    db::TransactionGuard g(tr);
    clearOrderMarksIn(ds, tr, lsupp);
    g.commit();
}

namespace {} // namespace

namespace {
std::vector<PriceRow> fetchRows(db::Query &q) {
    std::vector<PriceRow> rows;
    q.open();
    // Column positions are looked up once by name, because the SELECT uses P.*, and are reused for
    // every row.
    const int iPrkey = q.fieldIndex(QStringLiteral("PRKEY")), iPdat = q.fieldIndex(QStringLiteral("PDAT")),
              iLsupp = q.fieldIndex(QStringLiteral("LSUPP")), iLnam = q.fieldIndex(QStringLiteral("LNAM")),
              iEi = q.fieldIndex(QStringLiteral("EI")), iProd = q.fieldIndex(QStringLiteral("PRODUCER")),
              iCena = q.fieldIndex(QStringLiteral("CENA1")), iExp = q.fieldIndex(QStringLiteral("EXPDAT")),
              iZak = q.fieldIndex(QStringLiteral("ZAKAZ")), iSkod = q.fieldIndex(QStringLiteral("SKOD")),
              iKol = q.fieldIndex(QStringLiteral("KOL")), iSupp = q.fieldIndex(QStringLiteral("SUPPNAM"));
    for (; !q.eof(); q.next()) {
        PriceRow r;
        r.PRKEY = q.value(iPrkey).toInt();
        r.PDAT = q.value(iPdat).toDateTime();
        r.LSUPP = q.value(iLsupp).toInt();
        r.LNAM = q.value(iLnam).toString();
        r.EI = q.value(iEi).toString();
        r.PRODUCER = q.value(iProd).toString();
        // The amounts go through currencyOf, so a NULL column can stay without a value in the row.
        r.CENA1 = currencyOf(q.value(iCena));
        r.EXPDAT = q.value(iExp).toString();
        r.ZAKAZ = currencyOf(q.value(iZak));
        r.SKOD = q.value(iSkod).toString();
        r.KOL = currencyOf(q.value(iKol));
        r.SUPPNAM = q.value(iSupp).toString();
        rows.push_back(std::move(r));
    }
    q.close();
    return rows;
}
} // namespace

std::vector<PriceRow> searchPricesSql(StoreSession &ds, const PriceFilter &f, const QString &delimiter) {
    checkFilterWidths(f, delimiter);
    const QStringList words = nameWords(f.name, delimiter);
    db::ReadTransaction tr(ds.dbMain());
    db::Query q(ds.dbMain(), tr);
    // The word count passed here sets the number of W parameters, so it must match the list bound
    // below.
    q.setSql(searchStatement(f, int(words.size())));
    for (int i = 0; i < words.size(); ++i)
        q.setParam(QStringLiteral("W%1").arg(i + 1), words[i]);
    if (!f.Code.isEmpty())
        q.setParam(QStringLiteral("SKOD"), f.Code);
    if (!f.Producer.isEmpty())
        q.setParam(QStringLiteral("PMASK"), f.Producer);
    if (f.LSupp != 0)
        q.setParam(QStringLiteral("ILSUPP"), f.LSupp);
    return fetchRows(q);
}

std::optional<PriceRow> priceRowByKey(StoreSession &ds, int prkey) {
    db::ReadTransaction tr(ds.dbMain());
    db::Query q(ds.dbMain(), tr);
    q.setSql(QStringList{QStringLiteral("SELECT P.*, S.LNAM SUPPNAM FROM PRICES P, PARTS S"),
                         QStringLiteral("WHERE P.PRKEY=:PRKEY AND S.PRKEY=P.LSUPP")});
    q.setParam(QStringLiteral("PRKEY"), prkey);
    std::vector<PriceRow> rows = fetchRows(q);
    if (rows.empty())
        return std::nullopt;
    // PRKEY is matched by equality, and only the first fetched row is returned.
    return rows.front();
}

QString deletePriceListQuestion() {
    return QStringLiteral("Вы уверенны, что хотите удалить прайс-лист?");
}

void deleteSupplierPrices(StoreSession &ds, int lsupp) {
    db::Transaction tr(ds.dbMain());
    db::TransactionGuard guard(tr);
    // The supplier is locked before the delete, and its price version is bumped in the same
    // transaction, so the deleted rows and the new version commit together.
    lockSupplier(ds.dbMain(), tr, lsupp);
    db::Query q(ds.dbMain(), tr);
    q.setSql(QStringLiteral("DELETE FROM PRICES WHERE LSUPP=:LSUPP"));
    q.setParam(QStringLiteral("LSUPP"), lsupp);
    q.execute();
    bumpPriceVersion(ds.dbMain(), tr, lsupp);
    guard.commit();
}

bool editPrice(StoreSession &ds, const PriceRow &row, const QString &answer) {
    const std::optional<Currency> price = parseCurrency(answer);
    // An answer that does not parse returns before any transaction is opened. checkPrice can
    // refuse the value there as well.
    if (!price)
        return false;
    checkPrice(*price);
    db::Transaction tr(ds.dbMain());
    db::TransactionGuard guard(tr);
    lockSupplier(ds.dbMain(), tr, row.LSUPP);
    db::Query q(ds.dbMain(), tr);
    q.setSql(QStringLiteral("UPDATE PRICES SET CENA1=:CENA1 WHERE PRKEY=:PRKEY"));
    q.setParam(QStringLiteral("CENA1"), QVariant::fromValue(*price));
    q.setParam(QStringLiteral("PRKEY"), row.PRKEY);
    q.execute();
    bumpPriceVersion(ds.dbMain(), tr, row.LSUPP);
    guard.commit();
    return true;
}

QString SearchResult::elapsedText() const {
    // The milliseconds are padded to three digits: 1234 gives "1.234 сек." and 5 gives "0.005
    // сек.".
    return QStringLiteral("%1.%2 сек.").arg(elapsedMs / 1000).arg(elapsedMs % 1000, 3, 10, QLatin1Char('0'));
}

SearchResult search(StoreSession &ds, const PriceFilter &f, qint64 DataBaseCountRecords, PriceIndex *index) {
    // The length rule applies only when no supplier is chosen. A supplier's own list may be
    // searched with any filter.
    if (f.LSupp == 0)
        checkFilterLength(f, DataBaseCountRecords);
    const QString delimiter = priceOptions::getDelimiterMultiFilter(ds);
    const bool blanksSeparate = priceOptions::getBlankSeparatesWords(ds);
    PriceFilter typed = f;
    if (blanksSeparate)
        typed.name = blankSeparated(f.name, delimiter);
    // Before the marks are cleared: a refused search changes nothing.
    checkFilterWidths(typed, delimiter);
    // The measured time includes the clearing of the marks, the index refresh and a possible
    // second search.
    QElapsedTimer clock;
    clock.start();
    clearOrderMarks(ds, f.LSupp);
    if (index)
        index->refresh(ds.dbMain());
    const auto rowsOf = [&](const PriceFilter &filter) {
        return index ? index->search(filter, nameWords(filter.name, delimiter))
                     : searchPricesSql(ds, filter, delimiter);
    };
    SearchResult result;
    result.rows = rowsOf(typed);
    // The retry runs only when the option is off. With the option on, the typed filter was already
    // split at blanks.
    if (result.rows.empty() && !blanksSeparate && retryByBlankWords(f.name, delimiter)) {
        PriceFilter byWords = f;
        byWords.name = blankSeparated(f.name, delimiter);
        result.rows = rowsOf(byWords);
        // blankWords is set only on a retry, so its being non-empty tells the caller that the
        // second search ran.
        result.blankWords = nameWords(byWords.name, delimiter);
    }
    result.elapsedMs = clock.elapsed();
    return result;
}

QString retailPriceText(const std::optional<Currency> &cena1, Currency percent) {
    // A missing purchase price counts as 0. With a price of 10.00 and a percent of 25, the product
    // is 10 × 125 / 100 = 12.5 before rounding.
    const Currency c = cena1.value_or(Currency());
    return formatRounded2((c * (Currency::fromInt(100) + percent)) / Currency::fromInt(100));
}

Currency retailPrice(const std::optional<Currency> &cena1, Currency percent) {
    const Currency c = cena1.value_or(Currency());
    return formatRounded2Value((c * (Currency::fromInt(100) + percent)) / Currency::fromInt(100));
}

} // namespace kelbra
