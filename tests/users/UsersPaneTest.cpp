// The users directory on a real store: names, administrator rules, the store's refusals, the
// permission editor writing DATA2, and grid layouts that survive a restart.
#include "users/UsersPane.h"
#include "../directories/DirectoryFixture.h"
#include "users/PasswordDialog.h"
#include "util/ParamString.h"

#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QTimer>

using namespace kelbra;
using kelbra::test::click;
using kelbra::test::StoreFixture;
using kelbra::test::typeText;

namespace {

// The fixture works on a real store from StoreFixture, where the Admin user with key 0 already
// exists. pane keeps the pane open across the helpers.
class UsersTest : public StoreFixture {
public:
    // Resetting deletes any pane opened before, so each call starts from a fresh read of the
    // store. The pane is shown and active because later checks use isVisible and key clicks.
    UserRightsPane *openPane() {
        pane.reset(new UserRightsPane(nullptr, ds, ui));
        kelbra::test::watchModel(pane->model);
        pane->run(std::make_unique<PaneInfo>());
        showActive(pane.get());
        return pane.get();
    }
    // Inserts straight into USERS, past the pane's rules, so a test can set up plain or
    // '?'-prefixed users.
    void addUser(int key, const QString &name, int admin) {
        exec(QStringLiteral("INSERT INTO USERS (PRKEY, LNAM, ISADMIN) VALUES (:K, :N, :A)"),
             {{QStringLiteral("K"), key}, {QStringLiteral("N"), name}, {QStringLiteral("A"), admin}});
    }
    QVariant userField(int key, const QString &field) {
        return scalar(QStringLiteral("SELECT ") + field + QStringLiteral(" FROM USERS WHERE PRKEY=:K"),
                      {{QStringLiteral("K"), key}});
    }
    // The row is found by name in the grid's first column. A failing ASSERT here only leaves this
    // helper, so the caller's next steps still run.
    void openUser(const QString &name) {
        const int row = int(column(*pane->dbgrdBrowse).indexOf(name));
        ASSERT_GE(row, 0) << name.toStdString();
        pane->dbgrdBrowse->setCurrentIndex(pane->model->index(row, 0));
        click(pane->btnOpen);
        ASSERT_TRUE(pane->cardShown());
    }
    // Selects a command row by its caption and toggles its tick with the space bar.
    void toggleCommand(const QString &caption) {
        // The list gets the focus first, so the space bar reaches it and toggles the current
        // item's tick.
        QListWidget *l = pane->chlbxCommands;
        const auto found = l->findItems(caption, Qt::MatchExactly);
        ASSERT_EQ(found.size(), 1);
        l->setFocus();
        l->setCurrentItem(found[0]);
        QTest::keyClick(l, Qt::Key_Space);
    }
    void toggleOperation(const QString &caption) {
        QListWidget *l = pane->chlbxOperations;
        const auto found = l->findItems(caption, Qt::MatchExactly);
        ASSERT_EQ(found.size(), 1);
        l->setFocus();
        l->setCurrentItem(found[0]);
        QTest::keyClick(l, Qt::Key_Space);
    }
    // Returns the text of the last message the scripted interaction recorded, or an empty string
    // when none was shown.
    QString lastMessage() const { return ui.log.empty() ? QString() : ui.log.back().text; }

