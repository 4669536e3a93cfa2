/*
 * Sets up the shared document editor for customer requests. It adds Import, an Order button with
 * its menu, typing a line by hand, and a partner field that filters the loaded partners as the
 * person types. On leaving the field the typed partner is committed, and a new partner may be
 * created. Ordering opens a RequestPricesPane for the current line or for new goods. lineOrdered,
 * linesImported and setImportPartner reload what changed from the store, show the totals again and
 * bring this window to the front. updateState fits the commands to the document's state, and plain
 * Enter in the grid moves to the next visible column.
 */
#include "documents/RequestEditorWindow.h"

#include "directories/CardDialog.h"
#include "documents/DocumentPartners.h"
#include "documents/DocumentUseCases.h"
#include "documents/RequestImportWindow.h"
#include "documents/RequestOrdering.h"
#include "prices/PriceSearch.h"
#include "prices/PriceSearchPane.h"
#include "store/StoredKeys.h"
#include "util/DataGrid.h"
#include "util/DialogKeys.h"
#include "util/Interaction.h"
#include "util/NumberText.h"

#include <QAction>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QFocusEvent>
#include <QFormLayout>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QStyle>
#include <QToolBar>
#include <QToolButton>

namespace kelbra {

RequestEditorWindow::RequestEditorWindow(MainWindowBase *main, StoreSession &ds, Interaction &ui)
    : DocumentEditor(main, ds, ui, DocKind::CustomerRequest) {
    setObjectName(QStringLiteral("frmOperDetailInOrder"));
    QStyle *st = style();
    // Import goes before History; Order and the hand-typed line go before the right-hand group,
    // since no `before` is given.
    tlbtnImport = addCommand(QStringLiteral("tlbtnImport"), QStringLiteral("Импорт"),
                             st->standardIcon(QStyle::SP_ArrowRight), tlbtnHistory);
    tlbtnOrder = addCommand(QStringLiteral("tlbtnOrder"), QStringLiteral("Заказать"),
                            st->standardIcon(QStyle::SP_DialogApplyButton));
    tlbtnAddLine = addCommand(QStringLiteral("tlbtnAddLine"), QStringLiteral("Добавить строку вручную"),
                              st->standardIcon(QStyle::SP_FileIcon));
    tlbtnAddLine->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_N));
    connect(tlbtnAddLine, &QAction::triggered, this, &RequestEditorWindow::addTypedLineClick);
    // Export has no pair in permissionCommands here, unlike in the order editor.
    tlbarDocument->insertAction(m_rightGroup, tlbtnExport);
    auto *orderMenu = new QMenu(this);
    orderMenu->setObjectName(QStringLiteral("ppmnOrder"));
    mnitOrderNew = orderMenu->addAction(QStringLiteral("Заказать и добавить новый товар"));
    mnitOrderNew->setObjectName(QStringLiteral("mnitOrderNew"));
    mnitOrderSelected = orderMenu->addAction(QStringLiteral("Заказать выбранный товар"));
    mnitOrderSelected->setObjectName(QStringLiteral("mnitOrderSelected"));
    // The keys themselves belong to the grid's menu below; here they only show.
    for (auto [a, key] :
         {std::pair{mnitOrderNew, Qt::Key_Insert}, std::pair{mnitOrderSelected, Qt::Key_F4}}) {
        a->setShortcut(QKeySequence(key));
        a->setShortcutContext(Qt::WidgetShortcut);
    }
    // With InstantPopup a click opens the menu at once; tlbtnOrder's own triggered signal is not
    // connected.
    tlbtnOrder->setMenu(orderMenu);
    if (auto *b = qobject_cast<QToolButton *>(tlbarDocument->widgetForAction(tlbtnOrder)))
        b->setPopupMode(QToolButton::InstantPopup);
    connect(mnitOrderNew, &QAction::triggered, this, &RequestEditorWindow::orderNewGoodsClick);
    connect(mnitOrderSelected, &QAction::triggered, this, &RequestEditorWindow::orderSelectedClick);
    connect(tlbtnImport, &QAction::triggered, this, &RequestEditorWindow::importClick);

    // These actions belong to the grid, and WidgetWithChildrenShortcut fires Insert and F4 only
    // while the grid or its cell editor has focus; they go before the delete-line action in the
    // grid's action list.
    mnitAddGoods = new QAction(QStringLiteral("Добавить новый товар"), dbgrdLines);
    mnitAddGoods->setObjectName(QStringLiteral("mnitAddGoods"));
    mnitAddGoods->setShortcut(QKeySequence(Qt::Key_Insert));
    mnitOrderGoods = new QAction(QStringLiteral("Заказать товар"), dbgrdLines);
    mnitOrderGoods->setObjectName(QStringLiteral("mnitOrderGoods"));
    mnitOrderGoods->setShortcut(QKeySequence(Qt::Key_F4));
    for (QAction *a : {mnitAddGoods, mnitOrderGoods}) {
        a->setShortcutContext(Qt::WidgetWithChildrenShortcut);
        dbgrdLines->insertAction(mnitDeleteLine, a);
    }
    // Order is hidden in the Viewing state (see updateState), so Insert and F4 then do nothing.
    connect(mnitAddGoods, &QAction::triggered, this, [this] {
        if (tlbtnOrder->isVisible())
            orderNewGoodsClick();
    });
    connect(mnitOrderGoods, &QAction::triggered, this, [this] {
        if (tlbtnOrder->isVisible())
            orderSelectedClick();
    });

    addStatusPanel(QStringLiteral("Итого:"));
    addStatusPanel(QStringLiteral("Позиций"));
    lblCount = addStatusPanel(QString(), QStringLiteral("lblCount"));
    addStatusPanel(QStringLiteral("Закупочная сумма"));
    lblPurchase = addStatusPanel(QString(), QStringLiteral("lblPurchase"));
    addStatusPanel(QStringLiteral("Продажная сумма"));
    lblSales = addStatusPanel(QString(), QStringLiteral("lblSales"));
    addStatusPanel(QString());

    // The filter watches the combo for loss of focus, which commits typed text (see eventFilter).
    cmbPartner->installEventFilter(this);
    enterMovesFocus(cmbPartner);
    // textEdited comes only from typing, not from the setEditText and setText calls below, so
    // filtering does not set itself off again.
    connect(cmbPartner->lineEdit(), &QLineEdit::textEdited, this, &RequestEditorWindow::partnerTyped);
    connect(cmbPartner, &QComboBox::activated, this, &RequestEditorWindow::choosePartner);
}

