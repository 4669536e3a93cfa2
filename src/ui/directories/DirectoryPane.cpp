/*
 * Shows a directory table as a pane with two stacked pages: a grid of rows over the
 * DirectoryTable's dataset, and a card of bound line edits for one row. The grid's current row and
 * the dataset's record are kept in step both ways, and the card reloads whenever the table reports
 * a new current row. From the list the user opens a card to view, switches it to editing, then
 * saves, cancels, deletes or hides the row; each path ends back on the list. run with a key
 * reference turns the pane into an application-modal picker, which spins a nested event loop until
 * OK, Cancel, Escape or closing ends it.
 */
#include "directories/DirectoryPane.h"

#include "directories/BoundEdit.h"

#include "db/DbError.h"
#include "directories/Directories.h"
#include "directories/DirectoryTable.h"
#include "store/StoreSession.h"
#include "util/DataGrid.h"
#include "util/ErrorText.h"
#include "util/Interaction.h"

#include <QApplication>
#include <QCloseEvent>
#include <QEventLoop>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QScrollArea>
#include <QStackedWidget>
#include <QToolBar>
#include <QVBoxLayout>

namespace kelbra {

namespace {
// The buttons of a bar change with the pane's state ("Открыть" gives way to "Коррекция",
// "Удалить", ...), so the second click of a double click would land on whatever took the
// place under the pointer: a double click on a command is one click.
class SingleClickButtons : public QObject {
public:
    using QObject::QObject;

protected:
    // The second press of a double click reaches a widget as MouseButtonDblClick, which a
    // button takes as another press.
    bool eventFilter(QObject *, QEvent *e) override { return e->type() == QEvent::MouseButtonDblClick; }
};

// Each toolbar keeps one shared SingleClickButtons filter, found by object name among the bar's
// direct children and created on first use. An action with no widget gets no filter.
QAction *addCommand(QToolBar *bar, const QString &name, const QString &caption, bool checkable = false) {
    QAction *a = bar->addAction(caption);
    a->setObjectName(name);
    a->setCheckable(checkable);
    if (QWidget *w = bar->widgetForAction(a)) {
        w->setObjectName(name);
        static const char *const kFilter = "kelbraSingleClick";
        auto *filter =
            bar->findChild<SingleClickButtons *>(QLatin1String(kFilter), Qt::FindDirectChildrenOnly);
        if (!filter) {
            filter = new SingleClickButtons(bar);
            filter->setObjectName(QLatin1String(kFilter));
        }
        w->installEventFilter(filter);
    }
    return a;
}

bool isEnter(const QKeyEvent *k) {
    return k->key() == Qt::Key_Return || k->key() == Qt::Key_Enter;
}

// The next widget that takes the focus by Tab, as Enter in a card field moves on.
void focusNextField(QWidget *from) {
    // The walk stops when it comes back to `from`, so with no other candidate the focus stays put.
    // Hidden and disabled widgets, and widgets in other windows, are skipped.
    for (QWidget *w = from->nextInFocusChain(); w && w != from; w = w->nextInFocusChain())
        if ((w->focusPolicy() & Qt::TabFocus) && w->isVisible() && w->isEnabled() &&
            w->window() == from->window()) {
            w->setFocus(Qt::TabFocusReason);
            return;
        }
}
} // namespace

DirectoryPane::DirectoryPane(MainWindowBase *main, StoreSession &ds, Interaction &ui,
                             std::unique_ptr<DirectoryTable> table)
    : Pane(main), m_ds(ds), m_ui(ui), m_table(std::move(table)) {
    btnAdd = addCommand(tlbarBrowserMenu, QStringLiteral("btnAdd"), QStringLiteral("Новый"));
    btnOpen = addCommand(tlbarBrowserMenu, QStringLiteral("btnOpen"), QStringLiteral("Открыть"));
    btnEdit = addCommand(tlbarBrowserMenu, QStringLiteral("btnEdit"), QStringLiteral("Коррекция"));
    btnDelete = addCommand(tlbarBrowserMenu, QStringLiteral("btnDelete"), QStringLiteral("Удалить"));
    btnShowHide =
        addCommand(tlbarBrowserMenu, QStringLiteral("btnShowHide"), QStringLiteral("Скрытые"), true);
    // The hide command is checkable, and its triggered signal passes the new checked state on to
    // btnHideClick.
    btnHide = addCommand(tlbarBrowserMenu, QStringLiteral("btnHide"), QStringLiteral("Скрыть"), true);
    connect(btnAdd, &QAction::triggered, this, [this] { btnAddClick(); });
    connect(btnOpen, &QAction::triggered, this, [this] { btnOpenClick(); });
    connect(btnEdit, &QAction::triggered, this, [this] { btnEditClick(); });
    connect(btnDelete, &QAction::triggered, this, [this] { btnDeleteClick(); });
    connect(btnShowHide, &QAction::triggered, this, [this] { btnShowHideClick(); });
    connect(btnHide, &QAction::triggered, this, [this](bool pressed) { btnHideClick(pressed); });

    auto *paneLayout = new QVBoxLayout(pnlPane);
    paneLayout->setContentsMargins(0, 0, 0, 0);
    pgctrlDirectory = new QStackedWidget(pnlPane);
    pgctrlDirectory->setObjectName(QStringLiteral("pgctrlVocs"));
    paneLayout->addWidget(pgctrlDirectory);

    // List page.
    tbshtBrowse = new QWidget(pgctrlDirectory);
    tbshtBrowse->setObjectName(QStringLiteral("tbshtBrowse"));
    auto *browseLayout = new QVBoxLayout(tbshtBrowse);
    browseLayout->setContentsMargins(0, 0, 0, 0);
    tlbarSelect = new QToolBar(tbshtBrowse);
    tlbarSelect->setObjectName(QStringLiteral("tlbarSelect"));
    btnOk = addCommand(tlbarSelect, QStringLiteral("btnOk"), QStringLiteral("    OK    "));
    btnCancel = addCommand(tlbarSelect, QStringLiteral("btnCancel"), QStringLiteral("Отмена"));
    connect(btnOk, &QAction::triggered, this, [this] { selectConfirm(); });
    connect(btnCancel, &QAction::triggered, this, [this] { selectCancel(); });
    // The select toolbar is shown only in select mode.
    tlbarSelect->hide();
    browseLayout->addWidget(tlbarSelect);
    dbgrdBrowse = new DataGrid(tbshtBrowse);
    dbgrdBrowse->setObjectName(QStringLiteral("dbgrdBrowse"));
    dbgrdBrowse->setEditTriggers(QAbstractItemView::NoEditTriggers);
    browseLayout->addWidget(dbgrdBrowse, 1);
    pnlFilter = new QWidget(tbshtBrowse);
    auto *filterLayout = new QHBoxLayout(pnlFilter);
    filterLayout->setContentsMargins(4, 2, 4, 2);
    filterLayout->addWidget(new QLabel(QStringLiteral("Фильтр (Ctrl+F):"), pnlFilter));
    edtFilter = new QLineEdit(pnlFilter);
    edtFilter->setObjectName(QStringLiteral("edtFilter"));
    filterLayout->addWidget(edtFilter, 1);
    btnFiltered = new QPushButton(QStringLiteral("Отфильтровать"), pnlFilter);
    btnFiltered->setObjectName(QStringLiteral("Button_Filtered"));
    // The button takes no focus, so a click leaves focus in the filter until the handler moves it
    // to the grid; that loss of focus is what applies the filter in eventFilter.
    btnFiltered->setFocusPolicy(Qt::NoFocus);
    btnFiltered->hide();
    filterLayout->addWidget(btnFiltered);
    browseLayout->addWidget(pnlFilter);
    pgctrlDirectory->addWidget(tbshtBrowse);
    connect(btnFiltered, &QPushButton::clicked, this, [this] {
        dbgrdBrowse->setFocus();
        btnFiltered->hide();
    });

    ppmnBrowse = new QMenu(this);
    mnitAdd = ppmnBrowse->addAction(QStringLiteral("Новый"));
    mnitAdd->setShortcut(QKeySequence(Qt::Key_Insert));
    mnitFilter = ppmnBrowse->addAction(QStringLiteral("Фильтр..."));
    mnitFilter->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_F));
    connect(mnitAdd, &QAction::triggered, this, [this] { btnAddClick(); });
    connect(mnitFilter, &QAction::triggered, this, [this] { edtFilter->setFocus(); });
    dbgrdBrowse->setContextMenuPolicy(Qt::CustomContextMenu);
    connect(dbgrdBrowse, &QWidget::customContextMenuRequested, this,
            [this](const QPoint &p) { ppmnBrowse->exec(dbgrdBrowse->viewport()->mapToGlobal(p)); });

    // Card page.
    tbshtEdit = new QWidget(pgctrlDirectory);
    tbshtEdit->setObjectName(QStringLiteral("tbshtEdit"));
    auto *editLayout = new QVBoxLayout(tbshtEdit);
    editLayout->setContentsMargins(0, 0, 0, 0);
    tlbarEdit = new QToolBar(tbshtEdit);
    tlbarEdit->setObjectName(QStringLiteral("tlbarEdit"));
    btnEditOK = addCommand(tlbarEdit, QStringLiteral("btnEditOK"), QStringLiteral("OK"));
    btnEditCancel = addCommand(tlbarEdit, QStringLiteral("btnEditCancel"), QStringLiteral("Отмена"));
    connect(btnEditOK, &QAction::triggered, this, [this] { btnEditOKClick(); });
    connect(btnEditCancel, &QAction::triggered, this, [this] { btnEditCancelClick(); });
    editLayout->addWidget(tlbarEdit);
    lblCurrOperation = new QLabel(tbshtEdit);
    lblCurrOperation->setObjectName(QStringLiteral("lblCurrOperation"));
    lblCurrOperation->setAlignment(Qt::AlignCenter);
    QFont f = lblCurrOperation->font();
    f.setBold(true);
    lblCurrOperation->setFont(f);
    editLayout->addWidget(lblCurrOperation);
    editLayout->addWidget(new QLabel(QStringLiteral("   * Обязательные для заполнения поля"), tbshtEdit));
    cardScroll = new QScrollArea(tbshtEdit);
    cardScroll->setObjectName(QStringLiteral("scrbxEdit"));
    cardScroll->setWidgetResizable(true);
    pnlFields = new QWidget;
    pnlFields->setObjectName(QStringLiteral("pnlFields"));
    auto *fieldsOuter = new QVBoxLayout(pnlFields);
    layFields = new QGridLayout;
    fieldsOuter->addLayout(layFields);
    fieldsOuter->addStretch(1);
    cardScroll->setWidget(pnlFields);
    editLayout->addWidget(cardScroll, 1);
    pgctrlDirectory->addWidget(tbshtEdit);

    // The model has no Qt parent and is deleted by the destructor.
    model = new DatasetModel(m_table->rows());
    dbgrdBrowse->setModel(model);
    connect(dbgrdBrowse->selectionModel(), &QItemSelectionModel::currentRowChanged, this,
            [this](const QModelIndex &cur) {
                db::Dataset &rows = m_table->rows();
                // The dataset follows the grid only while browsing and only when the rows differ,
                // which keeps this handler and syncGridToDataset from feeding each other.
                if (cur.isValid() && rows.state() == db::DatasetState::Browse && cur.row() != rows.recNo())
                    rows.moveTo(cur.row());
            });
    connect(m_table.get(), &DirectoryTable::currentChanged, this, [this] {
        syncGridToDataset();
        loadCard();
    });
    // Both filters feed eventFilter: the grid for its keys and focus loss, the filter edit for
    // focus changes and Enter.
    dbgrdBrowse->installEventFilter(this);
    edtFilter->installEventFilter(this);
    connect(dbgrdBrowse, &QAbstractItemView::doubleClicked, this, [this] {
        if (m_selectMode)
            selectConfirm();
        else
            openRowCard();
    });
    pgctrlDirectory->setCurrentWidget(tbshtBrowse);
}

