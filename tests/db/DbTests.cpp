// The Firebird layer against a real embedded database in a temporary folder.
#include "db/Connection.h"
#include "db/DbError.h"
#include "db/Query.h"
#include "db/Service.h"
#include "db/Trace.h"
#include "util/Cp1251.h"

#include <QFileInfo>

#include <QTemporaryDir>
#include <atomic>
#include <condition_variable>
#include <functional>
#include <gtest/gtest.h>
#include <mutex>
#include <thread>

using namespace kelbra;
using namespace kelbra::db;

namespace {
const QString kCreateParams = QStringLiteral("USER 'SYSDBA' PAGE_SIZE 4096 DEFAULT CHARACTER SET WIN1251");

class DbTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(dir.isValid());
        path = dir.filePath(QStringLiteral("t.fdb"));
        att.create(path, kCreateParams);
    }
    void exec(const QString &sql) { att.executeImmediate(sql); }
    // Rows of T as another transaction sees them.
    int committedRows() {
        Transaction t(att);
        Query q(att, t);
        q.setSql(QStringLiteral("SELECT COUNT(*) AS N FROM T"));
        q.open();
        return q.asInteger(QStringLiteral("N"));
    }
    QTemporaryDir dir;
    QString path;
    Attachment att;
};
} // namespace

TEST(Cp1251, RoundTripAndUnmappable) {
    const QString text = QStringLiteral("Прайс-листы №5 ёЁ € «»");
    EXPECT_EQ(fromCp1251(toCp1251(text)), text);
    EXPECT_EQ(toCp1251(QStringLiteral("a\u4e2db\U0001F600")), QByteArray("a?b??"));
    EXPECT_EQ(toCp1251(QStringLiteral("Я")), QByteArray("\xDF"));
}

TEST(ParseParams, SkipsQuotedTextAndComments) {
    struct Case {
        const char *in, *out;
        QStringList names;
    };
    const Case cases[] = {
        {"SELECT * FROM T WHERE A=:A AND B = :b_1", "SELECT * FROM T WHERE A=? AND B = ?", {"A", "B_1"}},
        {"SELECT ':X' FROM T WHERE A=:A", "SELECT ':X' FROM T WHERE A=?", {"A"}},
        {"SELECT 'it''s :X' FROM T WHERE A=:A", "SELECT 'it''s :X' FROM T WHERE A=?", {"A"}},
        {"SELECT \"a:b\" FROM T -- :C\nWHERE A=:A /* :D */",
         "SELECT \"a:b\" FROM T -- :C\nWHERE A=? /* :D */",
         {"A"}},
        {"UPDATE T SET A=:A, B=:A", "UPDATE T SET A=?, B=?", {"A", "A"}},
        {"SELECT 1 FROM T WHERE X = 1:2", "SELECT 1 FROM T WHERE X = 1?", {"2"}},
    };
    for (const auto &c : cases) {
        ParsedSql p = parseParams(QString::fromUtf8(c.in));
        EXPECT_EQ(p.sql, QString::fromUtf8(c.out)) << c.in;
        EXPECT_EQ(p.names, c.names) << c.in;
    }
}

TEST_F(DbTest, DatabaseIsDialectOneAndWin1251) {
    Transaction t(att);
    Query q(att, t);
    q.setSql(
        QStringLiteral("SELECT MON$SQL_DIALECT, RDB$CHARACTER_SET_NAME FROM MON$DATABASE, RDB$DATABASE"));
    q.open();
    EXPECT_EQ(q.asInteger(QStringLiteral("MON$SQL_DIALECT")), 1);
    EXPECT_EQ(q.asString(QStringLiteral("RDB$CHARACTER_SET_NAME")), QStringLiteral("WIN1251"));
}

