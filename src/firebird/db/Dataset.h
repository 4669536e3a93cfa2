#pragma once
// Rows of a select held in memory, with a current row, browse/edit/insert states, calculated
// fields, hooks that may abort an operation, and cached updates written back by four explicit
// statements: insert, modify (":OLD_<field>" parameters hold the values as read), delete, and
// an optional refresh that rereads a stored row. Every grid binds to one of these.
// Reads (open, refresh, mergeStoredRow) run inside the dataset's transaction when its owner has
// it active (a unit of work that reads what it wrote), else in a short transaction of their own
// ended before they return: a dataset on screen holds no transaction open between its reads.
// Threading: UI thread only.
#include "db/Query.h"

#include <QVariant>
#include <QVector>
#include <exception>
#include <functional>
#include <memory>

namespace kelbra::db {

enum class DatasetState { Inactive, Browse, Edit, Insert };

// Thrown by a hook to cancel the operation without an error message (the old "Abort").
struct AbortOperation : std::exception {
    const char *what() const noexcept override { return "Operation aborted"; }
};

class Dataset {
public:
    enum class RowStatus { Unmodified, Modified, Inserted };

    Dataset(Attachment &att, Transaction &tr);
    ~Dataset();

    void setSelectSql(const QString &sql);
    void setInsertSql(const QString &sql) { m_insertSql = sql; }
    void setModifySql(const QString &sql) { m_modifySql = sql; }
    void setDeleteSql(const QString &sql) { m_deleteSql = sql; }
    void setRefreshSql(const QString &sql) { m_refreshSql = sql; }
    void setParam(const QString &name, const QVariant &v);
    QVariant param(const QString &name) const;
    Transaction &transaction() const { return *m_tr; }

    // Calculated fields are appended after the selected ones and filled by the calc hook for
    // every row read and after every post.
    void addCalculatedField(const QString &name);
    std::function<void(Dataset &)> onCalcFields;

    // Hooks: throwing (AbortOperation or any error) cancels the operation.
    std::function<void(Dataset &)> beforePost, beforeInsert, beforeDelete, afterPost, afterInsert,
        afterScroll;
    // Fills the new row after insert()/append() (default values).
    std::function<void(Dataset &)> onNewRecord;

    void open();
    void close();
    void refresh(); // reopen, keeping the current row by the key field when possible
    bool active() const { return m_state != DatasetState::Inactive; }
    DatasetState state() const { return m_state; }

    int fieldCount() const { return int(m_fieldNames.size()); }
    const QStringList &fieldNames() const { return m_fieldNames; }
    int fieldIndex(const QString &name) const;
    const FieldInfo *fieldInfo(const QString &name) const; // null for calculated fields
    bool isCalculated(int field) const { return field >= m_selectFieldCount; }

    int recordCount() const { return int(m_rows.size()); }
    int recNo() const { return m_cur; } // -1 when empty
    bool isEmpty() const { return m_rows.isEmpty(); }
    bool eof() const { return m_eof; }
    bool bof() const { return m_bof; }
    void first();
    void last();
    void next();
    void prior();
    void moveTo(int row);
    bool locate(const QString &field, const QVariant &value);

    QVariant value(const QString &field) const;
    QVariant value(int row, int field) const;
    QVariant oldValue(const QString &field) const;
    void setValue(const QString &field, const QVariant &v); // Edit or Insert state only
    QString asString(const QString &field) const { return Query::toText(value(field)); }
    int asInteger(const QString &field) const;
    Currency asCurrency(const QString &field) const;
    bool isNull(const QString &field) const { return !value(field).isValid(); }
    RowStatus rowStatus(int row) const { return m_rows[row].status; }

    void edit();
    void insert(); // before the current row
    void append(); // after the last row
    void post();
    void cancel();
    void remove(); // the current row

    bool updatesPending() const;
    // Writes pending rows in the dataset's transaction; stops at the first failure (the cache
    // stays as it was, so the caller may roll back and try again).
    void applyUpdates();
    void commitUpdates(); // forget what was applied
    void cancelUpdates(); // back to the rows as read
    // Takes in the stored row whose key field holds `key`, read by the refresh statement (another
    // writer changed it): a cached row keeps the values its holder changed and takes the stored
    // ones everywhere else, the stored row becoming its original; a row not cached is appended
    // unchanged. Returns its index, -1 when the store has no such row (the cache stays).
    int mergeStoredRow(const QString &keyField, const QVariant &key);

    // Observers for table models.
    std::function<void()> onReset;
    std::function<void(int)> onRowChanged, onRowInserted, onRowRemoved;
    std::function<void(int)> onCurrentChanged;

private:
    struct Row {
        QVector<QVariant> values;
        QVector<QVariant> original;
        RowStatus status = RowStatus::Unmodified;
    };
    void requireActive() const;
    void requireEditing() const;
    void checkBrowse();
    void calc(int row);
    void insertAt(int row);
    void setCurrent(int row);
    // The transaction a read runs in: the active one as it is, else one started for the read and
    // committed by done() (rolled back when left without it).
    class ReadScope {
    public:
        explicit ReadScope(Transaction &tr);
        ~ReadScope();
        void done();

    private:
        Transaction &m_tr;
        bool m_own;
    };
    void bindRow(Query &q, const QVector<QVariant> &values, const QVector<QVariant> &original);
    bool runRefresh(Row &r); // false when the store has no such row

    Attachment *m_att;
    Transaction *m_tr;
    QString m_selectSql, m_insertSql, m_modifySql, m_deleteSql, m_refreshSql;
    std::vector<std::pair<QString, QVariant>> m_params;
    QStringList m_fieldNames;
    QVector<FieldInfo> m_fieldInfo;
    QStringList m_calcNames;
    int m_selectFieldCount = 0;
    QVector<Row> m_rows;
    QVector<Row> m_deleted;
    int m_cur = -1;
    bool m_eof = true, m_bof = true;
    DatasetState m_state = DatasetState::Inactive;
    Row m_editBackup;
    int m_editRow = -1;
};

// Posts a row being edited, applies the cached updates and commits them in full (the next write
// starts a fresh transaction); on any error rolls back, keeps the cached updates and raises the
// error again. `beforeCommit` runs inside the transaction after the updates, before the commit:
// what it writes is committed with them, and a throw from it rolls everything back.
void applyAndCommit(Dataset &ds, const std::function<void()> &beforeCommit = {});
// Puts the dataset into edit state unless it is already editing or inserting.
void editIfBrowsing(Dataset &ds);

} // namespace kelbra::db
