/*
 * Stores import rows in PRICES through prepared statements that hold several rows each, so that
 * one execution inserts a whole group. The constructor prepares the full-size statement, and
 * write() cuts the rows into groups of that size plus one smaller group for the rest. Each
 * statement size is prepared once by statementFor and kept in m_statements, with the date and
 * supplier bound at prepare time. Each call then fills only the key slot and seven slots per row,
 * and m_nextKey advances by the rows stored.
 */
#include "prices/PriceRowWriter.h"

#include "db/Query.h"

namespace kelbra {

namespace {

// An empty text becomes NULL, and any other text is cut to the column width: a 10-character unit
// with EiWidth 7 keeps its first 7 characters.
void setText(db::Query &q, int index, const QString &text, int width) {
    if (text.isEmpty())
        q.setDirectNull(index);
    else
        q.setDirectText(index, text.left(width));
}

// An absent amount is stored as NULL, not as zero.
void setNumber(db::Query &q, int index, const std::optional<Currency> &v) {
    if (v)
        q.setDirectDouble(index, v->toDouble());
    else
        q.setDirectNull(index);
}

// Parameters: the first key, the date, the supplier, then per row the name, unit, producer,
// price, expiry, code and quantity. The texts take their columns' types; the numbers go as
// doubles, as db::Query sends a Currency, so the engine converts them to the columns alike.
QString statementText(int n) {
    static const QString insert = QStringLiteral(
        "INSERT INTO PRICES (PRKEY, PDAT, LSUPP, LNAM, EI, PRODUCER, CENA1, EXPDAT, ZAKAZ, SKOD, KOL) ");
    // The single-row form has ten placeholders. Slots 0–2 hold the key, date and supplier, and
    // slots 3–9 hold the row's seven values, the same layout write() fills with b = 3.
    if (n == 1)
        return insert + QStringLiteral("VALUES (?, ?, ?, ?, ?, ?, ?, ?, NULL, ?, ?)");
    QString params = QStringLiteral("K INTEGER = ?, D TYPE OF COLUMN PRICES.PDAT = ?, S INTEGER = ?");
    QString body;
    for (int i = 0; i < n; ++i) {
        params += QStringLiteral(",\nN%1 TYPE OF COLUMN PRICES.LNAM = ?, E%1 TYPE OF COLUMN PRICES.EI = ?, "
                                 "P%1 TYPE OF COLUMN PRICES.PRODUCER = ?, C%1 DOUBLE PRECISION = ?, "
                                 "X%1 TYPE OF COLUMN PRICES.EXPDAT = ?, Q%1 TYPE OF COLUMN PRICES.SKOD = ?, "
                                 "Z%1 DOUBLE PRECISION = ?")
                      .arg(i);
        // Each insert's key is :K + i, so one bound key gives rows i = 0..n-1 consecutive keys.
        body += insert +
                QStringLiteral("VALUES (:K + %1, :D, :S, :N%1, :E%1, :P%1, :C%1, :X%1, NULL, :Q%1, :Z%1);\n")
                    .arg(i);
    }
    return QStringLiteral("EXECUTE BLOCK (") + params + QStringLiteral(")\nAS BEGIN\n") + body +
           QStringLiteral("END");
}

} // namespace

PriceRowWriter::PriceRowWriter(db::Attachment &att, db::Transaction &tr, int CodeFirm, const QDateTime &pdat,
                               qint64 firstKey, int rowsPerStatement)
    : m_att(att), m_tr(tr), m_codeFirm(CodeFirm), m_pdat(pdat), m_nextKey(firstKey),
      m_rowsPerStatement(qMax(1, rowsPerStatement)) {
    // The size 1 statement is prepared only when a remainder of one row first needs it.
    statementFor(m_rowsPerStatement);
}

PriceRowWriter::~PriceRowWriter() = default;

void PriceRowWriter::write(const std::vector<ImportRow> &rows) {
    std::size_t at = 0;
    while (at < rows.size()) {
        // With 25 rows and 10 rows a statement, n runs 10, 10, 5. The 5-row statement is prepared
        // on its first use.
        const int n = int(qMin<std::size_t>(std::size_t(m_rowsPerStatement), rows.size() - at));
        db::Query &q = statementFor(n);
        q.setDirectInteger(0, m_nextKey);
        for (int i = 0; i < n; ++i) {
            const ImportRow &r = rows[at + std::size_t(i)];
            // Row i's values begin after the three shared slots. For i = 2, b = 17, and its
            // quantity goes to slot 23.
            const int b = 3 + 7 * i;
            setText(q, b, r.name, LnamWidth);
            setText(q, b + 1, r.unit, EiWidth);
            setText(q, b + 2, r.producer, ProducerWidth);
            setNumber(q, b + 3, r.price);
            setText(q, b + 4, r.expiry, ExpdatWidth);
            setText(q, b + 5, r.code, SkodWidth);
            setNumber(q, b + 6, r.kol);
        }
        q.executeDirect();
        // The key and the position advance only after the execution returns.
        m_nextKey += n;
        at += std::size_t(n);
    }
}

db::Query &PriceRowWriter::statementFor(int n) {
    // operator[] inserts an empty pointer for a size not yet seen, and the test below fills it.
    std::unique_ptr<db::Query> &q = m_statements[n];
    if (!q) {
        auto made = std::make_unique<db::Query>(m_att, m_tr);
        made->setParamCheck(false); // the block's ":N0" are its own variables
        made->setSql(statementText(n));
        made->prepare();
        // The date and the supplier are the same for every call, so they are bound once here.
        // write() rewrites only slot 0 and the per-row slots.
        made->setDirectTimestamp(1, m_pdat);
        made->setDirectInteger(2, m_codeFirm);
        // The statement is stored only after prepare returned, so a size that failed to prepare
        // leaves a null entry and is tried again on its next use.
        q = std::move(made);
    }
    return *q;
}

} // namespace kelbra