    std::unique_ptr<UserRightsPane> pane;
};

TEST_F(UsersTest, ListShowsAdministratorsAndANewUserNeedsAName) {
    addUser(5, QStringLiteral("Кассир"), 0);
    addUser(6, QStringLiteral("?Бывший"), 0);
    openPane();
    // The '?'-prefixed user is not listed. The second column shows Да for an administrator and
    // nothing for a plain user.
    EXPECT_EQ(column(*pane->dbgrdBrowse), (QStringList{"Admin", "Кассир"}));
    EXPECT_EQ(column(*pane->dbgrdBrowse, 1), (QStringList{"Да", ""}));
    // In the list, the filter field and the password button stay hidden; the password button
    // appears only in a user's card.
    EXPECT_FALSE(pane->edtFilter->isVisible());
    EXPECT_FALSE(pane->btnPassword->isVisible());

    // The count taken here proves that the refused save wrote no row.
    const int before = count(QStringLiteral("USERS"));
    click(pane->btnAdd);
    QLineEdit *name = pane->findChild<QLineEdit *>(QStringLiteral("edtLNAM"));
    typeText(name, QStringLiteral("   "));
    click(pane->btnEditOK);
    // The blank name is refused under the error caption, the card stays open and USERS keeps its
    // count.
    EXPECT_EQ(lastMessage(), QStringLiteral("Укажите имя пользовтеля!"));
    EXPECT_EQ(ui.log.back().caption, QStringLiteral("Ошибка"));
    EXPECT_TRUE(pane->cardShown());
    EXPECT_EQ(count(QStringLiteral("USERS")), before);

    // A new user is an administrator with every permission.
    EXPECT_EQ(pane->lblRights->text(), QStringLiteral("имеет права Администратора"));
    // Selecting all first makes the typed name replace the blanks.
    name->selectAll();
    typeText(name, QStringLiteral("Оператор"));
    click(pane->btnEditOK);
    EXPECT_FALSE(pane->cardShown());
    // The pane chose the key, so it is looked up by name.
    const int key = scalar(QStringLiteral("SELECT PRKEY FROM USERS WHERE LNAM='Оператор'")).toInt();
    EXPECT_EQ(userField(key, QStringLiteral("ISADMIN")).toInt(), 1);
    const QString data2 = userField(key, QStringLiteral("DATA2")).toString();
    // Entries whose table KeyPrefix is empty are skipped; every other permission must be Y in the
    // new user's DATA2.
    for (const auto &p : loadPermissions(QString())) {
        if (!permissionTable()[p.Entry].KeyPrefix.isEmpty()) {
            EXPECT_EQ(getParamValue(data2, p.key()), QStringLiteral("Y")) << p.key().toStdString();
        }
    }
}

TEST_F(UsersTest, PermissionEditorWritesDataTwo) {
    addUser(5, QStringLiteral("Кассир"), 0);
    openPane();
    openUser(QStringLiteral("Кассир"));
    EXPECT_EQ(pane->lblRights->text(), QStringLiteral("имеет права простого пользователя"));
    EXPECT_TRUE(pane->btnPassword->isVisible());
    // Headings and commands in table order; the first command is selected.
    QStringList rows;
    for (int i = 0; i < pane->chlbxCommands->count(); ++i)
        rows << pane->chlbxCommands->item(i)->text();
    EXPECT_EQ(rows, (QStringList{"Заказать", "Заявки", "Заказы", "Прайсы", "Партнеры", "Сервис",
                                 "Карточка владельца", "Пользователи", "Настройки"}));
    EXPECT_EQ(pane->chlbxCommands->currentItem()->text(), QStringLiteral("Заказать"));
    // The sixth row is a heading, not a command, so it cannot be ticked.
    EXPECT_FALSE(pane->chlbxCommands->item(5)->flags() & Qt::ItemIsUserCheckable);

    click(pane->btnEdit);
    // Selecting Партнеры puts its caption over the operations list and fills the list with its
    // operations.
    pane->chlbxCommands->setCurrentRow(4);
    EXPECT_EQ(pane->lblOperations->text(), QStringLiteral("Партнеры"));
    QStringList ops;
    for (int i = 0; i < pane->chlbxOperations->count(); ++i)
        ops << pane->chlbxOperations->item(i)->text();
    EXPECT_EQ(ops, (QStringList{"Новый", "Коррекция", "Удалить", "Скрыть"}));
    toggleOperation(QStringLiteral("Удалить"));
    // Unticking the command hides its operations but keeps their own flags.
    toggleCommand(QStringLiteral("Партнеры"));
    EXPECT_FALSE(pane->chlbxOperations->isVisible());
    click(pane->btnEditOK);
    // After the save, the command's own key and one operation's key read N. Another operation
    // keeps Y although its command is off, and ISADMIN stays 0.
    const QString data2 = userField(5, QStringLiteral("DATA2")).toString();
    EXPECT_EQ(getParamValue(data2, QStringLiteral("TfrmVocsSuppliers1")), QStringLiteral("N"));
    EXPECT_EQ(getParamValue(data2, QStringLiteral("TfrmVocsSuppliers4")), QStringLiteral("N"));
    EXPECT_EQ(getParamValue(data2, QStringLiteral("TfrmVocsSuppliers2")), QStringLiteral("Y"));
    EXPECT_EQ(userField(5, QStringLiteral("ISADMIN")).toInt(), 0);

    // The check every screen calls, for that user.
    ds.UserID = 5;
    // getUserPermission reads the user in ds.UserID. The key is set back to 0, the Admin row, for
    // the rest of the test.
    EXPECT_FALSE(UsersPane::getUserPermission(ds, QStringLiteral("TfrmVocsSuppliers4")));
    EXPECT_TRUE(UsersPane::getUserPermission(ds, QStringLiteral("TfrmVocsSuppliers3")));
    ds.UserID = 0;

    // Saving again without changes writes the same text; the editor shows what was stored.
    openUser(QStringLiteral("Кассир"));
    // The stored N shows as an unticked command when the card is opened again.
    EXPECT_EQ(pane->chlbxCommands->item(4)->checkState(), Qt::Unchecked);
    click(pane->btnEditOK);
    // Saving with no change writes back exactly the same DATA2.
    EXPECT_EQ(userField(5, QStringLiteral("DATA2")).toString(), data2);

    // The tick of "Пользователи" and the administrator flag go together: selecting the ticked
    // row makes him an administrator, unticking takes it back, ticking again gives it.
    openUser(QStringLiteral("Кассир"));
    click(pane->btnEdit);
    toggleCommand(QStringLiteral("Пользователи"));
    // Right after toggleCommand, the space bar has already unticked the row, so the label reads
    // plain user.
    EXPECT_EQ(pane->lblRights->text(), QStringLiteral("имеет права простого пользователя"));
    QTest::keyClick(pane->chlbxCommands, Qt::Key_Space);
    EXPECT_EQ(pane->lblRights->text(), QStringLiteral("имеет права Администратора"));
    click(pane->btnEditOK);
    // The administrator flag is stored from the final tick.
    EXPECT_EQ(userField(5, QStringLiteral("ISADMIN")).toInt(), 1);
    // No message box was shown during the whole test.
    EXPECT_TRUE(ui.log.empty()) << lastMessage().toStdString();
}

TEST_F(UsersTest, TheLastAdministratorIsProtected) {
    openPane();
    // Taking the administrator rights from the only administrator.
    openUser(QStringLiteral("Admin"));
    click(pane->btnEdit);
    toggleCommand(QStringLiteral("Пользователи"));
    EXPECT_EQ(pane->lblRights->text(), QStringLiteral("имеет права простого пользователя"));
    // The store refuses a save that would leave no administrator. Its text arrives as a message,
    // the card stays open and the row with key 0 keeps ISADMIN 1.
    click(pane->btnEditOK);
    EXPECT_TRUE(
        lastMessage().contains(QStringLiteral("В базе данных должен быть хотя бы один администратор!")))
        << lastMessage().toStdString();
    EXPECT_TRUE(pane->cardShown());
    EXPECT_EQ(userField(0, QStringLiteral("ISADMIN")).toInt(), 1);
    // Cancel closes the card so that openUser can open it again.
    click(pane->btnEditCancel);

    // An administrator cannot be hidden.
    openUser(QStringLiteral("Admin"));
    click(pane->btnHide);
    EXPECT_EQ(lastMessage(), QStringLiteral("Администратора скрыть нельзя."));
    // After the refusal, the hide button is not left pressed and the name is unchanged.
    EXPECT_FALSE(pane->btnHide->isChecked());
    EXPECT_EQ(userField(0, QStringLiteral("LNAM")).toString(), QStringLiteral("Admin"));
    click(pane->btnEditCancel);
}

// Describes one delete attempt: the user to open, the SQL to run first (empty for none) and a text
// the message must contain.
struct DeleteCase {
    const char *name;
    const char *setup; // SQL run first
    const char *message;
};

TEST_F(UsersTest, TheStoreRefusesDeletesWithItsTexts) {
    // The cases run in order on one store. The cashier that the second case inserts with key 7 is
    // the one the third case's HISTORY row points to through LUSER.
    const DeleteCase cases[] = {
        {"Admin", "", "Невозмoжно удалить последнего пользователя!"},
        {"Admin", "INSERT INTO USERS (PRKEY, LNAM, ISADMIN) VALUES (7, 'Кассир', 0)",
         "Невозмoжно удалить последнего администратора!"},
        {"Кассир", "INSERT INTO HISTORY (PRKEY, TYP, LDOC, LUSER) VALUES (1, 1, 1, 7)",
         "Вы не можете удалить данного пользователя. Он используется в истории."},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.message);
        // Only the first character is checked, so an empty setup runs nothing.
        if (*c.setup)
            exec(QString::fromUtf8(c.setup));
        // This count is compared afterwards to show that nothing was deleted.
        const int before = count(QStringLiteral("USERS"));
        // Each case gets a fresh pane so the grid lists the rows the setup added.
        openPane();
        openUser(QString::fromUtf8(c.name));
        // The queued Yes answers the delete's confirmation, so the attempt reaches the store.
        ui.answers.push_back(MsgButton::Yes);
        click(pane->btnDelete);
        EXPECT_TRUE(lastMessage().contains(QString::fromUtf8(c.message))) << lastMessage().toStdString();
        EXPECT_TRUE(pane->cardShown());
        // The card still shows the user that was to be deleted.
        EXPECT_EQ(pane->table().rows().asString(QStringLiteral("LNAM")), QString::fromUtf8(c.name));
        EXPECT_EQ(count(QStringLiteral("USERS")), before);
    }
    // A plain user out of the history goes.
    exec(QStringLiteral("DELETE FROM HISTORY"));
    openPane();
    openUser(QStringLiteral("Кассир"));
    ui.answers.push_back(MsgButton::Yes);
    click(pane->btnDelete);
    EXPECT_FALSE(pane->cardShown());
    EXPECT_EQ(column(*pane->dbgrdBrowse), QStringList{"Admin"});
}

