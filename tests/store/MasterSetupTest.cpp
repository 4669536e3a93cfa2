// A Master set up the safe way on a real loopback server: its own administrator login with a
// random password kept only in a 0600 file, no SYSDBA word in any settings, stores owned by that
// login; an older Master still on SYSDBA keeps working and is given the stores it already has.
#include "store/MasterSetup.h"
#include "FirebirdServer.h"
#include "TestSupport.h"
#include "db/Query.h"
#include "startup/Startup.h"
#include "store/NewStore.h"
#include "store/StoreRegistry.h"
#include "store/StoreSession.h"
#include "store/StoredKeys.h"
#include "util/AppPaths.h"
#include "util/Errors.h"

#include <QFile>
#include <QProcess>
#include <QSettings>
#include <gtest/gtest.h>
#include <sys/stat.h>

using namespace kelbra;
using kelbra::test::ScriptedInteraction;

namespace {
// The SYSDBA password the test server starts with. It is also the password handed to setUpMaster,
// and the tests later check that it no longer appears in the settings file.
const QString kSysdba = QStringLiteral("Sys-db'a7");

// Each key goes into kelbra.ini in `folder`. QSettings keeps the keys already there, so calls add
// or overwrite keys one at a time: the Master flags written next join CurrVersion instead of
// replacing it.
void writeIni(const QString &folder, const QVariantMap &values) {
    QSettings ini(folder + QStringLiteral("/kelbra.ini"), QSettings::IniFormat);
    for (auto it = values.begin(); it != values.end(); ++it)
        ini.setValue(it.key(), it.value());
}

// The file's bytes are decoded as UTF-8. A file that cannot be opened gives an empty QString
// instead of an error.
QString readAll(const QString &path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? QString::fromUtf8(f.readAll()) : QString();
}

// Only the permission bits are returned; masking with 07777 drops the file-type bits, so a regular
// file's 0100600 becomes 0600. A failed stat gives 0, which matches none of the expected modes, so
// a missing file fails the check.
mode_t modeOf(const QString &path) {
    struct stat st {};
    return ::stat(QFile::encodeName(path).constData(), &st) == 0 ? st.st_mode & 07777 : 0;
}

// The stock isql-fb as anyone on the network would run it: exit code and everything it said.
struct IsqlRun {
    // Stays -1 when isql did not exit normally, so a crash never passes for success (0) or for a
    // plain refusal.
    int code = -1;
    QString output;
};
// Runs isql-fb with -q and -b, so a failing statement makes the exit code nonzero. Stdout and
// stderr are merged so that `output` holds the server's error text. The SQL goes in on stdin, and
// closing stdin lets isql end once the statements run out.
IsqlRun isql(const QString &database, const QString &user, const QString &password, const QString &sql,
             const QString &role = QString()) {
    QProcess p;
    p.setProcessChannelMode(QProcess::MergedChannels);
    QStringList args{QStringLiteral("-q"),        QStringLiteral("-b"),
                     QStringLiteral("-user"),     user,
                     QStringLiteral("-password"), password};
    // The role is passed only when given; ownerOf passes an empty role for the SYSDBA login.
    if (!role.isEmpty())
        args << QStringLiteral("-role") << role;
    // The database path goes last, after every option.
    p.start(QStringLiteral("isql-fb"), args << database);
    p.write(sql.toUtf8() + "\n");
    p.closeWriteChannel();
    // Waits at most 60 seconds.
    p.waitForFinished(60000);
    return {p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1, QString::fromUtf8(p.readAll())};
}

// The owner comes from rdb$owner_name of the RDB$DATABASE row in rdb$relations. Heading off leaves
// only the name. On failure the returned text carries isql's output, so a mismatching EXPECT_EQ
// shows why the login failed.
QString ownerOf(const QString &database, const QString &user, const QString &password, const QString &role) {
    const IsqlRun r = isql(database, user, password,
                           QStringLiteral("set heading off; select trim(rdb$owner_name) from rdb$relations "
                                          "where rdb$relation_name = 'RDB$DATABASE';"),
                           role);
    return r.code == 0 ? r.output.trimmed() : QStringLiteral("<failed: %1>").arg(r.output);
}
} // namespace