DirectoryPane::~DirectoryPane() {
    // Set first, so that events and signals arriving during teardown are ignored by eventFilter
    // and syncGridToDataset.
    m_destroying = true;
    m_table->disconnect(this);
    dbgrdBrowse->removeEventFilter(this);
    edtFilter->removeEventFilter(this);
    // The model is detached from the view before it is deleted.
    dbgrdBrowse->setModel(nullptr);
    delete model;
}

bool DirectoryPane::cardShown() const {
    return pgctrlDirectory->currentWidget() == tbshtEdit;
}

QLineEdit *DirectoryPane::addEditField(const QString &caption, const QString &field, int maxLength,
                                       bool required) {
    QLineEdit *edit =
        addBoundEdit(pnlFields, layFields, this, m_table->rows(), caption, field, maxLength, required);
    m_edits.push_back({edit, field});
    return edit;
}

QLineEdit *DirectoryPane::fieldEdit(const QString &field) const {
    for (const BoundEdit &b : m_edits)
        if (b.Field == field)
            return b.Edit;
    return nullptr;
}

void DirectoryPane::loadCard() {
    const db::Dataset &rows = m_table->rows();
    // An inactive dataset leaves the edits as they are; the flag stops a nested call while the
    // edits are being filled.
    if (m_loadingCard || !rows.active())
        return;
    m_loadingCard = true;
    for (const BoundEdit &b : m_edits) {
        fitBoundEdit(b.Edit, rows, b.Field);
        b.Edit->setText(rows.recNo() >= 0 ? cardFieldText(rows, b.Field) : QString());
    }
    m_loadingCard = false;
}