TEST_F(DbTest, TypedValuesRoundTrip) {
    exec(QStringLiteral(
        "CREATE TABLE T (PRKEY INTEGER NOT NULL, LNAM VARCHAR(20), CENA NUMERIC(15,4), "
        "SUM1 NUMERIC(15,2), DAT DATE, ETC BLOB SUB_TYPE 0 SEGMENT SIZE 80, SMALLN NUMERIC(9,2))"));
    Transaction t(att);
    Query ins(att, t);
    ins.setSql(QStringLiteral("INSERT INTO T (PRKEY, LNAM, CENA, SUM1, DAT, ETC, SMALLN) "
                              "VALUES (:PRKEY, :LNAM, :CENA, :SUM1, :DAT, :ETC, :SMALLN)"));
    const QString blob = QString(70000, QLatin1Char('x')) + QStringLiteral("Ж\x01");
    ins.setParam(QStringLiteral("prkey"), 1);
    ins.setParam(QStringLiteral("LNAM"), QStringLiteral("Аспирин 中"));
    ins.setParam(QStringLiteral("CENA"), QVariant::fromValue(Currency::fromRaw(123456)));
    ins.setParam(QStringLiteral("SUM1"), QStringLiteral("10.5")); // the server converts text
    ins.setParam(QStringLiteral("DAT"), QDateTime(QDate(2026, 12, 13), QTime(10, 20, 30)));
    ins.setParam(QStringLiteral("ETC"), blob);
    ins.setParam(QStringLiteral("SMALLN"), QVariant::fromValue(Currency::fromRaw(12345)));
    ins.execute();
    EXPECT_EQ(ins.rowsAffected(), 1);
    ins.setParam(QStringLiteral("PRKEY"), 2);
    ins.setParam(QStringLiteral("LNAM"), QVariant());
    ins.setParam(QStringLiteral("CENA"), QVariant());
    ins.setParam(QStringLiteral("SUM1"), QVariant());
    ins.setParam(QStringLiteral("DAT"), QVariant());
    ins.setParam(QStringLiteral("ETC"), QVariant());
    ins.setParam(QStringLiteral("SMALLN"), QVariant());
    ins.execute();
    t.commit();

    Query q(att, t);
    q.setSql(QStringLiteral("SELECT * FROM T ORDER BY PRKEY"));
    q.open();
    ASSERT_FALSE(q.eof());
    EXPECT_EQ(q.asString(QStringLiteral("LNAM")), QStringLiteral("Аспирин ?"));
    EXPECT_EQ(q.asCurrency(QStringLiteral("CENA")).raw(), 123456);
    EXPECT_EQ(q.value(QStringLiteral("CENA")).userType(), qMetaTypeId<Currency>());
    EXPECT_EQ(q.asCurrency(QStringLiteral("SUM1")).raw(), 105000);
    EXPECT_EQ(q.asCurrency(QStringLiteral("SMALLN")).raw(), 12300); // the column keeps two places
    EXPECT_EQ(q.asDateTime(QStringLiteral("DAT")), QDateTime(QDate(2026, 12, 13), QTime(10, 20, 30)));
    EXPECT_EQ(q.asString(QStringLiteral("ETC")), blob);
    q.next();
    ASSERT_FALSE(q.eof());
    for (const char *f : {"LNAM", "CENA", "SUM1", "DAT", "ETC"})
        EXPECT_TRUE(q.isNull(QString::fromLatin1(f))) << f;
    q.next();
    EXPECT_TRUE(q.eof());
}

// Rows left in the fetched message read as value() reads them: the same amounts (the
// rounding of dialect-1 NUMERIC included), the same bytes, the same date and time.
TEST_F(DbTest, UndecodedRowsReadAsDecodedOnes) {
    exec(
        QStringLiteral("CREATE TABLE T (K INTEGER, S SMALLINT, N VARCHAR(20), C CHAR(4), CENA NUMERIC(15,4), "
                       "SUM1 NUMERIC(15,2), I NUMERIC(18,3), D DATE)"));
    struct Case {
        QVariant k, s, n, c, cena, sum1, i, d;
    };
    const auto amount = [](const char *text) { return QVariant(QString::fromLatin1(text)); };
    const Case cases[] = {
        {1, 7, QStringLiteral("Ёлка шт."), QStringLiteral("ab"), amount("1.23455"), amount("-10.5"),
         amount("123456789012.345"), QDateTime(QDate(2026, 12, 13), QTime(0, 0))},
        {-2147483647, -5, QString(), QStringLiteral("абвг"), amount("-0.00005"), amount("0"),
         amount("-0.001"), QDateTime(QDate(1858, 11, 17), QTime(23, 59, 59, 999))},
        {3,
         {},
         QStringLiteral(""),
         {},
         amount("99999999.9999"),
         {},
         {},
         QDateTime(QDate(1700, 2, 28), QTime(10, 20, 30, 450))},
        {4, {}, {}, {}, {}, {}, {}, {}},
    };
    Transaction t(att);
    Query ins(att, t);
    ins.setSql(QStringLiteral("INSERT INTO T VALUES (:K, :S, :N, :C, :CENA, :SUM1, :I, :D)"));
    for (const Case &c : cases) {
        const QVariant values[] = {c.k, c.s, c.n, c.c, c.cena, c.sum1, c.i, c.d};
        const char *names[] = {"K", "S", "N", "C", "CENA", "SUM1", "I", "D"};
        for (int i = 0; i < 8; ++i)
            ins.setParam(QString::fromLatin1(names[i]), values[i]);
        ins.execute();
    }
    t.commit();

    const QString sql = QStringLiteral("SELECT K, S, N, C, CENA, SUM1, I, D FROM T ORDER BY K");
    Query decoded(att, t), raw(att, t);
    decoded.setSql(sql);
    raw.setSql(sql);
    raw.setRawRows(true);
    int rows = 0;
    for (decoded.open(), raw.open(); !decoded.eof(); decoded.next(), raw.next(), ++rows) {
        ASSERT_FALSE(raw.eof());
        EXPECT_TRUE(raw.row().isEmpty());
        for (int i = 0; i < decoded.fieldCount(); ++i)
            EXPECT_EQ(raw.rawValue(i).isNull(), !decoded.value(i).isValid()) << rows << " " << i;
        for (int i : {0, 1}) {
            if (!raw.rawValue(i).isNull()) {
                EXPECT_EQ(raw.rawValue(i).integer(), decoded.value(i).toLongLong()) << rows << " " << i;
            }
        }
        for (int i : {2, 3})
            EXPECT_EQ(fromCp1251(raw.rawValue(i).data, qsizetype(raw.rawValue(i).length)),
                      decoded.value(i).toString())
                << rows << " " << i;
        for (int i : {4, 5, 6}) {
            if (!raw.rawValue(i).isNull()) {
                EXPECT_EQ(raw.rawValue(i).currency().raw(), decoded.value(i).value<Currency>().raw())
                    << rows << " " << i;
            }
        }
        if (!raw.rawValue(7).isNull()) {
            const Query::RawValue d = raw.rawValue(7);
            EXPECT_EQ(QDateTime(QDate::fromJulianDay(d.julianDay()),
                                QTime::fromMSecsSinceStartOfDay(d.msecsOfDay())),
                      decoded.value(7).toDateTime())
                << rows;
        }
    }
    EXPECT_TRUE(raw.eof());
    EXPECT_EQ(rows, 4);
}

