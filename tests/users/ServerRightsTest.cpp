// The server as the boundary of a served store: users made through the users directory get server
// logins and grants, and isql-fb under each user's own login shows what the server lets through,
// whatever the screens would have offered. The Kelbra administrator of the Master's setup makes
// the store and the users.
#include "FirebirdServer.h"
#include "TestSupport.h"

#include "db/DbError.h"
#include "db/Query.h"
#include "db/Service.h"
#include "directories/DirectoryTable.h"
#include "options/Options.h"
#include "prices/Ordering.h"
#include "prices/PriceImport.h"
#include "prices/PriceSearch.h"
#include "spreadsheet/BuiltInSpreadsheet.h"
#include "spreadsheet/CalcSpreadsheet.h"
#include "spreadsheet/SpreadsheetProgram.h"
#include "startup/Startup.h"
#include "store/MasterSetup.h"
#include "store/NewStore.h"
#include "store/StoreOptions.h"
#include "store/StoreRegistry.h"
#include "store/StoreSession.h"
#include "store/StoredKeys.h"
#include "users/Logon.h"
#include "users/Permissions.h"
#include "users/ServerAccounts.h"
#include "users/UserDirectory.h"
#include "util/Cp1251.h"
#include "util/ErrorText.h"
#include "util/Errors.h"
#include "util/ParamString.h"
#include "util/SafeFile.h"

#include <QProcess>
#include <QSettings>
#include <gtest/gtest.h>

using namespace kelbra;
using kelbra::test::ScriptedInteraction;

// --- without a server ---

TEST(ServerLoginName, IsLatinUpperCaseAndUniqueOnTheServer) {
    const QStringList taken{QStringLiteral("IVAN"), QStringLiteral("IVAN_2"), QStringLiteral("USER_2")};
    const auto isTaken = [&](const QString &l) { return taken.contains(l); };
    const struct {
        const char *name;
        const char *login;
    } cases[] = {
        {"Пётр Щукин-Юрьев", "PETR_SHCHUKIN_YUREV"},
        {"Иван", "IVAN_3"},                  // IVAN and IVAN_2 are taken
        {" - ", "KELBRA_USER"},              // nothing left of the name
        {"Пользователь", "POLZOVATEL"},      // soft signs go
        {"1С бухгалтер", "U_1S_BUKHGALTER"}, // an identifier starts with a letter
        {"Admin", "ADMIN_2"},                // reserved words of the server's SQL are taken
        {"user", "USER_3"},
        {"Константинопольский Константин Константинович", "KONSTANTINOPOLSKIY_KONSTANTIN_K"},
    };
    for (const auto &c : cases) {
        const QString login = loginForUser(QString::fromUtf8(c.name), isTaken);
        EXPECT_EQ(login, QString::fromUtf8(c.login)) << c.name;
        EXPECT_LE(login.size(), 31);
    }
    // A suffix keeps within 31 characters.
    const QString longName(40, QLatin1Char('a'));
    EXPECT_EQ(loginForUser(longName, [](const QString &l) { return l == QString(31, QLatin1Char('A')); }),
              QString(29, QLatin1Char('A')) + QStringLiteral("_2"));
}

TEST(ServerRights, ReadFromAndWrittenToThePermissionString) {
    for (const Rights &rights : {Rights{}, Rights{Right::Prices}, Rights{Right::Ordering, Right::Users}}) {
        const QString data2 = permissionStringFor(rights);
        EXPECT_EQ(heldRights(data2, false), rights);
        EXPECT_EQ(heldRights(data2, true).size(), 8u); // an administrator holds all
    }
    // Only the command of a right counts; an empty DATA2 refuses nothing.
    EXPECT_EQ(heldRights(QString(), false).size(), 8u);
    const QString noNew =
        setParamValue(QString(), QStringLiteral("TfrmOperDetailInOrder2"), QStringLiteral("N"));
    EXPECT_EQ(heldRights(noNew, false).size(), 8u);
    EXPECT_EQ(rightFromName(QStringLiteral("owner")), Right::Owner);
    EXPECT_FALSE(rightFromName(QStringLiteral("Owner")));
}

// --- a served store ---

