// Automatic copies, their rotation, the mirror at exit and the restore, on real embedded stores.
#include "store/Backup.h"
#include "TestSupport.h"
#include "db/DbError.h"
#include "db/Query.h"
#include "db/Service.h"
#include "options/Options.h"
#include "store/NewStore.h"
#include "store/StoreSession.h"
#include "util/ErrorText.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSettings>
#include <functional>
#include <grp.h>
#include <gtest/gtest.h>
#include <random>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace kelbra;
using kelbra::test::ScriptedInteraction;

namespace {
// Fixture that gives each test a fresh temporary home with a newly created store at
// Databases/Kelbra1.fdb. Each copy kind then lives in its own folder beside that file.
class BackupTest : public ::testing::Test {
protected:
    // The Databases folder is made first because createStoreDatabase is given a path inside it.
    // The creating session is a local, so every test starts with no connection open.
    void SetUp() override {
        QDir().mkpath(home.file(QStringLiteral("Databases")));
        store = home.file(QStringLiteral("Databases/Kelbra1.fdb"));
        StoreSession ds;
        ScriptedInteraction ui;
        createStoreDatabase(ds, store, ui);
    }
    // Builds the path of the copy of one kind. For example, "Week" gives
    // <home>/Databases/Week/Kelbra1.gbk, the same shape backupFilePath is expected to return.
    QString copy(const char *kind) {
        return home.file(QStringLiteral("Databases/%1/Kelbra1.gbk").arg(QLatin1String(kind)));
    }
    // Moves a file's modification time back by secs seconds, so the age rules can be driven
    // without waiting. An ASSERT here only leaves this helper; the calling test goes on.
    static void age(const QString &file, qint64 secs) {
        QFile f(file);
        ASSERT_TRUE(f.open(QIODevice::ReadWrite));
        ASSERT_TRUE(
            f.setFileTime(QDateTime::currentDateTime().addSecs(-secs), QFileDevice::FileModificationTime));
    }
    test::TempHome home;
    QString store;
};
} // namespace

TEST(BackupRules, DueByKindAndAge) {
    QTemporaryDir dir;
    const QString f = dir.filePath(QStringLiteral("x.gbk"));
    const QDateTime now = QDateTime::currentDateTime();
    // No file exists yet, and a copy that is not there is expected to be due whatever its kind.
    EXPECT_TRUE(backupDue(BackupType::btWeek, f, now)); // missing: always
    // Creates the empty file once, so every following case differs only in its timestamp.
    QFile(f).open(QIODevice::WriteOnly);
    struct Case {
        BackupType type;
        qint64 ageSecs; // negative: dated in the future
        bool due;
    };
    // The expected rules are as follows. A Reserv copy is due even when one minute old. A
    // Yesterday copy three hours old is not due, but one a day and five seconds old is due, and so
    // is one dated that far in the future. A Week copy six days old is not due, while one eight
    // days old is.
    const Case cases[] = {
        {BackupType::btReserv, 60, true},           {BackupType::btYesterday, 3 * 3600, false},
        {BackupType::btYesterday, 86400 + 5, true}, {BackupType::btYesterday, -(86400 + 5), true},
        {BackupType::btWeek, 6 * 86400, false},     {BackupType::btWeek, 8 * 86400, true},
    };
    for (const Case &c : cases) {
        QFile file(f);
        file.open(QIODevice::ReadWrite);
        // The same file is reused for every case; only its modification time is reset from the
        // shared now.
        file.setFileTime(now.addSecs(-c.ageSecs), QFileDevice::FileModificationTime);
        file.close();
        // The streamed kind and age name the failing row of the table.
        EXPECT_EQ(backupDue(c.type, f, now), c.due) << int(c.type) << " " << c.ageSecs;
    }
    // The copy goes into a kind folder beside the store file, and the .fdb extension becomes .gbk.
    EXPECT_EQ(backupFilePath(QStringLiteral("/p/Databases/Kelbra1.fdb"), QStringLiteral("Reserv")),
              QStringLiteral("/p/Databases/Reserv/Kelbra1.gbk"));
}

