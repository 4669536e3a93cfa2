// Store maintenance through the engine's services on real embedded stores: validation of a
// clean and of a damaged store, the sweep, the rebuild by backup and restore, and the marker
// that tells of an abnormal end.
#include "store/Maintenance.h"
#include "TestSupport.h"
#include "db/Query.h"
#include "store/NewStore.h"
#include "store/StoreSession.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <gtest/gtest.h>

using namespace kelbra;
using kelbra::test::ScriptedInteraction;

namespace {

class MaintenanceTest : public ::testing::Test {
protected:
    void SetUp() override {
        QDir().mkpath(home.file(QStringLiteral("Databases")));
        store = home.file(QStringLiteral("Databases/Kelbra1.fdb"));
        ScriptedInteraction ui;
        createStoreDatabase(ds, store, ui);
    }
    // `count` price rows with names long enough to fill pages, keys from `first`.
    void addPrices(int first, int count) {
        ds.connect(store);
        db::Transaction tr(ds.dbMain());
        db::TransactionGuard g(tr);
        db::Query ins(ds.dbMain(), tr);
        ins.setParamCheck(false);
        ins.setSql(
            QStringLiteral("INSERT INTO PRICES (PRKEY, LSUPP, LNAM, CENA1, SKOD) VALUES (?, 0, ?, ?, ?)"));
        for (int k = first; k < first + count; ++k) {
            ins.setParamAt(0, k);
            ins.setParamAt(1, QStringLiteral("Товар №%1 таблетки покрытые оболочкой 50 мг").arg(k));
            ins.setParamAt(2, 10.5 + k);
            ins.setParamAt(3, QStringLiteral("K%1").arg(k));
            ins.execute();
        }
        g.commit();
        ds.disconnect();
    }
    QString scalar(const QString &sql) {
        ds.connect(store);
        QString v;
        {
            db::Transaction tr(ds.dbMain());
            db::Query q(ds.dbMain(), tr);
            q.setSql(sql);
            q.open();
            v = db::Query::toText(q.value(0));
            q.close();
        }
        ds.disconnect();
        return v;
    }
    test::TempHome home;
    QString store;
    StoreSession ds;
};

} // namespace

TEST_F(MaintenanceTest, CleanStoreHasNoErrorsAndIsSwept) {
    addPrices(1, 200);
    const MaintenanceReport r = maintainStore(ds, store);
    EXPECT_EQ(r.check.errors, 0) << r.check.lines.join(QLatin1Char('\n')).toStdString();
    EXPECT_EQ(r.check.warnings, 0);
    EXPECT_TRUE(r.swept) << r.sweepError.toStdString();
    EXPECT_EQ(r.text(), QStringLiteral("Проверка: ошибок не найдено.\r\rОчистка выполнена."));
    EXPECT_EQ(scalar(QStringLiteral("SELECT COUNT(*) FROM PRICES")), QStringLiteral("200"));
}

// Bytes of PRICES' data pages overwritten in the file: the validation counts errors and the
// report names them in Russian, with the engine's lines after.
TEST_F(MaintenanceTest, DamagedDataPagesAreReported) {
    addPrices(1, 600);
    const int relation = scalar(QStringLiteral("SELECT RDB$RELATION_ID FROM RDB$RELATIONS "
                                               "WHERE RDB$RELATION_NAME='PRICES'"))
                             .toInt();
    const int pageSize = scalar(QStringLiteral("SELECT MON$PAGE_SIZE FROM MON$DATABASE")).toInt();
    ASSERT_GT(relation, 0);
    QFile f(store);
    ASSERT_TRUE(f.open(QIODevice::ReadWrite));
    QByteArray bytes = f.readAll();
    // A data page: page type 5, its relation as a 16-bit number after the 16-byte page header
    // and the 4-byte sequence; its record index follows.
    int damaged = 0;
    for (qsizetype at = 0; at + pageSize <= bytes.size() && damaged < 2; at += pageSize) {
        const auto rel = quint16(uchar(bytes[at + 20]) | (uchar(bytes[at + 21]) << 8));
        if (bytes[at] != 5 || rel != relation)
            continue;
        for (int i = 24; i < 24 + 4 * 6; ++i) // the first six records' offsets and lengths
            bytes[at + i] = char(0xF7);
        ++damaged;
    }
    ASSERT_EQ(damaged, 2);
    f.seek(0);
    ASSERT_EQ(f.write(bytes), bytes.size());
    f.close();
    const ValidationReport r = validateStore(ds, store);
    EXPECT_GT(r.errors, 0) << r.lines.join(QLatin1Char('\n')).toStdString();
    const QString text = r.text();
    EXPECT_TRUE(text.startsWith(QStringLiteral("Проверка: найдено %1 ").arg(r.errors))) << text.toStdString();
    // The engine's lines follow, without their time stamps.
    EXPECT_TRUE(text.contains(QStringLiteral("\rError: Data page "))) << text.toStdString();
    EXPECT_TRUE(
        text.contains(QStringLiteral("\rRelation %1 (PRICES) : %2 ERRORS found").arg(relation).arg(r.errors)))
        << text.toStdString();
}