// Three modes are used: list (true, false, false), viewing a card (false, true, false), and
// editing or adding (false, false, true). Add is hidden while hidden rows are shown, and the
// hidden-rows toggle is hidden in select mode. The field panel is enabled only for editing, and
// then the first enabled edit takes focus.
void DirectoryPane::setButtons(bool iBrowse, bool iView, bool iEdit) {
    btnOpen->setVisible(iBrowse);
    btnAdd->setVisible(iBrowse && !btnShowHide->isChecked());
    btnShowHide->setVisible(iBrowse && !m_selectMode);
    btnEdit->setVisible(iView);
    btnDelete->setVisible(iView);
    btnHide->setVisible(iView);
    pnlFields->setEnabled(iEdit);
    if (iEdit)
        for (const BoundEdit &b : m_edits)
            if (b.Edit->isEnabled()) {
                b.Edit->setFocus();
                break;
            }
}

void DirectoryPane::refreshSelect() {
    // Reselects with the hidden-rows toggle and the filter text as they stand, then brings the
    // grid and the card to the dataset's record.
    m_table->select(btnShowHide->isChecked(), edtFilter->text());
    syncGridToDataset();
    loadCard();
}

void DirectoryPane::syncGridToDataset() {
    if (m_destroying || !m_table->rows().active())
        return;
    const int row = m_table->rows().recNo();
    const QModelIndex cur = dbgrdBrowse->currentIndex();
    // The grid keeps its current column; with no current index, column() is -1 and qMax turns it
    // into 0.
    if (row >= 0 && (!cur.isValid() || cur.row() != row))
        dbgrdBrowse->setCurrentIndex(model->index(row, qMax(0, cur.column())));
}