TEST_F(DbTest, ParamCheckOffSendsColonsUntouched) {
    exec(QStringLiteral("CREATE TABLE T (A INTEGER)"));
    Transaction t(att);
    Query q(att, t);
    q.setParamCheck(false);
    q.setSql(QStringLiteral(
        "CREATE PROCEDURE P RETURNS (X INTEGER) AS\nBEGIN\n  SELECT COUNT(*) FROM T INTO :X;\n  "
        "SUSPEND;\nEND"));
    q.execute();
    t.commit();
    Query s(att, t);
    s.setSql(QStringLiteral("SELECT X FROM P"));
    s.open();
    EXPECT_EQ(s.asInteger(QStringLiteral("X")), 0);
}

// A transaction ends only by its owner's commit or rollback, or at its own end, which rolls
// back: closing its last query ends nothing, even when all it ran was a select (a select may
// write: a selectable procedure's insert is gone with the rollback).
TEST_F(DbTest, ATransactionEndsOnlyByItsOwnerAndRollsBackAtItsEnd) {
    exec(QStringLiteral("CREATE TABLE T (A INTEGER)"));
    exec(QStringLiteral("CREATE PROCEDURE P RETURNS (X INTEGER) AS BEGIN INSERT INTO T VALUES (5); X = 1; "
                        "SUSPEND; END"));
    {
        Transaction t(att);
        Query sel(att, t);
        sel.setSql(QStringLiteral("SELECT X FROM P"));
        sel.open();
        EXPECT_EQ(sel.value(0).toInt(), 1);
        sel.close();
        EXPECT_TRUE(t.active());
        Query count(att, t);
        count.setSql(QStringLiteral("SELECT COUNT(*) FROM T"));
        count.open();
        EXPECT_EQ(count.value(0).toInt(), 1); // its own write, not yet anyone else's
        count.close();
        EXPECT_TRUE(t.active());
    }
    EXPECT_EQ(committedRows(), 0);
    {
        Transaction t(att);
        Query ins(att, t);
        ins.setSql(QStringLiteral("INSERT INTO T VALUES (1)"));
        ins.execute();
        ins.close();
        EXPECT_TRUE(t.active());
    }
    EXPECT_EQ(committedRows(), 0);
    Transaction t(att);
    Query ins(att, t);
    ins.setSql(QStringLiteral("INSERT INTO T VALUES (1)"));
    ins.execute();
    t.commit();
    EXPECT_EQ(committedRows(), 1);
}

// Work its owner did not commit is never kept: not when the transaction or a query with an open
// cursor is destroyed (an error unwinding), not when the connection closes under it.
TEST_F(DbTest, NothingUncommittedSurvivesADestructorOrADisconnect) {
    exec(QStringLiteral("CREATE TABLE T (A INTEGER)"));
    {
        Transaction t(att);
        Query ins(att, t), sel(att, t);
        ins.setSql(QStringLiteral("INSERT INTO T VALUES (1)"));
        ins.execute();
        sel.setSql(QStringLiteral("SELECT A FROM T"));
        sel.open(); // freed with its cursor open, before the transaction
    }
    EXPECT_EQ(committedRows(), 0);

    Transaction open(att);
    Query ins(att, open);
    ins.setSql(QStringLiteral("INSERT INTO T VALUES (2)"));
    ins.execute();
    att.disconnect();
    EXPECT_FALSE(open.active());
    att.connect(path, ConnectParams());
    EXPECT_EQ(committedRows(), 0);
}