namespace {
const QString kSysdba = QStringLiteral("Rg'ht-7s");

struct UserSpec {
    const char *name;
    const char *password;
    Rights rights;
    bool administrator;
    const char *refused; // operation keys refused on top of the rights
};

// Everything the tests share: one server, the administrator's Master, one store, its users.
struct Served {
    std::unique_ptr<test::FirebirdServer> server;
    std::unique_ptr<test::TempHome> home;
    std::unique_ptr<StoreSession> ds; // the Kelbra administrator's session
    QString store;                    // connection string
    QMap<QString, QString> login;     // Kelbra user -> server login
    QMap<QString, QString> password;  // Kelbra user -> password
    QString fail;
};
Served *g = nullptr;

// Whether the server has the login (its security table, as the administrator sees it).
bool serverHasLogin(const QString &login) {
    db::Attachment att;
    db::ConnectParams sysdba;
    sysdba.password = kSysdba;
    att.connect(g->store, sysdba);
    db::ReadTransaction tr(att);
    db::Query q(att, tr);
    q.setSql(QStringLiteral("SELECT COUNT(*) FROM SEC$USERS WHERE SEC$USER_NAME=:L"));
    q.setParam(QStringLiteral("L"), login);
    q.open();
    const bool found = q.value(0).toInt() == 1;
    q.close();
    tr.commit();
    att.disconnect();
    return found;
}

QString address() {
    return QStringLiteral("127.0.0.1/%1").arg(g->server->port());
}

void writeIni(const QString &folder, const QVariantMap &values) {
    QSettings ini(folder + QStringLiteral("/kelbra.ini"), QSettings::IniFormat);
    for (auto it = values.begin(); it != values.end(); ++it)
        ini.setValue(it.key(), it.value());
}

void exec(const QString &sql) {
    g->ds->dbMain().executeImmediate(sql);
}

QString scalar(const QString &sql) {
    db::ReadTransaction tr(g->ds->dbMain());
    db::Query q(g->ds->dbMain(), tr);
    q.setSql(sql);
    q.open();
    return q.eof() ? QStringLiteral("<none>") : db::Query::toText(q.value(0));
}

// Saves a new user through the users directory as the screen does.
void addUser(UserDirectory &dir, const UserSpec &u) {
    dir.startAdd();
    dir.setValue(QStringLiteral("LNAM"), QString::fromUtf8(u.name));
    QString data2 = permissionStringFor(u.rights);
    for (const QString &k : QString::fromLatin1(u.refused).split(QLatin1Char(' '), Qt::SkipEmptyParts))
        data2 = setParamValue(data2, k, key::PermissionDenied);
    dir.setPermissions(loadPermissions(data2));
    dir.setValue(QStringLiteral("ISADMIN"), u.administrator ? 1 : 0);
    if (u.password)
        dir.setPassword(QString::fromUtf8(u.password));
    dir.save();
}

bool locateUser(UserDirectory &dir, const QString &name) {
    dir.select(false, QString());
    return dir.rows().locate(QStringLiteral("LNAM"), name);
}

// isql-fb under `login`: the statements, then a rollback, so that no case changes the store.
QString isql(const QString &login, const QString &password, const QString &sql) {
    QProcess p;
    p.setProcessChannelMode(QProcess::MergedChannels);
    p.start(QStringLiteral("isql-fb"),
            {QStringLiteral("-q"), QStringLiteral("-ch"), QStringLiteral("WIN1251"), QStringLiteral("-user"),
             login, QStringLiteral("-password"), password, g->store});
    p.write(toCp1251(sql + QStringLiteral(";\nROLLBACK;\nEXIT;\n")));
    p.closeWriteChannel();
    if (!p.waitForFinished(60000))
        return QStringLiteral("isql-fb did not end");
    return fromCp1251(p.readAll());
}

QString isqlAs(const QString &user, const QString &sql) {
    return isql(g->login.value(user), g->password.value(user), sql);
}

const UserSpec kUsers[] = {
    {"Прайсовик", "p-1", {Right::Prices}, false, ""},
    {"Оператор",
     "o-1",
     {Right::Ordering, Right::Requests, Right::Orders, Right::Partners, Right::Owner, Right::Options},
     false,
     ""},
    {"Заказчик", "z-1", {Right::Ordering}, false, ""},
    {"Партнерщик", "q-1", {Right::Partners}, false, ""},
    {"Заявочник", "r-1", {Right::Requests}, false, "TfrmOperDetailInOrder4"},
    {"Начальник", "n-1", {}, true, ""},
};
} // namespace