void DirectoryPane::run(std::unique_ptr<PaneInfo> iPaneInfo) {
    m_selectMode = false;
    pgctrlDirectory->setCurrentWidget(tbshtBrowse);
    tlbarSelect->hide();
    Pane::run(std::move(iPaneInfo));
    setButtons(true, false, false);
    refreshSelect();
    dbgrdBrowse->setFocus();
}

void DirectoryPane::prepareSelectMode() {
    btnOk->setText(QStringLiteral("Выбрать"));
    loadGridLayout(m_ds, gridLayoutKey(), *dbgrdBrowse);
    m_showMaximized = true;
}

// The pane becomes its own top-level, application-modal window and blocks in a nested event loop
// that endSelection quits. iPrkey receives the current row's PRKEY whenever there is a current
// row, confirmed or not. The return value tells whether the choice was confirmed.
bool DirectoryPane::run(int &iPrkey) {
    m_selectMode = true;
    m_confirmed = false;
    setWindowFlags(Qt::Window);
    pgctrlDirectory->setCurrentWidget(tbshtBrowse);
    tlbarSelect->show();
    setButtons(true, false, false);
    prepareSelectMode();
    refreshSelect();
    setWindowModality(Qt::ApplicationModal);
    if (m_showMaximized)
        showMaximized();
    else
        show();
    activateWindow();
    dbgrdBrowse->setFocus();
    QEventLoop loop;
    // m_loop is set only while the loop runs, so endSelection quits nothing outside it.
    m_loop = &loop;
    loop.exec();
    m_loop = nullptr;
    if (m_table->hasCurrentRow())
        iPrkey = m_table->rows().asInteger(QStringLiteral("PRKEY"));
    return m_confirmed;
}

