// Permission keys in USERS.DATA2: only "N" refuses; the editor's list and the stored text.
#include "users/Permissions.h"
#include "TestSupport.h"
#include "store/NewStore.h"
#include "store/StoreSession.h"
#include "util/ParamString.h"

#include <gtest/gtest.h>

using namespace kelbra;

namespace {
// Each test gets a fresh store database in its own temporary home, and the session stays connected
// to it for the whole test.
class PermissionsTest : public ::testing::Test {
protected:
    void SetUp() override {
        test::ScriptedInteraction ui;
        createStoreDatabase(ds, home.file(QStringLiteral("p.fdb")), ui);
        ds.connect(home.file(QStringLiteral("p.fdb")));
    }
    // Overwrites the permission text of the user row with key 0, committed at once, so the next
    // permission read sees only this text.
    void setData2(const QString &data2) {
        test::executeCommitted(ds.dbMain(), QStringLiteral("UPDATE USERS SET DATA2=:D WHERE PRKEY=0"),
                               {{QStringLiteral("D"), data2}});
    }
    test::TempHome home;
    StoreSession ds;
};
} // namespace

TEST_F(PermissionsTest, OnlyAnExactKeyWithNRefuses) {
    struct Case {
        QString data2;
        QStringList refused; // of the keys below
    };
    const QStringList keys{QStringLiteral("TfrmVocsSuppliers2"), QStringLiteral("TfrmVocsSuppliers4"),
                           QStringLiteral("TfrmViewPrice_1")};
    // A key is refused only when it appears with exactly this spelling and the value is "N". A
    // lowercase key, a lowercase "n", "Y" or an empty text refuse nothing.
    const Case cases[] = {
        {QString(), {}},
        {QStringLiteral("TfrmVocsSuppliers4=N\x01"), {QStringLiteral("TfrmVocsSuppliers4")}},
        {QStringLiteral("tfrmvocssuppliers4=N\x01"), {}},
        {QStringLiteral("TfrmVocsSuppliers4=Y\x01TfrmViewPrice_1=N\x01"),
         {QStringLiteral("TfrmViewPrice_1")}},
        {QStringLiteral("TfrmVocsSuppliers2=n\x01"), {}},
    };
    for (const Case &c : cases) {
        setData2(c.data2);
        QStringList refused;
        for (const QString &k : keys)
            if (!getUserPermission(ds, k))
                refused << k;
        EXPECT_EQ(refused, c.refused) << c.data2.toStdString();
    }
    // The text refuses three keys, but only the two main-window commands are reported, in the
    // order the text lists them.
    setData2(QStringLiteral("VocsUsers1=N\x01Options1=N\x01TfrmVocsSuppliers4=N\x01"));
    EXPECT_EQ(refusedMainWindowCommands(ds),
              (QStringList{QStringLiteral("VocsUsers1"), QStringLiteral("Options1")}));
    // With the connection closed the permission text cannot be read, so the check must fail and
    // fill in the reason.
    ds.dbMain().disconnect();
    // A right that cannot be read is not granted, and the reason is given.
    QString failure;
    EXPECT_FALSE(getUserPermission(ds, QStringLiteral("VocsUsers1"), &failure));
    EXPECT_FALSE(failure.isEmpty());
}

TEST(PermissionList, LoadAndBuildKeepTableOrderAndFlags) {
    const QString data2 = QStringLiteral("TfrmVocsSuppliers1=N\x01TfrmVocsSuppliers4=N\x01");
    QVector<UserPermission> list = loadPermissions(data2);
    // Adds up to 21 entries. The expected count is kept as a sum of group sizes.
    ASSERT_EQ(list.size(), 1 + 5 + 5 + 1 + 5 + 1 + 1 + 1 + 1);
    EXPECT_EQ(list[1].key(), QStringLiteral("TfrmOperDetailInOrder1"));
    EXPECT_EQ(list[3].Code, 3);
    EXPECT_EQ(list[4].Code, 4); // code 6 would stand between 3 and 4; no entry uses it
    const QString built = buildPermissionString(list);
    EXPECT_EQ(getParamValue(built, QStringLiteral("TfrmVocsSuppliers1")), QStringLiteral("N"));
    EXPECT_EQ(getParamValue(built, QStringLiteral("TfrmVocsSuppliers4")), QStringLiteral("N"));
    EXPECT_EQ(getParamValue(built, QStringLiteral("TfrmVocsSuppliers2")), QStringLiteral("Y"));
    // A key that the built text never holds reads back as an empty string, not as "Y".
    EXPECT_EQ(getParamValue(built, QStringLiteral("TfrmOperDetailOrder2")), QString()); // never written
    EXPECT_FALSE(built.contains(QStringLiteral("0="))); // the heading writes nothing
    EXPECT_TRUE(built.startsWith(QStringLiteral("TfrmViewPrice_1=Y\x01TfrmOperDetailInOrder1=Y\x01")));
    // Loading the built text and building it again gives the same text, so saving the same list
    // twice writes identical DATA2.
    EXPECT_EQ(buildPermissionString(loadPermissions(built)), built); // saving twice changes nothing
}
