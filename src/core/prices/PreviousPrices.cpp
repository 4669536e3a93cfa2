#include "prices/PreviousPrices.h"

#include "db/Connection.h"
#include "db/DbError.h"
#include "db/Query.h"
#include "options/Options.h"
#include "prices/PriceChanges.h"
#include "store/ChangeNotices.h"
#include "store/StoreSession.h"
#include "store/StoredKeys.h"
#include "util/Cp1251.h"
#include "util/Errors.h"
#include "util/ParamString.h"
#include "util/Workstation.h"

#include <QtEndian>
#include <algorithm>
#include <cstring>

namespace kelbra {

namespace {

const QString KeptColumns =
    QStringLiteral("PRKEY, PDAT, LNAM, EI, PRODUCER, CENA1, EXPDAT, SKOD, INOUT, KOL");

// ---- the packed record ----------------------------------------------------------------------
// "KPL1", the row count (4 bytes), then the rows compressed by qCompress. A row: a 16-bit mask
// of its NULL columns, the key, then each column that is not NULL: the date as its Julian day
// and milliseconds, texts as a 32-bit byte count and the store's own bytes (Windows-1251),
// numbers as their fixed-point raw value, INOUT as 32 bits. Little-endian throughout. The
// import packs the rows as the engine hands them over, with no conversion on the way.
const char Magic[4] = {'K', 'P', 'L', '1'};
enum NullBit : quint16 {
    nbPDat = 1,
    nbLNam = 2,
    nbEi = 4,
    nbProducer = 8,
    nbExpDat = 16,
    nbSKod = 32,
    nbCena1 = 64,
    nbKol = 128,
    nbInOut = 256,
};
// A list is at most a few million rows of short texts; a record claiming more is damaged.
constexpr quint32 MaxUnpackedBytes = 1u << 30;
// The smallest row: the mask and the key.
constexpr int MinRowBytes = 2 + 4;

template <typename T> void put(QByteArray &out, T v) {
    const T le = qToLittleEndian(v);
    out.append(reinterpret_cast<const char *>(&le), sizeof le);
}

// One row's fields as they are packed; a field whose bit is set in `nulls` is left out.
struct PackedFields {
    quint16 nulls = 0;
    qint32 key = 0;
    qint64 julianDay = 0;
    qint32 msecs = 0;
    struct Text {
        const char *data = nullptr;
        unsigned size = 0;
    } texts[5]; // LNAM, EI, PRODUCER, EXPDAT, SKOD
    qint64 cena1 = 0, kol = 0;
    qint32 inout = 0;
};
const NullBit TextBits[5] = {nbLNam, nbEi, nbProducer, nbExpDat, nbSKod};

// The row is built in one small buffer and appended once: a call per field cost the import more
// than fetching the row.
class RowBuffer {
public:
    template <typename T> void put(T v) {
        const T le = qToLittleEndian(v);
        bytes(reinterpret_cast<const char *>(&le), sizeof le);
    }
    void bytes(const char *data, size_t n) {
        if (n > sizeof m_buf - m_size)
            throw KelbraError(QStringLiteral("Строка прайс-листа длиннее, чем позволяют её столбцы."));
        std::memcpy(m_buf + m_size, data, n);
        m_size += n;
    }
    void appendTo(QByteArray &out) const { out.append(m_buf, qsizetype(m_size)); }

private:
    // The kept texts' widths in bytes (255 + 7 + 150 + 30 + 20) and the fixed fields, with room.
    char m_buf[1024];
    size_t m_size = 0;
};

void packFields(QByteArray &out, const PackedFields &f) {
    RowBuffer row;
    row.put<quint16>(f.nulls);
    row.put<qint32>(f.key);
    if (!(f.nulls & nbPDat)) {
        row.put<qint64>(f.julianDay);
        row.put<qint32>(f.msecs);
    }
    for (int i = 0; i < 5; ++i)
        if (!(f.nulls & TextBits[i])) {
            row.put<quint32>(f.texts[i].size);
            row.bytes(f.texts[i].data, f.texts[i].size);
        }
    if (!(f.nulls & nbCena1))
        row.put<qint64>(f.cena1);
    if (!(f.nulls & nbKol))
        row.put<qint64>(f.kol);
    if (!(f.nulls & nbInOut))
        row.put<qint32>(f.inout);
    row.appendTo(out);
}

void packRow(QByteArray &out, const KeptPriceRow &r) {
    PackedFields f;
    f.key = r.PrKey;
    if (r.PDat.isValid()) {
        f.julianDay = r.PDat.date().toJulianDay();
        f.msecs = r.PDat.time().msecsSinceStartOfDay();
    } else {
        f.nulls |= nbPDat;
    }
    const QString *texts[5] = {&r.LNam, &r.Ei, &r.Producer, &r.ExpDat, &r.SKod};
    QByteArray bytes[5];
    for (int i = 0; i < 5; ++i) {
        if (texts[i]->isNull()) {
            f.nulls |= TextBits[i];
            continue;
        }
        bytes[i] = toCp1251(*texts[i]);
        f.texts[i] = {bytes[i].constData(), unsigned(bytes[i].size())};
    }
    if (r.Cena1)
        f.cena1 = r.Cena1->raw();
    else
        f.nulls |= nbCena1;
    if (r.Kol)
        f.kol = r.Kol->raw();
    else
        f.nulls |= nbKol;
    if (r.InOut)
        f.inout = *r.InOut;
    else
        f.nulls |= nbInOut;
    packFields(out, f);
}

// Where each kept column stands in the SELECT of KeptColumns.
enum KeptColumn { kcPrKey, kcPDat, kcLNam, kcEi, kcProducer, kcCena1, kcExpDat, kcSKod, kcInOut, kcKol };

// The fetched row of a raw query over KeptColumns, as the engine handed it over.
void packRawRow(QByteArray &out, const db::Query &q) {
    PackedFields f;
    f.key = qint32(q.rawValue(kcPrKey).integer());
    const db::Query::RawValue pdat = q.rawValue(kcPDat);
    if (pdat.isNull()) {
        f.nulls |= nbPDat;
    } else {
        f.julianDay = pdat.julianDay();
        f.msecs = pdat.msecsOfDay();
    }
    const KeptColumn textColumns[5] = {kcLNam, kcEi, kcProducer, kcExpDat, kcSKod};
    for (int i = 0; i < 5; ++i) {
        const db::Query::RawValue v = q.rawValue(textColumns[i]);
        if (v.isNull())
            f.nulls |= TextBits[i];
        else
            f.texts[i] = {v.data, v.length};
    }
    const db::Query::RawValue cena1 = q.rawValue(kcCena1), kol = q.rawValue(kcKol),
                              inout = q.rawValue(kcInOut);
    if (cena1.isNull())
        f.nulls |= nbCena1;
    else
        f.cena1 = cena1.currency().raw();
    if (kol.isNull())
        f.nulls |= nbKol;
    else
        f.kol = kol.currency().raw();
    if (inout.isNull())
        f.nulls |= nbInOut;
    else
        f.inout = qint32(inout.integer());
    packFields(out, f);
}

QByteArray finishPack(const QByteArray &body, int count) {
    QByteArray out(Magic, sizeof Magic);
    put<quint32>(out, quint32(count));
    // The fastest level: the record is written on every import, and read only when compared.
    out.append(qCompress(body, 1));
    return out;
}

class Reader {
public:
    explicit Reader(const QByteArray &data) : m_p(data.constData()), m_end(data.constData() + data.size()) {}
    template <typename T> T get() {
        need(sizeof(T));
        T v;
        std::memcpy(&v, m_p, sizeof v);
        m_p += sizeof v;
        return qFromLittleEndian(v);
    }
    QString text() {
        const quint32 n = get<quint32>();
        need(n);
        const QString s = fromCp1251(m_p, qsizetype(n));
        m_p += n;
        // A stored empty text stays empty, not NULL.
        return s.isNull() ? QString(QLatin1String("")) : s;
    }
    bool atEnd() const { return m_p == m_end; }
    qsizetype left() const { return m_end - m_p; }

private:
    void need(size_t n) {
        if (size_t(m_end - m_p) < n)
            throw KelbraError(
                QStringLiteral("Запись прежнего прайс-листа повреждена: она короче своих строк."));
    }
    const char *m_p, *m_end;
};

KeptPriceRow rowFromQuery(const db::Query &q) {
    KeptPriceRow r;
    r.PrKey = q.value(0).toInt();
    r.PDat = q.value(1).toDateTime();
    auto text = [&](int i) {
        const QVariant v = q.value(i);
        return v.isValid() ? (v.toString().isNull() ? QString(QLatin1String("")) : v.toString()) : QString();
    };
    r.LNam = text(2);
    r.Ei = text(3);
    r.Producer = text(4);
    if (q.value(5).isValid())
        r.Cena1 = q.value(5).value<Currency>();
    r.ExpDat = text(6);
    r.SKod = text(7);
    if (q.value(8).isValid())
        r.InOut = q.value(8).toInt();
    if (q.value(9).isValid())
        r.Kol = q.value(9).value<Currency>();
    return r;
}

// ---- the store ------------------------------------------------------------------------------

void run(db::Attachment &att, db::Transaction &tr, const QString &sql, const QVariantMap &params = {}) {
    db::Query q(att, tr);
    q.setSql(sql);
    for (auto it = params.begin(); it != params.end(); ++it)
        q.setParam(it.key(), it.value());
    q.execute();
}

QVariant single(db::Attachment &att, db::Transaction &tr, const QString &sql, const QVariantMap &params) {
    db::Query q(att, tr);
    q.setSql(sql);
    for (auto it = params.begin(); it != params.end(); ++it)
        q.setParam(it.key(), it.value());
    q.open();
    const QVariant v = q.eof() ? QVariant() : q.value(0);
    q.close();
    return v;
}

// The supplier's rows of `table` (PRICES, or the old row-by-row previous table) packed; `count`
// receives the number of rows.
QByteArray packStoredRows(db::Attachment &att, db::Transaction &tr, const QString &table, int lsupp,
                          int &count) {
    QByteArray body;
    count = 0;
    db::Query q(att, tr);
    q.setRawRows(true);
    // In the order the engine finds them: sorting is left to the rare reader (unpackPriceRows),
    // not paid by every import.
    q.setSql(QStringLiteral("SELECT %1 FROM %2 WHERE LSUPP=:LSUPP").arg(KeptColumns, table));
    q.setParam(QStringLiteral("LSUPP"), lsupp);
    for (q.open(); !q.eof(); q.next()) {
        packRawRow(body, q);
        ++count;
    }
    q.close();
    return finishPack(body, count);
}

// Stores `packed` as the supplier's previous list; an empty list leaves it without one.
void writePreviousRecord(db::Attachment &att, db::Transaction &tr, int lsupp, const QByteArray &packed,
                         int count) {
    const QVariantMap p{{QStringLiteral("LSUPP"), lsupp}};
    if (count == 0) {
        run(att, tr, QStringLiteral("DELETE FROM PRICE_LISTS_PREVIOUS WHERE LSUPP=:LSUPP"), p);
        return;
    }
    run(att, tr,
        QStringLiteral("UPDATE OR INSERT INTO PRICE_LISTS_PREVIOUS (LSUPP, ROWS_KEPT, DATA) "
                       "VALUES (:LSUPP, :ROWS_KEPT, :DATA) MATCHING (LSUPP)"),
        {{QStringLiteral("LSUPP"), lsupp},
         {QStringLiteral("ROWS_KEPT"), count},
         {QStringLiteral("DATA"), packed}});
}

} // namespace

void packRowByRowPreviousLists(db::Attachment &att) {
    if (!storeHasTable(att, QStringLiteral("PRICES_PREVIOUS")))
        return;
    {
        db::Transaction tr(att);
        db::TransactionGuard g(tr);
        QList<int> suppliers;
        {
            db::Query q(att, tr);
            q.setSql(QStringLiteral(
                "SELECT DISTINCT LSUPP FROM PRICES_PREVIOUS WHERE LSUPP > 0 AND NOT EXISTS "
                "(SELECT 1 FROM PRICE_LISTS_PREVIOUS L WHERE L.LSUPP = PRICES_PREVIOUS.LSUPP)"));
            for (q.open(); !q.eof(); q.next())
                suppliers << q.value(0).toInt();
            q.close();
        }
        for (int lsupp : suppliers) {
            int count = 0;
            const QByteArray packed =
                packStoredRows(att, tr, QStringLiteral("PRICES_PREVIOUS"), lsupp, count);
            writePreviousRecord(att, tr, lsupp, packed, count);
        }
        run(att, tr, QStringLiteral("DELETE FROM PRICES_PREVIOUS"));
        g.commit();
    }
    try {
        // Another workstation still attached to the table keeps it; it is empty, and nothing
        // reads it any more.
        db::Transaction tr(att);
        db::TransactionGuard g(tr);
        run(att, tr, QStringLiteral("DROP TABLE PRICES_PREVIOUS"));
        g.commit();
    } catch (const std::exception &) {
    }
}

namespace {

std::vector<PriceItem> itemsOf(const std::vector<KeptPriceRow> &rows) {
    std::vector<PriceItem> out;
    out.reserve(rows.size());
    for (const KeptPriceRow &r : rows)
        out.push_back({r.SKod, r.LNam, r.Producer, r.Cena1});
    return out;
}

} // namespace

QByteArray packPriceRows(const std::vector<KeptPriceRow> &rows) {
    QByteArray body;
    for (const KeptPriceRow &r : rows)
        packRow(body, r);
    return finishPack(body, int(rows.size()));
}

std::vector<KeptPriceRow> unpackPriceRows(const QByteArray &packed) {
    const QString damaged = QStringLiteral("Запись прежнего прайс-листа повреждена.");
    if (packed.size() < qsizetype(sizeof Magic) + 4 + 4 ||
        !packed.startsWith(QByteArrayView(Magic, sizeof Magic)))
        throw KelbraError(damaged);
    const quint32 count = qFromLittleEndian<quint32>(packed.constData() + sizeof Magic);
    const char *z = packed.constData() + sizeof Magic + 4;
    // qCompress puts the size it will inflate to first, big-endian: checked before any inflating.
    if (qFromBigEndian<quint32>(z) > MaxUnpackedBytes)
        throw KelbraError(damaged);
    const QByteArray body =
        qUncompress(reinterpret_cast<const uchar *>(z), packed.size() - (sizeof Magic + 4));
    if (body.isEmpty() != (count == 0) || quint64(count) * MinRowBytes > quint64(body.size()))
        throw KelbraError(damaged);
    std::vector<KeptPriceRow> rows;
    rows.reserve(count);
    Reader in(body);
    for (quint32 i = 0; i < count; ++i) {
        KeptPriceRow r;
        const quint16 nulls = in.get<quint16>();
        r.PrKey = in.get<qint32>();
        if (!(nulls & nbPDat)) {
            const QDate d = QDate::fromJulianDay(in.get<qint64>());
            r.PDat = QDateTime(d, QTime::fromMSecsSinceStartOfDay(in.get<qint32>()));
        }
        for (const auto &[bit, text] : {std::pair<NullBit, QString *>{nbLNam, &r.LNam},
                                        {nbEi, &r.Ei},
                                        {nbProducer, &r.Producer},
                                        {nbExpDat, &r.ExpDat},
                                        {nbSKod, &r.SKod}})
            if (!(nulls & bit))
                *text = in.text();
        if (!(nulls & nbCena1))
            r.Cena1 = Currency::fromRaw(in.get<qint64>());
        if (!(nulls & nbKol))
            r.Kol = Currency::fromRaw(in.get<qint64>());
        if (!(nulls & nbInOut))
            r.InOut = in.get<qint32>();
        rows.push_back(std::move(r));
    }
    if (!in.atEnd())
        throw KelbraError(damaged);
    std::stable_sort(rows.begin(), rows.end(),
                     [](const KeptPriceRow &a, const KeptPriceRow &b) { return a.PrKey < b.PrKey; });
    return rows;
}

void keepPreviousPrices(db::Attachment &att, db::Transaction &tr, int lsupp) {
    int count = 0;
    const QByteArray packed = packStoredRows(att, tr, QStringLiteral("PRICES"), lsupp, count);
    writePreviousRecord(att, tr, lsupp, packed, count);
}

std::vector<KeptPriceRow> readCurrentRows(db::Attachment &att, db::Transaction &tr, int lsupp) {
    std::vector<KeptPriceRow> out;
    db::Query q(att, tr);
    q.setSql(QStringLiteral("SELECT %1 FROM PRICES WHERE LSUPP=:LSUPP ORDER BY PRKEY").arg(KeptColumns));
    q.setParam(QStringLiteral("LSUPP"), lsupp);
    for (q.open(); !q.eof(); q.next())
        out.push_back(rowFromQuery(q));
    q.close();
    return out;
}

std::vector<KeptPriceRow> readPreviousRows(db::Attachment &att, db::Transaction &tr, int lsupp) {
    db::Query q(att, tr);
    q.setBlobsAsBytes(true);
    q.setSql(QStringLiteral("SELECT DATA FROM PRICE_LISTS_PREVIOUS WHERE LSUPP=:LSUPP"));
    q.setParam(QStringLiteral("LSUPP"), lsupp);
    q.open();
    const QByteArray packed = q.eof() ? QByteArray() : q.value(0).toByteArray();
    q.close();
    return packed.isEmpty() ? std::vector<KeptPriceRow>() : unpackPriceRows(packed);
}

std::vector<PriceItem> readCurrentPrices(db::Attachment &att, db::Transaction &tr, int lsupp) {
    std::vector<PriceItem> out;
    db::Query q(att, tr);
    q.setSql(
        QStringLiteral("SELECT SKOD, LNAM, PRODUCER, CENA1 FROM PRICES WHERE LSUPP=:LSUPP ORDER BY PRKEY"));
    q.setParam(QStringLiteral("LSUPP"), lsupp);
    for (q.open(); !q.eof(); q.next()) {
        PriceItem r;
        r.Code = q.value(0).toString();
        r.Name = q.value(1).toString();
        r.Producer = q.value(2).toString();
        if (q.value(3).isValid())
            r.Price = q.value(3).value<Currency>();
        out.push_back(r);
    }
    q.close();
    return out;
}

std::vector<PriceItem> readPreviousPrices(db::Attachment &att, db::Transaction &tr, int lsupp) {
    return itemsOf(readPreviousRows(att, tr, lsupp));
}

PriceComparison comparePreviousPrices(StoreSession &ds, int lsupp) {
    db::Attachment &att = ds.dbMain();
    // One snapshot: an import committing between the two reads would pair lists never side by side.
    std::vector<PriceItem> previous, current;
    {
        db::ReadTransaction tr(att, db::Isolation::Concurrency);
        previous = readPreviousPrices(att, tr, lsupp);
        current = readCurrentPrices(att, tr, lsupp);
    }
    return comparePriceLists(previous, current);
}

namespace {
// The supplier's lock is taken. The current rows become the previous list and `previous` the
// current one, under new keys (see restorePreviousPrices).
void swapWithPrevious(StoreSession &ds, db::Transaction &tr, int lsupp,
                      const std::vector<KeptPriceRow> &previous) {
    db::Attachment &att = ds.dbMain();
    const QVariantMap p{{QStringLiteral("LSUPP"), lsupp}};
    keepPreviousPrices(att, tr, lsupp);
    run(att, tr, QStringLiteral("DELETE FROM PRICES WHERE LSUPP=:LSUPP"), p);
    qint64 key = single(att, tr, QStringLiteral("SELECT MAX(PRKEY) FROM PRICES"), {}).toLongLong() + 1;
    QDateTime listDate;
    db::Query ins(att, tr);
    ins.setParamCheck(false);
    ins.setSql(
        QStringLiteral("INSERT INTO PRICES (PRKEY, PDAT, LSUPP, LNAM, EI, PRODUCER, CENA1, EXPDAT, SKOD, "
                       "INOUT, KOL) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)"));
    // The values go straight into the statement's message: a long list is put back in a
    // fraction of what describing every row's values anew costs.
    auto text = [&](int i, const QString &t) {
        if (t.isNull())
            ins.setDirectNull(i);
        else
            ins.setDirectText(i, t);
    };
    auto amount = [&](int i, const std::optional<Currency> &v) {
        if (v)
            ins.setDirectDouble(i, v->toDouble());
        else
            ins.setDirectNull(i);
    };
    ins.setDirectInteger(2, lsupp);
    for (const KeptPriceRow &r : previous) {
        ins.setDirectInteger(0, key++);
        if (r.PDat.isValid())
            ins.setDirectTimestamp(1, r.PDat);
        else
            ins.setDirectNull(1);
        text(3, r.LNam);
        text(4, r.Ei);
        text(5, r.Producer);
        amount(6, r.Cena1);
        text(7, r.ExpDat);
        text(8, r.SKod);
        if (r.InOut)
            ins.setDirectInteger(9, *r.InOut);
        else
            ins.setDirectNull(9);
        amount(10, r.Kol);
        ins.executeDirect();
        if (r.PDat.isValid() && (!listDate.isValid() || r.PDat > listDate))
            listDate = r.PDat;
    }
    // The browser shows the list's date and the exclusion toggle selects the rows by it.
    if (listDate.isValid())
        changeParamString(
            ds, QStringLiteral("PARTS"), lsupp,
            [&](const QString &etc) {
                return setParamValue(etc, key::PriceListDate,
                                     Workstation::current().formatDate(listDate.date()));
            },
            &tr);
    // The list that awaited confirmation is decided now, either way.
    markImportUnconfirmed(att, tr, lsupp, QDateTime());
    bumpPriceVersion(att, tr, lsupp);
}

const QString UnconfirmedTable = QStringLiteral("PRICE_IMPORTS_UNCONFIRMED");

// Whether the row of `lsupp` can be locked now (no confirmation window holds it); the lock
// goes with `tr`.
bool lockUnconfirmedRow(db::Attachment &att, db::Transaction &tr, int lsupp) {
    try {
        single(att, tr,
               QStringLiteral("SELECT LSUPP FROM PRICE_IMPORTS_UNCONFIRMED WHERE LSUPP=:LSUPP WITH LOCK"),
               {{QStringLiteral("LSUPP"), lsupp}});
        return true;
    } catch (const db::DbError &e) {
        if (e.isLockConflict())
            return false;
        throw;
    }
}

// The previous list becomes current, the current one previous, in one transaction; where there
// is no previous list, either refused or (a rejected import of a supplier's first list) the
// current rows simply go.
int putPreviousBack(StoreSession &ds, int lsupp, bool previousRequired) {
    db::Attachment &att = ds.dbMain();
    db::Transaction tr(att);
    db::TransactionGuard guard(tr);
    lockSupplier(att, tr, lsupp);
    const std::vector<KeptPriceRow> previous = readPreviousRows(att, tr, lsupp);
    if (previousRequired && previous.empty())
        throw UserError(QStringLiteral("Прежнего прайс-листа этого поставщика нет: прайс-лист не изменён."));
    swapWithPrevious(ds, tr, lsupp, previous);
    guard.commit();
    Q_EMIT ds.changes().pricesChanged(lsupp);
    return int(previous.size());
}
} // namespace

int restorePreviousPrices(StoreSession &ds, int lsupp) {
    return putPreviousBack(ds, lsupp, true);
}

void markImportUnconfirmed(db::Attachment &att, db::Transaction &tr, int lsupp, const QDateTime &imported) {
    if (imported.isValid())
        run(att, tr,
            QStringLiteral(
                "UPDATE OR INSERT INTO PRICE_IMPORTS_UNCONFIRMED (LSUPP, IMPORTED) VALUES (:LSUPP, :T) "
                "MATCHING (LSUPP)"),
            {{QStringLiteral("LSUPP"), lsupp}, {QStringLiteral("T"), imported}});
    else
        run(att, tr, QStringLiteral("DELETE FROM PRICE_IMPORTS_UNCONFIRMED WHERE LSUPP=:LSUPP"),
            {{QStringLiteral("LSUPP"), lsupp}});
}

std::vector<UnconfirmedImport> unconfirmedImports(StoreSession &ds) {
    db::Attachment &att = ds.dbMain();
    std::vector<UnconfirmedImport> all;
    {
        db::ReadTransaction tr(att, db::Isolation::Concurrency);
        db::Query q(att, tr);
        q.setSql(QStringLiteral("SELECT U.LSUPP, P.LNAM, U.IMPORTED, "
                                "(SELECT V.ROWS_KEPT FROM PRICE_LISTS_PREVIOUS V WHERE V.LSUPP=U.LSUPP) "
                                "FROM PRICE_IMPORTS_UNCONFIRMED U LEFT JOIN PARTS P ON P.PRKEY=U.LSUPP "
                                "ORDER BY P.LNAM, U.LSUPP"));
        for (q.open(); !q.eof(); q.next())
            all.push_back(
                {q.value(0).toInt(), q.value(1).toString(), q.value(2).toDateTime(), q.value(3).toInt() > 0});
    }
    std::vector<UnconfirmedImport> out;
    for (const UnconfirmedImport &u : all) {
        db::Transaction probe(att);
        probe.setOptions(db::TransactionOptions::snapshotWrite());
        probe.start();
        const bool free = lockUnconfirmedRow(att, probe, u.LSupp);
        probe.rollback();
        if (free)
            out.push_back(u);
    }
    return out;
}

void confirmImportedPrices(StoreSession &ds, int lsupp) {
    db::Attachment &att = ds.dbMain();
    db::Transaction tr(att);
    db::TransactionGuard guard(tr);
    markImportUnconfirmed(att, tr, lsupp, QDateTime());
    guard.commit();
    Q_EMIT ds.changes().pricesChanged(lsupp);
}

int rejectImportedPrices(StoreSession &ds, int lsupp) {
    return putPreviousBack(ds, lsupp, false);
}

ConfirmationHold::ConfirmationHold(db::Attachment &att, int lsupp) {
    m_tr = std::make_unique<db::Transaction>(att);
    m_tr->setOptions(db::TransactionOptions::snapshotWrite());
    m_tr->start();
    // Another workstation holding it already is no reason to refuse the window.
    lockUnconfirmedRow(att, *m_tr, lsupp);
}

ConfirmationHold::~ConfirmationHold() {
    try {
        release();
    } catch (...) {
    }
}

void ConfirmationHold::release() {
    if (m_tr && m_tr->active())
        m_tr->rollback();
    m_tr.reset();
}

QString restoredPricesText(const QString &supplier, const QString &nowDate, int rows,
                           const QString &wasDate) {
    const auto dated = [](const QString &date) {
        return date.isEmpty() ? QStringLiteral("прайс-лист") : QStringLiteral("прайс-лист от %1").arg(date);
    };
    QString was = dated(wasDate);
    was[0] = was[0].toUpper();
    return QStringLiteral("Прайс-лист поставщика «%1» возвращён: теперь действует %2, строк: %3.\n"
                          "%4 стал прежним: «Вернуть прежний прайс» вернёт его.")
        .arg(supplier, dated(nowDate))
        .arg(rows)
        .arg(was);
}

} // namespace kelbra
