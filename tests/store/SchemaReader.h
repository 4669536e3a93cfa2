#pragma once
// A store's schema as the Firebird system tables describe it, in a form tests can compare:
// every user object rendered as one line of text.
#include "db/Connection.h"

#include <QMap>
#include <QStringList>

namespace kelbra::test {

struct StoreSchema {
    QMap<QString, QStringList> columns; // table -> "NAME TYPE" in column order
    QStringList constraints;            // "NAME PRIMARY KEY ON TABLE(COLUMNS)", sorted
    QStringList indices;                // "NAME ON TABLE(COLUMNS)[ UNIQUE]", sorted
    QStringList generators;             // sorted
    QMap<QString, QString> exceptions;  // name -> text
    QStringList triggers;               // "NAME ON TABLE TYPE n POSITION p ACTIVE|INACTIVE", sorted
    QStringList procedures;             // "NAME" and "FUNCTION NAME", sorted
};

StoreSchema readStoreSchema(db::Attachment &att);

// One column of a query's rows as text, read in a transaction of its own.
QStringList queryColumn(db::Attachment &att, const QString &sql);

} // namespace kelbra::test
