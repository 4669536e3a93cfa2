/*
 * Lists the documents of one kind for a period and an optional partner, in a grid whose state
 * column is computed from PRN. DocumentBrowserPane builds the toolbar, the period menu, the
 * partner filter field and the totals bar. refreshBrowser reloads the list from the period and
 * BrowseLPart while keeping the grid on the right row. Editors opened here report back through
 * their closed signal, and change notices from the store refresh the list for documents written
 * elsewhere. OrdersPane and RequestsPane provide the columns, status panels, editor, layout key
 * and permission group for supplier orders and customer requests.
 */
#include "documents/DocumentBrowserPane.h"

#include "directories/LookupPopup.h"
#include "documents/OrderEditorWindow.h"
#include "documents/PeriodDialog.h"
#include "documents/RequestEditorWindow.h"
#include "shell/MainWindowBase.h"
#include "store/ChangeNotices.h"
#include "store/StoreSession.h"
#include "store/StoredKeys.h"
#include "users/Permissions.h"
#include "util/DataGrid.h"
#include "util/ErrorText.h"
#include "util/Interaction.h"
#include "util/NumberText.h"

#include <QAction>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QStatusBar>
#include <QStyle>
#include <QToolBar>
#include <QToolButton>
#include <QTreeWidget>
#include <QVBoxLayout>

