#pragma once
// The storing of an import's product rows in PRICES, several rows a statement.
#include "util/Currency.h"

#include <QDateTime>
#include <QString>
#include <map>
#include <memory>
#include <optional>
#include <vector>

namespace kelbra {

namespace db {
class Attachment;
class Transaction;
class Query;
} // namespace db

// One product row as read from a sheet, its texts before they are cut to the columns' widths;
// an empty text is stored as NULL.
struct ImportRow {
    QString name, unit, producer, expiry, code;
    std::optional<Currency> price, kol;
};

// Stores rows with keys from `firstKey` on, in the order given, under the supplier and the
// list's date; ZAKAZ stays NULL, texts are cut to their columns. Several rows go in one
// statement: an EXECUTE BLOCK of n inserts, prepared once per size, whose input message is
// filled in place (the key, date and supplier, then seven values a row); n = 1 is a plain
// INSERT. Firebird 3 has no batch interface (IBatch came with 4.0); describing every row's
// values anew, as db::Query::setParam does, is a large part of a short insert's cost.
//
// Threading: may be made on one thread and then used by another, one at a time.
class PriceRowWriter {
public:
    // Column widths of PRICES.
    static constexpr int LnamWidth = 255, EiWidth = 7, ProducerWidth = 150, ExpdatWidth = 30, SkodWidth = 20;

    // Prepares the statement of `rowsPerStatement` rows: one the store refuses fails here,
    // before any row is read.
    PriceRowWriter(db::Attachment &att, db::Transaction &tr, int CodeFirm, const QDateTime &pdat,
                   qint64 firstKey, int rowsPerStatement);
    ~PriceRowWriter();
    PriceRowWriter(const PriceRowWriter &) = delete;
    PriceRowWriter &operator=(const PriceRowWriter &) = delete;

    int rowsPerStatement() const { return m_rowsPerStatement; }
    // Any number of rows: whole statements, then one of the size of the rest.
    void write(const std::vector<ImportRow> &rows);

private:
    db::Query &statementFor(int n);

    db::Attachment &m_att;
    db::Transaction &m_tr;
    const int m_codeFirm;
    const QDateTime m_pdat;
    qint64 m_nextKey;
    const int m_rowsPerStatement;
    std::map<int, std::unique_ptr<db::Query>> m_statements;
};

} // namespace kelbra
