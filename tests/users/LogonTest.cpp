// Logon on a real store: the automatic cases, the dialog's selection and OK rules, the
// password entry dialog, and the Argon2id password form.
#include "users/Logon.h"
#include "../directories/DirectoryFixture.h"
#include "db/Query.h"
#include "store/NewStore.h"
#include "store/StoreSession.h"
#include "users/LogonDialog.h"
#include "users/PasswordDialog.h"

#include <QApplication>
#include <QComboBox>
#include <QLineEdit>
#include <QPushButton>
#include <QSettings>
#include <QTest>
#include <QTimer>
#include <gtest/gtest.h>

using namespace kelbra;
using kelbra::test::ScriptedInteraction;

namespace {

// Logon tests on the fixture's store; the helpers write USERS rows and the Logon/LastUser setting
// directly, bypassing the code under test.
class LogonTest : public kelbra::test::StoreFixture {
public:
    // An empty storedPassword is bound as it is; the tests use it for users who need no password.
    void addUser(int key, const QString &name, const QString &storedPassword = QString()) {
        exec(
            QStringLiteral("INSERT INTO USERS (PRKEY, LNAM, PASSW) VALUES (:K, :N, :P)"),
            {{QStringLiteral("K"), key}, {QStringLiteral("N"), name}, {QStringLiteral("P"), storedPassword}});
    }
    void setPassword(int key, const QString &stored) {
        exec(QStringLiteral("UPDATE USERS SET PASSW=:P WHERE PRKEY=:K"),
             {{QStringLiteral("K"), key}, {QStringLiteral("P"), stored}});
    }
    void setLastUser(int key) {
        // Synced at once so that a logon reading the ini file sees the value.
        ds.iniFile().setValue(QStringLiteral("Logon/LastUser"), key);
        ds.iniFile().sync();
    }
    // Reads the kelbra.ini of the fixture's home through a fresh QSettings, so it shows only what
    // reached the file; an invalid QVariant means the key was never written.
    QVariant lastUser() {
        QSettings s(home.file(QStringLiteral("kelbra.ini")), QSettings::IniFormat);
        return s.value(QStringLiteral("Logon/LastUser"));
    }
};

} // namespace

TEST(PasswordForm, HashesAreSaltedArgon2idAndEmptyStoredValuesAcceptAnything) {
    const QString h = hashUserPassword(QStringLiteral("секрет"));
    EXPECT_TRUE(h.startsWith(QStringLiteral("$argon2id$"))) << h.toStdString();
    // Two hashes of the same password differ, so the stored form carries a salt.
    EXPECT_NE(h, hashUserPassword(QStringLiteral("секрет"))); // salted
    EXPECT_TRUE(checkUserPassword(QStringLiteral("секрет"), h));
    EXPECT_FALSE(checkUserPassword(QStringLiteral("секреТ"), h));
    EXPECT_FALSE(checkUserPassword(QString(), h));
    EXPECT_TRUE(hashUserPassword(QString()).isEmpty());
    // A null stored value and the stored text 01 both let any password through.
    for (const QString &none : {QString(), QStringLiteral("01")})
        EXPECT_TRUE(checkUserPassword(QStringLiteral("что угодно"), none));
    // An old scramble of a non-empty password is no valid hash: it never matches.
    EXPECT_FALSE(checkUserPassword(QStringLiteral("a"), QStringLiteral("6160")));
}

