/*
 * Builds the supplier's price-list window and the import confirmation on one base,
 * SupplierListPane. The base adds the button row and the list-date and supplier row above the
 * price view, binds F4 to price editing, and opens the view on one supplier's rows using only an
 * index that is already kept. SupplierPricesPane makes "Заявлено" typeable and orders the marked
 * rows. ImportConfirmationPane shows only a review, holds a ConfirmationHold while open and shows
 * a comparison with the previous list. It ends in a decision to keep or reject the import, which
 * is recorded only once it succeeds, and closing() decides if nothing else has.
 */
#include "prices/SupplierPricesPane.h"

#include "options/Options.h"
#include "prices/Ordering.h"
#include "prices/PreviousPrices.h"
#include "shell/MainWindowBase.h"
#include "store/StoreSession.h"
#include "util/ErrorText.h"
#include "util/Interaction.h"
#include "util/WaitCursor.h"
#include "util/Workstation.h"

#include <QAction>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QShortcut>
#include <QToolBar>
#include <QVBoxLayout>

namespace kelbra {

// ---------------------------------------------------------------- both modes

SupplierListPane::SupplierListPane(MainWindowBase *main, StoreSession &ds, Interaction &ui)
    : PriceViewPane(main, ds, ui) {
    auto *buttons = new QWidget(this);
    auto *bl = new QHBoxLayout(buttons);
    bl->setContentsMargins(0, 0, 0, 0);
    m_accept = new QPushButton(QStringLiteral("Заказать"), buttons);
    m_accept->setObjectName(QStringLiteral("btnOK"));
    m_delete = new QPushButton(QStringLiteral("Удалить"), buttons);
    m_delete->setObjectName(QStringLiteral("btnDelete"));
    m_editPrice = new QPushButton(QStringLiteral("Изм.цены <F4>"), buttons);
    m_editPrice->setObjectName(QStringLiteral("BitBtn_EditPrice"));
    m_close = new QPushButton(QStringLiteral("Закрыть"), buttons);
    m_close->setObjectName(QStringLiteral("btnClose"));
    // Added in the listed order, so the row reads Заказать, Удалить, Изм.цены, Закрыть from the
    // left, with the stretch pushing them together.
    for (QPushButton *b : {m_accept, m_delete, m_editPrice, m_close})
        bl->addWidget(b);
    bl->addStretch(1);
    addTopRow(buttons);
    connect(m_accept, &QPushButton::clicked, this, [this] { accept(); });
    connect(m_delete, &QPushButton::clicked, this, &SupplierListPane::askDeleteList);
    connect(m_editPrice, &QPushButton::clicked, this, &SupplierListPane::editPrice);
    // QWidget::close raises the close event that PriceViewPane handles, so the mode's closing()
    // runs before the layout is saved.
    connect(m_close, &QPushButton::clicked, this, &QWidget::close);

    auto *supplierRow = new QWidget(this);
    auto *sl = new QHBoxLayout(supplierRow);
    sl->setContentsMargins(0, 0, 0, 0);
    sl->addWidget(new QLabel(QStringLiteral("Дата прайс-листа:"), supplierRow));
    m_listDate = new QLabel(supplierRow);
    m_listDate->setObjectName(QStringLiteral("lblPDat"));
    sl->addWidget(m_listDate);
    sl->addSpacing(20);
    sl->addWidget(new QLabel(QStringLiteral("Поставщик:"), supplierRow));
    m_supplierName = new QLabel(supplierRow);
    m_supplierName->setObjectName(QStringLiteral("lblSupplier"));
    sl->addWidget(m_supplierName);
    sl->addStretch(1);
    addTopRow(supplierRow);

    // WidgetWithChildrenShortcut lets F4 fire while the focus is anywhere inside the pane, the
    // grid included.
    m_changePrice = new QAction(QStringLiteral("Изменить цену поставщика"), this);
    m_changePrice->setObjectName(QStringLiteral("miChangePrice"));
    m_changePrice->setShortcut(QKeySequence(Qt::Key_F4));
    m_changePrice->setShortcutContext(Qt::WidgetWithChildrenShortcut);
    connect(m_changePrice, &QAction::triggered, this, &SupplierListPane::editPrice);
    addAction(m_changePrice);

    // The current row drives the list-date label, and every shown result rebuilds the window
    // title.
    connect(m_view, &PriceSearchView::currentRowChanged, this, &SupplierListPane::showListDate);
    connect(m_view, &PriceSearchView::rowsShown, this, &SupplierListPane::showTitle);
}

void SupplierListPane::openWindow(int supplier, bool modal) {
    bool useEdit = false;
    try {
        // An option that cannot be read counts as off, so the edit button and the F4 action are
        // hidden.
        useEdit = priceOptions::getUseEditPrices(m_ds);
    } catch (const std::exception &) {
    }
    m_editPrice->setVisible(useEdit);
    m_changePrice->setVisible(useEdit);
    m_changePrice->setEnabled(useEdit);
    m_view->setSupplier(supplier);
    m_view->setStoreRowCount(0);
    // False means a search here never starts the session-wide index load and only reads an index
    // another pane has kept.
    m_view->useIndex(false);
    m_view->showPrompt(false);
    // The shortcut is parented to the pane, so Escape closes this window and goes away with it.
    auto *esc = new QShortcut(QKeySequence(Qt::Key_Escape), this, this, &QWidget::close);
    esc->setContext(Qt::WindowShortcut);
    runAsWindow(modal);
    m_view->search();
    m_view->showGrid();
}

void SupplierListPane::preparePane() {
    tlbarBrowserMenu->setVisible(false);
    PriceViewPane::preparePane();
    try {
        // The name is looked up in PARTS.LNAM by the supplier key. On failure the label keeps its
        // old text, and showTitle builds the title from that label.
        m_supplierName->setText(
            m_ds.getTableFieldValueAsString(QStringLiteral("PARTS"), QStringLiteral("LNAM"), supplier()));
    } catch (const std::exception &e) {
        m_ui.error(errorText(e));
    }
}

void SupplierListPane::showListDate() {
    const PriceRow *r = m_view->currentRow();
    // An absent row or an invalid date leaves the label empty.
    m_listDate->setText(r && r->PDAT.isValid() ? Workstation::current().formatDate(r->PDAT.date())
                                               : QString());
}

void SupplierListPane::showTitle() {
    const PriceRow *current = m_view->currentRow();
    // The title reads "<name> от <date>". With no current row it ends in " от ".
    setWindowTitle(m_supplierName->text() + QStringLiteral(" от ") +
                   (current ? Workstation::current().formatDate(current->PDAT.date()) : QString()));
}

void SupplierListPane::askDeleteList() {
    // No is the default button, and any answer but Yes leaves the list untouched.
    if (m_ui.question(QStringLiteral("Удаление"), deletePriceListQuestion(), MsgIcon::Question,
                      int(MsgButton::Yes) | int(MsgButton::No), MsgButton::No) != MsgButton::Yes)
        return;
    deleteList();
}

void SupplierListPane::editPrice() {
    // F4 reaches here even when the option is off. The button's visibility is the gate for both
    // the shortcut and the click.
    if (!m_editPrice->isVisible())
        return;
    const PriceRow *cur = m_view->currentRow();
    if (!cur)
        return;
    // A copy is needed because the pointer points into the view's row vector, which a later search
    // or clearRows replaces.
    const PriceRow row = *cur;
    // The prompt starts with the current price at 4 decimals, or empty when the row has none.
    QString answer = row.CENA1 ? row.CENA1->format(4) : QString();
    if (!m_ui.inputString(QStringLiteral("Изменение прайсовой цены"),
                          row.LNAM + QStringLiteral("\r") + row.PRODUCER + QStringLiteral("\r\rНовая цена:"),
                          answer))
        return;
    try {
        // False means the typed text was not a number. Nothing is stored and the grid is not
        // searched again.
        if (!kelbra::editPrice(m_ds, row, answer)) {
            m_ui.error(QStringLiteral("\"%1\" не является правильным числом").arg(answer));
            return;
        }
    } catch (const std::exception &e) {
        m_ui.error(errorText(e));
        return;
    }
    // The search runs again so the grid shows the stored price.
    m_view->search();
}

// ---------------------------------------------------------------- supplier window

SupplierPricesPane::SupplierPricesPane(MainWindowBase *main, StoreSession &ds, Interaction &ui)
    : SupplierListPane(main, ds, ui) {
    m_view->setMarksEditable(true);
}

void SupplierPricesPane::run(int supplier) {
    openWindow(supplier, false);
    setAttribute(Qt::WA_DeleteOnClose);
}

void SupplierPricesPane::accept() {
    m_view->focusGrid(); // a mark still being typed is committed as its editor loses the focus
    try {
        // An error is shown, but the window still closes below.
        orderMarkedRows(m_ds, m_ui, m_view->rows(), true);
    } catch (const std::exception &e) {
        m_ui.error(errorText(e));
    }
    close();
}

void SupplierPricesPane::deleteList() {
    try {
        // The rows are cleared first. If the deletion throws, the search refills the grid from
        // what the store still holds.
        m_view->clearRows();
        deleteSupplierPrices(m_ds, supplier());
    } catch (const std::exception &e) {
        m_ui.error(errorText(e));
        m_view->search();
        return;
    }
    close();
}

// ---------------------------------------------------------------- confirmation

ImportConfirmationPane::ImportConfirmationPane(MainWindowBase *main, StoreSession &ds, Interaction &ui)
    : SupplierListPane(main, ds, ui) {
    m_view->setReviewOnly(true);
    m_accept->setText(QStringLiteral("Сохранить"));
    // With Закрыть hidden, the window ends through Сохранить, Удалить or a plain close, and
    // closing() decides in that last case.
    m_close->hide();

    m_changesRow = new QWidget(this);
    m_changesRow->setObjectName(QStringLiteral("pnlChanges"));
    auto *cl = new QVBoxLayout(m_changesRow);
    cl->setContentsMargins(0, 0, 0, 0);
    m_changeWarnings = new QLabel(m_changesRow);
    m_changeWarnings->setObjectName(QStringLiteral("lblChangeWarnings"));
    m_changeWarnings->setWordWrap(true);
    QFont warningFont = m_changeWarnings->font();
    warningFont.setBold(true);
    m_changeWarnings->setFont(warningFont);
    m_changeWarnings->setStyleSheet(QStringLiteral("color: #b00000"));
    m_changes = new QLabel(m_changesRow);
    m_changes->setObjectName(QStringLiteral("lblChanges"));
    m_changes->setWordWrap(true);
    m_changes->setTextInteractionFlags(Qt::TextSelectableByMouse);
    cl->addWidget(m_changeWarnings);
    cl->addWidget(m_changes);
    m_view->addAboveResults(m_changesRow);
    // The row stays hidden until showChanges fills it.
    m_changesRow->hide();
}

ImportConfirmationPane::~ImportConfirmationPane() = default;

void ImportConfirmationPane::run(int supplier) {
    try {
        m_hold = std::make_unique<ConfirmationHold>(m_ds.dbMain(), supplier);
    } catch (const std::exception &) {
        // Only another workstation's start would miss it: it may offer the list back.
    }
    setAttribute(Qt::WA_DeleteOnClose);
    openWindow(supplier, true);
    showChanges();
    m_accept->setFocus();
}

void ImportConfirmationPane::keepImport() {
    // If the decision fails, its error is shown and the window stays open for another try.
    if (decideImport(true))
        close();
}

void ImportConfirmationPane::deleteList() {
    // Cleared before rejecting. If rejecting fails, the search brings back the rows still stored.
    m_view->clearRows();
    if (decideImport(false))
        close();
    else
        m_view->search();
}

bool ImportConfirmationPane::decideImport(bool keep) {
    // Once decided, later calls, such as closing() after keepImport, return true without
    // confirming or rejecting again.
    if (m_decided)
        return true;
    if (m_hold)
        m_hold->release(); // our own lock would stand in the way of the decision
    try {
        if (keep) {
            confirmImportedPrices(m_ds, supplier());
        } else {
            const WaitCursor wait; // a long list takes seconds to put back
            rejectImportedPrices(m_ds, supplier());
        }
    } catch (const std::exception &e) {
        m_ui.error(errorText(e));
        return false;
    }
    // This is set only after success, so a failed attempt leaves closing() to try again.
    m_decided = true;
    return true;
}

void ImportConfirmationPane::closing() {
    if (!m_decided) {
        // Closed without an answer: by its user it keeps the list, as it always did; the
        // program ending there counts as "Удалить", since nobody confirmed the list.
        const MainWindowBase *m = mainWindow();
        // With no main window, or one that is not leaving, keep is true and the list is confirmed.
        // A leaving program passes false and the list is rejected.
        decideImport(!(m && m->leaving()));
    }
}

void ImportConfirmationPane::showChanges() {
    // The comparison is advice before "Сохранить": a failure to read it is said here, not in a
    // message box that would stand between the user and the decision.
    PriceComparison c;
    try {
        c = comparePreviousPrices(m_ds, supplier());
    } catch (const std::exception &e) {
        m_changeWarnings->clear();
        m_changes->setText(QStringLiteral("Сравнить с прежним прайс-листом не удалось: ") + errorText(e));
        m_changesRow->show();
        return;
    }
    QStringList warnings;
    // Each warning gets its own line with the "Внимание: " prefix.
    for (const QString &w : c.warnings())
        warnings << QStringLiteral("Внимание: ") + w;
    m_changeWarnings->setText(warnings.join(QLatin1Char('\n')));
    // The bold warning label takes no space when the comparison gave no warnings.
    m_changeWarnings->setVisible(!warnings.isEmpty());
    if (!c.hasPrevious()) {
        m_changes->setText(QStringLiteral("Прежнего прайс-листа нет: сравнивать не с чем."));
    } else {
        // A few lines above the grid; "Изменения прайса" in the price-list browser shows more.
        constexpr int Shown = 5;
        // The counts line is followed by the lines of the 5 largest changes that
        // largestChangesLines returns.
        QStringList text{c.countsLine() + QLatin1Char('.')};
        text << c.largestChangesLines(Shown);
        m_changes->setText(text.join(QLatin1Char('\n')));
    }
    // The row is shown whether or not a previous list existed.
    m_changesRow->show();
}

} // namespace kelbra
