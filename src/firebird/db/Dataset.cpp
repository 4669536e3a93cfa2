#include "db/Dataset.h"

#include "db/DbError.h"

namespace kelbra::db {

namespace {
// Finds a parameter by name, ignoring case, and takes the first match. A name that was never set
// gives an invalid QVariant.
QVariant paramValue(const std::vector<std::pair<QString, QVariant>> &ps, const QString &name) {
    for (const auto &[n, v] : ps)
        if (n.compare(name, Qt::CaseInsensitive) == 0)
            return v;
    return {};
}
} // namespace

Dataset::Dataset(Attachment &att, Transaction &tr) : m_att(&att), m_tr(&tr) {}
Dataset::~Dataset() = default;

// Starts the transaction only when nobody else has, and records that in m_own. A scope over a
// transaction that was already active never commits or rolls it back.
Dataset::ReadScope::ReadScope(Transaction &tr) : m_tr(tr), m_own(!tr.active()) {
    if (m_own)
        m_tr.start();
}

// Reaching here without done() means an error left the read unfinished. Only a transaction this
// scope started is rolled back, and a failing rollback is swallowed because a destructor has no
// one to report to.
Dataset::ReadScope::~ReadScope() {
    if (m_own && m_tr.active()) {
        try {
            m_tr.rollback(); // left by an error: the read is given up
        } catch (...) {
        }
    }
}

// After the commit active() is false, so the destructor finds nothing left to undo.
void Dataset::ReadScope::done() {
    if (m_own && m_tr.active())
        m_tr.commit();
}

void Dataset::setSelectSql(const QString &sql) {
    m_selectSql = sql;
}

// Replaces an existing value whose name differs only in case, keeping the first spelling. For
// example, setParam("Id", 1) then setParam("ID", 2) leaves one entry, "Id" = 2.
void Dataset::setParam(const QString &name, const QVariant &v) {
    for (auto &[n, val] : m_params)
        if (n.compare(name, Qt::CaseInsensitive) == 0) {
            val = v;
            return;
        }
    m_params.emplace_back(name, v);
}

QVariant Dataset::param(const QString &name) const {
    return paramValue(m_params, name);
}

// The names join the columns only at the next open(). The duplicate check is case-sensitive,
// unlike fieldIndex.
void Dataset::addCalculatedField(const QString &name) {
    if (!m_calcNames.contains(name))
        m_calcNames << name;
}

void Dataset::requireActive() const {
    if (m_state == DatasetState::Inactive)
        throw DbError(QStringLiteral("Dataset not open"));
}

void Dataset::requireEditing() const {
    if (m_state != DatasetState::Edit && m_state != DatasetState::Insert)
        throw DbError(QStringLiteral("Dataset not in edit or insert mode"));
}

// Moving the cursor posts a pending edit into the cache first. A beforePost hook that throws
// therefore stops the move.
void Dataset::checkBrowse() {
    if (m_state == DatasetState::Edit || m_state == DatasetState::Insert)
        post();
}

// The hook sees the chosen row as the current one and may write into it. The cursor and state are
// restored whether the hook returns or throws.
void Dataset::calc(int idx) {
    if (!onCalcFields || m_calcNames.isEmpty() || idx < 0 || idx >= m_rows.size())
        return;
    // The hook reads and writes through the current-row accessors; point them at this row.
    const int saved = m_cur;
    const DatasetState st = m_state;
    m_cur = idx;
    m_state = DatasetState::Edit; // calculated fields are writable inside the hook
    try {
        onCalcFields(*this);
    } catch (...) {
        m_state = st;
        m_cur = saved;
        throw;
    }
    m_state = st;
    m_cur = saved;
}

// A pending edit is dropped here, not posted. The query is prepared before binding so that its
// parameter names are known, and each name takes the dataset's value of that name.
void Dataset::open() {
    if (m_state == DatasetState::Edit || m_state == DatasetState::Insert)
        cancel();
    ReadScope scope(*m_tr);
    Query q(*m_att, *m_tr);
    q.setSql(m_selectSql);
    q.prepare();
    for (const QString &n : q.paramNames())
        q.setParam(n, paramValue(m_params, n));
    q.open();
    m_fieldInfo = q.fields();
    m_fieldNames.clear();
    for (const auto &f : m_fieldInfo)
        m_fieldNames << f.name;
    // Indices below this count are select columns, which have FieldInfo and are refreshed from the
    // store. Indices from it onward are calculated columns.
    m_selectFieldCount = int(m_fieldNames.size());
    m_fieldNames += m_calcNames;
    m_rows.clear();
    m_deleted.clear();
    while (!q.eof()) {
        Row r;
        r.values = q.row();
        // Calculated columns start out as invalid values. Copying the values into original makes
        // no field count as changed.
        r.values.resize(m_fieldNames.size());
        r.original = r.values;
        m_rows.push_back(std::move(r));
        q.next();
    }
    q.close();
    // The read commits before any calc hook runs, so the hooks work on the cache while no
    // transaction is held open by this scope.
    scope.done();
    m_state = DatasetState::Browse;
    for (int i = 0; i < m_rows.size(); ++i)
        calc(i);
    // An empty result leaves no current row (-1) and sets both bof and eof.
    m_cur = m_rows.isEmpty() ? -1 : 0;
    m_bof = true;
    m_eof = m_rows.isEmpty();
    if (onReset)
        onReset();
    if (onCurrentChanged)
        onCurrentChanged(m_cur);
}

void Dataset::close() {
    m_state = DatasetState::Inactive;
    m_rows.clear();
    m_deleted.clear();
    m_cur = -1;
    m_eof = m_bof = true;
    if (onReset)
        onReset();
}

void Dataset::refresh() {
    QVariant key;
    // Keeps the position by its PRKEY value when possible. Otherwise it keeps the same index,
    // clamped to the new last row: row 7 of a set that now has 5 rows becomes row 4. Reopening
    // discards every unapplied change.
    const bool hasKey = fieldIndex(QStringLiteral("PRKEY")) >= 0 && m_cur >= 0;
    if (hasKey)
        key = value(QStringLiteral("PRKEY"));
    const int row = m_cur;
    open();
    if (!(hasKey && locate(QStringLiteral("PRKEY"), key)) && row >= 0 && !m_rows.isEmpty())
        moveTo(qMin(row, int(m_rows.size()) - 1));
}

int Dataset::fieldIndex(const QString &name) const {
    for (int i = 0; i < m_fieldNames.size(); ++i)
        if (m_fieldNames[i].compare(name, Qt::CaseInsensitive) == 0)
            return i;
    return -1;
}

const FieldInfo *Dataset::fieldInfo(const QString &name) const {
    const int i = fieldIndex(name);
    // Null for calculated fields as well as for unknown names.
    return (i >= 0 && i < m_selectFieldCount) ? &m_fieldInfo[i] : nullptr;
}

// The callbacks fire only when the row really changes.
void Dataset::setCurrent(int row) {
    if (row == m_cur)
        return;
    m_cur = row;
    if (afterScroll)
        afterScroll(*this);
    if (onCurrentChanged)
        onCurrentChanged(m_cur);
}

void Dataset::first() {
    requireActive();
    checkBrowse();
    m_bof = true;
    m_eof = m_rows.isEmpty();
    setCurrent(m_rows.isEmpty() ? -1 : 0);
}

void Dataset::last() {
    requireActive();
    checkBrowse();
    m_eof = true;
    m_bof = m_rows.isEmpty();
    setCurrent(int(m_rows.size()) - 1);
}

void Dataset::next() {
    requireActive();
    checkBrowse();
    m_bof = false;
    // At the last row only eof is set; the cursor stays where it is.
    if (m_cur + 1 >= m_rows.size()) {
        m_eof = true;
        return;
    }
    m_eof = false;
    setCurrent(m_cur + 1);
}

void Dataset::prior() {
    requireActive();
    checkBrowse();
    m_eof = false;
    // At the first row only bof is set; the cursor stays where it is.
    if (m_cur <= 0) {
        m_bof = true;
        return;
    }
    m_bof = false;
    setCurrent(m_cur - 1);
}

void Dataset::moveTo(int row) {
    requireActive();
    checkBrowse();
    // An out-of-range row is ignored, but only after a pending edit has been posted.
    if (row < 0 || row >= m_rows.size())
        return;
    m_eof = m_bof = false;
    setCurrent(row);
}

bool Dataset::locate(const QString &field, const QVariant &v) {
    requireActive();
    const int f = fieldIndex(field);
    if (f < 0)
        throw DbError(QStringLiteral("Field '%1' not found").arg(field));
    for (int i = 0; i < m_rows.size(); ++i) {
        const QVariant &x = m_rows[i].values[f];
        // Compares the text forms that Query::toText gives, not the variants themselves. An
        // invalid value matches only an invalid value, and the first matching row wins.
        const bool match = (!x.isValid() && !v.isValid()) ||
                           (x.isValid() && v.isValid() && Query::toText(x) == Query::toText(v));
        if (match) {
            moveTo(i);
            return true;
        }
    }
    return false;
}

QVariant Dataset::value(const QString &field) const {
    const int f = fieldIndex(field);
    if (f < 0)
        throw DbError(QStringLiteral("Field '%1' not found").arg(field));
    // An unknown field throws, but having no current row only yields an invalid value.
    if (m_cur < 0 || m_cur >= m_rows.size())
        return {};
    return m_rows[m_cur].values[f];
}

QVariant Dataset::value(int row, int field) const {
    if (row < 0 || row >= m_rows.size() || field < 0 || field >= m_fieldNames.size())
        return {};
    return m_rows[row].values[field];
}

QVariant Dataset::oldValue(const QString &field) const {
    const int f = fieldIndex(field);
    // Unlike value(), an unknown field gives an invalid value here instead of throwing.
    if (f < 0 || m_cur < 0)
        return {};
    return m_rows[m_cur].original[f];
}

int Dataset::asInteger(const QString &field) const {
    QVariant v = value(field);
    if (v.userType() == qMetaTypeId<Currency>())
        return int(v.value<Currency>().raw() / Currency::Scale);
    return v.toInt();
}

Currency Dataset::asCurrency(const QString &field) const {
    QVariant v = value(field);
    if (!v.isValid())
        return {};
    if (v.userType() == qMetaTypeId<Currency>())
        return v.value<Currency>();
    if (v.userType() == QMetaType::Double)
        return Currency::fromDouble(v.toDouble());
    bool ok = false;
    qlonglong n = v.toLongLong(&ok);
    if (ok)
        return Currency::fromInt(n);
    return Currency::fromDouble(v.toDouble());
}

void Dataset::setValue(const QString &field, const QVariant &v) {
    requireEditing();
    const int f = fieldIndex(field);
    if (f < 0)
        throw DbError(QStringLiteral("Field '%1' not found").arg(field));
    // The row's status is left alone here; post() decides whether the row was changed.
    m_rows[m_cur].values[f] = v;
    if (onRowChanged)
        onRowChanged(m_cur);
}

void Dataset::edit() {
    requireActive();
    if (m_state == DatasetState::Edit || m_state == DatasetState::Insert)
        return;
    if (m_cur < 0)
        throw DbError(QStringLiteral("Cannot perform this operation on an empty dataset"));
    // The whole row, status included, is saved so that cancel() can put it back unchanged.
    m_editBackup = m_rows[m_cur];
    m_editRow = m_cur;
    m_state = DatasetState::Edit;
}

void Dataset::insert() {
    // The new row goes before the current one, or first when there is none.
    insertAt(m_cur < 0 ? 0 : m_cur);
}

void Dataset::append() {
    insertAt(int(m_rows.size()));
}

void Dataset::insertAt(int at) {
    requireActive();
    checkBrowse();
    // beforeInsert may throw before anything has changed. The new row is marked Inserted at once,
    // so updatesPending() counts it even before it is posted.
    if (beforeInsert)
        beforeInsert(*this);
    Row r;
    r.values.resize(m_fieldNames.size());
    r.original = r.values;
    r.status = RowStatus::Inserted;
    at = qBound(0, at, int(m_rows.size()));
    m_rows.insert(at, r);
    m_cur = at;
    m_editRow = at;
    m_state = DatasetState::Insert;
    m_eof = m_bof = false;
    if (onRowInserted)
        onRowInserted(at);
    if (onNewRecord)
        onNewRecord(*this);
    if (afterInsert)
        afterInsert(*this);
    if (onCurrentChanged)
        onCurrentChanged(m_cur);
}

void Dataset::post() {
    requireEditing();
    if (beforePost)
        beforePost(*this); // may throw: the row stays in edit state
    Row &r = m_rows[m_cur];
    // Only an Unmodified row that now differs from its original becomes Modified. An Inserted row
    // stays Inserted, and a Modified row stays Modified even if the edits bring back its original
    // values.
    if (m_state == DatasetState::Edit && r.status == RowStatus::Unmodified && r.values != r.original)
        r.status = RowStatus::Modified;
    m_state = DatasetState::Browse;
    m_editRow = -1;
    calc(m_cur);
    if (onRowChanged)
        onRowChanged(m_cur);
    if (afterPost)
        afterPost(*this);
}

void Dataset::cancel() {
    // Cancelling an insert removes the placeholder row and moves the cursor to the same index or
    // the new last row.
    if (m_state == DatasetState::Insert) {
        const int at = m_editRow;
        m_rows.removeAt(at);
        m_state = DatasetState::Browse;
        if (onRowRemoved)
            onRowRemoved(at);
        m_cur = m_rows.isEmpty() ? -1 : qMin(at, int(m_rows.size()) - 1);
        m_eof = m_bof = m_rows.isEmpty();
        if (onCurrentChanged)
            onCurrentChanged(m_cur);
    } else if (m_state == DatasetState::Edit) {
        // Restores the saved copy, status included. In Browse state only m_editRow is reset.
        m_rows[m_editRow] = m_editBackup;
        m_state = DatasetState::Browse;
        if (onRowChanged)
            onRowChanged(m_editRow);
    }
    m_editRow = -1;
}

void Dataset::remove() {
    requireActive();
    // A row still being inserted was never stored, so removing it is only a cancel.
    if (m_state == DatasetState::Insert) {
        cancel();
        return;
    }
    if (m_state == DatasetState::Edit)
        cancel();
    if (m_cur < 0)
        throw DbError(QStringLiteral("Cannot perform this operation on an empty dataset"));
    if (beforeDelete)
        beforeDelete(*this);
    Row r = m_rows[m_cur];
    // Rows inserted and never applied are dropped without queueing a delete.
    if (r.status != RowStatus::Inserted)
        m_deleted.push_back(r);
    const int at = m_cur;
    m_rows.removeAt(at);
    if (onRowRemoved)
        onRowRemoved(at);
    m_cur = m_rows.isEmpty() ? -1 : qMin(at, int(m_rows.size()) - 1);
    m_eof = m_bof = m_rows.isEmpty();
    if (onCurrentChanged)
        onCurrentChanged(m_cur);
}

bool Dataset::updatesPending() const {
    if (!m_deleted.isEmpty())
        return true;
    for (const Row &r : m_rows)
        if (r.status != RowStatus::Unmodified)
            return true;
    return false;
}

// Names starting with OLD_ bind the original value of the field after the prefix, so OLD_PRKEY
// takes PRKEY's original. Other names bind the current value. A name matching no field falls back
// to the dataset parameter of that full name.
void Dataset::bindRow(Query &q, const QVector<QVariant> &values, const QVector<QVariant> &original) {
    q.prepare();
    for (const QString &n : q.paramNames()) {
        if (n.startsWith(QLatin1String("OLD_"))) {
            const int f = fieldIndex(n.mid(4));
            q.setParam(n, f >= 0 ? original[f] : paramValue(m_params, n));
        } else {
            const int f = fieldIndex(n);
            q.setParam(n, f >= 0 ? values[f] : paramValue(m_params, n));
        }
    }
}

// Returns false without a refresh statement. Only the first returned row is read, and only select
// columns are overwritten; calculated columns and columns unknown to the dataset are left as they
// are.
bool Dataset::runRefresh(Row &r) {
    if (m_refreshSql.isEmpty())
        return false;
    Query q(*m_att, *m_tr);
    q.setSql(m_refreshSql);
    bindRow(q, r.values, r.original);
    q.open();
    const bool found = !q.eof();
    if (found) {
        for (int i = 0; i < q.fieldCount(); ++i) {
            const int f = fieldIndex(q.fields()[i].name);
            if (f >= 0 && f < m_selectFieldCount)
                r.values[f] = q.value(i);
        }
    }
    q.close();
    return found;
}

// Reads one row by its key and merges it into the cache. Rows are matched by text form. The probe
// row holds only the key, in its values and its original, so both plain and OLD_ key parameters
// can bind. When the store has no such row the cache is untouched and the result is -1.
int Dataset::mergeStoredRow(const QString &keyField, const QVariant &key) {
    requireActive();
    checkBrowse();
    const int kf = fieldIndex(keyField);
    if (kf < 0)
        throw DbError(QStringLiteral("Field '%1' not found").arg(keyField));
    int at = -1;
    for (int i = 0; i < m_rows.size(); ++i)
        if (Query::toText(m_rows[i].values[kf]) == Query::toText(key)) {
            at = i;
            break;
        }
    Row stored;
    stored.values.resize(m_fieldNames.size());
    stored.values[kf] = key;
    stored.original = stored.values;
    ReadScope scope(*m_tr);
    const bool found = runRefresh(stored);
    scope.done();
    if (!found)
        return -1;
    if (at < 0) {
        // A row not cached yet is appended as Unmodified, after the existing rows.
        stored.original = stored.values;
        at = int(m_rows.size());
        m_rows.push_back(stored);
        calc(at);
        if (onRowInserted)
            onRowInserted(at);
        return at;
    }
    Row &r = m_rows[at];
    for (int f = 0; f < m_selectFieldCount; ++f) {
        // A field the user left alone takes the stored value, while a changed field keeps the
        // user's value against the new original. For example, with an original of 10 and a stored
        // value of 12, an untouched field becomes 12/12, while a field edited to 15 becomes 15/12
        // and the row Modified.
        if (r.status == RowStatus::Inserted || r.values[f] == r.original[f])
            r.values[f] = stored.values[f];
        r.original[f] = stored.values[f];
    }
    if (r.status != RowStatus::Inserted)
        r.status = r.values == r.original ? RowStatus::Unmodified : RowStatus::Modified;
    calc(at);
    if (onRowChanged)
        onRowChanged(at);
    return at;
}

// Deletes run first and bind the original values for both plain and OLD_ names. Inserts and
// modifies follow in row order. Nothing is committed and no status is reset here. A missing
// statement throws midway, and the statements already run stay in the transaction.
void Dataset::applyUpdates() {
    requireActive();
    if (m_state == DatasetState::Edit || m_state == DatasetState::Insert)
        post();
    m_tr->ensureStarted();
    for (const Row &r : m_deleted) {
        if (m_deleteSql.isEmpty())
            throw DbError(QStringLiteral("No delete statement for this dataset"));
        Query q(*m_att, *m_tr);
        q.setSql(m_deleteSql);
        bindRow(q, r.original, r.original);
        q.execute();
    }
    QVector<int> written;
    for (int i = 0; i < m_rows.size(); ++i) {
        Row &r = m_rows[i];
        if (r.status == RowStatus::Unmodified)
            continue;
        const QString &sql = r.status == RowStatus::Inserted ? m_insertSql : m_modifySql;
        if (sql.isEmpty())
            throw DbError(QStringLiteral("No %1 statement for this dataset")
                              .arg(r.status == RowStatus::Inserted ? QStringLiteral("insert")
                                                                   : QStringLiteral("modify")));
        Query q(*m_att, *m_tr);
        q.setSql(sql);
        bindRow(q, r.values, r.original);
        q.execute();
        written << i;
    }
    // Reread only after every statement succeeded: a failure above must leave the cached rows
    // exactly as the user left them.
    for (int i : written) {
        (void)runRefresh(m_rows[i]);
        calc(i);
        if (onRowChanged)
            onRowChanged(i);
    }
}

// Meant for after the transaction has committed: the values just written become the originals.
void Dataset::commitUpdates() {
    m_deleted.clear();
    for (Row &r : m_rows) {
        r.original = r.values;
        r.status = RowStatus::Unmodified;
    }
}

// Drops rows inserted and never applied and reverts every other row to its original values.
// Removed rows come back at the end of the list, not where they were, and the cursor goes to the
// first row.
void Dataset::cancelUpdates() {
    if (m_state == DatasetState::Edit || m_state == DatasetState::Insert)
        cancel();
    QVector<Row> kept;
    for (Row &r : m_rows) {
        if (r.status == RowStatus::Inserted)
            continue;
        r.values = r.original;
        r.status = RowStatus::Unmodified;
        kept.push_back(r);
    }
    for (Row &r : m_deleted) {
        r.values = r.original;
        r.status = RowStatus::Unmodified;
        kept.push_back(r);
    }
    m_deleted.clear();
    m_rows = kept;
    m_cur = m_rows.isEmpty() ? -1 : 0;
    m_eof = m_bof = m_rows.isEmpty();
    if (onReset)
        onReset();
}

// Runs in this order: post, apply, beforeCommit, commit, and commitUpdates. Any failure rolls back
// a still-active transaction and rethrows. The cached statuses then stay pending, so the same save
// can be tried again.
void applyAndCommit(Dataset &ds, const std::function<void()> &beforeCommit) {
    try {
        if (ds.state() == DatasetState::Edit || ds.state() == DatasetState::Insert)
            ds.post();
        ds.applyUpdates();
        if (beforeCommit)
            beforeCommit();
        // A full commit: the next save starts a fresh transaction instead of one kept open as
        // long as the dataset is shown.
        ds.transaction().commit();
        ds.commitUpdates();
    } catch (...) {
        if (ds.transaction().active())
            ds.transaction().rollback();
        throw;
    }
}

// Already editing or inserting is left as it is; an inactive dataset still throws from edit().
void editIfBrowsing(Dataset &ds) {
    if (ds.state() != DatasetState::Edit && ds.state() != DatasetState::Insert)
        ds.edit();
}

} // namespace kelbra::db
