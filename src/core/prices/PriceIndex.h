#pragma once
// An in-process copy of the price rows that answers the price search without the database.
//
// Kept in step by the change marker (PriceChanges.h): refresh reads every supplier's counter
// and the rows of the suppliers whose counter moved in one snapshot transaction, so the copy
// always equals a committed state of the store, and another workstation's import is seen at the
// next search. Supplier names are read at every refresh (the partners directory does not raise
// the marker).
//
// Search gives exactly the rows of the specified statement: CONTAINING is matched on the
// texts upper-cased by the same tables the server uses (read from the server once), NULL texts
// never match, the sort key is the server's UPPER(LNAM) compared as blank-padded bytes with NULL
// first; rows with equal sort keys (whose order the statement leaves open) come by key. The
// order mark ZAKAZ is not kept: the search clears the marks first, so it is always empty.
//
// Threading: not thread-safe; one thread at a time (PriceIndexCache fills it off the session's
// thread on a connection of its own and hands it back).
#include "prices/PriceSearch.h"

#include <QHash>
#include <array>
#include <atomic>
#include <exception>
#include <string>

namespace kelbra {

namespace db {
class Attachment;
}

// Refresh was asked to stop; a first fill that stops leaves the index empty.
class PriceIndexStopped : public std::exception {
public:
    const char *what() const noexcept override { return "price index load stopped"; }
};

class PriceIndex {
public:
    // `stop`, when given, is polled while rows are read: PriceIndexStopped once it is set.
    void refresh(db::Attachment &att, const std::atomic<bool> *stop = nullptr);
    // True when refresh on `att` would read rows: never filled, or a supplier's counter moved
    // since its rows were read.
    bool behind(db::Attachment &att) const;
    std::vector<PriceRow> search(const PriceFilter &f, const QStringList &words) const;
    qint64 rowCount() const;
    // Suppliers whose rows the last refresh read from the store.
    int lastReloads() const { return m_lastReloads; }

private:
    enum Text { tLnam, tEi, tProducer, tExpdat, tSkod, TextCount };
    struct Row {
        int prkey = 0;
        int lsupp = 0;
        QDateTime pdat;
        qint64 cena1 = 0, kol = 0;
        bool cena1Null = true, kolNull = true;
        int inout = -1; // -1: NULL
        std::array<quint32, TextCount> off{};
        std::array<quint16, TextCount> len{};
        quint8 nulls = 0;      // bit per Text
        quint32 upOff[3] = {}; // CONTAINING forms of LNAM, PRODUCER, SKOD in `upper`
        quint32 sortOff = 0;   // UPPER(LNAM) in `upper`
    };
    struct Supplier {
        qint64 version = 0;
        std::string text;  // cp1251 texts of the rows
        std::string upper; // upper-cased forms
        std::vector<Row> rows;
    };
    void loadTables(db::Attachment &att);
    void loadRows(db::Attachment &att, void *transaction, const int *lsupp, QHash<int, Supplier> &into,
                  const std::atomic<bool> *stop) const;
    // The suppliers whose rows a refresh to these counters reads again.
    QList<int> staleSuppliers(const QHash<int, qint64> &versions) const;
    PriceRow makeRow(const Supplier &s, const Row &r) const;

    bool m_tablesLoaded = false;
    std::array<char, 256> m_containUpper{}; // UPPER(x COLLATE PXW_CYRL)
    std::array<char, 256> m_sortUpper{};    // UPPER(x) of the column's own collation
    bool m_loaded = false;
    QHash<int, Supplier> m_suppliers;
    QHash<int, QString> m_partNames;
    int m_lastReloads = 0;
};

} // namespace kelbra
