#pragma once
// One directory table (partners, users) as the screens see it: the list of its rows under the
// filter and the hidden switch, and the card's pending change. It owns the transaction and the
// dataset; each command (save an added or corrected row, delete, hide or restore) checks the
// table's rules, writes and commits once, and a refused command leaves the store as it was with
// the row still pending, so that the card keeps what was typed. Threading: UI thread only.
#include "db/Dataset.h"
#include "directories/Directories.h"

#include <QObject>
#include <QString>
#include <optional>

namespace kelbra {

class StoreSession;

class DirectoryTable : public QObject {
    Q_OBJECT
public:
    DirectoryTable(StoreSession &ds, QString tableName);
    ~DirectoryTable() override;

    const QString &tableName() const { return m_table; }
    // The rows for the views bound to them (the list's model, the card's fields); commands go
    // through the methods below.
    db::Dataset &rows() { return m_rows; }
    const db::Dataset &rows() const { return m_rows; }
    bool hasCurrentRow() const { return m_rows.active() && m_rows.recNo() >= 0; }
    bool editing() const;

    // Reads the list again, the current row kept, else the one that followed it, else the first.
    void select(bool hidden, const QString &mask);
    // A new row with its key and first values, pending until save().
    void startAdd();
    // The current row becomes the pending one.
    void startEdit();
    void setValue(const QString &field, const QVariant &value);
    // Checks, writes and commits the pending row; on a refusal the row stays pending (UserError
    // or the store's error).
    void save();
    // Drops the pending change, the list on the row it was on.
    void cancel();
    // Deletes the current row and commits; a refused delete is rolled back and the row read
    // again, still current.
    void removeCurrent();
    // "Скрыть"/"Восстановить": the name marked or unmarked, then saved.
    void hideOrRestore(bool hide);
    // Whether the current row's name carries the hidden mark.
    bool currentHidden() const;

Q_SIGNALS:
    // The current row moved (the list's selection and the card follow it).
    void currentChanged(int row);

protected:
    virtual QString selectSql(bool hidden) const = 0;
    // Parameters of the select besides MASK.
    virtual void setSelectParams(db::Dataset &) {}
    virtual void initNewRow(db::Dataset &) {}
    // Refuses hiding or restoring the current row by throwing a UserError.
    virtual void checkHide(const db::Dataset &, bool /*hide*/) {}
    // Checks and completes the pending row before it is posted.
    virtual void completeRow(db::Dataset &) {}
    // Whether the select takes the filter's MASK.
    virtual bool filtered() const { return true; }
    // The current row, about to be deleted.
    virtual void beforeRemove(const db::Dataset &) {}
    // What a save or delete writes besides its row, in its transaction after the row's statement:
    // committed with it, and a throw rolls both back. afterRollback() follows a failed save or
    // delete (whatever failed), afterCommit() a committed one; a throw from afterCommit() says
    // what could not follow the commit.
    virtual void beforeCommit(db::Transaction &, bool /*removing*/) {}
    virtual void afterRollback(bool /*removing*/) {}
    virtual void afterCommit(bool /*removing*/) {}

    StoreSession &m_ds;

private:
    void commitWith(bool removing);

    QString m_table;
    db::Transaction m_tr;
    db::Dataset m_rows;
    bool m_allowDelete = false;
    bool m_hidden = false;
    QString m_mask;
};

// PARTS of the partners directory (one partner type).
class PartnerDirectory : public DirectoryTable {
    Q_OBJECT
public:
    explicit PartnerDirectory(StoreSession &ds, int typ = 1);
    // Only the partners that serve `role` (from the next select on); none: every partner.
    void setRole(std::optional<PartnerRole> role) { m_role = role; }

protected:
    QString selectSql(bool hidden) const override;
    void setSelectParams(db::Dataset &rows) override;
    void initNewRow(db::Dataset &rows) override;
    void completeRow(db::Dataset &rows) override;

private:
    int m_typ;
    std::optional<PartnerRole> m_role;
};

// One PARTS row on a card of its own (a partner added where it was looked up, the owner's
// card): the card's field widths are checked before the store, and OK commits once.
class PartnerCardRow {
public:
    explicit PartnerCardRow(StoreSession &ds);

    // The row for the card's fields.
    db::Dataset &row() { return m_row; }
    const db::Dataset &row() const { return m_row; }

    // A new partner of type `typ`, pending; its name starts as `proposedName` cut to the
    // column, as the card's field shows it. Returns its key.
    int startNew(int typ, const QString &proposedName);
    // The stored row with that key, pending.
    void open(int prkey);
    bool nameGiven() const;
    // Checks, writes and commits the row; on a refusal it stays pending.
    void save();
    void cancel();

private:
    StoreSession &m_ds;
    db::Transaction m_tr;
    db::Dataset m_row;
};

} // namespace kelbra
