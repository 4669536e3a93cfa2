#pragma once
// What every mode of the price view "Заказ товара" shows: the filters, the markup and sort
// order, the result grid (or the prompt before the first search) and the status line
// (PriceSearchView), and the pane they sit in (PriceViewPane), which saves the grid's layout and
// the sort order when it closes. The modes are panes of their own: PriceSearchPane.h (the
// "Заказать" command and a request line's search) and SupplierPricesPane.h (a supplier's list
// and the confirmation that ends an import).
//
// Threading: UI thread. The searches read the session's in-process price index
// (PriceIndexCache.h). Its first fill runs on a thread with a connection of its own; a search
// that comes before it is done is held, "подготовка поиска..." shown, and runs when the load
// tells it has ended (searchFinished follows). Closing the view drops a held search; the load
// goes on for the session. Afterwards the index is brought up to date by its change marker at
// every search, on the UI thread.
#include "prices/PriceIndex.h"
#include "prices/PriceSearch.h"
#include "shell/Pane.h"
#include "util/Currency.h"

#include <QAbstractTableModel>
#include <QFutureWatcher>
#include <QWidget>
#include <optional>
#include <vector>

class QAction;
class QComboBox;
class QLabel;
class QLineEdit;
class QStackedWidget;
class QVBoxLayout;

namespace kelbra {

class DataGrid;
class Interaction;
class StoreSession;

// The result rows as the grid shows them; only "Заявлено" is editable, and only when asked.
class PriceRowsModel : public QAbstractTableModel {
    Q_OBJECT
public:
    explicit PriceRowsModel(QObject *parent = nullptr);
    // Field names of the columns in their designed order.
    static const QStringList &fields();
    static int column(const QString &field) { return int(fields().indexOf(field)); }

    // The rows with what their products stand at in the suppliers' open orders ("Заказано"; none
    // or 0 where nothing is ordered).
    void setRows(std::vector<PriceRow> rows, std::vector<Currency> ordered = {});
    std::vector<PriceRow> &rows() { return m_rows; }
    const std::vector<PriceRow> &rows() const { return m_rows; }
    Currency ordered(int row) const;
    void setRetailPercent(Currency p);
    void setOrderEditable(bool on) { m_orderEditable = on; }

    int rowCount(const QModelIndex &parent = {}) const override;
    int columnCount(const QModelIndex &parent = {}) const override;
    QVariant data(const QModelIndex &index, int role) const override;
    QVariant headerData(int section, Qt::Orientation o, int role) const override;
    Qt::ItemFlags flags(const QModelIndex &index) const override;
    bool setData(const QModelIndex &index, const QVariant &value, int role) override;
    // By the column's values (amounts as numbers, the list date as a date), stable.
    void sort(int column, Qt::SortOrder order) override;

private:
    std::vector<PriceRow> m_rows;
    std::vector<Currency> m_ordered;
    Currency m_percent;
    bool m_orderEditable = false;
};

class PriceSearchView : public QWidget {
    Q_OBJECT
public:
    PriceSearchView(StoreSession &ds, Interaction &ui, QWidget *parent);
    ~PriceSearchView() override;

    // One supplier's rows (0: every supplier's).
    void setSupplier(int lsupp) { m_supplier = lsupp; }
    int supplier() const { return m_supplier; }
    // "Заявлено" shown and typed into (a supplier's window).
    void setMarksEditable(bool on);
    // The confirmation of an import: no filters, no markup row, nothing of the open orders.
    void setReviewOnly(bool on);
    // Escape in the grid searches again (the search pane).
    void setEscapeSearchesAgain(bool on) { m_escapeSearches = on; }
    // The store's count of price rows, which decides how short a filter may be.
    void setStoreRowCount(qint64 n) { m_storeRows = n; }
    qint64 storeRowCount() const { return m_storeRows; }

    // Searches through the session's index: `startLoad` fills it on a thread when none is kept,
    // otherwise only a kept one is used.
    void useIndex(bool startLoad);
    // The in-memory index the searches read (none while no search pane has filled one).
    const PriceIndex *searchIndex() const;