TEST_F(DbTest, NamedExceptionTextReachesCallerUnchanged) {
    const QString text = QStringLiteral("Невозмoжно удалить последнего администратора!");
    exec(QStringLiteral("CREATE EXCEPTION E_X '%1'").arg(text));
    exec(QStringLiteral("CREATE TABLE T (A INTEGER)"));
    Transaction t(att);
    Query q(att, t);
    q.setParamCheck(false);
    q.setSql(QStringLiteral("CREATE TRIGGER T_BD FOR T BEFORE DELETE AS BEGIN EXCEPTION E_X; END"));
    q.execute();
    q.setSql(QStringLiteral("INSERT INTO T VALUES (1)"));
    q.execute();
    t.commit();
    q.setSql(QStringLiteral("DELETE FROM T"));
    try {
        q.execute();
        FAIL() << "delete was not refused";
    } catch (const DbError &e) {
        EXPECT_TRUE(e.message().contains(text)) << e.message().toStdString();
    }
}

TEST(DbErrors, UnreadablePathGivesTheDatabaseMessage) {
    Attachment att;
    try {
        att.connect(QStringLiteral("/nonexistent/folder/x.fdb"), ConnectParams{});
        FAIL();
    } catch (const DbError &e) {
        EXPECT_TRUE(e.message().contains(QStringLiteral("/nonexistent/folder/x.fdb")))
            << e.message().toStdString();
    }
    EXPECT_FALSE(att.connected());
}

TEST_F(DbTest, TraceSeesStatementsTransactionsAndErrors) {
    std::vector<TraceEvent> events;
    {
        TraceSubscription sub([&](const TraceEvent &e) { events.push_back(e); });
        Transaction t(att);
        Query q(att, t);
        q.setSql(QStringLiteral("SELECT 1 FROM RDB$DATABASE WHERE 1=:ONE"));
        q.setParam(QStringLiteral("ONE"), 1);
        q.open();
        q.close();
        q.setSql(QStringLiteral("SELECT NOPE FROM RDB$DATABASE"));
        EXPECT_THROW(q.open(), DbError);
    }
    QStringList kinds;
    for (auto &e : events)
        kinds << traceKindName(e.kind);
    EXPECT_TRUE(kinds.contains(QStringLiteral("SQL")));
    EXPECT_TRUE(kinds.contains(QStringLiteral("Transaction")));
    EXPECT_TRUE(kinds.contains(QStringLiteral("Error")));
    EXPECT_TRUE(events.front().text.contains(QStringLiteral("ONE = 1")) ||
                events[1].text.contains(QStringLiteral("ONE = 1")));
    const size_t before = events.size();
    Transaction t(att);
    Query q(att, t);
    q.setSql(QStringLiteral("SELECT 1 FROM RDB$DATABASE"));
    q.open();
    EXPECT_EQ(events.size(), before); // no one listens any more
}

TEST_F(DbTest, BackupAndRestoreThroughTheLocalServices) {
    exec(QStringLiteral("CREATE TABLE T (A VARCHAR(10))"));
    exec(QStringLiteral("INSERT INTO T VALUES ('до')"));
    att.disconnect();
    const QString gbk = dir.filePath(QStringLiteral("t.gbk"));
    ConnectParams p;
    Service::backup(QString(), p, path, gbk);
    ASSERT_TRUE(QFileInfo::exists(gbk));
    att.connect(path, p);
    exec(QStringLiteral("DELETE FROM T"));
    att.disconnect();
    Service::restore(QString(), p, gbk, path, true);
    att.connect(path, p);
    Transaction t(att);
    Query q(att, t);
    q.setSql(QStringLiteral("SELECT A FROM T"));
    q.open();
    ASSERT_FALSE(q.eof());
    EXPECT_EQ(q.asString(QStringLiteral("A")), QStringLiteral("до"));
    // A missing copy: the service's own message.
    q.close();
    att.disconnect();
    EXPECT_THROW(Service::restore(QString(), p, dir.filePath(QStringLiteral("none.gbk")), path, true),
                 DbError);
}