TEST_F(UsersTest, HidingAPlainUserAndPasswordEntry) {
    addUser(5, QStringLiteral("Кассир"), 0);
    // A known PASSW text makes any rewrite visible.
    exec(QStringLiteral("UPDATE USERS SET PASSW='stored' WHERE PRKEY=5"));
    openPane();
    openUser(QStringLiteral("Кассир"));
    // A cancelled password entry keeps the stored password.
    onModal([](QWidget *dlg) { QTest::keyClick(dlg, Qt::Key_Escape); });
    click(pane->btnPassword);
    click(pane->btnEditOK);
    EXPECT_EQ(userField(5, QStringLiteral("PASSW")).toString(), QStringLiteral("stored"));

    openUser(QStringLiteral("Кассир"));
    // Both entries match, so OK is accepted. What is stored is not the typed text but a string
    // starting with $argon2id$.
    onModal([](QWidget *dlg) {
        auto *p = dlg->findChild<QLineEdit *>(QStringLiteral("edtPassword"));
        auto *c = dlg->findChild<QLineEdit *>(QStringLiteral("edtConfirm"));
        typeText(p, QStringLiteral("тайна"));
        typeText(c, QStringLiteral("тайна"));
        QTest::mouseClick(qobject_cast<PasswordDialog *>(dlg)->btnOK, Qt::LeftButton);
    });
    click(pane->btnPassword);
    click(pane->btnEditOK);
    EXPECT_TRUE(userField(5, QStringLiteral("PASSW")).toString().startsWith(QStringLiteral("$argon2id$")));

    openUser(QStringLiteral("Кассир"));
    // Hiding a plain user renames him with a '?' in front and drops him from the list.
    click(pane->btnHide);
    EXPECT_EQ(userField(5, QStringLiteral("LNAM")).toString(), QStringLiteral("?Кассир"));
    EXPECT_EQ(column(*pane->dbgrdBrowse), QStringList{"Admin"});
}