QVector<DocumentEditor::LineColumn> RequestEditorWindow::lineColumns() const {
    const Qt::Alignment num = Qt::AlignRight;
    return {
        {{QStringLiteral("LNAM"), Qt::AlignLeft, QStringLiteral("Наименование"), 350, {}}, -1},
        {{QStringLiteral("PRODUCER"), Qt::AlignLeft, QStringLiteral("Производитель"), 150, {}}, -1},
        {{QStringLiteral("KOL"), num, QStringLiteral("Заявлено"), 0, {}}, -1},
        {{QStringLiteral("CENA"), num, QStringLiteral("Закуп. цена"), 0, {}}, 4},
        {{QStringLiteral("Sum"), num, QStringLiteral("Сумма"), 0, {}}, 2},
        {{QStringLiteral("PERCENT"), num, QStringLiteral("% наценки"), 0, {}}, 2},
        {{QStringLiteral("PCENA"), num, QStringLiteral("Прод.цена"), 82, {}}, 2},
        {{QStringLiteral("Sum2"), num, QStringLiteral("Сумма"), 0, {}}, 2},
        {{QStringLiteral("EI"),
          Qt::AlignLeft,
          QStringLiteral("Заказано: Сколько || Что || У кого || Когда"),
          200,
          {}},
         -1},
    };
}

QString RequestEditorWindow::layoutKey() const {
    return key::RequestEditorLayout;
}

QString RequestEditorWindow::permissionGroup() const {
    return key::PermissionRequests;
}

QVector<std::pair<int, QAction *>> RequestEditorWindow::permissionCommands() const {
    return {{3, tlbtnCorrection}, {4, tlbtnDelete}, {7, tlbtnPrint}};
}

// The record count is read once here and handed to every prices pane opened later; if the read
// fails, the error is shown and the count keeps its prior value.
void RequestEditorWindow::setupEditor() {
    DocumentEditor::setupEditor();
    loadPartners();
    try {
        DataBaseCountRecords = getDataBaseCountRecords(m_ds);
    } catch (const std::exception &e) {
        showError(e);
    }
}