// All three kinds are made and then aged: Reserv and Yesterday by three hours, Week by eight days.
// After closeAndBackup, Reserv and Week are expected to be rewritten while Yesterday keeps its
// timestamp.
TEST_F(BackupTest, ExitRewritesTheDueCopiesOnly) {
    StoreSession ds;
    ScriptedInteraction ui;
    // The kind is picked by its first letter: 'R' is Reserv, 'Y' is Yesterday, and anything else
    // is Week. The false is the silent flag, so a failure would land in ui.log.
    for (const char *kind : {"Reserv", "Yesterday", "Week"})
        backupDB(ds, ui, QLatin1String(kind),
                 kind[0] == 'R'   ? BackupType::btReserv
                 : kind[0] == 'Y' ? BackupType::btYesterday
                                  : BackupType::btWeek,
                 false, store);
    // Stops early if any first copy failed, printing every message joined by '|'.
    ASSERT_TRUE(ui.log.empty()) << ui.texts().join(QLatin1Char('|')).toStdString();
    age(copy("Reserv"), 3 * 3600);
    age(copy("Yesterday"), 3 * 3600);
    age(copy("Week"), 8 * 86400);
    // Taken after aging, so equality later proves the Yesterday copy was not touched at exit.
    const QDateTime yesterdayBefore = QFileInfo(copy("Yesterday")).lastModified();
    ds.connect(store);
    closeAndBackup(ds, ui);
    // closeAndBackup is expected to disconnect the main attachment as well as make the copies.
    EXPECT_FALSE(ds.dbMain().connected());
    EXPECT_TRUE(ui.log.empty()) << ui.texts().join(QLatin1Char('|')).toStdString();
    // Ten minutes of slack. Rewritten copies must be newer than this, while the aged ones were
    // hours or days older.
    const QDateTime recent = QDateTime::currentDateTime().addSecs(-600);
    EXPECT_GT(QFileInfo(copy("Reserv")).lastModified(), recent);
    EXPECT_GT(QFileInfo(copy("Week")).lastModified(), recent);
    EXPECT_EQ(QFileInfo(copy("Yesterday")).lastModified(), yesterdayBefore);
}

// With ReservBackupFlag written as "0" into the store's options, the exit makes no Reserv copy.
// Week, which does not exist yet and is therefore due, is still written.
TEST_F(BackupTest, FlagsOffMakeNoCopyAndErrorsAreReportedUnlessSilent) {
    StoreSession ds;
    ScriptedInteraction ui;
    ds.connect(store);
    options::writeStoreOption(ds, QStringLiteral("ReservBackupFlag"), QStringLiteral("0"));
    closeAndBackup(ds, ui);
    EXPECT_FALSE(QFileInfo::exists(copy("Reserv")));
    EXPECT_TRUE(QFileInfo::exists(copy("Week")));
    // A kind folder that cannot be made (a file is in its way): the error box, or nothing when silent.
    QFile(home.file(QStringLiteral("Databases/Bad"))).open(QIODevice::WriteOnly);
    // With silent true, the failure to create the Bad folder shows nothing.
    backupDB(ds, ui, QStringLiteral("Bad"), BackupType::btReserv, true, store);
    EXPECT_TRUE(ui.log.empty());
    backupDB(ds, ui, QStringLiteral("Bad"), BackupType::btReserv, false, store);
    // With silent false, exactly one message is logged. It says there is no earlier copy because
    // no Bad copy was ever made.
    ASSERT_EQ(ui.log.size(), 1u);
    EXPECT_EQ(ui.log[0].caption, QStringLiteral("Ошибка архивации"));
    EXPECT_TRUE(ui.log[0].text.startsWith(
        QStringLiteral("Не удалось создать архив базы данных! (Bad)\rПрежней копии нет.\r\r")))
        << ui.log[0].text.toStdString();
    // A store that does not exist: nothing at all.
    backupDB(ds, ui, QStringLiteral("Reserv"), BackupType::btReserv, false,
             home.file(QStringLiteral("none.fdb")));
    // The count is still one, because a store file that does not exist adds no message.
    EXPECT_EQ(ui.log.size(), 1u);
}

