#pragma once
// The price view's modes over one supplier's list (PriceSearchView.h holds what every mode
// shares): the supplier window of the price-list browser, where marks typed into "Заявлено" are
// ordered, and the confirmation window that ends an import ("Сохранить" / "Удалить"), which
// shows above the new rows what they changed against the supplier's previous list
// (PreviousPrices.h). Both read the price index only when one is kept already.
#include "prices/PriceSearchView.h"

#include <memory>

class QPushButton;

namespace kelbra {

class ConfirmationHold;

// Both modes' rows above the grid: the commands, the list's date and the supplier.
class SupplierListPane : public PriceViewPane {
    Q_OBJECT
public:
    int supplier() const { return m_view->supplier(); }
    void preparePane() override;

protected:
    SupplierListPane(MainWindowBase *main, StoreSession &ds, Interaction &ui);
    // A window of its own, the supplier's rows searched.
    void openWindow(int supplier, bool modal);
    // "Заказать" / "Сохранить".
    virtual void accept() = 0;
    // "Удалить", once the user agreed.
    virtual void deleteList() = 0;

    QPushButton *m_accept, *m_close;

private:
    void askDeleteList();
    // "Изм.цены <F4>": the supplier's price of the current row.
    void editPrice();
    void showListDate();
    void showTitle();

    QPushButton *m_delete, *m_editPrice;
    QLabel *m_listDate, *m_supplierName;
    QAction *m_changePrice;
};

// The supplier window: a window of its own that frees itself when closed.
class SupplierPricesPane : public SupplierListPane {
    Q_OBJECT
public:
    SupplierPricesPane(MainWindowBase *main, StoreSession &ds, Interaction &ui);
    void run(int supplier);

protected:
    // The marked rows ordered.
    void accept() override;
    // The supplier's list.
    void deleteList() override;
};

// The confirmation of an import: modal, answered from the event loop (closed tells the import
// screen to go on); closed without an answer by its user it keeps the list, by the program's end
// it drops it. A window of its own that frees itself when closed.
class ImportConfirmationPane : public SupplierListPane {
    Q_OBJECT
public:
    ImportConfirmationPane(MainWindowBase *main, StoreSession &ds, Interaction &ui);
    ~ImportConfirmationPane() override;
    // Shows the window and returns; `closed` follows the answer.
    void run(int supplier);
    // "Сохранить": the imported list kept, the window closed.
    void keepImport();

protected:
    void accept() override { keepImport(); }
    // The imported list dropped and the previous one back (rejectImportedPrices).
    void deleteList() override;
    void closing() override;

private:
    void showChanges();
    // The answer, written once: the list kept or the previous one back. False, the error
    // shown, when it could not be written.
    bool decideImport(bool keep);

    QWidget *m_changesRow;
    QLabel *m_changes, *m_changeWarnings;
    std::unique_ptr<ConfirmationHold> m_hold; // while the window is open
    bool m_decided = false;
};

} // namespace kelbra