void DirectoryPane::endSelection(bool confirmed) {
    // Outside select mode, OK and Cancel on the list end nothing.
    if (!m_selectMode)
        return;
    if (cardShown())
        return; // the card is finished first
    m_confirmed = confirmed;
    hide();
    if (m_loop)
        m_loop->quit();
}

void DirectoryPane::selectConfirm() {
    endSelection(true);
}
void DirectoryPane::selectCancel() {
    endSelection(false);
}

void DirectoryPane::closeEvent(QCloseEvent *e) {
    // Closing while a card is shown first cancels the card, because endSelection refuses to end
    // while it is shown. The close itself is always accepted.
    if (m_selectMode && m_loop) {
        if (cardShown())
            btnEditCancelClick();
        endSelection(false);
    }
    e->accept();
}

void DirectoryPane::showCardPage() {
    pgctrlDirectory->setCurrentWidget(tbshtEdit);
}

void DirectoryPane::showBrowsePage() {
    // Leaving the card drops any unsaved changes to the rows.
    if (m_table->editing())
        m_table->rows().cancel();
    pgctrlDirectory->setCurrentWidget(tbshtBrowse);
    setButtons(true, false, false);
    syncGridToDataset();
    dbgrdBrowse->setFocus();
}

void DirectoryPane::updateHideToggle() {
    // A hidden row shows the toggle pressed and captioned "Восстановить"; a visible row shows it
    // unpressed and captioned "Скрыть".
    const bool hidden = m_table->currentHidden();
    btnHide->setChecked(hidden);
    btnHide->setText(hidden ? QStringLiteral("Восстановить") : QStringLiteral("Скрыть"));
}

void DirectoryPane::showFailure(const std::exception &e) {
    m_ui.error(errorText(e));
}

void DirectoryPane::btnAddClick() {
    // Adding needs the list page, a visible and enabled Add button (so not while hidden rows are
    // shown), and an active dataset.
    if (cardShown() || !btnAdd->isVisible() || !btnAdd->isEnabled() || !m_table->rows().active())
        return;
    m_table->startAdd();
    showCardPage();
    prepareEdit();
    loadCard();
    setButtons(false, false, true);
    lblCurrOperation->setText(QStringLiteral("Добавление"));
    btnEditOK->setText(QStringLiteral("Добавить"));
    btnHide->setVisible(false);
}

bool DirectoryPane::openRowCard() {
    // Returns true only when the card was opened, so that Enter in the grid falls through
    // otherwise.
    if (cardShown() || !btnOpen->isVisible() || !btnOpen->isEnabled() || !m_table->hasCurrentRow())
        return false;
    btnOpenClick();
    return true;
}

void DirectoryPane::btnOpenClick() {
    if (cardShown() || !m_table->rows().active() || m_table->rows().isEmpty())
        return;
    m_table->startEdit();
    lblCurrOperation->setText(QStringLiteral(" Просмотр"));
    btnEditOK->setText(QStringLiteral("OK"));
    showCardPage();
    prepareEdit();
    loadCard();
    // The card opens read-only: the field panel stays disabled until Коррекция.
    setButtons(false, true, false);
    updateHideToggle();
}

void DirectoryPane::btnEditClick() {
    // Коррекция works only on an open card; it enables the fields without reloading them.
    if (!cardShown() || !btnEdit->isEnabled())
        return;
    lblCurrOperation->setText(QStringLiteral(" Коррекция"));
    setButtons(false, false, true);
    updateHideToggle();
}

void DirectoryPane::btnEditOKClick() {
    if (!cardShown())
        return;
    try {
        // OK saves in both view and edit mode.
        m_table->save();
    } catch (const db::AbortOperation &) {
        return;
    } catch (const std::exception &e) {
        // The card keeps what the user typed, so that he can correct it or cancel.
        saveRefused();
        updateHideToggle();
        loadCard();
        showFailure(e);
        return;
    }
    // On success the list is reselected before the card is left, so the grid shows the saved row.
    refreshSelect();
    showBrowsePage();
}

void DirectoryPane::btnEditCancelClick() {
    if (!cardShown())
        return;
    m_table->cancel();
    showBrowsePage();
}