TEST(MaintenanceReportText, CountsInRussianForms) {
    const struct {
        int errors, warnings;
        const char *text;
    } cases[] = {
        {1, 0, "Проверка: найдено 1 ошибка, 0 предупреждений."},
        {3, 1, "Проверка: найдено 3 ошибки, 1 предупреждение."},
        {11, 22, "Проверка: найдено 11 ошибок, 22 предупреждения."},
        {21, 5, "Проверка: найдено 21 ошибка, 5 предупреждений."},
    };
    for (const auto &c : cases) {
        ValidationReport r;
        r.errors = c.errors;
        r.warnings = c.warnings;
        EXPECT_EQ(r.text(), QString::fromUtf8(c.text));
    }
}

// Many deleted rows leave garbage the file keeps; the rebuild gives a smaller file with the
// rows that were kept.
TEST_F(MaintenanceTest, RebuildShrinksAStoreFullOfGarbageAndKeepsTheData) {
    addPrices(1, 30000);
    ds.connect(store);
    ds.dbMain().executeImmediate(QStringLiteral("DELETE FROM PRICES WHERE PRKEY > 100"));
    ds.disconnect();
    const qint64 grown = QFileInfo(store).size();
    const RebuildSizes sizes = rebuildStore(ds, store);
    EXPECT_EQ(sizes.before, grown);
    EXPECT_EQ(sizes.after, QFileInfo(store).size());
    EXPECT_LT(sizes.after * 2, sizes.before);
    EXPECT_EQ(scalar(QStringLiteral("SELECT COUNT(*) FROM PRICES")), QStringLiteral("100"));
    EXPECT_EQ(scalar(QStringLiteral("SELECT LNAM FROM PRICES WHERE PRKEY=77")),
              QStringLiteral("Товар №77 таблетки покрытые оболочкой 50 мг"));
    EXPECT_EQ(validateStore(ds, store).errors, 0);
    // Nothing of the rebuild is left beside the store.
    QStringList left = QDir(home.file(QStringLiteral("Databases"))).entryList(QDir::Files);
    EXPECT_EQ(left, QStringList{QStringLiteral("Kelbra1.fdb")});
    // An open store is refused and stays as it was.
    ds.connect(store);
    try {
        rebuildStore(ds, store);
        ADD_FAILURE() << "an open store was rebuilt";
    } catch (const std::exception &e) {
        EXPECT_TRUE(QString::fromUtf8(e.what()).contains(QStringLiteral("База данных не изменена.")))
            << e.what();
    }
    ds.disconnect();
    EXPECT_EQ(scalar(QStringLiteral("SELECT COUNT(*) FROM PRICES")), QStringLiteral("100"));
}

// A marker of a process that is gone tells of an abnormal end; the own one does not, and an
// orderly end removes it.
TEST_F(MaintenanceTest, MarkerLeftByAGoneProcessTellsOfAnAbnormalEnd) {
    {
        const OpenMarker own(store);
        EXPECT_TRUE(QFileInfo::exists(OpenMarker::markerPath(store, QCoreApplication::applicationPid())));
        EXPECT_FALSE(OpenMarker::abnormalEnd(store));
    }
    EXPECT_FALSE(OpenMarker::abnormalEnd(store));
    EXPECT_FALSE(QFileInfo::exists(OpenMarker::markerPath(store, QCoreApplication::applicationPid())));
    const QString left = OpenMarker::markerPath(store, 999999); // no such process
    QFile f(left);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.close();
    EXPECT_TRUE(OpenMarker::abnormalEnd(store));
    EXPECT_FALSE(OpenMarker::abnormalEnd(home.file(QStringLiteral("Databases/Other.fdb"))));
    OpenMarker::clearStale(store);
    EXPECT_FALSE(QFileInfo::exists(left));
    EXPECT_FALSE(OpenMarker::abnormalEnd(store));
}
