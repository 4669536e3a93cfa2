// The document screens on the offscreen platform against a real store: the editors' states and
// the commands each shows, the request's partner field, line deletion only after "Коррекция",
// the browsers refreshed by a closing editor and their shared period, and ordering a request
// line from the editor through the price view into the supplier's order.
#include "PriceFixture.h"
#include "WidgetTests.h"
#include "directories/CardDialog.h"
#include "documents/DocumentBrowserPane.h"
#include "documents/OrderEditorWindow.h"
#include "documents/PeriodDialog.h"
#include "documents/RequestEditorWindow.h"
#include "documents/RequestOrdering.h"
#include "options/Options.h"
#include "prices/Ordering.h"
#include "prices/PriceSearchPane.h"
#include "shell/MainWindowBase.h"
#include "store/StoredKeys.h"
#include "util/DataGrid.h"
#include "util/ParamString.h"
#include "util/Workstation.h"

#include <QComboBox>
#include <QDateEdit>
#include <QGroupBox>
#include <QGuiApplication>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPointer>
#include <QPushButton>
#include <QScreen>
#include <QStackedWidget>
#include <QStatusBar>
#include <QTableWidget>
#include <QTimer>
#include <QToolButton>

using namespace kelbra;
using namespace kelbra::test;

namespace {

// The price view's quantity dialog is prefilled; this records what it was offered with.
class RecordingInteraction : public ScriptedInteraction {
public:
    bool inputString(const QString &caption, const QString &prompt, QString &value) override {
        offered << value;
        return ScriptedInteraction::inputString(caption, prompt, value);
    }
    QStringList offered;
};

// A main window with nothing but its pane hosting, for the editors' refresh of the active pane.
class HostWindow : public MainWindowBase {
public:
    HostWindow(StoreSession &ds, Interaction &ui) : MainWindowBase(ds, ui, {}) {
        BrowsePeriod = defaultBrowsePeriod(QDate::currentDate());
    }
    QString getMainCaption() override { return QStringLiteral("kelbra"); }
    void initMainWindow() override {}
};

template <class T> T *openWindow() {
    for (QWidget *w : QApplication::topLevelWidgets())
        if (auto *t = qobject_cast<T *>(w); t && t->isVisible())
            return t;
    return nullptr;
}

QStringList column(QAbstractItemView *grid, int col) {
    QStringList r;
    for (int i = 0; i < grid->model()->rowCount(); ++i)
        r << grid->model()->index(i, col).data().toString();
    return r;
}

double number(const QVariant &v) {
    return v.userType() == qMetaTypeId<Currency>() ? v.value<Currency>().toDouble() : v.toDouble();
}

// Which of the commands show.
QStringList visible(std::initializer_list<QAction *> actions) {
    QStringList r;
    for (QAction *a : actions)
        if (a->isVisible())
            r << a->text();
    return r;
}

class DocumentScreens : public PriceStore {
protected:
    void SetUp() override {
        widgetApp("document_screens_tests");
        PriceStore::SetUp();
        supplier = addSupplier(QStringLiteral("Альфа"));
        customer = addSupplier(QStringLiteral("Бета-Фарм"));
        addSupplier(QStringLiteral("?Скрытый клиент"));
    }
    void TearDown() override {
        for (QWidget *w : QApplication::topLevelWidgets())
            if (w->isVisible()) {
                ui.answers = {MsgButton::Yes};
                w->close();
            }
        QApplication::processEvents();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        PriceStore::TearDown();
    }
    int addDocument(DocKind kind, int partner, const QString &num, const QDateTime &when, int prn) {
        const int key = ds->generatePRKEY(QStringLiteral("OPER"));
        exec(QStringLiteral(
                 "INSERT INTO OPER (PRKEY, TYP, NUM, DAT1, LPART, PRN) VALUES (:K, :T, :N, :D, :L, :P)"),
             {{"K", key}, {"T", int(kind)}, {"N", num}, {"D", when}, {"L", partner}, {"P", prn}});
        return key;
    }
    int addLine(int doc, const QString &name, double kol, double cena, const QVariant &pcena = {}) {
        const int key = ds->generatePRKEY(QStringLiteral("DETAIL"));
        exec(QStringLiteral(
                 "INSERT INTO DETAIL (PRKEY, LKOP, LNAM, KOL, CENA, PCENA) VALUES (:K, :D, :N, :Q, :C, :S)"),
             {{"K", key}, {"D", doc}, {"N", name}, {"Q", kol}, {"C", cena}, {"S", pcena}});
        return key;
    }
    void setPermissions(const QString &data2) {
        exec(QStringLiteral("UPDATE USERS SET DATA2=:D WHERE PRKEY=:U"), {{"D", data2}, {"U", ds->UserID}});
    }
    template <class E> E *openEditor(int key) {
        auto *ed = new E(nullptr, *ds, rui);
        EXPECT_TRUE(ed->run(DocumentEditor::RunMode::Open, key));
        return ed;
    }
    int count(const QString &sql) { return scalar(sql).toInt(); }
    QStringList errors() const {
        QStringList r;
        for (const auto &m : rui.log)
            if (m.kind == QLatin1String("message"))
                r << m.text;
        return r;
    }
    QStringList questions() const {
        QStringList r;
        for (const auto &m : rui.log)
            if (m.kind == QLatin1String("question"))
                r << m.text;
        return r;
    }
    static int col(DocumentEditor *ed, const char *field) {
        return findGridColumn(*ed->dbgrdLines, QString::fromLatin1(field));
    }
    static QModelIndex cell(DocumentEditor *ed, int row, const char *field) {
        return ed->linesModel->index(row, col(ed, field));
    }
    static void pressCtrlDel(DocumentEditor *ed, int row) {
        ed->dbgrdLines->setCurrentIndex(ed->linesModel->index(row, 0));
        ed->activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(ed));
        ed->dbgrdLines->setFocus();
        QTest::keyClick(ed->dbgrdLines, Qt::Key_Delete, Qt::ControlModifier);
    }

    RecordingInteraction rui;
    int supplier = 0, customer = 0;
};

// ------------------------------------------------------------------ order editor

