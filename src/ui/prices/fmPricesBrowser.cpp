/*
 * Builds the supplier list pane: a toolbar, and a grid whose model mirrors `rows` in the same
 * order, so a grid row index is also an index into `rows`. RefreshBrowser reloads `rows` from the
 * store, rebuilds the model and reselects a supplier by key. CurrentRowChanged then sets the
 * toggle's checked state and caption from the selected row. The grid's layout is loaded in
 * PreparePane, and saved each time the grid loses focus and again in PaneClosing.
 */
#include "prices/fmPricesBrowser.h"

#include "prices/fmImport.h"
#include "prices/fmViewPrice.h"
#include "shell/fmMainProto.h"
#include "store/DataStore.h"
#include "util/DBGridUtil.h"
#include "util/ErrorText.h"
#include "util/Interaction.h"
#include "store/StoredKeys.h"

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
// Field names handed to the grid, in column order; they must match the three model columns filled
// in RefreshBrowser.
const char *kFields[] = {"LNAM", "DisplayPDat", "InOut"};
// Column widths, in the same order as kFields.
const int kWidths[] = {350, 86, 103};
} // namespace

// Takes the store and the interaction from the main window.
TfrmPricesBrowser::TfrmPricesBrowser(TfrmMainProto *main) : TfrmPricesBrowser(main, main->DataStore(), main->UI()) {}

TfrmPricesBrowser::TfrmPricesBrowser(TfrmMainProto *main, TdtmdlDataStoreProto &ds, Interaction &ui)
    : TfrmPane(main), m_ds(ds), m_ui(ui) {
    init();
}

void TfrmPricesBrowser::init() {
    setObjectName(QStringLiteral("frmPricesBrowser"));
    setWindowTitle(QStringLiteral("Прайс-листы"));
    QStyle *st = style();
    btnAdd = tlbarBrowserMenu->addAction(st->standardIcon(QStyle::SP_FileDialogNewFolder), QStringLiteral("Закачать"));
    btnAdd->setObjectName(QStringLiteral("btnAdd"));
    btnOpen = tlbarBrowserMenu->addAction(st->standardIcon(QStyle::SP_DialogOpenButton),
                                          QStringLiteral("   Открыть   "));
    btnOpen->setObjectName(QStringLiteral("btnOpen"));
    ToolButton_InOut = tlbarBrowserMenu->addAction(st->standardIcon(QStyle::SP_DialogNoButton),
                                                   QStringLiteral("Исключить"));
    ToolButton_InOut->setObjectName(QStringLiteral("ToolButton_InOut"));
    // Checked means the current row is excluded; when clicked, the click has already flipped the
    // state before ToolButton_InOutClick reads it.
    ToolButton_InOut->setCheckable(true);
    connect(btnAdd, &QAction::triggered, this, &TfrmPricesBrowser::btnAddClick);
    connect(btnOpen, &QAction::triggered, this, &TfrmPricesBrowser::btnOpenClick);
    connect(ToolButton_InOut, &QAction::triggered, this, &TfrmPricesBrowser::ToolButton_InOutClick);

    auto *lay = new QVBoxLayout(pnlPane);
    lay->setContentsMargins(0, 0, 0, 0);
    dbgrdBrowse = new TDBGrid(pnlPane);
    dbgrdBrowse->setObjectName(QStringLiteral("dbgrdBrowse"));
    // Three columns, matching kFields and kWidths; RefreshBrowser appends the rows.
    model = new QStandardItemModel(0, 3, this);
    model->setHorizontalHeaderLabels({QStringLiteral("Поставщик"), QStringLiteral("Дата прайса"),
                                      QStringLiteral("Для заказа")});
    for (int c = 0; c < 3; ++c)
        model->horizontalHeaderItem(c)->setTextAlignment(Qt::AlignCenter);
    dbgrdBrowse->setModel(model);
    dbgrdBrowse->setFieldNames({QString::fromLatin1(kFields[0]), QString::fromLatin1(kFields[1]),
                                QString::fromLatin1(kFields[2])});
    dbgrdBrowse->setEditTriggers(QAbstractItemView::NoEditTriggers);
    dbgrdBrowse->verticalHeader()->hide();
    for (int c = 0; c < 3; ++c)
        dbgrdBrowse->setColumnWidth(c, kWidths[c]);
    // The filter saves the layout on focus out and turns Enter into "Открыть".
    dbgrdBrowse->installEventFilter(this);
    lay->addWidget(dbgrdBrowse);
    connect(dbgrdBrowse, &QAbstractItemView::doubleClicked, this, &TfrmPricesBrowser::btnOpenClick);
    // Keeps the toggle in step as the current row moves.
    connect(dbgrdBrowse->selectionModel(), &QItemSelectionModel::currentChanged, this,
            &TfrmPricesBrowser::CurrentRowChanged);

    dbgrdBrowse->setContextMenuPolicy(Qt::ActionsContextMenu);
    mnitNew = new QAction(QStringLiteral("Новый"), dbgrdBrowse);
    mnitNew->setShortcut(QKeySequence(Qt::Key_Insert));
    // Insert acts only while the grid has the focus.
    mnitNew->setShortcutContext(Qt::WidgetShortcut);
    connect(mnitNew, &QAction::triggered, this, &TfrmPricesBrowser::btnAddClick);
    mnitOpen = new QAction(QStringLiteral("Открыть"), dbgrdBrowse);
    connect(mnitOpen, &QAction::triggered, this, &TfrmPricesBrowser::btnOpenClick);
    dbgrdBrowse->addAction(mnitNew);
    dbgrdBrowse->addAction(mnitOpen);
}

