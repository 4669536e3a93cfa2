/*
 * Builds the lookup pop-up: a frameless tool window whose filter field is laid over a field of the
 * calling screen, with a candidate area below or above it. Run places the pop-up and shows it.
 * RunInitValues sets the text, the width and the position, and ShowKibitz starts watching the
 * focus so that leaving the pop-up closes it. Every way out goes through CloseKibitz, which hides
 * the window, calls OnSelect or OnCalcel according to flgUserCancel, and then closes it;
 * WA_DeleteOnClose then destroys it. TfrmKibitzList adds a one-column candidate tree that is
 * rebuilt on each filter change, and TfrmKibitzListPart fills it from cached partner candidates
 * under a leading "Все фирмы" row.
 */
#include "directories/fmKibitz.h"

#include <QApplication>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLineEdit>
#include <QScreen>
#include <QTreeWidget>
#include <QVBoxLayout>

namespace kelbra {

namespace {
const QString kAllFirms = QStringLiteral("Все фирмы");
}

TfrmKibitz::TfrmKibitz(QWidget *owner)
    : QWidget(owner ? owner->window() : nullptr, Qt::Tool | Qt::FramelessWindowHint) {
    setObjectName(QStringLiteral("frmKibitz"));
    // CloseKibitz always ends with close(), so this attribute makes every pop-up delete itself; a
    // caller must not use its pointer after the pop-up has closed.
    setAttribute(Qt::WA_DeleteOnClose);
    auto *lay = new QVBoxLayout(this);
    lay->setContentsMargins(0, 0, 0, 0);
    lay->setSpacing(0);
    pnlTop = new QWidget(this);
    pnlTop->setObjectName(QStringLiteral("pnlTop"));
    auto *topLay = new QVBoxLayout(pnlTop);
    topLay->setContentsMargins(0, 0, 0, 0);
    edtFilter = new QLineEdit(pnlTop);
    edtFilter->setObjectName(QStringLiteral("edtFilter"));
    edtFilter->setFrame(false);
    topLay->addWidget(edtFilter);
    pnlClient = new QWidget(this);
    pnlClient->setObjectName(QStringLiteral("pnlClient"));
    auto *clientLay = new QVBoxLayout(pnlClient);
    clientLay->setContentsMargins(0, 0, 0, 0);
    lay->addWidget(pnlTop);
    lay->addWidget(pnlClient, 1);
    // Enter and Esc typed in the filter reach eventFilter first, which turns them into a choice or
    // a cancel before the line edit sees them.
    edtFilter->installEventFilter(this);
    // FilterChanged is virtual, so the list subclasses refill their candidates on each keystroke.
    connect(edtFilter, &QLineEdit::textChanged, this, [this] { FilterChanged(); });
    resize(200, 220);
}

// Stops the focusChanged handler from acting while the window is being torn down.
TfrmKibitz::~TfrmKibitz() { m_watchFocus = false; }

void TfrmKibitz::placeFilter(int iHeight) {
    edtFilter->setFixedHeight(iHeight);
    pnlTop->setFixedHeight(iHeight);
}

void TfrmKibitz::RunInitValues(int iWidth, int iHeight, int iLeft, int iTop, const QString &iFilter) {
    {
        // The blocker keeps the starting text from firing FilterChanged, so CurrFilter is set by
        // hand instead; the list subclass fills its items after this method returns.
        const QSignalBlocker block(edtFilter);
        edtFilter->setText(iFilter);
    }
    CurrFilter = iFilter;
    setFixedWidth(iWidth);
    placeFilter(iHeight);
    // Half of the extra width the frame adds, used to line up the client area rather than the
    // frame with the caller's field; with no frame it is 0.
    const int b = (frameGeometry().width() - width()) / 2;
    const QScreen *screen = (parentWidget() ? parentWidget()->screen() : nullptr);
    if (!screen)
        screen = QGuiApplication::primaryScreen();
    const int screenHeight = screen->geometry().height();
    int top;
    // The pop-up opens downward when it fits above the screen height. For example, iTop 700 with
    // height 220 on a 1080-high screen gives 920 < 1080, so it opens down.
    if (iTop + height() < screenHeight) {
        top = iTop - b;
        m_upward = false;
        edtFilter->setStyleSheet(QStringLiteral("QLineEdit { border: none; border-bottom: 1px solid gray; }"));
    } else {
        // Opening upward puts the pop-up's bottom edge at the bottom of the caller's field. For
        // example, iTop 950, iHeight 22, height 220 and b 0 give top 752.
        top = iTop + iHeight + b - height();
        m_upward = true;
        // The filter field goes to the bottom so that it still lies over the caller's field.
        auto *lay = static_cast<QVBoxLayout *>(layout());
        lay->removeWidget(pnlTop);
        lay->addWidget(pnlTop);
        edtFilter->setStyleSheet(QStringLiteral("QLineEdit { border: none; border-top: 1px solid gray; }"));
    }
    move(iLeft, top);
}

void TfrmKibitz::Run(int iWidth, int iHeight, int iLeft, int iTop, const QString &iFilter) {
    RunInitValues(iWidth, iHeight, iLeft, iTop, iFilter);
    ShowKibitz();
}

void TfrmKibitz::ShowKibitz() {
    // The filter takes the focus before m_watchFocus is set, so the focus moves caused by showing
    // the pop-up do not close it.
    show();
    raise();
    activateWindow();
    edtFilter->setFocus();
    m_watchFocus = true;
    // Leaving the pop-up: the focus moves to a widget outside it.
    connect(qApp, &QApplication::focusChanged, this, [this](QWidget *, QWidget *now) {
        // The handler is tied to this window, so it disconnects when the pop-up is destroyed. A
        // focus move between the filter and the list stays in the same window and is ignored.
        if (m_watchFocus && now && now->window() != this)
            CloseKibitz();
    });
}

void TfrmKibitz::FilterChanged() { CurrFilter = edtFilter->text(); }

void TfrmKibitz::Choose() {
    // Clearing flgUserCancel is the only path to a choice. The flag starts true, so Esc, losing
    // the focus and losing activation all end as a cancel.
    flgUserCancel = false;
    CloseKibitz();
}

void TfrmKibitz::CloseKibitz() {
    // Guards against re-entry: hiding the pop-up and running the handlers can move the focus or
    // the activation, which would call back here through focusChanged or changeEvent.
    if (m_closing)
        return;
    m_closing = true;
    m_watchFocus = false;
    // The pop-up is hidden before the handler runs, so the handler can move the focus back to its
    // own screen.
    hide();
    try {
        if (flgUserCancel)
            DoCancel();
        else
            DoSelect();
    } catch (...) {
        // The caller's handlers must not keep the pop-up alive.
    }
    // With WA_DeleteOnClose this leads to deletion, so nothing may touch this object after
    // CloseKibitz returns.
    close();
}

void TfrmKibitz::DoSelect() {
    if (OnSelect)
        OnSelect(*this);
}

void TfrmKibitz::DoCancel() {
    if (OnCalcel)
        OnCalcel(*this);
}

// Catches Enter and Esc that reach the window itself; keys typed in the filter or the list are
// handled earlier by eventFilter.
void TfrmKibitz::keyPressEvent(QKeyEvent *e) {
    if (e->key() == Qt::Key_Return || e->key() == Qt::Key_Enter) {
        Choose();
        return;
    }
    if (e->key() == Qt::Key_Escape) {
        CloseKibitz();
        return;
    }
    QWidget::keyPressEvent(e);
}

void TfrmKibitz::changeEvent(QEvent *e) {
    // The pop-up reacts only while it is watching and visible, so activation changes during
    // showing or after hiding do nothing.
    if (e->type() == QEvent::ActivationChange && m_watchFocus && !isActiveWindow() && isVisible()) {
        // Another window took over: counts as leaving the pop-up.
        if (QWidget *now = QApplication::activeWindow(); now && now != this)
            CloseKibitz();
    }
    QWidget::changeEvent(e);
}

// Returns true when the key was used, and the event filters return that so the child widget does
// not handle the key as well.
bool TfrmKibitz::ChooseOrCancelKey(QEvent *e) {
    if (e->type() != QEvent::KeyPress)
        return false;
    const int key = static_cast<QKeyEvent *>(e)->key();
    if (key == Qt::Key_Return || key == Qt::Key_Enter) {
        Choose();
        return true;
    }
    if (key == Qt::Key_Escape) {
        CloseKibitz();
        return true;
    }
    return false;
}

bool TfrmKibitz::eventFilter(QObject *o, QEvent *e) {
    if (o == edtFilter && ChooseOrCancelKey(e))
        return true;
    return QWidget::eventFilter(o, e);
}

TfrmKibitzList::TfrmKibitzList(QWidget *owner) : TfrmKibitz(owner) {
    setObjectName(QStringLiteral("frmKibitzList"));
    liviSelect = new QTreeWidget(pnlClient);
    liviSelect->setObjectName(QStringLiteral("liviSelect"));
    liviSelect->setColumnCount(1);
    liviSelect->setHeaderHidden(true);
    liviSelect->setRootIsDecorated(false);
    liviSelect->setSelectionBehavior(QAbstractItemView::SelectRows);
    liviSelect->setSelectionMode(QAbstractItemView::SingleSelection);
    // The selection stays visible when the filter field has the focus.
    QPalette p = liviSelect->palette();
    p.setColor(QPalette::Inactive, QPalette::Highlight, p.color(QPalette::Active, QPalette::Highlight));
    p.setColor(QPalette::Inactive, QPalette::HighlightedText, p.color(QPalette::Active, QPalette::HighlightedText));
    liviSelect->setPalette(p);
    pnlClient->layout()->addWidget(liviSelect);
    liviSelect->installEventFilter(this);
    // A single click chooses at once; the handlers read the list's current item, which the click
    // has made current.
    connect(liviSelect, &QTreeWidget::itemClicked, this, [this] { Choose(); });
}

void TfrmKibitzList::RunInitValues(int iWidth, int iHeight, int iLeft, int iTop, const QString &iFilter) {
    // Order matters: the items are loaded before the base sets the text and the position, and
    // filled after it, because the base blocks the filter signal that would otherwise fill them.
    FitColumn();
    LoadItems();
    TfrmKibitz::RunInitValues(iWidth, iHeight, iLeft, iTop, iFilter);
    FillItems();
}

// Leaves 20 pixels of the viewport free, so a 180-pixel viewport gives a 160-pixel column; qMax
// keeps the width from going negative before the first layout.
void TfrmKibitzList::FitColumn() { liviSelect->setColumnWidth(0, qMax(0, liviSelect->viewport()->width() - 20)); }

void TfrmKibitzList::resizeEvent(QResizeEvent *e) {
    TfrmKibitz::resizeEvent(e);
    FitColumn();
}

void TfrmKibitzList::FilterChanged() {
    TfrmKibitz::FilterChanged();
    FillItems();
}

void TfrmKibitzList::DoSelect() {
    // With no candidates, a non-empty filter is offered to OnInsert. When OnInsert returns true,
    // the insert stands for the choice and neither handler runs; otherwise the close becomes a
    // cancel.
    if (liviSelect->topLevelItemCount() == 0) {
        if (!edtFilter->text().isEmpty() && OnInsert && OnInsert(*this, edtFilter->text()))
            return;
        DoCancel();
        return;
    }
    TfrmKibitz::DoSelect();
}

bool TfrmKibitzList::eventFilter(QObject *o, QEvent *e) {
    // Paging and arrow keys typed in the filter are re-sent to the list as copies, so the user
    // moves the selection without leaving the filter.
    if (o == edtFilter && (e->type() == QEvent::KeyPress || e->type() == QEvent::KeyRelease)) {
        auto *k = static_cast<QKeyEvent *>(e);
        switch (k->key()) {
        case Qt::Key_PageUp:
        case Qt::Key_PageDown:
        case Qt::Key_Up:
        case Qt::Key_Down: {
            QKeyEvent copy(k->type(), k->key(), k->modifiers(), k->text(), k->isAutoRepeat(), ushort(k->count()));
            QApplication::sendEvent(liviSelect, &copy);
            return true;
        }
        default: break;
        }
    }
    // Enter and Esc pressed while the list has the focus choose or cancel, just as they do in the
    // filter.
    if (o == liviSelect && ChooseOrCancelKey(e))
        return true;
    return TfrmKibitz::eventFilter(o, e);
}

TfrmKibitzListPart::TfrmKibitzListPart(QWidget *owner, TdtmdlDataStoreProto &ds) : TfrmKibitzList(owner), m_ds(ds) {
    setObjectName(QStringLiteral("frmKibitzListPart"));
}

void TfrmKibitzListPart::LoadItems() {
    lstCache.clear();
    // The candidates of kind Typ are read once for each run; later filtering works on this cache
    // without reading them again.
    lstCache = LoadPartnerCandidates(m_ds, Typ);
}

void TfrmKibitzListPart::FillItems() {
    liviSelect->clear();
    // "Все фирмы" is always the first row, and its index -1 makes GetPrkey give -1 and GetName
    // give the caption.
    auto *all = new QTreeWidgetItem(liviSelect, QStringList{kAllFirms});
    all->setData(0, Qt::UserRole, -1);
    for (int i : FilterCandidates(lstCache, CurrFilter)) {
        auto *item = new QTreeWidgetItem(liviSelect, QStringList{lstCache[i].Name});
        // Each row stores its index into lstCache rather than the partner key, and GetPrkey and
        // GetName use that index to look up the cache.
        item->setData(0, Qt::UserRole, i);
    }
    // The first real candidate becomes current when there is one, otherwise "Все фирмы" does. For
    // example, three matches give four rows, with row 1 current.
    liviSelect->setCurrentItem(liviSelect->topLevelItem(liviSelect->topLevelItemCount() >= 2 ? 1 : 0));
}

int TfrmKibitzListPart::GetPrkey(QTreeWidgetItem *iListItem) const {
    const int i = iListItem ? iListItem->data(0, Qt::UserRole).toInt() : -1;
    // A null item, or an index outside the cache, gives -1, the same result as "Все фирмы".
    return i >= 0 && i < lstCache.size() ? lstCache[i].PrKey : -1;
}

QString TfrmKibitzListPart::GetName(QTreeWidgetItem *iListItem) const {
    const int i = iListItem ? iListItem->data(0, Qt::UserRole).toInt() : -1;
    return i >= 0 && i < lstCache.size() ? lstCache[i].Name : kAllFirms;
}

} // namespace kelbra