TEST_F(DocumentScreens, OrderEditorViewingThenCorrectionThenSave) {
    const int order =
        addDocument(DocKind::SupplierOrder, supplier, QStringLiteral("12"), QDateTime::currentDateTime(), 1);
    addLine(order, QStringLiteral("Бинт"), 3, 0.375);
    const int vata = addLine(order, QStringLiteral("Вата"), 2, 5);
    QPointer<OrderEditorWindow> ed = openEditor<OrderEditorWindow>(order);
    ASSERT_TRUE(ed);
    watchModel(ed->linesModel);
    EXPECT_EQ(count(QStringLiteral("SELECT COUNT(*) FROM HISTORY WHERE LDOC=%1").arg(order)), 1);
    EXPECT_EQ(ed->windowTitle(), QStringLiteral("Заказ поставщику № 12"));
    EXPECT_EQ(ed->lblDocLabel->text(), QStringLiteral("Заказ поставщику № "));
    EXPECT_EQ(ed->cmbPartner->currentText(), QStringLiteral("Альфа"));

    // Viewing: read-only header and grid, Ctrl+Del does nothing.
    const auto all = {ed->tlbtnSave,   ed->tlbtnCorrection, ed->tlbtnDelete, ed->tlbtnPrint, ed->tlbtnSort,
                      ed->tlbtnExport, ed->tlbtnHistory,    ed->tlbtnHelp,   ed->tlbtnClose};
    EXPECT_EQ(visible(all), L({"Коррекция", "Удалить", "Печать", "Сортировка", "Экспорт", "История",
                               "Справка", "Закрыть"}));
    EXPECT_FALSE(ed->pnlHeader->isEnabled());
    EXPECT_TRUE(ed->dbgrdLines->isColumnHidden(col(ed, "PRODUCER"))); // UseProducer is off
    EXPECT_FALSE(ed->linesModel->flags(cell(ed, 0, "KOL")) & Qt::ItemIsEditable);
    EXPECT_EQ(column(ed->dbgrdLines, col(ed, "LNAM")), L({"Бинт", "Вата"}));
    EXPECT_EQ(column(ed->dbgrdLines, col(ed, "Sum")), L({"1,13", "10,00"})); // 3 x 0.375 rounds up
    EXPECT_EQ(ed->lblCount->text(), QStringLiteral("2"));
    EXPECT_EQ(ed->lblSum->text(), QStringLiteral("11,13"));
    pressCtrlDel(ed, 0);
    EXPECT_TRUE(questions().isEmpty());
    EXPECT_EQ(ed->linesModel->rowCount(), 2);

    // "Коррекция": quantities and prices editable with the tint, the supplier still fixed.
    click(ed->tlbtnCorrection);
    EXPECT_EQ(visible(all),
              L({"Сохранить", "Печать", "Сортировка", "Экспорт", "История", "Справка", "Закрыть"}));
    EXPECT_TRUE(ed->pnlHeader->isEnabled());
    EXPECT_FALSE(ed->grpPartner->isEnabled());
    for (const char *f : {"KOL", "CENA"}) {
        EXPECT_TRUE(ed->linesModel->flags(cell(ed, 0, f)) & Qt::ItemIsEditable) << f;
        EXPECT_TRUE(cell(ed, 0, f).data(Qt::BackgroundRole).isValid()) << f;
    }
    for (const char *f : {"LNAM", "Sum", "SKOD"})
        EXPECT_FALSE(ed->linesModel->flags(cell(ed, 0, f)) & Qt::ItemIsEditable) << f;
    ASSERT_TRUE(ed->linesModel->setData(cell(ed, 1, "KOL"), QStringLiteral("4"), Qt::EditRole));
    EXPECT_EQ(cell(ed, 1, "Sum").data().toString(), QStringLiteral("20,00"));
    EXPECT_EQ(ed->lblSum->text(), QStringLiteral("21,13"));
    EXPECT_FALSE(ed->linesModel->setData(cell(ed, 1, "KOL"), QStringLiteral("много"), Qt::EditRole));
    EXPECT_EQ(errors(), QStringList{"\"много\" не является правильным числом"});

    // Ctrl+Del now asks; "Нет" keeps the line, "Да" takes it out.
    rui.answers = {MsgButton::No, MsgButton::Yes};
    pressCtrlDel(ed, 0);
    EXPECT_EQ(ed->linesModel->rowCount(), 2);
    pressCtrlDel(ed, 0);
    EXPECT_EQ(questions(),
              L({"Вы уверенны, что хотите удалить запись?", "Вы уверенны, что хотите удалить запись?"}));
    EXPECT_EQ(column(ed->dbgrdLines, col(ed, "LNAM")), QStringList{"Вата"});
    EXPECT_EQ(ed->lblCount->text(), QStringLiteral("1"));

    ed->edtNum->setFocus();
    ed->edtNum->selectAll();
    typeText(ed->edtNum, QStringLiteral("12-б"));
    EXPECT_EQ(ed->windowTitle(), QStringLiteral("Заказ поставщику № 12-б")); // follows the typing
    click(ed->tlbtnSave);
    QApplication::processEvents();
    EXPECT_TRUE(ed.isNull() || !ed->isVisible());
    EXPECT_EQ(questions().size(), 2); // saving closes without "Отменить изменения?"
    EXPECT_EQ(scalar(QStringLiteral("SELECT NUM FROM OPER WHERE PRKEY=%1").arg(order)).toString(),
              QStringLiteral("12-б"));
    EXPECT_EQ(scalar(QStringLiteral("SELECT PRN FROM OPER WHERE PRKEY=%1").arg(order)).toInt(),
              0); // reopened
    EXPECT_DOUBLE_EQ(number(scalar(QStringLiteral("SELECT SUM1 FROM OPER WHERE PRKEY=%1").arg(order))), 20);
    EXPECT_EQ(count(QStringLiteral("SELECT COUNT(*) FROM DETAIL WHERE LKOP=%1").arg(order)), 1);
    EXPECT_DOUBLE_EQ(number(scalar(QStringLiteral("SELECT KOL FROM DETAIL WHERE PRKEY=%1").arg(vata))), 4);
}