// Statements that pass the limits reach the engine; the others are refused with our message
// before it, so no engine error is traced. Without the limits the operator chain and the nest
// of calls end the process (stack overflow in the embedded engine).
TEST_F(DbTest, StatementLimitsAreCheckedBeforeTheEngine) {
    const auto repeat = [](const char *piece, int n) { return QString::fromLatin1(piece).repeated(n); };
    // Cyrillic in the comment: one byte each as sent, two in UTF-8.
    const auto padded = [](int bytes) {
        const QString head = QStringLiteral("SELECT 1 FROM RDB$DATABASE /*");
        return head + QString(bytes - head.size() - 2, QChar(u'Ж')) + QStringLiteral("*/");
    };
    struct Case {
        const char *name;
        QString sql;
        QString refusal; // empty: the statement runs
    };
    const Case cases[] = {
        {"longest text", padded(kMaxStatementBytes), {}},
        {"one byte more", padded(kMaxStatementBytes + 1),
         QStringLiteral("Текст запроса слишком длинный: 65536 байт (не более 65535)")},
        {"operators at the limit",
         QStringLiteral("SELECT 1") + repeat("*1", 5000) + repeat("-0", 5000) +
             QStringLiteral(" FROM RDB$DATABASE"),
         {}},
        {"operator chain",
         QStringLiteral("SELECT 1") + repeat("+1", 25000) + QStringLiteral(" FROM RDB$DATABASE"),
         QStringLiteral("Запрос слишком сложный: 25000 знаков действий (не более 10000)")},
        {"operators in quotes and comments are text",
         QStringLiteral("SELECT 1 FROM RDB$DATABASE WHERE '%1' <> '' /* %1 */ -- %1").arg(repeat("+", 15000)),
         {}},
        {"nest at the limit",
         QStringLiteral("SELECT ") + repeat("ABS(", 1000) + QStringLiteral("1") + repeat(")", 1000) +
             QStringLiteral(" FROM RDB$DATABASE"),
         {}},
        {"nest of calls",
         QStringLiteral("SELECT ") + repeat("ABS(", 13000) + QStringLiteral("1") + repeat(")", 13000) +
             QStringLiteral(" FROM RDB$DATABASE"),
         QStringLiteral("Запрос слишком сложный: 13000 уровней вложенных скобок (не более 1000)")},
    };
    for (const Case &c : cases) {
        QStringList errors;
        TraceSubscription sub([&](const TraceEvent &e) {
            if (e.kind == TraceKind::Error)
                errors << e.text;
        });
        Transaction t(att);
        Query q(att, t);
        q.setParamCheck(false);
        q.setSql(c.sql);
        try {
            q.open();
            EXPECT_TRUE(c.refusal.isEmpty()) << c.name << ": ran";
            EXPECT_EQ(q.asInteger(q.fields().front().name), 1) << c.name;
        } catch (const DbError &e) {
            EXPECT_EQ(e.message(), c.refusal) << c.name;
        }
        EXPECT_TRUE(errors.isEmpty())
            << c.name << ": " << errors.join(QLatin1Char('\n')).left(300).toStdString();
    }
    // The statements of the other entry point pass the same check.
    try {
        att.executeImmediate(padded(kMaxStatementBytes + 1));
        ADD_FAILURE() << "executeImmediate ran a statement over the limit";
    } catch (const DbError &e) {
        EXPECT_EQ(e.message(), QStringLiteral("Текст запроса слишком длинный: 65536 байт (не более 65535)"));
    }
}

// A text longer than the place it goes to is refused naming the parameter and the limit, where
// the server would say only "string right truncation"; what the server accepts passes.
TEST_F(DbTest, TextLongerThanItsColumnIsRefusedBeforeTheServer) {
    exec(QStringLiteral("CREATE TABLE T (V VARCHAR(5), C CHAR(5), U VARCHAR(5) CHARACTER SET UTF8, "
                        "O VARCHAR(5) CHARACTER SET OCTETS)"));
    struct Case {
        const char *sql;
        QVariant value;
        QString refusal; // empty: accepted
    };
    const Case cases[] = {
        {"INSERT INTO T (V) VALUES (:V)", QStringLiteral("abcde"), {}},
        {"INSERT INTO T (V) VALUES (:V)", QStringLiteral("abcdef"),
         QStringLiteral("Текст для V слишком длинный: 6 знаков (не более 5)")},
        {"INSERT INTO T (V) VALUES (:V)", QStringLiteral("abcde   "), {}}, // the server drops trailing blanks
        {"INSERT INTO T (C) VALUES (:C)", QStringLiteral("абвгде"),
         QStringLiteral("Текст для C слишком длинный: 6 знаков (не более 5)")},
        {"INSERT INTO T (U) VALUES (:U)", QStringLiteral("абвгд"), {}},
        {"INSERT INTO T (U) VALUES (:U)", QStringLiteral("абвгде"),
         QStringLiteral("Текст для U слишком длинный: 6 знаков (не более 5)")},
        {"INSERT INTO T (O) VALUES (:O)", QByteArray("12345\0", 6),
         QStringLiteral("Текст для O слишком длинный: 6 знаков (не более 5)")},
        {"SELECT COUNT(*) FROM T WHERE V CONTAINING :WORD", QStringLiteral("abcdefgh"),
         QStringLiteral("Текст для WORD слишком длинный: 8 знаков (не более 5)")},
        {"SELECT COUNT(*) FROM T WHERE V LIKE :MASK", QStringLiteral("abcd%"), {}},
    };
    for (const Case &c : cases) {
        Transaction t(att);
        Query q(att, t);
        q.setSql(QString::fromLatin1(c.sql));
        q.prepare();
        q.setParam(q.paramNames().front(), c.value);
        try {
            q.execute();
            EXPECT_TRUE(c.refusal.isEmpty()) << c.sql << " ran with " << c.value.toString().toStdString();
        } catch (const TextTooLongError &e) {
            EXPECT_EQ(e.message(), c.refusal) << c.sql;
        }
        q.close();
        if (t.active())
            t.commit();
    }
    // A statement without names gives the position.
    Transaction t(att);
    Query q(att, t);
    q.setParamCheck(false);
    q.setSql(QStringLiteral("INSERT INTO T (U, V) VALUES (?, ?)"));
    q.setParamAt(0, QStringLiteral("a"));
    q.setParamAt(1, QStringLiteral("abcdef"));
    try {
        q.execute();
        ADD_FAILURE() << "a long positional value was sent";
    } catch (const TextTooLongError &e) {
        EXPECT_EQ(e.message(),
                  QStringLiteral("Текст для параметра 2 слишком длинный: 6 знаков (не более 5)"));
    }
    t.rollback();
    Query count(att, t);
    count.setSql(QStringLiteral("SELECT COUNT(*) FROM T"));
    count.open();
    EXPECT_EQ(count.value(0).toInt(), 3); // the accepted inserts only
}