class ServedStore : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        g = new Served;
        g->server = std::make_unique<test::FirebirdServer>(kSysdba);
        if (!g->server->started()) {
            g->fail = g->server->error();
            return;
        }
        g->home = std::make_unique<test::TempHome>();
        writeIni(g->home->path(), {{QStringLiteral("Status/bStandalone"), 0},
                                   {QStringLiteral("Status/bIsMaster"), 1},
                                   {QStringLiteral("DB/MasterIP"), QStringLiteral("127.0.0.1")},
                                   {QStringLiteral("DB/MasterPort"), g->server->port()}});
        try {
            g->ds = std::make_unique<StoreSession>();
            setUpMaster(*g->ds, address(), kSysdba);
            ScriptedInteraction ui;
            g->store = address() + QLatin1Char(':') + g->home->file(QStringLiteral("Served.fdb"));
            createStoreDatabase(*g->ds, g->store, ui);
            g->ds->connect(g->store);
            exec(QStringLiteral("INSERT INTO PARTS (PRKEY, LNAM, TYP) VALUES (7, 'Поставщик', 1)"));
            exec(QStringLiteral("INSERT INTO PARTS (PRKEY, LNAM, TYP) VALUES (8, 'Другой', 1)"));
            exec(QStringLiteral("INSERT INTO PRICES (PRKEY, LSUPP, LNAM, CENA1) VALUES (1, 7, 'Бинт', 12)"));
            exec(QStringLiteral("INSERT INTO PRICES (PRKEY, LSUPP, LNAM, CENA1) VALUES (2, 8, 'Йод', 5)"));
            exec(QStringLiteral("INSERT INTO OPER (PRKEY, TYP, LPART, NUM) VALUES (100, 1, 7, '1')"));
            exec(QStringLiteral("INSERT INTO OPER (PRKEY, TYP, LPART, NUM) VALUES (101, 2, 7, '2')"));
            exec(QStringLiteral("INSERT INTO DETAIL (PRKEY, LKOP, LNAM, KOL) VALUES (1, 100, 'Бинт', 1)"));
            exec(QStringLiteral("INSERT INTO DETAIL (PRKEY, LKOP, LNAM, KOL) VALUES (2, 101, 'Бинт', 1)"));
            exec(QStringLiteral("SET GENERATOR PRICES_PRKEY_GEN TO 100"));
            exec(QStringLiteral("SET GENERATOR OPER_PRKEY_GEN TO 200"));
            exec(QStringLiteral("SET GENERATOR DETAIL_PRKEY_GEN TO 100"));
            UserDirectory dir(*g->ds);
            dir.select(false, QString());
            for (const UserSpec &u : kUsers) {
                addUser(dir, u);
                const QString name = QString::fromUtf8(u.name);
                g->login[name] =
                    scalar(QStringLiteral("SELECT TRIM(LOGIN) FROM USERS WHERE LNAM='%1'").arg(name));
                g->password[name] = QString::fromUtf8(u.password);
            }
            // A login of the server that is no user of this store.
            db::Service::addUser(address(), g->ds->connectionParams(), QStringLiteral("STRANGER"),
                                 QStringLiteral("s-1"));
        } catch (const std::exception &e) {
            g->fail = errorText(e);
        }
    }
    static void TearDownTestSuite() {
        if (g->ds)
            g->ds->disconnect();
        delete g;
        g = nullptr;
    }
    void SetUp() override { ASSERT_TRUE(g->fail.isEmpty()) << g->fail.toStdString(); }
};

TEST_F(ServedStore, UsersGetTheirLoginsAndTheStoreKeepsThem) {
    EXPECT_EQ(g->login.value(QStringLiteral("Прайсовик")), QStringLiteral("PRAYSOVIK"));
    EXPECT_EQ(g->login.value(QStringLiteral("Начальник")), QStringLiteral("NACHALNIK"));
    for (const QString &login : g->login)
        EXPECT_TRUE(serverHasLogin(login)) << login.toStdString();
    // A login the server has already, here one of no user of this store, is not taken.
    UserDirectory dir(*g->ds);
    dir.select(false, QString());
    addUser(dir, {"Stranger", "s-2", {}, false, ""});
    EXPECT_EQ(scalar(QStringLiteral("SELECT TRIM(LOGIN) FROM USERS WHERE LNAM='Stranger'")),
              QStringLiteral("STRANGER_2"));
    // The first user of a new store keeps no login: he is the administrator's own row.
    EXPECT_EQ(scalar(QStringLiteral("SELECT COALESCE(LOGIN, 'null') FROM USERS WHERE PRKEY=0")),
              QStringLiteral("null"));
    // The password a user logs on with is kept as the screen keeps it, too.
    EXPECT_TRUE(checkUserPassword(QStringLiteral("p-1"),
                                  scalar(QStringLiteral("SELECT PASSW FROM USERS WHERE LOGIN='PRAYSOVIK'"))));
}

namespace {
struct RightsCase {
    const char *user; // Kelbra user; "STRANGER": a login without a USERS row
    const char *sql;
    const char *refusal; // empty: the statement passes
};
} // namespace