TEST_F(DocumentScreens, PermissionsDisableTheirCommandsWhichStayVisible) {
    const int order = addDocument(DocKind::SupplierOrder, supplier, {}, QDateTime::currentDateTime(), 0);
    struct Case {
        int code;
        QAction *OrderEditorWindow::*command;
    };
    for (const Case &c :
         {Case{3, &OrderEditorWindow::tlbtnCorrection}, Case{4, &OrderEditorWindow::tlbtnDelete},
          Case{7, &OrderEditorWindow::tlbtnPrint}, Case{8, &OrderEditorWindow::tlbtnExport}}) {
        setPermissions(
            setParamValue(QString(), key::permission(key::PermissionOrders, c.code), QStringLiteral("N")));
        OrderEditorWindow *ed = openEditor<OrderEditorWindow>(order);
        QAction *refused = ed->*c.command;
        EXPECT_TRUE(refused->isVisible()) << c.code;
        EXPECT_FALSE(refused->isEnabled()) << c.code;
        int enabled = 0;
        for (QAction *a : {ed->tlbtnCorrection, ed->tlbtnDelete, ed->tlbtnPrint, ed->tlbtnExport})
            enabled += a->isEnabled();
        EXPECT_EQ(enabled, 3) << c.code;
        ed->close();
    }
}

// Printing closes the document and the editor without asking ("Экспорт" is tested with the
// export screens).
TEST_F(DocumentScreens, PrintClosesTheDocument) {
    const int a = addDocument(DocKind::SupplierOrder, supplier, {}, QDateTime::currentDateTime(), 0);
    QPointer<OrderEditorWindow> ed = openEditor<OrderEditorWindow>(a);
    int printed = 0;
    ed->printForms = [&](DocumentEditor &e) {
        ++printed;
        EXPECT_EQ(e.documentKey(), a);
    };
    click(ed->tlbtnCorrection);
    click(ed->tlbtnPrint);
    QApplication::processEvents();
    EXPECT_EQ(printed, 1);
    EXPECT_TRUE(ed.isNull() || !ed->isVisible());
    EXPECT_EQ(scalar(QStringLiteral("SELECT PRN FROM OPER WHERE PRKEY=%1").arg(a)).toInt(), 1);
    EXPECT_TRUE(questions().isEmpty());
    EXPECT_TRUE(errors().isEmpty());
}

TEST_F(DocumentScreens, DeleteAsksAndRemovesTheDocument) {
    const int a = addDocument(DocKind::SupplierOrder, supplier, {}, QDateTime::currentDateTime(), 0);
    addLine(a, QStringLiteral("Бинт"), 1, 1);
    QPointer<OrderEditorWindow> ed = openEditor<OrderEditorWindow>(a);
    rui.answers = {MsgButton::No};
    click(ed->tlbtnDelete);
    EXPECT_TRUE(ed->isVisible());
    rui.answers = {MsgButton::Yes};
    click(ed->tlbtnDelete);
    QApplication::processEvents();
    EXPECT_EQ(questions(),
              L({"Вы уверенны, что хотите удалить документ?", "Вы уверенны, что хотите удалить документ?"}));
    EXPECT_EQ(count(QStringLiteral("SELECT COUNT(*) FROM OPER WHERE PRKEY=%1").arg(a)), 0);
    EXPECT_EQ(count(QStringLiteral("SELECT COUNT(*) FROM DETAIL WHERE LKOP=%1").arg(a)), 0);
}

TEST_F(DocumentScreens, AKeyOfNoDocumentOfTheKindOpensNoEditor) {
    const int request = addDocument(DocKind::CustomerRequest, customer, {}, QDateTime::currentDateTime(), 0);
    auto *ed = new OrderEditorWindow(nullptr, *ds, rui);
    EXPECT_FALSE(ed->run(DocumentEditor::RunMode::Open, request));
    EXPECT_EQ(errors(), QStringList{"Документ не существует!"});
    EXPECT_FALSE(openWindow<OrderEditorWindow>());
}

// Every opening is a history row; the list shows who and when, newest first, and closes on a
// choice.
TEST_F(DocumentScreens, HistoryListsTheOpenings) {
    const int a = addDocument(DocKind::SupplierOrder, supplier, {}, QDateTime::currentDateTime(), 0);
    openEditor<OrderEditorWindow>(a)->close();
    OrderEditorWindow *ed = openEditor<OrderEditorWindow>(a);
    QStringList users;
    QString title;
    whenModal<QDialog>([&](QDialog *d) {
        title = d->windowTitle();
        auto *grid = d->findChild<QTableWidget *>();
        ASSERT_TRUE(grid);
        users = column(grid, 1);
        EXPECT_EQ(grid->horizontalHeaderItem(0)->text(), QStringLiteral("Дата / Время"));
        QTest::keyClick(grid, Qt::Key_Return);
    });
    click(ed->tlbtnHistory);
    EXPECT_EQ(title, QStringLiteral("История работы с документом"));
    ASSERT_EQ(users.size(), 2);
    EXPECT_FALSE(users[0].isEmpty());
    EXPECT_EQ(users[0], users[1]);
}

// ------------------------------------------------------------------ request editor

TEST_F(DocumentScreens, NewRequestStateAndTheCloseQuestion) {
    QPointer<RequestEditorWindow> ed = new RequestEditorWindow(nullptr, *ds, rui);
    ASSERT_TRUE(ed->run(DocumentEditor::RunMode::Insert));
    const auto all = {ed->tlbtnSave,   ed->tlbtnCorrection, ed->tlbtnDelete, ed->tlbtnPrint, ed->tlbtnSort,
                      ed->tlbtnImport, ed->tlbtnHistory,    ed->tlbtnOrder,  ed->tlbtnExport};
    EXPECT_EQ(visible(all), L({"Сохранить", "Сортировка", "Импорт", "История", "Заказать", "Экспорт"}));
    EXPECT_EQ(ed->windowTitle(), QStringLiteral("Заявка покупателя № 1"));
    EXPECT_TRUE(ed->pnlHeader->isEnabled());
    EXPECT_TRUE(ed->grpPartner->isEnabled());
    EXPECT_FALSE(ed->mnitOrderGoods->isEnabled());
    EXPECT_FALSE(ed->mnitDeleteLine->isEnabled()); // not in a new request either
    EXPECT_EQ(ed->lblPurchase->text(), QStringLiteral("0,00"));
    // Partners, neither the owner's own firm nor a hidden one; typing filters the list.
    QStringList offered;
    for (int i = 0; i < ed->cmbPartner->count(); ++i)
        offered << ed->cmbPartner->itemText(i);
    EXPECT_EQ(offered, L({"Альфа", "Бета-Фарм"}));
    ed->cmbPartner->setFocus();
    typeText(ed->cmbPartner->lineEdit(), QStringLiteral("фарм"));
    EXPECT_EQ(ed->cmbPartner->count(), 1);
    EXPECT_EQ(ed->cmbPartner->currentText(), QStringLiteral("фарм"));

    // Esc asks; "Нет" keeps the editor, "Да" closes it and nothing was written: lines an import
    // already committed under the request's key go with it.
    const int key = ed->document()->key();
    exec(
        QStringLiteral(
            "INSERT INTO DETAIL (PRKEY, LKOP, LNAM, KOL) VALUES (GEN_ID(DETAIL_PRKEY_GEN, 1), %1, 'Бинт', 1)")
            .arg(key));
    rui.answers = {MsgButton::No};
    QTest::keyClick(ed->dbgrdLines, Qt::Key_Escape);
    EXPECT_TRUE(ed->isVisible());
    EXPECT_EQ(questions().last(), QStringLiteral("Отменить изменения?"));
    rui.answers = {MsgButton::Yes};
    click(ed->tlbtnClose);
    QApplication::processEvents();
    EXPECT_TRUE(ed.isNull() || !ed->isVisible());
    EXPECT_EQ(count(QStringLiteral("SELECT COUNT(*) FROM OPER")), 0);
    EXPECT_EQ(count(QStringLiteral("SELECT COUNT(*) FROM DETAIL WHERE LKOP=%1").arg(key)), 0);
}

