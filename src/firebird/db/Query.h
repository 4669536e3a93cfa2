#pragma once
// A statement with ":NAME" parameters, parsed on the client like the old client libraries did
// (quoted text and comments are skipped). Parsing can be switched off so that ':' in procedure
// and trigger bodies reaches the server untouched. Values are QVariant:
//   integers -> int / qlonglong, scaled numbers and dialect-1 NUMERIC (stored as double) ->
//   kelbra::Currency, other doubles -> double, texts and blobs -> QString (Windows-1251 at the
//   boundary), DATE (a timestamp in dialect 1) -> QDateTime, NULL -> invalid QVariant.
#include "db/Connection.h"
#include "util/Currency.h"

#include <QDateTime>
#include <QVariant>
#include <QVector>
#include <memory>

namespace Firebird {
class IStatus;
class IStatement;
class IResultSet;
class IMessageMetadata;
} // namespace Firebird

namespace kelbra::db {

enum class FieldType {
    Integer,
    BigInt,
    Double,
    Numeric,
    String,
    Timestamp,
    Date,
    Time,
    Blob,
    Boolean,
    Unknown
};

struct FieldInfo {
    QString name;     // alias as the statement names it
    QString relation; // table, when the column comes from one
    QString origin;   // column name in that table
    FieldType type = FieldType::Unknown;
    int size = 0;    // characters for strings
    int scale = 0;   // negative for scaled numbers
    int subType = 0; // blob subtype
    bool nullable = true;
};

// Parses ":NAME" parameters; returns the statement with '?' in their place and the names in
// order of appearance (upper-cased; a name may repeat).
struct ParsedSql {
    QString sql;
    QStringList names;
};
ParsedSql parseParams(const QString &sql);

// Limits on a statement's text, checked before it reaches the engine. Firebird 3 takes up to
// 10 MB through this interface, but the embedded engine compiles a statement on the caller's
// stack, and a long enough chain of operators ("1+1+...", about 22 000 of them) or nest of
// function calls (about 13 000) overflows it and ends the process. Our statements and the
// store's scripts stay far below these bounds; a text beyond them is a mistake or an attack.
inline constexpr int kMaxStatementBytes = 65535;     // the classic limit, in bytes as sent (Windows-1251)
inline constexpr int kMaxStatementNesting = 1000;    // parentheses open at once
inline constexpr int kMaxStatementOperators = 10000; // + - * / || outside quotes and comments
// Throws DbError with a Russian message when a limit is passed.
void checkStatementText(const QString &sql, qsizetype bytesSent);

class Query {
public:
    Query(Attachment &att, Transaction &tr);
    virtual ~Query();
    Query(const Query &) = delete;
    Query &operator=(const Query &) = delete;

    void setSql(const QString &sql);
    void setSql(const QStringList &lines) { setSql(lines.join(QLatin1Char('\n'))); }
    const QString &sql() const { return m_sql; }
    void setParamCheck(bool on);
    bool paramCheck() const { return m_paramCheck; }
    // Blobs of subtype 0 hold the store's texts and are read as QString; a blob of our own
    // binary data must come back byte for byte.
    void setBlobsAsBytes(bool on) { m_blobsAsBytes = on; }

    // A column of the fetched row as the engine gave it. Texts are the store's bytes
    // (Windows-1251; CHAR without its trailing blanks), a NULL has no data.
    struct RawValue {
        const char *data = nullptr;
        unsigned length = 0;
        unsigned type = 0; // the engine's SQL_ type
        int scale = 0;
        bool isNull() const { return data == nullptr; }
        // Integer and numeric columns, converted as value() converts them; 0 for others.
        qint64 integer() const;
        Currency currency() const;
        // A TIMESTAMP or DATE column: the day as a Julian day number and the time of day in ms.
        qint64 julianDay() const;
        int msecsOfDay() const;
    };
    // Rows fetched without conversion: value() and row() stay empty and rawValue() reads the
    // row in place (until the next fetch). For readers of many rows that keep what they read:
    // the conversion to QVariant costs several times the engine's fetch.
    void setRawRows(bool on) { m_rawRows = on; }
    RawValue rawValue(int index) const;

    // Parameters by name, case-insensitive.
    void setParam(const QString &name, const QVariant &value);
    QVariant param(const QString &name) const;
    QStringList paramNames() const; // distinct, in order of appearance (after prepare)
    void clearParams();
    // Parameters by position, for statements with '?' or when parsing is off.
    void setParamAt(int index, const QVariant &value);
    int paramCount(); // prepares