void DirectoryPane::btnDeleteClick() {
    if (!cardShown() || !m_table->hasCurrentRow() || !btnDelete->isEnabled())
        return;
    // The question defaults to No. Whatever the answer, unless the deletion throws, the card
    // closes and the list returns.
    if (m_ui.question(QStringLiteral("Удаление"), QStringLiteral("Вы уверенны, что хотите удалить запись?"),
                      MsgIcon::Question, int(MsgButton::Yes) | int(MsgButton::No),
                      MsgButton::No) == MsgButton::Yes) {
        try {
            m_table->removeCurrent();
        } catch (const std::exception &e) {
            // The refused row came back from the store; the card stays on it.
            syncGridToDataset();
            updateHideToggle();
            loadCard();
            showFailure(e);
            return;
        }
    }
    showBrowsePage();
}

void DirectoryPane::btnShowHideClick() {
    // The toggle's checked state has already flipped when this runs; refreshSelect reads it, and
    // setButtons shows or hides Add to match.
    setButtons(true, false, false);
    refreshSelect();
    dbgrdBrowse->setFocus();
}

void DirectoryPane::btnHideClick(bool pressed) {
    // pressed is the new checked state: true hides the row and false restores it. On success the
    // pane returns to the list.
    if (!cardShown() || !m_table->hasCurrentRow())
        return;
    try {
        m_table->hideOrRestore(pressed);
    } catch (const db::AbortOperation &) {
        return;
    } catch (const std::exception &e) {
        // A refused mark leaves the name as it was; a refused save keeps the marked name pending.
        updateHideToggle();
        loadCard();
        showFailure(e);
        return;
    }
    refreshSelect();
    showBrowsePage();
}

bool DirectoryPane::eventFilter(QObject *o, QEvent *e) {
    if (m_destroying)
        return false;
    if (o == dbgrdBrowse) {
        if (e->type() == QEvent::FocusOut && model) {
            // Leaving the grid stores its column layout under gridLayoutKey.
            saveGridLayout(m_ds, gridLayoutKey(), *dbgrdBrowse);
        } else if (e->type() == QEvent::KeyPress) {
            auto *k = static_cast<QKeyEvent *>(e);
            if (k->key() == Qt::Key_Insert && k->modifiers() == Qt::NoModifier) {
                btnAddClick();
                return true;
            }
            if (k->key() == Qt::Key_F && k->modifiers() == Qt::ControlModifier && pnlFilter->isVisible()) {
                edtFilter->setFocus(Qt::ShortcutFocusReason);
                return true;
            }
            // Delete in the grid is swallowed, so rows are deleted only from the card.
            if (k->key() == Qt::Key_Delete)
                return true;
            // In select mode, Enter and Escape finish the choice instead of opening a card.
            if (m_selectMode && isEnter(k)) {
                selectConfirm();
                return true;
            }
            if (m_selectMode && k->key() == Qt::Key_Escape) {
                selectCancel();
                return true;
            }
            // Enter with no modifiers opens the card; if it can't, the key goes on to the grid.
            if (isEnter(k) && k->modifiers() == Qt::NoModifier && openRowCard())
                return true;
        }
        return false;
    }
    if (o == edtFilter) {
        if (e->type() == QEvent::FocusIn) {
            btnFiltered->show();
        } else if (e->type() == QEvent::FocusOut) {
            // Losing focus applies the filter, so Enter, the button and a click anywhere else all
            // filter the list.
            btnFiltered->hide();
            refreshSelect();
        } else if (e->type() == QEvent::KeyPress && isEnter(static_cast<QKeyEvent *>(e))) {
            // Moving focus to the grid triggers the FocusOut branch above.
            dbgrdBrowse->setFocus();
            return true;
        }
        return false;
    }
    if (e->type() == QEvent::KeyPress && isEnter(static_cast<QKeyEvent *>(e))) {
        // Enter in a card field moves along the focus chain instead of submitting.
        for (const BoundEdit &b : m_edits)
            if (b.Edit == o) {
                focusNextField(b.Edit);
                return true;
            }
    }
    return Pane::eventFilter(o, e);
}

void DirectoryPane::keyPressEvent(QKeyEvent *e) {
    // Escape cancels the card if it is shown, otherwise the selection in select mode; in every
    // case it stops here and never reaches Pane.
    if (e->key() == Qt::Key_Escape) {
        if (cardShown())
            btnEditCancelClick();
        else if (m_selectMode)
            selectCancel();
        return;
    }
    Pane::keyPressEvent(e);
}

} // namespace kelbra