// A write meets a row another transaction holds: without a lock timeout it fails at once (the
// old default), with one it waits and gives up with a conflict callers can tell when the holder
// stays past the timeout. When the holder commits during the wait, a lock (SELECT ... WITH LOCK)
// goes on while a plain update fails on the holder's change: the writes that wait for each
// other therefore lock their rows first.
TEST_F(DbTest, AWriteWaitsForAHeldRowUntilItsHolderEndsOrTheTimeoutRunsOut) {
    exec(QStringLiteral("CREATE TABLE T (A INTEGER)"));
    exec(QStringLiteral("INSERT INTO T VALUES (1)"));
    const auto update = [this](Transaction &t, int value) {
        Query q(att, t);
        q.setSql(QStringLiteral("UPDATE T SET A=%1").arg(value));
        q.execute();
    };
    const auto conflict = [&](const TransactionOptions &options) {
        Transaction t(att, options);
        try {
            update(t, 3);
        } catch (const DbError &e) {
            return e.isLockConflict();
        }
        return false;
    };
    {
        Attachment other;
        other.connect(path, ConnectParams());
        Transaction holder(other);
        Query hold(other, holder);
        hold.setSql(QStringLiteral("UPDATE T SET A=2"));
        hold.execute();

        EXPECT_TRUE(conflict({}));
        att.setLockTimeout(1);
        EXPECT_TRUE(conflict({}));
        att.setLockTimeout(0);
        EXPECT_TRUE(conflict({Isolation::ReadCommitted, Access::ReadWrite, LockWait::Wait, 1}));
    }

    // The holder commits while this write waits: the write goes on and is the one kept.
    std::mutex m;
    std::condition_variable cv;
    bool holding = false;
    std::thread holderThread([&] {
        Attachment other;
        other.connect(path, ConnectParams());
        Transaction holder(other);
        Query hold(other, holder);
        hold.setSql(QStringLiteral("UPDATE T SET A=2"));
        hold.execute();
        {
            const std::lock_guard<std::mutex> l(m);
            holding = true;
        }
        cv.notify_all();
        std::this_thread::sleep_for(std::chrono::milliseconds(500));
        holder.commit();
    });
    {
        std::unique_lock<std::mutex> l(m);
        cv.wait(l, [&] { return holding; });
    }
    att.setLockTimeout(30);
    Transaction t(att);
    Query lock(att, t);
    lock.setSql(QStringLiteral("SELECT A FROM T WITH LOCK"));
    EXPECT_NO_THROW(lock.open());
    EXPECT_EQ(lock.value(0).toInt(), 2); // the holder's committed value
    lock.close();
    EXPECT_NO_THROW(update(t, 3));
    t.commit();
    holderThread.join();
    Transaction r(att);
    Query q(att, r);
    q.setSql(QStringLiteral("SELECT A FROM T"));
    q.open();
    EXPECT_EQ(q.value(0).toInt(), 3);
    q.close();

    Transaction bad(att);
    bad.setOptions({Isolation::ReadCommitted, Access::ReadWrite, LockWait::Wait, 0x8000});
    EXPECT_THROW(bad.start(), DbError);
}

