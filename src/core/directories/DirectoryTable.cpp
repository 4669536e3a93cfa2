/*
 * Implements list-and-card editing of one table over a dataset bound to a transaction owned by the
 * same object. Every save or delete goes through commitWith, which applies the cached update and
 * commits once. Along the way it calls the subclass hook beforeCommit inside the transaction, then
 * afterRollback or afterCommit after it. Deletes are allowed only while removeCurrent has
 * m_allowDelete set; the beforeDelete hook aborts any other delete. PartnerDirectory supplies the
 * PARTS select, its ITYP parameter, the TYP of new rows and the partner checks. PartnerCardRow
 * edits one PARTS row outside any list with the same statements.
 */
#include "directories/DirectoryTable.h"

#include "db/DbError.h"
#include "directories/Directories.h"
#include "store/StoreSession.h"

namespace kelbra {

namespace {
const QString kKey = QStringLiteral("PRKEY");
const QString kName = QStringLiteral("LNAM");
} // namespace

// m_tr is declared before m_rows, so it exists when the dataset is built on it.
DirectoryTable::DirectoryTable(StoreSession &ds, QString tableName)
    : m_ds(ds), m_table(std::move(tableName)), m_tr(ds.dbMain()), m_rows(ds.dbMain(), m_tr) {
    m_rows.onCurrentChanged = [this](int row) { Q_EMIT currentChanged(row); };
    // Rows leave the list only through removeCurrent().
    m_rows.beforeDelete = [this](db::Dataset &) {
        if (!m_allowDelete)
            throw db::AbortOperation();
    };
    m_rows.beforePost = [this](db::Dataset &rows) { completeRow(rows); };
}

DirectoryTable::~DirectoryTable() {
    // The callback captures this, so it is cleared before the members, m_rows among them, are
    // destroyed.
    m_rows.onCurrentChanged = nullptr;
}

bool DirectoryTable::editing() const {
    return m_rows.state() == db::DatasetState::Edit || m_rows.state() == db::DatasetState::Insert;
}

void DirectoryTable::select(bool hidden, const QString &mask) {
    m_hidden = hidden;
    m_mask = mask;
    // Without a current row both keys stay 0, which is then looked up like any other key.
    QVariant current = 0, following = 0;
    if (hasCurrentRow()) {
        const int row = m_rows.recNo();
        current = m_rows.value(kKey);
        // When row + 1 reaches recordCount there is no following row, so the current key is used
        // for both.
        following = row + 1 < m_rows.recordCount() ? m_rows.value(row + 1, m_rows.fieldIndex(kKey)) : current;
    }
    m_rows.close();
    m_rows.setSelectSql(selectSql(hidden));
    setSelectParams(m_rows);
    // MASK is bound only when the subclass's select takes it.
    if (filtered())
        m_rows.setParam(QStringLiteral("MASK"), mask);
    m_rows.open();
    try {
        if (!m_rows.locate(kKey, current))
            m_rows.locate(kKey, following);
    } catch (...) {
        // A row that cannot be found again leaves the list on its first row.
    }
}

void DirectoryTable::startAdd() {
    m_rows.insert();
    // The key is set before initNewRow, so subclasses see a row that already has its PRKEY.
    m_rows.setValue(kKey, m_ds.generatePRKEY(m_table));
    initNewRow(m_rows);
}

void DirectoryTable::startEdit() {
    m_rows.edit();
}

void DirectoryTable::setValue(const QString &field, const QVariant &value) {
    db::editIfBrowsing(m_rows);
    m_rows.setValue(field, value);
}

void DirectoryTable::save() {
    try {
        commitWith(false);
    } catch (const db::AbortOperation &) {
        // An aborted operation is passed on untouched, without putting the row back into edit.
        throw;
    } catch (...) {
        // The pending change stays cached and the transaction was rolled back: the row is
        // editable again so that it can be corrected or cancelled.
        if (m_rows.state() == db::DatasetState::Browse && m_rows.recNo() >= 0)
            m_rows.edit();
        throw;
    }
}

void DirectoryTable::commitWith(bool removing) {
    try {
        // beforeCommit runs inside the same commit as the row's statement, so its writes and the
        // row succeed or fail together.
        db::applyAndCommit(m_rows, [&] { beforeCommit(m_tr, removing); });
    } catch (...) {
        afterRollback(removing);
        throw;
    }
    afterCommit(removing);
}

void DirectoryTable::cancel() {
    // The key is read before cancel(), which may drop an inserted row and move the cursor.
    const QVariant key = hasCurrentRow() ? m_rows.value(kKey) : QVariant();
    m_rows.cancel();
    if (m_rows.updatesPending()) {
        m_rows.cancelUpdates();
        try {
            m_rows.locate(kKey, key);
        } catch (...) {
        }
    }
}

void DirectoryTable::removeCurrent() {
    // The key is taken first so the row can be found again if the delete is refused. cancel() then
    // drops any pending edit of the row before removal.
    const QVariant key = m_rows.value(kKey);
    m_rows.cancel();
    try {
        beforeRemove(m_rows);
        // The flag is raised only around remove(), so the beforeDelete hook lets exactly this
        // delete through. The catch block lowers it again if remove() throws.
        m_allowDelete = true;
        m_rows.remove();
        m_allowDelete = false;
        commitWith(true);
    } catch (...) {
        m_allowDelete = false;
        // The refused row comes back from the store and stays current.
        try {
            // Errors while rereading are swallowed so that the caller sees the original refusal.
            select(m_hidden, m_mask);
            m_rows.locate(kKey, key);
            m_rows.edit();
        } catch (...) {
        }
        throw;
    }
}

void DirectoryTable::hideOrRestore(bool hide) {
    checkHide(m_rows, hide);
    // The width comes from the dataset's described LNAM column; hiding a full-width name throws
    // before anything is changed.
    const QString changed = hideOrRestoreName(m_rows.asString(kName), hide, textFieldWidth(m_rows, kName));
    setValue(kName, changed);
    save();
}

bool DirectoryTable::currentHidden() const {
    return m_rows.recNo() >= 0 && isHiddenName(m_rows.asString(kName));
}

PartnerDirectory::PartnerDirectory(StoreSession &ds, int typ)
    : DirectoryTable(ds, QStringLiteral("PARTS")), m_typ(typ) {
    setPartsStatements(rows());
}

QString PartnerDirectory::selectSql(bool hidden) const {
    return partsSelectSql(hidden, m_role);
}

void PartnerDirectory::setSelectParams(db::Dataset &rows) {
    rows.setParam(QStringLiteral("ITYP"), m_typ);
}

void PartnerDirectory::initNewRow(db::Dataset &rows) {
    rows.setValue(QStringLiteral("TYP"), m_typ);
}

void PartnerDirectory::completeRow(db::Dataset &rows) {
    checkPartnerRow(rows);
}

PartnerCardRow::PartnerCardRow(StoreSession &ds) : m_ds(ds), m_tr(ds.dbMain()), m_row(ds.dbMain(), m_tr) {
    m_row.setSelectSql(QStringLiteral("SELECT * FROM PARTS WHERE PRKEY=:IPRKEY"));
    // The key parameter starts at -1; startNew opens with whatever IPRKEY was last set.
    m_row.setParam(QStringLiteral("IPRKEY"), -1);
    setPartsStatements(m_row);
    // Only widths are checked on post; whether a name is given is left to nameGiven().
    m_row.beforePost = [](db::Dataset &d) { checkCardFieldWidths(d, partnerCardFields()); };
}

int PartnerCardRow::startNew(int typ, const QString &proposedName) {
    // The dataset is opened before the name is set, because textFieldWidth gives 0 for a dataset
    // that is not open.
    m_row.open();
    m_row.insert();
    const int key = m_ds.generatePRKEY(QStringLiteral("PARTS"));
    m_row.setValue(kKey, key);
    m_row.setValue(kName, partnerNameForInsert(proposedName, textFieldWidth(m_row, kName)));
    m_row.setValue(QStringLiteral("TYP"), typ);
    return key;
}

void PartnerCardRow::open(int prkey) {
    m_row.close();
    m_row.setParam(QStringLiteral("IPRKEY"), prkey);
    m_row.open();
    // The row goes into edit at once, so the card's changes stay pending until save().
    m_row.edit();
}

bool PartnerCardRow::nameGiven() const {
    return partnerNameGiven(m_row.asString(kName));
}

void PartnerCardRow::save() {
    try {
        db::applyAndCommit(m_row);
    } catch (const db::AbortOperation &) {
        throw;
    } catch (...) {
        // A failed save puts the row back into edit, so the typed values stay on the card.
        db::editIfBrowsing(m_row);
        throw;
    }
}

void PartnerCardRow::cancel() {
    // Nothing to cancel before startNew or open has opened the dataset.
    if (!m_row.active())
        return;
    m_row.cancel();
    if (m_row.updatesPending())
        m_row.cancelUpdates();
}

} // namespace kelbra
