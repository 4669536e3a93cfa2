#pragma once
// The price view's modes that search every supplier's list and order one row
// (PriceSearchView.h holds what they share): the pane of the "Заказать" command, and the window
// a request line opens ("Заказать товар" / "Заказать и добавить новый товар" of the request
// editor), whose order becomes that line of the request.
#include "prices/PriceSearchView.h"

#include <QPointer>

namespace kelbra {

class RequestEditorWindow;

// Both modes' commands: "Искать", and "Заказать" (also Enter or a double click on a row).
class PriceOrderingPane : public PriceViewPane {
    Q_OBJECT
protected:
    PriceOrderingPane(MainWindowBase *main, StoreSession &ds, Interaction &ui);
    // "Заказать" on the current row.
    virtual void orderCurrentRow() = 0;
};

// The pane of the "Заказать" command. Its first search waits for the price index, whose fill
// starts when the pane opens.
class PriceSearchPane : public PriceOrderingPane {
    Q_OBJECT
public:
    explicit PriceSearchPane(MainWindowBase *main);
    PriceSearchPane(MainWindowBase *main, StoreSession &ds, Interaction &ui);

    void run(std::unique_ptr<PaneInfo> iPaneInfo) override;
    // The name filter typed and searched, as with Enter in it.
    void searchFor(const QString &nameFilter);
    // The store's count of price rows, which decides how short a filter may be (the pane counts
    // them when it opens).
    void setStoreRowCount(qint64 n);

Q_SIGNALS:
    // A search that waited for the price index to load has run.
    void searchFinished(bool done);

protected:
    void orderCurrentRow() override;
};

// The window of a request line. It reads the price index only when one is kept already. A window
// of its own that frees itself when closed; the editor gets the focus back.
class RequestPricesPane : public PriceOrderingPane {
    Q_OBJECT
public:
    RequestPricesPane(MainWindowBase *main, StoreSession &ds, Interaction &ui);

    // For the line `lineKey` of the editor `owner`, named `name`: the search of the name's first
    // word runs at once and `quantity` is offered for ordering.
    void runForLine(const QString &name, int quantity, int lineKey, RequestEditorWindow *owner,
                    qint64 storeRows);
    // For goods not yet in the request: an empty search; the ordered goods become a new line.
    void runForNewGoods(RequestEditorWindow *owner, qint64 storeRows);

protected:
    // The supplier's order and the request line together.
    void orderCurrentRow() override;
    void closing() override;

private:
    void openWindow(RequestEditorWindow *owner, qint64 storeRows);

    QWidget *m_requestRow;
    QLabel *m_requestName, *m_requestQty;
    QPointer<RequestEditorWindow> m_owner;
    int m_offered = 0;
    int m_lineKey = -1; // -1: a new line
};

} // namespace kelbra
