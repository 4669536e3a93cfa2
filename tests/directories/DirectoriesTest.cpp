// The directory framework through the partners directory and cards, driven by keys and clicks
// against a real store.
#include "DirectoryFixture.h"
#include "directories/CardDialog.h"
#include "directories/ChoiceDialog.h"
#include "directories/PartnersPane.h"
#include "prices/PriceList.h"
#include "store/StoredKeys.h"
#include "util/ParamString.h"

#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QStackedWidget>
#include <QTimer>
#include <QToolBar>

using namespace kelbra;
using kelbra::test::click;
using kelbra::test::StoreFixture;
using kelbra::test::typeText;

namespace {

class PartnersTest : public StoreFixture {
public:
    // The pane run on its own (no main window), shown and active.
    PartnersPane *openPane() {
        // The reset destroys any pane an earlier call opened, so a test may call openPane several
        // times, as the permissions loop does, and each call builds a fresh pane with no parent.
        pane.reset(new PartnersPane(nullptr, ds, ui));
        kelbra::test::watchModel(pane->model);
        // The pane gets a fresh PaneInfo on every opening; it is moved in as a unique_ptr, so no
        // state is carried over from a previous pane.
        pane->run(std::make_unique<PaneInfo>());
        showActive(pane.get());
        return pane.get();
    }
    // The first column is read in display order, so expected lists are written in the grid's
    // order: the names here come back sorted, for example "Бета-Трейд" before "ООО Альфа".
    QStringList names() { return column(*pane->dbgrdBrowse); }
    void selectRow(const QString &name) {
        // indexOf gives -1 for a name not in the grid; the ASSERT_GE then fails the test and
        // leaves the helper before the index is used.
        const int row = int(names().indexOf(name));
        ASSERT_GE(row, 0) << name.toStdString();
        // Focus goes to the grid first so that keys sent afterwards, such as Return or Delete,
        // reach the grid and not the field that had focus before.
        pane->dbgrdBrowse->setFocus();
        pane->dbgrdBrowse->setCurrentIndex(pane->model->index(row, 0));
    }
    void typeFilter(const QString &text) {
        // Ctrl+F on the grid must move focus to the filter field and show btnFiltered; the checks
        // below hold the helper to that path.
        QTest::keyClick(pane->dbgrdBrowse, Qt::Key_F, Qt::ControlModifier);
        EXPECT_TRUE(pane->edtFilter->hasFocus());
        EXPECT_TRUE(pane->btnFiltered->isVisible());
        // Select-all plus Backspace clears the old filter, so an empty argument leaves the field
        // empty and lists every row again.
        pane->edtFilter->selectAll();
        QTest::keyClick(pane->edtFilter, Qt::Key_Backspace);
        typeText(pane->edtFilter, text);
        // Return applies the filter, hands focus back to the grid and hides btnFiltered again, so
        // later keys land on the grid.
        QTest::keyClick(pane->edtFilter, Qt::Key_Return);
        EXPECT_TRUE(pane->dbgrdBrowse->hasFocus());
        EXPECT_FALSE(pane->btnFiltered->isVisible());
    }
    std::unique_ptr<PartnersPane> pane;
};

TEST_F(PartnersTest, ListFilterAndHiddenRows) {
    // Three partners, one named with a leading "?"; the "?" row and the owner row are the ones the
    // plain list must leave out.
    addPartner(QStringLiteral("ООО Альфа"), QStringLiteral("Киев"));
    addPartner(QStringLiteral("Бета-Трейд"));
    const int hidden = addPartner(QStringLiteral("?Гамма"));
    openPane();
    // The owner row (type 3) and the hidden row are not listed.
    EXPECT_EQ(names(), (QStringList{"Бета-Трейд", "ООО Альфа"}));
    // The second column holds the city; "Бета-Трейд" was added without one, so its cell reads
    // empty.
    EXPECT_EQ(column(*pane->dbgrdBrowse, 1), (QStringList{"", "Киев"}));

    // The server's case-insensitive substring test, applied when the focus leaves the field.
    typeFilter(QStringLiteral("альф"));
    // Lower-case "альф" matches "ООО Альфа", and the upper-case "ТРЕЙД" below matches
    // "Бета-Трейд".
    EXPECT_EQ(names(), QStringList{"ООО Альфа"});
    typeFilter(QStringLiteral("ТРЕЙД"));
    EXPECT_EQ(names(), QStringList{"Бета-Трейд"});
    // An empty filter brings the full list back before switching to the hidden rows.
    typeFilter(QString());

    // "Скрытые" lists only the hidden rows and takes "Новый" away.
    click(pane->btnShowHide);
    EXPECT_EQ(names(), QStringList{"?Гамма"});
    EXPECT_FALSE(pane->btnAdd->isVisible());
    // With "Новый" gone, Insert on the grid must not open an add card either.
    QTest::keyClick(pane->dbgrdBrowse, Qt::Key_Insert);
    EXPECT_FALSE(pane->cardShown());

    // Restoring drops the "?" and the row goes back to the ordinary list.
    click(pane->btnOpen);
    ASSERT_TRUE(pane->cardShown());
    EXPECT_TRUE(pane->btnHide->isChecked());
    EXPECT_EQ(pane->btnHide->text(), QStringLiteral("Восстановить"));
    // On a hidden row the hide button is checked and reads "Восстановить"; pressing it restores
    // the row and closes the card, which leaves the hidden list empty.
    click(pane->btnHide);
    EXPECT_FALSE(pane->cardShown());
    EXPECT_EQ(partnerName(hidden), QStringLiteral("Гамма"));
    EXPECT_TRUE(names().isEmpty());
    click(pane->btnShowHide);
    // Back on the ordinary list, "Гамма" sits in sorted order between the other two.
    EXPECT_EQ(names(), (QStringList{"Бета-Трейд", "Гамма", "ООО Альфа"}));
    EXPECT_TRUE(pane->btnAdd->isVisible());
    // The fixture logs every message box in ui.log; an empty log shows no message was raised in
    // the whole run.
    EXPECT_TRUE(ui.log.empty());
}

TEST_F(PartnersTest, HidingKeepsAnExistingQuestionMarkAndMovesToTheNextRow) {
    const int a = addPartner(QStringLiteral("Альфа"));
    addPartner(QStringLiteral("Бета"));
    openPane();
    selectRow(QStringLiteral("Альфа"));
    click(pane->btnOpen);
    EXPECT_FALSE(pane->btnHide->isChecked());
    EXPECT_EQ(pane->btnHide->text(), QStringLiteral("Скрыть"));
    click(pane->btnHide);
    // Hiding puts "?" in front of the name, and the row leaves the ordinary list.
    EXPECT_EQ(partnerName(a), QStringLiteral("?Альфа"));
    EXPECT_EQ(names(), QStringList{"Бета"});
    // After the row leaves, the current row of the table moves to the next remaining one, here
    // "Бета".
    EXPECT_EQ(pane->table().rows().asString(QStringLiteral("LNAM")), QStringLiteral("Бета"));

    // Pressing "Скрыть" on a name that already starts with "?" leaves the name as it is.
    click(pane->btnShowHide);
    click(pane->btnOpen);
    pane->btnHide->setChecked(false);
    click(pane->btnHide); // pressed again
    EXPECT_EQ(partnerName(a), QStringLiteral("?Альфа"));
}

TEST_F(PartnersTest, AddRefusesAnEmptyNameAndStoresATypeOnePartner) {
    openPane();
    // The count is taken first rather than assumed to be zero, because the store already holds the
    // owner row.
    const int before = count(QStringLiteral("PARTS"));
    // Opening and deleting on an empty list do nothing.
    click(pane->btnOpen);
    EXPECT_FALSE(pane->cardShown());

    QTest::keyClick(pane->dbgrdBrowse, Qt::Key_Insert);
    ASSERT_TRUE(pane->cardShown());
    EXPECT_EQ(pane->lblCurrOperation->text(), QStringLiteral("Добавление"));
    EXPECT_EQ(pane->btnEditOK->text(), QStringLiteral("Добавить"));
    // The hide command is not shown while a new row is being added.
    EXPECT_FALSE(pane->btnHide->isVisible());
    QLineEdit *name = pane->findChild<QLineEdit *>(QStringLiteral("edtLNAM"));
    QLineEdit *city = pane->findChild<QLineEdit *>(QStringLiteral("edtCITY"));
    EXPECT_TRUE(name->hasFocus());
    QTest::keyClick(name, Qt::Key_Return); // Enter moves to the next field
    EXPECT_TRUE(city->hasFocus());
    typeText(city, QStringLiteral("Львов"));
    click(pane->btnEditOK);
    // An empty name gives exactly one error box; the card stays open and the row count is
    // unchanged.
    ASSERT_EQ(ui.log.size(), 1u);
    EXPECT_EQ(ui.log[0].caption, QStringLiteral("Ошибка"));
    EXPECT_EQ(ui.log[0].text, QStringLiteral("Должно быть указано название!"));
    EXPECT_TRUE(pane->cardShown());
    EXPECT_EQ(count(QStringLiteral("PARTS")), before);

    // The name field is still empty, so typing fills it and the next OK stores the row.
    typeText(name, QStringLiteral("Дельта"));
    click(pane->btnEditOK);
    EXPECT_FALSE(pane->cardShown());
    EXPECT_EQ(count(QStringLiteral("PARTS")), before + 1);
    // A partner added here is stored with TYP 1, unlike the owner row, which has type 3.
    EXPECT_EQ(scalar(QStringLiteral("SELECT TYP FROM PARTS WHERE LNAM='Дельта' AND CITY='Львов'")).toInt(),
              1);
    EXPECT_EQ(names(), QStringList{"Дельта"});

    // Esc on the card cancels: nothing stored.
    click(pane->btnAdd);
    typeText(name, QStringLiteral("Эпсилон"));
    QTest::keyClick(name, Qt::Key_Escape);
    EXPECT_FALSE(pane->cardShown());
    EXPECT_EQ(count(QStringLiteral("PARTS")), before + 1);
    EXPECT_EQ(names(), QStringList{"Дельта"});
}

TEST_F(PartnersTest, CorrectedRowThatLeavesTheFilterGivesWayToTheNextRow) {
    // All three names contain "Кора", so all pass the filter typed below.
    addPartner(QStringLiteral("Кора 1"));
    const int b = addPartner(QStringLiteral("Кора 2"));
    addPartner(QStringLiteral("Кора 3"));
    openPane();
    typeFilter(QStringLiteral("Кора"));
    selectRow(QStringLiteral("Кора 2"));
    click(pane->btnOpen);
    // View mode shows " Просмотр" with a leading space and keeps the field panel disabled; btnEdit
    // switches to " Коррекция".
    EXPECT_EQ(pane->lblCurrOperation->text(), QStringLiteral(" Просмотр"));
    EXPECT_FALSE(pane->pnlFields->isEnabled());
    click(pane->btnEdit);
    EXPECT_EQ(pane->lblCurrOperation->text(), QStringLiteral(" Коррекция"));
    QLineEdit *name = pane->findChild<QLineEdit *>(QStringLiteral("edtLNAM"));
    // Select-all makes the typed text replace "Кора 2" rather than add to it.
    name->selectAll();
    typeText(name, QStringLiteral("Липа"));
    click(pane->btnEditOK);
    EXPECT_EQ(partnerName(b), QStringLiteral("Липа"));
    // "Липа" no longer matches the filter "Кора", so the row drops out of the list even though it
    // was saved.
    EXPECT_EQ(names(), (QStringList{"Кора 1", "Кора 3"}));
    // The current row moves to the next row, "Кора 3", and not to the first one.
    EXPECT_EQ(pane->table().rows().asString(QStringLiteral("LNAM")), QStringLiteral("Кора 3"));
}

// Enter or a double click on a row opens its card as "Открыть" does; a double click on
// "Открыть" is one click, not a second one on "Удалить" that takes its place on the bar.
TEST_F(PartnersTest, EnterOrADoubleClickOnARowOpensItsCard) {
    addPartner(QStringLiteral("ООО Альфа"), QStringLiteral("Киев"));
    const int beta = addPartner(QStringLiteral("Бета-Трейд"));
    openPane();
    selectRow(QStringLiteral("ООО Альфа"));
    QTest::keyClick(pane->dbgrdBrowse, Qt::Key_Return);
    ASSERT_TRUE(pane->cardShown());
    EXPECT_EQ(pane->findChild<QLineEdit *>(QStringLiteral("edtLNAM"))->text(), QStringLiteral("ООО Альфа"));
    click(pane->btnEditCancel);
    ASSERT_FALSE(pane->cardShown());

    selectRow(QStringLiteral("Бета-Трейд"));
    // The cell rectangle is in viewport coordinates, which is what the mouse calls below expect.
    const QRect cell = pane->dbgrdBrowse->visualRect(pane->dbgrdBrowse->currentIndex());
    // A single click comes before the double click, as in a real double click, where the press and
    // release arrive before the double-click event.
    QTest::mouseClick(pane->dbgrdBrowse->viewport(), Qt::LeftButton, {}, cell.center());
    QTest::mouseDClick(pane->dbgrdBrowse->viewport(), Qt::LeftButton, {}, cell.center());
    ASSERT_TRUE(pane->cardShown());
    EXPECT_EQ(pane->findChild<QLineEdit *>(QStringLiteral("edtLNAM"))->text(), QStringLiteral("Бета-Трейд"));
    click(pane->btnEditCancel);
    ASSERT_FALSE(pane->cardShown());

    // The first click opens the card and changes the bar; the second half of the double click
    // goes to whatever button is under the pointer now.
    QWidget *open = pane->tlbarBrowserMenu->widgetForAction(pane->btnOpen);
    ASSERT_NE(open, nullptr);
    const QPoint at = open->geometry().center();
    QTest::mouseClick(open, Qt::LeftButton);
    ASSERT_TRUE(pane->cardShown());
    // After the card opens, a different button occupies the same place on the toolbar; the asserts
    // require that a button is there and that it is not the open button.
    QWidget *now = pane->tlbarBrowserMenu->childAt(at);
    ASSERT_NE(now, nullptr);
    ASSERT_NE(now, open);
    // The point is mapped into the new button's coordinates; the press of the double click and its
    // release must not trigger that button.
    QTest::mouseDClick(now, Qt::LeftButton, {}, now->mapFrom(pane->tlbarBrowserMenu, at));
    QTest::mouseRelease(now, Qt::LeftButton, {}, now->mapFrom(pane->tlbarBrowserMenu, at));
    EXPECT_TRUE(pane->cardShown()) << now->objectName().toStdString();
    // Still in view mode, so the second half of the double click did not reach a "Коррекция"
    // button either.
    EXPECT_EQ(pane->lblCurrOperation->text(), QStringLiteral(" Просмотр")); // not "Коррекция"
    EXPECT_TRUE(ui.log.empty()) << ui.log.front().text.toStdString();       // no "delete?" question
    EXPECT_EQ(partnerName(beta), QStringLiteral("Бета-Трейд"));
}

TEST_F(PartnersTest, DeleteAsksAndTheStoreRefusesAPartnerInUse) {
    const int used = addPartner(QStringLiteral("С прайсом"));
    // This partner has no price list, so the store can delete it.
    const int free = addPartner(QStringLiteral("Свободный"));
    // A PRICES row whose LSUPP points at `used` is what makes the store refuse to delete that
    // partner.
    exec(QStringLiteral("INSERT INTO PRICES (PRKEY, LSUPP, LNAM) VALUES (1, :K, 'Товар')"),
         {{QStringLiteral("K"), used}});
    openPane();

    // "Нет" (the default) keeps the row and goes back to the list.
    selectRow(QStringLiteral("Свободный"));
    click(pane->btnOpen);
    // ui.answers is the reply queue for the next question box; "Нет" here means nothing is
    // deleted.
    ui.answers.push_back(MsgButton::No);
    click(pane->btnDelete);
    ASSERT_EQ(ui.log.size(), 1u);
    EXPECT_EQ(ui.log[0].kind, QStringLiteral("question"));
    EXPECT_EQ(ui.log[0].caption, QStringLiteral("Удаление"));
    EXPECT_EQ(ui.log[0].text, QStringLiteral("Вы уверенны, что хотите удалить запись?"));
    // The question offers exactly Yes and No.
    EXPECT_EQ(ui.log[0].buttons, int(MsgButton::Yes) | int(MsgButton::No));
    // After "Нет" the card closes and the list is shown again.
    EXPECT_FALSE(pane->cardShown());
    EXPECT_EQ(partnerName(free), QStringLiteral("Свободный"));

    selectRow(QStringLiteral("С прайсом"));
    click(pane->btnOpen);
    ui.answers.push_back(MsgButton::Yes);
    click(pane->btnDelete);
    // Three entries: the first question, the second question, then the error the store's refusal
    // produced.
    ASSERT_EQ(ui.log.size(), 3u);
    EXPECT_EQ(ui.log[2].caption, QStringLiteral("Ошибка"));
    EXPECT_TRUE(ui.log[2].text.contains(QStringLiteral("На фирму созданы прайс-листы или документы!")))
        << ui.log[2].text.toStdString();
    EXPECT_TRUE(pane->cardShown());
    // The refused delete leaves the card open on the same row, the one whose PRKEY is `used`.
    EXPECT_EQ(pane->table().rows().asInteger(QStringLiteral("PRKEY")), used);
    EXPECT_EQ(partnerName(used), QStringLiteral("С прайсом"));
    click(pane->btnEditCancel);
    EXPECT_EQ(names(), (QStringList{"С прайсом", "Свободный"}));

    // The grid's own Delete key removes nothing.
    selectRow(QStringLiteral("Свободный"));
    // The grid's own Delete key must not delete; both rows remain.
    QTest::keyClick(pane->dbgrdBrowse, Qt::Key_Delete);
    EXPECT_EQ(names().size(), 2);

    click(pane->btnOpen);
    ui.answers.push_back(MsgButton::Yes);
    click(pane->btnDelete);
    EXPECT_FALSE(pane->cardShown());
    // Deleting removes the row from the store, so looking up its name gives an empty string.
    EXPECT_TRUE(partnerName(free).isEmpty());
    EXPECT_EQ(names(), QStringList{"С прайсом"});
}

// One permissions case: the text written into DATA2 of the user with PRKEY 0, and whether Add,
// Edit, Delete and Hide are expected to be enabled with it.
struct PermissionCase {
    const char *data2;
    bool add, edit, del, hide;
};

TEST_F(PartnersTest, PermissionsOfTheLoggedOnUserEnableTheCommands) {
    // By the expectations: an empty DATA2 enables everything; "TfrmVocsSuppliers4=N" turns off
    // only Delete; the same key in lower case changes nothing; keys 2, 3 and 5 set to N with 4 set
    // to Y turn off Add, Edit and Hide and keep Delete.
    const PermissionCase cases[] = {
        {"", true, true, true, true},
        {"TfrmVocsSuppliers4=N\x01", true, true, false, true},
        {"tfrmvocssuppliers4=N\x01", true, true, true, true}, // keys are compared exactly
        {"TfrmVocsSuppliers2=N\x01TfrmVocsSuppliers3=N\x01TfrmVocsSuppliers5=N\x01TfrmVocsSuppliers4=Y\x01",
         false, false, true, false},
    };
    addPartner(QStringLiteral("Альфа"));
    for (const auto &c : cases) {
        SCOPED_TRACE(c.data2);
        // DATA2 is rewritten before each openPane, so every new pane picks up that case's
        // permissions.
        exec(QStringLiteral("UPDATE USERS SET DATA2=:D WHERE PRKEY=0"),
             {{QStringLiteral("D"), QString::fromUtf8(c.data2)}});
        openPane();
        EXPECT_EQ(pane->btnAdd->isEnabled(), c.add);
        // Open stays enabled in every case.
        EXPECT_TRUE(pane->btnOpen->isEnabled());
        // A refused "Новый" is refused from the grid's Insert key too.
        QTest::keyClick(pane->dbgrdBrowse, Qt::Key_Insert);
        EXPECT_EQ(pane->cardShown(), c.add);
        // The add card is cancelled so that the click below opens the existing row's card.
        if (pane->cardShown())
            click(pane->btnEditCancel);
        // The card's commands show (and so report their state) once a row is open.
        click(pane->btnOpen);
        ASSERT_TRUE(pane->cardShown());
        EXPECT_EQ(pane->btnEdit->isEnabled(), c.edit);
        EXPECT_EQ(pane->btnDelete->isEnabled(), c.del);
        EXPECT_EQ(pane->btnHide->isEnabled(), c.hide);
    }
}

TEST_F(PartnersTest, ChoosingAFirmReturnsTheKeyEvenWhenCancelled) {
    const int a = addPartner(QStringLiteral("Альфа"));
    const int b = addPartner(QStringLiteral("Бета"));
    // The pane is used as a modal chooser here; run(key) returns only after the queued lambda
    // closes it.
    PartnersPane frm(nullptr, ds, ui);
    // -5 is only a starting value; every run below writes a row key into `key`, whether it is
    // accepted or cancelled.
    int key = -5;
    // A zero-delay timer fires once run has started its modal loop, so the checks see the window
    // already shown.
    QTimer::singleShot(0, [&] {
        EXPECT_TRUE(frm.isVisible());
        EXPECT_FALSE(frm.isMaximized());
        // In selection mode the browse toolbar is hidden; OK (its text padded with spaces) and
        // btnSelectAdd take its place.
        EXPECT_FALSE(frm.tlbarBrowserMenu->isVisible());
        EXPECT_EQ(frm.btnOk->text(), QStringLiteral("    OK    "));
        EXPECT_TRUE(frm.btnSelectAdd->isVisible());
        // Down moves from the first row, "Альфа", to "Бета"; Return accepts it, so run returns
        // true with b's key.
        QTest::keyClick(frm.dbgrdBrowse, Qt::Key_Down);
        QTest::keyClick(frm.dbgrdBrowse, Qt::Key_Return);
    });
    EXPECT_TRUE(frm.run(key));
    EXPECT_EQ(key, b);

    QTimer::singleShot(0, [&] {
        // Up goes back to "Альфа" and Escape cancels; run returns false but still writes a's key.
        QTest::keyClick(frm.dbgrdBrowse, Qt::Key_Up);
        QTest::keyClick(frm.dbgrdBrowse, Qt::Key_Escape);
    });
    EXPECT_FALSE(frm.run(key));
    EXPECT_EQ(key, a);

    // "Новый" of the selection toolbar adds a partner without leaving the window.
    QTimer::singleShot(0, [&] {
        click(frm.btnSelectAdd);
        QLineEdit *name = frm.findChild<QLineEdit *>(QStringLiteral("edtLNAM"));
        typeText(name, QStringLiteral("Вега"));
        click(frm.btnEditOK);
        // The new partner becomes the current row, so OK returns its key.
        EXPECT_EQ(frm.table().rows().asString(QStringLiteral("LNAM")), QStringLiteral("Вега"));
        click(frm.btnOk);
    });
    EXPECT_TRUE(frm.run(key));
    EXPECT_EQ(partnerName(key), QStringLiteral("Вега"));
}

// Runs `drive` once the modal dialog of `T` is up.
template <class T> void whenModal(std::function<void(T &)> drive) {
    QTimer::singleShot(0, [drive] {
        auto *dlg = qobject_cast<T *>(QApplication::activeModalWidget());
        // If no modal dialog of type T is up, the assert leaves the lambda without calling drive.
        ASSERT_NE(dlg, nullptr);
        drive(*dlg);
    });
}

TEST_F(PartnersTest, PartnerCardStartsWithTheTypedNameAndStoresOnlyOnOk) {
    const int before = count(QStringLiteral("PARTS"));
    int key = -1;
    whenModal<PartnerCardDialog>([](PartnerCardDialog &dlg) {
        EXPECT_EQ(dlg.fieldEdit(QStringLiteral("LNAM"))->text(), QStringLiteral("Новая фирма"));
        QTest::mouseClick(dlg.btnCancel, Qt::LeftButton);
    });
    // The name passed to insertPartner fills LNAM on the card; Cancel makes the call return false
    // and store nothing.
    EXPECT_FALSE(insertPartner(nullptr, ds, ui, QStringLiteral("Новая фирма"), key));
    EXPECT_EQ(count(QStringLiteral("PARTS")), before);

    whenModal<PartnerCardDialog>([](PartnerCardDialog &dlg) {
        typeText(dlg.fieldEdit(QStringLiteral("TEL")), QStringLiteral("123"));
        QTest::mouseClick(dlg.btnOK, Qt::LeftButton);
    });
    // OK stores the row, puts its key into `key`, and gives the new partner TYP 1.
    EXPECT_TRUE(insertPartner(nullptr, ds, ui, QStringLiteral("Новая фирма"), key));
    EXPECT_EQ(partnerName(key), QStringLiteral("Новая фирма"));
    EXPECT_EQ(
        scalar(QStringLiteral("SELECT TYP FROM PARTS WHERE PRKEY=:K"), {{QStringLiteral("K"), key}}).toInt(),
        1);

    // An empty name: the error box, then the card closes as cancelled with nothing stored.
    whenModal<PartnerCardDialog>(
        [](PartnerCardDialog &dlg) { QTest::mouseClick(dlg.btnOK, Qt::LeftButton); });
    // With an empty name, OK shows "Не заполнены ключевые поля" and the call returns false; the
    // count stays at before plus the one partner stored above.
    EXPECT_FALSE(insertPartner(nullptr, ds, ui, QString(), key));
    EXPECT_EQ(count(QStringLiteral("PARTS")), before + 1);
    ASSERT_EQ(ui.log.size(), 1u);
    EXPECT_EQ(ui.log[0].caption, QStringLiteral("Ошибка"));
    EXPECT_EQ(ui.log[0].text, QStringLiteral("Не заполнены ключевые поля"));
}

// No text longer than its column reaches the store: the fields stop at the column's width as
// the store describes it, and a longer value that reaches the row otherwise is refused naming
// the field (the server would answer "string right truncation").
TEST_F(PartnersTest, TextsLongerThanTheirColumnsNeverReachTheStore) {
    // Widening ADDRESS to 100 in the store shows that the field's limit comes from the store's
    // description of the column.
    exec(QStringLiteral("ALTER TABLE PARTS ALTER ADDRESS TYPE VARCHAR(100)")); // wider than the card's table
    // 255 characters is the full width of LNAM, as the hide message below states.
    const QString full(255, QChar(u'я'));
    const int wide = addPartner(full);
    addPartner(QStringLiteral("Бета"));
    openPane();
    // The filter is cut as it is typed and still finds the row.
    typeFilter(full + QStringLiteral("яяя"));
    EXPECT_EQ(pane->edtFilter->text(), full);
    EXPECT_EQ(names(), QStringList{full});

    // No room for the hidden mark in a name of the full width.
    click(pane->btnOpen);
    // Adding "?" would make a 256-character name, so hiding is refused with a message, the button
    // stays unchecked and the name is unchanged.
    click(pane->btnHide);
    ASSERT_EQ(ui.texts(), QStringList{QStringLiteral(
                              "Запись нельзя скрыть: название с пометкой «?» длиннее 255 знаков")});
    EXPECT_FALSE(pane->btnHide->isChecked());
    EXPECT_EQ(partnerName(wide), full);

    click(pane->btnEdit);
    QLineEdit *city = pane->findChild<QLineEdit *>(QStringLiteral("edtCITY"));
    QLineEdit *address = pane->findChild<QLineEdit *>(QStringLiteral("edtADDRESS"));
    // 160 and 120 characters are typed; the fields keep 150 and 100, the widths of CITY and
    // ADDRESS.
    typeText(city, QString(160, QLatin1Char('c')));
    typeText(address, QString(120, QLatin1Char('a')));
    EXPECT_EQ(city->text().size(), 150);
    EXPECT_EQ(address->text().size(), 100);
    // setValue writes 151 characters straight into the row, past the field's limit; OK must refuse
    // it, name "Город" in the message, keep the card open and leave CITY in the store empty.
    pane->table().setValue(QStringLiteral("CITY"), QString(151, QLatin1Char('c')));
    click(pane->btnEditOK);
    EXPECT_EQ(ui.texts().last(), QStringLiteral("Поле «Город» длиннее 150 знаков"));
    EXPECT_TRUE(pane->cardShown());
    EXPECT_EQ(scalar(QStringLiteral("SELECT CITY FROM PARTS WHERE PRKEY=:K"), {{QStringLiteral("K"), wide}})
                  .toString(),
              QString());
    // The row gets back the field's 150 characters, which fit, so this OK saves and closes the
    // card.
    pane->table().setValue(QStringLiteral("CITY"), city->text());
    click(pane->btnEditOK);
    EXPECT_FALSE(pane->cardShown());
    // CHAR_LENGTH of both columns joined as "150 100" shows both stored at full width without
    // being cut further.
    EXPECT_EQ(scalar(QStringLiteral(
                         "SELECT CHAR_LENGTH(CITY) || ' ' || CHAR_LENGTH(ADDRESS) FROM PARTS WHERE PRKEY=:K"),
                     {{QStringLiteral("K"), wide}})
                  .toString(),
              QStringLiteral("150 100"));

    // A name proposed longer than the column is cut on the card, and what the card shows is stored.
    int key = -1;
    // The 300-character name shows as 255 on the card; if OK fails to close the dialog, Cancel
    // closes it so that insertPartner returns.
    whenModal<PartnerCardDialog>([](PartnerCardDialog &dlg) {
        EXPECT_EQ(dlg.fieldEdit(QStringLiteral("LNAM"))->text().size(), 255);
        QTest::mouseClick(dlg.btnOK, Qt::LeftButton);
        if (dlg.isVisible())
            QTest::mouseClick(dlg.btnCancel, Qt::LeftButton);
    });
    // The log is cleared so that the check after the call covers only this insert.
    ui.log.clear();
    EXPECT_TRUE(insertPartner(nullptr, ds, ui, QString(300, QChar(u'ф')), key));
    EXPECT_EQ(partnerName(key), QString(255, QChar(u'ф')));
    EXPECT_TRUE(ui.log.empty()) << ui.texts().join(QLatin1Char('\n')).toStdString();
}

TEST_F(PartnersTest, OwnerCardEditsTheOwnerRow) {
    whenModal<OwnerCardDialog>([](OwnerCardDialog &dlg) {
        EXPECT_EQ(dlg.windowTitle(), QStringLiteral("Карточка владельца"));
        QLineEdit *name = dlg.fieldEdit(QStringLiteral("LNAM"));
        EXPECT_EQ(name->text(), QStringLiteral("Владелец"));
        name->selectAll();
        typeText(name, QStringLiteral("ЧП Кельбра"));
        QTest::mouseClick(dlg.btnOK, Qt::LeftButton);
    });
    // openOwnerCard edits the row with PRKEY 0, titled "Карточка владельца"; OK with the new name
    // returns true.
    EXPECT_TRUE(openOwnerCard(nullptr, ds, ui, 0));
    EXPECT_EQ(partnerName(0), QStringLiteral("ЧП Кельбра"));
    // Editing the owner's name keeps its TYP at 3.
    EXPECT_EQ(scalar(QStringLiteral("SELECT TYP FROM PARTS WHERE PRKEY=0")).toInt(), 3);

    whenModal<OwnerCardDialog>([](OwnerCardDialog &dlg) {
        dlg.fieldEdit(QStringLiteral("LNAM"))->selectAll();
        QTest::keyClick(dlg.fieldEdit(QStringLiteral("LNAM")), Qt::Key_Backspace);
        QTest::mouseClick(dlg.btnOK, Qt::LeftButton);
    });
    // An emptied name makes OK fail; the call returns false and the name stored before stays.
    EXPECT_FALSE(openOwnerCard(nullptr, ds, ui, 0));
    EXPECT_EQ(partnerName(0), QStringLiteral("ЧП Кельбра"));
}

TEST_F(PartnersTest, RequisitesOfTheOwnerCardGoIntoItsParameterStringBesideTheStoreOptions) {
    // A store option is written into the owner's parameter string first, to show that saving the
    // requisites keeps it.
    writePartnerParam(ds, 0, key::RetailPercent, QStringLiteral("25"));
    auto typeInto = [](OwnerCardDialog &dlg, const char *field, const QString &text) {
        // Requisite fields are named "ETC:" plus the parameter key, and each one edits that entry
        // of the parameter string.
        QLineEdit *e = dlg.fieldEdit(QStringLiteral("ETC:") + QString::fromLatin1(field));
        ASSERT_TRUE(e) << field;
        e->selectAll();
        QTest::keyClick(e, Qt::Key_Backspace);
        typeText(e, text);
    };
    whenModal<OwnerCardDialog>([&](OwnerCardDialog &dlg) {
        EXPECT_TRUE(dlg.findChild<QLineEdit *>(QStringLiteral("edtINN")));
        typeInto(dlg, "INN", QStringLiteral("7701234567"));
        typeInto(dlg, "BIK", QStringLiteral("044525225"));
        // Longer than the field takes: cut as typed.
        typeInto(dlg, "KPP", QStringLiteral("7701010019999"));
        QTest::mouseClick(dlg.btnOK, Qt::LeftButton);
    });
    ASSERT_TRUE(openOwnerCard(nullptr, ds, ui, 0));
    const QString etc = readPartnerParams(ds, 0);
    EXPECT_EQ(getParamValue(etc, key::PartnerInn), QStringLiteral("7701234567"));
    EXPECT_EQ(getParamValue(etc, key::PartnerBik), QStringLiteral("044525225"));
    // The 13-digit KPP was cut to 9 characters as it was typed, leaving "770101001".
    EXPECT_EQ(getParamValue(etc, key::PartnerKpp), QStringLiteral("770101001"));
    EXPECT_EQ(getParamValue(etc, key::RetailPercent), QStringLiteral("25")) << "the store options stay";

    // Shown again on the next opening; cleared and cancelled, nothing changes.
    whenModal<OwnerCardDialog>([&](OwnerCardDialog &dlg) {
        EXPECT_EQ(dlg.fieldEdit(QStringLiteral("ETC:INN"))->text(), QStringLiteral("7701234567"));
        typeInto(dlg, "INN", QString());
        // Clearing INN and then cancelling makes openOwnerCard return false and keeps the stored
        // INN.
        QTest::mouseClick(dlg.btnCancel, Qt::LeftButton);
    });
    EXPECT_FALSE(openOwnerCard(nullptr, ds, ui, 0));
    EXPECT_EQ(getParamValue(readPartnerParams(ds, 0), key::PartnerInn), QStringLiteral("7701234567"));
}

TEST_F(PartnersTest, RadioGroupSelectConfirmsWithEnterAndCancelsWithEsc) {
    const QStringList items{QStringLiteral("Встроенный модуль (xlsx, xls, ods, csv)"),
                            QStringLiteral("LibreOffice Calc")};
    // With id 0 the first item starts checked.
    int id = 0;
    whenModal<ChoiceDialog>([](ChoiceDialog &dlg) {
        EXPECT_TRUE(dlg.Items[0]->isChecked());
        dlg.Items[1]->setFocus();
        dlg.Items[1]->setChecked(true);
        // Return on the checked second item confirms it: sel returns true and sets id to 1.
        QTest::keyClick(dlg.Items[1], Qt::Key_Return);
    });
    EXPECT_TRUE(ChoiceDialog::sel(nullptr, QStringLiteral("Программа"), id, items));
    EXPECT_EQ(id, 1);
    whenModal<ChoiceDialog>([](ChoiceDialog &dlg) {
        dlg.Items[0]->setChecked(true);
        // Escape cancels: sel returns false and leaves id at 1, even though the first item was
        // checked.
        QTest::keyClick(&dlg, Qt::Key_Escape);
    });
    EXPECT_FALSE(ChoiceDialog::sel(nullptr, QStringLiteral("Программа"), id, items));
    EXPECT_EQ(id, 1);
}

} // namespace