// A name typed but not picked asks "Создать нового партнера?": OK makes the partner through its
// card and the request takes it; Cancel leaves the request without a partner, which the save
// refuses with the editor kept open as the user left it.
TEST_F(DocumentScreens, TypedPartnerNameAsksToCreateThePartner) {
    QPointer<RequestEditorWindow> ed = new RequestEditorWindow(nullptr, *ds, rui);
    ASSERT_TRUE(ed->run(DocumentEditor::RunMode::Insert));
    EXPECT_EQ(ed->edtNum->text(), QStringLiteral("1")); // the next free number, and editable
    ed->edtNum->selectAll();
    typeText(ed->edtNum, QStringLiteral("7"));
    typeText(ed->cmbPartner->lineEdit(), QStringLiteral("Бета-Фарм")); // exact, but not picked
    rui.answers = {MsgButton::Cancel};
    click(ed->tlbtnSave);
    EXPECT_EQ(questions(), QStringList{"Создать нового партнера?"});
    EXPECT_EQ(errors(), QStringList{"Не указан партнер!"});
    EXPECT_EQ(rui.log.back().caption, QStringLiteral("Сохранение"));
    EXPECT_EQ(rui.log.back().icon, MsgIcon::Warning);
    ASSERT_TRUE(ed && ed->isVisible());
    EXPECT_EQ(ed->edtNum->text(), QStringLiteral("7"));
    EXPECT_TRUE(ed->cmbPartner->currentText().isEmpty());
    EXPECT_EQ(count(QStringLiteral("SELECT COUNT(*) FROM OPER")), 0);

    typeText(ed->cmbPartner->lineEdit(), QStringLiteral("Гамма"));
    rui.answers = {MsgButton::Ok};
    whenModal<PartnerCardDialog>([](PartnerCardDialog *card) {
        EXPECT_EQ(card->fieldEdit(QStringLiteral("LNAM"))->text(), QStringLiteral("Гамма"));
        QTest::mouseClick(card->btnOK, Qt::LeftButton);
    });
    click(ed->tlbtnSave);
    QApplication::processEvents();
    EXPECT_TRUE(ed.isNull() || !ed->isVisible());
    const int gamma = scalar(QStringLiteral("SELECT PRKEY FROM PARTS WHERE LNAM='Гамма'")).toInt();
    ASSERT_GT(gamma, 0);
    EXPECT_EQ(scalar(QStringLiteral("SELECT LPART FROM OPER WHERE TYP=2")).toInt(), gamma);
    EXPECT_EQ(scalar(QStringLiteral("SELECT NUM FROM OPER WHERE TYP=2")).toString(), QStringLiteral("7"));
    EXPECT_EQ(scalar(QStringLiteral("SELECT PRN FROM OPER WHERE TYP=2")).toInt(), 0);
    EXPECT_EQ(count(QStringLiteral("SELECT COUNT(*) FROM HISTORY")), 1);
}