TEST_F(LogonTest, AutomaticCasesNeedNoDialog) {
    struct Case {
        const char *name;
        std::function<void(LogonTest &)> prepare;
        bool dialog;
        int userId;
    };
    // Each case says whether the dialog callback must be reached and, when it is not, which user
    // the logon picks; -1 marks cases where no user is checked.
    const Case cases[] = {
        {"new store: Admin without password", [](LogonTest &) {}, false, 0},
        {"a hidden second user does not count",
         [](LogonTest &t) {
             t.addUser(5, QStringLiteral("?Скрытый"), hashUserPassword(QStringLiteral("x")));
         },
         false, 0},
        {"the only visible user is not Admin",
         [](LogonTest &t) {
             t.exec(QStringLiteral("UPDATE USERS SET LNAM='?Admin' WHERE PRKEY=0"));
             t.addUser(7, QStringLiteral("Ольга"), QStringLiteral("01"));
         },
         false, 7},
        {"all users hidden", [](LogonTest &t) { t.exec(QStringLiteral("UPDATE USERS SET LNAM='?Admin'")); },
         false, 0},
        {"one user with a password",
         [](LogonTest &t) { t.setPassword(0, hashUserPassword(QStringLiteral("x"))); }, true, -1},
        {"two visible users", [](LogonTest &t) { t.addUser(3, QStringLiteral("Петр")); }, true, -1},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // Every case starts again from a store holding only Admin, key 0, named Admin and without
        // a password; hidden users are those whose name starts with a question mark.
        exec(QStringLiteral("DELETE FROM USERS WHERE PRKEY<>0"));
        exec(QStringLiteral("UPDATE USERS SET LNAM='Admin', PASSW=NULL"));
        c.prepare(*this);
        ds.UserID = 0; // as the start-up leaves it before the logon
        bool shown = false;
        UserLogon logon(ds, ui);
        // The callback stands in for the dialog: it marks that one was needed and returns false as
        // a cancelled dialog would, so the logon must then fail.
        const bool ok = logon.logon([&] {
            shown = true;
            return false;
        });
        EXPECT_EQ(shown, c.dialog);
        // An automatic case succeeds without the callback; a dialog case fails because the
        // callback refused.
        EXPECT_EQ(ok, !c.dialog);
        if (!c.dialog) {
            EXPECT_EQ(ds.UserID, c.userId);
        }
    }
    // Checked after all six cases: none of them wrote Logon/LastUser.
    EXPECT_FALSE(lastUser().isValid()); // automatic logons do not record the user
}

TEST_F(LogonTest, DialogSelectsTheLastUserAndChecksThePassword) {
    addUser(3, QStringLiteral("Петр"), hashUserPassword(QStringLiteral("parol")));
    addUser(4, QStringLiteral("?Уволен"));
    UserLogon logon(ds, ui);

    // Key 3 is preselected because it is visible; key 4 is hidden and is used further down.
    setLastUser(3);
    {
        LogonDialog dlg(logon);
        // Two entries, Admin and Петр, with the hidden key 4 left out.
        ASSERT_EQ(dlg.cbbxUser->count(), 2); // the hidden user is not listed
        EXPECT_EQ(dlg.cbbxUser->currentText(), QStringLiteral("Петр"));
        dlg.show();
        QTest::keyClicks(dlg.edtPassword, QStringLiteral("wrong"));
        QTest::mouseClick(dlg.btnOK, Qt::LeftButton);
        // A wrong password brings up one error message and keeps the dialog open.
        EXPECT_TRUE(dlg.isVisible()); // stays open for another try
        ASSERT_EQ(ui.log.size(), 1u);
        EXPECT_EQ(ui.log[0].caption, QStringLiteral("Ошибка"));
        EXPECT_EQ(ui.log[0].text, QStringLiteral("Пароль неверен!"));
        EXPECT_EQ(ui.log[0].icon, MsgIcon::Error);
        dlg.edtPassword->clear();
        QTest::keyClicks(dlg.edtPassword, QStringLiteral("parol"));
        QTest::mouseClick(dlg.btnOK, Qt::LeftButton);
        // Accepted only once the typed text matches Петр's Argon2id hash.
        EXPECT_EQ(dlg.result(), QDialog::Accepted);
        EXPECT_EQ(ds.UserID, 3);
    }

    // The last user was hidden since: nothing selected, OK does nothing until one is chosen.
    setLastUser(4);
    ui.log.clear();
    ds.UserID = 0;
    {
        LogonDialog dlg(logon);
        // A hidden last user leaves the combo box without a selection.
        EXPECT_EQ(dlg.cbbxUser->currentIndex(), -1);
        dlg.show();
        QTest::mouseClick(dlg.btnOK, Qt::LeftButton);
        EXPECT_TRUE(dlg.isVisible());
        // OK with no user selected neither closes the dialog nor reports anything.
        EXPECT_TRUE(ui.log.empty());
        // Admin has no password: any text is accepted and he becomes the last user.
        dlg.cbbxUser->setCurrentIndex(dlg.cbbxUser->findText(QStringLiteral("Admin")));
        QTest::keyClicks(dlg.edtPassword, QStringLiteral("anything"));
        QTest::mouseClick(dlg.btnOK, Qt::LeftButton);
        EXPECT_EQ(dlg.result(), QDialog::Accepted);
    }
    // UserID was already 0 before this dialog, so it is lastUser that shows Admin was recorded.
    EXPECT_EQ(ds.UserID, 0);
    EXPECT_EQ(lastUser().toInt(), 0);
}

