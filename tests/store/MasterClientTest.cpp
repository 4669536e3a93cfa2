// Master and Client for real: a Firebird server on loopback holds the registry and the stores;
// the Master reaches them through localhost/<port>, a Client through the registry's server part.
#include "FirebirdServer.h"
#include "TestSupport.h"
#include "db/DbError.h"
#include "db/Query.h"
#include "db/Service.h"
#include "options/Options.h"
#include "startup/Startup.h"
#include "store/Backup.h"
#include "store/Maintenance.h"
#include "store/NewStore.h"
#include "store/StoreRegistry.h"
#include "store/StoreSession.h"
#include "store/StoredKeys.h"
#include "util/ErrorText.h"
#include "util/Errors.h"

#include <QDir>
#include <QFileInfo>
#include <QSettings>
#include <QTcpServer>
#include <gtest/gtest.h>
#include <sys/stat.h>

using namespace kelbra;
using kelbra::test::ScriptedInteraction;

namespace {
const QString kPassword = QStringLiteral("Mst'r-9x");

void writeIni(const QString &folder, const QVariantMap &values) {
    QSettings ini(folder + QStringLiteral("/kelbra.ini"), QSettings::IniFormat);
    for (auto it = values.begin(); it != values.end(); ++it)
        ini.setValue(it.key(), it.value());
}
} // namespace

// Test programs run at once (ctest -j) each start their own server: a port is used only by
// the holder of its lock, and a port some other program listens on is passed over.
TEST(PortLock, HeldPortsAreNeverHandedOutTwiceAndBusyOnesAreSkipped) {
    test::PortLock first;
    ASSERT_GT(first.port(), 0);
    int secondPort = 0;
    {
        test::PortLock second;
        ASSERT_GT(second.port(), 0);
        EXPECT_NE(second.port(), first.port());
        secondPort = second.port();
    }
    {
        // Let go with its holder: the same search (one program starts it at the same port)
        // hands it out again.
        test::PortLock again;
        EXPECT_EQ(again.port(), secondPort);
    }
    // Not locked, but some other program listens there: passed over.
    QTcpServer foreign;
    ASSERT_TRUE(foreign.listen(QHostAddress::LocalHost, quint16(secondPort)));
    test::PortLock third;
    EXPECT_GT(third.port(), 0);
    EXPECT_NE(third.port(), secondPort);
    EXPECT_NE(third.port(), first.port());
}

namespace {
// The settings of a Master serving its stores on the server at `port` (its Databases/ made by the
// first store's creation).
void writeMasterIni(const QString &home, const QString &port) {
    writeIni(home, {{QStringLiteral("Status/bStandalone"), 0},
                    {QStringLiteral("Status/bIsMaster"), 1},
                    {QStringLiteral("DB/MasterIP"), QStringLiteral("127.0.0.1")},
                    {QStringLiteral("DB/MasterPort"), port},
                    {QStringLiteral("Firebird/SysdbaPassword"), kPassword},
                    {QStringLiteral("Security/AdminGroup"), QStringLiteral("root")},
                    {QStringLiteral("Version/CurrVersion"), QStringLiteral("3.05")}});
}
} // namespace