// A request line ordered through the price view: the quantity offered is the line's rounded
// quantity, the supplier's order gets the goods, the line its note and prices, and the same line
// cannot be ordered twice. New goods ordered from an empty search become a line of the request.
// A line the customer asked for is typed by hand without ordering it: in a new request (its
// header not yet stored) and in a stored one after "Коррекция"; nothing is ordered from any
// supplier, the line has no order note. A refused line brings the dialog back with what was
// typed; cancelling then writes nothing.
TEST_F(DocumentScreens, ALineTypedByHandIsAddedWithoutOrdering) {
    // A line expected to be taken: should the dialog come back, the test says so instead of
    // waiting for it.
    auto typeLine = [](const QString &name, const QString &qty, const QString &price, bool taken = true) {
        return [=](TypedLineDialog *dlg) {
            dlg->edtName->setText(name);
            dlg->edtProducer->setText(QStringLiteral(" Слобода "));
            dlg->edtQuantity->setText(qty);
            dlg->edtPrice->setText(price);
            QTest::mouseClick(dlg->btnOK, Qt::LeftButton);
            if (taken)
                QTimer::singleShot(0, dlg, [dlg] {
                    if (dlg->isVisible()) {
                        ADD_FAILURE() << "the line was refused";
                        dlg->reject();
                    }
                });
        };
    };
    const int ordersBefore = count(QStringLiteral("SELECT COUNT(*) FROM OPER WHERE TYP=1"));

    QPointer<RequestEditorWindow> ed = new RequestEditorWindow(nullptr, *ds, rui);
    ASSERT_TRUE(ed->run(DocumentEditor::RunMode::Insert));
    EXPECT_TRUE(ed->tlbtnAddLine->isVisible());
    const int key = ed->document()->key();
    // Refused twice (no number, no name), the typed values come back each time; then cancelled.
    QStringList reshown;
    whenModal<TypedLineDialog>([&](TypedLineDialog *dlg) {
        typeLine(QStringLiteral("Масло"), QStringLiteral("три"), QString(), false)(dlg);
        whenModal<TypedLineDialog>([&](TypedLineDialog *again) {
            reshown << again->edtName->text() + QLatin1Char('|') + again->edtQuantity->text();
            typeLine(QStringLiteral("  "), QStringLiteral("3"), QString(), false)(again);
            whenModal<TypedLineDialog>([](TypedLineDialog *last) { last->reject(); });
        });
    });
    ed->tlbtnAddLine->trigger();
    EXPECT_EQ(reshown, QStringList{QStringLiteral("Масло|три")});
    EXPECT_EQ(errors(), (QStringList{QStringLiteral("\"три\" не является правильным числом"),
                                     QStringLiteral("Не указано наименование!")}));
    EXPECT_EQ(ed->linesModel->rowCount(), 0);
    EXPECT_EQ(count(QStringLiteral("SELECT COUNT(*) FROM DETAIL WHERE LKOP=%1").arg(key)), 0);

    whenModal<TypedLineDialog>(typeLine(QStringLiteral("Масло подсолнечное нерафинированное"),
                                        QStringLiteral("3"), QStringLiteral("129,91")));
    ed->tlbtnAddLine->trigger();
    ASSERT_EQ(ed->linesModel->rowCount(), 1);
    EXPECT_EQ(cell(ed, 0, "LNAM").data().toString(), QStringLiteral("Масло подсолнечное нерафинированное"));
    EXPECT_EQ(cell(ed, 0, "PRODUCER").data().toString(), QStringLiteral("Слобода"));
    EXPECT_EQ(number(cell(ed, 0, "KOL").data(Qt::EditRole)), 3.0);
    EXPECT_TRUE(cell(ed, 0, "EI").data().toString().isEmpty());
    EXPECT_EQ(ed->lblPurchase->text(), QStringLiteral("389,73"));
    // The request is saved with its customer, the typed line with it.
    ed->document()->setPartner(customer);
    click(ed->tlbtnSave);
    EXPECT_EQ(count(QStringLiteral("SELECT COUNT(*) FROM DETAIL WHERE LKOP=%1").arg(key)), 1);
    EXPECT_EQ(count(QStringLiteral("SELECT COUNT(*) FROM OPER WHERE TYP=1")), ordersBefore);
    if (ed)
        ed->close();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);

    // A stored request: only after "Коррекция".
    ed = openEditor<RequestEditorWindow>(key);
    EXPECT_FALSE(ed->tlbtnAddLine->isVisible());
    click(ed->tlbtnCorrection);
    EXPECT_TRUE(ed->tlbtnAddLine->isVisible());
    whenModal<TypedLineDialog>(typeLine(QStringLiteral("Бинт"), QStringLiteral("2"), QString()));
    ed->tlbtnAddLine->trigger();
    EXPECT_EQ(ed->linesModel->rowCount(), 2);
    EXPECT_EQ(scalar(QStringLiteral("SELECT LIST(LNAM, '|') FROM (SELECT LNAM FROM DETAIL WHERE LKOP=%1 "
                                    "AND (EI IS NULL OR EI='') ORDER BY LNAM)")
                         .arg(key))
                  .toString(),
              QStringLiteral("Бинт|Масло подсолнечное нерафинированное"));
    EXPECT_EQ(count(QStringLiteral("SELECT COUNT(*) FROM OPER WHERE TYP=1")), ordersBefore);
    click(ed->tlbtnSave);
    if (ed)
        ed->close();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(ed.isNull() || !ed->isVisible());
}

// The editors open at the size of the screen (no window manager assumed to maximize them), and
// the request's columns share the width by what they hold: the names wider than the order note
// (the grid laid out before its column definitions once gave the note twice the names' share).
TEST_F(DocumentScreens, EditorsFitTheScreenAndTheNamesTakeTheWidth) {
    const QRect room = QGuiApplication::primaryScreen()->availableGeometry();
    const int order =
        addDocument(DocKind::SupplierOrder, supplier, QStringLiteral("1"), QDateTime::currentDateTime(), 0);
    addLine(order, QStringLiteral("Масло подсолнечное нерафинированное первого холодного отжима 0,5 л"), 2,
            129.91);
    const int request =
        addDocument(DocKind::CustomerRequest, customer, QStringLiteral("2"), QDateTime::currentDateTime(), 0);
    const int line =
        addLine(request, QStringLiteral("Масло подсолнечное нерафинированное первого холодного отжима 0,5 л"),
                3, 129.91, 150);
    exec(QStringLiteral(
             "UPDATE DETAIL SET PRODUCER='Нижфарм ОАО (Россия)', EI='3 || Масло || Альфа || 10.12.2026' "
             "WHERE PRKEY=:K"),
         {{"K", line}});
    QPointer<OrderEditorWindow> orderEd = openEditor<OrderEditorWindow>(order);
    QPointer<RequestEditorWindow> requestEd = openEditor<RequestEditorWindow>(request);
    QApplication::processEvents();
    for (DocumentEditor *ed :
         {static_cast<DocumentEditor *>(orderEd.data()), static_cast<DocumentEditor *>(requestEd.data())}) {
        SCOPED_TRACE(ed->windowTitle().toStdString());
        EXPECT_TRUE(room.contains(ed->frameGeometry()));
        EXPECT_GE(ed->width(), ed->sizeHint().width());
        EXPECT_GE(ed->height(), ed->sizeHint().height());
        // The grid is filled, and the names have its widest column.
        DataGrid *g = ed->dbgrdLines;
        int shown = 0, widest = 0;
        for (int c = 0; c < g->model()->columnCount(); ++c)
            if (!g->isColumnHidden(c)) {
                shown += g->columnWidth(c);
                widest = std::max(widest, g->columnWidth(c));
            }
        EXPECT_EQ(shown, g->viewport()->width());
        EXPECT_EQ(g->columnWidth(col(ed, "LNAM")), widest);
    }
    DataGrid *grid = requestEd->dbgrdLines;
    EXPECT_GT(grid->columnWidth(col(requestEd, "LNAM")), grid->columnWidth(col(requestEd, "EI")));
}