// Values written straight into the message the server described: every type the bulk writers
// use, NULLs, values that stay set from one run to the next, and the refusals (a text beyond
// its length, a value of the wrong kind, a number the parameter cannot hold, a statement with
// rows to return).
TEST_F(DbTest, DirectValuesGoIntoTheDescribedMessage) {
    exec(QStringLiteral("CREATE TABLE T (K INTEGER, S SMALLINT, N VARCHAR(5), C CHAR(4), D DOUBLE PRECISION, "
                        "P NUMERIC(15,4), W DATE)"));
    Transaction t(att);
    Query ins(att, t);
    ins.setParamCheck(false);
    ins.setSql(QStringLiteral("INSERT INTO T (K, S, N, C, D, P, W) VALUES (?, ?, ?, ?, ?, ?, ?)"));
    const QDateTime when(QDate(2026, 12, 13), QTime(10, 20, 30));
    ins.setDirectInteger(0, 1);
    ins.setDirectInteger(1, -7);
    ins.setDirectText(2, QStringLiteral("Яд中ок   ")); // blanks beyond the length are dropped
    ins.setDirectText(3, QStringLiteral("ab"));
    ins.setDirectDouble(4, 0.1);
    ins.setDirectDouble(5, 1234.5678);
    ins.setDirectTimestamp(6, when);
    ins.executeDirect();
    ins.setDirectInteger(0, 2); // the rest stays as set
    ins.executeDirect();
    ins.setDirectInteger(0, 3);
    for (int i = 1; i < 7; ++i)
        ins.setDirectNull(i);
    ins.executeDirect();
    ins.setDirectInteger(1, 5);
    ins.setDirectText(2, QStringLiteral("abc"));

    const std::pair<std::function<void()>, const char *> refused[] = {
        {[&] { ins.setDirectText(2, QStringLiteral("шесть!")); },
         "Текст для параметра 3 слишком длинный: 6 знаков (не более 5)"},
        {[&] { ins.setDirectText(0, QStringLiteral("1")); }, "Параметр 1 не принимает текст"},
        {[&] { ins.setDirectDouble(6, 1); }, "Параметр 7 не принимает дробное число"},
        {[&] { ins.setDirectInteger(1, 40000); }, "Число 40000 не помещается в параметр 2"},
        {[&] { ins.setDirectInteger(7, 1); }, "Параметра 8 нет в запросе"},
    };
    for (const auto &[call, text] : refused) {
        try {
            call();
            ADD_FAILURE() << text;
        } catch (const DbError &e) {
            EXPECT_TRUE(e.message().startsWith(QString::fromUtf8(text))) << e.message().toStdString();
        }
    }
    // A refused value leaves NULL behind, not the previous row's value.
    ins.setDirectInteger(0, 4);
    ins.executeDirect();
    t.commit();
    Query sel(att, t);
    sel.setSql(QStringLiteral("SELECT K FROM T"));
    EXPECT_THROW(sel.executeDirect(), DbError);

    Query q(att, t);
    q.setSql(QStringLiteral("SELECT K, S, N, C, D, P, W FROM T ORDER BY K"));
    QStringList got;
    for (q.open(); !q.eof(); q.next()) {
        QStringList f;
        for (int i = 0; i < 7; ++i)
            f << (q.value(i).isValid() ? Query::toText(q.value(i)) : QStringLiteral("-"));
        got << f.join(QLatin1Char('|'));
    }
    EXPECT_EQ(got, (QStringList{
                       QStringLiteral("1|-7|Яд?ок|ab|0.1|1234.5678|13.12.2026 10:20:30"),
                       QStringLiteral("2|-7|Яд?ок|ab|0.1|1234.5678|13.12.2026 10:20:30"),
                       QStringLiteral("3|-|-|-|-|-|-"),
                       QStringLiteral("4|-|-|-|-|-|-"),
                   }));
}

// An attachment lent to a worker thread: both threads make, run and free statements on it in
// their own transactions at the same time, and every one of them is done.
TEST_F(DbTest, TwoThreadsShareAnAttachmentInTurns) {
    exec(QStringLiteral("CREATE TABLE T (A INTEGER, B INTEGER)"));
    constexpr int Rounds = 400;
    auto work = [&](int who) {
        Transaction t(att);
        for (int i = 0; i < Rounds; ++i) {
            Query q(att, t);
            q.setSql(QStringLiteral("INSERT INTO T (A, B) VALUES (:A, :B)"));
            q.setParam(QStringLiteral("A"), who);
            q.setParam(QStringLiteral("B"), i);
            q.execute();
            Query c(att, t);
            c.setSql(QStringLiteral("SELECT COUNT(*) FROM T WHERE A=:A"));
            c.setParam(QStringLiteral("A"), who);
            c.open();
            EXPECT_EQ(c.value(0).toInt(), i + 1);
            c.close();
        }
        t.commit();
    };
    std::thread worker(work, 1);
    work(2);
    worker.join();
    EXPECT_EQ(committedRows(), 2 * Rounds);
}

// A unit of work inside another one never ends the transaction: the outer one decides for both,
// whether it commits or is left without a commit (an error unwinding).
TEST_F(DbTest, ANestedUnitOfWorkLeavesCommitAndRollbackToTheOuterOne) {
    exec(QStringLiteral("CREATE TABLE T (A INTEGER)"));
    const auto insert = [this](Transaction &t, int value) {
        Query q(att, t);
        q.setSql(QStringLiteral("INSERT INTO T VALUES (%1)").arg(value));
        q.execute();
    };
    for (const bool outerCommits : {false, true}) {
        SCOPED_TRACE(outerCommits ? "outer commits" : "outer left without a commit");
        Transaction t(att);
        {
            UnitOfWork outer(t);
            EXPECT_TRUE(outer.isOutermost());
            insert(t, 1);
            {
                UnitOfWork inner(t);
                EXPECT_FALSE(inner.isOutermost());
                insert(t, 2);
                inner.commit();
            }
            EXPECT_TRUE(t.active());
            EXPECT_EQ(committedRows(), 0);
            {
                UnitOfWork leftEarly(t); // nested and never committed: undoes nothing by itself
                insert(t, 3);
            }
            EXPECT_TRUE(t.active());
            if (outerCommits)
                outer.commit();
        }
        EXPECT_FALSE(t.active());
        EXPECT_EQ(committedRows(), outerCommits ? 3 : 0);
    }
}