TEST_F(ServedStore, TheServerRefusesWhatTheRightsDoNotAllow) {
    const char *noInsertPrices = "no permission for INSERT access to TABLE PRICES";
    const RightsCase cases[] = {
        // prices: a table of one right, by grants
        {"Прайсовик", "INSERT INTO PRICES (PRKEY, LSUPP, LNAM) VALUES (GEN_ID(PRICES_PRKEY_GEN, 1), 7, 'x')",
         ""},
        {"Прайсовик", "DELETE FROM PRICES WHERE LSUPP=7", ""},
        {"Прайсовик", "DELETE FROM PRICE_LISTS_PREVIOUS", ""},
        {"Оператор", "INSERT INTO PRICES (PRKEY, LSUPP, LNAM) VALUES (GEN_ID(PRICES_PRKEY_GEN, 1), 7, 'x')",
         noInsertPrices},
        {"Оператор", "DELETE FROM PRICES WHERE LSUPP=7", "no permission for DELETE access to TABLE PRICES"},
        {"Оператор", "UPDATE PRICES SET CENA1=1", "no permission for UPDATE access to COLUMN PRICES.CENA1"},
        {"Заказчик", "UPDATE PRICES SET ZAKAZ=2 WHERE PRKEY=1", ""}, // the order marks of ordering
        {"Партнерщик", "UPDATE PRICES SET ZAKAZ=2 WHERE PRKEY=1",
         "no permission for UPDATE access to TABLE PRICES"},
        // users: his own parameter strings only
        {"Оператор", "UPDATE USERS SET DATA1='a', ETC='b' WHERE LOGIN=CURRENT_USER", ""},
        {"Оператор", "UPDATE USERS SET DATA1='a' WHERE PRKEY=0", "Нет права на изменение пользователей"},
        {"Оператор", "UPDATE USERS SET DATA2='' WHERE LOGIN=CURRENT_USER",
         "no permission for UPDATE access to COLUMN USERS.DATA2"},
        {"Оператор", "DELETE FROM USERS WHERE PRKEY=0", "no permission for DELETE access to TABLE USERS"},
        {"Начальник", "UPDATE USERS SET DATA1='a' WHERE PRKEY=0", ""},
        // documents: orders by ordering, the orders' editor or a request's ordering
        {"Прайсовик", "INSERT INTO OPER (PRKEY, TYP) VALUES (GEN_ID(OPER_PRKEY_GEN, 1), 1)",
         "no permission for INSERT access to TABLE OPER"},
        {"Заказчик", "INSERT INTO OPER (PRKEY, TYP) VALUES (GEN_ID(OPER_PRKEY_GEN, 1), 1)", ""},
        {"Заказчик", "INSERT INTO DETAIL (PRKEY, LKOP, KOL) VALUES (GEN_ID(DETAIL_PRKEY_GEN, 1), 100, 1)",
         ""},
        {"Заказчик", "INSERT INTO OPER (PRKEY, TYP) VALUES (GEN_ID(OPER_PRKEY_GEN, 1), 2)",
         "Нет права на изменение заявок"},
        {"Заказчик", "UPDATE DETAIL SET KOL=3 WHERE LKOP=101", "Нет права на изменение заявок"},
        {"Заказчик", "DELETE FROM OPER WHERE PRKEY=100", "Нет права на изменение заказов"},
        {"Оператор", "DELETE FROM OPER WHERE PRKEY=100", ""},
        {"Заявочник", "UPDATE DETAIL SET KOL=3 WHERE LKOP=101", ""},
        {"Заявочник", "DELETE FROM OPER WHERE PRKEY=101", "Нет права на изменение заявок"}, // code 4 refused
        // partners and the owner's card share PARTS
        {"Партнерщик",
         "INSERT INTO PARTS (PRKEY, LNAM, TYP) VALUES (GEN_ID(PARTS_PRKEY_GEN, 1) + 50, 'П', 1)", ""},
        {"Партнерщик", "UPDATE PARTS SET CITY='Тула' WHERE PRKEY=7", ""},
        {"Партнерщик", "UPDATE PARTS SET CITY='Тула' WHERE PRKEY=0",
         "Нет права на изменение карточки владельца"},
        {"Партнерщик", "UPDATE PARTS SET ETC='x' WHERE PRKEY=0", "Нет права на изменение настроек"},
        {"Оператор", "UPDATE PARTS SET CITY='Тула' WHERE PRKEY=0", ""},
        {"Оператор", "UPDATE PARTS SET ETC='x' WHERE PRKEY=0", ""},
        {"Заказчик", "UPDATE PARTS SET ETC='x' WHERE PRKEY=7", "Нет права на изменение прайс-листов"},
        {"Заказчик", "UPDATE PARTS SET CITY='Тула' WHERE PRKEY=7",
         "no permission for UPDATE access to COLUMN PARTS.CITY"},
        {"Прайсовик", "DELETE FROM PARTS WHERE PRKEY=8", "no permission for DELETE access to TABLE PARTS"},
        // a login that is no user of this store
        {"STRANGER", "SELECT COUNT(*) FROM PRICES", "no permission for SELECT access to TABLE PRICES"},
        {"STRANGER", "SELECT COUNT(*) FROM USERS", "no permission for SELECT access to TABLE USERS"},
    };
    for (const RightsCase &c : cases) {
        const QString user = QString::fromUtf8(c.user);
        const QString out = user == QLatin1String("STRANGER")
                                ? isql(user, QStringLiteral("s-1"), QString::fromUtf8(c.sql))
                                : isqlAs(user, QString::fromUtf8(c.sql));
        const QString refusal = QString::fromUtf8(c.refusal);
        if (refusal.isEmpty())
            EXPECT_FALSE(out.contains(QLatin1String("Statement failed"))) << c.user << ": " << c.sql << "\n"
                                                                          << out.toStdString();
        else
            EXPECT_TRUE(out.contains(refusal)) << c.user << ": " << c.sql << "\n" << out.toStdString();
    }
}

