// A new store made by the creation script, checked through the Firebird system tables, and the
// behaviour of its triggers.
#include "SchemaReader.h"

#include "db/DbError.h"
#include "db/Query.h"
#include "store/ExecUql.h"

#include "TestSupport.h"

#include <gtest/gtest.h>

using namespace kelbra;
using namespace kelbra::test;

namespace {

// The error text of a statement that must fail.
QString refusal(db::Attachment &att, const QString &sql) {
    // Runs the statement and, when the store raises a DbError, returns that error's message for
    // the caller to search. If the statement succeeds instead, it records a non-fatal gtest
    // failure naming the statement and returns an empty text, so the test goes on to its next
    // check.
    try {
        att.executeImmediate(sql);
    } catch (const db::DbError &e) {
        return e.message();
    }
    ADD_FAILURE() << "not refused: " << sql.toStdString();
    return QString();
}

// The Latin small o (0x6F) stands in the seventh letter of the first word of these two texts.
const QString kLastAdmin =
    QStringLiteral("Невозм") + QChar(0x6F) + QStringLiteral("жно удалить последнего администратора!");
const QString kLastUser =
    QStringLiteral("Невозм") + QChar(0x6F) + QStringLiteral("жно удалить последнего пользователя!");
// These texts are compared twice: exactly, against the messages in RDB$EXCEPTIONS, and with
// contains(), against refusals whose error message carries the exception text inside longer text.
const QString kEditLastAdmin = QStringLiteral("В базе данных должен быть хотя бы один администратор!");
const QString kPartInUse = QStringLiteral("На фирму созданы прайс-листы или документы!");
const QString kUserInUse =
    QStringLiteral("Вы не можете удалить данного пользователя. Он используется в истории.");

// Each test gets a fresh temporary home and a new store file built by the creation script, so no
// test sees rows, generator values or statistics left by another. Members are destroyed in reverse
// order of declaration, so att goes before ui and home.
class NewStoreTest : public ::testing::Test {
protected:
    void SetUp() override {
        att.create(home.file(QStringLiteral("Kelbra1.fdb")), kCreateParams);
        // The script runs through the scripted interaction; HoldsTheTwoFirstRowsAndNoVersion
        // checks afterwards that its log stayed empty.
        execResourceUQL(QStringLiteral("SQL_NEWDB"), att, ui);
    }
    void exec(const QString &sql) { att.executeImmediate(sql); }
    // Each call reads in a transaction of its own, through queryColumn.
    QStringList column(const QString &sql) { return queryColumn(att, sql); }