// A Reserv copy is mirrored, a missing kind is reported, and then a restore drops a row added
// after the copy.
TEST_F(BackupTest, MirrorAndRestore) {
    StoreSession ds;
    ScriptedInteraction ui;
    backupDB(ds, ui, QStringLiteral("Reserv"), BackupType::btReserv, false, store);
    const QString mirror = home.file(QStringLiteral("Mirror"));
    // Expected to mirror the kind folder as mirror/<kind>/, keeping the copy's file name.
    copyBackupFolder(ds, ui, QStringLiteral("Reserv"), mirror);
    EXPECT_TRUE(QFileInfo::exists(mirror + QStringLiteral("/Reserv/Kelbra1.gbk")));
    // Week has no folder in this test, so exactly one message about the folder is expected.
    copyBackupFolder(ds, ui, QStringLiteral("Week"), mirror); // no such copy folder yet
    ASSERT_EQ(ui.log.size(), 1u);
    EXPECT_TRUE(ui.log[0].text.startsWith(QStringLiteral("Не удается скопировать каталог: \"")))
        << ui.log[0].text.toStdString();
    // Cleared so the restore below is judged by its own messages only.
    ui.log.clear();
    // Restore: a partner added after the copy disappears again.
    ds.connect(store);
    ds.dbMain().executeImmediate(QStringLiteral("INSERT INTO PARTS (PRKEY, LNAM) VALUES (5, 'после копии')"));
    // Disconnects before restoring, since OpenStoreIsRefused shows that a restore of an open store
    // is refused.
    ds.dbMain().disconnect();
    restoreDB(ds, ui, store, QStringLiteral("Reserv"));
    EXPECT_TRUE(ui.log.empty()) << ui.texts().join(QLatin1Char('|')).toStdString();
    ds.connect(store);
    // Row 5 reads as an empty string once restored, while row 0, made when the store was created,
    // is still there.
    EXPECT_EQ(ds.getTableFieldValueAsString(QStringLiteral("PARTS"), QStringLiteral("LNAM"), 5), QString());
    EXPECT_EQ(ds.getTableFieldValueAsString(QStringLiteral("PARTS"), QStringLiteral("LNAM"), 0),
              QStringLiteral("Владелец"));
}

namespace {
// stat that records a non-fatal failure on error and returns the zeroed struct. The mode checks
// then fail too, instead of reading garbage.
struct stat statOf(const QString &file) {
    struct stat st {};
    EXPECT_EQ(::stat(QFile::encodeName(file).constData(), &st), 0) << file.toStdString();
    return st;
}

// A group this user may give a file that it does not get by itself: a supplementary one, or for
// root any other; else the primary group.
gid_t anotherGroup() {
    // Room for 64 groups. If the user has more, getgroups returns -1, the loop runs zero times,
    // and the later fallbacks decide.
    gid_t groups[64];
    const int n = ::getgroups(64, groups);
    for (int i = 0; i < n; ++i)
        if (groups[i] != ::getegid())
            return groups[i];
    // Root may give a file any group, so the first of these common group names that exists is
    // used.
    if (::geteuid() == 0)
        for (const char *name : {"sudo", "adm", "users", "daemon"})
            if (const struct group *g = ::getgrnam(name))
                return g->gr_gid;
    // Last resort is the effective group. The group check then compares against the group a new
    // file already gets.
    return ::getegid();
}

// Copies are made under the usual umask, which alone would leave them readable by everyone.
class BackupModesTest : public BackupTest {
protected:
    // Calls the base SetUp first so the store exists, then sets umask 022. Under that mask new
    // files would be 0644, so the expected 0600 and 0640 show the backup code narrows modes
    // itself.
    void SetUp() override {
        BackupTest::SetUp();
        oldMask = ::umask(022);
    }
    // Restores the mask saved in SetUp, so other tests in the process are unaffected.
    void TearDown() override { ::umask(oldMask); }
    mode_t oldMask = 0;
};
} // namespace