// Reads through the read-only helper: a write is refused by the engine and leaves nothing, and
// the transaction ends with the scope.
TEST_F(DbTest, AReadTransactionRefusesAWriteAndEndsWithItsScope) {
    exec(QStringLiteral("CREATE TABLE T (A INTEGER)"));
    exec(QStringLiteral("INSERT INTO T VALUES (1)"));
    // Transactions of this connection, the counting one among them (the monitoring tables are
    // read as of its start).
    const auto activeTransactions = [this] {
        Transaction t(att);
        Query q(att, t);
        q.setSql(QStringLiteral("SELECT COUNT(*) FROM MON$TRANSACTIONS WHERE MON$ATTACHMENT_ID = "
                                "CURRENT_CONNECTION"));
        q.open();
        return q.value(0).toInt();
    };
    {
        ReadTransaction r(att);
        EXPECT_TRUE(r.active());
        Query sel(att, r);
        sel.setSql(QStringLiteral("SELECT COUNT(*) FROM T"));
        sel.open();
        EXPECT_EQ(sel.value(0).toInt(), 1);
        sel.close();
        EXPECT_TRUE(r.active()); // held for the scope, not ended by the closing query
        Query ins(att, r);
        ins.setSql(QStringLiteral("INSERT INTO T VALUES (2)"));
        EXPECT_THROW(ins.execute(), DbError);
        EXPECT_EQ(activeTransactions(), 2);
    }
    EXPECT_EQ(activeTransactions(), 1);
    EXPECT_EQ(committedRows(), 1);
}

// What the typed options do: a snapshot keeps the view of its start while read committed sees
// another's later commit; on a held row no wait fails at once even where the attachment would
// wait, and a wait that runs out says so.
TEST_F(DbTest, TypedOptionsGiveTheirIsolationAndWait) {
    exec(QStringLiteral("CREATE TABLE T (A INTEGER)"));
    exec(QStringLiteral("INSERT INTO T VALUES (1)"));
    const auto count = [this](Transaction &t) {
        Query q(att, t);
        q.setSql(QStringLiteral("SELECT COUNT(*) FROM T"));
        q.open();
        const int n = q.value(0).toInt();
        q.close();
        return n;
    };
    Attachment other;
    other.connect(path, ConnectParams());
    {
        Transaction snapshot(att, TransactionOptions::snapshotRead());
        ReadTransaction committed(att);
        EXPECT_EQ(count(snapshot), 1);
        EXPECT_EQ(count(committed), 1);
        other.executeImmediate(QStringLiteral("INSERT INTO T VALUES (2)"));
        EXPECT_EQ(count(snapshot), 1);
        EXPECT_EQ(count(committed), 2);
    }

    // The row is held by another connection that gives it up as soon as it sees a statement of this
    // one running, i.e. waiting for the row: a write that waits then goes on, one that does not
    // wait has failed before.
    const int me = [&] {
        ReadTransaction r(att);
        Query q(att, r);
        q.setSql(QStringLiteral("SELECT CURRENT_CONNECTION FROM RDB$DATABASE"));
        q.open();
        return q.value(0).toInt();
    }();
    const auto update = [&](const TransactionOptions &o) {
        Transaction holder(other);
        Query hold(other, holder);
        hold.setSql(QStringLiteral("UPDATE T SET A=A+10"));
        hold.execute();
        std::atomic<bool> done{false};
        std::thread watcher([&] {
            while (!done) {
                Transaction t(other);
                Query q(other, t);
                q.setSql(QStringLiteral("SELECT COUNT(*) FROM MON$STATEMENTS WHERE MON$ATTACHMENT_ID = %1 "
                                        "AND MON$STATE = 1")
                             .arg(me));
                q.open();
                const bool waiting = q.value(0).toInt() > 0;
                q.close();
                if (waiting) {
                    holder.rollback();
                    return;
                }
                std::this_thread::sleep_for(std::chrono::milliseconds(20));
            }
        });
        bool written = true;
        try {
            Transaction t(att, o);
            Query q(att, t);
            q.setSql(QStringLiteral("UPDATE T SET A=0 WHERE A < 10"));
            q.execute();
            t.commit();
        } catch (const DbError &e) {
            EXPECT_TRUE(e.isLockConflict()) << e.gdscode();
            written = false;
        }
        done = true;
        watcher.join();
        return written;
    };
    att.setLockTimeout(60); // the attachment's default would wait
    EXPECT_FALSE(update({Isolation::ReadCommitted, Access::ReadWrite, LockWait::NoWait, 0}));
    att.setLockTimeout(0); // the attachment's default would not
    EXPECT_TRUE(update({Isolation::ReadCommitted, Access::ReadWrite, LockWait::Wait, 30}));
}
