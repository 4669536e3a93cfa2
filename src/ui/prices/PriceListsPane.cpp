/*
 * The price-lists browser pane: a grid of the suppliers' lists loaded from the store, with actions
 * to import, open, exclude from ordering, show changes and restore the previous list. The model is
 * rebuilt from rows one row per entry, so a grid row index is also an index into rows. Every
 * reload keeps the current supplier by its key. The grid layout is saved when the grid loses the
 * focus and when the pane closes.
 */
#include "prices/PriceListsPane.h"

#include "prices/ImportWindow.h"
#include "prices/PreviousPrices.h"
#include "prices/PriceChangesWindow.h"
#include "prices/SupplierPricesPane.h"
#include "shell/MainWindowBase.h"
#include "store/ChangeNotices.h"
#include "store/StoreSession.h"
#include "store/StoredKeys.h"
#include "util/DataGrid.h"
#include "util/ErrorText.h"
#include "util/Interaction.h"
#include "util/WaitCursor.h"

#include <QAction>
#include <QHeaderView>
#include <QKeyEvent>
#include <QStandardItemModel>
#include <QStyle>
#include <QTableView>
#include <QToolBar>
#include <QVBoxLayout>

namespace kelbra {

namespace {
// The grid's field names, which also serve as its layout keys; kWidths holds their default widths
// in the same order.
const char *kFields[] = {"LNAM", "DisplayPDat", "InOut"};
const int kWidths[] = {350, 86, 103};
} // namespace

// Takes the store and the interaction from the main window; the other constructor lets callers
// supply them directly.
PriceListsPane::PriceListsPane(MainWindowBase *main) : PriceListsPane(main, main->dataStore(), main->UI()) {}

PriceListsPane::PriceListsPane(MainWindowBase *main, StoreSession &ds, Interaction &ui)
    : Pane(main), m_ds(ds), m_ui(ui) {
    init();
    // A price change in the store refreshes the list through refreshSoon; key 0 keeps the current
    // supplier.
    connect(&ds.changes(), &ChangeNotices::pricesChanged, this,
            [this] { refreshSoon([this] { refreshBrowser(0); }); });
}

void PriceListsPane::init() {
    setObjectName(QStringLiteral("frmPricesBrowser"));
    setWindowTitle(QStringLiteral("Прайс-листы"));
    QStyle *st = style();
    btnAdd = tlbarBrowserMenu->addAction(st->standardIcon(QStyle::SP_FileDialogNewFolder),
                                         QStringLiteral("Закачать"));
    btnAdd->setObjectName(QStringLiteral("btnAdd"));
    btnOpen = tlbarBrowserMenu->addAction(st->standardIcon(QStyle::SP_DialogOpenButton),
                                          QStringLiteral("   Открыть   "));
    btnOpen->setObjectName(QStringLiteral("btnOpen"));
    ToolButton_InOut =
        tlbarBrowserMenu->addAction(st->standardIcon(QStyle::SP_DialogNoButton), QStringLiteral("Исключить"));
    ToolButton_InOut->setObjectName(QStringLiteral("ToolButton_InOut"));
    // Checked means the current row is excluded; setToggleCaption switches the caption and icon by
    // this state.
    ToolButton_InOut->setCheckable(true);
    btnChanges = tlbarBrowserMenu->addAction(st->standardIcon(QStyle::SP_FileDialogContentsView),
                                             QStringLiteral("Изменения прайса"));
    btnChanges->setObjectName(QStringLiteral("btnChanges"));
    btnRestore = tlbarBrowserMenu->addAction(st->standardIcon(QStyle::SP_BrowserReload),
                                             QStringLiteral("Вернуть прежний прайс"));
    btnRestore->setObjectName(QStringLiteral("btnRestore"));
    connect(btnChanges, &QAction::triggered, this, &PriceListsPane::btnChangesClick);
    connect(btnRestore, &QAction::triggered, this, &PriceListsPane::btnRestoreClick);
    connect(btnAdd, &QAction::triggered, this, &PriceListsPane::btnAddClick);
    connect(btnOpen, &QAction::triggered, this, &PriceListsPane::btnOpenClick);
    connect(ToolButton_InOut, &QAction::triggered, this, &PriceListsPane::toolButton_InOutClick);

    auto *lay = new QVBoxLayout(pnlPane);
    lay->setContentsMargins(0, 0, 0, 0);
    dbgrdBrowse = new DataGrid(pnlPane);
    dbgrdBrowse->setObjectName(QStringLiteral("dbgrdBrowse"));
    // Three columns, matching kFields and kWidths.
    model = new QStandardItemModel(0, 3, this);
    model->setHorizontalHeaderLabels(
        {QStringLiteral("Поставщик"), QStringLiteral("Дата прайса"), QStringLiteral("Для заказа")});
    for (int c = 0; c < 3; ++c)
        model->horizontalHeaderItem(c)->setTextAlignment(Qt::AlignCenter);
    dbgrdBrowse->setModel(model);
    dbgrdBrowse->setFieldNames(
        {QString::fromLatin1(kFields[0]), QString::fromLatin1(kFields[1]), QString::fromLatin1(kFields[2])});
    dbgrdBrowse->setEditTriggers(QAbstractItemView::NoEditTriggers);
    dbgrdBrowse->verticalHeader()->hide();
    dbgrdBrowse->setTextColumns({QString::fromLatin1(kFields[0])});
    for (int c = 0; c < 3; ++c)
        dbgrdBrowse->assignColumnWidth(c, kWidths[c]);
    // The filter saves the layout on focus loss and turns Return/Enter into Open.
    dbgrdBrowse->installEventFilter(this);
    lay->addWidget(dbgrdBrowse);
    connect(dbgrdBrowse, &QAbstractItemView::doubleClicked, this, &PriceListsPane::btnOpenClick);
    connect(dbgrdBrowse->selectionModel(), &QItemSelectionModel::currentChanged, this,
            &PriceListsPane::currentRowChanged);

    // The grid's own actions, New and Open, form its context menu.
    dbgrdBrowse->setContextMenuPolicy(Qt::ActionsContextMenu);
    mnitNew = new QAction(QStringLiteral("Новый"), dbgrdBrowse);
    mnitNew->setShortcut(QKeySequence(Qt::Key_Insert));
    // Insert works only while the grid has the focus.
    mnitNew->setShortcutContext(Qt::WidgetShortcut);
    connect(mnitNew, &QAction::triggered, this, &PriceListsPane::btnAddClick);
    mnitOpen = new QAction(QStringLiteral("Открыть"), dbgrdBrowse);
    connect(mnitOpen, &QAction::triggered, this, &PriceListsPane::btnOpenClick);
    dbgrdBrowse->addAction(mnitNew);
    dbgrdBrowse->addAction(mnitOpen);
}

void PriceListsPane::preparePane() {
    // The layout is loaded before the first fill so that the widths apply from the start.
    loadGridLayout(m_ds, key::PriceListsLayout, *dbgrdBrowse);
    refreshBrowser(0);
    dbgrdBrowse->setFocus();
}

void PriceListsPane::paneClosing() {
    // The grid may still hold the focus, so it has not saved on leaving.
    saveGridLayout(m_ds, key::PriceListsLayout, *dbgrdBrowse);
}

int PriceListsPane::currentKey() const {
    const PriceListRow *r = currentRow();
    // 0 when no row is current; refreshBrowser reads 0 as "keep the current supplier".
    return r ? r->PRKEY : 0;
}

const PriceListRow *PriceListsPane::currentRow() const {
    const QModelIndex i = dbgrdBrowse->currentIndex();
    if (!i.isValid() || i.row() >= int(rows.size()))
        return nullptr;
    return &rows[size_t(i.row())];
}

void PriceListsPane::refreshBrowser(int key) {
    // The current key is read before reloading, because the reload replaces rows. After the
    // reload, the row with that key becomes current, or the first row when the key is gone.
    if (key == 0)
        key = currentKey();
    try {
        rows = loadPriceList(m_ds);
    } catch (const std::exception &e) {
        // A failed load empties the grid and shows the error.
        rows.clear();
        m_ui.error(errorText(e));
    }
    // Rebuilt from scratch so that model row i is rows[i], which currentRow relies on.
    model->removeRows(0, model->rowCount());
    int current = 0;
    for (size_t i = 0; i < rows.size(); ++i) {
        const PriceListRow &r = rows[i];
        QList<QStandardItem *> items{new QStandardItem(r.LNAM), new QStandardItem(r.DisplayPDat),
                                     new QStandardItem(r.inOut())};
        model->appendRow(items);
        if (r.PRKEY == key)
            current = int(i);
    }
    if (!rows.empty())
        dbgrdBrowse->setCurrentIndex(model->index(current, 0));
    // With no rows, the per-supplier toggles are hidden.
    ToolButton_InOut->setVisible(!rows.empty());
    btnChanges->setVisible(!rows.empty());
    btnRestore->setVisible(!rows.empty());
    // Brings the exclude button in line with the new current row.
    currentRowChanged();
}

void PriceListsPane::currentRowChanged() {
    const PriceListRow *r = currentRow();
    // No row leaves the button unchecked.
    ToolButton_InOut->setChecked(r && r->Excluded);
    setToggleCaption();
}

void PriceListsPane::setToggleCaption() {
    ToolButton_InOut->setText(ToolButton_InOut->isChecked() ? QStringLiteral("В работу")
                                                            : QStringLiteral("Исключить"));
    ToolButton_InOut->setIcon(style()->standardIcon(
        ToolButton_InOut->isChecked() ? QStyle::SP_DialogYesButton : QStyle::SP_DialogNoButton));
}

void PriceListsPane::btnAddClick() {
    // No owner deletes the window here; the import window frees itself when closed.
    auto *frm = new ImportWindow(mainWindow(), m_ds, m_ui, this);
    frm->run();
}

void PriceListsPane::btnOpenClick() {
    const PriceListRow *r = currentRow();
    if (!r)
        return;
    auto *view = new SupplierPricesPane(mainWindow(), m_ds, m_ui);
    // Without a main window to ask for its active pane, the browser refreshes itself.
    if (!mainWindow())
        connect(view, &SupplierPricesPane::closed, this, [this] { refreshBrowser(0); });
    view->run(r->PRKEY);
}

// Qt has already flipped the checkable action when triggered fires, so isChecked is the requested
// new state.
void PriceListsPane::toolButton_InOutClick() {
    const PriceListRow *r = currentRow();
    if (!r) {
        ToolButton_InOut->setChecked(false);
        return;
    }
    const int key = r->PRKEY;
    try {
        setSupplierInOut(m_ds, key, r->DisplayPDat, ToolButton_InOut->isChecked());
    } catch (const std::exception &e) {
        m_ui.error(errorText(e));
        currentRowChanged(); // the button goes back to what the row holds
        return;
    }
    // Reloads with the same key so the toggled supplier stays current.
    refreshBrowser(key);
}

void PriceListsPane::btnChangesClick() {
    const PriceListRow *r = currentRow();
    if (!r)
        return;
    PriceComparison c;
    try {
        // The wait cursor lives inside the try, so it is removed on an error too.
        const WaitCursor wait;
        c = comparePreviousPrices(m_ds, r->PRKEY);
    } catch (const std::exception &e) {
        m_ui.error(errorText(e));
        return;
    }
    if (!c.hasPrevious()) {
        m_ui.information(
            QStringLiteral("Прежнего прайс-листа поставщика «%1» нет: сравнивать не с чем.").arg(r->LNAM));
        return;
    }
    // Not modal: the trader keeps it open beside the search while checking the marked rows.
    auto *w = new PriceChangesWindow(r->LNAM, c, m_ui, this);
    // A separate top-level window that stays parented to the pane and is deleted on close.
    w->setWindowFlag(Qt::Window);
    w->show();
    Q_EMIT changesShown(w);
}

void PriceListsPane::btnRestoreClick() {
    const PriceListRow *r = currentRow();
    if (!r)
        return;
    const int key = r->PRKEY;
    // No is the default button, so Enter does not restore by accident.
    if (m_ui.question(QStringLiteral("Вернуть прежний прайс"),
                      QStringLiteral("Вернуть прежний прайс-лист поставщика «%1»?\nТекущий станет прежним, "
                                     "и его можно будет вернуть так же.")
                          .arg(r->LNAM),
                      MsgIcon::Question, int(MsgButton::Yes) | int(MsgButton::No),
                      MsgButton::No) != MsgButton::Yes)
        return;
    // Copied before refreshBrowser, which replaces rows and leaves r pointing at old data.
    const QString supplier = r->LNAM, wasDate = r->DisplayPDat;
    int restored = 0;
    try {
        // A long list takes seconds to put back; the window cannot redraw meanwhile.
        const WaitCursor wait;
        restored = restorePreviousPrices(m_ds, key);
    } catch (const std::exception &e) {
        m_ui.error(errorText(e));
        return;
    }
    refreshBrowser(key);
    const PriceListRow *now = currentRow();
    // If the supplier is no longer current after the reload, the new date is left empty.
    m_ui.information(restoredPricesText(supplier, now && now->PRKEY == key ? now->DisplayPDat : QString(),
                                        restored, wasDate));
}

bool PriceListsPane::eventFilter(QObject *o, QEvent *e) {
    // Saves without consuming the event, so the grid still handles the focus loss.
    if (o == dbgrdBrowse && e->type() == QEvent::FocusOut)
        saveGridLayout(m_ds, key::PriceListsLayout, *dbgrdBrowse);
    if (o == dbgrdBrowse && e->type() == QEvent::KeyPress) {
        auto *k = static_cast<QKeyEvent *>(e);
        // Return/Enter opens the current list and is consumed, so the grid does not act on the
        // key.
        if (k->key() == Qt::Key_Return || k->key() == Qt::Key_Enter) {
            btnOpenClick();
            return true;
        }
    }
    return Pane::eventFilter(o, e);
}

} // namespace kelbra