namespace kelbra {

namespace {
const QString kImages = QStringLiteral("Images");
const QString kAllFirms = QStringLiteral("Все фирмы");
} // namespace

QVariant DocumentListModel::data(const QModelIndex &index, int role) const {
    if (!index.isValid() || index.column() >= columns().size())
        return {};
    // Only the "Images" column is computed; every other column is left to the dataset model.
    if (columns()[index.column()].FieldName != kImages)
        return DatasetModel::data(index, role);
    if (role == Qt::DecorationRole || role == Qt::DisplayRole) {
        db::Dataset &ds = const_cast<DocumentListModel *>(this)->dataset();
        // The "Images" column has no field of its own, so PRN is read from the same row.
        const QVariant prn = ds.value(index.row(), ds.fieldIndex(QStringLiteral("PRN")));
        // A document stored before the state was kept (PRN NULL) counts as open, as its editor
        // treats it.
        const bool open = !prn.isValid() || prn.isNull() || prn.toInt() == 0;
        if (role == Qt::DisplayRole)
            return open ? QStringLiteral("открыт") : QStringLiteral("закрыт");
        // An open document shows the icon and a closed one shows none, while DisplayRole gives the
        // word for both.
        return open ? QVariant(openIcon) : QVariant();
    }
    return {};
}

QVariant DocumentListModel::headerData(int section, Qt::Orientation o, int role) const {
    // Every header except the state column's is centred; the state column keeps the base model's
    // alignment.
    if (o == Qt::Horizontal && role == Qt::TextAlignmentRole && section >= 0 && section < columns().size() &&
        columns()[section].FieldName != kImages)
        return int(Qt::AlignCenter);
    return DatasetModel::headerData(section, o, role);
}

DocumentBrowserPane::DocumentBrowserPane(MainWindowBase *main, StoreSession &ds, Interaction &ui,
                                         DocKind kind)
    : Pane(main), m_ds(ds), m_ui(ui), m_list(ds, kind) {
    // Documents written anywhere (an editor opened elsewhere, ordering from the prices) show here.
    connect(&ds.changes(), &ChangeNotices::documentChanged, this, [this](int key) {
        // m_toldKey holds the last key reported, and the refresh reads it when the refresh runs.
        m_toldKey = key;
        refreshSoon([this] { refreshBrowser(m_toldKey); });
    });
    // m_ownPeriod is used only when the pane has no main window. m_periodBefore keeps the shared
    // period so that the destructor can put it back.
    m_ownPeriod = defaultBrowsePeriod(QDate::currentDate());
    m_periodBefore = browsePeriod();
    QStyle *st = style();
    btnNew = tlbarBrowserMenu->addAction(st->standardIcon(QStyle::SP_FileIcon), QStringLiteral("Новый"));
    btnNew->setObjectName(QStringLiteral("btnNew"));
    btnOpen =
        tlbarBrowserMenu->addAction(st->standardIcon(QStyle::SP_DialogOpenButton), QStringLiteral("Открыть"));
    btnOpen->setObjectName(QStringLiteral("btnOpen"));
    connect(btnNew, &QAction::triggered, this, &DocumentBrowserPane::btnNewClick);
    connect(btnOpen, &QAction::triggered, this, &DocumentBrowserPane::btnOpenClick);

    auto *lay = new QVBoxLayout(pnlPane);
    lay->setContentsMargins(0, 0, 0, 0);
    lay->setSpacing(0);
    auto *bars = new QHBoxLayout;
    bars->setContentsMargins(4, 2, 4, 2);
    pnlPeriod = new QWidget(pnlPane);
    pnlPeriod->setObjectName(QStringLiteral("pnlPeriod"));
    auto *perl = new QHBoxLayout(pnlPeriod);
    perl->setContentsMargins(0, 0, 0, 0);
    perl->addWidget(new QLabel(QStringLiteral("Период:"), pnlPeriod));
    btnPeriod = new QToolButton(pnlPeriod);
    btnPeriod->setObjectName(QStringLiteral("btnPeriod"));
    btnPeriod->setToolTip(QStringLiteral("Период просмотра документов - Ctrl+D"));
    btnPeriod->setToolButtonStyle(Qt::ToolButtonTextOnly);
    btnPeriod->setPopupMode(QToolButton::InstantPopup);
    ppmnPeriod = new QMenu(btnPeriod);
    ppmnPeriod->setObjectName(QStringLiteral("ppmnPeriod"));
    btnPeriod->setMenu(ppmnPeriod);
    connect(ppmnPeriod, &QMenu::aboutToShow, this, &DocumentBrowserPane::fillPeriodMenu);
    // The menu is filled now so that the button has entries from the start, and aboutToShow
    // refills it so the listed periods follow the current date.
    fillPeriodMenu();
    perl->addWidget(btnPeriod);
    bars->addWidget(pnlPeriod);
    bars->addSpacing(20);

    pnlPartner = new QWidget(pnlPane);
    pnlPartner->setObjectName(QStringLiteral("pnlPartner"));
    pnlPartner->setToolTip(QStringLiteral("Фильтр по партнеру - Ctrl+P"));
    auto *pal = new QHBoxLayout(pnlPartner);
    pal->setContentsMargins(0, 0, 0, 0);
    auto *lblPartner = new QLabel(QStringLiteral("Показывать только:"), pnlPartner);
    lblPartner->setToolTip(QStringLiteral("Фильтр по партнеру"));
    pal->addWidget(lblPartner);
    // The field is read-only: a mouse press opens the partner pop-up through eventFilter instead
    // of letting the user type.
    edtPartner = new QLineEdit(kAllFirms, pnlPartner);
    edtPartner->setObjectName(QStringLiteral("edtPartner"));
    edtPartner->setReadOnly(true);
    edtPartner->setMinimumWidth(300);
    edtPartner->installEventFilter(this);
    pal->addWidget(edtPartner);
    btnPartnerDrop = new QToolButton(pnlPartner);
    btnPartnerDrop->setObjectName(QStringLiteral("btnPartnerDrop"));
    btnPartnerDrop->setArrowType(Qt::DownArrow);
    connect(btnPartnerDrop, &QToolButton::clicked, this, &DocumentBrowserPane::partnerFilterClick);
    pal->addWidget(btnPartnerDrop);
    bars->addWidget(pnlPartner);
    bars->addStretch(1);
    lay->addLayout(bars);

    dbgrdBrowse = new DataGrid(pnlPane);
    dbgrdBrowse->setObjectName(QStringLiteral("dbgrdBrowse"));
    dbgrdBrowse->setEditTriggers(QAbstractItemView::NoEditTriggers);
    model = new DocumentListModel(m_list.dataset(), this);
    model->openIcon = st->standardIcon(QStyle::SP_DialogOpenButton);
    dbgrdBrowse->setModel(model);
    dbgrdBrowse->installEventFilter(this);
    lay->addWidget(dbgrdBrowse, 1);
    connect(dbgrdBrowse, &QAbstractItemView::doubleClicked, this, &DocumentBrowserPane::btnOpenClick);
    // Keeps the dataset cursor on the grid's current row, so code that reads the current record
    // sees the row the user is on.
    connect(dbgrdBrowse->selectionModel(), &QItemSelectionModel::currentRowChanged, this,
            [this](const QModelIndex &i) {
                if (i.isValid() && m_list.dataset().active())
                    m_list.dataset().moveTo(i.row());
            });

    dbgrdBrowse->setContextMenuPolicy(Qt::ActionsContextMenu);
    auto menuItem = [this](const QString &name, const QString &text, const QKeySequence &key) {
        auto *a = new QAction(text, dbgrdBrowse);
        a->setObjectName(name);
        if (!key.isEmpty()) {
            a->setShortcut(key);
            // These shortcuts work only while the grid or its children have the focus.
            a->setShortcutContext(Qt::WidgetWithChildrenShortcut);
        }
        dbgrdBrowse->addAction(a);
        return a;
    };
    mnitNew = menuItem(QStringLiteral("mnitNew"), QStringLiteral("Новый"), QKeySequence(Qt::Key_Insert));
    mnitOpen = menuItem(QStringLiteral("mnitOpen"), QStringLiteral("Открыть"), {});
    mnitPeriod =
        menuItem(QStringLiteral("mnitPeriod"), QStringLiteral("Период"), QKeySequence(Qt::CTRL | Qt::Key_D));
    mnitPartner = menuItem(QStringLiteral("mnitPartner"), QStringLiteral("Показывать только"),
                           QKeySequence(Qt::CTRL | Qt::Key_P));
    connect(mnitNew, &QAction::triggered, this, &DocumentBrowserPane::btnNewClick);
    connect(mnitOpen, &QAction::triggered, this, &DocumentBrowserPane::btnOpenClick);
    // Ctrl+D opens the same menu as the period button.
    connect(mnitPeriod, &QAction::triggered, btnPeriod, &QToolButton::showMenu);
    connect(mnitPartner, &QAction::triggered, this, &DocumentBrowserPane::partnerFilterClick);

    stbarTotals = new QStatusBar(pnlPane);
    stbarTotals->setObjectName(QStringLiteral("stbarTotals"));
    stbarTotals->setSizeGripEnabled(false);
    lblNotice = new QLabel(stbarTotals);
    lblNotice->setObjectName(QStringLiteral("lblNotice"));
    stbarTotals->addPermanentWidget(lblNotice, 1);
    lay->addWidget(stbarTotals);
}

DocumentBrowserPane::~DocumentBrowserPane() {
    // The period chosen here lasted as long as this pane.
    browsePeriod() = m_periodBefore;
    // The grid drops the model before the model is deleted, so the grid never holds a deleted
    // model.
    dbgrdBrowse->setModel(nullptr);
    delete model;
}

Period &DocumentBrowserPane::browsePeriod() {
    // With a main window, the period lives in the main window's BrowsePeriod and is shared with
    // whatever else reads it; otherwise the pane's own copy is used.
    return mainWindow() ? mainWindow()->BrowsePeriod : m_ownPeriod;
}

QLabel *DocumentBrowserPane::addStatusPanel(const QString &text, const QString &name) {
    auto *l = new QLabel(text, stbarTotals);
    l->setFrameShape(QFrame::Panel);
    l->setFrameShadow(QFrame::Sunken);
    l->setMinimumWidth(60);
    if (!name.isEmpty())
        l->setObjectName(name);
    stbarTotals->addWidget(l);
    return l;
}

void DocumentBrowserPane::preparePane() {
    // Each preparation starts with no partner filter; -1 is also the key of "Все фирмы".
    BrowseLPart = -1;
    QString failure;
    btnNew->setEnabled(getUserPermission(m_ds, key::permission(editorPermissionGroup(), 2), &failure));
    if (!failure.isEmpty())
        m_ui.error(QStringLiteral("Не удалось прочитать права пользователя:\r\r") + failure);
    // The menu item follows both the visibility and the enabled state, so a pane that hides
    // "Новый" also loses the Insert shortcut.
    mnitNew->setEnabled(btnNew->isEnabled() && btnNew->isVisible());
    loadGridLayout(m_ds, layoutKey(), *dbgrdBrowse);
    refreshBrowser(0);
    dbgrdBrowse->setFocus();
}

void DocumentBrowserPane::paneClosing() {
    saveGridLayout(m_ds, layoutKey(), *dbgrdBrowse);
}

int DocumentBrowserPane::currentKey() const {
    const QModelIndex i = dbgrdBrowse->currentIndex();
    auto &ds = const_cast<DocumentBrowserPane *>(this)->m_list.dataset();
    if (!i.isValid() || !ds.active())
        return 0;
    // 0 means no row; callers take it as nothing to open, or as nothing to go back to.
    return ds.value(i.row(), ds.fieldIndex(QStringLiteral("PRKEY"))).toInt();
}

void DocumentBrowserPane::refreshBrowser(int key) {
    const int current = currentKey();
    // Key 0 asks to stay on the row the user is on.
    if (key == 0)
        key = current;
    m_list.setPeriod(browsePeriod());
    m_list.setPartnerFilter(BrowseLPart);
    try {
        m_list.refresh(key);
    } catch (const std::exception &e) {
        m_ui.error(errorText(e));
    }
    db::Dataset &ds = m_list.dataset();
    // When the refresh did not land on the requested document, the cursor goes back to the row
    // that was current before. For example, if key 57 is outside the new period and 12 was
    // current, the grid returns to 12.
    if (key != current && current != 0 && ds.active() && ds.recNo() >= 0 &&
        ds.asInteger(QStringLiteral("PRKEY")) != key)
        ds.locate(QStringLiteral("PRKEY"), current);
    if (ds.active() && ds.recNo() >= 0)
        dbgrdBrowse->setCurrentIndex(model->index(ds.recNo(), 0));
    // Only the no-filter case rewrites the field; when a partner is chosen, partnerFilterSelected
    // sets the name.
    if (BrowseLPart == -1)
        edtPartner->setText(kAllFirms);
    btnPeriod->setText(periodCaption(browsePeriod()));
    // When the dataset is not active, for example after a failed refresh, the totals are shown
    // empty.
    updateTotals(ds.active() ? m_list.totals() : DocumentTotals{});
}

void DocumentBrowserPane::fillPeriodMenu() {
    ppmnPeriod->clear();
    QAction *choose = ppmnPeriod->addAction(QStringLiteral("Выбрать период..."));
    choose->setObjectName(QStringLiteral("mnitSelectPeriod"));
    ppmnPeriod->setDefaultAction(choose);
    connect(choose, &QAction::triggered, this, &DocumentBrowserPane::selectPeriodClick);
    for (const MenuPeriod &p : menuPeriods(QDate::currentDate())) {
        QAction *a = ppmnPeriod->addAction(p.caption);
        const Period period = p.period;
        // The period is captured by value, so each menu entry keeps its own period.
        connect(a, &QAction::triggered, this, [this, period] { choosePeriod(period); });
    }
}

void DocumentBrowserPane::choosePeriod(const Period &chosen) {
    // The shared period is replaced, and the list then reloads while keeping its current row.
    browsePeriod() = wholeDays(chosen);
    refreshBrowser(0);
}

void DocumentBrowserPane::selectPeriodClick() {
    Period p = browsePeriod();
    // The dialog edits p in place, and p is applied only when the dialog returns true.
    if (PeriodDialog::classSelectPeriod(this, QStringLiteral("Период просмотра записей"), p))
        choosePeriod(p);
}

void DocumentBrowserPane::partnerFilterClick() {
    auto *popup = new PartnerLookupPopup(this, m_ds);
    // Typ and Role decide which partners the pop-up offers: buyers for customer requests and
    // suppliers for the other kinds.
    popup->Typ = partnerFilterKind();
    popup->Role = kind() == DocKind::CustomerRequest ? PartnerRole::Buyer : PartnerRole::Supplier;
    // Choosing "Все фирмы" gives key -1, which clears the filter in the same way a cancel does.
    popup->onSelect = [this](LookupPopup &l) {
        auto &pl = static_cast<PartnerLookupPopup &>(l);
        QTreeWidgetItem *item = pl.candidateList->currentItem();
        partnerFilterSelected(pl.getPrkey(item), pl.getName(item));
    };
    // Cancelling, by Esc or by leaving the pop-up, clears the filter instead of keeping the
    // previous one.
    popup->onCalcel = [this](LookupPopup &) { partnerFilterCancelled(); };
    // The pop-up is laid over edtPartner at the field's global top-left corner and size, with an
    // empty starting filter.
    const QPoint at = edtPartner->mapToGlobal(QPoint(0, 0));
    try {
        popup->run(edtPartner->width(), edtPartner->height(), at.x(), at.y(), QString());
    } catch (const std::exception &e) {
        // If run throws, the pop-up has not closed and so has not deleted itself, so it is
        // scheduled for deletion here.
        popup->deleteLater();
        m_ui.error(errorText(e));
    }
}

void DocumentBrowserPane::partnerFilterSelected(int key, const QString &name) {
    BrowseLPart = key;
    edtPartner->setText(name);
    dbgrdBrowse->setFocus();
    refreshBrowser(0);
}

void DocumentBrowserPane::partnerFilterCancelled() {
    BrowseLPart = -1;
    dbgrdBrowse->setFocus();
    refreshBrowser(0);
}

void DocumentBrowserPane::openEditor(bool insert) {
    // Insert uses key 0. Opening needs a current row and does nothing when there is none.
    const int key = insert ? 0 : currentKey();
    if (!insert && key == 0)
        return;
    DocumentEditor *ed = makeEditor();
    // The browser goes to the document its editor held; what others write comes as notices.
    connect(ed, &DocumentEditor::closed, this, [this](int k) { refreshBrowser(k); });
    connect(ed, &DocumentEditor::notice, lblNotice, &QLabel::setText);
    // editorOpened is emitted only when the editor's run returns true.
    if (ed->run(insert ? DocumentEditor::RunMode::Insert : DocumentEditor::RunMode::Open, key))
        Q_EMIT editorOpened(ed);
}

void DocumentBrowserPane::btnNewClick() {
    // Every path into this method passes this check, so a hidden or disabled "Новый" can never
    // create a document.
    if (!btnNew->isVisible() || !btnNew->isEnabled())
        return;
    openEditor(true);
}

void DocumentBrowserPane::btnOpenClick() {
    openEditor(false);
}

bool DocumentBrowserPane::eventFilter(QObject *o, QEvent *e) {
    // The column layout is saved each time the grid loses the focus as well as in paneClosing; the
    // event still goes on to the base filter.
    if (o == dbgrdBrowse && e->type() == QEvent::FocusOut)
        saveGridLayout(m_ds, layoutKey(), *dbgrdBrowse);
    if (o == dbgrdBrowse && e->type() == QEvent::KeyPress) {
        auto *k = static_cast<QKeyEvent *>(e);
        // Enter in the grid opens the current document instead of moving to the next row.
        if (k->key() == Qt::Key_Return || k->key() == Qt::Key_Enter) {
            btnOpenClick();
            return true;
        }
    }
    // A press on the read-only partner field opens the pop-up and is consumed.
    if (o == edtPartner && e->type() == QEvent::MouseButtonPress) {
        partnerFilterClick();
        return true;
    }
    return Pane::eventFilter(o, e);
}

// ---------------------------------------------------------------- the two browsers

namespace {
ColumnDef col(const char *field, const QString &title, int width, Qt::Alignment a = Qt::AlignLeft) {
    return {QString::fromLatin1(field), a, title, width, {}};
}
// A sum column: right-aligned, in the money format.
ColumnDef sum(const char *field, const QString &title) {
    ColumnDef c = col(field, title, 0, Qt::AlignRight);
    // Money columns are right-aligned and shown in the money number format.
    c.Number = NumberKind::Money;
    return c;
}
} // namespace

OrdersPane::OrdersPane(MainWindowBase *main) : OrdersPane(main, main->dataStore(), main->UI()) {}

OrdersPane::OrdersPane(MainWindowBase *main, StoreSession &ds, Interaction &ui)
    : DocumentBrowserPane(main, ds, ui, DocKind::SupplierOrder) {
    init();
}

void OrdersPane::init() {
    setObjectName(QStringLiteral("frmOperBrowserOrder"));
    setWindowTitle(QStringLiteral("Заказы"));
    // Supplier orders are made only by ordering from the price view.
    btnNew->setVisible(false);
    // The menu item is hidden as well, and because btnNew is hidden, preparePane also keeps
    // mnitNew disabled.
    mnitNew->setVisible(false);
    setGridColumns(*dbgrdBrowse,
                   {col("Images", QStringLiteral("Состояние"), 90), col("DAT1", QStringLiteral("Дата"), 118),
                    col("NUM", QStringLiteral("№ докум."), 66), col("LNAM", QStringLiteral("Поставщик"), 400),
                    sum("SUM1", QStringLiteral("Закуп.сумма"))});
    addStatusPanel(QStringLiteral("ИТОГО:"));
    addStatusPanel(QStringLiteral("Закупочная сумма:"));
    // Only the value panel is kept, because updateTotals writes the purchase sum into it.
    lblPurchase = addStatusPanel(QString(), QStringLiteral("lblPurchase"));
    addStatusPanel(QString());
}

DocumentEditor *OrdersPane::makeEditor() {
    return new OrderEditorWindow(mainWindow(), m_ds, m_ui);
}
QString OrdersPane::layoutKey() const {
    return key::OrdersLayout;
}
QString OrdersPane::editorPermissionGroup() const {
    return key::PermissionOrders;
}
void OrdersPane::updateTotals(const DocumentTotals &t) {
    // Orders show only the purchase total; the sales total goes unused here.
    lblPurchase->setText(moneyText(t.purchase));
}

RequestsPane::RequestsPane(MainWindowBase *main) : RequestsPane(main, main->dataStore(), main->UI()) {}

RequestsPane::RequestsPane(MainWindowBase *main, StoreSession &ds, Interaction &ui)
    : DocumentBrowserPane(main, ds, ui, DocKind::CustomerRequest) {
    init();
}

void RequestsPane::init() {
    setObjectName(QStringLiteral("frmOperBrowserInOrder"));
    setWindowTitle(QStringLiteral("Заявка"));
    setGridColumns(*dbgrdBrowse,
                   {col("Images", QStringLiteral("Состояние"), 90), col("DAT1", QStringLiteral("Дата"), 140),
                    col("NUM", QStringLiteral("№ докум."), 66), col("LNAM", QStringLiteral("Партнер"), 400),
                    sum("SUM1", QStringLiteral("Закуп.сумма")), sum("SUM2", QStringLiteral("Прод.сумма"))});
    addStatusPanel(QStringLiteral("ИТОГО"));
    addStatusPanel(QStringLiteral("Закупочная сумма"));
    lblPurchase = addStatusPanel(QString(), QStringLiteral("lblPurchase"));
    addStatusPanel(QStringLiteral("Продажная сумма"));
    // Requests keep a second value panel for the sales total.
    lblSales = addStatusPanel(QString(), QStringLiteral("lblSales"));
    addStatusPanel(QString());
}

DocumentEditor *RequestsPane::makeEditor() {
    return new RequestEditorWindow(mainWindow(), m_ds, m_ui);
}
QString RequestsPane::layoutKey() const {
    return key::RequestsLayout;
}
QString RequestsPane::editorPermissionGroup() const {
    return key::PermissionRequests;
}
void RequestsPane::updateTotals(const DocumentTotals &t) {
    lblPurchase->setText(moneyText(t.purchase));
    // Both sums are written on every refresh, and the empty totals of an inactive list are
    // included.
    lblSales->setText(moneyText(t.sales));
}

} // namespace kelbra