TEST_F(DocumentScreens, RequestLineOrderedThroughThePriceView) {
    exec(QStringLiteral("INSERT INTO PRICES (PRKEY, PDAT, LSUPP, LNAM, CENA1, PRODUCER) "
                        "VALUES (1, '2024-12-10', :L, 'Аспирин 500 мг', 10, 'Дарница')"),
         {{"L", supplier}});
    exec(QStringLiteral(
             "INSERT INTO PRICES (PRKEY, PDAT, LSUPP, LNAM, CENA1) VALUES (2, '2024-12-10', :L, 'Бинт', 2)"),
         {{"L", supplier}});
    const int request =
        addDocument(DocKind::CustomerRequest, customer, QStringLiteral("3"), QDateTime::currentDateTime(), 0);
    const int line = addLine(request, QStringLiteral("Аспирин детский"), 2.5, 0);
    QPointer<RequestEditorWindow> ed = openEditor<RequestEditorWindow>(request);
    EXPECT_FALSE(ed->tlbtnOrder->isVisible());
    ed->mnitOrderGoods->trigger(); // F4 while viewing: nothing
    EXPECT_FALSE(openWindow<RequestPricesPane>());
    click(ed->tlbtnCorrection);
    EXPECT_TRUE(ed->tlbtnOrder->isVisible());
    EXPECT_FALSE(ed->linesModel->flags(cell(ed, 0, "KOL")) & Qt::ItemIsEditable);
    EXPECT_TRUE(ed->linesModel->flags(cell(ed, 0, "PCENA")) & Qt::ItemIsEditable);
    // Enter in the grid moves on to the next shown column.
    ed->dbgrdLines->setCurrentIndex(cell(ed, 0, "KOL"));
    QTest::keyClick(ed->dbgrdLines, Qt::Key_Return);
    EXPECT_EQ(ed->dbgrdLines->currentIndex().column(), col(ed, "CENA"));

    ed->dbgrdLines->setCurrentIndex(cell(ed, 0, "LNAM"));
    ed->mnitOrderGoods->trigger();
    QPointer<RequestPricesPane> view = openWindow<RequestPricesPane>();
    ASSERT_TRUE(view);
    EXPECT_TRUE(view->isMaximized());
    EXPECT_TRUE(named<QWidget>(view, "pnlRequest")->isVisible());
    EXPECT_EQ(named<QLabel>(view, "lblRequestName")->text(), QStringLiteral("Аспирин детский"));
    EXPECT_EQ(named<QLabel>(view, "lblRequestQty")->text(), QStringLiteral("2,5"));
    EXPECT_EQ(named<QLineEdit>(view, "edtFilter")->text(),
              QStringLiteral("Аспирин")); // the first word searched
    ASSERT_EQ(named<DataGrid>(view, "dbgrdSelect")->model()->rowCount(), 1);

    rui.inputs = {QStringLiteral("0"), QStringLiteral("5")};
    click(named<QAction>(view, "tlbtnOK")); // 0 is refused, the window stays
    EXPECT_EQ(errors(), QStringList{"Заказ отменен!\rВы не указали количество товара для заказа!"});
    ASSERT_TRUE(view && view->isVisible());
    click(named<QAction>(view, "tlbtnOK"));
    QApplication::processEvents();
    EXPECT_EQ(rui.offered, L({"2", "2"})); // 2.5 offers 2 (halves to even)
    EXPECT_TRUE(view.isNull() || !view->isVisible());
    EXPECT_EQ(errors().size(), 1);

    const QString note = cell(ed, 0, "EI").data().toString();
    EXPECT_TRUE(note.startsWith(QStringLiteral("5ед. || Аспирин 500 мг || Альфа || "))) << note.toStdString();
    EXPECT_EQ(cell(ed, 0, "CENA").data().toString(), QStringLiteral("10,00"));
    EXPECT_EQ(cell(ed, 0, "PCENA").data().toString(), QStringLiteral("14,00")); // the default 40 %
    EXPECT_EQ(cell(ed, 0, "PERCENT").data().toString(), QStringLiteral("40,00"));
    EXPECT_EQ(ed->lblPurchase->text(), QStringLiteral("25,00"));
    EXPECT_EQ(ed->lblSales->text(), QStringLiteral("35,00"));
    EXPECT_EQ(
        count(QStringLiteral("SELECT COUNT(*) FROM OPER WHERE TYP=1 AND PRN=0 AND LPART=%1").arg(supplier)),
        1);
    EXPECT_DOUBLE_EQ(number(scalar(QStringLiteral("SELECT D.KOL FROM DETAIL D JOIN OPER O ON O.PRKEY=D.LKOP "
                                                  "WHERE O.TYP=1 AND D.LNAM='Аспирин 500 мг'"))),
                     5);

    ed->mnitOrderGoods->trigger();
    EXPECT_EQ(errors().last(), QStringLiteral("Товар уже заказан!"));
    EXPECT_FALSE(openWindow<RequestPricesPane>());

    // New goods: an empty search first, the order adds a line to the request.
    ed->mnitAddGoods->trigger();
    view = openWindow<RequestPricesPane>();
    ASSERT_TRUE(view);
    EXPECT_FALSE(named<QWidget>(view, "pnlRequest")->isVisible());
    EXPECT_EQ(named<QStackedWidget>(view, "resultPages")->currentWidget(), named<QWidget>(view, "pnlPrompt"));
    named<QLineEdit>(view, "edtFilter")->setText(QStringLiteral("бинт"));
    click(named<QAction>(view, "ToolButton_Search"));
    ASSERT_EQ(named<DataGrid>(view, "dbgrdSelect")->model()->rowCount(), 1);
    rui.inputs = {QStringLiteral("3")};
    click(named<QAction>(view, "tlbtnOK"));
    QApplication::processEvents();
    EXPECT_EQ(rui.offered.last(), QStringLiteral("0")); // no requested quantity for new goods
    EXPECT_TRUE(view.isNull() || !view->isVisible());
    EXPECT_EQ(ed->linesModel->rowCount(), 2);
    EXPECT_EQ(count(QStringLiteral("SELECT COUNT(*) FROM DETAIL WHERE LKOP=%1 AND LNAM='Бинт'").arg(request)),
              1);
    EXPECT_EQ(ed->lblCount->text(), QStringLiteral("2"));
    EXPECT_EQ(errors().size(), 2);

    // The request itself is saved by its editor.
    click(ed->tlbtnSave);
    QApplication::processEvents();
    EXPECT_DOUBLE_EQ(number(scalar(QStringLiteral("SELECT SUM1 FROM OPER WHERE PRKEY=%1").arg(request))), 31);
    EXPECT_TRUE(scalar(QStringLiteral("SELECT EI FROM DETAIL WHERE PRKEY=%1").arg(line))
                    .toString()
                    .startsWith(QStringLiteral("5ед. || ")));
}

// ------------------------------------------------------------------ browsers

