// Dataset: rows in memory, states, hooks, calculated fields and cached updates written by
// explicit statements, on a real embedded database.
#include "db/Dataset.h"
#include "db/DbError.h"

#include <QTemporaryDir>
#include <gtest/gtest.h>

using namespace kelbra;
using namespace kelbra::db;

namespace {
// Each test gets a fresh database file in its own temporary folder. Members are built in
// declaration order and destroyed in reverse, so the dataset goes before its transaction, the
// transaction before the attachment, and the folder last.
class DatasetTest : public ::testing::Test {
protected:
    void SetUp() override {
        att.create(dir.filePath(QStringLiteral("d.fdb")),
                   QStringLiteral("USER 'SYSDBA' DEFAULT CHARACTER SET WIN1251"));
        att.executeImmediate(
            QStringLiteral("CREATE TABLE PARTS (PRKEY INTEGER NOT NULL PRIMARY KEY, LNAM VARCHAR(50), "
                           "KOL NUMERIC(15,4))"));
        att.executeImmediate(QStringLiteral("INSERT INTO PARTS VALUES (1, 'Альфа', 2)"));
        att.executeImmediate(QStringLiteral("INSERT INTO PARTS VALUES (2, 'Бета', 3)"));
        ds.setSelectSql(
            QStringLiteral("SELECT PRKEY, LNAM, KOL FROM PARTS WHERE LNAM CONTAINING :MASK ORDER BY PRKEY"));
        ds.setInsertSql(QStringLiteral("INSERT INTO PARTS (PRKEY, LNAM, KOL) VALUES (:PRKEY, :LNAM, :KOL)"));
        ds.setModifySql(
            QStringLiteral("UPDATE PARTS SET PRKEY=:PRKEY, LNAM=:LNAM, KOL=:KOL WHERE PRKEY=:OLD_PRKEY"));
        ds.setDeleteSql(QStringLiteral("DELETE FROM PARTS WHERE PRKEY=:OLD_PRKEY"));
        // The refresh statement rereads a written row with its name upper-cased, so a refreshed
        // row can be told from one only held in memory.
        ds.setRefreshSql(
            QStringLiteral("SELECT PRKEY, UPPER(LNAM) AS LNAM, KOL FROM PARTS WHERE PRKEY=:PRKEY"));
        // CONTAINING an empty string matches every row with a name, so by default the dataset
        // reads both rows.
        ds.setParam(QStringLiteral("MASK"), QString());
    }
    // Reads through a transaction of its own and returns key=name pairs in key order, to show what
    // the database holds apart from the dataset's cache.
    QStringList stored() {
        Transaction t(att);
        Query q(att, t);
        q.setSql(QStringLiteral("SELECT PRKEY, LNAM FROM PARTS ORDER BY PRKEY"));
        QStringList r;
        for (q.open(); !q.eof(); q.next())
            r << q.asString(QStringLiteral("PRKEY")) + QLatin1Char('=') + q.asString(QStringLiteral("LNAM"));
        return r;
    }
    QTemporaryDir dir;
    Attachment att;
    Transaction tr{att};
    Dataset ds{att, tr};
};
} // namespace

TEST_F(DatasetTest, CachedUpdatesAreWrittenByTheFourStatements) {
    ds.addCalculatedField(QStringLiteral("DOUBLE_KOL"));
    ds.onCalcFields = [](Dataset &d) {
        d.setValue(QStringLiteral("DOUBLE_KOL"), QVariant::fromValue(d.asCurrency(QStringLiteral("KOL")) +
                                                                     d.asCurrency(QStringLiteral("KOL"))));
    };
    ds.open();
    ASSERT_EQ(ds.recordCount(), 2);
    // KOL 2 doubled is 4; the raw value counts ten-thousandths, so 4 reads as 40000.
    EXPECT_EQ(ds.asCurrency(QStringLiteral("DOUBLE_KOL")).raw(), 40000);

    ds.edit();
    ds.setValue(QStringLiteral("PRKEY"), 10); // key change: the modify statement finds the row by OLD_PRKEY
    ds.setValue(QStringLiteral("LNAM"), QStringLiteral("Гамма"));
    ds.post();
    // Moves to the row with key 2, the one missing from the expected result, so the delete
    // statement removes it.
    ds.last();
    ds.remove();
    // The appended row is never posted by hand, yet it is among the written rows below.
    ds.append();
    ds.setValue(QStringLiteral("PRKEY"), 3);
    ds.setValue(QStringLiteral("LNAM"), QStringLiteral("дельта"));
    ds.setValue(QStringLiteral("KOL"), QVariant::fromValue(Currency::fromInt(5)));
    EXPECT_EQ(stored(), (QStringList{"1=Альфа", "2=Бета"})); // nothing written before applying
    applyAndCommit(ds);
    EXPECT_EQ(stored(), (QStringList{"3=дельта", "10=Гамма"}));
    EXPECT_FALSE(ds.updatesPending());
    // The refresh statement reread the rows it wrote; calculated fields follow.
    EXPECT_TRUE(ds.locate(QStringLiteral("PRKEY"), 3));
    EXPECT_EQ(ds.asString(QStringLiteral("LNAM")), QStringLiteral("ДЕЛЬТА"));
    // The refreshed KOL 5 doubled is 10, which is 100000 raw.
    EXPECT_EQ(ds.asCurrency(QStringLiteral("DOUBLE_KOL")).raw(), 100000);
}

