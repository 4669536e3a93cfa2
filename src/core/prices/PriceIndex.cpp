/*
 * Keeps an in-memory copy of the price rows and answers the price search from it. loadTables runs
 * first: it sends bytes 1..255 through the server's two UPPER forms and keeps the resulting byte
 * tables. The Loader uses these tables to turn fetched raw rows into per-supplier records, a text
 * arena and distinct-text tables. refresh reads the counters, supplier rows and part names in one
 * snapshot transaction; it picks a full load, saved copies or per-supplier reloads. search filters
 * on the upper-cased bytes, sorts by the server's sort-key rules and rebuilds PriceRow values
 * through makeRow.
 */
#include "prices/PriceIndex.h"

#include "db/Connection.h"
#include "db/Query.h"
#include "prices/PriceChanges.h"
#include "util/Cp1251.h"

#include <QDateTime>
#include <algorithm>
#include <cstring>
#include <functional>
#include <string>

namespace kelbra {

namespace {
// Maps each byte through the table, so a search word is compared in the same form as the arena's
// names and codes.
std::string upperBytes(const QByteArray &bytes, const std::array<char, 256> &table) {
    std::string s(bytes.constData(), size_t(bytes.size()));
    for (char &c : s)
        c = table[quint8(c)];
    return s;
}

// The order of the server's sort keys for texts: trailing blanks are not part of the key, and
// the shorter key is padded with zero bytes. `a` and `b` have neither trailing blanks nor
// trailing zeros (sortKeyLength), so the padding leaves the shorter one first.
int compareSortKeys(const char *a, size_t la, const char *b, size_t lb) {
    // The common prefix decides first; on a tie the shorter key comes first, e.g. "AB" against
    // "ABC" compares 2 equal bytes, then 2 < 3 gives -1.
    if (const int c = std::memcmp(a, b, std::min(la, lb)))
        return c < 0 ? -1 : 1;
    return la == lb ? 0 : la < lb ? -1 : 1;
}

// The length of a sort key without what the server's keys leave out or pad with.
size_t sortKeyLength(const char *key, size_t len) {
    // Blanks are stripped first, then zero bytes, so "AB  " gives 2; a blank that comes before a
    // trailing zero byte stays.
    while (len > 0 && key[len - 1] == ' ')
        --len;
    while (len > 0 && key[len - 1] == '\0')
        --len;
    return len;
}

// is_transparent, together with std::equal_to<>, lets State::ids be searched with a string_view
// without building a std::string for each fetched text.
struct TextHash {
    using is_transparent = void;
    size_t operator()(std::string_view v) const { return std::hash<std::string_view>()(v); }
};

// The columns of the load, in the order of its statement.
enum Column { cPrkey, cPdat, cLsupp, cLnam, cEi, cProducer, cCena1, cExpdat, cSkod, cKol, cInout };
} // namespace

PriceIndex::PriceIndex() = default;
PriceIndex::~PriceIndex() = default;

// Result character i of each UPPER is the upper form of byte i + 1, because the parameter lists
// the bytes in order; byte 0 and any position the result does not reach map to themselves.
// putCased and search rely on these tables, so refresh calls this before any load.
void PriceIndex::loadTables(db::Attachment &att) {
    QByteArray all;
    for (int c = 1; c < 256; ++c)
        all.append(char(c));
    db::ReadTransaction tr(att);
    db::Query q(att, tr);
    q.setSql(QStringLiteral("SELECT UPPER(CAST(:S AS VARCHAR(300) CHARACTER SET WIN1251) COLLATE PXW_CYRL), "
                            "UPPER(CAST(:S AS VARCHAR(300) CHARACTER SET WIN1251)) FROM RDB$DATABASE"));
    q.setParam(QStringLiteral("S"), all);
    q.open();
    // Converting back to WIN1251 gives one byte per character, which keeps position c - 1 lined up
    // with byte c.
    const QByteArray contain = toCp1251(q.value(0).toString());
    const QByteArray sort = toCp1251(q.value(1).toString());
    q.close();
    for (int c = 0; c < 256; ++c) {
        m_containUpper[size_t(c)] = c > 0 && c - 1 < contain.size() ? contain[c - 1] : char(c);
        m_sortUpper[size_t(c)] = c > 0 && c - 1 < sort.size() ? sort[c - 1] : char(c);
    }
    // A byte whose CONTAINING form is another one is got back from that form and a bit when it
    // is the only byte with that form; the others make their text be kept whole.
    std::array<int, 256> preimages{};
    // preimages[u] counts the distinct bytes whose CONTAINING form is u; m_lowerOf[u] keeps the
    // last of them, which is the right one only when the count is 1.
    for (int c = 0; c < 256; ++c) {
        const quint8 u = quint8(m_containUpper[size_t(c)]);
        if (u != c) {
            ++preimages[u];
            m_lowerOf[u] = char(c);
        }
    }
    for (int c = 0; c < 256; ++c) {
        const quint8 u = quint8(m_containUpper[size_t(c)]);
        // A byte is undoable when it is its own form, or the sole byte mapping to its form. When
        // two bytes share a form, both counts are 2 and both are non-undoable, so any text holding
        // either byte is kept verbatim.
        m_undoable[size_t(c)] = u == c || (preimages[u] == 1 && quint8(m_lowerOf[u]) == c);
    }
    m_tablesLoaded = true;
}

// Builds the suppliers' rows from the fetched messages: the distinct texts of each supplier
// are found again through a hash of their bytes (and the last one of each column, since a
// price list repeats its unit and shelf life row after row).
class PriceIndex::Loader {
public:
    Loader(const PriceIndex &index, std::unordered_map<int, Supplier> &into) : m_index(index), m_into(into) {}