// The copies and their mirror hold the whole store: the owner's alone, or also the administrators'
// group when the settings name one that exists; a group that does not exist is said, the copy made.
TEST_F(BackupModesTest, CopiesAndTheMirrorAreTheOwnersOrTheAdministratorsGroups) {
    // The group that the AdminGroup setting names in the second case. ASSERT_NE below stops the
    // test if it has no entry.
    const gid_t admins = anotherGroup();
    const struct group *g = ::getgrgid(admins);
    ASSERT_NE(g, nullptr);
    const QString adminName = QString::fromLocal8Bit(g->gr_name);
    struct Case {
        QString group; // empty: the setting is not there
        mode_t mode;
        bool toAdmins;
        bool warned;
    };
    // With no setting, files are 0600. A group that exists gives 0640 and that group as owner. An
    // unknown group gives 0600 and a warning naming it.
    const Case cases[] = {
        {QString(), 0600, false, false},
        {adminName, 0640, true, false},
        {QStringLiteral("no-such-group-kelbra"), 0600, false, true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.group.toStdString());
        {
            // Inner block, so the QSettings object is destroyed, and its values written to
            // kelbra.ini, before backupDB reads them.
            QSettings ini(home.file(QStringLiteral("kelbra.ini")), QSettings::IniFormat);
            if (c.group.isEmpty())
                ini.remove(QStringLiteral("Security/AdminGroup"));
            else
                ini.setValue(QStringLiteral("Security/AdminGroup"), c.group);
        }
        // An older version's copy, readable by all, is replaced by one that is not; so is its mirror.
        const QString mirror = home.file(QStringLiteral("Mirror"));
        // Puts 0664 files at the copy path and at its mirror path. The mode checks below then show
        // these are replaced with narrower ones, not kept as they were.
        for (const QString &old : {copy("Reserv"), mirror + QStringLiteral("/Reserv/Kelbra1.gbk")}) {
            QDir().mkpath(QFileInfo(old).absolutePath());
            QFile f(old);
            ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
            f.close();
            ASSERT_EQ(::chmod(QFile::encodeName(old).constData(), 0664), 0);
        }
        StoreSession ds;
        ScriptedInteraction ui;
        backupDB(ds, ui, QStringLiteral("Reserv"), BackupType::btReserv, false, store);
        // backupNow returns its outcome instead of logging it, so its text is added to the warning
        // check separately.
        const StoreOutcome now = backupNow(ds, store, QStringLiteral("Склад"));
        EXPECT_TRUE(now.ok) << now.text.toStdString();
        // The mirror of copies an older version left readable by all, made before this one.
        const QString oldKind = home.file(QStringLiteral("Databases/Week/old.gbk"));
        QDir().mkpath(QFileInfo(oldKind).absolutePath());
        // A 0644 file left in the Week folder. Mirroring Week must still give its mirrored copy
        // the case's mode.
        QFile(oldKind).open(QIODevice::WriteOnly);
        ASSERT_EQ(::chmod(QFile::encodeName(oldKind).constData(), 0644), 0);
        copyBackupFolder(ds, ui, QStringLiteral("Reserv"), mirror);
        copyBackupFolder(ds, ui, QStringLiteral("Week"), mirror);
        for (const QString &file : {copy("Reserv"), mirror + QStringLiteral("/Reserv/Kelbra1.gbk"),
                                    mirror + QStringLiteral("/Week/old.gbk")}) {
            const struct stat st = statOf(file);
            // Only the permission and special bits are compared; the file-type bits of st_mode are
            // masked off.
            EXPECT_EQ(st.st_mode & 07777, c.mode) << file.toStdString();
            if (c.toAdmins) {
                EXPECT_EQ(st.st_gid, admins) << file.toStdString();
            }
        }
        // Shows the placeholder was overwritten by a real copy.
        EXPECT_GT(QFileInfo(copy("Reserv")).size(), 1000);
        // Everything said, from both the interaction log and backupNow, joined by '|' for one
        // search.
        const QString said = ui.texts().join(QLatin1Char('|')) + QLatin1Char('|') + now.text;
        EXPECT_EQ(said.contains(QStringLiteral("Группа администраторов «no-such-group-kelbra»")), c.warned)
            << said.toStdString();
        // When no warning is expected, nothing at all may have been logged.
        if (!c.warned) {
            EXPECT_TRUE(ui.log.empty()) << said.toStdString();
        }
    }
}