// The requests pane in a main window: its list, totals and state icons; an editor opened from it
// refreshes it on the edited document when it closes; a period chosen in the pane lasts as long
// as the pane.
TEST_F(DocumentScreens, BrowserListsRefreshesAfterItsEditorAndKeepsThePeriodToItself) {
    const QDateTime now = QDateTime::currentDateTime();
    const int open =
        addDocument(DocKind::CustomerRequest, customer, QStringLiteral("1"), now.addSecs(-3600), 0);
    const int closed =
        addDocument(DocKind::CustomerRequest, supplier, QStringLiteral("2"), now.addDays(-2), 1);
    addDocument(DocKind::CustomerRequest, customer, QStringLiteral("далеко"), now.addDays(40), 0);
    addDocument(DocKind::SupplierOrder, supplier, QStringLiteral("заказ"), now, 0);
    exec(QStringLiteral("UPDATE OPER SET SUM1=3.13, SUM2=4 WHERE PRKEY=%1").arg(open));
    exec(QStringLiteral("UPDATE OPER SET SUM1=1, SUM2=2.5 WHERE PRKEY=%1").arg(closed));

    HostWindow main(*ds, rui);
    main.resize(1100, 700);
    main.show();
    const Period before = main.BrowsePeriod;
    auto *pane = main.openPaneOf<RequestsPane>();
    watchModel(pane->model);
    EXPECT_EQ(pane->caption(), QStringLiteral("Заявка"));
    EXPECT_TRUE(pane->btnNew->isVisible());
    const int num = findGridColumn(*pane->dbgrdBrowse, QStringLiteral("NUM"));
    EXPECT_EQ(column(pane->dbgrdBrowse, num), L({"1", "2"}));
    EXPECT_EQ(column(pane->dbgrdBrowse, findGridColumn(*pane->dbgrdBrowse, QStringLiteral("LNAM"))),
              L({"Бета-Фарм", "Альфа"}));
    EXPECT_EQ(pane->lblPurchase->text(), QStringLiteral("4,13"));
    EXPECT_EQ(pane->lblSales->text(), QStringLiteral("6,50"));
    EXPECT_EQ(pane->edtPartner->text(), QStringLiteral("Все фирмы"));
    EXPECT_EQ(pane->btnPeriod->text(), periodCaption(before));
    EXPECT_FALSE(pane->model->index(0, 0).data(Qt::DecorationRole).isNull()); // open
    EXPECT_TRUE(pane->model->index(1, 0).data(Qt::DecorationRole).isNull());  // closed

    // Enter opens the current document; a corrected and saved number shows at once.
    pane->dbgrdBrowse->setCurrentIndex(pane->model->index(1, 0));
    DocumentEditor *opened = nullptr;
    QObject::connect(pane, &DocumentBrowserPane::editorOpened, [&](DocumentEditor *e) { opened = e; });
    QTest::keyClick(pane->dbgrdBrowse, Qt::Key_Return);
    ASSERT_TRUE(opened);
    EXPECT_EQ(opened->documentKey(), closed);
    click(opened->tlbtnCorrection);
    opened->edtNum->setText(QString());
    typeText(opened->edtNum, QStringLiteral("77"));
    exec(QStringLiteral("UPDATE OPER SET NUM='1a' WHERE PRKEY=%1").arg(open)); // another workstation
    pane->dbgrdBrowse->setCurrentIndex(pane->model->index(0, 0));
    click(opened->tlbtnSave);
    QApplication::processEvents();
    EXPECT_EQ(column(pane->dbgrdBrowse, num), L({"1a", "77"}));
    EXPECT_EQ(pane->currentKey(), closed);
    EXPECT_FALSE(pane->model->index(1, 0).data(Qt::DecorationRole).isNull()); // saving reopened it

    // The dialog's dates become whole days of the shared period.
    whenModal<PeriodDialog>([](PeriodDialog *d) {
        EXPECT_EQ(d->windowTitle(), QStringLiteral("Период просмотра записей"));
        d->edtStart->setDate(QDate::currentDate().addDays(-1));
        d->edtEnd->setDate(QDate::currentDate().addDays(-1));
        QTest::mouseClick(d->btnOK, Qt::LeftButton);
    });
    pane->selectPeriodClick();
    EXPECT_EQ(main.BrowsePeriod.SDAT, QDateTime(QDate::currentDate().addDays(-1), QTime(0, 0)));
    EXPECT_EQ(main.BrowsePeriod.EDAT, QDateTime(QDate::currentDate().addDays(-1), QTime(23, 59, 59, 999)));
    EXPECT_EQ(pane->btnPeriod->text(), periodCaption(main.BrowsePeriod));
    // Yesterday holds neither document (unless an hour ago was yesterday).
    const bool hourAgoYesterday = now.addSecs(-3600).date() == QDate::currentDate().addDays(-1);
    EXPECT_EQ(column(pane->dbgrdBrowse, num), hourAgoYesterday ? QStringList{"1a"} : QStringList{});

    // "Сегодня" lists today and tomorrow only; the period goes back when the pane closes.
    const QVector<MenuPeriod> menu = menuPeriods(QDate::currentDate());
    pane->choosePeriod(menu.last().period);
    EXPECT_EQ(main.BrowsePeriod.EDAT, QDateTime(QDate::currentDate().addDays(1), QTime(23, 59, 59, 999)));
    EXPECT_EQ(column(pane->dbgrdBrowse, num), hourAgoYesterday ? QStringList{} : QStringList{"1a"});
    pane->partnerFilterSelected(supplier, QStringLiteral("Альфа"));
    EXPECT_TRUE(column(pane->dbgrdBrowse, num).isEmpty());
    pane->partnerFilterCancelled();
    EXPECT_EQ(pane->edtPartner->text(), QStringLiteral("Все фирмы"));
    main.openPaneOf<OrdersPane>();
    EXPECT_EQ(main.BrowsePeriod.SDAT, before.SDAT);
    EXPECT_EQ(main.BrowsePeriod.EDAT, before.EDAT);
    auto *orders = qobject_cast<OrdersPane *>(main.ActivePane);
    ASSERT_TRUE(orders);
    EXPECT_FALSE(orders->btnNew->isVisible());
    EXPECT_EQ(column(orders->dbgrdBrowse, findGridColumn(*orders->dbgrdBrowse, QStringLiteral("NUM"))),
              QStringList{"заказ"});
    EXPECT_TRUE(errors().isEmpty());
    main.closePane();
}

