/*
 * Frameless tool-window pop-ups that lie over a field of another window. runInitValues sizes the
 * pop-up to the caller's field and places it below that field, or above it when the bottom would
 * pass the screen height; showLookup then shows it and starts watching the focus. Typing updates
 * CurrFilter, Enter or a click goes through choose, and Esc, the focus leaving or another window
 * activating end it as a cancel. Every path ends in closeLookup, which guards against re-entry,
 * hides, calls doSelect or doCancel, then closes, after which WA_DeleteOnClose deletes the widget.
 * ListLookupPopup adds a candidate list, and PartnerLookupPopup fills it from partner candidates
 * behind a leading "Все фирмы" item.
 */
#include "directories/LookupPopup.h"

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

LookupPopup::LookupPopup(QWidget *owner)
    : QWidget(owner ? owner->window() : nullptr, Qt::Tool | Qt::FramelessWindowHint) {
    setObjectName(QStringLiteral("frmKibitz"));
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
    edtFilter->installEventFilter(this);
    connect(edtFilter, &QLineEdit::textChanged, this, [this] { filterChanged(); });
    resize(200, 220);
}

// The focusChanged lambda reads m_watchFocus until the connection ends, so clearing it here keeps
// focus changes during teardown from calling closeLookup on an object being destroyed.
LookupPopup::~LookupPopup() {
    m_watchFocus = false;
}

// Both the edit and its panel take the caller's field height, so the filter covers that field
// exactly.
void LookupPopup::placeFilter(int iHeight) {
    edtFilter->setFixedHeight(iHeight);
    pnlTop->setFixedHeight(iHeight);
}