    TempHome home;
    ScriptedInteraction ui;
    db::Attachment att;
};

// The whole column map is compared at once, so an extra table or column fails the test as surely
// as a missing one; within a table the columns must come in their field-position order.
TEST_F(NewStoreTest, HoldsExactlyTheSchema) {
    const StoreSchema s = readStoreSchema(att);
    QMap<QString, QStringList> columns;
    columns[QStringLiteral("DETAIL")] =
        L({"PRKEY INTEGER NOT NULL", "LKOP INTEGER NOT NULL", "LNAM VARCHAR(255)", "EI VARCHAR(255)",
           "PRODUCER VARCHAR(150)", "KOL NUMERIC(15,4)", "CENA NUMERIC(15,4)", "SKOD VARCHAR(20)",
           "PERCENT NUMERIC(15,2)", "PCENA NUMERIC(15,2)", "EXPDAT VARCHAR(30)"});
    columns[QStringLiteral("HISTORY")] =
        L({"PRKEY INTEGER NOT NULL", "TYP INTEGER", "LDOC INTEGER", "DAT DATE", "LUSER INTEGER"});
    columns[QStringLiteral("OPER")] =
        L({"PRKEY INTEGER NOT NULL", "NUM VARCHAR(15)", "DAT1 DATE", "LPART INTEGER",
           "COMMENT BLOB SUB_TYPE 0 SEGMENT SIZE 80", "TYP INTEGER", "PRN INTEGER", "SUM1 NUMERIC(15,2)",
           "SUM2 NUMERIC(15,2)"});
    columns[QStringLiteral("PARTS")] = L(
        {"PRKEY INTEGER NOT NULL", "LNAM VARCHAR(255)", "CITY VARCHAR(150)", "NUMS VARCHAR(20)",
         "SER VARCHAR(20)", "INDN VARCHAR(20)", "ADDRESS VARCHAR(60)", "TEL VARCHAR(20)", "RS VARCHAR(20)",
         "INBANK VARCHAR(50)", "MFO VARCHAR(12)", "OKPO VARCHAR(20)", "EMAIL VARCHAR(30)", "FDIR VARCHAR(35)",
         "FBUH VARCHAR(35)", "LICENSE VARCHAR(100)", "ETC BLOB SUB_TYPE 0 SEGMENT SIZE 80", "TYP INTEGER"});
    columns[QStringLiteral("PRICES")] =
        L({"PRKEY INTEGER NOT NULL", "PDAT DATE", "LSUPP INTEGER", "LNAM VARCHAR(255)", "EI VARCHAR(7)",
           "PRODUCER VARCHAR(150)", "CENA1 NUMERIC(15,4)", "EXPDAT VARCHAR(30)", "ZAKAZ NUMERIC(15,4)",
           "SKOD VARCHAR(20)", "INOUT INTEGER", "KOL NUMERIC(15,4)"});
    columns[QStringLiteral("PRICES_CHANGES")] = L({"LSUPP INTEGER NOT NULL", "N INTEGER"});
    columns[QStringLiteral("PRICE_LISTS_PREVIOUS")] =
        L({"LSUPP INTEGER NOT NULL", "ROWS_KEPT INTEGER NOT NULL",
           "DATA BLOB SUB_TYPE 0 SEGMENT SIZE 80 NOT NULL"});
    columns[QStringLiteral("PRICE_IMPORTS_UNCONFIRMED")] =
        L({"LSUPP INTEGER NOT NULL", "IMPORTED DATE NOT NULL"});
    columns[QStringLiteral("USERS")] =
        L({"PRKEY INTEGER NOT NULL", "LNAM VARCHAR(50)", "PASSW BLOB SUB_TYPE 0 SEGMENT SIZE 80",
           "ISADMIN INTEGER", "ETC BLOB SUB_TYPE 0 SEGMENT SIZE 128", "DATA1 BLOB SUB_TYPE 0 SEGMENT SIZE 80",
           "DATA2 BLOB SUB_TYPE 0 SEGMENT SIZE 80", "LOGIN VARCHAR(31)"});
    EXPECT_EQ(s.columns, columns);

    // readStoreSchema sorts the constraints and leaves out NOT NULL ones, so the expected list is
    // written in sorted order and holds primary keys only.
    EXPECT_EQ(
        s.constraints,
        L({"HISTORY_PK1 PRIMARY KEY ON HISTORY(PRKEY)", "PK_DETAIL PRIMARY KEY ON DETAIL(PRKEY)",
           "PK_OPER PRIMARY KEY ON OPER(PRKEY)", "PK_PARTS PRIMARY KEY ON PARTS(PRKEY)",
           "PK_PRICES PRIMARY KEY ON PRICES(PRKEY)", "PK_PRICES_CHANGES PRIMARY KEY ON PRICES_CHANGES(LSUPP)",
           "PK_PRICE_IMPORTS_UNCONFIRMED PRIMARY KEY ON PRICE_IMPORTS_UNCONFIRMED(LSUPP)",
           "PK_PRICE_LISTS_PREVIOUS PRIMARY KEY ON PRICE_LISTS_PREVIOUS(LSUPP)",
           "USERS_PK1 PRIMARY KEY ON USERS(PRKEY)"}));
    // PRICES_INDEX_LSUPP is the one index here without UNIQUE; each of the other nine has the same
    // name as a primary key above.
    EXPECT_EQ(s.indices,
              L({"HISTORY_PK1 ON HISTORY(PRKEY) UNIQUE", "PK_DETAIL ON DETAIL(PRKEY) UNIQUE",
                 "PK_OPER ON OPER(PRKEY) UNIQUE", "PK_PARTS ON PARTS(PRKEY) UNIQUE",
                 "PK_PRICES ON PRICES(PRKEY) UNIQUE", "PK_PRICES_CHANGES ON PRICES_CHANGES(LSUPP) UNIQUE",
                 "PK_PRICE_IMPORTS_UNCONFIRMED ON PRICE_IMPORTS_UNCONFIRMED(LSUPP) UNIQUE",
                 "PK_PRICE_LISTS_PREVIOUS ON PRICE_LISTS_PREVIOUS(LSUPP) UNIQUE",
                 "PRICES_INDEX_LSUPP ON PRICES(LSUPP)", "USERS_PK1 ON USERS(PRKEY) UNIQUE"}));
    // Trigger types: 3 before update, 5 before delete, 113 before insert, update or delete.
    EXPECT_EQ(
        s.triggers,
        L({"DETAIL_RIGHTS ON DETAIL TYPE 113 POSITION 10 ACTIVE",
           "HISTORY_RIGHTS ON HISTORY TYPE 113 POSITION 10 ACTIVE",
           "OPER_BD_01 ON OPER TYPE 5 POSITION 1 ACTIVE", "OPER_RIGHTS ON OPER TYPE 113 POSITION 10 ACTIVE",
           "PARTS_BD_01 ON PARTS TYPE 5 POSITION 1 ACTIVE",
           "PARTS_RIGHTS ON PARTS TYPE 113 POSITION 10 ACTIVE",
           "USERS_BD_00 ON USERS TYPE 5 POSITION 0 ACTIVE", "USERS_BU_00 ON USERS TYPE 3 POSITION 0 ACTIVE",
           "USERS_RIGHTS ON USERS TYPE 113 POSITION 10 ACTIVE"}));
    // The list holds a single entry: one function and no stored procedure.
    EXPECT_EQ(s.procedures, QStringList{"FUNCTION RIGHT_REFUSED"});

    QMap<QString, QString> exceptions{
        {QStringLiteral("E_DELETE_LASTADMIN"), kLastAdmin},
        {QStringLiteral("E_DELETE_LASTUSER"), kLastUser},
        {QStringLiteral("E_EDIT_LASTADMIN"), kEditLastAdmin},
        {QStringLiteral("E_PARTINUSE"), kPartInUse},
        {QStringLiteral("E_USERINUSE"), kUserInUse},
        {QStringLiteral("E_NO_RIGHT_ORDERING"), "Нет права на заказ по прайс-листам"},
        {QStringLiteral("E_NO_RIGHT_REQUESTS"), "Нет права на изменение заявок"},
        {QStringLiteral("E_NO_RIGHT_ORDERS"), "Нет права на изменение заказов"},
        {QStringLiteral("E_NO_RIGHT_PRICES"), "Нет права на изменение прайс-листов"},
        {QStringLiteral("E_NO_RIGHT_PARTNERS"), "Нет права на изменение партнеров"},
        {QStringLiteral("E_NO_RIGHT_OWNER"), "Нет права на изменение карточки владельца"},
        {QStringLiteral("E_NO_RIGHT_USERS"), "Нет права на изменение пользователей"},
        {QStringLiteral("E_NO_RIGHT_OPTIONS"), "Нет права на изменение настроек"}};
    // Compared as a whole map, so the store may hold neither an extra exception nor a changed
    // text.
    EXPECT_EQ(s.exceptions, exceptions);
    // Byte-exact: Latin o (0x6F) where the Cyrillic one (0xEE in Windows-1251) would be.
    EXPECT_EQ(column(QStringLiteral("SELECT POSITION('o' IN RDB$MESSAGE) FROM RDB$EXCEPTIONS "
                                    "WHERE RDB$EXCEPTION_NAME STARTING WITH 'E_DELETE_LAST'")),
              (QStringList{"7", "7"}));

    // Every generator starts at 0, so the first key taken is 1.
    EXPECT_EQ(s.generators, L({"DETAIL_PRKEY_GEN", "HISTORY_PRKEY_GEN", "OPER_PRKEY_GEN", "PARTS_PRKEY_GEN",
                               "PRICES_PRKEY_GEN", "USERS_PRKEY_GEN"}));
    // GEN_ID(g,1) advances the generator and returns the new value, so "1" proves it stood at 0.
    // The value this takes is harmless, because the fixture builds a new store for every test.
    for (const QString &g : s.generators)
        EXPECT_EQ(column(QStringLiteral("SELECT GEN_ID(%1,1) FROM RDB$DATABASE").arg(g)), QStringList{"1"})
            << g.toStdString();
}

// With the fresh store in place, the only rows that exist are the one administrator and the one
// owner partner.
TEST_F(NewStoreTest, HoldsTheTwoFirstRowsAndNoVersion) {
    // Concatenating a NULL gives NULL in Firebird, so PASSW is turned into a word by the CASE
    // before it is joined. A user row without a password therefore still yields one line of text.
    EXPECT_EQ(column(QStringLiteral("SELECT PRKEY || '|' || LNAM || '|' || ISADMIN || '|' || "
                                    "CASE WHEN PASSW IS NULL THEN 'null' ELSE 'set' END FROM USERS")),
              QStringList{QStringLiteral("0|Admin|1|null")});
    // The owner card is partner 0, of TYP 3, with ETC left empty.
    EXPECT_EQ(column(QStringLiteral("SELECT PRKEY || '|' || LNAM || '|' || TYP || '|' || "
                                    "CASE WHEN ETC IS NULL THEN 'null' ELSE 'set' END FROM PARTS")),
              QStringList{QStringLiteral("0|Владелец|3|null")});
    // The change marker's flag of the order marks and its store-wide counter, drawn at random.
    EXPECT_EQ(column(QStringLiteral("SELECT LSUPP || '|' || IIF(LSUPP = -1, N, IIF(N BETWEEN 1 AND "
                                    "2147483645, 'drawn', N)) FROM PRICES_CHANGES ORDER BY LSUPP")),
              L({"-2|drawn", "-1|1"}));
    // Every other data table starts empty.
    for (const char *t :
         {"DETAIL", "HISTORY", "OPER", "PRICES", "PRICE_LISTS_PREVIOUS", "PRICE_IMPORTS_UNCONFIRMED"})
        EXPECT_EQ(column(QStringLiteral("SELECT COUNT(*) FROM %1").arg(QLatin1String(t))), QStringList{"0"})
            << t;
    // The creation script neither asked the user anything nor showed anything.
    EXPECT_TRUE(ui.log.empty());
}

// The refusals are provoked one by one, each time removing the reason for the one before, so their
// order is shown as well as their texts.
TEST_F(NewStoreTest, UserTriggersRefuseInTheirOrder) {
    // Only user; even a hidden one counts; the history check comes first.
    EXPECT_TRUE(refusal(att, QStringLiteral("DELETE FROM USERS WHERE PRKEY=0")).contains(kLastUser));
    // The rename changes nothing: the same last-user refusal follows.
    exec(QStringLiteral("UPDATE USERS SET LNAM='?Admin'"));
    EXPECT_TRUE(refusal(att, QStringLiteral("DELETE FROM USERS WHERE PRKEY=0")).contains(kLastUser));
    // A history row whose LUSER is 0 refers to the administrator. Now the in-use refusal replaces
    // the last-user one, which proves that the history check runs first.
    exec(QStringLiteral("INSERT INTO HISTORY (PRKEY, TYP, LDOC, LUSER) VALUES (1, 1, 1, 0)"));
    EXPECT_TRUE(refusal(att, QStringLiteral("DELETE FROM USERS WHERE PRKEY=0")).contains(kUserInUse));
    // The history row is cleared so that the later deletes get past the in-use check.
    exec(QStringLiteral("DELETE FROM HISTORY"));

    // A second user who is no administrator: the administrator is the last one.
    exec(QStringLiteral("INSERT INTO USERS (PRKEY, LNAM, ISADMIN) VALUES (1, 'Ivan', 0)"));
    // With two users the last-user check passes, but user 1 has ISADMIN 0, so the administrator's
    // delete is refused as the last administrator.
    EXPECT_TRUE(refusal(att, QStringLiteral("DELETE FROM USERS WHERE PRKEY=0")).contains(kLastAdmin));
    EXPECT_TRUE(
        refusal(att, QStringLiteral("UPDATE USERS SET ISADMIN=0 WHERE PRKEY=0")).contains(kEditLastAdmin));
    exec(QStringLiteral("UPDATE USERS SET LNAM='Admin2' WHERE PRKEY=0")); // other edits pass

    // With a second administrator both the demotion and the delete pass.
    exec(QStringLiteral("UPDATE USERS SET ISADMIN=1 WHERE PRKEY=1"));
    exec(QStringLiteral("UPDATE USERS SET ISADMIN=0 WHERE PRKEY=0"));
    exec(QStringLiteral("DELETE FROM USERS WHERE PRKEY=0"));
    // Only user 1 remains, so the delete really happened.
    EXPECT_EQ(column(QStringLiteral("SELECT PRKEY FROM USERS")), QStringList{"1"});
}

// Partner 5 has two documents and a price row, partner 6 has only a price row, and partner 7 has
// nothing. Each document has one DETAIL line (LKOP) and one HISTORY row (LDOC).
TEST_F(NewStoreTest, DocumentsTakeTheirLinesAlongAndUsedPartnersStay) {
    exec(QStringLiteral("INSERT INTO PARTS (PRKEY, LNAM, TYP) VALUES (5, 'Supplier', 1)"));
    exec(QStringLiteral("INSERT INTO PARTS (PRKEY, LNAM, TYP) VALUES (6, 'Prices only', 1)"));
    exec(QStringLiteral("INSERT INTO PARTS (PRKEY, LNAM, TYP) VALUES (7, 'Unused', 1)"));
    exec(QStringLiteral("INSERT INTO OPER (PRKEY, LPART, TYP, PRN) VALUES (1, 5, 1, 0)"));
    exec(QStringLiteral("INSERT INTO OPER (PRKEY, LPART, TYP, PRN) VALUES (2, 5, 1, 0)"));
    exec(QStringLiteral("INSERT INTO DETAIL (PRKEY, LKOP) VALUES (1, 1)"));
    exec(QStringLiteral("INSERT INTO DETAIL (PRKEY, LKOP) VALUES (2, 2)"));
    exec(QStringLiteral("INSERT INTO HISTORY (PRKEY, LDOC) VALUES (1, 1)"));
    exec(QStringLiteral("INSERT INTO HISTORY (PRKEY, LDOC) VALUES (2, 2)"));
    exec(QStringLiteral("INSERT INTO PRICES (PRKEY, LSUPP) VALUES (1, 5)"));
    exec(QStringLiteral("INSERT INTO PRICES (PRKEY, LSUPP) VALUES (2, 6)"));

    // Deleting document 1 takes its DETAIL and HISTORY rows with it, while document 2's rows stay.
    exec(QStringLiteral("DELETE FROM OPER WHERE PRKEY=1"));
    EXPECT_EQ(column(QStringLiteral("SELECT LKOP FROM DETAIL")), QStringList{"2"});
    EXPECT_EQ(column(QStringLiteral("SELECT LDOC FROM HISTORY")), QStringList{"2"});

    // Price rows alone are enough to keep a partner.
    EXPECT_TRUE(refusal(att, QStringLiteral("DELETE FROM PARTS WHERE PRKEY=6")).contains(kPartInUse));
    // A partner with neither documents nor prices is deleted.
    exec(QStringLiteral("DELETE FROM PARTS WHERE PRKEY=7"));

    // The documents are counted first: a partner with a document is refused before its price rows
    // are read at all (the attachment's table statistics show no read of PRICES).
    db::Attachment fresh;
    // A new attachment starts with statistics of its own, so the reads counted below are only
    // those of the one delete that follows, and none made earlier through att.
    fresh.connect(home.file(QStringLiteral("Kelbra1.fdb")), db::ConnectParams{});
    EXPECT_TRUE(refusal(fresh, QStringLiteral("DELETE FROM PARTS WHERE PRKEY=5")).contains(kPartInUse));
    // The query adds the sequential and indexed record reads of one table in the current
    // connection. COALESCE turns the case of no statistics row for that table into 0.
    const QString reads =
        QStringLiteral("SELECT COALESCE(SUM(R.MON$RECORD_SEQ_READS + R.MON$RECORD_IDX_READS), 0) "
                       "FROM MON$ATTACHMENTS A JOIN MON$TABLE_STATS T ON T.MON$STAT_ID = A.MON$STAT_ID "
                       "JOIN MON$RECORD_STATS R ON R.MON$STAT_ID = T.MON$RECORD_STAT_ID "
                       "WHERE A.MON$ATTACHMENT_ID = CURRENT_CONNECTION AND T.MON$TABLE_NAME = '%1'");
    // OPER was read, so the document count did run.
    EXPECT_NE(queryColumn(fresh, reads.arg(QStringLiteral("OPER"))), QStringList{"0"});
    // PRICES shows no read at all, so the refusal came before the price rows were consulted.
    EXPECT_EQ(queryColumn(fresh, reads.arg(QStringLiteral("PRICES"))), QStringList{"0"});
    // Only the owner card and the two refused partners remain.
    EXPECT_EQ(column(QStringLiteral("SELECT PRKEY FROM PARTS ORDER BY 1")), (QStringList{"0", "5", "6"}));
}

// The registry database is built with its own script and its own creation parameters, separate
// from the store fixture.
TEST(RegistryScript, BuildsTheDatabasesTableWithItsGeneratorAt10000) {
    TempHome home;
    ScriptedInteraction ui;
    db::Attachment att;
    att.create(home.file(QStringLiteral("fb_util.ssm")),
               QStringLiteral("USER 'SYSDBA' PAGE_SIZE 1024 DEFAULT CHARACTER SET WIN1251"));
    execResourceUQL(QStringLiteral("SQL_NEWUTILDB"), att, ui);
    const StoreSchema s = readStoreSchema(att);
    QMap<QString, QStringList> columns;
    columns[QStringLiteral("DATABASES")] =
        L({"PRKEY INTEGER NOT NULL", "DBCAPTION VARCHAR(150)", "DBPATH VARCHAR(255)"});
    EXPECT_EQ(s.columns, columns);
    EXPECT_EQ(s.constraints, L({"PK_DATABASES PRIMARY KEY ON DATABASES(PRKEY)"}));
    EXPECT_EQ(s.generators, L({"DATABASES_PRKEY_GEN"}));
    // The generator stands at 10000 after the script, so the first key it hands out is 10001.
    EXPECT_EQ(queryColumn(att, QStringLiteral("SELECT GEN_ID(DATABASES_PRKEY_GEN,1) FROM RDB$DATABASE")),
              QStringList{"10001"});
}

// Every script resource must be non-empty, use CR LF line ends, carry no UTF-8 byte-order mark,
// and an unknown script name must throw.
TEST(ScriptResources, AllAreCp1251WithCrLfAndAnUnknownNameFails) {
    for (const char *name :
         {"SQL_NEWDB", "SQL_NEWUTILDB", "UPDATE_TO_206", "UPDATE_TO_213", "UPDATE_TO_215", "UPDATE_TO_220",
          "UPDATE_TO_223", "UPDATE_TO_225", "UPDATE_TO_226", "UPDATE_TO_227", "UPDATE_TO_304"}) {
        QFile f(QStringLiteral(":/sql/") + QLatin1String(name));
        // The ":/sql/" resource path exists only once the resources are registered, which happens
        // inside loadResourceScript the first time it is called.
        if (!f.exists())
            loadResourceScript(QLatin1String(name)); // registers the resources on first use
        ASSERT_TRUE(f.open(QIODevice::ReadOnly)) << name;
        const QByteArray bytes = f.readAll();
        EXPECT_FALSE(bytes.isEmpty()) << name;
        // Equal counts mean that no LF stands without a CR before it.
        EXPECT_EQ(bytes.count('\n'), bytes.count("\r\n")) << name; // every line ends with CR LF
        // These three bytes are the UTF-8 byte-order mark.
        EXPECT_FALSE(bytes.startsWith("\xEF\xBB\xBF")) << name;
    }
    // A name with no resource behind it throws a KelbraError rather than returning an empty
    // script.
    EXPECT_THROW(loadResourceScript(QStringLiteral("UPDATE_TO_999")), KelbraError);
}

} // namespace
