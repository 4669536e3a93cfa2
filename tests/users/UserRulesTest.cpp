// The users directory's rules without its screen: the refusals with their texts, the
// administrator flag that follows the permission editor, and a USERS row completed before it
// is posted to a real store.
#include "users/UserRules.h"
#include "TestSupport.h"
#include "db/Dataset.h"
#include "directories/Directories.h"
#include "store/NewStore.h"
#include "store/StoreSession.h"
#include "store/StoredKeys.h"
#include "users/Permissions.h"
#include "users/UserDirectory.h"
#include "util/ErrorText.h"
#include "util/Errors.h"
#include "util/ParamString.h"

#include <functional>
#include <gtest/gtest.h>

using namespace kelbra;

namespace {

// The text of the UserError `f` raises; empty when it passes.
QString refusal(const std::function<void()> &f) {
    // Only UserError is caught here, so any other exception escapes and fails the test. A call
    // that returns normally gives an empty string, which the table below reads as allowed.
    try {
        f();
    } catch (const UserError &e) {
        return e.message();
    }
    return QString();
}

TEST(UserRules, RefusalsOfNamesHidingAndPasswordEntries) {
    // The expected texts are compared exactly, so every character must match what the rules raise,
    // the carriage return inside the mismatch text included.
    const QString noName = QStringLiteral("Укажите имя пользовтеля!");
    const QString admin = QStringLiteral("Администратора скрыть нельзя.");
    const QString mismatch = QStringLiteral("Пароли не совпадают.\rПовторите ввод");
    const struct {
        const char *what;
        std::function<void()> check;
        QString refused; // empty: allowed
    } cases[] = {
        {"empty name", [] { checkUserName(QString()); }, noName},
        {"blank name", [] { checkUserName(QStringLiteral("   ")); }, noName},
        {"tab and line break", [] { checkUserName(QStringLiteral("\t\r\n")); }, noName},
        {"name", [] { checkUserName(QStringLiteral("Оператор")); }, {}},
        {"name in blanks", [] { checkUserName(QStringLiteral(" Кассир ")); }, {}},
        {"hide administrator", [] { checkUserHide(true, true); }, admin},
        {"hide plain user", [] { checkUserHide(true, false); }, {}},
        {"restore administrator", [] { checkUserHide(false, true); }, {}},
        {"same password", [] { checkPasswordEntry(QStringLiteral("тайна"), QStringLiteral("тайна")); }, {}},
        {"two empty entries", [] { checkPasswordEntry(QString(), QString()); }, {}},
        {"case differs", [] { checkPasswordEntry(QStringLiteral("тайна"), QStringLiteral("Тайна")); },
         mismatch},
        {"trailing blank", [] { checkPasswordEntry(QStringLiteral("abc"), QStringLiteral("abc ")); },
         mismatch},
        {"confirmation only", [] { checkPasswordEntry(QString(), QStringLiteral("abc")); }, mismatch},
    };
    // Each case runs on its own, and a failing one is labelled by its what text. The table fixes
    // these rules: a name of only blanks, tabs or line breaks is refused, while blanks around a
    // real name are not. Only hiding an administrator is refused. The two password entries must
    // match exactly, so case and a trailing blank count, and two empty entries pass.
    for (const auto &c : cases)
        EXPECT_EQ(refusal(c.check), c.refused) << c.what;
}

// The users directory's command is the entry whose KeyPrefix is key::PermissionUsers, with Code 1.
// For it, administratorFlagFor must give 1 when allowed and 0 when not. For every other permission
// it must give nothing, whatever its Allowed.
TEST(UserRules, OnlyTheUsersDirectoryCommandCarriesTheAdministratorFlag) {
    // p is taken by value, so setting Allowed below leaves the loaded list untouched.
    for (UserPermission p : loadPermissions(QString())) {
        const bool users = permissionTable()[p.Entry].KeyPrefix == key::PermissionUsers && p.Code == 1;
        for (bool allowed : {true, false}) {
            p.Allowed = allowed;
            const std::optional<int> flag = administratorFlagFor(p);
            if (users) {
                EXPECT_EQ(flag, std::optional<int>(allowed ? 1 : 0)) << p.key().toStdString();
            } else {
                EXPECT_FALSE(flag.has_value()) << p.key().toStdString();
            }
        }
    }
    // An operation code of the users' entry is not its command.
    UserPermission operation = loadPermissions(QString()).constFirst();
    // Only Entry and Code are changed on the copied first permission, so Code 2 alone separates it
    // from the command. If several entries had the users prefix, the loop would keep the last one.
    for (int i = 0; i < permissionTable().size(); ++i)
        if (permissionTable()[i].KeyPrefix == key::PermissionUsers)
            operation.Entry = i;
    operation.Code = 2;
    EXPECT_FALSE(administratorFlagFor(operation).has_value());

    // Only the value 1 counts as administrator; 2 is not treated as true.
    EXPECT_TRUE(isAdministrator(1));
    EXPECT_FALSE(isAdministrator(0));
    EXPECT_FALSE(isAdministrator(2));
}

// Each test gets a store created afresh in a temporary home. USERS is opened through the
// directory's own statements and with the completion hook that runs before every post.
class UserRowTest : public ::testing::Test {
protected:
    // The database is created before connecting, and the transaction before the dataset that takes
    // it by reference. Statements and the hook are set before open, so the first insert or edit
    // already goes through them.
    void SetUp() override {
        test::ScriptedInteraction ui;
        createStoreDatabase(ds, home.file(QStringLiteral("u.fdb")), ui);
        ds.connect(home.file(QStringLiteral("u.fdb")));
        tr = std::make_unique<db::Transaction>(ds.dbMain());
        users = std::make_unique<db::Dataset>(ds.dbMain(), *tr);
        setUsersStatements(*users);
        users->setSelectSql(usersSelectSql(false));
        // The lambda reads the permissions member at post time, so a test fills or clears it
        // before applyAndCommit. Left empty, it stands for a screen without the permission editor.
        users->beforePost = [this](db::Dataset &d) { completeUserRow(d, permissions); };
        users->open();
    }
    // The dataset is released before the transaction it refers to, and both before the connection
    // closes.
    void TearDown() override {
        users.reset();
        tr.reset();
        ds.dbMain().disconnect();
    }
    // A separate transaction sees only committed data. A key with no row yields an invalid
    // QVariant, which the unnamed-row test checks.
    QVariant stored(int key, const QString &field) {
        db::Transaction nqTr(ds.dbMain());
        db::Query nq(ds.dbMain(), nqTr);
        nq.setSql(QStringLiteral("SELECT ") + field + QStringLiteral(" FROM USERS WHERE PRKEY=:K"));
        nq.setParam(QStringLiteral("K"), key);
        nq.open();
        return nq.eof() ? QVariant() : nq.value(0);
    }
    // The new row is filled but not posted; applyAndCommit later runs the hook. The key from the
    // store's generator is returned so the test can read the row back.
    int newUser(const QString &name) {
        users->insert();
        const int key = ds.generatePRKEY(QStringLiteral("USERS"));
        users->setValue(QStringLiteral("PRKEY"), key);
        initNewUserRow(*users);
        users->setValue(QStringLiteral("LNAM"), name);
        return key;
    }

