#include "prices/PriceIndex.h"

#include "db/Connection.h"
#include "db/Cp1251.h"
#include "db/Query.h"
#include "prices/PriceChanges.h"

#include <algorithm>
#include <cstring>
#include <functional>

namespace kelbra {

namespace {
constexpr int upLnam = 0, upProducer = 1, upSkod = 2;

std::string upperBytes(const QByteArray &bytes, const std::array<char, 256> &table) {
    std::string s(bytes.constData(), size_t(bytes.size()));
    for (char &c : s)
        c = table[quint8(c)];
    return s;
}

// Blank-padded byte comparison, as the server compares texts of one collation.
int comparePadded(const char *a, size_t la, const char *b, size_t lb) {
    const size_t n = std::min(la, lb);
    if (const int c = std::memcmp(a, b, n))
        return c < 0 ? -1 : 1;
    for (size_t i = n; i < la; ++i)
        if (quint8(a[i]) != quint8(' '))
            return quint8(a[i]) < quint8(' ') ? -1 : 1;
    for (size_t i = n; i < lb; ++i)
        if (quint8(b[i]) != quint8(' '))
            return quint8(' ') < quint8(b[i]) ? -1 : 1;
    return 0;
}
} // namespace

void PriceIndex::loadTables(db::Attachment &att) {
    QByteArray all;
    for (int c = 1; c < 256; ++c)
        all.append(char(c));
    db::Transaction tr(att);
    db::Query q(att, tr);
    q.setSql(QStringLiteral("SELECT UPPER(CAST(:S AS VARCHAR(300) CHARACTER SET WIN1251) COLLATE PXW_CYRL), "
                            "UPPER(CAST(:S AS VARCHAR(300) CHARACTER SET WIN1251)) FROM RDB$DATABASE"));
    q.setParam(QStringLiteral("S"), all);
    q.open();
    const QByteArray contain = db::toCp1251(q.value(0).toString());
    const QByteArray sort = db::toCp1251(q.value(1).toString());
    q.close();
    for (int c = 0; c < 256; ++c) {
        m_containUpper[size_t(c)] = c > 0 && c - 1 < contain.size() ? contain[c - 1] : char(c);
        m_sortUpper[size_t(c)] = c > 0 && c - 1 < sort.size() ? sort[c - 1] : char(c);
    }
    m_tablesLoaded = true;
}

void PriceIndex::loadRows(db::Attachment &att, void *transaction, const int *lsupp,
                          QHash<int, Supplier> &into, const std::atomic<bool> *stop) const {
    auto &tr = *static_cast<db::Transaction *>(transaction);
    db::Query q(att, tr);
    QString sql = QStringLiteral(
        "SELECT PRKEY, PDAT, LSUPP, LNAM, EI, PRODUCER, CENA1, EXPDAT, SKOD, KOL, INOUT FROM PRICES");
    if (lsupp)
        sql += QStringLiteral(" WHERE LSUPP=:L");
    q.setSql(sql);
    if (lsupp)
        q.setParam(QStringLiteral("L"), *lsupp);
    const int textField[TextCount] = {3, 4, 5, 7, 8};
    for (q.open(); !q.eof(); q.next()) {
        if (stop && stop->load(std::memory_order_relaxed))
            throw PriceIndexStopped();
        const int supp = q.value(2).toInt();
        Supplier &s = into[supp];
        Row r;
        r.prkey = q.value(0).toInt();
        r.lsupp = supp;
        r.pdat = q.value(1).toDateTime();
        const QVariant cena = q.value(6), kol = q.value(9), inout = q.value(10);
        r.cena1Null = !cena.isValid();
        r.cena1 = r.cena1Null ? 0 : cena.value<Currency>().raw();
        r.kolNull = !kol.isValid();
        r.kol = r.kolNull ? 0 : kol.value<Currency>().raw();
        r.inout = inout.isValid() ? inout.toInt() : -1;
        QByteArray bytes[TextCount];
        for (int t = 0; t < TextCount; ++t) {
            const QVariant v = q.value(textField[t]);
            if (!v.isValid())
                r.nulls |= quint8(1u << t);
            bytes[t] = db::toCp1251(v.toString());
            r.off[size_t(t)] = quint32(s.text.size());
            r.len[size_t(t)] = quint16(bytes[t].size());
            s.text.append(bytes[t].constData(), size_t(bytes[t].size()));
        }
        const Text upText[3] = {tLnam, tProducer, tSkod};
        for (int u = 0; u < 3; ++u) {
            r.upOff[u] = quint32(s.upper.size());
            s.upper += upperBytes(bytes[upText[u]], m_containUpper);
        }
        r.sortOff = quint32(s.upper.size());
        s.upper += upperBytes(bytes[tLnam], m_sortUpper);
        s.rows.push_back(r);
    }
    q.closeCursorOnlyPublic();
}

QList<int> PriceIndex::staleSuppliers(const QHash<int, qint64> &versions) const {
    QList<int> stale;
    for (auto it = versions.begin(); it != versions.end(); ++it) {
        const auto known = m_suppliers.constFind(it.key());
        if (known == m_suppliers.cend() || known->version != it.value())
            stale << it.key();
    }
    return stale;
}

bool PriceIndex::behind(db::Attachment &att) const {
    if (!m_loaded)
        return true;
    db::Transaction tr(att);
    tr.setParams({QStringLiteral("concurrency"), QStringLiteral("read"), QStringLiteral("nowait")});
    tr.start();
    const bool moved = !staleSuppliers(readPriceVersions(att, tr)).isEmpty();
    tr.commit();
    return moved;
}

void PriceIndex::refresh(db::Attachment &att, const std::atomic<bool> *stop) {
    if (!m_tablesLoaded)
        loadTables(att);
    ensurePriceChangeTable(att);
    // One snapshot: the counters and the rows they stand for belong to the same committed state.
    db::Transaction tr(att);
    tr.setParams({QStringLiteral("concurrency"), QStringLiteral("read"), QStringLiteral("nowait")});
    tr.start();
    const QHash<int, qint64> versions = readPriceVersions(att, tr);
    m_lastReloads = 0;
    if (!m_loaded) {
        QHash<int, Supplier> all;
        loadRows(att, &tr, nullptr, all, stop);
        for (auto it = all.begin(); it != all.end(); ++it)
            it->version = versions.value(it.key(), 0);
        // A supplier whose rows are all gone keeps its counter here, or every search would
        // read it again.
        for (auto it = versions.begin(); it != versions.end(); ++it)
            if (!all.contains(it.key()))
                all[it.key()].version = it.value();
        m_suppliers = std::move(all);
        m_lastReloads = int(m_suppliers.size());
        m_loaded = true;
    } else {
        for (int supp : staleSuppliers(versions)) {
            QHash<int, Supplier> fresh;
            loadRows(att, &tr, &supp, fresh, stop);
            Supplier s = fresh.value(supp);
            s.version = versions.value(supp);
            m_suppliers[supp] = std::move(s);
            ++m_lastReloads;
        }
    }
    m_partNames.clear();
    db::Query parts(att, tr);
    parts.setSql(QStringLiteral("SELECT PRKEY, LNAM FROM PARTS"));
    for (parts.open(); !parts.eof(); parts.next())
        m_partNames.insert(parts.value(0).toInt(), parts.value(1).toString());
    parts.closeCursorOnlyPublic();
    tr.commit();
}

qint64 PriceIndex::rowCount() const {
    qint64 n = 0;
    for (const Supplier &s : m_suppliers)
        n += qint64(s.rows.size());
    return n;
}

PriceRow PriceIndex::makeRow(const Supplier &s, const Row &r) const {
    auto text = [&](Text t) {
        return (r.nulls & (1u << t)) ? QString() : db::fromCp1251(s.text.data() + r.off[t], r.len[t]);
    };
    PriceRow out;
    out.PRKEY = r.prkey;
    out.PDAT = r.pdat;
    out.LSUPP = r.lsupp;
    out.LNAM = text(tLnam);
    out.EI = text(tEi);
    out.PRODUCER = text(tProducer);
    if (!r.cena1Null)
        out.CENA1 = Currency::fromRaw(r.cena1);
    out.EXPDAT = text(tExpdat);
    out.SKOD = text(tSkod);
    if (!r.kolNull)
        out.KOL = Currency::fromRaw(r.kol);
    out.SUPPNAM = m_partNames.value(r.lsupp);
    return out;
}

std::vector<PriceRow> PriceIndex::search(const PriceFilter &f, const QStringList &words) const {
    std::vector<std::string> nameWords;
    for (const QString &w : words)
        nameWords.push_back(upperBytes(db::toCp1251(w), m_containUpper));
    const std::string code = upperBytes(db::toCp1251(f.Code), m_containUpper);
    const std::string producer = upperBytes(db::toCp1251(f.Producer), m_containUpper);
    auto contains = [](const std::string &hay, size_t off, size_t len, const std::string &needle) {
        return needle.size() <= len && memmem(hay.data() + off, len, needle.data(), needle.size()) != nullptr;
    };

    struct Hit {
        const Supplier *s;
        const Row *r;
    };
    std::vector<Hit> hits;
    for (auto it = m_suppliers.cbegin(); it != m_suppliers.cend(); ++it) {
        if (f.LSupp != 0 && it.key() != f.LSupp)
            continue;
        if (!m_partNames.contains(it.key()))
            continue; // the join with PARTS
        const Supplier &s = it.value();
        for (const Row &r : s.rows) {
            if (f.LSupp == 0 && r.inout != -1 && r.inout != 0)
                continue;
            if (r.nulls & (1u << tLnam))
                continue;
            bool ok = true;
            for (const std::string &w : nameWords)
                if (!contains(s.upper, r.upOff[upLnam], r.len[tLnam], w)) {
                    ok = false;
                    break;
                }
            if (ok && !f.Code.isEmpty())
                ok = !(r.nulls & (1u << tSkod)) && contains(s.upper, r.upOff[upSkod], r.len[tSkod], code);
            if (ok && !f.Producer.isEmpty())
                ok = !(r.nulls & (1u << tProducer)) &&
                     contains(s.upper, r.upOff[upProducer], r.len[tProducer], producer);
            if (ok)
                hits.push_back({&s, &r});
        }
    }
    auto nameCmp = [](const Hit &a, const Hit &b) {
        return comparePadded(a.s->upper.data() + a.r->sortOff, a.r->len[tLnam],
                             b.s->upper.data() + b.r->sortOff, b.r->len[tLnam]);
    };
    std::sort(hits.begin(), hits.end(), [&](const Hit &a, const Hit &b) {
        if (f.TypeSorting == 1 && (a.r->cena1Null != b.r->cena1Null || a.r->cena1 != b.r->cena1)) {
            if (a.r->cena1Null != b.r->cena1Null)
                return a.r->cena1Null;
            return a.r->cena1 < b.r->cena1;
        }
        if (const int c = nameCmp(a, b))
            return c < 0;
        return a.r->prkey < b.r->prkey;
    });
    std::vector<PriceRow> rows;
    rows.reserve(hits.size());
    for (const Hit &h : hits)
        rows.push_back(makeRow(*h.s, *h.r));
    return rows;
}

} // namespace kelbra