TEST_F(LogonTest, EnterMovesOnAndCancelEndsTheLogon) {
    addUser(3, QStringLiteral("Петр"));
    QString focusedAfterEnter;
    // The zero-delay timer fires once the blocking static logon has entered the dialog's event
    // loop, and the lambda drives the dialog from there; an ASSERT failure here leaves only the
    // lambda.
    QTimer::singleShot(0, [&] {
        auto *dlg = qobject_cast<LogonDialog *>(QApplication::activeModalWidget());
        ASSERT_NE(dlg, nullptr);
        QApplication::setActiveWindow(dlg);
        dlg->cbbxUser->setFocus();
        // Return on the user box moves focus to the password field instead of accepting.
        QTest::keyClick(dlg->cbbxUser, Qt::Key_Return);
        focusedAfterEnter = dlg->focusWidget() ? dlg->focusWidget()->objectName() : QString();
        EXPECT_TRUE(dlg->isVisible()); // Enter did not press OK
        QTest::mouseClick(dlg->btnCancel, Qt::LeftButton);
    });
    // Cancel makes the static logon return false and write no last user.
    EXPECT_FALSE(LogonDialog::logon(ds, ui));
    EXPECT_EQ(focusedAfterEnter, QStringLiteral("edtPassword"));
    EXPECT_FALSE(lastUser().isValid());
}

TEST_F(LogonTest, PasswordEntryRefusesMismatchesAndReturnsTheStoredForm) {
    QString stored;
    // Runs inside enterPassword's modal loop: first a mismatch, which must clear both fields and
    // keep the dialog, then a matching pair with Return pressed between the fields.
    QTimer::singleShot(0, [&] {
        auto *dlg = qobject_cast<PasswordDialog *>(QApplication::activeModalWidget());
        ASSERT_NE(dlg, nullptr);
        QApplication::setActiveWindow(dlg);
        QTest::keyClicks(dlg->edtPassword, QStringLiteral("abc"));
        QTest::keyClicks(dlg->edtConfirm, QStringLiteral("abd"));
        QTest::mouseClick(dlg->btnOK, Qt::LeftButton);
        EXPECT_TRUE(dlg->edtPassword->text().isEmpty());
        EXPECT_TRUE(dlg->edtConfirm->text().isEmpty());
        EXPECT_TRUE(dlg->isVisible());
        QTest::keyClicks(dlg->edtPassword, QStringLiteral("abc"));
        QTest::keyClick(dlg->edtPassword, Qt::Key_Return); // moves to the repeat field
        QTest::keyClicks(dlg->focusWidget(), QStringLiteral("abc"));
        QTest::mouseClick(dlg->btnOK, Qt::LeftButton);
    });
    ASSERT_TRUE(PasswordDialog::enterPassword(ui, nullptr, stored));
    // One message only, the mismatch; the stored result is a hash that accepts abc and not abd.
    ASSERT_EQ(ui.log.size(), 1u);
    EXPECT_EQ(ui.log[0].text, QStringLiteral("Пароли не совпадают.\rПовторите ввод"));
    EXPECT_TRUE(checkUserPassword(QStringLiteral("abc"), stored));
    EXPECT_FALSE(checkUserPassword(QStringLiteral("abd"), stored));

    // A password set this way works at logon.
    setPassword(0, stored);
    addUser(3, QStringLiteral("Петр"));
    UserLogon logon(ds, ui);
    // accept checks a typed password against the stored form of user 0 directly, without the
    // dialog.
    EXPECT_FALSE(logon.accept(0, QStringLiteral("abd")));
    EXPECT_TRUE(logon.accept(0, QStringLiteral("abc")));

    QString untouched = QStringLiteral("keep");
    // Escape rejects the dialog; on cancel the output string keeps its earlier value.
    QTimer::singleShot(0, [] { QTest::keyClick(QApplication::activeModalWidget(), Qt::Key_Escape); });
    EXPECT_FALSE(PasswordDialog::enterPassword(ui, nullptr, untouched));
    EXPECT_EQ(untouched, QStringLiteral("keep"));
}
