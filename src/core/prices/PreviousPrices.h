#pragma once
// The supplier's previous price list, one generation: every import moves the rows it replaces
// into table PRICES_PREVIOUS inside its own transaction, so a wrong file can be compared with
// what it replaced and taken back. The table is created on first use (in a transaction of its
// own), as the change marker's is. Writers take the supplier's PARTS row first (lockSupplier).
#include "prices/PriceComparison.h"

#include <QDate>
#include <vector>

namespace kelbra {

namespace db {
class Attachment;
class Transaction;
} // namespace db
class StoreSession;

// Creates PRICES_PREVIOUS when it is missing.
void ensurePreviousPriceTable(db::Attachment &att);
// Inside the import's transaction, after the supplier's lock and before its rows are deleted:
// the supplier's current rows become its previous list (an earlier previous list is dropped).
void keepPreviousPrices(db::Attachment &att, db::Transaction &tr, int lsupp);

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

} // namespace kelbra