// The base runs first, so these settings win: Import only while inserting, Order and the
// hand-typed line in every state but Viewing, Print in every state but Insert, and the grid's
// "Заказать товар" disabled while inserting.
void RequestEditorWindow::updateState() {
    DocumentEditor::updateState();
    const EditorState st = m_doc->state();
    tlbtnImport->setVisible(st == EditorState::Insert);
    tlbtnOrder->setVisible(st != EditorState::Viewing);
    tlbtnAddLine->setVisible(st != EditorState::Viewing);
    tlbtnPrint->setVisible(st != EditorState::Insert);
    mnitOrderGoods->setEnabled(st != EditorState::Insert);
}

void RequestEditorWindow::showTotals(const DocumentTotals &t) {
    lblCount->setText(QString::number(t.count));
    lblPurchase->setText(moneyText(t.purchase));
    lblSales->setText(moneyText(t.sales));
}

// ---------------------------------------------------------------- partner field

void RequestEditorWindow::loadPartners() {
    // A failed load empties the list, so the combo shows no stale names; filtering with empty text
    // then refills the combo with every loaded partner.
    try {
        lstPartners = loadDocumentPartners(m_ds);
    } catch (const std::exception &e) {
        lstPartners.clear();
        showError(e);
    }
    filterPartners(QString());
}

void RequestEditorWindow::filterPartners(const QString &text) {
    // clear() wipes the edit text, so it is saved and put back. The index is set to -1 so that no
    // item counts as chosen while the text may match none.
    const QSignalBlocker block(cmbPartner);
    const QString shown = cmbPartner->currentText();
    cmbPartner->clear();
    // filterCandidates returns indices into lstPartners; each item keeps the partner's PrKey as
    // its data.
    for (int i : filterCandidates(lstPartners, text))
        cmbPartner->addItem(lstPartners[i].name, lstPartners[i].PrKey);
    cmbPartner->setCurrentIndex(-1);
    cmbPartner->setEditText(shown);
}

void RequestEditorWindow::partnerTyped(const QString &text) {
    QLineEdit *le = cmbPartner->lineEdit();
    // Refilling the combo moves the caret, so it is put back: typing "в" into "Аб|г" leaves the
    // caret at 3, after "Абв". m_partnerPending marks the text for commitPartnerField.
    const int caret = le->cursorPosition();
    filterPartners(text);
    le->setText(text);
    le->setCursorPosition(caret);
    m_partnerPending = true;
}

// A choice from the list settles the field. If setPartner fails, the combo still shows the chosen
// name.
void RequestEditorWindow::choosePartner(int index) {
    m_partnerPending = false;
    if (index < 0 || !m_doc)
        return;
    const QString name = cmbPartner->itemText(index);
    const int key = cmbPartner->itemData(index).toInt();
    try {
        m_doc->setPartner(key);
    } catch (const std::exception &e) {
        showError(e);
    }
    const QSignalBlocker block(cmbPartner);
    cmbPartner->setCurrentIndex(index);
    cmbPartner->setEditText(name);
}

// Runs on leaving the field, and only if something was typed. Text equal to the current item's
// text chooses that item. Any other non-empty text asks whether to create a partner. Empty text, a
// refusal, or a failed creation leave the request with partner 0.
void RequestEditorWindow::commitPartnerField() {
    if (!m_partnerPending || !m_doc)
        return;
    m_partnerPending = false;
    const QString text = cmbPartner->currentText();
    const int index = cmbPartner->currentIndex();
    if (index >= 0 && cmbPartner->itemText(index) == text) {
        choosePartner(index);
        return;
    }
    int created = 0;
    bool saved = false;
    if (!text.isEmpty() &&
        m_ui.question(QStringLiteral("Подтверждение"), QStringLiteral("Создать нового партнера?"),
                      MsgIcon::Question, int(MsgButton::Ok) | int(MsgButton::Cancel),
                      MsgButton::Ok) == MsgButton::Ok) {
        try {
            saved = insertPartner(this, m_ds, m_ui, text, created);
        } catch (const std::exception &e) {
            showError(e);
        }
    }
    {
        const QSignalBlocker block(cmbPartner);
        // The text is cleared before the reload, since filterPartners keeps whatever text is
        // shown.
        cmbPartner->setEditText(QString());
    }
    loadPartners();
    // A saved partner is looked up by its new key; if it is not in the reloaded list, the request
    // gets partner 0.
    if (saved)
        for (int i = 0; i < cmbPartner->count(); ++i)
            if (cmbPartner->itemData(i).toInt() == created) {
                choosePartner(i);
                return;
            }
    // Nothing chosen: the request has no partner.
    try {
        m_doc->setPartner(0);
    } catch (const std::exception &e) {
        showError(e);
    }
}

