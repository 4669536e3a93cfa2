/*
 * The two ordering modes built on PriceViewPane: a shared base adds the "Искать" and "Заказать"
 * toolbar actions and sends both the action and the view's rowChosen signal to the virtual
 * orderCurrentRow. The search pane opens on the prompt, starts the price index load, asks a
 * quantity through Interaction, places the order with orderPriceRow, reports it in the status line
 * and searches again so the ordered sums refresh. The request-line window shows the requested name
 * and quantity above the results, searches the name's first word, and after a successful order
 * closes itself and hands the resulting line key back to its editor.
 */
#include "prices/PriceSearchPane.h"

#include "documents/RequestEditorWindow.h"
#include "documents/RequestOrdering.h"
#include "prices/Ordering.h"
#include "shell/MainWindowBase.h"
#include "store/StoreSession.h"
#include "util/ErrorText.h"
#include "util/Interaction.h"
#include "util/NumberText.h"
#include "util/Workstation.h"

#include <QAction>
#include <QHBoxLayout>
#include <QLabel>
#include <QShortcut>
#include <QStyle>
#include <QToolBar>

#include <optional>

namespace kelbra {

namespace {

// The status line after "Заказать": what went into which order, since the grid only shows the sum.
QString orderedStatusText(const PriceRow &row, Currency kol, const OrderResult &done) {
    const Workstation &ws = Workstation::current();
    // The sign of kol picks the wording; a removal is shown by its magnitude, so kol -3 reads
    // "Снято с заказа: 3".
    const bool added = kol > Currency();
    const Currency amount = added ? kol : Currency() - kol;
    QString text = (added ? QStringLiteral("Заказано: ") : QStringLiteral("Снято с заказа: ")) +
                   quantityText(amount) + QStringLiteral(" — ") + row.LNAM + QStringLiteral(", ") +
                   row.SUPPNAM;
    // The order's date is added only for an addition, and only when the result names an order (key
    // not 0) with a valid date.
    if (added && done.orderKey != 0 && done.orderDate.isValid())
        text += QStringLiteral(" (заказ от ") + ws.formatDate(done.orderDate.date()) + QLatin1Char(')');
    return text;
}

} // namespace

// ---------------------------------------------------------------- both modes

PriceOrderingPane::PriceOrderingPane(MainWindowBase *main, StoreSession &ds, Interaction &ui)
    : PriceViewPane(main, ds, ui) {
    QStyle *st = style();
    QAction *search = tlbarBrowserMenu->addAction(st->standardIcon(QStyle::SP_FileDialogContentsView),
                                                  QStringLiteral("Искать"));
    search->setObjectName(QStringLiteral("ToolButton_Search"));
    QAction *order = tlbarBrowserMenu->addAction(st->standardIcon(QStyle::SP_DialogApplyButton),
                                                 QStringLiteral("Заказать"));
    order->setObjectName(QStringLiteral("tlbtnOK"));
    connect(search, &QAction::triggered, m_view, &PriceSearchView::searchAndShow);
    // The toolbar action and a chosen row (Enter or a double click in the view) both reach the
    // virtual call, so each mode orders in its own way.
    connect(order, &QAction::triggered, this, [this] { orderCurrentRow(); });
    connect(m_view, &PriceSearchView::rowChosen, this, [this] { orderCurrentRow(); });
}

// ---------------------------------------------------------------- search

PriceSearchPane::PriceSearchPane(MainWindowBase *main)
    : PriceSearchPane(main, main->dataStore(), main->UI()) {}

PriceSearchPane::PriceSearchPane(MainWindowBase *main, StoreSession &ds, Interaction &ui)
    : PriceOrderingPane(main, ds, ui) {
    // In this pane Escape in the grid repeats the search with the filters as they stand.
    m_view->setEscapeSearchesAgain(true);
    connect(m_view, &PriceSearchView::searchFinished, this, &PriceSearchPane::searchFinished);
}

void PriceSearchPane::run(std::unique_ptr<PaneInfo> iPaneInfo) {
    Pane::run(std::move(iPaneInfo));
    // The prompt counts the store's price rows, which the filter length check uses; useIndex(true)
    // then starts filling the price index, so the first search may be held until that load
    // finishes.
    m_view->showPrompt(true);
    m_view->useIndex(true);
    m_view->focusNameFilter();
}

void PriceSearchPane::searchFor(const QString &nameFilter) {
    m_view->setNameFilter(nameFilter);
    m_view->searchAndShow();
}

void PriceSearchPane::setStoreRowCount(qint64 n) {
    m_view->setStoreRowCount(n);
}

void PriceSearchPane::orderCurrentRow() {
    const PriceRow *cur = m_view->currentRow();
    if (!cur)
        return;
    // Copied: the pointer points into the model's row vector, which a search finishing while the
    // dialog is open would replace.
    const PriceRow row = *cur;
    try {
        const QString text = orderDialogText(row, orderedQuantity(m_ds, row));
        QString answer;
        if (!m_ui.inputString(QStringLiteral("Заказ"), text, answer))
            return;
        const std::optional<OrderResult> done = orderPriceRow(m_ds, m_ui, row, answer);
        // The answer is parsed again only for the status line; an unparsable or zero quantity
        // leaves the line as it was.
        const std::optional<Currency> kol = parseCurrency(answer);
        if (done && kol && *kol != Currency())
            m_view->setOrderedText(orderedStatusText(row, *kol, *done));
    } catch (const std::exception &e) {
        m_ui.error(errorText(e));
        return;
    }
    // Reached only after a confirmed dialog and no exception, even when orderPriceRow gave no
    // result; the new search refreshes the Заказано column.
    m_view->search();
}

// ---------------------------------------------------------------- request line

RequestPricesPane::RequestPricesPane(MainWindowBase *main, StoreSession &ds, Interaction &ui)
    : PriceOrderingPane(main, ds, ui) {
    // Built hidden; runForLine shows it only for an existing request line, and runForNewGoods
    // hides it again.
    m_requestRow = new QWidget(this);
    m_requestRow->setObjectName(QStringLiteral("pnlRequest"));
    auto *rl = new QHBoxLayout(m_requestRow);
    rl->setContentsMargins(0, 0, 0, 0);
    rl->addWidget(new QLabel(QStringLiteral("Название товара для заказа:"), m_requestRow));
    m_requestName = new QLabel(m_requestRow);
    m_requestName->setObjectName(QStringLiteral("lblRequestName"));
    QFont requestFont = m_requestName->font();
    requestFont.setBold(true);
    m_requestName->setFont(requestFont);
    rl->addWidget(m_requestName);
    rl->addSpacing(20);
    rl->addWidget(new QLabel(QStringLiteral("Требуемое кол-во:"), m_requestRow));
    m_requestQty = new QLabel(m_requestRow);
    m_requestQty->setObjectName(QStringLiteral("lblRequestQty"));
    m_requestQty->setFont(requestFont);
    rl->addWidget(m_requestQty);
    rl->addStretch(1);
    // Placed above the search view, below any rows added before it.
    addTopRow(m_requestRow);
    m_requestRow->hide();
}

void RequestPricesPane::openWindow(RequestEditorWindow *owner, qint64 storeRows) {
    m_owner = owner;
    // Reads the price index only if the session already keeps one; no load is started from this
    // window.
    m_view->useIndex(false);
    // Escape closes the window; the grid passes Escape on here because this mode does not repeat
    // the search on it.
    auto *esc = new QShortcut(QKeySequence(Qt::Key_Escape), this, this, &QWidget::close);
    esc->setContext(Qt::WindowShortcut);
    // The window frees itself on close, which is why the editor is held through a QPointer and
    // checked before each use.
    setAttribute(Qt::WA_DeleteOnClose);
    runAsWindow(false);
    m_view->setStoreRowCount(storeRows);
}

void RequestPricesPane::runForLine(const QString &name, int quantity, int lineKey, RequestEditorWindow *owner,
                                   qint64 storeRows) {
    m_offered = quantity;
    m_lineKey = lineKey;
    openWindow(owner, storeRows);
    m_requestName->setText(name);
    QString shown;
    // The shown quantity comes from the KOL field of that line in the editor's document, not from
    // `quantity`; with no owner, no document or no value the label stays empty.
    if (Document *doc = owner ? owner->document() : nullptr) {
        const int row = doc->findLine(lineKey);
        const QVariant kol = doc->lines().value(row, doc->lines().fieldIndex(QStringLiteral("KOL")));
        if (kol.isValid())
            shown = quantityText(*currencyOf(kol));
    }
    m_requestQty->setText(shown);
    m_requestRow->setVisible(lineKey != -1);
    // The first word of the requested name finds the candidates; the user narrows them.
    const int blank = name.indexOf(QLatin1Char(' '));
    // With "ПЛЕЙЕР PHILIPS" the filter becomes "ПЛЕЙЕР"; a name with no blank is used whole.
    m_view->setNameFilter(blank < 0 ? name : name.left(blank));
    m_view->showPrompt(false);
    m_view->search();
    m_view->showGrid();
    // For an existing line showGrid has put the focus in the results; for a new line the user
    // types a filter first.
    if (lineKey == -1)
        m_view->focusNameFilter();
}

void RequestPricesPane::runForNewGoods(RequestEditorWindow *owner, qint64 storeRows) {
    m_offered = 0;
    m_lineKey = -1;
    openWindow(owner, storeRows);
    m_requestRow->hide();
    m_view->showPrompt(true);
    m_view->focusNameFilter();
}

void RequestPricesPane::orderCurrentRow() {
    const PriceRow *cur = m_view->currentRow();
    // Nothing is done when the editor has gone (the guarded pointer is null) or has no document.
    if (!cur || !m_owner || !m_owner->document())
        return;
    const PriceRow row = *cur;
    const int requestKey = m_owner->document()->key();
    std::optional<RequestOrderResult> done;
    try {
        const QString text = orderDialogText(row, orderedQuantity(m_ds, row));
        // The line's quantity is offered as the default answer; for new goods that is 0.
        QString answer = QString::number(m_offered);
        if (!m_ui.inputString(QStringLiteral("Заказ"), text, answer))
            return;
        done = orderForRequest(m_ds, m_ui, row, answer, requestKey, m_lineKey, m_view->retailPercent(),
                               m_owner->document()->state() != EditorState::Insert);
    } catch (const std::exception &e) {
        m_ui.error(errorText(e));
        return;
    }
    if (!done)
        return;
    // The owner is copied into a local guarded pointer before close(), which for this self-freeing
    // window also raises the editor through closing(); lineOrdered runs only if the editor still
    // exists.
    m_lineKey = done->lineKey;
    QPointer<RequestEditorWindow> owner = m_owner;
    close();
    if (owner)
        owner->lineOrdered(done->lineKey);
}

void RequestPricesPane::closing() {
    // Called once per close by formClose; the editor comes back to the front with the focus.
    if (m_owner) {
        m_owner->raise();
        m_owner->activateWindow();
    }
}

} // namespace kelbra
