#pragma once
// The change marker of the price rows: table PRICES_CHANGES holds one counter per supplier,
// raised in the same transaction as every change of that supplier's rows. The marker is
// transactional, so a reader sees a new counter exactly when the rows it stands for are
// committed; writers of different suppliers never touch the same marker row.
//
// The table comes with the store's schema (3.04), with the flag row of the order marks (below),
// which every ordering writes, and the store-wide marker. The order mark ZAKAZ is not covered (it only lives
// inside one ordering step).
#include <QHash>
#include <QString>
#include <QStringList>
#include <functional>
#include <optional>

namespace kelbra {

namespace db {
class Attachment;
class Transaction;
} // namespace db
class ScriptRunner;

// Whether the store has the table, read in a transaction of its own.
bool storeHasTable(db::Attachment &att, const QString &name);

// Locks the supplier's PARTS row inside `tr`, waiting as the transaction waits. Every write of a
// supplier's price rows, orders or counter takes it first, so two workstations writing for the
// same supplier go one after the other instead of failing on each other's rows, and the
// counter row of a supplier seen for the first time is inserted only once.
void lockSupplier(db::Attachment &att, db::Transaction &tr, int lsupp);

// Locks a document's OPER row inside `tr`, waiting as the transaction waits, and reads its state
// (PRN, -1 when empty) as the last commit left it; no value when the document is gone. Every
// write of a document's lines takes its header first (ordering into it, the editor's save, the
// close by export or print, the delete), so a line is never written into a document another
// workstation is deleting or closing. A conflict that came before the wait ran out (the other
// workstation's write ended meanwhile) is tried again; one after the whole wait is raised.
std::optional<int> lockDocumentHeader(db::Attachment &att, db::Transaction &tr, int key);

// The next free number of the documents of type `typ` (OPER.TYP): the highest stored NUM written
// in plain digits, plus one ("1" when there is none); a number like "А-5" a person typed is passed
// over. Read in a transaction of its own: what a new document's editor shows until its save.
QString nextDocumentNumber(db::Attachment &att, int typ);
// nextDocumentNumber taken inside
// `tr` for a document written in it. The document holding the highest number is locked first
// (lockDocumentHeader) and the numbers read again, so two workstations taking a number go one
// after the other and the second sees the first one's number once it is committed. Only the very
// first number of a kind has no row to lock.
QString takeNextDocumentNumber(db::Attachment &att, db::Transaction &tr, int typ);
// Raises the counter of `lsupp` inside `tr`. A raised
// counter takes a value drawn at random, so equal counters mean equal rows also across copies
// of the store.
void bumpPriceVersion(db::Attachment &att, db::Transaction &tr, int lsupp);
// The store-wide marker (LSUPP -2): raised, in a transaction of its own after the fact, by
// writers that cannot tell which suppliers' rows they changed (the SQL console); every index
// then reads every row again.
constexpr int EveryPriceRow = -2;
void bumpEveryPriceVersion(db::Attachment &att);
// Runs a script a person wrote (the SQL console, the command-line tool) on the runner's store:
// it may change any supplier's price rows unseen by their counters, so after one that ran a
// writing command, failed or not, the store-wide marker is raised and every price index reads
// all rows again.
void executeScriptByHand(ScriptRunner &runner, const QStringList &lines);
// Its value as committed now (0 in a store that does not have it yet).
qint64 readEveryPriceVersion(db::Attachment &att, db::Transaction &tr);
// The order marks (PRICES.ZAKAZ) have a flag row of their own (LSUPP -1): set by every writer of
// marks in its transaction, cleared when all marks are cleared, so the clearing that every
// search starts with can skip its scan of PRICES when no mark can exist.
constexpr int OrderMarksRow = -1;
// Locks the flag row inside `tr`. Every writer of marks takes it before any mark, so writers of
// marks go one after the other. A lock, not an update: after waiting for another writer, the
// engine (3.0) lets a lock go on where an update would fail on the other's committed change.
void lockOrderMarks(db::Attachment &att, db::Transaction &tr);
void setOrderMarksFlag(db::Attachment &att, db::Transaction &tr, bool marksMayExist);
// False only when the flag says no mark was written since the last clearing of all marks.
bool orderMarksMayExist(db::Attachment &att, db::Transaction &tr);

// Gives counters to suppliers whose rows were read in an earlier snapshot without one (rows an
// older program wrote), in one transaction of its own that waits for nobody: a counter is
// inserted only where none exists yet, committed or not, so no writer has changed those rows
// since (every writer of rows writes the counter with them). All or none: false when any of them
// got a counter meanwhile, a writer holds one of them, or the store refused; `values` then
// stays empty. `beforeCommit` runs with the counters written and not yet committed.
bool adoptUncountedSuppliers(db::Attachment &att, const QList<int> &suppliers, QHash<int, qint64> &values,
                             const std::function<void()> &beforeCommit = {});
// Every supplier's counter as committed now (the flag rows left out); the store-wide marker
// goes to `everyRow` when given (0 when the store lacks it), read by the same statement.
QHash<int, qint64> readPriceVersions(db::Attachment &att, db::Transaction &tr, qint64 *everyRow = nullptr);

} // namespace kelbra
