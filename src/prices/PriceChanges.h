#pragma once
// The change marker of the price rows: table PRICES_CHANGES holds one counter per supplier,
// raised in the same transaction as every change of that supplier's rows. The marker is
// transactional, so a reader sees a new counter exactly when the rows it stands for are
// committed; writers of different suppliers never touch the same marker row.
//
// The table is created here on first use (in a transaction of its own) when the store does not
// have it yet. The order mark ZAKAZ is not covered (it only lives inside one ordering step).
#include <QHash>

namespace kelbra {

namespace db {
class Attachment;
class Transaction;
} // namespace db

// Creates PRICES_CHANGES when it is missing.
void EnsurePriceChangeTable(db::Attachment &att);
// Raises the counter of `lsupp` inside `tr` (creating the table first when needed).
void BumpPriceVersion(db::Attachment &att, db::Transaction &tr, int lsupp);
// Every supplier's counter as committed now.
QHash<int, qint64> ReadPriceVersions(db::Attachment &att, db::Transaction &tr);

} // namespace kelbra