// Every user reads what the screens show him: every table, and the keys the screens take.
TEST_F(ServedStore, EveryUserReadsTheStore) {
    const QString reads = QStringLiteral(
        "SELECT (SELECT COUNT(*) FROM PRICES) + (SELECT COUNT(*) FROM PARTS) + (SELECT COUNT(*) FROM OPER) + "
        "(SELECT COUNT(*) FROM DETAIL) + (SELECT COUNT(*) FROM HISTORY) + (SELECT COUNT(*) FROM USERS) + "
        "(SELECT COUNT(*) FROM PRICES_CHANGES) + (SELECT COUNT(*) FROM PRICE_LISTS_PREVIOUS) + "
        "(SELECT COUNT(*) FROM PRICE_IMPORTS_UNCONFIRMED) AS ROWS_SEEN, GEN_ID(USERS_PRKEY_GEN, 0) AS K "
        "FROM RDB$DATABASE");
    for (const UserSpec &u : kUsers) {
        const QString out = isqlAs(QString::fromUtf8(u.name), reads);
        EXPECT_TRUE(out.contains(QLatin1String("ROWS_SEEN"))) << u.name << "\n" << out.toStdString();
        EXPECT_FALSE(out.contains(QLatin1String("Statement failed"))) << u.name << "\n" << out.toStdString();
    }
}

namespace {
// A session of the Kelbra user `name` under his own login, as a Client's logon makes it.
std::unique_ptr<StoreSession> sessionOf(const QString &name) {
    auto s = std::make_unique<StoreSession>();
    s->setServerLogin(g->login.value(name), g->password.value(name));
    s->connect(g->store);
    s->UserID = scalar(QStringLiteral("SELECT PRKEY FROM USERS WHERE LNAM='%1'").arg(name)).toInt();
    return s;
}

QString failure(const std::function<void()> &f) {
    try {
        f();
    } catch (const std::exception &e) {
        return errorText(e);
    }
    return QString();
}
} // namespace

// What the screens do with a right works under the user's own login; what they would not offer
// is refused with the right's Russian text.
TEST_F(ServedStore, TheUseCasesOfARightWorkUnderTheUsersOwnLogin) {
    ScriptedInteraction ui;
    {
        auto s = sessionOf(QStringLiteral("Заказчик"));
        const std::optional<PriceRow> row = priceRowByKey(*s, 1);
        ASSERT_TRUE(row);
        const std::optional<OrderResult> ordered = orderPriceRow(*s, ui, *row, QStringLiteral("2"));
        ASSERT_TRUE(ordered) << ui.texts().join(QLatin1Char('|')).toStdString();
        EXPECT_EQ(scalar(QStringLiteral("SELECT SUM(KOL) FROM DETAIL D JOIN OPER O ON O.PRKEY=D.LKOP "
                                        "WHERE O.TYP=1 AND D.LNAM='Бинт'")),
                  QStringLiteral("3"));
        // Every user keeps his own settings.
        s->setUserParamString(QStringLiteral("a=1\x01"));
        s->saveUserParamString();
        options::writeUserOption(*s, QStringLiteral("Pane.Width"), QStringLiteral("5"));
        // The owner's card is not his.
        EXPECT_TRUE(failure([&] {
                        PartnerCardRow card(*s);
                        card.open(0);
                        card.row().setValue(QStringLiteral("CITY"), QStringLiteral("Орел"));
                        card.save();
                    }).contains(QLatin1String("no permission")));
        s->disconnect();
    }
    {
        auto s = sessionOf(QStringLiteral("Прайсовик"));
        deleteSupplierPrices(*s, 8);
        EXPECT_EQ(scalar(QStringLiteral("SELECT COUNT(*) FROM PRICES WHERE LSUPP=8")), QStringLiteral("0"));
        // The import as "Импортировать" runs it: mapping, rows, previous list, counters, date.
        const QString file = g->home->file(QStringLiteral("list.xlsx"));
        test::writeXlsx(
            file,
            {{1, 1, QStringLiteral("Вата")}, {1, 2, 3.5}, {2, 1, QStringLiteral("Пластырь")}, {2, 2, 7.0}});
        ImportRequest req;
        req.CodeFirm = 8;
        req.ExcelFile = file;
        req.Mapping.setPageCount(1);
        req.Mapping.NumberList = QStringLiteral("1");
        req.Mapping.setCell(1, mrName, QStringLiteral("A"));
        req.Mapping.setCell(1, mrPrice, QStringLiteral("B"));
        req.Mapping.DiscountPercent = QStringLiteral("0");
        req.Discount = storedDiscount(req.Mapping);
        std::unique_ptr<BuiltInSpreadsheet> excel;
        ASSERT_TRUE(BuiltInSpreadsheet::createAndConnect(nullptr, excel));
        EXPECT_EQ(importPriceFile(*s, ui, req, chosenDriver(excel.get(), nullptr), nullptr).iRealRow, 2);
        EXPECT_EQ(scalar(QStringLiteral("SELECT LIST(LNAM, ',') FROM (SELECT LNAM FROM PRICES WHERE LSUPP=8 "
                                        "ORDER BY LNAM)")),
                  QStringLiteral("Вата,Пластырь"));
        s->disconnect();
    }
    {
        auto s = sessionOf(QStringLiteral("Партнерщик"));
        PartnerDirectory dir(*s);
        dir.select(false, QString());
        dir.startAdd();
        dir.setValue(QStringLiteral("LNAM"), QStringLiteral("Новый поставщик"));
        dir.save();
        EXPECT_EQ(scalar(QStringLiteral("SELECT COUNT(*) FROM PARTS WHERE LNAM='Новый поставщик'")),
                  QStringLiteral("1"));
        EXPECT_TRUE(failure([&] {
                        options::writeStoreOption(*s, QStringLiteral("StoreCapt"), QStringLiteral("x"));
                    }).contains(QStringLiteral("Нет права на изменение настроек")));
        s->disconnect();
    }
    {
        auto s = sessionOf(QStringLiteral("Оператор"));
        options::writeStoreOption(*s, QStringLiteral("StoreCapt"), QStringLiteral("Склад"));
        EXPECT_EQ(options::readStoreOption(*s, QStringLiteral("StoreCapt")), QStringLiteral("Склад"));
        s->disconnect();
    }
}