// ---------------------------------------------------------------- ordering

void RequestEditorWindow::orderSelectedClick() {
    // With no current line (-1), row 0 is used. A line that checkRequestLineOrderable refuses
    // shows the error, and no pane opens.
    const int row = qMax(0, currentLine());
    QString name;
    std::optional<Currency> kol;
    int lineKey = 0;
    try {
        checkRequestLineOrderable(*m_doc, row);
        db::Dataset &lines = m_doc->lines();
        name = lines.value(row, lines.fieldIndex(QStringLiteral("LNAM"))).toString();
        const QVariant k = lines.value(row, lines.fieldIndex(QStringLiteral("KOL")));
        // KOL may hold a Currency or another number; an invalid value leaves kol empty for
        // defaultRequestQuantity.
        if (k.isValid())
            kol = k.userType() == qMetaTypeId<Currency>() ? k.value<Currency>()
                                                          : Currency::fromDouble(k.toDouble());
        lineKey = lines.value(row, lines.fieldIndex(QStringLiteral("PRKEY"))).toInt();
    } catch (const std::exception &e) {
        showError(e);
        return;
    }
    auto *view = new RequestPricesPane(m_main, m_ds, m_ui);
    view->runForLine(name, defaultRequestQuantity(kol), lineKey, this, DataBaseCountRecords);
}

void RequestEditorWindow::orderNewGoodsClick() {
    // Pending input is taken, and the lines are saved and put in entry order, before the prices
    // pane opens; a failure stops here.
    commitPendingInput();
    try {
        m_doc->saveLines();
        m_doc->sortByEntry();
    } catch (const std::exception &e) {
        showError(e);
        return;
    }
    recalcTotals();
    auto *view = new RequestPricesPane(m_main, m_ds, m_ui);
    view->runForNewGoods(this, DataBaseCountRecords);
}

void RequestEditorWindow::lineOrdered(int lineKey) {
    int row = -1;
    try {
        // If the reload fails, row stays -1: the totals are still shown again and the window still
        // comes to the front, but the cursor does not move.
        row = m_doc->reloadLine(lineKey);
    } catch (const std::exception &e) {
        showError(e);
    }
    recalcTotals();
    if (row >= 0)
        dbgrdLines->setCurrentIndex(linesModel->index(row, 0));
    raise();
    activateWindow();
    dbgrdLines->setFocus();
}

// ---------------------------------------------------------------- a line typed by hand