// What is committed elsewhere (ordering from the prices, a request imported by the tool) shows in
// the open browser once control is back in the event loop, without anyone refreshing it.
TEST_F(DocumentScreens, BrowserShowsDocumentsCommittedElsewhere) {
    HostWindow main(*ds, rui);
    main.show();
    auto *orders = main.openPaneOf<OrdersPane>();
    watchModel(orders->model);
    ASSERT_EQ(orders->model->rowCount(), 0);
    PriceRow row;
    row.PRKEY = 1;
    row.LSUPP = supplier;
    row.LNAM = QStringLiteral("Аспирин 500 мг №10");
    row.CENA1 = Currency::fromDouble(12.4);
    row.SUPPNAM = QStringLiteral("Альфа");
    exec(QStringLiteral(
             "INSERT INTO PRICES (PRKEY, PDAT, LSUPP, LNAM, CENA1) VALUES (1, 'NOW', :L, :N, 12.4)"),
         {{"L", supplier}, {"N", row.LNAM}});
    ASSERT_TRUE(orderPriceRow(*ds, rui, row, QStringLiteral("5")));
    QApplication::processEvents();
    EXPECT_EQ(orders->model->rowCount(), 1);
    EXPECT_EQ(orders->lblPurchase->text(), QStringLiteral("62,00"));
    EXPECT_TRUE(errors().isEmpty());
    main.closePane();
}

// The four screens with orders made by ordering from price rows and a priced request, as the
// project's pictures show them (saved into KELBRA_SCREENSHOT when it is set). With UseProducer on
// the editors show the producer; the status bars add up what the lists show.
TEST_F(DocumentScreens, ScreensWithOrderedGoods) {
    options::writeStoreOption(*ds, key::UseProducer, QStringLiteral("1"));
    const int beta = addSupplier(QStringLiteral("Фармация-Опт"));
    struct Goods {
        int supp;
        const char *name, *producer;
        double price, kol;
    };
    const Goods goods[] = {{supplier, "Аспирин 500 мг №10", "Фармстандарт", 12.4, 20},
                           {supplier, "Бинт стерильный 7м х 14см", "Навтекс", 18.9, 35},
                           {supplier, "Вата хирургическая 100 г", "Амелия", 41.25, 12},
                           {beta, "Йод 5% 10 мл", "Тульская ФФ", 9.8, 40},
                           {beta, "Перекись водорода 3% 100 мл", "Ивановская ФФ", 7.15, 50}};
    std::vector<PriceRow> rows;
    int key = 1;
    for (const Goods &g : goods) {
        PriceRow row;
        row.PRKEY = key++;
        row.LSUPP = g.supp;
        row.LNAM = QString::fromUtf8(g.name);
        row.PRODUCER = QString::fromUtf8(g.producer);
        row.CENA1 = Currency::fromDouble(g.price);
        row.SUPPNAM = g.supp == supplier ? QStringLiteral("Альфа") : QStringLiteral("Фармация-Опт");
        exec(QStringLiteral("INSERT INTO PRICES (PRKEY, PDAT, LSUPP, LNAM, PRODUCER, CENA1) "
                            "VALUES (:K, 'NOW', :L, :N, :P, :C)"),
             {{"K", row.PRKEY}, {"L", g.supp}, {"N", row.LNAM}, {"P", row.PRODUCER}, {"C", g.price}});
        ASSERT_TRUE(orderPriceRow(*ds, rui, row, QString::number(g.kol)));
        rows.push_back(row);
    }
    // A request whose first two lines were ordered at the default 40 % mark-up.
    const int request = addDocument(DocKind::CustomerRequest, customer, QStringLiteral("45"),
                                    QDateTime::currentDateTime(), 0);
    const int aspirin = addLine(request, QStringLiteral("Аспирин 500"), 10, 0);
    const int iodine = addLine(request, QStringLiteral("Йод 10 мл"), 6, 0);
    addLine(request, QStringLiteral("Лейкопластырь 2х500"), 4, 0);
    ASSERT_TRUE(
        orderForRequest(*ds, rui, rows[0], QStringLiteral("10"), request, aspirin, Currency::fromInt(40)));
    ASSERT_TRUE(
        orderForRequest(*ds, rui, rows[3], QStringLiteral("6"), request, iodine, Currency::fromInt(40)));
    addDocument(DocKind::CustomerRequest, supplier, QStringLiteral("44"),
                QDateTime::currentDateTime().addDays(-3), 1);

    const QString dir = qEnvironmentVariable("KELBRA_SCREENSHOT");
    auto save = [&](QWidget *w, const char *name) {
        w->setWindowState(Qt::WindowNoState); // the offscreen screen is smaller than the picture
        w->resize(1280, 720);
        QApplication::processEvents();
        if (!dir.isEmpty()) {
            EXPECT_TRUE(w->grab().save(dir + QLatin1Char('/') + QString::fromLatin1(name)));
        }
    };
    HostWindow main(*ds, rui);
    main.show();
    auto *orders = main.openPaneOf<OrdersPane>();
    EXPECT_EQ(orders->model->rowCount(), 2);
    // 30 x 12.40 + 35 x 18.90 + 12 x 41.25 and 46 x 9.80 + 50 x 7.15, the sums the ordering kept.
    EXPECT_EQ(orders->lblPurchase->text(), QStringLiteral("2\u00A0336,80"));
    save(&main, "screenshot-orders.png");
    orders->dbgrdBrowse->setCurrentIndex(orders->model->index(0, 0));
    orders->btnOpenClick();
    auto *order = openWindow<OrderEditorWindow>();
    ASSERT_TRUE(order);
    EXPECT_FALSE(order->dbgrdLines->isColumnHidden(col(order, "PRODUCER")));
    save(order, "screenshot-order-editor.png");
    order->close();

    auto *requests = main.openPaneOf<RequestsPane>();
    EXPECT_EQ(requests->model->rowCount(), 2);
    save(&main, "screenshot-requests.png");
    requests->btnOpenClick();
    auto *editor = openWindow<RequestEditorWindow>();
    ASSERT_TRUE(editor);
    // 10 x 12.40 + 6 x 9.80; sold at 17.36 and 13.72.
    EXPECT_EQ(editor->lblPurchase->text(), QStringLiteral("182,80"));
    EXPECT_EQ(editor->lblSales->text(), QStringLiteral("255,92"));
    save(editor, "screenshot-request-editor.png");
    editor->close();
    main.closePane();
    EXPECT_TRUE(errors().isEmpty()) << errors().join('|').toStdString();
}

} // namespace