    // Consecutive rows of one supplier reuse m_current; pointers into an unordered_map stay valid
    // across later inserts, so the cached State and Supplier pointers survive other suppliers
    // being added.
    void add(const db::Query &q) {
        const db::Query::RawValue supplier = q.rawValue(cLsupp);
        // Rows with NULL LSUPP are dropped before any state is touched.
        if (supplier.isNull())
            return; // joins no supplier: the statement never shows it
        const int lsupp = int(supplier.integer());
        if (!m_current || lsupp != m_currentKey) {
            m_current = &m_state[lsupp];
            if (!m_current->s)
                m_current->s = &m_into[lsupp];
            m_currentKey = lsupp;
        }
        State &st = *m_current;
        Supplier &s = *st.s;
        Row r{};
        r.prkey = qint32(q.rawValue(cPrkey).integer());
        const db::Query::RawValue pdat = q.rawValue(cPdat);
        if (pdat.isNull()) {
            r.day = kNoDay;
        } else {
            r.day = qint32(pdat.julianDay());
            // The time is recorded under rows.size() taken before this row is pushed, which is the
            // row's own index. Rows are only appended, so times stays sorted by row, and makeRow's
            // lower_bound depends on that.
            if (const int msecs = pdat.msecsOfDay()) {
                r.flags |= fTimeOfDay;
                s.times.push_back({quint32(s.rows.size()), msecs});
            }
        }
        const db::Query::RawValue cena = q.rawValue(cCena1), kol = q.rawValue(cKol),
                                  inout = q.rawValue(cInout);
        if (cena.isNull())
            r.flags |= fCena1Null;
        else
            r.cena1 = cena.currency().raw();
        if (kol.isNull())
            r.flags |= fKolNull;
        else
            r.kol = kol.currency().raw();
        if (!inout.isNull() && inout.integer() != 0)
            r.flags |= fExcluded;
        // Offsets are 32-bit. The margin 0x40000 covers one row's worst case: two texts of 0xFFFF
        // bytes each, each doubled by a verbatim copy, is 4 * 65535 = 262140 bytes.
        if (s.arena.size() > UINT32_MAX - 0x40000) // a row's texts fit the rest
            throw std::length_error("price index arena of one supplier is full");
        // LNAM starts here and SKOD follows it; SKOD's offset is not stored but derived from
        // lnamLen and the LNAM flags (undoBytes).
        r.off = quint32(s.arena.size());
        const db::Query::RawValue lnam = q.rawValue(cLnam), skod = q.rawValue(cSkod);
        // A NULL name leaves lnamLen 0 from the zeroed Row and adds no bytes, so SKOD then starts
        // at off.
        if (lnam.isNull())
            r.flags |= fLnamNull;
        else
            r.flags |= putCased(s.arena, {lnam.data, lnam.length}, r.lnamLen, fLnamCased, fLnamVerbatim);
        if (skod.isNull())
            r.flags |= fSkodNull;
        else
            r.flags |= putCased(s.arena, {skod.data, skod.length}, r.skodLen, fSkodCased, fSkodVerbatim);
        // Columns 0..2 select the per-column last-text cache in State; id 0 means NULL.
        r.ei = textId(st, 0, q, cEi);
        r.producer = textId(st, 1, q, cProducer);
        r.expdat = textId(st, 2, q, cExpdat);
        s.rows.push_back(r);
    }