TEST(MasterClient, StoresServedByTheMasterAreOpenedByAClient) {
    test::FirebirdServer server(kPassword);
    ASSERT_TRUE(server.started()) << server.error().toStdString();
    const QString port = QString::number(server.port());

    test::TempHome masterHome;
    writeMasterIni(masterHome.path(), port);
    QString storeFile;
    {
        StoreSession ds;
        ScriptedInteraction ui;
        StoreRegistry m(ds, ui);
        m.create(); // the registry is created on the server
        EXPECT_EQ(m.dbMaster().databaseName(),
                  QStringLiteral("127.0.0.1/%1:%2/fb_util.ssm").arg(port, masterHome.path()));
        EXPECT_TRUE(m.connected());
        ui.inputs.push_back(QStringLiteral("Склад"));
        storeFile = userCreateDB(ds, m, ui, QStringLiteral("Новая база данных"), 0);
        ASSERT_FALSE(storeFile.isEmpty()) << ui.texts().join(QLatin1Char('|')).toStdString();
        EXPECT_EQ(ui.log.back().caption, QStringLiteral("Создание"))
            << ui.texts().join(QLatin1Char('|')).toStdString();
        // The copies were made by the server's backup service; the server (here of this user)
        // wrote them by its own umask, the Master narrowed them to its administrators' group.
        const QString reserv = masterHome.file(QStringLiteral("Databases/Reserv/Kelbra1.gbk"));
        EXPECT_TRUE(QFileInfo::exists(reserv));
        struct stat st {};
        ASSERT_EQ(::stat(QFile::encodeName(reserv).constData(), &st), 0);
        EXPECT_EQ(st.st_mode & 07777, mode_t(0640)) << ui.texts().join(QLatin1Char('|')).toStdString();
        EXPECT_EQ(st.st_gid, gid_t(0)); // the group "root" of the settings
    }
    {
        StoreSession ds;
        ScriptedInteraction ui;
        StoreStartup start(ds, ui);
        start.logon = [] { return true; };
        ASSERT_EQ(start.run({}), StartResult::Ready) << ui.texts().join(QLatin1Char('|')).toStdString();
        EXPECT_EQ(ds.dbMain().databaseName(), QStringLiteral("localhost/%1:%2").arg(port, storeFile));
        // A module with an open connection refuses another start.
        EXPECT_THROW(start.run({}), KelbraError);
        closeAndBackup(ds, ui);
        EXPECT_TRUE(ui.log.empty()) << ui.texts().join(QLatin1Char('|')).toStdString();
    }
    const QDateTime reservTime =
        QFileInfo(masterHome.file(QStringLiteral("Databases/Reserv/Kelbra1.gbk"))).lastModified();

    // A Client on another computer: its own program folder, the Master's folder with the server part.
    test::TempHome clientHome;
    writeIni(clientHome.path(), {{QStringLiteral("Status/bStandalone"), 0},
                                 {QStringLiteral("DB/MasterDBPath"),
                                  QStringLiteral("127.0.0.1/%1:%2").arg(port, masterHome.path())},
                                 {QStringLiteral("Firebird/SysdbaPassword"), kPassword},
                                 {QStringLiteral("Version/CurrVersion"), QStringLiteral("3.05")}});
    {
        StoreSession ds;
        ScriptedInteraction ui;
        StoreStartup start(ds, ui);
        start.logon = [] { return true; };
        ASSERT_EQ(start.run({QStringLiteral("-dbcontrol")}), StartResult::Ready)
            << ui.texts().join(QLatin1Char('|')).toStdString();
        EXPECT_EQ(ds.dbMain().databaseName(), QStringLiteral("127.0.0.1/%1:%2").arg(port, storeFile));
        options::writeStoreOption(ds, QStringLiteral("DBVersion"), QStringLiteral("2.27"));
        closeAndBackup(ds, ui); // a Client makes no copies
    }
    EXPECT_EQ(QFileInfo(masterHome.file(QStringLiteral("Databases/Reserv/Kelbra1.gbk"))).lastModified(),
              reservTime);
    {
        StoreSession ds;
        ScriptedInteraction ui;
        StoreStartup start(ds, ui);
        EXPECT_EQ(start.run({}), StartResult::Ended);
        ASSERT_FALSE(ui.log.empty());
        EXPECT_TRUE(ui.log.front().text.startsWith(QStringLiteral("Несовместимая версия базы данных!")));
    }
    // A wrong password: the server refuses, and the password appears in no message.
    writeIni(clientHome.path(),
             {{QStringLiteral("Firebird/SysdbaPassword"), QStringLiteral("wrong-secret")}});
    {
        StoreSession ds;
        ScriptedInteraction ui;
        ui.inputs.push_back(std::nullopt);
        StoreStartup start(ds, ui);
        try {
            start.run({});
            ADD_FAILURE() << "the registry opened with a wrong password";
        } catch (const std::exception &e) {
            EXPECT_FALSE(QString::fromUtf8(e.what()).contains(QStringLiteral("wrong-secret")));
            EXPECT_TRUE(errorText(e).startsWith(
                QStringLiteral("Сервер базы данных не принял имя пользователя или пароль.")))
                << errorText(e).toStdString();
        }
        // A refused login is said as such, not taken for a wrong folder of the Master.
        EXPECT_TRUE(ui.log.empty()) << ui.texts().join(QLatin1Char('|')).toStdString();
        for (const auto &m : ui.log)
            EXPECT_FALSE(m.text.contains(QStringLiteral("wrong-secret")));
    }
}