TEST(MasterSetup, TheAdministratorLoginReplacesEverySecretAndOwnsTheStores) {
    test::FirebirdServer server(kSysdba);
    ASSERT_TRUE(server.started()) << server.error().toStdString();
    // The address has the form "localhost/<port>". It is passed to setUpMaster and also prefixes
    // the store and registry connection strings below.
    const QString address = QStringLiteral("localhost/%1").arg(server.port());
    test::TempHome home;
    writeIni(home.path(), {{QStringLiteral("Version/CurrVersion"), StoreSession::getVersion()}});

    // Not set up yet: a Master says so instead of the server's refusal.
    writeIni(home.path(),
             {{QStringLiteral("Status/bStandalone"), 0}, {QStringLiteral("Status/bIsMaster"), 1}});
    {
        StoreSession ds;
        // Master flags but no administrator login and no SYSDBA password give NotSetUp. Registry
        // creation then throws a UserError about the missing setup instead of a refusal from the
        // server.
        EXPECT_EQ(ds.serverAccess(), ServerAccess::NotSetUp);
        EXPECT_TRUE(masterSetupWanted(ds));
        ScriptedInteraction ui;
        StoreRegistry m(ds, ui);
        try {
            m.create();
            ADD_FAILURE() << "a Master not set up reached its server";
        } catch (const UserError &e) {
            EXPECT_TRUE(e.message().contains(QStringLiteral("не настроен"))) << e.message().toStdString();
        }
    }
    // A wrong SYSDBA password changes nothing.
    {
        StoreSession ds;
        // A SYSDBA login the server refuses leaves no password file, no file with ".new" appended,
        // and access still NotSetUp.
        EXPECT_THROW(setUpMaster(ds, address, QStringLiteral("wrong")), UserError);
        EXPECT_FALSE(QFile::exists(ds.adminPasswordFile()));
        EXPECT_FALSE(QFile::exists(ds.adminPasswordFile() + QStringLiteral(".new")));
        EXPECT_EQ(ds.serverAccess(), ServerAccess::NotSetUp);
    }

    QString storeFile;
    QString secretFile;
    {
        StoreSession ds;
        // After setup the connection uses KELBRA_ADMIN with the RDB$ADMIN role and a password of
        // at least 32 characters. Both the password file and the settings file are mode 0600.
        const MasterSetupResult r = setUpMaster(ds, address, kSysdba);
        EXPECT_EQ(r.login, QStringLiteral("KELBRA_ADMIN"));
        secretFile = r.passwordFile;
        EXPECT_EQ(modeOf(secretFile), mode_t(0600));
        EXPECT_EQ(modeOf(AppPaths::settingsFile()), mode_t(0600));
        EXPECT_EQ(ds.serverAccess(), ServerAccess::Administrator);
        EXPECT_FALSE(masterSetupWanted(ds));
        const db::ConnectParams p = ds.connectionParams();
        EXPECT_EQ(p.user, QStringLiteral("KELBRA_ADMIN"));
        EXPECT_GE(p.password.size(), 32);
        EXPECT_EQ(p.role, QStringLiteral("RDB$ADMIN"));

        ScriptedInteraction ui;
        StoreRegistry m(ds, ui);
        m.create();
        storeFile = userCreateDB(ds, m, ui, QStringLiteral("Склад"), 0, false);
        ASSERT_FALSE(storeFile.isEmpty()) << ui.texts().join(QLatin1Char('|')).toStdString();
    }
    // The password is trimmed because it is compared, and passed to isql, as bare text.
    const QString password = readAll(secretFile).trimmed();
    const QString ini = readAll(AppPaths::settingsFile());
    // Neither password is kept in the settings; the administrator's only in its own file.
    EXPECT_FALSE(ini.contains(kSysdba));
    EXPECT_FALSE(ini.contains(password));
    EXPECT_FALSE(ini.contains(QStringLiteral("SysdbaPassword")));

    const QString store = QStringLiteral("%1:%2").arg(address, storeFile);
    const QString registry = QStringLiteral("%1:%2/fb_util.ssm").arg(address, home.path());
    // The store and the registry made after setup are both owned by KELBRA_ADMIN. Both are checked
    // by logging in through isql with the password read from the file.
    EXPECT_EQ(ownerOf(store, QStringLiteral("KELBRA_ADMIN"), password, QStringLiteral("RDB$ADMIN")),
              QStringLiteral("KELBRA_ADMIN"));
    EXPECT_EQ(ownerOf(registry, QStringLiteral("KELBRA_ADMIN"), password, QStringLiteral("RDB$ADMIN")),
              QStringLiteral("KELBRA_ADMIN"));
    // The word once built into the program opens nothing.
    const IsqlRun old = isql(store, QStringLiteral("SYSDBA"), QStringLiteral("quillsand"),
                             QStringLiteral("select count(*) from users;"));
    // A login as SYSDBA with a password other than the server's fails, and isql's message mentions
    // the password.
    EXPECT_NE(old.code, 0);
    EXPECT_TRUE(old.output.contains(QStringLiteral("password"))) << old.output.toStdString();
    // An ordinary login of the server may list the stores but creates no database.
    const IsqlRun mk = isql(store, QStringLiteral("SYSDBA"), kSysdba,
                            QStringLiteral("create user SOMEONE password 'x1'; commit;"));
    ASSERT_EQ(mk.code, 0) << mk.output.toStdString();
    const IsqlRun list = isql(registry, QStringLiteral("SOMEONE"), QStringLiteral("x1"),
                              QStringLiteral("set heading off; select count(*) from databases;"));
    EXPECT_EQ(list.code, 0) << list.output.toStdString();
    EXPECT_EQ(list.output.trimmed(), QStringLiteral("1"));
    const IsqlRun change = isql(registry, QStringLiteral("SOMEONE"), QStringLiteral("x1"),
                                QStringLiteral("delete from databases; commit;"));
    EXPECT_NE(change.code, 0);
    EXPECT_TRUE(change.output.contains(QStringLiteral("no permission"))) << change.output.toStdString();
    // Here no database is named on the command line, because the CREATE DATABASE statement carries
    // its own target and credentials. The refused statement must leave no file and must print "no
    // permission".
    QProcess create;
    create.setProcessChannelMode(QProcess::MergedChannels);
    create.start(QStringLiteral("isql-fb"), {QStringLiteral("-q")});
    create.write(QStringLiteral("create database '%1:%2/elsewhere.fdb' user 'SOMEONE' password 'x1';\n")
                     .arg(address, home.path())
                     .toUtf8());
    create.closeWriteChannel();
    create.waitForFinished(60000);
    EXPECT_FALSE(QFile::exists(home.file(QStringLiteral("elsewhere.fdb"))));
    EXPECT_TRUE(QString::fromUtf8(create.readAll()).contains(QStringLiteral("no permission")));
}

