#pragma once
// The supplier's previous price list, one generation: every import packs the rows it replaces
// into one record of table PRICE_LISTS_PREVIOUS inside its own transaction, so a wrong file can
// be compared with what it replaced and taken back. One packed record instead of a copy of every
// row: the import pays for reading its old rows once and one blob write, not for a second
// table's inserts, deletes and their garbage. The table is created on first use (in a
// transaction of its own), as the change marker's is. Writers take the supplier's PARTS row
// first (lockSupplier).
#include "prices/PriceComparison.h"

#include <QByteArray>
#include <QDateTime>
#include <memory>
#include <optional>
#include <vector>

namespace kelbra {

namespace db {
class Attachment;
class Transaction;
} // namespace db
class StoreSession;

// Every kept column of a price row; the order marks (ZAKAZ) belong to the search of the moment
// and are not kept. A NULL column is an invalid date, a null string or an empty optional.
struct KeptPriceRow {
    int PrKey = 0;
    QDateTime PDat;
    QString LNam, Ei, Producer, ExpDat, SKod;
    std::optional<Currency> Cena1, Kol;
    std::optional<int> InOut;
};

// The packed form of a list, its rows in any order; unpacked in key order. unpackPriceRows
// throws KelbraError on a record that is not one of ours or is damaged; it never reads past the
// record.
QByteArray packPriceRows(const std::vector<KeptPriceRow> &rows);
std::vector<KeptPriceRow> unpackPriceRows(const QByteArray &packed);

// Part of the store's update to 3.04: the previous lists an earlier version kept row by row
// (table PRICES_PREVIOUS) move into packed records, in one transaction, and the emptied table
// goes; a supplier that has a packed record already keeps it (it is the newer one). A failure is
// raised with the rows where they were, and the update, run again, packs them then.
void packRowByRowPreviousLists(db::Attachment &att);
// Inside the import's transaction, after the supplier's lock and before its rows are deleted:
// the supplier's current rows become its previous list (an earlier previous list is dropped).
void keepPreviousPrices(db::Attachment &att, db::Transaction &tr, int lsupp);

// The supplier's current or previous rows, every column, in key order; empty without a
// previous list.
std::vector<KeptPriceRow> readCurrentRows(db::Attachment &att, db::Transaction &tr, int lsupp);
std::vector<KeptPriceRow> readPreviousRows(db::Attachment &att, db::Transaction &tr, int lsupp);
// The supplier's current or previous rows as the comparison sees them, in key order.
std::vector<PriceItem> readCurrentPrices(db::Attachment &att, db::Transaction &tr, int lsupp);
std::vector<PriceItem> readPreviousPrices(db::Attachment &att, db::Transaction &tr, int lsupp);

// The supplier's current list against its previous one (the last import, or the last restore),
// read in one snapshot.
PriceComparison comparePreviousPrices(StoreSession &ds, int lsupp);

// "Вернуть прежний прайс": the previous list becomes the current one and the current one the
// previous, so a restore is itself undone by the next. One transaction: the supplier's lock,
// the swap, the list's date (PARTS.ETC PDAT: the date of the rows now current), the change
// marker. Without a previous list nothing changes and UserError says so. Returns the rows now
// current. Restored rows take new keys above every key in use once the current rows are gone,
// in their previous order: the import reuses the keys of the list it deletes, so the old keys
// may since belong to another supplier's rows.
int restorePreviousPrices(StoreSession &ds, int lsupp);
// What the restore did, for its message: "Прайс-лист поставщика «X» возвращён: теперь действует
// прайс-лист от <now>, строк: N. Прайс-лист от <was> стал прежним: «Вернуть прежний прайс» вернёт
// его." An empty date is left out.
QString restoredPricesText(const QString &supplier, const QString &nowDate, int rows, const QString &wasDate);

// ---- an import awaiting its confirmation ----------------------------------------------------
// The import screen commits the new list and then asks "Сохранить" / "Удалить". Until one of
// them (or the program's end, which counts as "Удалить") the supplier has a row in table
// PRICE_IMPORTS_UNCONFIRMED (LSUPP, IMPORTED), written by the import's own transaction: a row
// left behind means the program died at the confirmation, and the next start offers the
// previous list back. The window holds a lock
// on its row (ConfirmationHold) so that another workstation's start can tell a confirmation
// still open there from one a crash left.
// Inside an import's transaction, after the supplier's lock: the import awaits confirmation
// since `imported`, or (an invalid time) it needs none, and an earlier import's row goes, since
// that list is now the previous one.
void markImportUnconfirmed(db::Attachment &att, db::Transaction &tr, int lsupp, const QDateTime &imported);

struct UnconfirmedImport {
    int LSupp = 0;
    QString Supplier;   // PARTS.LNAM
    QDateTime Imported; // when the import committed
    bool HasPrevious = false;
};
// The imports whose confirmation no one holds open, by supplier name.
std::vector<UnconfirmedImport> unconfirmedImports(StoreSession &ds);
// "Сохранить": the list stays and its row goes (in a transaction of its own).
void confirmImportedPrices(StoreSession &ds, int lsupp);
// "Удалить" at the confirmation, or the program ending there: the imported list becomes the
// previous one and the previous list comes back, as restorePreviousPrices does; without a
// previous list the supplier is left with none (as before the import). One transaction with
// the row's removal. Returns the rows now current.
int rejectImportedPrices(StoreSession &ds, int lsupp);

// Held while a confirmation window is open: a transaction of its own locks the supplier's row
// in PRICE_IMPORTS_UNCONFIRMED. Released (rolled back) before the decision is written.
class ConfirmationHold {
public:
    ConfirmationHold(db::Attachment &att, int lsupp);
    ~ConfirmationHold();
    ConfirmationHold(const ConfirmationHold &) = delete;
    ConfirmationHold &operator=(const ConfirmationHold &) = delete;
    void release();

private:
    std::unique_ptr<db::Transaction> m_tr;
};

} // namespace kelbra