// The directory keeps the row and the server together; in the order of the steps.
TEST_F(ServedStore, PasswordRightsAndDeletionReachTheServer) {
    const QString name = QStringLiteral("Временный");
    UserDirectory dir(*g->ds);
    dir.select(false, QString());
    addUser(dir, {"Временный", "t-1", {Right::Prices}, false, ""});
    const QString login = scalar(QStringLiteral("SELECT TRIM(LOGIN) FROM USERS WHERE LNAM='%1'").arg(name));
    EXPECT_EQ(login, QStringLiteral("VREMENNYY"));
    EXPECT_TRUE(serverHasLogin(login));
    const QString insertPrice = QStringLiteral(
        "INSERT INTO PRICES (PRKEY, LSUPP, LNAM) VALUES (GEN_ID(PRICES_PRKEY_GEN, 1), 7, 'x')");
    const QString newOrder =
        QStringLiteral("INSERT INTO OPER (PRKEY, TYP) VALUES (GEN_ID(OPER_PRKEY_GEN, 1), 1)");
    EXPECT_FALSE(isql(login, QStringLiteral("t-1"), insertPrice).contains(QLatin1String("Statement failed")));

    // A new password: the old one is refused by the server.
    ASSERT_TRUE(locateUser(dir, name));
    dir.startEdit();
    dir.setPassword(QStringLiteral("t-2"));
    dir.save();
    EXPECT_TRUE(isql(login, QStringLiteral("t-1"), insertPrice).contains(QLatin1String("password")));
    EXPECT_FALSE(isql(login, QStringLiteral("t-2"), insertPrice).contains(QLatin1String("Statement failed")));

    // New rights: the grants follow at once.
    ASSERT_TRUE(locateUser(dir, name));
    dir.startEdit();
    dir.setPermissions(loadPermissions(permissionStringFor({Right::Orders})));
    dir.save();
    EXPECT_TRUE(isql(login, QStringLiteral("t-2"), insertPrice).contains(QLatin1String("no permission")));
    EXPECT_FALSE(isql(login, QStringLiteral("t-2"), newOrder).contains(QLatin1String("Statement failed")));

    // A user of the store from before it was served has no login: his first password makes it.
    exec(QStringLiteral("INSERT INTO USERS (PRKEY, LNAM, ISADMIN, DATA2) VALUES (90, 'Old', 0, '%1')")
             .arg(permissionStringFor({Right::Prices})));
    {
        UserDirectory old(*g->ds); // as the screen, with the row's own permissions
        ASSERT_TRUE(locateUser(old, QStringLiteral("Old")));
        old.startEdit();
        old.setValue(QStringLiteral("LNAM"), QStringLiteral("Old man"));
        old.save(); // no password typed: nothing to make a login with, nothing asked
        EXPECT_EQ(scalar(QStringLiteral("SELECT COALESCE(LOGIN, 'null') FROM USERS WHERE PRKEY=90")),
                  QStringLiteral("null"));
        ASSERT_TRUE(locateUser(old, QStringLiteral("Old man")));
        old.startEdit();
        old.setPassword(QStringLiteral("o-9"));
        old.save();
    }
    EXPECT_EQ(scalar(QStringLiteral("SELECT LOGIN FROM USERS WHERE PRKEY=90")), QStringLiteral("OLD_MAN"));
    const QString oldMan = isql(QStringLiteral("OLD_MAN"), QStringLiteral("o-9"), insertPrice);
    EXPECT_FALSE(oldMan.contains(QLatin1String("failed"))) << oldMan.toStdString();

    // Deleted: the login is gone from the server.
    ASSERT_TRUE(locateUser(dir, name));
    dir.removeCurrent();
    EXPECT_FALSE(serverHasLogin(login));
    EXPECT_EQ(scalar(QStringLiteral("SELECT COUNT(*) FROM USERS WHERE LNAM='%1'").arg(name)),
              QStringLiteral("0"));
}

