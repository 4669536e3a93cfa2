/*
 * Reads the Firebird system tables of one attachment inside a single transaction and renders each
 * user object as one line of text, so that a test can compare a whole schema with a literal list.
 * Column types are rebuilt from the numeric type codes of RDB$FIELDS, constraints and indices get
 * their column lists from RDB$INDEX_SEGMENTS, and triggers, generators, exceptions, procedures and
 * functions are read as they are stored. Every list except the columns, which keep field-position
 * order, is sorted, and the exceptions form a name-keyed map, so the order in which the system
 * tables return rows never matters. queryColumn is the small general helper that the tests also
 * use directly.
 */
#include "SchemaReader.h"

#include "db/Query.h"

namespace kelbra::test {

namespace {
// Scale is stored as a negative number: a type 16 column with FS -2 and FP 15 comes out as
// "NUMERIC(15,2)", while the same type with scale 0 is BIGINT.
QString fieldType(const db::Query &q) {
    const int type = q.asInteger(QStringLiteral("FT"));
    const int scale = q.asInteger(QStringLiteral("FS"));
    switch (type) {
    case 7:
        return QStringLiteral("SMALLINT");
    case 8:
        return QStringLiteral("INTEGER");
    case 16:
        return scale ? QStringLiteral("NUMERIC(%1,%2)").arg(q.asInteger(QStringLiteral("FP"))).arg(-scale)
                     : QStringLiteral("BIGINT");
    // Dialect 1 keeps a NUMERIC of ten digits or more as a double with its scale but without
    // its precision; every such column of ours is declared with 15 digits.
    case 27:
        return scale ? QStringLiteral("NUMERIC(15,%1)").arg(-scale) : QStringLiteral("DOUBLE PRECISION");
    // Dialect 1 DATE is a timestamp.
    case 35:
        return QStringLiteral("DATE");
    case 37:
        // CL is the length in characters, so the text matches the declared VARCHAR length whatever
        // the character set.
        return QStringLiteral("VARCHAR(%1)").arg(q.asInteger(QStringLiteral("CL")));
    case 14:
        return QStringLiteral("CHAR(%1)").arg(q.asInteger(QStringLiteral("CL")));
    case 261:
        return QStringLiteral("BLOB SUB_TYPE %1 SEGMENT SIZE %2")
            .arg(q.asInteger(QStringLiteral("FST")))
            .arg(q.asInteger(QStringLiteral("SL")));
    // An unmapped code stays visible as, for example, "TYPE12", so a comparison shows which code
    // it was.
    default:
        return QStringLiteral("TYPE%1").arg(type);
    }
}
} // namespace

// Only the first column of each row is read; a NULL is rendered through db::Query::toText.
QStringList queryColumn(db::Attachment &att, const QString &sql) {
    db::Transaction t(att);
    db::Query q(att, t);
    q.setSql(sql);
    QStringList r;
    for (q.open(); !q.eof(); q.next())
        r << db::Query::toText(q.value(0));
    return r;
}

StoreSchema readStoreSchema(db::Attachment &att) {
    StoreSchema s;
    db::Transaction t(att);
    db::Query q(att, t);

    // Only user tables are read: system relations and views are filtered out, and rows come
    // ordered by table and then by field position.
    q.setSql(QStringLiteral(
        "SELECT TRIM(RF.RDB$RELATION_NAME) AS TBL, TRIM(RF.RDB$FIELD_NAME) AS FLD, RF.RDB$NULL_FLAG AS NF, "
        "F.RDB$FIELD_TYPE AS FT, F.RDB$FIELD_SCALE AS FS, F.RDB$FIELD_PRECISION AS FP, "
        "F.RDB$CHARACTER_LENGTH AS CL, F.RDB$FIELD_SUB_TYPE AS FST, F.RDB$SEGMENT_LENGTH AS SL "
        "FROM RDB$RELATION_FIELDS RF "
        "JOIN RDB$RELATIONS R ON R.RDB$RELATION_NAME = RF.RDB$RELATION_NAME "
        "JOIN RDB$FIELDS F ON F.RDB$FIELD_NAME = RF.RDB$FIELD_SOURCE "
        "WHERE COALESCE(R.RDB$SYSTEM_FLAG, 0) = 0 AND R.RDB$VIEW_BLR IS NULL "
        "ORDER BY RF.RDB$RELATION_NAME, RF.RDB$FIELD_POSITION"));
    for (q.open(); !q.eof(); q.next()) {
        QString col = q.asString(QStringLiteral("FLD")) + QLatin1Char(' ') + fieldType(q);
        // RDB$NULL_FLAG 1 marks a column declared NOT NULL; any other value, NULL included, adds
        // nothing.
        if (q.asInteger(QStringLiteral("NF")) == 1)
            col += QStringLiteral(" NOT NULL");
        s.columns[q.asString(QStringLiteral("TBL"))] << col;
    }
    q.close();

    // Returns the columns of one index in segment order, joined by commas with no spaces, for
    // example "PRKEY". It opens a second query in the same transaction.
    const auto indexColumns = [&](const QString &index) {
        db::Query seg(att, t);
        seg.setSql(
            QStringLiteral("SELECT TRIM(RDB$FIELD_NAME) FROM RDB$INDEX_SEGMENTS WHERE RDB$INDEX_NAME = :N "
                           "ORDER BY RDB$FIELD_POSITION"));
        seg.setParam(QStringLiteral("N"), index);
        QStringList cols;
        for (seg.open(); !seg.eof(); seg.next())
            cols << seg.value(0).toString();
        seg.close();
        return cols.join(QLatin1Char(','));
    };

    q.setSql(
        QStringLiteral("SELECT TRIM(C.RDB$CONSTRAINT_NAME), TRIM(C.RDB$CONSTRAINT_TYPE), "
                       "TRIM(C.RDB$RELATION_NAME), TRIM(C.RDB$INDEX_NAME) FROM RDB$RELATION_CONSTRAINTS C "
                       "JOIN RDB$RELATIONS R ON R.RDB$RELATION_NAME = C.RDB$RELATION_NAME "
                       "WHERE C.RDB$CONSTRAINT_TYPE <> 'NOT NULL' AND COALESCE(R.RDB$SYSTEM_FLAG, 0) = 0"));
    // All rows are buffered and q is closed before indexColumns runs, so only one of the two
    // queries is open at any time.
    QList<QStringList> rows;
    for (q.open(); !q.eof(); q.next())
        rows << QStringList{q.value(0).toString(), q.value(1).toString(), q.value(2).toString(),
                            q.value(3).toString()};
    q.close();
    for (const QStringList &r : rows)
        s.constraints << QStringLiteral("%1 %2 ON %3(%4)").arg(r[0], r[1], r[2], indexColumns(r[3]));
    s.constraints.sort();

    q.setSql(
        QStringLiteral("SELECT TRIM(RDB$INDEX_NAME), TRIM(RDB$RELATION_NAME), COALESCE(RDB$UNIQUE_FLAG, 0) "
                       "FROM RDB$INDICES WHERE COALESCE(RDB$SYSTEM_FLAG, 0) = 0"));
    rows.clear();
    for (q.open(); !q.eof(); q.next())
        rows << QStringList{q.value(0).toString(), q.value(1).toString(), q.value(2).toString()};
    q.close();
    for (const QStringList &r : rows)
        s.indices << QStringLiteral("%1 ON %2(%3)%4")
                         .arg(r[0], r[1], indexColumns(r[0]),
                              r[2] == QLatin1String("1") ? QStringLiteral(" UNIQUE") : QString());
    s.indices.sort();

    q.setSql(QStringLiteral(
        "SELECT TRIM(RDB$GENERATOR_NAME) FROM RDB$GENERATORS WHERE COALESCE(RDB$SYSTEM_FLAG, 0) = 0"));
    for (q.open(); !q.eof(); q.next())
        s.generators << q.value(0).toString();
    q.close();
    s.generators.sort();

    q.setSql(QStringLiteral("SELECT TRIM(RDB$EXCEPTION_NAME), RDB$MESSAGE FROM RDB$EXCEPTIONS "
                            "WHERE COALESCE(RDB$SYSTEM_FLAG, 0) = 0"));
    for (q.open(); !q.eof(); q.next())
        s.exceptions[q.value(0).toString()] = q.value(1).toString();
    q.close();

    q.setSql(QStringLiteral("SELECT TRIM(RDB$TRIGGER_NAME), TRIM(RDB$RELATION_NAME), RDB$TRIGGER_TYPE, "
                            "RDB$TRIGGER_SEQUENCE, COALESCE(RDB$TRIGGER_INACTIVE, 0) FROM RDB$TRIGGERS "
                            "WHERE COALESCE(RDB$SYSTEM_FLAG, 0) = 0"));
    // Any non-zero inactive flag is shown as INACTIVE, and a NULL one counts as active.
    for (q.open(); !q.eof(); q.next())
        s.triggers << QStringLiteral("%1 ON %2 TYPE %3 POSITION %4 %5")
                          .arg(q.value(0).toString(), q.value(1).toString(), q.value(2).toString(),
                               q.value(3).toString(),
                               q.value(4).toInt() ? QStringLiteral("INACTIVE") : QStringLiteral("ACTIVE"));
    q.close();
    s.triggers.sort();

    q.setSql(QStringLiteral(
        "SELECT TRIM(RDB$PROCEDURE_NAME) FROM RDB$PROCEDURES WHERE COALESCE(RDB$SYSTEM_FLAG, 0) = 0"));
    for (q.open(); !q.eof(); q.next())
        s.procedures << q.value(0).toString();
    q.close();
    // Functions go into the same list as procedures, marked with a "FUNCTION " prefix, and the
    // list is sorted once both queries have run.
    q.setSql(QStringLiteral("SELECT 'FUNCTION ' || TRIM(RDB$FUNCTION_NAME) FROM RDB$FUNCTIONS "
                            "WHERE COALESCE(RDB$SYSTEM_FLAG, 0) = 0"));
    for (q.open(); !q.eof(); q.next())
        s.procedures << q.value(0).toString();
    q.close();
    s.procedures.sort();
    return s;
}

} // namespace kelbra::test