void TfrmPricesBrowser::PreparePane() {
    LoadGridLayout(m_ds, key::PriceListsLayout, *dbgrdBrowse);
    // On first show no row is current yet, so the first row ends up selected.
    RefreshBrowser(0);
    dbgrdBrowse->setFocus();
}

void TfrmPricesBrowser::PaneClosing() {
    // The grid may still hold the focus, so it has not saved on leaving.
    SaveGridLayout(m_ds, key::PriceListsLayout, *dbgrdBrowse);
}

int TfrmPricesBrowser::CurrentKey() const {
    const TPriceListRow *r = CurrentRow();
    // 0 when no row is current.
    return r ? r->PRKEY : 0;
}

const TPriceListRow *TfrmPricesBrowser::CurrentRow() const {
    const QModelIndex i = dbgrdBrowse->currentIndex();
    // `rows` is replaced before the model is rebuilt, so the two can differ in length when
    // currentChanged fires in between.
    if (!i.isValid() || i.row() >= int(rows.size()))
        return nullptr;
    return &rows[size_t(i.row())];
}

void TfrmPricesBrowser::RefreshBrowser(int key) {
    // Read before `rows` is replaced, since CurrentKey looks into the old rows.
    if (key == 0)
        key = CurrentKey();
    try {
        rows = LoadPriceList(m_ds);
    } catch (const std::exception &e) {
        // On a failed load the grid is emptied and the error shown, and the pane carries on.
        rows.clear();
        m_ui.error(ErrorText(e));
    }
    model->removeRows(0, model->rowCount());
    // Stays 0 when the key is not found: reselecting supplier 7 after it left the list selects row
    // 0.
    int current = 0;
    for (size_t i = 0; i < rows.size(); ++i) {
        const TPriceListRow &r = rows[i];
        QList<QStandardItem *> items{new QStandardItem(r.LNAM), new QStandardItem(r.DisplayPDat),
                                     new QStandardItem(r.InOut())};
        model->appendRow(items);
        if (r.PRKEY == key)
            current = int(i);
    }
    if (!rows.empty())
        dbgrdBrowse->setCurrentIndex(model->index(current, 0));
    // With no rows there is nothing to toggle.
    ToolButton_InOut->setVisible(!rows.empty());
    // Called directly as well, because an empty list sets no current index and so emits no signal.
    CurrentRowChanged();
}

void TfrmPricesBrowser::CurrentRowChanged() {
    const TPriceListRow *r = CurrentRow();
    ToolButton_InOut->setChecked(r && r->Excluded);
    SetToggleCaption();
}

void TfrmPricesBrowser::SetToggleCaption() {
    // A checked (excluded) row offers "В работу" to bring it back; an unchecked one offers
    // "Исключить".
    ToolButton_InOut->setText(ToolButton_InOut->isChecked() ? QStringLiteral("В работу")
                                                            : QStringLiteral("Исключить"));
    ToolButton_InOut->setIcon(style()->standardIcon(ToolButton_InOut->isChecked() ? QStyle::SP_DialogYesButton
                                                                                   : QStyle::SP_DialogNoButton));
}

void TfrmPricesBrowser::btnAddClick() {
    auto *frm = new TfrmImport(MainWindow(), m_ds, m_ui, this);
    frm->Run();
}

void TfrmPricesBrowser::btnOpenClick() {
    const TPriceListRow *r = CurrentRow();
    if (!r)
        return;
    auto *view = new TfrmViewPrice(MainWindow(), m_ds, m_ui);
    // Without a main window to ask for its active pane, the browser refreshes itself.
    if (!MainWindow())
        connect(view, &TfrmViewPrice::closed, this, [this] { RefreshBrowser(0); });
    view->Run(r->PRKEY, false);
}

void TfrmPricesBrowser::ToolButton_InOutClick() {
    const TPriceListRow *r = CurrentRow();
    if (!r) {
        // The click has already checked the button, so it is reset.
        ToolButton_InOut->setChecked(false);
        return;
    }
    // Copied because RefreshBrowser replaces `rows`, which would leave `r` dangling.
    const int key = r->PRKEY;
    try {
        // Passes the button's state after the click, so checked stores the row as excluded.
        SetSupplierInOut(m_ds, key, r->DisplayPDat, ToolButton_InOut->isChecked());
    } catch (const std::exception &e) {
        m_ui.error(ErrorText(e));
        CurrentRowChanged(); // the button goes back to what the row holds
        return;
    }
    // Reloads to show the stored state, keeping the same supplier selected.
    RefreshBrowser(key);
}

bool TfrmPricesBrowser::eventFilter(QObject *o, QEvent *e) {
    if (o == dbgrdBrowse && e->type() == QEvent::FocusOut)
        SaveGridLayout(m_ds, key::PriceListsLayout, *dbgrdBrowse);
    if (o == dbgrdBrowse && e->type() == QEvent::KeyPress) {
        auto *k = static_cast<QKeyEvent *>(e);
        if (k->key() == Qt::Key_Return || k->key() == Qt::Key_Enter) {
            btnOpenClick();
            // Consumed, so the grid does not handle the key as well.
            return true;
        }
    }
    return TfrmPane::eventFilter(o, e);
}

} // namespace kelbra