namespace {
// A store with partners and price rows, its current copy, and the checks that a restore
// left it as it was.
class RestoreTest : public BackupTest {
protected:
    // Row count for PRICES, also built into the expected contents string.
    static constexpr int kPrices = 400;
    void SetUp() override {
        BackupTest::SetUp();
        ds.connect(store);
        db::Attachment &att = ds.dbMain();
        // All partner and price rows are inserted in one transaction, committed once by
        // g.commit().
        db::Transaction tr(att);
        db::TransactionGuard g(tr);
        db::Query ins(att, tr);
        ins.setParamCheck(false);
        ins.setSql(QStringLiteral("INSERT INTO PARTS (PRKEY, LNAM, TYP) VALUES (?, ?, 1)"));
        for (int k = 1; k <= 3; ++k) {
            ins.setParamAt(0, k);
            ins.setParamAt(1, QStringLiteral("Поставщик %1").arg(k));
            ins.execute();
        }
        ins.setSql(
            QStringLiteral("INSERT INTO PRICES (PRKEY, LSUPP, LNAM, CENA1, SKOD) VALUES (?, ?, ?, ?, ?)"));
        for (int k = 1; k <= kPrices; ++k) {
            ins.setParamAt(0, k);
            // LSUPP cycles 2, 3, 1 for k = 1, 2, 3 (1 + k % 3), so each price points at one of the
            // three partners inserted above.
            ins.setParamAt(1, 1 + k % 3);
            ins.setParamAt(2, QStringLiteral("Товар №%1 таблетки 50 мг").arg(k));
            ins.setParamAt(3, 10.5 + k);
            ins.setParamAt(4, QStringLiteral("K%1").arg(k));
            ins.execute();
        }
        g.commit();
        // Disconnects before backupDB, which is given the store by path.
        att.disconnect();
        // The Reserv copy every RestoreTest restores from. It holds exactly the state that
        // expected describes.
        backupDB(ds, ui, QStringLiteral("Reserv"), BackupType::btReserv, false, store);
        ASSERT_TRUE(ui.log.empty()) << ui.texts().join(QLatin1Char('|')).toStdString();
    }
    // SHA-256 of a whole file, used to show that a refused restore leaves the store byte for byte
    // as it was.
    static QByteArray hashOf(const QString &file) {
        QFile f(file);
        EXPECT_TRUE(f.open(QIODevice::ReadOnly)) << file.toStdString();
        QCryptographicHash h(QCryptographicHash::Sha256);
        h.addData(&f);
        return h.result();
    }
    static QByteArray read(const QString &file) {
        QFile f(file);
        EXPECT_TRUE(f.open(QIODevice::ReadOnly)) << file.toStdString();
        return f.readAll();
    }
    static void write(const QString &file, const QByteArray &bytes) {
        QFile f(file);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        ASSERT_EQ(f.write(bytes), bytes.size());
    }
    // Row counts and one partner's name, read through a fresh connection.
    QString contents() {
        // Opens its own connection and closes it before returning, so restoreDB can run between
        // calls.
        ds.connect(store);
        db::Transaction tr(ds.dbMain());
        db::Query q(ds.dbMain(), tr);
        // RDB$DATABASE has a single row, so the three subselects come back as one row.
        q.setSql(QStringLiteral("SELECT (SELECT COUNT(*) FROM PRICES), (SELECT COUNT(*) FROM PARTS), "
                                "(SELECT LNAM FROM PARTS WHERE PRKEY=2) FROM RDB$DATABASE"));
        q.open();
        const QString text = QStringLiteral("%1 prices, %2 partners, %3")
                                 .arg(db::Query::toText(q.value(0)), db::Query::toText(q.value(1)),
                                      db::Query::toText(q.value(2)));
        q.close();
        ds.dbMain().disconnect();
        return text;
    }
    // Hidden entries are included, so a temporary file left by a restore would make the listing
    // differ.
    QStringList databasesFolder() const {
        return QDir(home.file(QStringLiteral("Databases")))
            .entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden);
    }
    // A real copy of a Firebird database that is not a store: one table of its own.
    QByteArray foreignCopy() {
        const QString file = home.file(QStringLiteral("foreign.fdb"));
        db::Attachment att;
        att.setParams(ds.connectionParams());
        // Creates a real, separate Firebird database with one table of its own, then backs it up
        // through the service. The result is a well-formed backup that is not a store.
        att.create(file, test::kCreateParams);
        att.executeImmediate(QStringLiteral("CREATE TABLE GOODS (ID INTEGER, NAME VARCHAR(40))"));
        att.executeImmediate(QStringLiteral("INSERT INTO GOODS VALUES (1, 'x')"));
        att.disconnect();
        const QString gbk = home.file(QStringLiteral("foreign.gbk"));
        db::Service::backup(QString(), ds.connectionParams(), file, gbk);
        return read(gbk);
    }
    StoreSession ds;
    ScriptedInteraction ui;
    // There are 4 partners: the three suppliers from SetUp plus row 0, which the store has from
    // creation (MirrorAndRestore reads it).
    const QString expected = QStringLiteral("%1 prices, 4 partners, Поставщик 2").arg(kPrices);
};
} // namespace