// Nothing half done: a user the server does not take leaves no row, and no login stays behind
// a row that was not saved.
TEST_F(ServedStore, ARefusedUserLeavesNeitherRowNorLogin) {
    const QString count = QStringLiteral("SELECT COUNT(*) FROM USERS");
    const QString before = scalar(count);
    {
        // A new user on a served store needs the password he logs on with.
        UserDirectory dir(*g->ds);
        dir.select(false, QString());
        EXPECT_EQ(failure([&] {
                      addUser(dir, {"Безпароля", nullptr, {Right::Prices}, false, ""});
                  }),
                  QStringLiteral("Укажите пароль пользователя: с ним он входит на сервер."));
        EXPECT_TRUE(dir.editing()); // the card keeps what was typed
        dir.cancel();
    }
    {
        // A Kelbra administrator without the server's administrator role: the store takes his
        // row, the server refuses the login, and nothing stays.
        auto s = sessionOf(QStringLiteral("Начальник"));
        UserDirectory dir(*s);
        dir.select(false, QString());
        const QString refusal = failure([&] {
            addUser(dir, {"Самозванец", "x-1", {Right::Prices}, false, ""});
        });
        EXPECT_TRUE(refusal.startsWith(QStringLiteral("Сервер отказал: вход SAMOZVANETS не создан.")))
            << refusal.toStdString();
        dir.cancel();
        s->disconnect();
    }
    EXPECT_EQ(scalar(count), before);
    EXPECT_FALSE(serverHasLogin(QStringLiteral("SAMOZVANETS")));
}

// The tool adds users and sets their rights as the screen does.
TEST_F(ServedStore, TheToolAddsAUserAndSetsHisRights) {
    const auto cli = [](const QStringList &args, const QByteArray &input = {}) {
        QProcess p;
        p.start(qEnvironmentVariable("KELBRA_CLI"),
                QStringList{QStringLiteral("--home"), g->home->path()} + args);
        p.write(input);
        p.closeWriteChannel();
        EXPECT_TRUE(p.waitForFinished(120000));
        return std::make_tuple(p.exitCode(), QString::fromUtf8(p.readAllStandardOutput()),
                               QString::fromUtf8(p.readAllStandardError()));
    };
    const auto [code, out, err] =
        cli({QStringLiteral("user"), QStringLiteral("--db"), g->store, QStringLiteral("add"),
             QStringLiteral("Кассир"), QStringLiteral("--password-stdin"), QStringLiteral("--right"),
             QStringLiteral("prices")},
            "c-1\n");
    ASSERT_EQ(code, 0) << err.toStdString();
    EXPECT_EQ(out, QStringLiteral("KASSIR\n"));
    const QString insertPrice = QStringLiteral(
        "INSERT INTO PRICES (PRKEY, LSUPP, LNAM) VALUES (GEN_ID(PRICES_PRKEY_GEN, 1), 7, 'x')");
    EXPECT_FALSE(
        isql(QStringLiteral("KASSIR"), QStringLiteral("c-1"), insertPrice).contains(QLatin1String("failed")));

    const auto [code2, out2, err2] =
        cli({QStringLiteral("user"), QStringLiteral("--db"), g->store, QStringLiteral("rights"),
             QStringLiteral("Кассир"), QStringLiteral("orders")});
    ASSERT_EQ(code2, 0) << err2.toStdString();
    EXPECT_TRUE(isql(QStringLiteral("KASSIR"), QStringLiteral("c-1"), insertPrice)
                    .contains(QLatin1String("no permission")));

    const auto [code3, out3, err3] =
        cli({QStringLiteral("user"), QStringLiteral("--db"), g->store, QStringLiteral("rights"),
             QStringLiteral("Кассир"), QStringLiteral("money")});
    EXPECT_EQ(code3, 1);
    EXPECT_TRUE(err3.startsWith(QStringLiteral("Неизвестное право: money."))) << err3.toStdString();
}

