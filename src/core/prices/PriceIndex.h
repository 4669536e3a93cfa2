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
// never match, the sort key is the server's UPPER(LNAM) compared as the server compares its sort
// keys (trailing blanks left out, the shorter key padded with zero bytes, so a tab or a byte that
// upper-cases to zero sorts after the name without it), NULL first; rows with equal sort keys
// (whose order the statement leaves open) come by key. The order mark ZAKAZ is not kept: the
// search clears the marks first, so it is always empty.
//
// Layout: a million rows must fit a small Client, so nothing per row is a Qt value. Each
// supplier keeps its rows as fixed 48-byte records (key, PDAT's Julian day, amounts as raw
// ten-thousandths, flags) and one byte arena with the names and codes in their CONTAINING
// form; the text as stored is got back from that form and one bit per byte (which bytes were
// lower-case), or kept whole where the server's table cannot be undone. Units, producers and
// shelf lives repeat, so each supplier keeps each distinct one once and the rows number them.
// The rows come through one statement read straight from the fetched messages.
//
// Saved copies: given a folder, the index keeps there a file per supplier with that supplier's
// records and arenas as they are in memory, named by its counter and the store-wide marker
// (PriceChanges.h). Counters take random values, so an equal counter means equal rows in any
// copy of the store; the first refresh of a later run takes every supplier whose file carries
// the store's counter and marker from the file and reads only the others from the store. The
// files are trusted only while the folder's note says that, at this store-wide marker, every
// supplier with rows had a counter: a store filled by an older program has rows no counter
// stands for, and a full load gives them counters where no writer has come since
// (adoptUncountedSuppliers), else writes no files. A file is checked whole (size, checksum,
// every offset and number within its arrays) and read from the store instead when anything is
// off; a file that cannot be written costs the next run its speed, nothing else.
//
// Threading: not thread-safe; one thread at a time (PriceIndexCache fills it off the session's
// thread on a connection of its own and hands it back).
#include "prices/PriceSearch.h"

#include <QHash>
#include <QString>
#include <algorithm>
#include <array>
#include <atomic>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <new>
#include <string_view>
#include <type_traits>
#include <unordered_map>
#include <utility>

namespace kelbra {

namespace db {
class Attachment;
class Transaction;
} // namespace db

// Refresh was asked to stop; a first fill that stops leaves the index empty.
class PriceIndexStopped : public std::exception {
public:
    const char *what() const noexcept override { return "price index load stopped"; }
};

class PriceIndex {
public:
    PriceIndex();
    ~PriceIndex();
    PriceIndex(const PriceIndex &) = delete;
    PriceIndex &operator=(const PriceIndex &) = delete;

    // `stop`, when given, is polled while rows are read: PriceIndexStopped once it is set.
    void refresh(db::Attachment &att, const std::atomic<bool> *stop = nullptr);
    // True when refresh on `att` would read rows: never filled, or a supplier's counter or the
    // store-wide marker moved since the rows were read.
    bool behind(db::Attachment &att) const;
    std::vector<PriceRow> search(const PriceFilter &f, const QStringList &words) const;
    qint64 rowCount() const;
    // Suppliers whose rows the last refresh read from the store.
    int lastReloads() const { return m_lastReloads; }
    // Keeps and uses saved copies in `folder` (made when missing); empty: none.
    void setSavedCopies(const QString &folder) { m_savedFolder = folder; }
    // Suppliers whose rows the last refresh took from their saved copies.
    int lastFromSaved() const { return m_lastFromSaved; }
    // Bytes the rows take (records, arenas, distinct texts), for the benchmarks.
    qint64 bytesUsed() const;

private:
    // Grows by realloc: a large array is moved by remapping its pages rather than copied, and
    // capacity not yet written costs no resident memory. Plain data only.
    template <class T> class Array {
        static_assert(std::is_trivially_copyable_v<T>);

    public:
        Array() = default;
        ~Array() { std::free(m_data); }
        Array(Array &&o) noexcept : m_data(o.m_data), m_size(o.m_size), m_capacity(o.m_capacity) {
            o.m_data = nullptr;
            o.m_size = o.m_capacity = 0;
        }
        Array &operator=(Array &&o) noexcept {
            std::swap(m_data, o.m_data);
            std::swap(m_size, o.m_size);
            std::swap(m_capacity, o.m_capacity);
            return *this;
        }
        Array(const Array &) = delete;
        Array &operator=(const Array &) = delete;

        // Room for `n` more elements at the end, counted as used.
        T *extend(size_t n) {
            if (m_size + n > m_capacity)
                reserve(std::max(m_size + n, m_capacity + m_capacity / 2 + 64));
            T *p = m_data + m_size;
            m_size += n;
            return p;
        }
        void push_back(const T &v) { *extend(1) = v; }
        void append(const T *p, size_t n) {
            if (n)
                std::memcpy(extend(n), p, n * sizeof(T));
        }
        void shrinkToFit() { reserve(m_size, true); }
        size_t size() const { return m_size; }
        size_t capacity() const { return m_capacity; }
        T *data() { return m_data; }
        const T *data() const { return m_data; }
        T &operator[](size_t i) { return m_data[i]; }
        const T &operator[](size_t i) const { return m_data[i]; }
        const T *begin() const { return m_data; }
        const T *end() const { return m_data + m_size; }

    private:
        void reserve(size_t capacity, bool exact = false) {
            if (capacity == m_capacity || (!exact && capacity < m_capacity))
                return;
            if (capacity == 0) {
                std::free(m_data);
                m_data = nullptr;
                m_capacity = 0;
                return;
            }
            void *p = std::realloc(m_data, capacity * sizeof(T));
            if (!p)
                throw std::bad_alloc();
            m_data = static_cast<T *>(p);
            m_capacity = capacity;
        }
        T *m_data = nullptr;
        size_t m_size = 0, m_capacity = 0;
    };