    // Gives back the room the arrays grew by beyond their rows.
    void finish() {
        // Only suppliers that received rows in this load have a State, so only their arrays are
        // trimmed.
        for (auto &[key, st] : m_state) {
            Supplier &s = *st.s;
            s.rows.shrinkToFit();
            s.arena.shrinkToFit();
            s.texts.shrinkToFit();
            s.textBytes.shrinkToFit();
            s.times.shrinkToFit();
        }
    }

private:
    // Loading state per supplier: ids maps stored bytes to text ids; last/lastId remember the
    // previous text of each column, so a value repeated row after row skips the hash lookup.
    struct State {
        Supplier *s = nullptr;
        std::unordered_map<std::string, quint32, TextHash, std::equal_to<>> ids;
        std::string last[3];
        quint32 lastId[3] = {};
    };

    // Appends the CONTAINING form of `v` and what undoes it; the flag that tells which.
    quint16 putCased(Array<char> &arena, std::string_view v, quint16 &len, quint16 cased, quint16 verbatim) {
        // Row lengths are quint16, so a longer text cannot be recorded.
        if (v.size() > 0xFFFF)
            throw std::length_error("price text longer than the index holds");
        len = quint16(v.size());
        const size_t at = arena.size();
        // The CONTAINING form is written first. If no byte changed, nothing follows (flag 0).
        // Otherwise either the original bytes follow (verbatim) or a bit mask: for a 10-byte text,
        // 2 bytes, with bit i set where byte i changed.
        char *up = arena.extend(v.size());
        bool differs = false, undoable = true;
        for (size_t i = 0; i < v.size(); ++i) {
            const quint8 b = quint8(v[i]);
            up[i] = m_index.m_containUpper[b];
            if (up[i] != v[i]) {
                differs = true;
                undoable = undoable && m_index.m_undoable[b];
            }
        }
        if (!differs)
            return 0;
        if (!undoable) {
            arena.append(v.data(), v.size());
            return verbatim;
        }
        char *bits = arena.extend((v.size() + 7) / 8);
        std::memset(bits, 0, (v.size() + 7) / 8);
        // The second extend may realloc the arena, so `up` is taken again from the base offset
        // before it is read.
        up = arena.data() + at;
        for (size_t i = 0; i < v.size(); ++i)
            if (up[i] != v[i])
                bits[i >> 3] = char(quint8(bits[i >> 3]) | (1u << (i & 7)));
        return cased;
    }

    quint32 textId(State &st, int column, const db::Query &q, int field) {
        const db::Query::RawValue raw = q.rawValue(field);
        if (raw.isNull())
            return 0;
        const std::string_view v(raw.data, raw.length);
        // lastId 0 means no text cached yet; real ids start at 1 because texts[0] stands for NULL.
        if (st.lastId[column] && st.last[column] == v)
            return st.lastId[column];
        quint32 id;
        const auto found = st.ids.find(v);
        if (found != st.ids.end()) {
            id = found->second;
        } else {
            Supplier &s = *st.s;
            // Slot 0 is reserved the first time a text is stored, so the first distinct text gets
            // id 1.
            if (s.texts.size() == 0)
                s.texts.push_back({0, 0}); // NULL
            id = quint32(s.texts.size());
            s.texts.push_back({quint32(s.textBytes.size()), quint16(std::min<size_t>(v.size(), 0xFFFF))});
            s.textBytes.append(v.data(), v.size());
            // The stored bytes come first and the CONTAINING form follows, which is the layout
            // search reads at off + len.
            char *up = s.textBytes.extend(v.size());
            for (size_t i = 0; i < v.size(); ++i)
                up[i] = m_index.m_containUpper[quint8(v[i])];
            // The key is the bytes as stored, so texts that differ only in case get separate ids.
            st.ids.emplace(std::string(v), id);
        }
        st.last[column].assign(v);
        st.lastId[column] = id;
        return id;
    }

