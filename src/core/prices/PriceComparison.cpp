/*
 * Compares a supplier's previous and new price lists row by row. Matcher pairs new rows with
 * previous ones, first by code and then by name and producer for rows where one side lacks a code.
 * comparePriceLists counts the pairs as unchanged, dearer or cheaper, the unpaired new rows as
 * added and the untaken previous rows as gone. It also keeps twice the median price of each list
 * and whether the lists share any code or name, which warnings() turns into alerts. The remaining
 * methods format the result as text, and percentText writes a change with the workstation's
 * decimal separator.
 */
#include "prices/PriceComparison.h"

#include "util/Workstation.h"

#include <QHash>
#include <QSet>
#include <algorithm>
#include <cmath>

namespace kelbra {

namespace {

// A row without a price is compared as Currency(), so two priceless paired rows count as
// unchanged.
Currency priceOf(const PriceItem &r) {
    return r.Price.value_or(Currency());
}
QString codeKey(const PriceItem &r) {
    return r.Code.trimmed();
}
QString nameKey(const QString &name) {
    return name.simplified().toUpper();
}
// QChar(1) separates the two parts so that a name and a producer cannot run together into another
// row's key.
QString nameProducerKey(const PriceItem &r) {
    return nameKey(r.Name) + QChar(1) + nameKey(r.Producer);
}

// Twice the median, so an even count stays exact in Currency. For 1, 3, 4 it gives 3 + 3 = 6; for
// 1, 3, 4, 8 it gives 3 + 4 = 7, for a median of 3.5. An empty list gives Currency().
Currency median2(std::vector<Currency> prices) {
    if (prices.empty())
        return Currency();
    std::sort(prices.begin(), prices.end());
    const size_t n = prices.size();
    return n % 2 ? prices[n / 2] + prices[n / 2] : prices[n / 2 - 1] + prices[n / 2];
}

// Shared by the three passes of comparePriceLists: a row paired in one pass is skipped by the
// later ones, so each previous row is paired at most once.
struct Matcher {
    const std::vector<PriceItem> &before, &after;
    std::vector<int> pairOf; // per new row: the previous row it matched, -1 for none
    std::vector<bool> taken; // per previous row

    Matcher(const std::vector<PriceItem> &b, const std::vector<PriceItem> &a)
        : before(b), after(a), pairOf(a.size(), -1), taken(b.size(), false) {}

    // Rows of one key: equal prices first, then the rest in price order.
    void pairGroup(std::vector<int> olds, std::vector<int> news) {
        // Each new row first takes the earliest untaken previous row of the same price, so a price
        // repeated in both lists pairs as unchanged before any change is assumed.
        std::vector<int> restNew;
        for (int n : news) {
            auto it = std::find_if(olds.begin(), olds.end(), [&](int o) {
                return !taken[o] && priceOf(before[o]) == priceOf(after[n]);
            });
            if (it == olds.end()) {
                restNew.push_back(n);
                continue;
            }
            taken[*it] = true;
            pairOf[n] = *it;
        }
        std::vector<int> restOld;
        for (int o : olds)
            if (!taken[o])
                restOld.push_back(o);
        // The leftovers pair by rank of price, with ties broken by index. Previous 10 and 30 with
        // new 12 and 35 pair 10→12 and 30→35; extra rows on either side stay unpaired and end up
        // added or gone.
        auto byPrice = [](const std::vector<PriceItem> &rows) {
            return [&rows](int x, int y) {
                return priceOf(rows[x]) != priceOf(rows[y]) ? priceOf(rows[x]) < priceOf(rows[y]) : x < y;
            };
        };
        std::sort(restOld.begin(), restOld.end(), byPrice(before));
        std::sort(restNew.begin(), restNew.end(), byPrice(after));
        for (size_t i = 0; i < std::min(restOld.size(), restNew.size()); ++i) {
            taken[restOld[i]] = true;
            pairOf[restNew[i]] = restOld[i];
        }
    }