TypedLineDialog::TypedLineDialog(QWidget *owner) : OwnedDialog(owner) {
    // Name and producer are capped at 255 and 150 characters; the quantity starts at 1 and the
    // price is optional.
    setObjectName(QStringLiteral("frmTypedLine"));
    setWindowTitle(QStringLiteral("Добавить строку вручную"));
    auto *form = new QFormLayout(this);
    auto field = [&](const char *name, const QString &label) {
        auto *e = new QLineEdit(this);
        e->setObjectName(QLatin1String(name));
        form->addRow(label, e);
        return e;
    };
    edtName = field("edtName", QStringLiteral("Наименование:"));
    edtName->setMaxLength(255);
    edtName->setMinimumWidth(fontMetrics().averageCharWidth() * 50);
    edtProducer = field("edtProducer", QStringLiteral("Производитель:"));
    edtProducer->setMaxLength(150);
    edtQuantity = field("edtQuantity", QStringLiteral("Заявлено:"));
    edtQuantity->setText(QStringLiteral("1"));
    edtPrice = field("edtPrice", QStringLiteral("Закуп. цена:"));
    auto *box = new QDialogButtonBox(this);
    btnOK = box->addButton(QStringLiteral("OK"), QDialogButtonBox::AcceptRole);
    btnOK->setObjectName(QStringLiteral("btnOK"));
    box->addButton(QStringLiteral("Отмена"), QDialogButtonBox::RejectRole);
    form->addRow(box);
    connect(box, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(box, &QDialogButtonBox::rejected, this, &QDialog::reject);
}

void RequestEditorWindow::addTypedLineClick() {
    if (!m_doc || m_doc->state() == EditorState::Viewing)
        return;
    commitPendingInput();
    TypedLineDialog dlg(this);
    int lineKey = 0;
    // The dialog comes back with what was typed until a line is added; Cancel leaves with nothing
    // added.
    while (lineKey == 0) {
        dlg.edtName->setFocus();
        if (dlg.exec() != QDialog::Accepted)
            return;
        // A number that is no number is named, as the grid names it; an empty price is none.
        std::optional<Currency> kol, cena;
        bool numbers = true;
        // Quantity, then price: the first text that parseCurrency rejects, such as "1,5x", is
        // named in an error and the dialog reopens. An empty price is skipped, so cena stays
        // empty.
        for (auto [edit, value] : {std::pair{dlg.edtQuantity, &kol}, std::pair{dlg.edtPrice, &cena}}) {
            const QString text = edit->text().trimmed();
            if (text.isEmpty() && edit == dlg.edtPrice)
                continue;
            *value = parseCurrency(text);
            if (!*value) {
                m_ui.error(QStringLiteral("\"%1\" не является правильным числом").arg(text));
                numbers = false;
                break;
            }
        }
        if (!numbers)
            continue;
        // If adding throws, or returns key 0, lineKey stays 0 and the loop shows the dialog again.
        try {
            lineKey = addTypedRequestLine(*m_doc, dlg.edtName->text(), dlg.edtProducer->text(), *kol, cena);
        } catch (const std::exception &e) {
            showError(e);
        }
    }
    // The new line is shown the same way as imported lines.
    linesImported({lineKey});
}

// ---------------------------------------------------------------- import

void RequestEditorWindow::importClick() {
    // Import is possible only in the Insert state.
    if (!m_doc || m_doc->state() != EditorState::Insert)
        return;
    commitPendingInput();
    auto *frm = new RequestImportWindow(m_main, m_ds, m_ui, this);
    frm->run();
}

void RequestEditorWindow::setImportPartner(int partner) {
    if (!m_doc)
        return;
    // The typed partner text is dropped, the partners are reloaded and the document's partner is
    // shown.
    adoptRequestPartner(*m_doc, partner);
    m_partnerPending = false;
    loadPartners();
    showPartner();
}

void RequestEditorWindow::linesImported(const QVector<int> &lineKeys) {
    if (!m_doc)
        return;
    int row = -1;
    // Keys are reloaded in order, and the cursor goes to the row of the last one reloaded; a
    // failure stops at that key.
    try {
        for (int key : lineKeys)
            row = m_doc->reloadLine(key);
    } catch (const std::exception &e) {
        showError(e);
    }
    recalcTotals();
    if (row >= 0)
        dbgrdLines->setCurrentIndex(linesModel->index(row, 0));
    raise();
    activateWindow();
    dbgrdLines->setFocus();
}

// ---------------------------------------------------------------- keys

void RequestEditorWindow::moveToNextColumn() {
    const QModelIndex cur = dbgrdLines->currentIndex();
    if (!cur.isValid())
        return;
    QHeaderView *h = dbgrdLines->horizontalHeader();
    int row = cur.row();
    // Walks the header's visual order and skips hidden columns. At the end of a row it wraps to
    // visual column 0 of the next row: with 9 columns, visual 8 of row 2 goes to row 3. At the
    // last cell of the last row nothing moves.
    int visual = h->visualIndex(cur.column());
    for (;;) {
        if (++visual >= h->count()) {
            if (row + 1 >= linesModel->rowCount())
                return;
            ++row;
            visual = 0;
        }
        const int logical = h->logicalIndex(visual);
        if (!dbgrdLines->isColumnHidden(logical)) {
            dbgrdLines->setCurrentIndex(linesModel->index(row, logical));
            return;
        }
    }
}

bool RequestEditorWindow::eventFilter(QObject *o, QEvent *e) {
    if (o == cmbPartner && e->type() == QEvent::FocusOut) {
        const Qt::FocusReason why = static_cast<QFocusEvent *>(e)->reason();
        // Its own list opening, or another window taking over, is not leaving the field.
        if (why != Qt::PopupFocusReason && why != Qt::ActiveWindowFocusReason && !m_closing)
            commitPartnerField();
    }
    if (o == dbgrdLines && e->type() == QEvent::KeyPress) {
        auto *k = static_cast<QKeyEvent *>(e);
        // Only plain Enter is taken here and consumed: it moves on and shows the totals again.
        // Enter with modifiers, and other keys, go on to the base editor.
        if ((k->key() == Qt::Key_Return || k->key() == Qt::Key_Enter) && k->modifiers() == Qt::NoModifier) {
            moveToNextColumn();
            recalcTotals();
            return true;
        }
    }
    return DocumentEditor::eventFilter(o, e);
}

} // namespace kelbra
