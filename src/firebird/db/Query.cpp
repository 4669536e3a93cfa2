/*
 * Runs one SQL statement over an attachment inside a transaction through the Firebird object
 * interface. setSql, setParam and setParamAt only record text and values; prepare() runs on first
 * use, turning ":NAME" markers into "?" when parameter checking is on, checking size and
 * complexity, preparing the statement and caching the input and output layouts and field
 * descriptions. open() and execute() build an input message from the held values, run it, and
 * fetchRow() decodes each output message into m_row as QVariants. The setDirect* calls instead
 * write into the cached input buffer used by executeDirect(). Text crosses the wire as
 * Windows-1251, and fb::call turns engine failures into DbError.
 */
#include "db/Query.h"

#include "db/FbApi.h"
#include "db/Trace.h"
#include "util/Cp1251.h"

#include <QRegularExpression>
#include <cmath>
#include <cstring>

using namespace Firebird;

namespace kelbra::db {

namespace {
// Character set ids given to a re-described text parameter: octets keep the bytes as they are, any
// other text column receives the value tagged as Windows-1251.
constexpr unsigned kCharsetOctets = 1;
constexpr unsigned kCharsetWin1251 = 52;

// Characters of an unquoted ":name" marker; Unicode letters and digits count, so a Cyrillic name
// or one starting with a digit is taken as a marker.
bool isIdentChar(QChar c) {
    return c.isLetterOrNumber() || c == QLatin1Char('_') || c == QLatin1Char('$');
}

// Nulls the pointer after releasing it, so a second call on the same member, as releaseStatement
// makes after a failed prepare, does nothing.
void releaseMeta(IMessageMetadata *&m) {
    if (m) {
        m->release();
        m = nullptr;
    }
}

// Currency's raw value counts ten-thousandths: at scale -4 the multiplier is 1, so the raw value
// is the stored integer itself.
Currency scaledToCurrency(qint64 v, int scale) {
    if (scale == 0)
        return Currency::fromInt(v);
    // Scales from -4 upward, positive ones included, only need widening. Example: v = 12345 at
    // scale -2 (123.45) gives mul = 10^(4-2) = 100 and raw 1234500.
    if (scale >= -4) {
        qint64 mul = 1;
        for (int i = 0; i < 4 + scale; ++i)
            mul *= 10;
        return Currency::fromRaw(v * mul);
    }
    // More than four decimals: round half to even at the fourth.
    qint64 div = 1;
    for (int i = 0; i < -scale - 4; ++i)
        div *= 10;
    // Example: v = 123455 at scale -5 (1.23455) gives div = 10, q = 12345, r = 5; twice r equals
    // div and q is odd, so q becomes 12346. For -123455, r is -5 and q moves away from zero to
    // -12346.
    qint64 q = v / div, r = v % div;
    if (std::llabs(r) * 2 > div || (std::llabs(r) * 2 == div && (q & 1)))
        q += v < 0 ? -1 : 1;
    return Currency::fromRaw(q);
}

// The engine gives time fractions in ten-thousandths of a second; dividing by 10 keeps
// milliseconds and drops the last digit.
QDateTime decodeTimestamp(const ISC_TIMESTAMP &ts) {
    unsigned y, mo, d, h, mi, s, frac;
    fb::util()->decodeDate(ts.timestamp_date, &y, &mo, &d);
    fb::util()->decodeTime(ts.timestamp_time, &h, &mi, &s, &frac);
    return QDateTime(QDate(int(y), int(mo), int(d)), QTime(int(h), int(mi), int(s), int(frac / 10)));
}

// Inverse of decodeTimestamp: milliseconds times 10 give the engine's ten-thousandths, so a value
// survives the round trip at millisecond precision.
ISC_TIMESTAMP encodeTimestamp(const QDateTime &dt) {
    ISC_TIMESTAMP ts;
    QDate d = dt.date();
    QTime t = dt.time();
    ts.timestamp_date = fb::util()->encodeDate(unsigned(d.year()), unsigned(d.month()), unsigned(d.day()));
    ts.timestamp_time = fb::util()->encodeTime(unsigned(t.hour()), unsigned(t.minute()), unsigned(t.second()),
                                               unsigned(t.msec() * 10));
    return ts;
}

// The longest character of a character set, for the lengths the server gives in bytes. The store
// is WIN1251 and the connection too, so the server describes text in single bytes; the others
// are here for a column declared with a character set of its own.
unsigned bytesPerChar(unsigned charset) {
    // Firebird's ids: UNICODE_FSS 3, UTF8 4, GB18030 69; SJIS_0208 5, EUCJ_0208 6, KSC_5601 44,
    // BIG_5 56, GB_2312 57, GBK 67, CP943C 68.
    if (charset == 3)
        return 3;
    if (charset == 4 || charset == 69)
        return 4;
    if (charset == 5 || charset == 6 || charset == 44 || charset == 56 || charset == 57 || charset == 67 ||
        charset == 68)
        return 2;
    // Any other set, Windows-1251 and octets included, takes one byte per character, so the
    // character limit equals the length the server describes.
    return 1;
}

// Text of a value for the trace: NULL spelled out, Currency in plain form, anything longer than
// 200 characters cut, so a large text or blob value does not flood the trace.
QString describeValue(const QVariant &v) {
    if (!v.isValid())
        return QStringLiteral("<NULL>");
    if (v.userType() == qMetaTypeId<Currency>())
        return v.value<Currency>().toPlainString();
    QString s = v.toString();
    if (s.size() > 200)
        s = s.left(200) + QStringLiteral("...");
    return s;
}
} // namespace

// Copies the statement while replacing each marker by "?" and appending its name to names, so
// names[i] belongs to the i-th "?"; a name used twice appears twice. Quoted text, quoted
// identifiers and comments are copied unchanged, so a colon inside them is no marker. Example:
// "where a = :id and b = ':x'" becomes "where a = ? and b = ':x'" with names ["ID"].
ParsedSql parseParams(const QString &sql) {
    ParsedSql r;
    r.sql.reserve(sql.size());
    const int n = int(sql.size());
    int i = 0;
    while (i < n) {
        QChar c = sql[i];
        if (c == QLatin1Char('\'') || c == QLatin1Char('"')) {
            // Quoted text: copy through the closing quote (a doubled quote stays inside).
            int j = i + 1;
            while (j < n) {
                if (sql[j] == c) {
                    if (j + 1 < n && sql[j + 1] == c) {
                        j += 2;
                        continue;
                    }
                    break;
                }
                ++j;
            }
            r.sql += sql.mid(i, j - i + 1);
            i = j + 1;
        } else if (c == QLatin1Char('-') && i + 1 < n && sql[i + 1] == QLatin1Char('-')) {
            // A line comment is copied up to its newline; the newline itself goes through the
            // plain-character branch.
            int j = i;
            while (j < n && sql[j] != QLatin1Char('\n'))
                ++j;
            r.sql += sql.mid(i, j - i);
            i = j;
        } else if (c == QLatin1Char('/') && i + 1 < n && sql[i + 1] == QLatin1Char('*')) {
            // A block comment never closed runs to the end of the text.
            int j = sql.indexOf(QLatin1String("*/"), i + 2);
            j = j < 0 ? n : j + 2;
            r.sql += sql.mid(i, j - i);
            i = j;
        } else if (c == QLatin1Char(':') && i + 1 < n &&
                   (isIdentChar(sql[i + 1]) || sql[i + 1] == QLatin1Char('"'))) {
            QString name;
            int j = i + 1;
            if (sql[j] == QLatin1Char('"')) {
                // A quoted name is the text between the quotes with its case as written; no
                // closing quote takes the rest of the text.
                int e = sql.indexOf(QLatin1Char('"'), j + 1);
                if (e < 0)
                    e = n;
                name = sql.mid(j + 1, e - j - 1);
                j = e + 1;
            } else {
                while (j < n && isIdentChar(sql[j]))
                    ++j;
                // Uppercased to match setParam and param, which uppercase their keys.
                name = sql.mid(i + 1, j - i - 1).toUpper();
            }
            r.names << name;
            r.sql += QLatin1Char('?');
            i = j;
        } else {
            r.sql += c;
            ++i;
        }
    }
    return r;
}

// Refuses a statement before it reaches the server: more bytes than kMaxStatementBytes,
// parentheses nested deeper than kMaxStatementNesting, or more operators than
// kMaxStatementOperators. Only text outside quotes and comments counts, and every '+', '-', '*' or
// '/' there counts, including the '*' of "select *" and a unary minus.
void checkStatementText(const QString &sql, qsizetype bytesSent) {
    if (bytesSent > kMaxStatementBytes)
        throw DbError(QStringLiteral("Текст запроса слишком длинный: %1 байт (не более %2)")
                          .arg(bytesSent)
                          .arg(kMaxStatementBytes));
    int depth = 0, maxDepth = 0, operators = 0;
    const qsizetype n = sql.size();
    for (qsizetype i = 0; i < n; ++i) {
        const QChar c = sql[i];
        const QChar next = i + 1 < n ? sql[i + 1] : QChar();
        if (c == u'\'' || c == u'"') {
            // A doubled quote closes and reopens: the scan stays right either way.
            const qsizetype e = sql.indexOf(c, i + 1);
            i = e < 0 ? n : e;
        } else if (c == u'-' && next == u'-') {
            // i stops on the newline and the loop's increment steps past it.
            const qsizetype e = sql.indexOf(u'\n', i);
            i = e < 0 ? n : e;
        } else if (c == u'/' && next == u'*') {
            const qsizetype e = sql.indexOf(QLatin1String("*/"), i + 2);
            // i stops on the '/' closing the comment and the loop's increment steps past it.
            i = e < 0 ? n : e + 1;
        } else if (c == u'(') {
            maxDepth = qMax(maxDepth, ++depth);
        } else if (c == u')') {
            --depth;
        } else if (c == u'+' || c == u'-' || c == u'*' || c == u'/' || (c == u'|' && next == u'|')) {
            ++operators;
            // Steps over the second '|' so "||" counts once.
            if (c == u'|')
                ++i;
        }
    }
    if (maxDepth > kMaxStatementNesting)
        throw DbError(QStringLiteral("Запрос слишком сложный: %1 уровней вложенных скобок (не более %2)")
                          .arg(maxDepth)
                          .arg(kMaxStatementNesting));
    if (operators > kMaxStatementOperators)
        throw DbError(QStringLiteral("Запрос слишком сложный: %1 знаков действий (не более %2)")
                          .arg(operators)
                          .arg(kMaxStatementOperators));
}

// Registers the query in the attachment's m_queries set, which the destructor leaves again;
// nothing is prepared until first use.
Query::Query(Attachment &att, Transaction &tr) : m_att(&att), m_tr(&tr) {
    const Attachment::Use hold(&att);
    att.m_queries.insert(this);
}

// The cursor is closed before the statement is freed, and the reusable fetch status is disposed
// last; the query leaves m_queries only while m_att is still set.
Query::~Query() {
    const Attachment::Use hold(m_att);
    closeCursorOnly();
    releaseStatement();
    if (m_fetchStatus)
        m_fetchStatus->dispose();
    if (m_att)
        m_att->m_queries.erase(this);
}

// Setting the same text while a statement is prepared keeps it, so code that sets the text before
// every run is not prepared again; new text closes and drops the statement. Parameter values are
// kept either way.
void Query::setSql(const QString &sql) {
    if (sql == m_sql && m_stmt)
        return;
    close();
    releaseStatement();
    m_sql = sql;
}

// Switching marker rewriting changes the text sent to the server, so the prepared statement is
// dropped.
void Query::setParamCheck(bool on) {
    if (on == m_paramCheck)
        return;
    close();
    releaseStatement();
    m_paramCheck = on;
}

// Keys are uppercased and searched linearly; setting a name again replaces its value, and an
// invalid QVariant is sent as NULL by buildInput.
void Query::setParam(const QString &name, const QVariant &value) {
    const QString key = name.toUpper();
    for (auto &[n, v] : m_named)
        if (n == key) {
            v = value;
            return;
        }
    m_named.emplace_back(key, value);
}

QVariant Query::param(const QString &name) const {
    const QString key = name.toUpper();
    for (const auto &[n, v] : m_named)
        if (n == key)
            return v;
    return {};
}

QStringList Query::paramNames() const {
    return m_distinctNames;
}

void Query::clearParams() {
    m_named.clear();
    m_positional.clear();
}

// Growing fills the gap with invalid variants, so a position never set goes as NULL. Positional
// values are used for a position with no parsed name, that is when checking is off.
void Query::setParamAt(int index, const QVariant &value) {
    if (index >= m_positional.size())
        m_positional.resize(index + 1);
    m_positional[index] = value;
}

// Prepares first, since the count comes from the server's input description; a statement without
// one counts 0.
int Query::paramCount() {
    prepare();
    return int(m_inMeta ? fb::call([&](ThrowStatusWrapper *st) { return m_inMeta->getCount(st); }) : 0);
}

// free() also drops the statement on the server when the attachment is connected; when it is not,
// or free() fails, only the client interface is released. Either way the pointer is cleared.
void Query::releaseStatement() {
    const Attachment::Use hold(m_att);
    closeCursorOnly();
    releaseMeta(m_inMeta);
    releaseMeta(m_outMeta);
    m_outLayout.clear();
    m_inLayout.clear();
    m_inBuf.clear();
    if (m_stmt) {
        fb::Status st;
        try {
            if (m_att && m_att->connected())
                m_stmt->free(st.get());
            else
                m_stmt->release();
        } catch (const FbException &) {
            m_stmt->release();
        }
        m_stmt = nullptr;
    }
    m_fields.clear();
}

// Does nothing once a statement is prepared; setSql and setParamCheck clear it to force a new
// preparation. The transaction is started here because preparing needs its handle.
void Query::prepare() {
    const Attachment::Use hold(m_att);
    if (m_stmt)
        return;
    if (!m_att || !m_att->connected())
        throw DbError(QStringLiteral("Database not connected"));
    QString text = m_sql;
    m_parsed = ParsedSql{};
    m_distinctNames.clear();
    if (m_paramCheck) {
        m_parsed = parseParams(m_sql);
        text = m_parsed.sql;
        for (const QString &n : m_parsed.names)
            if (!m_distinctNames.contains(n))
                m_distinctNames << n;
    }
    // The size limit is checked on the Windows-1251 bytes actually sent, the complexity on the
    // text after marker rewriting.
    const QByteArray bytes = toCp1251(text);
    checkStatementText(text, bytes.size());
    m_tr->ensureStarted();
    IAttachment *a = m_att->handle();
    ITransaction *t = m_tr->handle();
    fb::call([&](ThrowStatusWrapper *st) {
        m_stmt = a->prepare(st, t, unsigned(bytes.size()), bytes.constData(), Attachment::Dialect,
                            IStatement::PREPARE_PREFETCH_METADATA);
        m_stmtType = m_stmt->getType(st);
        m_inMeta = m_stmt->getInputMetadata(st);
        m_outMeta = m_stmt->getOutputMetadata(st);
        const unsigned count = m_outMeta->getCount(st);
        m_fields.clear();
        m_outLayout.clear();
        for (unsigned i = 0; i < count; ++i) {
            // Clearing the low bit removes the engine's nullable flag from the type code, so the
            // layout and the switch below compare base types only.
            m_outLayout.push_back({m_outMeta->getType(st, i) & ~1u, m_outMeta->getLength(st, i),
                                   m_outMeta->getOffset(st, i), m_outMeta->getNullOffset(st, i),
                                   m_outMeta->getScale(st, i), m_outMeta->getSubType(st, i)});
            FieldInfo f;
            f.name = fromCp1251(QByteArray(m_outMeta->getAlias(st, i)));
            f.relation = fromCp1251(QByteArray(m_outMeta->getRelation(st, i)));
            f.origin = fromCp1251(QByteArray(m_outMeta->getField(st, i)));
            // An expression with no alias falls back to the source field name.
            if (f.name.isEmpty())
                f.name = f.origin;
            f.scale = m_outMeta->getScale(st, i);
            f.subType = m_outMeta->getSubType(st, i);
            f.nullable = m_outMeta->isNullable(st, i);
            const unsigned len = m_outMeta->getLength(st, i);
            switch (m_outMeta->getType(st, i) & ~1u) {
            case SQL_SHORT:
            case SQL_LONG:
                // A non-zero scale marks a fixed-point column, whatever its storage, as Numeric.
                f.type = f.scale ? FieldType::Numeric : FieldType::Integer;
                break;
            case SQL_INT64:
                f.type = f.scale ? FieldType::Numeric : FieldType::BigInt;
                break;
            case SQL_FLOAT:
            case SQL_DOUBLE:
            case SQL_D_FLOAT:
                f.type = f.scale ? FieldType::Numeric : FieldType::Double;
                break;
            case SQL_TEXT:
            case SQL_VARYING:
                f.type = FieldType::String;
                // The byte length the server describes, which equals characters for a Windows-1251
                // column.
                f.size = int(len);
                break;
            case SQL_TIMESTAMP:
                f.type = FieldType::Timestamp;
                break;
            case SQL_TYPE_DATE:
                f.type = FieldType::Date;
                break;
            case SQL_TYPE_TIME:
                f.type = FieldType::Time;
                break;
            case SQL_BLOB:
                f.type = FieldType::Blob;
                break;
            case SQL_BOOLEAN:
                f.type = FieldType::Boolean;
                break;
            default:
                f.type = FieldType::Unknown;
                break;
            }
            m_fields.push_back(f);
        }
        m_outBuf.resize(int(m_outMeta->getMessageLength(st)));
        m_inLayout.clear();
        m_inBuf.clear();
        if (m_inMeta) {
            const unsigned inCount = m_inMeta->getCount(st);
            for (unsigned i = 0; i < inCount; ++i)
                m_inLayout.push_back({m_inMeta->getType(st, i) & ~1u, m_inMeta->getLength(st, i),
                                      m_inMeta->getOffset(st, i), m_inMeta->getNullOffset(st, i),
                                      m_inMeta->getScale(st, i), m_inMeta->getSubType(st, i),
                                      m_inMeta->getCharSet(st, i)});
            // Every null flag of the direct-input buffer starts at -1, so a parameter no setDirect
            // call has touched goes to executeDirect as NULL.
            m_inBuf = QByteArray(int(m_inMeta->getMessageLength(st)), '\0');
            for (const MessageColumn &c : m_inLayout)
                *reinterpret_cast<short *>(m_inBuf.data() + c.nullOffset) = -1;
        }
        // fb::call returns what the lambda returns; the value here is unused.
        return 0;
    });
}

// Prepares first; "select ... for update" counts as a select too, so open() gives it a cursor.
bool Query::isSelect() {
    prepare();
    return m_stmtType == isc_info_sql_stmt_select || m_stmtType == isc_info_sql_stmt_select_for_upd;
}

// Mirrors the server's rule in characters. Example: a column of 10 characters with "abcdefghij  "
// (12 bytes) passes once the trailing blanks are discounted, while "abcdefghijk" throws with
// length 11 and limit 10. For octets, blanks are data and count. With perChar 4 a 40-byte column
// allows 10 characters. The error reports the untrimmed byte count.
void Query::checkTextFits(const QByteArray &bytes, bool octets, unsigned srvLength, unsigned perChar,
                          unsigned index) const {
    // The server would cut the value to the length it describes and fail on any character but a
    // trailing blank that the cut loses; the same rule here, in characters (one byte each in
    // Windows-1251), so that the caller learns which value and which limit.
    const int limit = int(srvLength / qMax(1u, perChar));
    qsizetype length = bytes.size();
    if (length <= limit)
        return;
    if (!octets)
        while (length > limit && bytes[length - 1] == ' ')
            --length;
    if (length <= limit)
        return;
    // The parameter is named by its marker when markers were parsed, else by its 1-based position.
    const QString name = m_paramCheck && int(index) < m_parsed.names.size()
                             ? m_parsed.names[int(index)]
                             : QStringLiteral("параметра %1").arg(index + 1);
    throw TextTooLongError(name, int(bytes.size()), limit);
}

// Describes the message by the values held instead of the server's description, letting the server
// convert them to the column types. The new metadata is returned through meta and is the caller's
// to release; with no input at all meta stays null and the buffer is empty.
QByteArray Query::buildInput(IMessageMetadata *&meta) {
    meta = nullptr;
    if (!m_inMeta)
        return {};
    return fb::call([&](ThrowStatusWrapper *st) -> QByteArray {
        const unsigned count = m_inMeta->getCount(st);
        if (count == 0)
            return {};
        // Values in statement order.
        QVector<QVariant> values(static_cast<qsizetype>(count));
        for (unsigned i = 0; i < count; ++i) {
            // With checking on, each position takes the value of its marker's name; otherwise the
            // positional value. A position with neither stays invalid and goes as NULL.
            if (m_paramCheck && int(i) < m_parsed.names.size())
                values[int(i)] = param(m_parsed.names[int(i)]);
            else if (int(i) < m_positional.size())
                values[int(i)] = m_positional[int(i)];
        }
        // Describe the message by the values we hold; the server converts to the columns' types.
        IMetadataBuilder *b = m_inMeta->getBuilder(st);
        QVector<QByteArray> texts(static_cast<qsizetype>(count));
        try {
            for (unsigned i = 0; i < count; ++i) {
                const QVariant &v = values[int(i)];
                const unsigned srvType = m_inMeta->getType(st, i) & ~1u;
                // NULLs and blob columns keep the server's own description; a blob value is
                // written as a new blob further down.
                if (!v.isValid() || srvType == SQL_BLOB)
                    continue; // keep the server's description
                const int t = v.userType();
                // Currency and floating values all travel as double.
                if (t == qMetaTypeId<Currency>() || t == QMetaType::Double || t == QMetaType::Float) {
                    b->setType(st, i, SQL_DOUBLE);
                    b->setLength(st, i, sizeof(double));
                    b->setScale(st, i, 0);
                } else if (t == QMetaType::Int || t == QMetaType::UInt || t == QMetaType::Short ||
                           t == QMetaType::UShort || (t == QMetaType::Bool && srvType != SQL_BOOLEAN)) {
                    b->setType(st, i, SQL_LONG);
                    b->setLength(st, i, sizeof(ISC_LONG));
                    b->setScale(st, i, 0);
                } else if (t == QMetaType::Bool) {
                    b->setType(st, i, SQL_BOOLEAN);
                    b->setLength(st, i, 1);
                } else if (t == QMetaType::LongLong || t == QMetaType::ULongLong || t == QMetaType::Long) {
                    // Dialect 1 has no BIGINT in its messages: small values go as integers.
                    const qint64 x = v.toLongLong();
                    // Example: 5000000000 is beyond 32 bits and goes as a double, 42 goes as a
                    // 32-bit integer.
                    if (x >= INT32_MIN && x <= INT32_MAX) {
                        b->setType(st, i, SQL_LONG);
                        b->setLength(st, i, sizeof(ISC_LONG));
                    } else {
                        b->setType(st, i, SQL_DOUBLE);
                        b->setLength(st, i, sizeof(double));
                    }
                    b->setScale(st, i, 0);
                } else if (t == QMetaType::QDateTime || t == QMetaType::QDate) {
                    b->setType(st, i, SQL_TIMESTAMP);
                    b->setLength(st, i, sizeof(ISC_TIMESTAMP));
                } else if (t == QMetaType::QTime) {
                    b->setType(st, i, SQL_TYPE_TIME);
                    b->setLength(st, i, sizeof(ISC_TIME));
                } else {
                    // Every other type goes as variable text: byte arrays as raw bytes, everything
                    // else through toString encoded as Windows-1251.
                    QByteArray bytes = t == QMetaType::QByteArray ? v.toByteArray() : toCp1251(v.toString());
                    const bool srvText = srvType == SQL_TEXT || srvType == SQL_VARYING;
                    // Octets are kept only when the column is text in octets; anything else is
                    // tagged Windows-1251 so the server transliterates into the column's set.
                    const unsigned cs = srvText && m_inMeta->getCharSet(st, i) == kCharsetOctets
                                            ? kCharsetOctets
                                            : kCharsetWin1251;
                    if (srvText)
                        checkTextFits(bytes, cs == kCharsetOctets, m_inMeta->getLength(st, i),
                                      bytesPerChar(m_inMeta->getCharSet(st, i)), i);
                    b->setType(st, i, SQL_VARYING);
                    b->setCharSet(st, i, cs);
                    // An empty text still gets a length of 1, so the description stays valid; the
                    // value written later has length 0.
                    b->setLength(st, i, unsigned(qMax<qsizetype>(1, bytes.size())));
                    texts[int(i)] = bytes;
                }
            }
            meta = b->getMetadata(st);
        } catch (...) {
            b->release();
            throw;
        }
        b->release();
        // Offsets now come from the new description, not from the cached server layout.
        QByteArray buf(int(meta->getMessageLength(st)), '\0');
        char *base = buf.data();
        for (unsigned i = 0; i < count; ++i) {
            const QVariant &v = values[int(i)];
            short *nullFlag = reinterpret_cast<short *>(base + meta->getNullOffset(st, i));
            char *p = base + meta->getOffset(st, i);
            if (!v.isValid()) {
                *nullFlag = -1;
                continue;
            }
            *nullFlag = 0;
            const unsigned type = meta->getType(st, i) & ~1u;
            switch (type) {
            case SQL_DOUBLE: {
                double d =
                    v.userType() == qMetaTypeId<Currency>() ? v.value<Currency>().toDouble() : v.toDouble();
                std::memcpy(p, &d, sizeof d);
                break;
            }
            case SQL_LONG: {
                ISC_LONG x = ISC_LONG(v.toLongLong());
                std::memcpy(p, &x, sizeof x);
                break;
            }
            case SQL_BOOLEAN:
                *reinterpret_cast<unsigned char *>(p) = v.toBool() ? 1 : 0;
                break;
            case SQL_TIMESTAMP: {
                QDateTime dt = v.userType() == QMetaType::QDate ? v.toDate().startOfDay() : v.toDateTime();
                ISC_TIMESTAMP ts = encodeTimestamp(dt);
                std::memcpy(p, &ts, sizeof ts);
                break;
            }
            case SQL_TYPE_TIME: {
                QTime t = v.toTime();
                ISC_TIME x = fb::util()->encodeTime(unsigned(t.hour()), unsigned(t.minute()),
                                                    unsigned(t.second()), unsigned(t.msec() * 10));
                std::memcpy(p, &x, sizeof x);
                break;
            }
            case SQL_VARYING: {
                const QByteArray &bytes = texts[int(i)];
                unsigned short len = static_cast<unsigned short>(bytes.size());
                std::memcpy(p, &len, sizeof len);
                std::memcpy(p + sizeof len, bytes.constData(), size_t(bytes.size()));
                break;
            }
            // Creates a new blob in the query's transaction, writes it in segments of 32768 bytes,
            // closes it and stores its id in the message; an empty value gives a blob with no
            // segments.
            case SQL_BLOB: {
                QByteArray bytes =
                    v.userType() == QMetaType::QByteArray ? v.toByteArray() : toCp1251(v.toString());
                ISC_QUAD id;
                fb::Owned<IBlob> blob(m_att->handle()->createBlob(st, m_tr->handle(), &id, 0, nullptr));
                qsizetype pos = 0;
                while (pos < bytes.size()) {
                    const unsigned chunk = unsigned(qMin<qsizetype>(32768, bytes.size() - pos));
                    blob->putSegment(st, chunk, bytes.constData() + pos);
                    pos += chunk;
                }
                blob->close(st);
                // A successful close has released the interface, so Owned must no longer release
                // it.
                blob.take();
                std::memcpy(p, &id, sizeof id);
                if (TraceHub::instance().active())
                    TraceHub::instance().post(TraceKind::Blob,
                                              QStringLiteral("Write blob, %1 bytes").arg(bytes.size()));
                break;
            }
            default:
                // A server-described type we did not replace: only NULLs reach here.
                *nullFlag = -1;
                break;
            }
        }
        return buf;
    });
}

// Posts the statement text followed by one "name = value" line per distinct marker, or "index =
// value" per positional value when checking is off.
void Query::trace() {
    if (!TraceHub::instance().active())
        return;
    QString text = m_sql;
    QStringList ps;
    if (m_paramCheck) {
        for (const QString &n : m_distinctNames)
            ps << QStringLiteral("%1 = %2").arg(n, describeValue(param(n)));
    } else {
        for (int i = 0; i < m_positional.size(); ++i)
            ps << QStringLiteral("%1 = %2").arg(i).arg(describeValue(m_positional[i]));
    }
    if (!ps.isEmpty())
        text += QStringLiteral("\n  ") + ps.join(QStringLiteral("\n  "));
    TraceHub::instance().post(TraceKind::Statement, text);
}

// Closes the previous cursor and starts the transaction before building the input, because writing
// a blob value already needs the transaction handle.
QByteArray Query::startRun(IMessageMetadata *&inMeta) {
    close();
    m_tr->ensureStarted();
    QByteArray in;
    try {
        in = buildInput(inMeta);
    } catch (...) {
        // buildInput can return a description and then throw, so it is released here before the
        // error travels on.
        releaseMeta(inMeta); // described before a value failed to go in (a blob, a too long text)
        throw;
    }
    trace();
    return in;
}

// A select is handed to open(). Any other statement runs once, with an output message only when it
// returns fields.
void Query::execute() {
    const Attachment::Use hold(m_att);
    prepare();
    if (isSelect()) {
        open();
        return;
    }
    IMessageMetadata *inMeta = nullptr;
    QByteArray in = startRun(inMeta);
    const fb::Owned<IMessageMetadata> meta(inMeta);
    const bool hasOutput = !m_fields.isEmpty();
    fb::call([&](ThrowStatusWrapper *st) {
        m_stmt->execute(st, m_tr->handle(), meta.get(), in.isEmpty() ? nullptr : in.data(),
                        hasOutput ? m_outMeta : nullptr, hasOutput ? m_outBuf.data() : nullptr);
        m_rowsAffected = int(m_stmt->getAffectedRecords(st));
        return 0;
    });
    // The returned row is decoded into m_row and the query looks open; the next next() finds no
    // cursor and sets eof.
    if (hasOutput) {
        // EXECUTE PROCEDURE / RETURNING: one row, readable like an open cursor.
        fetchRow();
        m_open = true;
        m_eof = false;
    }
}

// Prepares, checks that the parameter exists and accepts the kind of value, then clears its null
// flag and returns where its value goes in m_inBuf. Positions in messages are 1-based and the type
// code is shown as a number.
char *Query::directSlot(int index, bool (*accepts)(unsigned type, int scale), const char *what) {
    prepare();
    if (index < 0 || index >= m_inLayout.size())
        throw DbError(QStringLiteral("Параметра %1 нет в запросе").arg(index + 1));
    const MessageColumn &c = m_inLayout[index];
    if (accepts && !accepts(c.type, c.scale))
        throw DbError(QStringLiteral("Параметр %1 не принимает %2 (тип %3)")
                          .arg(index + 1)
                          .arg(QString::fromUtf8(what))
                          .arg(c.type));
    *reinterpret_cast<short *>(m_inBuf.data() + c.nullOffset) = 0;
    return m_inBuf.data() + c.offset;
}

// directSlot is called only for its index check and preparation; the flag it cleared is set back
// to NULL.
void Query::setDirectNull(int index) {
    directSlot(index, nullptr, "NULL");
    *reinterpret_cast<short *>(m_inBuf.data() + m_inLayout[index].nullOffset) = -1;
}

void Query::setDirectInteger(int index, qint64 value) {
    char *p = directSlot(
        index,
        [](unsigned type, int scale) {
            return (scale == 0 && (type == SQL_SHORT || type == SQL_LONG || type == SQL_INT64)) ||
                   type == SQL_DOUBLE;
        },
        "целое число");
    const MessageColumn &c = m_inLayout[index];
    // Example: a SMALLINT parameter takes -32768 to 32767, so 40000 leaves the parameter NULL and
    // throws. A double parameter takes any value without a range check.
    const qint64 limit = c.type == SQL_SHORT ? INT16_MAX : c.type == SQL_LONG ? INT32_MAX : INT64_MAX;
    if (c.type != SQL_DOUBLE && (value > limit || value < -limit - 1)) {
        setDirectNull(index);
        throw DbError(QStringLiteral("Число %1 не помещается в параметр %2").arg(value).arg(index + 1));
    }
    switch (c.type) {
    case SQL_SHORT: {
        const short x = short(value);
        std::memcpy(p, &x, sizeof x);
        break;
    }
    case SQL_LONG: {
        const ISC_LONG x = ISC_LONG(value);
        std::memcpy(p, &x, sizeof x);
        break;
    }
    case SQL_INT64: {
        const ISC_INT64 x = value;
        std::memcpy(p, &x, sizeof x);
        break;
    }
    default: {
        const double x = double(value);
        std::memcpy(p, &x, sizeof x);
        break;
    }
    }
}

void Query::setDirectDouble(int index, double value) {
    char *p = directSlot(
        index, [](unsigned type, int) { return type == SQL_DOUBLE || type == SQL_FLOAT; }, "дробное число");
    // A FLOAT parameter receives the value narrowed to single precision.
    if (m_inLayout[index].type == SQL_FLOAT) {
        const float x = float(value);
        std::memcpy(p, &x, sizeof x);
    } else {
        std::memcpy(p, &value, sizeof value);
    }
}

void Query::setDirectTimestamp(int index, const QDateTime &value) {
    char *p = directSlot(
        index, [](unsigned type, int) { return type == SQL_TIMESTAMP || type == SQL_TYPE_DATE; }, "дату");
    const ISC_TIMESTAMP ts = encodeTimestamp(value);
    // A DATE parameter takes only the date part; the time of day is dropped.
    if (m_inLayout[index].type == SQL_TYPE_DATE)
        std::memcpy(p, &ts.timestamp_date, sizeof ts.timestamp_date);
    else
        std::memcpy(p, &ts, sizeof ts);
}

void Query::setDirectText(int index, const QString &text) {
    char *p = directSlot(
        index, [](unsigned type, int) { return type == SQL_VARYING || type == SQL_TEXT; }, "текст");
    const MessageColumn &c = m_inLayout[index];
    const QByteArray bytes = toCp1251(text);
    try {
        checkTextFits(bytes, c.charset == kCharsetOctets, c.length, bytesPerChar(c.charset), unsigned(index));
    } catch (...) {
        setDirectNull(index);
        throw;
    }
    // Trailing blanks beyond the length are dropped, as the server would drop them.
    const unsigned n = unsigned(qMin<qsizetype>(bytes.size(), c.length));
    if (c.type == SQL_VARYING) {
        const unsigned short len = static_cast<unsigned short>(n);
        std::memcpy(p, &len, sizeof len);
        std::memcpy(p + sizeof len, bytes.constData(), n);
    } else {
        std::memcpy(p, bytes.constData(), n);
        std::memset(p + n, ' ', c.length - n);
    }
}

// Reads the values back out of m_inBuf, as executeDirect will send them; types without a case
// here, SMALLINT and BIGINT among them, show only their type code.
void Query::traceDirect() {
    if (!TraceHub::instance().active())
        return;
    QStringList ps;
    for (int i = 0; i < m_inLayout.size(); ++i) {
        const MessageColumn &c = m_inLayout[i];
        const char *p = m_inBuf.constData() + c.offset;
        QString v;
        if (*reinterpret_cast<const short *>(m_inBuf.constData() + c.nullOffset))
            v = QStringLiteral("<NULL>");
        else if (c.type == SQL_VARYING) {
            unsigned short len;
            std::memcpy(&len, p, sizeof len);
            v = fromCp1251(p + sizeof len, len);
        } else if (c.type == SQL_TEXT)
            v = fromCp1251(p, c.length);
        else if (c.type == SQL_DOUBLE) {
            double x;
            std::memcpy(&x, p, sizeof x);
            v = QString::number(x, 'g', 15);
        } else if (c.type == SQL_LONG) {
            ISC_LONG x;
            std::memcpy(&x, p, sizeof x);
            v = QString::number(x);
        } else if (c.type == SQL_TIMESTAMP) {
            ISC_TIMESTAMP ts;
            std::memcpy(&ts, p, sizeof ts);
            v = decodeTimestamp(ts).toString(QStringLiteral("dd.MM.yyyy H:mm:ss"));
        } else
            v = QStringLiteral("(тип %1)").arg(c.type);
        ps << QStringLiteral("%1 = %2").arg(i).arg(v);
    }
    TraceHub::instance().post(TraceKind::Statement, ps.isEmpty() ? m_sql
                                                                 : m_sql + QStringLiteral("\n  ") +
                                                                       ps.join(QStringLiteral("\n  ")));
}

// Sends m_inBuf under the server's own description, so only values set through the setDirect calls
// count; named and positional values are ignored. The buffer lives until the statement is prepared
// again, so a value set for one run is sent again in the next unless changed. Statements that
// return rows are refused.
void Query::executeDirect() {
    const Attachment::Use hold(m_att);
    prepare();
    if (!m_fields.isEmpty() || isSelect())
        throw DbError(QStringLiteral("executeDirect: запрос возвращает строки"));
    close();
    m_tr->ensureStarted();
    traceDirect();
    fb::call([&](ThrowStatusWrapper *st) {
        m_stmt->execute(st, m_tr->handle(), m_inLayout.isEmpty() ? nullptr : m_inMeta,
                        m_inLayout.isEmpty() ? nullptr : m_inBuf.data(), nullptr, nullptr);
        m_rowsAffected = int(m_stmt->getAffectedRecords(st));
        return 0;
    });
}

// A statement that is no select is handed to execute(). After opening the cursor the first row is
// fetched at once, so value() reads it immediately and an empty result is at eof straight after
// open.
void Query::open() {
    const Attachment::Use hold(m_att);
    prepare();
    if (!isSelect()) {
        execute();
        return;
    }
    IMessageMetadata *inMeta = nullptr;
    QByteArray in = startRun(inMeta);
    const fb::Owned<IMessageMetadata> meta(inMeta);
    fb::call([&](ThrowStatusWrapper *st) {
        m_cursor = m_stmt->openCursor(st, m_tr->handle(), meta.get(), in.isEmpty() ? nullptr : in.data(),
                                      m_outMeta, 0);
        return 0;
    });
    m_open = true;
    m_eof = false;
    next();
}

// Does nothing when closed or at the end; one status object is created on first use and kept for
// every later fetch.
void Query::next() {
    const Attachment::Use hold(m_att);
    if (!m_open || m_eof)
        return;
    if (!m_cursor) {
        m_eof = true; // the single row of an executed procedure
        return;
    }
    if (!m_fetchStatus)
        m_fetchStatus = fb::master()->getStatus();
    ThrowStatusWrapper st(m_fetchStatus);
    int r;
    try {
        r = m_cursor->fetchNext(&st, m_outBuf.data());
    } catch (const FbException &e) {
        // The kept status is reset before the error is raised, so the next fetch starts from a
        // clean status.
        m_fetchStatus->init();
        fb::raise(e);
    }
    if (r == IStatus::RESULT_OK) {
        fetchRow();
    } else {
        m_eof = true;
        // m_row keeps its size but holds only invalid variants, so value(i) gives NULL rather than
        // the last row.
        m_row.fill(QVariant());
    }
}

// With raw rows on, nothing is decoded and rows are read only through rawValue. Blob columns are
// read in full for every row, in the query's transaction; subtypes 0 and 1 become Windows-1251
// text unless blobs are asked for as bytes.
void Query::fetchRow() {
    if (m_rawRows)
        return;
    fb::call([&](ThrowStatusWrapper *st) {
        Q_UNUSED(st);
        const int count = int(m_outLayout.size());
        m_row.resize(count);
        const char *base = m_outBuf.constData();
        for (int i = 0; i < count; ++i) {
            const MessageColumn &c = m_outLayout[i];
            short isNull;
            std::memcpy(&isNull, base + c.nullOffset, sizeof isNull);
            if (isNull) {
                m_row[i] = QVariant();
                continue;
            }
            const char *p = base + c.offset;
            const int scale = c.scale;
            QVariant v;
            switch (c.type) {
            case SQL_SHORT: {
                short x;
                std::memcpy(&x, p, sizeof x);
                // A scaled integer becomes Currency, an unscaled one a plain integer.
                v = scale ? QVariant::fromValue(scaledToCurrency(x, scale)) : QVariant(int(x));
                break;
            }
            case SQL_LONG: {
                ISC_LONG x;
                std::memcpy(&x, p, sizeof x);
                v = scale ? QVariant::fromValue(scaledToCurrency(x, scale)) : QVariant(int(x));
                break;
            }
            case SQL_INT64: {
                ISC_INT64 x;
                std::memcpy(&x, p, sizeof x);
                v = scale ? QVariant::fromValue(scaledToCurrency(x, scale)) : QVariant(qlonglong(x));
                break;
            }
            case SQL_FLOAT: {
                float x;
                std::memcpy(&x, p, sizeof x);
                // A scaled floating column is converted to Currency through its double value.
                v = scale ? QVariant::fromValue(Currency::fromDouble(x)) : QVariant(double(x));
                break;
            }
            case SQL_DOUBLE:
            case SQL_D_FLOAT: {
                double x;
                std::memcpy(&x, p, sizeof x);
                v = scale ? QVariant::fromValue(Currency::fromDouble(x)) : QVariant(x);
                break;
            }
            case SQL_TEXT: {
                QByteArray bytes(p, int(c.length));
                // Trailing blanks of a CHAR column are dropped, so a padded value reads as typed.
                while (bytes.endsWith(' '))
                    bytes.chop(1);
                v = fromCp1251(bytes);
                break;
            }
            case SQL_VARYING: {
                unsigned short len;
                std::memcpy(&len, p, sizeof len);
                v = fromCp1251(p + sizeof len, len);
                break;
            }
            case SQL_TIMESTAMP: {
                ISC_TIMESTAMP ts;
                std::memcpy(&ts, p, sizeof ts);
                v = decodeTimestamp(ts);
                break;
            }
            case SQL_TYPE_DATE: {
                ISC_DATE d;
                std::memcpy(&d, p, sizeof d);
                unsigned y, mo, dd;
                fb::util()->decodeDate(d, &y, &mo, &dd);
                v = QDate(int(y), int(mo), int(dd));
                break;
            }
            case SQL_TYPE_TIME: {
                ISC_TIME t;
                std::memcpy(&t, p, sizeof t);
                unsigned h, mi, s, frac;
                fb::util()->decodeTime(t, &h, &mi, &s, &frac);
                v = QTime(int(h), int(mi), int(s), int(frac / 10));
                break;
            }
            case SQL_BLOB: {
                QByteArray bytes = readBlob(*m_att, *m_tr, p);
                v = !m_blobsAsBytes && (c.subType == 0 || c.subType == 1) ? QVariant(fromCp1251(bytes))
                                                                          : QVariant(bytes);
                break;
            }
            case SQL_BOOLEAN:
                v = bool(*reinterpret_cast<const unsigned char *>(p));
                break;
            default:
                v = QVariant();
                break;
            }
            m_row[i] = v;
        }
        return 0;
    });
}

void Query::closeCursorOnly() {
    const Attachment::Use hold(m_att);
    // A failed close still releases the interface; either way the pointer is cleared and the query
    // reads as closed and at eof. m_row is left as it was, unlike close().
    if (m_cursor) {
        fb::Status st;
        try {
            m_cursor->close(st.get());
        } catch (const FbException &) {
            m_cursor->release();
        }
        m_cursor = nullptr;
    }
    m_open = false;
    m_eof = true;
}

void Query::close() {
    const Attachment::Use hold(m_att);
    closeCursorOnly();
    m_row.clear();
}

// Compares names ignoring case and returns the first match, or -1 when none.
int Query::fieldIndex(const QString &name) const {
    for (int i = 0; i < m_fields.size(); ++i)
        if (m_fields[i].name.compare(name, Qt::CaseInsensitive) == 0)
            return i;
    return -1;
}

// Points into m_outBuf without copying, valid only until the next fetch or close. An index out of
// range or eof gives an empty value with no type; a NULL gives type and scale but no data.
Query::RawValue Query::rawValue(int index) const {
    RawValue v;
    if (index < 0 || index >= m_outLayout.size() || m_eof)
        return v;
    const MessageColumn &c = m_outLayout[index];
    const char *base = m_outBuf.constData();
    short isNull;
    std::memcpy(&isNull, base + c.nullOffset, sizeof isNull);
    v.type = c.type;
    v.scale = c.scale;
    if (isNull)
        return v;
    const char *p = base + c.offset;
    switch (c.type) {
    case SQL_VARYING: {
        unsigned short len;
        std::memcpy(&len, p, sizeof len);
        v.data = p + sizeof len;
        // The length read from the message is capped at the described length.
        v.length = qMin<unsigned>(len, c.length);
        break;
    }
    case SQL_TEXT: {
        unsigned len = c.length;
        while (len > 0 && p[len - 1] == ' ')
            --len;
        v.data = p;
        v.length = len;
        break;
    }
    default:
        v.data = p;
        v.length = c.length;
        break;
    }
    return v;
}

// A double is truncated toward zero; NULL and non-numeric types give 0.
qint64 Query::RawValue::integer() const {
    if (!data)
        return 0;
    switch (type) {
    case SQL_SHORT: {
        short x;
        std::memcpy(&x, data, sizeof x);
        return x;
    }
    case SQL_LONG: {
        ISC_LONG x;
        std::memcpy(&x, data, sizeof x);
        return x;
    }
    case SQL_INT64: {
        ISC_INT64 x;
        std::memcpy(&x, data, sizeof x);
        return x;
    }
    case SQL_DOUBLE:
    case SQL_D_FLOAT: {
        double x;
        std::memcpy(&x, data, sizeof x);
        return qint64(x);
    }
    default:
        return 0;
    }
}

Currency Query::RawValue::currency() const {
    if (!data)
        return {};
    switch (type) {
    case SQL_SHORT:
    case SQL_LONG:
    case SQL_INT64:
        // Example: raw SMALLINT 250 at scale -2 gives scaledToCurrency(250, -2), that is 2.50.
        return scaledToCurrency(integer(), scale);
    case SQL_FLOAT: {
        float x;
        std::memcpy(&x, data, sizeof x);
        return Currency::fromDouble(x);
    }
    case SQL_DOUBLE:
    case SQL_D_FLOAT: {
        double x;
        std::memcpy(&x, data, sizeof x);
        return Currency::fromDouble(x);
    }
    default:
        return {};
    }
}

// ISC_DATE counts days from 17 November 1858 (Julian day 2400001); ISC_TIME counts 1/10000 s.
qint64 Query::RawValue::julianDay() const {
    if (!data || (type != SQL_TIMESTAMP && type != SQL_TYPE_DATE))
        return 0;
    ISC_DATE d;
    std::memcpy(&d, data, sizeof d);
    // Example: a stored date of 0 gives Julian day 2400001; for a timestamp the date is its first
    // part.
    return qint64(d) + 2400001;
}

int Query::RawValue::msecsOfDay() const {
    if (!data || type != SQL_TIMESTAMP)
        return 0;
    ISC_TIME t;
    std::memcpy(&t, data + sizeof(ISC_DATE), sizeof t);
    // The time follows the date in the timestamp; dividing its ten-thousandths by 10 gives
    // milliseconds.
    return int(t / 10);
}

// An index outside the current row gives an invalid variant, that is NULL, instead of throwing.
QVariant Query::value(int index) const {
    if (index < 0 || index >= m_row.size())
        return {};
    return m_row[index];
}

// An unknown name throws, unlike an index out of range.
QVariant Query::value(const QString &name) const {
    const int i = fieldIndex(name);
    if (i < 0)
        throw DbError(QStringLiteral("Field '%1' not found").arg(name));
    return value(i);
}

// A date-time at exactly midnight shows only its date; a double shows up to 15 significant digits.
QString Query::toText(const QVariant &v) {
    if (!v.isValid())
        return QString();
    if (v.userType() == qMetaTypeId<Currency>())
        return v.value<Currency>().toPlainString();
    if (v.userType() == QMetaType::QDateTime) {
        const QDateTime dt = v.toDateTime();
        return dt.time() == QTime(0, 0) ? dt.date().toString(QStringLiteral("dd.MM.yyyy"))
                                        : dt.toString(QStringLiteral("dd.MM.yyyy H:mm:ss"));
    }
    if (v.userType() == QMetaType::Double)
        return QString::number(v.toDouble(), 'g', 15);
    return v.toString();
}

QString Query::asString(const QString &name) const {
    return toText(value(name));
}
// Currency keeps its whole part through integer division of the raw value by Currency::Scale,
// which drops the fraction toward zero; other values use toInt.
int Query::asInteger(const QString &name) const {
    QVariant v = value(name);
    if (v.userType() == qMetaTypeId<Currency>())
        return int(v.value<Currency>().raw() / Currency::Scale);
    return v.toInt();
}
qint64 Query::asInt64(const QString &name) const {
    QVariant v = value(name);
    if (v.userType() == qMetaTypeId<Currency>())
        return v.value<Currency>().raw() / Currency::Scale;
    return v.toLongLong();
}
// NULL gives an empty Currency; integers convert exactly through fromInt, anything else through
// its double value.
Currency Query::asCurrency(const QString &name) const {
    QVariant v = value(name);
    if (!v.isValid())
        return Currency();
    if (v.userType() == qMetaTypeId<Currency>())
        return v.value<Currency>();
    if (v.userType() == QMetaType::Int || v.userType() == QMetaType::LongLong)
        return Currency::fromInt(v.toLongLong());
    return Currency::fromDouble(v.toDouble());
}
double Query::asDouble(const QString &name) const {
    QVariant v = value(name);
    if (v.userType() == qMetaTypeId<Currency>())
        return v.value<Currency>().toDouble();
    return v.toDouble();
}
QDateTime Query::asDateTime(const QString &name) const {
    return value(name).toDateTime();
}

// Copies the blob id out of the message, opens the blob in the given transaction and reads it in
// 32768-byte pieces; RESULT_SEGMENT means the segment did not fit and its rest comes in the next
// call, any other answer ends the read. The blob is closed before the trace event is posted.
QByteArray readBlob(Attachment &att, Transaction &tr, const void *blobId) {
    const Attachment::Use hold(&att);
    ISC_QUAD id;
    std::memcpy(&id, blobId, sizeof id);
    QByteArray out = fb::call([&](ThrowStatusWrapper *st) {
        QByteArray data;
        fb::Owned<IBlob> blob(att.handle()->openBlob(st, tr.handle(), &id, 0, nullptr));
        char buf[32768];
        for (;;) {
            unsigned got = 0;
            int r = blob->getSegment(st, sizeof buf, buf, &got);
            if (r == IStatus::RESULT_OK || r == IStatus::RESULT_SEGMENT)
                data.append(buf, got);
            else
                break;
        }
        blob->close(st);
        blob.take();
        return data;
    });
    if (TraceHub::instance().active())
        TraceHub::instance().post(TraceKind::Blob, QStringLiteral("Read blob, %1 bytes").arg(out.size()));
    return out;
}

} // namespace kelbra::db