TEST_F(RestoreTest, DamagedCopyLeavesTheStoreUntouched) {
    const QString copyFile = copy("Reserv");
    const QByteArray good = read(copyFile);
    // Also keeps the offsets in flipped inside the buffer. The last one, 2/3 of the size plus 7,
    // stays within range.
    ASSERT_GT(good.size(), 20000);
    const auto flipped = [&] {
        QByteArray b = good;
        // Five spots, each with eight bytes XORed with 0x5A. The file keeps its length but its
        // middle no longer matches.
        for (int at : {b.size() / 3, b.size() / 2 - 100, b.size() / 2, b.size() / 2 + 333, 2 * b.size() / 3})
            for (int i = 0; i < 8; ++i)
                b[at + i] = char(b[at + i] ^ 0x5A);
        return b;
    };
    const auto garbage = [&] {
        // Fixed seed, so the 64 KiB of noise are the same bytes on every run.
        std::mt19937 gen(20240613);
        QByteArray b(64 * 1024, Qt::Uninitialized);
        for (char &c : b)
            c = char(gen());
        return b;
    };
    const struct {
        const char *name;
        std::function<QByteArray()> bytes;
    } cases[] = {
        {"truncated to half", [&] { return good.left(good.size() / 2); }},
        {"bytes changed in the middle", flipped},
        {"empty file", [] { return QByteArray(); }},
        {"copy of another Firebird database", [&] { return foreignCopy(); }},
        {"random bytes", garbage},
        {"gbak header, then random bytes", [&] { return good.left(64) + garbage(); }},
    };
    const QStringList folderBefore = databasesFolder();
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        // Overwrites the copy that restoreDB will read with this case's bytes.
        write(copyFile, c.bytes());
        // Hashed per case, right before the attempt, because contents() at the end of the previous
        // case connected to the store.
        const QByteArray before = hashOf(store);
        ui.log.clear();
        restoreDB(ds, ui, store, QStringLiteral("Reserv"));
        const QString shown = ui.texts().join(QLatin1Char('|'));
        const QString prefix = QStringLiteral(
            "Не удалось восстановить базу данных из копии (Reserv). База данных не изменена.\r\r");
        EXPECT_EQ(ui.log.size(), 1u);
        EXPECT_TRUE(shown.startsWith(prefix)) << shown.toStdString();
        // The reason must follow the fixed prefix; the prefix alone is not enough.
        EXPECT_GT(shown.size(), prefix.size()); // the reason follows
        EXPECT_EQ(hashOf(store), before);
        // The attempt leaves no temporary file in the Databases folder.
        EXPECT_EQ(databasesFolder(), folderBefore);
        // The store still opens and holds what SetUp put in it.
        EXPECT_EQ(contents(), expected);
    }
}

TEST_F(RestoreTest, GoodCopyReplacesTheStore) {
    ds.connect(store);
    // Removes prices 101 to 400 and renames partner 2, so contents() differs from expected until
    // the restore.
    ds.dbMain().executeImmediate(QStringLiteral("DELETE FROM PRICES WHERE PRKEY > 100"));
    ds.dbMain().executeImmediate(QStringLiteral("UPDATE PARTS SET LNAM='другое имя' WHERE PRKEY=2"));
    ds.dbMain().disconnect();
    ASSERT_NE(contents(), expected);
    // Listed before the leftover below is written, so equality after the restore shows the
    // leftover was removed.
    const QStringList folderBefore = databasesFolder();
    // A leftover of an earlier restore that did not finish is cleared away.
    write(home.file(QStringLiteral("Databases/Kelbra1.restore-999999.fdb")), "left over");
    restoreDB(ds, ui, store, QStringLiteral("Reserv"));
    EXPECT_TRUE(ui.log.empty()) << ui.texts().join(QLatin1Char('|')).toStdString();
    EXPECT_EQ(contents(), expected);
    EXPECT_EQ(databasesFolder(), folderBefore);
    // A store file that went missing comes back from its copy.
    ASSERT_TRUE(QFile::remove(store));
    restoreDB(ds, ui, store, QStringLiteral("Reserv"));
    EXPECT_TRUE(ui.log.empty()) << ui.texts().join(QLatin1Char('|')).toStdString();
    EXPECT_EQ(contents(), expected);
}

TEST_F(RestoreTest, OpenStoreIsRefused) {
    ds.connect(store);
    ds.dbMain().executeImmediate(QStringLiteral("DELETE FROM PRICES WHERE PRKEY > 100"));
    // The store is still connected through ds, so the restore is expected to refuse.
    restoreDB(ds, ui, store, QStringLiteral("Reserv"));
    ASSERT_EQ(ui.log.size(), 1u);
    EXPECT_TRUE(ui.log[0].text.startsWith(
        QStringLiteral("Не удалось восстановить базу данных из копии (Reserv). База данных не изменена.")))
        << ui.log[0].text.toStdString();
    // The open connection still sees its own delete and keeps row 100, the last one kept.
    EXPECT_EQ(ds.getTableFieldValueAsString(QStringLiteral("PRICES"), QStringLiteral("LNAM"), 100),
              QStringLiteral("Товар №100 таблетки 50 мг"));
    ds.dbMain().disconnect();
    // 100 prices, because the delete kept keys 1 to 100 and the restore changed nothing.
    EXPECT_EQ(contents(), QStringLiteral("100 prices, 4 partners, Поставщик 2"));
}