    void prepare();
    bool prepared() const { return m_stmt != nullptr; }
    bool isSelect(); // prepares

    // Runs the statement. A select opens its cursor (as open()).
    void execute();

    // Bulk writing: values written straight into the input message the server described at
    // prepare, in the types it described, instead of a message described anew from QVariants at
    // every run (for a short insert that description is a large part of its cost). A value
    // stays set until it is set again; every parameter starts NULL. Texts go as Windows-1251 and
    // are refused (TextTooLongError) beyond the length the server described, as with setParam.
    // Prepares on first use.
    void setDirectNull(int index);
    void setDirectInteger(int index, qint64 value);
    void setDirectDouble(int index, double value);
    void setDirectTimestamp(int index, const QDateTime &value);
    void setDirectText(int index, const QString &text);
    // Runs a statement without output (an insert, an EXECUTE BLOCK) with the direct values.
    void executeDirect();
    // Opens the cursor of a select (or the single row of EXECUTE PROCEDURE with outputs) and
    // moves to the first row.
    void open();
    void close();
    bool isOpen() const { return m_open; }
    bool eof() const { return m_eof; }
    void next();
    int rowsAffected() const { return m_rowsAffected; }

    int fieldCount() const { return int(m_fields.size()); }
    const QVector<FieldInfo> &fields() const { return m_fields; }
    int fieldIndex(const QString &name) const; // -1 when none
    QVariant value(int index) const;
    QVariant value(const QString &name) const; // throws when the field does not exist
    const QVector<QVariant> &row() const { return m_row; }

    bool isNull(const QString &name) const { return !value(name).isValid(); }
    QString asString(const QString &name) const;
    int asInteger(const QString &name) const;
    qint64 asInt64(const QString &name) const;
    Currency asCurrency(const QString &name) const;
    double asDouble(const QString &name) const;
    QDateTime asDateTime(const QString &name) const;

    Attachment &attachment() const { return *m_att; }
    Transaction &transaction() const { return *m_tr; }

    // Converts a value for display the way grids show it ("dd.mm.yyyy" dates etc. are left to
    // callers); used by generic readers such as getTableFieldValueAsString.
    static QString toText(const QVariant &v);

private:
    friend class Attachment;
    friend class Transaction;
    void releaseStatement();
    void closeCursorOnly();
    void fetchRow();
    QByteArray buildInput(Firebird::IMessageMetadata *&meta);
    // Closes what ran before, starts the transaction, describes the input (into `meta`, owned
    // by the caller from then on) and traces the statement.
    QByteArray startRun(Firebird::IMessageMetadata *&meta);
    // Throws TextTooLongError when a text value cannot fit the parameter as the server describes it.
    void checkTextFits(const QByteArray &bytes, bool octets, unsigned srvLength, unsigned perChar,
                       unsigned index) const;
    void trace();

    Attachment *m_att;
    Transaction *m_tr;
    QString m_sql;
    bool m_paramCheck = true;
    bool m_blobsAsBytes = false;
    bool m_rawRows = false;
    ParsedSql m_parsed;
    QStringList m_distinctNames;
    QVector<QVariant> m_positional; // values by position ('?' order)
    std::vector<std::pair<QString, QVariant>> m_named;
    Firebird::IStatement *m_stmt = nullptr;
    Firebird::IMessageMetadata *m_inMeta = nullptr;
    Firebird::IMessageMetadata *m_outMeta = nullptr;
    // Where each output column lies in the message, read once at prepare: asking the metadata
    // per column of every fetched row costs more than decoding the row.
    struct MessageColumn {
        unsigned type = 0, length = 0, offset = 0, nullOffset = 0;
        int scale = 0, subType = 0;
        unsigned charset = 0;
    };
    QVector<MessageColumn> m_outLayout;
    QVector<MessageColumn> m_inLayout; // the server's input message, for the direct values
    QByteArray m_inBuf;
    char *directSlot(int index, bool (*accepts)(unsigned type, int scale), const char *what);
    void traceDirect();
    Firebird::IResultSet *m_cursor = nullptr;
    Firebird::IStatus *m_fetchStatus =
        nullptr; // one for every fetch: a fresh one per row costs an allocation
    unsigned m_stmtType = 0;
    QVector<FieldInfo> m_fields;
    QByteArray m_outBuf;
    QVector<QVariant> m_row;
    bool m_open = false;
    bool m_eof = true;
    int m_rowsAffected = 0;
};

// Reads / writes a whole blob.
QByteArray readBlob(Attachment &att, Transaction &tr, const void *blobId);

} // namespace kelbra::db