TEST_F(UsersTest, GridLayoutSurvivesARestart) {
    openPane();
    QHeaderView *h = pane->dbgrdBrowse->horizontalHeader();
    // The second column is moved to the first position, and logical column 0, LNAM, is widened.
    // Widths are kept per field name, as the key below shows.
    h->moveSection(1, 0);
    pane->dbgrdBrowse->setColumnWidth(0, 211);
    pane->dbgrdBrowse->setFocus();
    QLineEdit elsewhere;
    showActive(&elsewhere); // the grid loses the focus: the layout is saved
    const QString key = QStringLiteral("TfrmVocsUsersRights|TDBGridLNAMWidth");
    // The layout lands in the user's parameter string in memory. saveUserParamString writes it to
    // the store so another session can read it.
    EXPECT_EQ(getParamValue(ds.getUserParamString(), key), QStringLiteral("211"));
    ds.saveUserParamString();
    // The pane is destroyed before the second session opens.
    pane.reset();

    // A new program run: another store module reads the user's layouts back.
    StoreSession ds2;
    ds2.connect(path);
    ds2.UserID = 0;
    ds2.loadUserParamString();
    // Run with an int reference, the pane works as a chooser: its OK button reads Выбрать and it
    // opens maximized.
    UserRightsPane frm(nullptr, ds2, ui);
    int chosen = -1;
    // The zero-delay timer fires once run's modal loop is going. It checks the restored order and
    // width, then Return picks the current row.
    QTimer::singleShot(0, [&] {
        EXPECT_EQ(frm.btnOk->text(), QStringLiteral("Выбрать"));
        EXPECT_TRUE(frm.isMaximized());
        EXPECT_EQ(frm.dbgrdBrowse->fieldAtPosition(0), QStringLiteral("ISADMIN"));
        EXPECT_EQ(frm.dbgrdBrowse->columnWidth(0), 211);
        QTest::keyClick(frm.dbgrdBrowse, Qt::Key_Return);
    });
    EXPECT_TRUE(frm.run(chosen));
    // The only row is Admin, whose key 0 comes back as the choice.
    EXPECT_EQ(chosen, 0);
    ds2.dbMain().disconnect();
}

} // namespace