namespace {
// A small file system of its own that fills up for real: a tmpfs mounted over a folder of the
// test's home for the test's time. Mounting needs root; elsewhere the tests that need one skip.
class SmallDisk {
public:
    // The size is rounded up to a whole 4096-byte page. For example, 10000 bytes gives (10000 +
    // 4095) / 4096 = 3 pages, so "size=12288". The mount is only tried as root; a failed or
    // skipped mount leaves m_mounted false.
    SmallDisk(const QString &folder, qint64 bytes) : m_folder(folder) {
        QDir().mkpath(folder);
        const QByteArray options = "size=" + QByteArray::number((bytes + 4095) / 4096 * 4096);
        m_mounted = ::geteuid() == 0 && ::mount("tmpfs", QFile::encodeName(folder).constData(), "tmpfs", 0,
                                                options.constData()) == 0;
    }
    ~SmallDisk() {
        // MNT_DETACH unmounts lazily, so the unmount goes through even if a file on the disk is
        // still open.
        if (m_mounted)
            ::umount2(QFile::encodeName(m_folder).constData(), MNT_DETACH);
    }
    // Not copyable, so the same mount is never unmounted twice.
    SmallDisk(const SmallDisk &) = delete;
    SmallDisk &operator=(const SmallDisk &) = delete;
    bool mounted() const { return m_mounted; }

private:
    QString m_folder;
    bool m_mounted = false;
};

// Skips the calling test unless the tmpfs was actually mounted.
#define SKIP_WITHOUT(disk)                                                                                   \
    if (!(disk).mounted())                                                                                   \
    GTEST_SKIP() << "a full disk is tried on a tmpfs the test mounts, which needs root"

// Rows enough to make the store's next copy larger than the previous one.
void addPriceRows(StoreSession &ds, const QString &store, int from, int count) {
    ds.connect(store);
    ds.dbMain().executeImmediate(
        QStringLiteral("EXECUTE BLOCK AS DECLARE I INTEGER = %1; BEGIN WHILE (I < %2) DO BEGIN "
                       "INSERT INTO PRICES (PRKEY, LSUPP, LNAM, CENA1, SKOD) VALUES (:I, 1, "
                       "'Товар после копии ' || :I || ' с длинным описанием упаковки', :I, 'N' || :I); "
                       "I = I + 1; END END")
            .arg(from)
            .arg(from + count));
    ds.dbMain().disconnect();
}
} // namespace

// The disk of the copies fills up while the new copy is written: the previous copy stays as it was
// and can still be restored, the person reads that in Russian with the engine's words after it,
// and nothing of the attempt is left on the disk.
TEST_F(RestoreTest, AFullDiskKeepsThePreviousCopy) {
    const qint64 firstSize = QFileInfo(copy("Reserv")).size();
    // The tmpfs is mounted over Databases/Reserv, hiding the copy made in SetUp. It is one and a
    // half times that copy's size, so one copy fits but not a larger one beside it.
    SmallDisk disk(home.file(QStringLiteral("Databases/Reserv")), firstSize * 3 / 2);
    SKIP_WITHOUT(disk);
    // Writes a fresh copy onto the small disk; this one fits.
    backupDB(ds, ui, QStringLiteral("Reserv"), BackupType::btReserv, false, store);
    ASSERT_TRUE(ui.log.empty()) << ui.texts().join(QLatin1Char('|')).toStdString();
    const QByteArray previous = read(copy("Reserv"));
    // Two thousand long rows make the next copy larger than the room left next to the previous
    // one.
    addPriceRows(ds, store, 1000, 2000);

    backupDB(ds, ui, QStringLiteral("Reserv"), BackupType::btReserv, false, store);
    ASSERT_EQ(ui.log.size(), 1u);
    const QString shown = ui.log[0].text;
    EXPECT_TRUE(shown.startsWith(QStringLiteral("Не удалось создать архив базы данных! (Reserv)\r"
                                                "Прежняя копия сохранена: %1\r\r")
                                     .arg(copy("Reserv"))))
        << shown.toStdString();
    EXPECT_TRUE(shown.contains(QStringLiteral("На диске не хватает места"))) << shown.toStdString();
    EXPECT_EQ(read(copy("Reserv")), previous);
    // Only the previous copy is left; the failed attempt leaves no partial or hidden file.
    EXPECT_EQ(QDir(home.file(QStringLiteral("Databases/Reserv"))).entryList(QDir::Files | QDir::Hidden),
              QStringList{QStringLiteral("Kelbra1.gbk")});
    ui.log.clear();
    restoreDB(ds, ui, store, QStringLiteral("Reserv"));
    EXPECT_TRUE(ui.log.empty()) << ui.texts().join(QLatin1Char('|')).toStdString();
    // The kept copy restores the SetUp state, so the 2000 added rows are gone.
    EXPECT_EQ(contents(), expected);
}