// On the Master the engine's services run on its server: validation, sweep and the rebuild of
// a store the server serves.
TEST(MasterClient, MaintenanceRunsOnTheMastersServer) {
    test::FirebirdServer server(kPassword);
    ASSERT_TRUE(server.started()) << server.error().toStdString();
    const QString port = QString::number(server.port());
    test::TempHome home;
    writeMasterIni(home.path(), port);
    StoreSession ds;
    ScriptedInteraction ui;
    StoreRegistry m(ds, ui);
    m.create();
    const QString storeFile = userCreateDB(ds, m, ui, QStringLiteral("Склад"), 0, false);
    ASSERT_FALSE(storeFile.isEmpty()) << ui.texts().join(QLatin1Char('|')).toStdString();
    if (ds.dbMain().connected())
        ds.disconnect();
    const QString conn = QStringLiteral("localhost/%1:%2").arg(port, storeFile);
    const MaintenanceReport r = maintainStore(ds, conn);
    EXPECT_EQ(r.text(), QStringLiteral("Проверка: ошибок не найдено.\r\rОчистка выполнена."));
    const RebuildSizes sizes = rebuildStore(ds, storeFile);
    EXPECT_GT(sizes.after, 0);
    ds.connect(conn);
    EXPECT_EQ(ds.getTableFieldValueAsString(QStringLiteral("PARTS"), QStringLiteral("LNAM"), 0),
              QStringLiteral("Владелец"));
    ds.disconnect();
}

// The password and the data never cross the network in the clear: a server whose wire encryption
// is on is reached, one that has it disabled is refused, and the person is told why in Russian.
TEST(MasterClient, AServerIsReachedOnlyOverAnEncryptedWire) {
    test::TempHome home;
    const QString file = home.file(QStringLiteral("wire.fdb"));
    db::ConnectParams params;
    params.password = kPassword;
    {
        db::Attachment att;
        att.setParams(params);
        att.create(file, test::kCreateParams);
        att.disconnect();
    }
    for (const char *wireCrypt : {"Enabled", "Disabled"}) {
        SCOPED_TRACE(wireCrypt);
        test::FirebirdServer server(kPassword, QLatin1String(wireCrypt));
        ASSERT_TRUE(server.started()) << server.error().toStdString();
        db::Attachment att;
        const QString name = QStringLiteral("127.0.0.1/%1:%2").arg(server.port()).arg(file);
        EXPECT_TRUE(db::isServerName(name));
        if (QLatin1String(wireCrypt) == QLatin1String("Enabled")) {
            att.connect(name, params);
            db::Transaction tr(att);
            db::Query q(att, tr);
            q.setSql(QStringLiteral("SELECT RDB$GET_CONTEXT('SYSTEM', 'WIRE_ENCRYPTED') FROM RDB$DATABASE"));
            q.open();
            EXPECT_EQ(db::Query::toText(q.value(0)).trimmed(), QStringLiteral("TRUE"));
            q.close();
            tr.commit();
            att.disconnect();
            continue;
        }
        // Opening a database, creating one (nothing is made on the server) and a backup service.
        const QString created = home.file(QStringLiteral("created.fdb"));
        const QString copy = home.file(QStringLiteral("wire.gbk"));
        const std::pair<const char *, std::function<void()>> refused[] = {
            {"connect", [&] { att.connect(name, params); }},
            {"create",
             [&] {
                 db::Attachment creating;
                 creating.setParams(params);
                 creating.create(QStringLiteral("127.0.0.1/%1:%2").arg(server.port()).arg(created),
                                 test::kCreateParams);
             }},
            {"backup",
             [&] {
                 db::Service::backup(QStringLiteral("127.0.0.1/%1").arg(server.port()), params, file, copy);
             }},
        };
        for (const auto &[what, run] : refused) {
            try {
                run();
                ADD_FAILURE() << what << ": done over a wire without encryption";
            } catch (const db::DbError &e) {
                EXPECT_EQ(e.trouble(), db::DbError::Trouble::WireNotEncrypted)
                    << what << ": " << e.message().toStdString();
                EXPECT_TRUE(errorText(e).startsWith(
                    QStringLiteral("Сервер базы данных не принимает шифрованное соединение")))
                    << what << ": " << errorText(e).toStdString();
            }
        }
        EXPECT_FALSE(QFileInfo::exists(created));
        EXPECT_FALSE(QFileInfo::exists(copy));
    }
    // A path of this computer is opened by the embedded engine, never sent anywhere.
    EXPECT_FALSE(db::isServerName(file));
    EXPECT_FALSE(db::isServerName(QStringLiteral("C:\\Kelbra\\Databases\\Kelbra1.fdb")));
}

