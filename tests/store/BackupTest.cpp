// Automatic copies, their rotation, the mirror at exit and the restore, on real embedded stores.
#include "TestSupport.h"
#include "db/Query.h"
#include "options/Options.h"
#include "store/Backup.h"
#include "store/DataStore.h"
#include "store/NewStore.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSettings>
#include <gtest/gtest.h>

using namespace kelbra;
using kelbra::test::ScriptedInteraction;

namespace {
class BackupTest : public ::testing::Test {
protected:
    void SetUp() override {
        QDir().mkpath(home.file(QStringLiteral("Databases")));
        store = home.file(QStringLiteral("Databases/Kelbra1.fdb"));
        TdtmdlDataStoreProto ds;
        ScriptedInteraction ui;
        CreateStoreDatabase(ds, store, ui);
    }
    QString copy(const char *kind) { return home.file(QStringLiteral("Databases/%1/Kelbra1.gbk").arg(QLatin1String(kind))); }
    static void age(const QString &file, qint64 secs) {
        QFile f(file);
        ASSERT_TRUE(f.open(QIODevice::ReadWrite));
        ASSERT_TRUE(f.setFileTime(QDateTime::currentDateTime().addSecs(-secs), QFileDevice::FileModificationTime));
    }
    test::TempHome home;
    QString store;
};
} // namespace

TEST(BackupRules, DueByKindAndAge) {
    QTemporaryDir dir;
    const QString f = dir.filePath(QStringLiteral("x.gbk"));
    const QDateTime now = QDateTime::currentDateTime();
    EXPECT_TRUE(BackupDue(TBackupType::btWeek, f, now)); // missing: always
    QFile(f).open(QIODevice::WriteOnly);
    struct Case {
        TBackupType type;
        qint64 ageSecs; // negative: dated in the future
        bool due;
    };
    const Case cases[] = {
        {TBackupType::btReserv, 60, true},          {TBackupType::btYesterday, 3 * 3600, false},
        {TBackupType::btYesterday, 86400 + 5, true}, {TBackupType::btYesterday, -(86400 + 5), true},
        {TBackupType::btWeek, 6 * 86400, false},     {TBackupType::btWeek, 8 * 86400, true},
    };
    for (const Case &c : cases) {
        QFile file(f);
        file.open(QIODevice::ReadWrite);
        file.setFileTime(now.addSecs(-c.ageSecs), QFileDevice::FileModificationTime);
        file.close();
        EXPECT_EQ(BackupDue(c.type, f, now), c.due) << int(c.type) << " " << c.ageSecs;
    }
    EXPECT_EQ(BackupFilePath(QStringLiteral("/p/Databases/Kelbra1.fdb"), QStringLiteral("Reserv")),
              QStringLiteral("/p/Databases/Reserv/Kelbra1.gbk"));
}

TEST_F(BackupTest, ExitRewritesTheDueCopiesOnly) {
    TdtmdlDataStoreProto ds;
    ScriptedInteraction ui;
    for (const char *kind : {"Reserv", "Yesterday", "Week"})
        BackupDB(ds, ui, QLatin1String(kind), kind[0] == 'R' ? TBackupType::btReserv
                                                  : kind[0] == 'Y' ? TBackupType::btYesterday
                                                                   : TBackupType::btWeek,
                 false, store);
    ASSERT_TRUE(ui.log.empty()) << ui.texts().join(QLatin1Char('|')).toStdString();
    age(copy("Reserv"), 3 * 3600);
    age(copy("Yesterday"), 3 * 3600);
    age(copy("Week"), 8 * 86400);
    const QDateTime yesterdayBefore = QFileInfo(copy("Yesterday")).lastModified();
    ds.Connect(store);
    CloseAndBackup(ds, ui);
    EXPECT_FALSE(ds.dbMain().connected());
    EXPECT_TRUE(ui.log.empty()) << ui.texts().join(QLatin1Char('|')).toStdString();
    const QDateTime recent = QDateTime::currentDateTime().addSecs(-600);
    EXPECT_GT(QFileInfo(copy("Reserv")).lastModified(), recent);
    EXPECT_GT(QFileInfo(copy("Week")).lastModified(), recent);
    EXPECT_EQ(QFileInfo(copy("Yesterday")).lastModified(), yesterdayBefore);
}

TEST_F(BackupTest, FlagsOffMakeNoCopyAndErrorsAreReportedUnlessSilent) {
    TdtmdlDataStoreProto ds;
    ScriptedInteraction ui;
    ds.Connect(store);
    TfrmOptions::WriteStoreOption(ds, QStringLiteral("ReservBackupFlag"), QStringLiteral("0"));
    CloseAndBackup(ds, ui);
    EXPECT_FALSE(QFileInfo::exists(copy("Reserv")));
    EXPECT_TRUE(QFileInfo::exists(copy("Week")));
    // A kind folder that cannot be made (a file is in its way): the error box, or nothing when silent.
    QFile(home.file(QStringLiteral("Databases/Bad"))).open(QIODevice::WriteOnly);
    BackupDB(ds, ui, QStringLiteral("Bad"), TBackupType::btReserv, true, store);
    EXPECT_TRUE(ui.log.empty());
    BackupDB(ds, ui, QStringLiteral("Bad"), TBackupType::btReserv, false, store);
    ASSERT_EQ(ui.log.size(), 1u);
    EXPECT_EQ(ui.log[0].caption, QStringLiteral("Ошибка архивации"));
    EXPECT_TRUE(ui.log[0].text.startsWith(QStringLiteral("Не удалось создать архив базы данных! (Bad)\r\r")));
    // A store that does not exist: nothing at all.
    BackupDB(ds, ui, QStringLiteral("Reserv"), TBackupType::btReserv, false, home.file(QStringLiteral("none.fdb")));
    EXPECT_EQ(ui.log.size(), 1u);
}

TEST_F(BackupTest, MirrorAndRestore) {
    TdtmdlDataStoreProto ds;
    ScriptedInteraction ui;
    BackupDB(ds, ui, QStringLiteral("Reserv"), TBackupType::btReserv, false, store);
    const QString mirror = home.file(QStringLiteral("Mirror"));
    CopyBackupFolder(ds, ui, QStringLiteral("Reserv"), mirror);
    EXPECT_TRUE(QFileInfo::exists(mirror + QStringLiteral("/Reserv/Kelbra1.gbk")));
    CopyBackupFolder(ds, ui, QStringLiteral("Week"), mirror); // no such copy folder yet
    ASSERT_EQ(ui.log.size(), 1u);
    EXPECT_TRUE(ui.log[0].text.startsWith(QStringLiteral("Не удается скопировать каталог: \""))) << ui.log[0].text.toStdString();
    ui.log.clear();
    // Restore: a partner added after the copy disappears again.
    ds.Connect(store);
    ds.dbMain().executeImmediate(QStringLiteral("INSERT INTO PARTS (PRKEY, LNAM) VALUES (5, 'после копии')"));
    ds.dbMain().disconnect();
    RestoreDB(ds, ui, store, QStringLiteral("Reserv"));
    EXPECT_TRUE(ui.log.empty()) << ui.texts().join(QLatin1Char('|')).toStdString();
    ds.Connect(store);
    EXPECT_EQ(ds.GetTableFieldValueAsString(QStringLiteral("PARTS"), QStringLiteral("LNAM"), 5), QString());
    EXPECT_EQ(ds.GetTableFieldValueAsString(QStringLiteral("PARTS"), QStringLiteral("LNAM"), 0), QStringLiteral("Владелец"));
}