    enum Flag : quint16 {
        fLnamNull = 1 << 0,
        fSkodNull = 1 << 1,
        fLnamCased = 1 << 2,    // the arena holds a bit per byte of LNAM after its CONTAINING form
        fLnamVerbatim = 1 << 3, // the arena holds LNAM as stored after its CONTAINING form
        fSkodCased = 1 << 4,
        fSkodVerbatim = 1 << 5,
        fCena1Null = 1 << 6,
        fKolNull = 1 << 7,
        fExcluded = 1 << 8, // INOUT is neither NULL nor 0
        fTimeOfDay = 1 << 9 // PDAT is not midnight: its time is in Supplier::times
    };
#pragma pack(push, 4)
    struct Row {
        qint32 prkey;
        qint32 day;        // PDAT: the Julian day number, kNoDay for NULL
        quint32 off;       // in `arena`: LNAM, then SKOD, each in its CONTAINING form and what undoes it
        qint64 cena1, kol; // raw ten-thousandths
        quint32 ei, producer, expdat; // in `texts`; 0 for NULL
        quint16 lnamLen, skodLen;
        quint16 flags;
    };
#pragma pack(pop)
    static_assert(sizeof(Row) == 48, "the memory per row the architecture notes give");
    static constexpr qint32 kNoDay = INT32_MIN;
    // A distinct text of a supplier: `len` bytes as stored at `off` in `textBytes`, then the
    // same in the CONTAINING form.
    struct Text {
        quint32 off;
        quint16 len;
    };
    struct Supplier {
        qint64 version = 0;
        Array<Row> rows;
        Array<char> arena;
        Array<Text> texts; // [0] stands for NULL
        Array<char> textBytes;
        // PDAT's time of the rows that have one (rare: the import writes midnight), by row.
        struct TimeOfDay {
            quint32 row;
            qint32 msecs;
        };
        Array<TimeOfDay> times;
    };
    class Loader;
    // Bytes a name or code takes in the arena after its CONTAINING form.
    static size_t undoBytes(size_t len, bool cased, bool verbatim) {
        return verbatim ? len : cased ? (len + 7) / 8 : 0;
    }
    void loadTables(db::Attachment &att);
    void loadRows(db::Attachment &att, db::Transaction &tr, const int *lsupp,
                  std::unordered_map<int, Supplier> &into, const std::atomic<bool> *stop) const;
    // One supplier's rows (none: an empty supplier).
    Supplier loadSupplier(db::Attachment &att, db::Transaction &tr, int lsupp,
                          const std::atomic<bool> *stop) const;
    // The suppliers whose rows a refresh to these counters reads again.
    QList<int> staleSuppliers(const QHash<int, qint64> &versions) const;
    // The text as stored of a name or code whose CONTAINING form is at `upper`.
    void storedText(const char *upper, quint16 len, bool cased, bool verbatim, char *out) const;
    PriceRow makeRow(int lsupp, const Supplier &s, const Row &r) const;
    // Saved copies (PriceIndexFile.cpp).
    QString savedFile(int lsupp) const;
    bool savedCopiesTrusted(qint64 epoch) const;
    bool readSaved(int lsupp, qint64 version, qint64 epoch, Supplier &into) const;
    void writeSaved(int lsupp, const Supplier &s, qint64 epoch) const;
    // After a load of every row: the files of this state, and the note trusting them when
    // `complete` (every supplier with rows has a counter).
    void writeAllSaved(const QHash<int, qint64> &versions, qint64 epoch, bool complete);

    bool m_tablesLoaded = false;
    std::array<char, 256> m_containUpper{}; // UPPER(x COLLATE PXW_CYRL)
    std::array<char, 256> m_sortUpper{};    // UPPER(x) of the column's own collation
    // The one byte that m_containUpper turns into this one, where there is exactly one.
    std::array<char, 256> m_lowerOf{};
    std::array<bool, 256> m_undoable{}; // the byte is got back from its CONTAINING form and a bit
    bool m_loaded = false;
    std::unordered_map<int, Supplier> m_suppliers;
    QHash<int, QString> m_partNames;
    int m_lastReloads = 0;
    int m_lastFromSaved = 0;
    qint64 m_epoch = 0; // the store-wide marker the rows were read at
    QString m_savedFolder;
    bool m_savedTrusted = false; // the folder's note trusts the files of this state
};

} // namespace kelbra