    // Before the window shows: the saved layout and sort order, the markup, empty filters.
    void prepare();
    // The grid's layout and the sort order, kept for the next view. Throws when they cannot be
    // written.
    void saveLayout();

    // The search of the current filters; an error (too short a filter) is shown and the
    // previous result stays. False when it did not run. While the index still loads the search
    // waits for it without blocking: false, and it runs (searchFinished) when the load is over.
    bool search();
    // A search from a filter or a command: the prompt goes, the grid takes the focus.
    void searchAndShow();
    // A search held for the index load is dropped (the view is closing); the load goes on.
    void dropHeldSearch() { m_held.reset(); }
    void setNameFilter(const QString &text);
    void focusNameFilter();
    // The prompt before the first search (with the store's count of rows), or the grid.
    void showPrompt(bool show);
    void showGrid();
    void focusGrid();

    const PriceRow *currentRow() const;
    std::vector<PriceRow> &rows();
    void clearRows();
    Currency retailPercent() const { return m_retailPercent; }
    // The status line after "Заказать".
    void setOrderedText(const QString &text);
    // A row above the results (the confirmation's summary).
    void addAboveResults(QWidget *w);
    // The commands of the context menu (the filters' shortcuts), for the pane to show.
    QList<QAction *> contextActions() const { return m_contextActions; }

Q_SIGNALS:
    // Enter or a double click on a row.
    void rowChosen();
    void currentRowChanged();
    // A search has put its rows in the grid.
    void rowsShown();
    // A search held for the index load has run (or failed, the error shown).
    void searchFinished(bool done);

protected:
    bool eventFilter(QObject *o, QEvent *e) override;

private:
    void build();
    void filterDone(QLineEdit *edt);
    void loadRetailPercent();
    void saveRetailPercent();
    void percentEdited();
    void updateCurrentRowLabels();
    // The order a title click chose, the current row kept.
    void sortShownRows();
    void selectRowByKey(int prkey);
    // The search itself, once the index (if any) is ready.
    bool runSearch(const PriceFilter &f);
    PriceFilter currentFilter() const;
    void indexLoaded();

    StoreSession &m_ds;
    Interaction &m_ui;

    QWidget *m_filters;
    QLineEdit *m_nameFilter, *m_codeFilter, *m_producerFilter;
    QWidget *m_info;
    QLineEdit *m_percent;
    QComboBox *m_sorting;
    QLabel *m_fullName;
    QVBoxLayout *m_layout;
    QStackedWidget *m_pages;
    QWidget *m_prompt;
    QLabel *m_promptCount, *m_promptHint, *m_promptNote;
    DataGrid *m_grid;
    PriceRowsModel *m_model;
    QWidget *m_status;
    QLabel *m_count, *m_time, *m_words, *m_ordered;
    QList<QAction *> m_contextActions;

    int m_supplier = 0;
    bool m_marksEditable = false;
    bool m_reviewOnly = false;
    bool m_escapeSearches = false;
    qint64 m_storeRows = 0;
    Currency m_retailPercent;
    QString m_percentShown;
    bool m_useIndex = false; // given up when its load fails
    bool m_searching = false;
    // The load a search waits for; the filter it was asked with.
    QFutureWatcher<void> m_load;
    std::optional<PriceFilter> m_held;
};

// The pane of every mode: the view below the mode's own rows; its layout is saved on closing.
class PriceViewPane : public Pane {
    Q_OBJECT
public:
    ~PriceViewPane() override;
    void preparePane() override;
    void paneClosing() override;
    const PriceIndex *searchIndex() const { return m_view->searchIndex(); }

Q_SIGNALS:
    void closed();

protected:
    PriceViewPane(MainWindowBase *main, StoreSession &ds, Interaction &ui);
    // A row above the view.
    void addTopRow(QWidget *w);
    // The mode's closing work, before the layout is saved; once.
    virtual void closing() {}
    void closeEvent(QCloseEvent *e) override;

    StoreSession &m_ds;
    Interaction &m_ui;
    PriceSearchView *m_view;

private:
    void formClose();
    QVBoxLayout *m_rows;
    bool m_closedOnce = false;
};

} // namespace kelbra