// Embedded: the same directory and tool make no login and ask no server.
TEST(EmbeddedStore, UsersHaveNoLoginsAndTheToolPrintsNone) {
    test::TempHome home;
    const QString file = home.file(QStringLiteral("Local.fdb"));
    QProcess p;
    p.start(qEnvironmentVariable("KELBRA_CLI"),
            {QStringLiteral("--home"), home.path(), QStringLiteral("new-store"), file});
    ASSERT_TRUE(p.waitForFinished(120000));
    ASSERT_EQ(p.exitCode(), 0) << p.readAllStandardError().toStdString();
    p.start(qEnvironmentVariable("KELBRA_CLI"),
            {QStringLiteral("--home"), home.path(), QStringLiteral("user"), QStringLiteral("--db"), file,
             QStringLiteral("add"), QStringLiteral("Кассир"), QStringLiteral("--password-stdin"),
             QStringLiteral("--right"), QStringLiteral("orders")});
    p.write("c-1\n");
    p.closeWriteChannel();
    ASSERT_TRUE(p.waitForFinished(120000));
    ASSERT_EQ(p.exitCode(), 0) << p.readAllStandardError().toStdString();
    EXPECT_EQ(p.readAllStandardOutput(), QByteArray());

    StoreSession ds;
    ds.connect(file);
    {
        UserDirectory dir(ds);
        dir.select(false, QString());
        addUser(dir, {"Склад", nullptr, {Right::Prices}, false, ""}); // no password: allowed here
    }
    db::ReadTransaction tr(ds.dbMain());
    db::Query q(ds.dbMain(), tr);
    q.setSql(QStringLiteral("SELECT LNAM, LOGIN, PASSW, DATA2 FROM USERS WHERE PRKEY > 0 ORDER BY PRKEY"));
    q.open();
    ASSERT_FALSE(q.eof());
    EXPECT_EQ(q.asString(QStringLiteral("LNAM")), QStringLiteral("Кассир"));
    EXPECT_TRUE(q.value(QStringLiteral("LOGIN")).isNull());
    EXPECT_TRUE(checkUserPassword(QStringLiteral("c-1"), q.asString(QStringLiteral("PASSW"))));
    EXPECT_EQ(heldRights(q.asString(QStringLiteral("DATA2")), false), Rights{Right::Orders});
    q.next();
    ASSERT_FALSE(q.eof());
    EXPECT_TRUE(q.value(QStringLiteral("LOGIN")).isNull());
    q.close();
    tr.commit();
    ds.disconnect();
}

// A Client's start: the server's logon names the store's user; the Client's settings hold no
// password of any kind, and a login of the server that is no user of the store gets nothing.
TEST_F(ServedStore, AClientStartsAsItsUsersOwnServerLogin) {
    const QString storeFile = g->home->file(QStringLiteral("Served.fdb"));
    const QString adminSecret = readSecretFile(g->ds->adminPasswordFile());
    {
        ScriptedInteraction ui;
        StoreRegistry m(*g->ds, ui);
        m.create();
        if (m.loadStoreList().isEmpty())
            m.registerDB(storeFile, QStringLiteral("Склад"));
    }
    const QString userKey = scalar(QStringLiteral("SELECT PRKEY FROM USERS WHERE LNAM='Заказчик'"));
    const QString login = g->login.value(QStringLiteral("Заказчик"));
    const QString masterFolder = g->home->path();

    test::TempHome client; // another computer's program folder
    writeIni(client.path(), {{QStringLiteral("Status/bStandalone"), 0},
                             {QStringLiteral("DB/MasterDBPath"), address() + QLatin1Char(':') + masterFolder},
                             {QStringLiteral("Version/CurrVersion"), StoreSession::getVersion()}});
    {
        StoreSession ds;
        ScriptedInteraction ui;
        StoreStartup start(ds, ui);
        int asked = 0;
        start.askServerLogin = [&] {
            ++asked;
            EXPECT_THROW(logOnToServer(ds, login, QStringLiteral("guess")), UserError);
            EXPECT_EQ(ds.serverAccess(), ServerAccess::NotSetUp);
            logOnToServer(ds, login.toLower(), QStringLiteral("z-1"));
            return true;
        };
        start.logon = [&] { return UserLogon(ds, ui).logon(nullptr); };
        ASSERT_EQ(start.run({}), StartResult::Ready) << ui.texts().join(QLatin1Char('|')).toStdString();
        EXPECT_EQ(asked, 1);
        EXPECT_EQ(QString::number(ds.UserID), userKey);
        EXPECT_EQ(ds.dbMain().databaseName(), address() + QLatin1Char(':') + storeFile);
        ds.disconnect();
    }
    QFile ini(client.file(QStringLiteral("kelbra.ini")));
    ASSERT_TRUE(ini.open(QIODevice::ReadOnly));
    const QString text = QString::fromUtf8(ini.readAll());
    for (const QString &secret : {QStringLiteral("z-1"), kSysdba, adminSecret})
        EXPECT_FALSE(text.contains(secret));
    EXPECT_FALSE(text.contains(QStringLiteral("Password"), Qt::CaseInsensitive)) << text.toStdString();
    {
        StoreSession ds;
        ScriptedInteraction ui;
        StoreStartup start(ds, ui);
        start.askServerLogin = [&] {
            logOnToServer(ds, QStringLiteral("STRANGER"), QStringLiteral("s-1"));
            return true;
        };
        start.logon = [&] { return UserLogon(ds, ui).logon(nullptr); };
        EXPECT_EQ(start.run({}), StartResult::Ended);
        EXPECT_TRUE(ui.texts().join(QLatin1Char('|')).contains(QStringLiteral("не зарегистрирован")))
            << ui.texts().join(QLatin1Char('|')).toStdString();
        EXPECT_EQ(ds.UserID, 0);
    }
}