TEST_F(DatasetTest, FailedApplyRollsBackAndKeepsTheEdits) {
    ds.open();
    ds.append();
    // Key 1 already exists, so the insert statement fails when the cache is applied.
    ds.setValue(QStringLiteral("PRKEY"), 1); // duplicate key
    ds.setValue(QStringLiteral("LNAM"), QStringLiteral("Дубль"));
    // Leaving the appended row keeps it in the cache, where the locate below finds it again.
    ds.first();
    ds.edit();
    ds.setValue(QStringLiteral("LNAM"), QStringLiteral("Изменено"));
    EXPECT_THROW(applyAndCommit(ds), DbError);
    EXPECT_TRUE(ds.updatesPending());
    EXPECT_EQ(stored(),
              (QStringList{"1=Альфа", "2=Бета"})); // the modify before the failing insert is gone too
    // Correct the row and try again: both changes land.
    ASSERT_TRUE(ds.locate(QStringLiteral("LNAM"), QStringLiteral("Дубль")));
    ds.edit();
    ds.setValue(QStringLiteral("PRKEY"), 7);
    applyAndCommit(ds);
    EXPECT_EQ(stored(), (QStringList{"1=Изменено", "2=Бета", "7=Дубль"}));
}

TEST_F(DatasetTest, HooksMayAbortAndStatesFollowTheOperations) {
    // The hook throws AbortOperation, so the remove is refused and the row count stays at 2.
    ds.beforeDelete = [](Dataset &) { throw AbortOperation(); };
    ds.beforePost = [](Dataset &d) {
        // A freshly inserted row has an empty name, so its post is refused.
        if (d.asString(QStringLiteral("LNAM")).isEmpty())
            throw DbError(QStringLiteral("empty name"));
    };
    ds.open();
    EXPECT_EQ(ds.state(), DatasetState::Browse);
    EXPECT_THROW(ds.remove(), AbortOperation);
    EXPECT_EQ(ds.recordCount(), 2);
    ds.insert();
    EXPECT_EQ(ds.state(), DatasetState::Insert);
    EXPECT_THROW(ds.post(), DbError);
    EXPECT_EQ(ds.state(), DatasetState::Insert); // still editing after the refused post
    ds.cancel();
    EXPECT_EQ(ds.recordCount(), 2);
    // The dataset is browsing after the cancel, so this switches it to Edit.
    editIfBrowsing(ds);
    EXPECT_EQ(ds.state(), DatasetState::Edit);
    ds.setValue(QStringLiteral("LNAM"), QStringLiteral("x"));
    // Cancel restores the values the row had before the edit.
    ds.cancel();
    EXPECT_EQ(ds.asString(QStringLiteral("LNAM")), QStringLiteral("Альфа"));
    EXPECT_THROW(ds.setValue(QStringLiteral("LNAM"), QStringLiteral("y")), DbError); // browsing
}

TEST_F(DatasetTest, ParametersAndRefreshKeepTheCurrentRow) {
    // Only 'Бета' contains this text, so one row is read.
    ds.setParam(QStringLiteral("MASK"), QStringLiteral("бет"));
    ds.open();
    ASSERT_EQ(ds.recordCount(), 1);
    EXPECT_EQ(ds.asInteger(QStringLiteral("PRKEY")), 2);
    ds.setParam(QStringLiteral("MASK"), QString());
    // Rerun with the mask cleared, both rows come back and the cursor stays on key 2.
    ds.refresh();
    EXPECT_EQ(ds.recordCount(), 2);
    EXPECT_EQ(ds.asInteger(QStringLiteral("PRKEY")), 2);
    EXPECT_FALSE(ds.locate(QStringLiteral("PRKEY"), 99));
}

// A dataset read on its own holds no transaction open while its rows are shown; inside its
// owner's unit of work it reads there (its own uncommitted rows among them) and leaves the
// transaction to the owner.
TEST_F(DatasetTest, AReadEndsItsOwnTransactionButLeavesTheOwnersOpen) {
    ds.open();
    EXPECT_EQ(ds.recordCount(), 2);
    // The dataset started and ended the transaction for this read by itself.
    EXPECT_FALSE(tr.active());
    ASSERT_GE(ds.mergeStoredRow(QStringLiteral("PRKEY"), 2), 0);
    EXPECT_FALSE(tr.active());

    // The test starts the transaction, so the dataset reads inside it and sees the uncommitted row
    // 3.
    tr.start();
    Query ins(att, tr);
    ins.setSql(QStringLiteral("INSERT INTO PARTS VALUES (3, 'Вега', 1)"));
    ins.execute();
    ds.refresh();
    EXPECT_EQ(ds.recordCount(), 3);
    EXPECT_GE(ds.mergeStoredRow(QStringLiteral("PRKEY"), 3), 0);
    EXPECT_TRUE(tr.active());
    // Row 3 was never committed, so the rollback removes it.
    tr.rollback();
    EXPECT_EQ(stored(), (QStringList{QStringLiteral("1=Альфа"), QStringLiteral("2=Бета")}));
}