    // Members are destroyed in reverse order, so the temporary home outlives the session, the
    // transaction and the dataset.
    test::TempHome home;
    StoreSession ds;
    std::unique_ptr<db::Transaction> tr;
    std::unique_ptr<db::Dataset> users;
    QVector<UserPermission> permissions;
};

// A row given only defaults and a name is stored with ISADMIN 1 and an empty DATA2. With UserID
// pointing at it, every permission the table lists is still granted.
TEST_F(UserRowTest, ANewUserIsAnAdministratorWhoMayDoEverything) {
    const int key = newUser(QStringLiteral("Оператор"));
    db::applyAndCommit(*users);
    EXPECT_EQ(stored(key, QStringLiteral("ISADMIN")).toInt(), 1);
    EXPECT_TRUE(stored(key, QStringLiteral("DATA2")).toString().isEmpty());
    // getUserPermission checks the user whose key is in ds.UserID.
    ds.UserID = key;
    for (const UserPermission &p : loadPermissions(QString()))
        EXPECT_TRUE(getUserPermission(ds, p.key())) << p.key().toStdString();
}

// The blank name is refused inside the post, so applyAndCommit must throw UserError; reaching
// ADD_FAILURE means the row was posted.
TEST_F(UserRowTest, ARowWithoutANameIsNotPosted) {
    const int key = newUser(QStringLiteral("  "));
    try {
        db::applyAndCommit(*users);
        ADD_FAILURE() << "posted without a name";
    } catch (const UserError &e) {
        EXPECT_EQ(e.message(), QStringLiteral("Укажите имя пользовтеля!"));
    }
    // An invalid value means no USERS row has the key, so nothing was written.
    EXPECT_FALSE(stored(key, QStringLiteral("PRKEY")).isValid());
}

// The permission editor's list is written when it was filled; a screen without the editor
// passes none and must leave what is stored alone.
TEST_F(UserRowTest, DataTwoIsRewrittenOnlyFromAFilledEditor) {
    // One operation is switched off. After the commit its key reads N while its neighbour keeps Y,
    // so the whole filled list is written, not only the changes.
    const int key = newUser(QStringLiteral("Кассир"));
    permissions = loadPermissions(QString());
    for (UserPermission &p : permissions)
        if (p.key() == QStringLiteral("TfrmVocsSuppliers4"))
            p.Allowed = false;
    db::applyAndCommit(*users);
    const QString data2 = stored(key, QStringLiteral("DATA2")).toString();
    EXPECT_EQ(getParamValue(data2, QStringLiteral("TfrmVocsSuppliers4")), QStringLiteral("N"));
    EXPECT_EQ(getParamValue(data2, QStringLiteral("TfrmVocsSuppliers2")), QStringLiteral("Y"));

    // With the list cleared, the next post behaves as a screen without the editor: the name
    // changes and DATA2 must stay exactly as before.
    permissions.clear();
    // The dataset is positioned on the row by its key before edit.
    ASSERT_TRUE(users->locate(QStringLiteral("PRKEY"), key));
    users->edit();
    users->setValue(QStringLiteral("LNAM"), QStringLiteral("Кассир 2"));
    db::applyAndCommit(*users);
    EXPECT_EQ(stored(key, QStringLiteral("LNAM")).toString(), QStringLiteral("Кассир 2"));
    EXPECT_EQ(stored(key, QStringLiteral("DATA2")).toString(), data2);
}

// The users directory's commands through UserDirectory, each one write committed once; the
// administrator a new store starts with is its only user.
TEST(UserDirectory, CommandsKeepTheAdministratorsAndCommitOnce) {
    test::TempHome home;
    test::ScriptedInteraction ui;
    StoreSession ds;
    createStoreDatabase(ds, home.file(QStringLiteral("u.fdb")), ui);
    ds.connect(home.file(QStringLiteral("u.fdb")));
    // Each read opens its own transaction, so it shows only what a command has committed. No row
    // gives an invalid QVariant.
    const auto stored = [&](const QString &sql) {
        db::Transaction tr(ds.dbMain());
        db::Query q(ds.dbMain(), tr);
        q.setSql(sql);
        q.open();
        return q.eof() ? QVariant() : q.value(0);
    };
    // Gives one string of name plus flag per user, sorted by name and joined by '|'. A lone
    // administrator named A reads A1, and after the plain user is added it reads A1|Кассир0.
    const auto users = [&] {
        return stored(
                   QStringLiteral("SELECT LIST(LNAM || ISADMIN, '|') FROM (SELECT LNAM, ISADMIN FROM USERS "
                                  "ORDER BY LNAM)"))
            .toString();
    };
    // Unlike refusal, any std::exception is caught and turned into text by errorText, so the
    // store's own refusals are seen too. A command that succeeds gives an empty string.
    const auto failure = [](const std::function<void()> &command) {
        try {
            command();
        } catch (const std::exception &e) {
            return errorText(e);
        }
        return QString();
    };
    {
        // The block ends dir's life before the connection is closed below.
        UserDirectory dir(ds);
        dir.select(false, QString());
        // A new store holds exactly one user, its administrator. His name is kept so he can be
        // found again after later reselects.
        ASSERT_EQ(dir.rows().recordCount(), 1);
        const QString admin = dir.rows().asString(QStringLiteral("LNAM"));
        EXPECT_TRUE(dir.currentAdministrator());
        const QString start = users();

        // The only user, then the only administrator, is refused by the store; nothing goes.
        dir.startEdit();
        EXPECT_TRUE(failure([&] {
                        dir.removeCurrent();
                    }).contains(QStringLiteral("Невозмoжно удалить последнего пользователя!")));
        // The list is unchanged, so the refused delete committed nothing.
        EXPECT_EQ(users(), start);
        dir.cancel();

        // A new user starts as an administrator; the editor's users tick makes him a plain one,
        // and his permissions and password go with the same save.
        dir.startAdd();
        EXPECT_TRUE(isAdministrator(dir.rows().asInteger(QStringLiteral("ISADMIN"))));
        // The save is refused before anything is written, and the directory stays in editing, so
        // the name can be supplied and the row saved again.
        EXPECT_EQ(failure([&] { dir.save(); }), QStringLiteral("Укажите имя пользовтеля!"));
        EXPECT_TRUE(dir.editing());
        EXPECT_EQ(users(), start);
        dir.setValue(QStringLiteral("LNAM"), QStringLiteral("Кассир"));
        // Only the users command makes administratorFlagFor return a value. followPermission
        // reports true when that command is unticked, and false for the first permission in the
        // list.
        QVector<UserPermission> permissions = dir.currentPermissions();
        for (UserPermission &p : permissions)
            if (administratorFlagFor(p)) {
                p.Allowed = false;
                EXPECT_TRUE(dir.followPermission(p));
            }
        EXPECT_FALSE(dir.followPermission(permissions.constFirst()));
        // Permissions and password are only handed over here; the single save below writes them
        // together with the name.
        dir.setPermissions(permissions);
        dir.setPassword(QStringLiteral("тайна"));
        dir.save();
        // The new user is listed with flag 0, following the unticked users command.
        EXPECT_EQ(users(), start + QStringLiteral("|Кассир0"));
        EXPECT_EQ(stored(QStringLiteral("SELECT DATA2 FROM USERS WHERE LNAM='Кассир'")).toString(),
                  buildPermissionString(permissions));
        // Only the presence of a password is checked, not its text.
        EXPECT_FALSE(stored(QStringLiteral("SELECT PASSW FROM USERS WHERE LNAM='Кассир'")).isNull());

        // Reselecting reloads the rows; the administrator is found again by the name kept earlier.
        dir.select(false, QString());
        ASSERT_TRUE(dir.rows().locate(QStringLiteral("LNAM"), admin));
        dir.startEdit();
        // With two users, the store now refuses with the last-administrator text, and the current
        // row stays on the administrator.
        EXPECT_TRUE(failure([&] {
                        dir.removeCurrent();
                    }).contains(QStringLiteral("Невозмoжно удалить последнего администратора!")));
        EXPECT_EQ(dir.rows().asString(QStringLiteral("LNAM")), admin);
        // Hiding is refused with the same text the rules table expects from checkUserHide.
        EXPECT_EQ(failure([&] { dir.hideOrRestore(true); }), QStringLiteral("Администратора скрыть нельзя."));
        dir.cancel();
        EXPECT_EQ(users(), start + QStringLiteral("|Кассир0"));

        ASSERT_TRUE(dir.rows().locate(QStringLiteral("LNAM"), QStringLiteral("Кассир")));
        dir.startEdit();
        // hideOrRestore commits by itself. With no save, the list already shows the name with a
        // '?' in front, sorted before the others.
        dir.hideOrRestore(true);
        EXPECT_EQ(users(), QStringLiteral("?Кассир0|") + start);
    }
    ds.dbMain().disconnect();
}

} // namespace