    const PriceIndex &m_index;
    std::unordered_map<int, Supplier> &m_into;
    std::unordered_map<int, State> m_state;
    State *m_current = nullptr;
    int m_currentKey = 0;
};

// With lsupp null, every supplier is read in one statement. The stop flag is polled before each
// row, and PriceIndexStopped can leave `into` partly filled.
void PriceIndex::loadRows(db::Attachment &att, db::Transaction &tr, const int *lsupp,
                          std::unordered_map<int, Supplier> &into, const std::atomic<bool> *stop) const {
    db::Query q(att, tr);
    q.setRawRows(true);
    QString sql = QStringLiteral(
        "SELECT PRKEY, PDAT, LSUPP, LNAM, EI, PRODUCER, CENA1, EXPDAT, SKOD, KOL, INOUT FROM PRICES");
    if (lsupp)
        sql += QStringLiteral(" WHERE LSUPP=:L");
    q.setSql(sql);
    if (lsupp)
        q.setParam(QStringLiteral("L"), *lsupp);
    Loader loader(*this, into);
    for (q.open(); !q.eof(); q.next()) {
        if (stop && stop->load(std::memory_order_relaxed))
            throw PriceIndexStopped();
        loader.add(q);
    }
    q.close();
    loader.finish();
}

// A supplier without rows still comes back, default-constructed by operator[].
PriceIndex::Supplier PriceIndex::loadSupplier(db::Attachment &att, db::Transaction &tr, int lsupp,
                                              const std::atomic<bool> *stop) const {
    std::unordered_map<int, Supplier> fresh;
    loadRows(att, tr, &lsupp, fresh, stop);
    return std::move(fresh[lsupp]);
}

// Only suppliers present in `versions` are examined; a supplier known here but missing from the
// counters is never listed.
QList<int> PriceIndex::staleSuppliers(const QHash<int, qint64> &versions) const {
    QList<int> stale;
    for (auto it = versions.begin(); it != versions.end(); ++it) {
        const auto known = m_suppliers.find(it.key());
        if (known == m_suppliers.end() || known->second.version != it.value())
            stale << it.key();
    }
    return stale;
}

// The same comparison refresh makes, on a snapshot of its own and without reading any row.
bool PriceIndex::behind(db::Attachment &att) const {
    if (!m_loaded)
        return true;
    db::ReadTransaction tr(att, db::Isolation::Concurrency);
    qint64 epoch = 0;
    const QHash<int, qint64> versions = readPriceVersions(att, tr, &epoch);
    const bool moved = epoch != m_epoch || !staleSuppliers(versions).isEmpty();
    tr.commit();
    return moved;
}

void PriceIndex::refresh(db::Attachment &att, const std::atomic<bool> *stop) {
    if (!m_tablesLoaded)
        loadTables(att);
    // One snapshot: the counters and the rows they stand for belong to the same committed state.
    db::ReadTransaction tr(att, db::Isolation::Concurrency);
    qint64 epoch = 0;
    const QHash<int, qint64> versions = readPriceVersions(att, tr, &epoch);
    m_lastReloads = 0;
    m_lastFromSaved = 0;
    // A moved store-wide marker means rows changed without any supplier counter telling of it, so
    // everything is reloaded.
    if (m_loaded && epoch != m_epoch)
        m_loaded = false; // rows were written that no supplier's counter tells of
    QList<int> stale;
    if (m_loaded) {
        // A statement per supplier reads a row about twice as dearly as one statement reads
        // them all: when most rows moved (counters given to a whole store, many new lists),
        // all are read again at once.
        stale = staleSuppliers(versions);
        size_t staleRows = 0;
        for (int supp : stale)
            if (const auto it = m_suppliers.find(supp); it != m_suppliers.end())
                staleRows += it->second.rows.size();
        // Example: 1000 rows held, two stale suppliers with 300 and 250 rows: 550 * 2 > 1000, so a
        // full load. A single stale supplier never forces one.
        if (stale.size() > 1 && staleRows * 2 > size_t(rowCount()))
            m_loaded = false;
    }
    QList<int> toSave, uncounted;
    bool savedAll = false;
    if (!m_loaded) {
        std::unordered_map<int, Supplier> all;
        m_savedTrusted = !m_savedFolder.isEmpty() && savedCopiesTrusted(epoch);
        if (m_savedTrusted) {
            for (auto it = versions.begin(); it != versions.end(); ++it) {
                Supplier &s = all[it.key()];
                // A saved file is used when readSaved accepts it; otherwise the supplier is read
                // from the store and queued to be written back.
                if (readSaved(it.key(), it.value(), epoch, s)) {
                    ++m_lastFromSaved;
                    continue;
                }
                s = loadSupplier(att, tr, it.key(), stop);
                toSave << it.key();
                ++m_lastReloads;
            }
        } else {
            // Without trusted files, one statement reads every row. Suppliers that have rows but
            // no counter are collected for adoption.
            loadRows(att, tr, nullptr, all, stop);
            for (const auto &[key, s] : all)
                if (!versions.contains(key))
                    uncounted << key;
            savedAll = true;
            m_lastReloads = int(all.size());
        }
        for (auto &[key, s] : all)
            s.version = versions.value(key, 0);
        // A supplier whose rows are all gone keeps its counter here, or every search would
        // read it again.
        for (auto it = versions.begin(); it != versions.end(); ++it)
            if (!all.count(it.key()))
                all[it.key()].version = it.value();
        m_suppliers = std::move(all);
        m_loaded = true;
    } else {
        // Incremental path: only the stale suppliers are reread, and each replaces its entry
        // whole.
        for (int supp : stale) {
            Supplier fresh = loadSupplier(att, tr, supp, stop);
            fresh.version = versions.value(supp);
            m_suppliers[supp] = std::move(fresh);
            toSave << supp;
            ++m_lastReloads;
        }
    }
    m_epoch = epoch;
    // Part names are reread on every refresh inside the same snapshot; search skips suppliers that
    // have no name here.
    m_partNames.clear();
    db::Query parts(att, tr);
    parts.setSql(QStringLiteral("SELECT PRKEY, LNAM FROM PARTS"));
    for (parts.open(); !parts.eof(); parts.next())
        m_partNames.insert(parts.value(0).toInt(), parts.value(1).toString());
    parts.close();
    // Committed only after the names are read, so rows, counters and names all come from one
    // state.
    tr.commit();
    if (m_savedFolder.isEmpty())
        return;
    if (savedAll) {
        // Rows no counter stands for (an older program's) get counters now where nobody has
        // written them since, or the saved copies could never be trusted for this store.
        QHash<int, qint64> saveVersions = versions, adopted;
        // complete stays false when adoption fails, and writeAllSaved is then told the files
        // cannot be trusted.
        const bool complete = uncounted.isEmpty() || adoptUncountedSuppliers(att, uncounted, adopted);
        for (auto it = adopted.begin(); it != adopted.end(); ++it) {
            // Adopted keys come from `uncounted`, which was built from the loaded suppliers, so
            // at() finds them.
            m_suppliers.at(it.key()).version = it.value();
            saveVersions.insert(it.key(), it.value());
        }
        writeAllSaved(saveVersions, epoch, complete);
    } else if (m_savedTrusted) {
        // Trusted mode writes only the suppliers just read from the store.
        for (int supp : toSave)
            writeSaved(supp, m_suppliers.at(supp), epoch);
    }
}

qint64 PriceIndex::rowCount() const {
    qint64 n = 0;
    for (const auto &[key, s] : m_suppliers)
        n += qint64(s.rows.size());
    return n;
}

// Counts allocated capacity, not used size, so growth room that finish did not trim shows up too.
qint64 PriceIndex::bytesUsed() const {
    qint64 n = 0;
    for (const auto &[key, s] : m_suppliers)
        n += qint64(s.rows.capacity() * sizeof(Row) + s.arena.capacity() + s.texts.capacity() * sizeof(Text) +
                    s.textBytes.capacity() + s.times.capacity() * sizeof(Supplier::TimeOfDay));
    return n;
}

// `out` needs len bytes. The undo data sits right after the CONTAINING form: a verbatim copy, or
// bits where a set bit i restores m_lowerOf of byte i.
void PriceIndex::storedText(const char *upper, quint16 len, bool cased, bool verbatim, char *out) const {
    if (verbatim) {
        std::memcpy(out, upper + len, len);
    } else if (cased) {
        const char *bits = upper + len;
        for (size_t i = 0; i < len; ++i)
            out[i] = (quint8(bits[i >> 3]) >> (i & 7)) & 1u ? m_lowerOf[quint8(upper[i])] : upper[i];
    } else {
        std::memcpy(out, upper, len);
    }
}

PriceRow PriceIndex::makeRow(int lsupp, const Supplier &s, const Row &r) const {
    // 0x10000 bytes holds any quint16 length, the most a name or code can have.
    char buf[0x10000];
    auto cased = [&](quint32 off, quint16 len, bool isNull, bool c, bool v) {
        if (isNull)
            return QString();
        storedText(s.arena.data() + off, len, c, v, buf);
        return fromCp1251(buf, len);
    };
    auto text = [&](quint32 id) {
        if (id == 0)
            return QString();
        const Text &t = s.texts[id];
        return fromCp1251(s.textBytes.data() + t.off, t.len);
    };
    PriceRow out;
    out.PRKEY = r.prkey;
    if (r.day != kNoDay) {
        qint32 msecs = 0;
        if (r.flags & fTimeOfDay) {
            // The row's index comes from pointer arithmetic, so `r` has to be an element of
            // s.rows.
            const quint32 index = quint32(&r - s.rows.data());
            const auto *t =
                std::lower_bound(s.times.begin(), s.times.end(), index,
                                 [](const Supplier::TimeOfDay &a, quint32 i) { return a.row < i; });
            if (t != s.times.end() && t->row == index)
                msecs = t->msecs;
        }
        out.PDAT = QDateTime(QDate::fromJulianDay(r.day), QTime::fromMSecsSinceStartOfDay(msecs));
    }
    out.LSUPP = lsupp;
    out.LNAM = cased(r.off, r.lnamLen, r.flags & fLnamNull, r.flags & fLnamCased, r.flags & fLnamVerbatim);
    out.EI = text(r.ei);
    out.PRODUCER = text(r.producer);
    if (!(r.flags & fCena1Null))
        out.CENA1 = Currency::fromRaw(r.cena1);
    out.EXPDAT = text(r.expdat);
    // SKOD's offset skips the name's CONTAINING form and its undo bytes, mirroring the order
    // putCased wrote them.
    const quint32 skodOff =
        r.off + r.lnamLen + quint32(undoBytes(r.lnamLen, r.flags & fLnamCased, r.flags & fLnamVerbatim));
    out.SKOD = cased(skodOff, r.skodLen, r.flags & fSkodNull, r.flags & fSkodCased, r.flags & fSkodVerbatim);
    if (!(r.flags & fKolNull))
        out.KOL = Currency::fromRaw(r.kol);
    out.SUPPNAM = m_partNames.value(lsupp);
    return out;
}

// Words, code and producer are upper-cased with the CONTAINING table, so a plain byte search on
// the arena's upper forms matches the server's CONTAINING.
std::vector<PriceRow> PriceIndex::search(const PriceFilter &f, const QStringList &words) const {
    std::vector<std::string> nameWords;
    for (const QString &w : words)
        nameWords.push_back(upperBytes(toCp1251(w), m_containUpper));
    const std::string code = upperBytes(toCp1251(f.Code), m_containUpper);
    const std::string producer = upperBytes(toCp1251(f.Producer), m_containUpper);
    auto contains = [](const char *hay, size_t len, const std::string &needle) {
        return needle.size() <= len && memmem(hay, len, needle.data(), needle.size()) != nullptr;
    };

    struct Hit {
        int lsupp;
        const Supplier *s;
        const Row *r;
        size_t key; // the sort key's place in `keys`
        size_t keyLength;
    };
    std::vector<Hit> hits;
    std::vector<char> producerMatches; // by distinct text of the supplier at hand
    for (const auto &[lsupp, s] : m_suppliers) {
        if (f.LSupp != 0 && lsupp != f.LSupp)
            continue;
        if (!m_partNames.contains(lsupp))
            continue; // the join with PARTS
        // The producer test is made once per distinct text of the supplier, then looked up by id.
        // Slot 0 stays 0, so NULL producers never match; the size of at least 1 keeps that slot
        // present when the supplier has no texts.
        if (!f.Producer.isEmpty()) {
            producerMatches.assign(std::max<size_t>(s.texts.size(), 1), 0);
            for (size_t id = 1; id < s.texts.size(); ++id) {
                const Text &t = s.texts[id];
                // t.off + t.len is where the CONTAINING form of the text begins.
                producerMatches[id] = contains(s.textBytes.data() + t.off + t.len, t.len, producer);
            }
        }
        const char *arena = s.arena.data();
        for (const Row &r : s.rows) {
            // Excluded rows (INOUT set) are hidden only when no single supplier is chosen.
            if (f.LSupp == 0 && (r.flags & fExcluded))
                continue;
            // A NULL name never matches, even when there are no words.
            if (r.flags & fLnamNull)
                continue;
            const char *name = arena + r.off;
            bool ok = true;
            for (const std::string &w : nameWords)
                if (!contains(name, r.lnamLen, w)) {
                    ok = false;
                    break;
                }
            if (ok && !f.Code.isEmpty()) {
                const char *skod =
                    name + r.lnamLen + undoBytes(r.lnamLen, r.flags & fLnamCased, r.flags & fLnamVerbatim);
                ok = !(r.flags & fSkodNull) && contains(skod, r.skodLen, code);
            }
            if (ok && !f.Producer.isEmpty())
                ok = producerMatches[r.producer] != 0;
            if (ok)
                hits.push_back({lsupp, &s, &r, 0, 0});
        }
    }
    // UPPER(LNAM) of the column's collation, made once per hit rather than at every comparison.
    std::string keys;
    for (Hit &h : hits) {
        const Row &r = *h.r;
        h.key = keys.size();
        keys.resize(keys.size() + r.lnamLen);
        char *key = keys.data() + h.key;
        storedText(h.s->arena.data() + r.off, r.lnamLen, r.flags & fLnamCased, r.flags & fLnamVerbatim, key);
        for (size_t i = 0; i < r.lnamLen; ++i)
            key[i] = m_sortUpper[quint8(key[i])];
        h.keyLength = sortKeyLength(key, r.lnamLen);
    }
    // With TypeSorting 1, NULL prices come first and then lower prices; next comes the name key,
    // and PRKEY breaks ties. So a NULL price sorts before 5.0000, and 5.0000 before 7.0000,
    // whatever the names.
    std::sort(hits.begin(), hits.end(), [&](const Hit &a, const Hit &b) {
        const Row &x = *a.r, &y = *b.r;
        if (f.TypeSorting == 1) {
            const bool xNull = x.flags & fCena1Null, yNull = y.flags & fCena1Null;
            if (xNull != yNull)
                return xNull;
            if (!xNull && x.cena1 != y.cena1)
                return x.cena1 < y.cena1;
        }
        if (const int c = compareSortKeys(keys.data() + a.key, a.keyLength, keys.data() + b.key, b.keyLength))
            return c < 0;
        return x.prkey < y.prkey;
    });
    std::vector<PriceRow> rows;
    rows.reserve(hits.size());
    // PriceRow values are built only for the sorted hits, never for the rows that were filtered
    // out.
    for (const Hit &h : hits)
        rows.push_back(makeRow(h.lsupp, *h.s, *h.r));
    return rows;
}

} // namespace kelbra