void LookupPopup::runInitValues(int iWidth, int iHeight, int iLeft, int iTop, const QString &iFilter) {
    {
        // Blocked so setText does not run filterChanged here; CurrFilter is set just below, and
        // list subclasses fill their items once, after placement.
        const QSignalBlocker block(edtFilter);
        edtFilter->setText(iFilter);
    }
    CurrFilter = iFilter;
    setFixedWidth(iWidth);
    placeFilter(iHeight);
    // b is half the difference between frame width and client width, used as the border size; a
    // 204-pixel frame around a 200-pixel client gives b = 2, and a downward pop-up's top is iTop −
    // 2.
    const int b = (frameGeometry().width() - width()) / 2;
    const QScreen *screen = (parentWidget() ? parentWidget()->screen() : nullptr);
    if (!screen)
        screen = QGuiApplication::primaryScreen();
    const int screenHeight = screen->geometry().height();
    int top;
    // Example with height 220 on a 1080-pixel screen: iTop 900 gives 1120, not below 1080, so it
    // opens upward with top = 900 + iHeight + b − 220, putting the pop-up's bottom edge at the
    // field's bottom plus b.
    if (iTop + height() < screenHeight) {
        top = iTop - b;
        m_upward = false;
        edtFilter->setStyleSheet(
            QStringLiteral("QLineEdit { border: none; border-bottom: 1px solid gray; }"));
    } else {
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

// The usual entry point: placement and filling come before the window is shown.
void LookupPopup::run(int iWidth, int iHeight, int iLeft, int iTop, const QString &iFilter) {
    runInitValues(iWidth, iHeight, iLeft, iTop, iFilter);
    showLookup();
}

void LookupPopup::showLookup() {
    show();
    raise();
    activateWindow();
    edtFilter->setFocus();
    // Watching starts only after edtFilter has the focus; the handler closes the pop-up only when
    // the new focus widget belongs to a different window.
    m_watchFocus = true;
    // Leaving the pop-up: the focus moves to a widget outside it.
    connect(qApp, &QApplication::focusChanged, this, [this](QWidget *, QWidget *now) {
        if (m_watchFocus && now && now->window() != this)
            closeLookup();
    });
}

void LookupPopup::filterChanged() {
    // The base version only records the text; filtering the candidates is left to subclasses.
    CurrFilter = edtFilter->text();
}

void LookupPopup::choose() {
    // flgUserCancel starts true, so any close that does not pass through choose ends as a cancel.
    flgUserCancel = false;
    closeLookup();
}

void LookupPopup::closeLookup() {
    // m_closing makes the body run once: hide() and close() can raise focus and activation changes
    // that call back into closeLookup.
    if (m_closing)
        return;
    m_closing = true;
    m_watchFocus = false;
    hide();
    try {
        if (flgUserCancel)
            doCancel();
        else
            doSelect();
    } catch (...) {
        // The caller's handlers must not keep the pop-up alive.
    }
    // With WA_DeleteOnClose this close leads to deletion, so the handlers above are the caller's
    // last chance to read the pop-up.
    close();
}

void LookupPopup::doSelect() {
    if (onSelect)
        onSelect(*this);
}

void LookupPopup::doCancel() {
    if (onCalcel)
        onCalcel(*this);
}

void LookupPopup::keyPressEvent(QKeyEvent *e) {
    if (e->key() == Qt::Key_Return || e->key() == Qt::Key_Enter) {
        choose();
        return;
    }
    if (e->key() == Qt::Key_Escape) {
        closeLookup();
        return;
    }
    QWidget::keyPressEvent(e);
}

void LookupPopup::changeEvent(QEvent *e) {
    // A null active window, for instance when another application takes over, leaves the pop-up
    // open; only another window of this application closes it.
    if (e->type() == QEvent::ActivationChange && m_watchFocus && !isActiveWindow() && isVisible()) {
        // Another window took over: counts as leaving the pop-up.
        if (QWidget *now = QApplication::activeWindow(); now && now != this)
            closeLookup();
    }
    QWidget::changeEvent(e);
}

// Returns true when the key was consumed; other events and other keys pass on.
bool LookupPopup::chooseOrCancelKey(QEvent *e) {
    if (e->type() != QEvent::KeyPress)
        return false;
    const int key = static_cast<QKeyEvent *>(e)->key();
    if (key == Qt::Key_Return || key == Qt::Key_Enter) {
        choose();
        return true;
    }
    if (key == Qt::Key_Escape) {
        closeLookup();
        return true;
    }
    return false;
}

bool LookupPopup::eventFilter(QObject *o, QEvent *e) {
    if (o == edtFilter && chooseOrCancelKey(e))
        return true;
    return QWidget::eventFilter(o, e);
}

ListLookupPopup::ListLookupPopup(QWidget *owner) : LookupPopup(owner) {
    setObjectName(QStringLiteral("frmKibitzList"));
    candidateList = new QTreeWidget(pnlClient);
    candidateList->setObjectName(QStringLiteral("liviSelect"));
    candidateList->setColumnCount(1);
    candidateList->setHeaderHidden(true);
    candidateList->setRootIsDecorated(false);
    candidateList->setSelectionBehavior(QAbstractItemView::SelectRows);
    candidateList->setSelectionMode(QAbstractItemView::SingleSelection);
    // The selection stays visible when the filter field has the focus.
    QPalette p = candidateList->palette();
    p.setColor(QPalette::Inactive, QPalette::Highlight, p.color(QPalette::Active, QPalette::Highlight));
    p.setColor(QPalette::Inactive, QPalette::HighlightedText,
               p.color(QPalette::Active, QPalette::HighlightedText));
    candidateList->setPalette(p);
    pnlClient->layout()->addWidget(candidateList);
    candidateList->installEventFilter(this);
    // A single click both selects and chooses the item.
    connect(candidateList, &QTreeWidget::itemClicked, this, [this] { choose(); });
}

// The column is fitted and the cache loaded before placement, and fillItems runs after it, so the
// list is built once with CurrFilter already set.
void ListLookupPopup::runInitValues(int iWidth, int iHeight, int iLeft, int iTop, const QString &iFilter) {
    fitColumn();
    loadItems();
    LookupPopup::runInitValues(iWidth, iHeight, iLeft, iTop, iFilter);
    fillItems();
}

void ListLookupPopup::fitColumn() {
    // The column spans the viewport less 20 pixels, never below zero: a 180-pixel viewport gives
    // 160.
    candidateList->setColumnWidth(0, qMax(0, candidateList->viewport()->width() - 20));
}

void ListLookupPopup::resizeEvent(QResizeEvent *e) {
    LookupPopup::resizeEvent(e);
    fitColumn();
}

void ListLookupPopup::filterChanged() {
    LookupPopup::filterChanged();
    fillItems();
}

void ListLookupPopup::doSelect() {
    // With no candidates, a non-empty filter is offered to onInsert; when it returns true neither
    // onSelect nor onCalcel runs, and in every other case the pop-up ends as a cancel.
    if (candidateList->topLevelItemCount() == 0) {
        if (!edtFilter->text().isEmpty() && onInsert && onInsert(*this, edtFilter->text()))
            return;
        doCancel();
        return;
    }
    LookupPopup::doSelect();
}

bool ListLookupPopup::eventFilter(QObject *o, QEvent *e) {
    // Page and arrow keys typed in the filter are copied to the list, so the current candidate
    // moves while the typing stays in the edit; the original event is consumed.
    if (o == edtFilter && (e->type() == QEvent::KeyPress || e->type() == QEvent::KeyRelease)) {
        auto *k = static_cast<QKeyEvent *>(e);
        switch (k->key()) {
        case Qt::Key_PageUp:
        case Qt::Key_PageDown:
        case Qt::Key_Up:
        case Qt::Key_Down: {
            QKeyEvent copy(k->type(), k->key(), k->modifiers(), k->text(), k->isAutoRepeat(),
                           ushort(k->count()));
            QApplication::sendEvent(candidateList, &copy);
            return true;
        }
        default:
            break;
        }
    }
    if (o == candidateList && chooseOrCancelKey(e))
        return true;
    return LookupPopup::eventFilter(o, e);
}

PartnerLookupPopup::PartnerLookupPopup(QWidget *owner, StoreSession &ds) : ListLookupPopup(owner), m_ds(ds) {
    setObjectName(QStringLiteral("frmKibitzListPart"));
}

void PartnerLookupPopup::loadItems() {
    lstCache.clear();
    lstCache = loadPartnerCandidates(m_ds, Typ, Role);
}

void PartnerLookupPopup::fillItems() {
    candidateList->clear();
    // "Все фирмы" is always the first item and carries -1; each filtered candidate carries its
    // index into lstCache, not its partner key.
    auto *all = new QTreeWidgetItem(candidateList, QStringList{kAllFirms});
    all->setData(0, Qt::UserRole, -1);
    for (int i : filterCandidates(lstCache, CurrFilter)) {
        auto *item = new QTreeWidgetItem(candidateList, QStringList{lstCache[i].name});
        item->setData(0, Qt::UserRole, i);
    }
    // The first real candidate becomes current when there is one, otherwise "Все фирмы": with two
    // matches the list has three items and row 1 is current.
    candidateList->setCurrentItem(
        candidateList->topLevelItem(candidateList->topLevelItemCount() >= 2 ? 1 : 0));
}

int PartnerLookupPopup::getPrkey(QTreeWidgetItem *iListItem) const {
    // A null item, the -1 of "Все фирмы" or an index outside the cache all give -1; getName falls
    // back to "Все фирмы" in the same cases.
    const int i = iListItem ? iListItem->data(0, Qt::UserRole).toInt() : -1;
    return i >= 0 && i < lstCache.size() ? lstCache[i].PrKey : -1;
}

QString PartnerLookupPopup::getName(QTreeWidgetItem *iListItem) const {
    const int i = iListItem ? iListItem->data(0, Qt::UserRole).toInt() : -1;
    return i >= 0 && i < lstCache.size() ? lstCache[i].name : kAllFirms;
}

} // namespace kelbra