    // Groups the still unmatched rows that pass the filters by key, and pairs each group.
    template <class Key, class OldFilter, class NewFilter>
    void match(Key key, OldFilter oldOk, NewFilter newOk) {
        QHash<QString, std::vector<int>> olds;
        for (int o = 0; o < int(before.size()); ++o)
            if (!taken[o] && oldOk(before[o]))
                olds[key(before[o])].push_back(o);
        QHash<QString, std::vector<int>> news;
        QStringList order; // first appearance in the new list: the pairing does not depend on hashing
        for (int n = 0; n < int(after.size()); ++n)
            if (pairOf[n] < 0 && newOk(after[n])) {
                const QString k = key(after[n]);
                // A new key with no previous rows cannot pair in this pass, so it is not grouped
                // at all.
                if (!olds.contains(k))
                    continue;
                if (!news.contains(k))
                    order << k;
                news[k].push_back(n);
            }
        for (const QString &k : order)
            pairGroup(olds.value(k), news.value(k));
    }
};

} // namespace

PriceComparison comparePriceLists(const std::vector<PriceItem> &previous,
                                  const std::vector<PriceItem> &current) {
    PriceComparison c;
    c.PreviousCount = int(previous.size());
    c.NewCount = int(current.size());
    Matcher m(previous, current);
    auto hasCode = [](const PriceItem &r) { return !codeKey(r).isEmpty(); };
    auto noCode = [](const PriceItem &r) { return codeKey(r).isEmpty(); };
    auto any = [](const PriceItem &) { return true; };
    // Order matters: codes pair first, and name and producer pair only what codes left, with at
    // least one side lacking a code. Two rows that both have codes pair only by code.
    m.match(codeKey, hasCode, hasCode);
    m.match(nameProducerKey, any, noCode);     // a new row without a code
    m.match(nameProducerKey, noCode, hasCode); // a previous row without one

    std::vector<Currency> oldPrices, newPrices;
    for (const PriceItem &r : previous)
        oldPrices.push_back(priceOf(r));
    for (int n = 0; n < c.NewCount; ++n) {
        const PriceItem &after = current[n];
        newPrices.push_back(priceOf(after));
        if (m.pairOf[n] < 0) {
            ++c.Added;
            c.AddedRows.push_back(after);
            continue;
        }
        const PriceItem &before = previous[m.pairOf[n]];
        const Currency was = priceOf(before), now = priceOf(after);
        if (was == now) {
            ++c.Unchanged;
            continue;
        }
        ++(now > was ? c.Up : c.Down);
        PriceChange ch{before, after, std::nullopt};
        // A change from 0 has no percent. For example, 200 → 250 gives 50 / 200 * 100 = 25, while
        // 0 → 250 gives none.
        if (!was.isZero())
            ch.Percent = (now - was).toDouble() / was.toDouble() * 100.0;
        c.Changes.push_back(ch);
    }
    for (size_t o = 0; o < previous.size(); ++o)
        if (!m.taken[o])
            c.GoneRows.push_back(previous[o]);
    c.Gone = int(c.GoneRows.size());
    // Changes from 0 come first, then the largest absolute percent; the stable sort keeps the new
    // list's order among equals.
    std::stable_sort(c.Changes.begin(), c.Changes.end(), [](const PriceChange &x, const PriceChange &y) {
        if (x.Percent.has_value() != y.Percent.has_value())
            return !x.Percent.has_value();
        return x.Percent && std::abs(*x.Percent) > std::abs(*y.Percent);
    });
    c.PreviousMedian2 = median2(std::move(oldPrices));
    c.NewMedian2 = median2(std::move(newPrices));

    // Any shared code, or any shared name (blanks simplified, case ignored), counts as common;
    // producers are not compared.
    QSet<QString> codes, names;
    for (const PriceItem &r : previous) {
        if (hasCode(r))
            codes.insert(codeKey(r));
        names.insert(nameKey(r.Name));
    }
    c.NothingInCommon = true;
    for (const PriceItem &r : current)
        if ((hasCode(r) && codes.contains(codeKey(r))) || names.contains(nameKey(r.Name))) {
            c.NothingInCommon = false;
            break;
        }
    return c;
}

QString PriceComparison::countsLine() const {
    return QStringLiteral("Строк было %1, стало %2: добавлено %3, пропало %4, подорожало %5, подешевело %6, "
                          "без изменений %7")
        .arg(PreviousCount)
        .arg(NewCount)
        .arg(Added)
        .arg(Gone)
        .arg(Up)
        .arg(Down)
        .arg(Unchanged);
}

QStringList PriceComparison::warnings() const {
    QStringList out;
    if (!hasPrevious() || NewCount == 0)
        return out;
    // The qint64 keeps the doubling from overflowing. 6 gone of 10 warns; 5 of 10 does not.
    if (2 * qint64(Gone) > PreviousCount)
        out << QStringLiteral("Пропало больше половины строк прежнего прайс-листа: %1 из %2.")
                   .arg(Gone)
                   .arg(PreviousCount);
    // More than 30 %, in whole numbers: |new - old| * 10 > old * 3.
    const __int128 was = PreviousMedian2.raw(), now = NewMedian2.raw();
    const __int128 diff = now > was ? now - was : was - now;
    // Both medians are doubled, which leaves the ratio unchanged, and __int128 keeps the products
    // exact. Old 200 and new 270 give 70 * 10 = 700 > 600, which warns. A previous median that is
    // not positive skips the test, and the values shown are halved back.
    if (was > 0 && diff * 10 > was * 3)
        out << QStringLiteral("Медианная цена изменилась больше чем на 30 %: была %1, стала %2.")
                   .arg(Currency::fromRaw(int64_t(was / 2)).format(2),
                        Currency::fromRaw(int64_t(now / 2)).format(2));
    if (NothingInCommon)
        out << QStringLiteral("Ни один код и ни одно наименование не совпадает с прежним прайс-листом: "
                              "возможно, это прайс-лист другого поставщика или столбцы указаны неверно.");
    return out;
}

QStringList PriceComparison::largestChangesLines(int shown) const {
    QStringList out;
    if (Changes.empty())
        return out;
    out << QStringLiteral("Самые большие изменения цен:");
    // A negative count shows no rows, only the heading and the count of the rest.
    const size_t n = std::min(Changes.size(), size_t(std::max(shown, 0)));
    for (size_t i = 0; i < n; ++i) {
        const PriceChange &ch = Changes[i];
        out << QStringLiteral("%1%2: %3 → %4 (%5)")
                   .arg(ch.After.Code.isEmpty() ? QString() : ch.After.Code + QStringLiteral(" "),
                        ch.After.Name, ch.Before.Price.value_or(Currency()).format(2),
                        ch.After.Price.value_or(Currency()).format(2), percentText(ch.Percent));
    }
    if (Changes.size() > n)
        out << QStringLiteral("... и ещё %1").arg(Changes.size() - n);
    return out;
}

QString percentText(const std::optional<double> &percent) {
    if (!percent)
        return QStringLiteral("—");
    // One decimal, with the workstation's separator and a plus before a rise: 25 gives "+25,0 %"
    // where the separator is a comma. A fall keeps the minus written by QString::number.
    QString digits = QString::number(*percent, 'f', 1);
    digits.replace(QLatin1Char('.'), Workstation::current().decimalSeparator());
    return (*percent > 0 ? QStringLiteral("+") : QString()) + digits + QStringLiteral(" %");
}

} // namespace kelbra