// The mirror of the copies at exit goes the same way: a mirror disk that fills up keeps the copy
// it had.
TEST_F(RestoreTest, AFullMirrorDiskKeepsTheMirroredCopy) {
    const QString mirror = home.file(QStringLiteral("Mirror"));
    // The mirror disk is sized from the SetUp copy, so the first mirror fits and the larger copy
    // made below does not.
    SmallDisk disk(mirror, QFileInfo(copy("Reserv")).size() * 3 / 2);
    SKIP_WITHOUT(disk);
    copyBackupFolder(ds, ui, QStringLiteral("Reserv"), mirror);
    ASSERT_TRUE(ui.log.empty()) << ui.texts().join(QLatin1Char('|')).toStdString();
    const QString mirrored = mirror + QStringLiteral("/Reserv/Kelbra1.gbk");
    const QByteArray previous = read(mirrored);
    addPriceRows(ds, store, 1000, 2000);
    // The new, larger copy is written on the ordinary disk and succeeds.
    backupDB(ds, ui, QStringLiteral("Reserv"), BackupType::btReserv, false, store);
    ASSERT_TRUE(ui.log.empty()) << ui.texts().join(QLatin1Char('|')).toStdString();

    // Mirroring the larger copy runs out of room. The message must say the disk is full and that
    // the mirrored copy is unchanged.
    copyBackupFolder(ds, ui, QStringLiteral("Reserv"), mirror);
    ASSERT_EQ(ui.log.size(), 1u);
    EXPECT_TRUE(ui.log[0].text.contains(QStringLiteral("на диске не хватает места")))
        << ui.log[0].text.toStdString();
    EXPECT_TRUE(ui.log[0].text.contains(QStringLiteral("не изменён"))) << ui.log[0].text.toStdString();
    EXPECT_EQ(read(mirrored), previous);
    // No partial file is left beside the mirrored copy.
    EXPECT_EQ(QDir(mirror + QStringLiteral("/Reserv")).entryList(QDir::Files | QDir::Hidden),
              QStringList{QStringLiteral("Kelbra1.gbk")});
}

// A write the store's disk cannot take is rolled back whole and told in Russian first.
TEST_F(BackupTest, AWriteOnAFullDiskIsToldInRussianAndChangesNothing) {
    const QString folder = home.file(QStringLiteral("Small"));
    // A 3 MiB tmpfs. The store is copied onto it so only this copy runs out of space.
    SmallDisk disk(folder, 3 * 1024 * 1024);
    SKIP_WITHOUT(disk);
    const QString small = folder + QStringLiteral("/Kelbra2.fdb");
    ASSERT_TRUE(QFile::copy(store, small));
    StoreSession ds;
    // Ten rows, keys 1 to 10, fit on the small disk.
    addPriceRows(ds, small, 1, 10);
    try {
        // Two hundred thousand long rows in one statement are expected to fill the disk and throw
        // a DbError.
        addPriceRows(ds, small, 100, 200000);
        ADD_FAILURE() << "the rows fit on the small disk";
    } catch (const db::DbError &e) {
        EXPECT_TRUE(e.isDiskFull()) << e.message().toStdString();
        // errorText is expected to put the Russian sentence first and end with the engine's own
        // message.
        const QString shown = errorText(e);
        EXPECT_TRUE(shown.startsWith(QStringLiteral("На диске не хватает места. Ничего не изменено")))
            << shown.toStdString();
        EXPECT_TRUE(shown.endsWith(e.message()));
    }
    // The exception may leave the connection open, so it is closed only if still connected.
    if (ds.dbMain().connected())
        ds.dbMain().disconnect();
    ds.connect(small);
    db::Transaction tr(ds.dbMain());
    db::Query q(ds.dbMain(), tr);
    q.setSql(QStringLiteral("SELECT COUNT(*) FROM PRICES"));
    q.open();
    // Still 10 rows: the failed statement added none of its rows.
    EXPECT_EQ(q.value(0).toInt(), 10);
    q.close();
    ds.dbMain().disconnect();
}