// The settings of an older Master hold the SYSDBA password, so access is LegacySysdba and setup is
// still wanted. The store made in this state is owned by SYSDBA.
TEST(MasterSetup, AnOlderMasterOnSysdbaKeepsWorkingAndIsGivenItsStores) {
    test::FirebirdServer server(kSysdba);
    ASSERT_TRUE(server.started()) << server.error().toStdString();
    const QString port = QString::number(server.port());
    const QString address = QStringLiteral("localhost/%1").arg(port);
    test::TempHome home;
    writeIni(home.path(), {{QStringLiteral("Status/bStandalone"), 0},
                           {QStringLiteral("Status/bIsMaster"), 1},
                           {QStringLiteral("DB/MasterIP"), QStringLiteral("127.0.0.1")},
                           {QStringLiteral("DB/MasterPort"), port},
                           {QStringLiteral("Firebird/SysdbaPassword"), kSysdba},
                           {QStringLiteral("Version/CurrVersion"), StoreSession::getVersion()}});
    QString storeFile;
    {
        StoreSession ds;
        EXPECT_EQ(ds.serverAccess(), ServerAccess::LegacySysdba);
        EXPECT_TRUE(masterSetupWanted(ds)); // the program offers the setup
        ScriptedInteraction ui;
        StoreRegistry m(ds, ui);
        m.create();
        storeFile = userCreateDB(ds, m, ui, QStringLiteral("Старая"), 0, false);
        ASSERT_FALSE(storeFile.isEmpty()) << ui.texts().join(QLatin1Char('|')).toStdString();
    }
    const QString store = QStringLiteral("%1:%2").arg(address, storeFile);
    EXPECT_EQ(ownerOf(store, QStringLiteral("SYSDBA"), kSysdba, QString()), QStringLiteral("SYSDBA"));
    {
        // After the upgrade the program starts as before, offering the setup, which can wait.
        StoreSession ds;
        ScriptedInteraction ui;
        StoreStartup start(ds, ui);
        int offered = 0;
        // The offer comes once, with required false. Declining it by returning false still lets
        // startup reach Ready.
        start.offerServerSetup = [&](bool required) {
            ++offered;
            EXPECT_FALSE(required);
            return false;
        };
        start.logon = [] { return true; };
        ASSERT_EQ(start.run({}), StartResult::Ready) << ui.texts().join(QLatin1Char('|')).toStdString();
        EXPECT_EQ(offered, 1);
        ds.disconnect();
    }

    StoreSession ds;
    // Setup on the legacy Master drops the SYSDBA password from the settings
    // (forgotSysdbaPassword). It lists the store SYSDBA already had in r.stores and reports no
    // warnings.
    const MasterSetupResult r = setUpMaster(ds, address, kSysdba);
    EXPECT_TRUE(r.forgotSysdbaPassword);
    EXPECT_TRUE(r.warnings.isEmpty()) << r.warnings.join(QLatin1Char('|')).toStdString();
    EXPECT_TRUE(r.stores.contains(storeFile)) << r.stores.join(QLatin1Char('|')).toStdString();
    EXPECT_FALSE(readAll(AppPaths::settingsFile()).contains(kSysdba));
    EXPECT_EQ(ds.serverAccess(), ServerAccess::Administrator);
    // The administrator works on the store SYSDBA made, as the Master's program does.
    ScriptedInteraction ui;
    StoreRegistry m(ds, ui);
    m.create();
    ASSERT_EQ(m.loadStoreList().size(), 1);
    // The new administrator opens the store SYSDBA created and reads at least one row from USERS.
    ds.connect(ds.storeConnectionString(storeFile, QString()));
    db::ReadTransaction t(ds.dbMain());
    db::Query q(ds.dbMain(), t);
    q.setSql(QStringLiteral("SELECT COUNT(*) FROM USERS"));
    q.open();
    EXPECT_GE(q.value(0).toInt(), 1);
    q.close();
    t.commit();
    ds.disconnect();

    // Run again (from the store window, say): a new password, the old one opens nothing.
    const QString first = readAll(r.passwordFile).trimmed();
    // A second setup writes a new password into the same file, and the first password no longer
    // logs in. The store's owner stays SYSDBA, so the setup gives the administrator access without
    // changing ownership.
    setUpMaster(ds, address, kSysdba);
    const QString second = readAll(r.passwordFile).trimmed();
    EXPECT_NE(first, second);
    EXPECT_NE(
        isql(store, QStringLiteral("KELBRA_ADMIN"), first, QStringLiteral("select 1 from rdb$database;"))
            .code,
        0);
    EXPECT_EQ(ownerOf(store, QStringLiteral("KELBRA_ADMIN"), second, QStringLiteral("RDB$ADMIN")),
              QStringLiteral("SYSDBA"));
}