// What the engine says when another workstation holds the data, or when the server is gone,
// reaches the person in Russian first, with the engine's words after it.
TEST(MasterClient, ConflictsAndALostServerAreToldInRussian) {
    auto server = std::make_unique<test::FirebirdServer>(kPassword);
    ASSERT_TRUE(server->started()) << server->error().toStdString();
    const QString port = QString::number(server->port());
    test::TempHome home;
    writeMasterIni(home.path(), port);
    writeIni(home.path(), {{key::LockTimeout, 1}});
    QString storeFile;
    {
        StoreSession ds;
        ScriptedInteraction ui;
        StoreRegistry m(ds, ui);
        m.create();
        storeFile = userCreateDB(ds, m, ui, QStringLiteral("Склад"), 0, false);
        ASSERT_FALSE(storeFile.isEmpty()) << ui.texts().join(QLatin1Char('|')).toStdString();
        if (ds.dbMain().connected())
            ds.disconnect();
    }
    const QString conn = QStringLiteral("localhost/%1:%2").arg(port, storeFile);
    const auto shown = [](const std::function<void()> &write) {
        try {
            write();
        } catch (const db::DbError &e) {
            return errorText(e);
        }
        return QStringLiteral("(no error)");
    };
    StoreSession first, second;
    first.connect(conn);
    second.connect(conn);
    db::Transaction holding(first.dbMain());
    db::Query hold(first.dbMain(), holding);
    hold.setSql(QStringLiteral("UPDATE PARTS SET CITY='первое место' WHERE PRKEY=0"));
    hold.execute();
    const QString busy = shown([&] {
        db::Transaction tr(second.dbMain());
        db::Query q(second.dbMain(), tr);
        q.setSql(QStringLiteral("UPDATE PARTS SET CITY='второе место' WHERE PRKEY=0"));
        q.execute();
        tr.commit();
    });
    EXPECT_TRUE(busy.startsWith(QStringLiteral("Данные заняты или изменены другим рабочим местом. Ничего не "
                                               "сохранено")))
        << busy.toStdString();
    EXPECT_TRUE(busy.contains(QLatin1String("\r\r"))) << "the engine's words follow";
    holding.rollback();

    server.reset(); // the server stops under both connections
    const QString lost = shown([&] {
        db::Transaction tr(second.dbMain());
        db::Query q(second.dbMain(), tr);
        q.setSql(QStringLiteral("UPDATE PARTS SET CITY='после сервера' WHERE PRKEY=0"));
        q.execute();
        tr.commit();
    });
    EXPECT_TRUE(lost.startsWith(QStringLiteral("Нет связи с сервером базы данных"))) << lost.toStdString();
}
