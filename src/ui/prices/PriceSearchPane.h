#pragma once
// The price view "Заказ товара": the search pane of the "Заказать" command, the supplier window
// of the price-list browser (marks typed into "Заявлено"), and the confirmation window that ends
// an import ("Сохранить" / "Удалить"), which shows above the new rows what they changed against
// the supplier's previous list (PreviousPrices.h). The handlers read their controls and call the
// core of PriceSearch.h and Ordering.h.
//
// Threading: UI thread. The searches read the session's in-process price index
// (PriceIndexCache.h). In search mode its first fill is started when the pane opens, on a thread
// with a connection of its own; a search that comes before it is done waits for it with the
// window alive. Afterwards the index is brought up to date by its change marker at every search,
// on the UI thread. A supplier window reads it only when one is kept already.
#include "prices/PriceIndex.h"
#include "prices/PriceSearch.h"
#include "shell/Pane.h"
#include "util/Currency.h"

#include <QAbstractTableModel>
#include <QPointer>
#include <memory>
#include <vector>

class QAction;
class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QStackedWidget;

namespace kelbra {

class Interaction;
class ConfirmationHold;
class DataGrid;
class RequestEditorWindow;
class StoreSession;

// The result rows as the grid shows them; only "Заявлено" is editable, and only when asked.
class PriceRowsModel : public QAbstractTableModel {
    Q_OBJECT
public:
    explicit PriceRowsModel(QObject *parent = nullptr);
    // Field names of the columns in their designed order.
    static const QStringList &fields();
    int column(const QString &field) const { return int(fields().indexOf(field)); }

    // The rows with what their products stand at in the suppliers' open orders ("Заказано"; none
    // or 0 where nothing is ordered).
    void setRows(std::vector<PriceRow> rows, std::vector<Currency> ordered = {});
    std::vector<PriceRow> &rows() { return m_rows; }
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

enum WorkState { twsFromOrderat, twsFromRequest, twsFromPrices };

class PriceSearchPane : public Pane {
    Q_OBJECT
public:
    explicit PriceSearchPane(MainWindowBase *main);
    PriceSearchPane(MainWindowBase *main, StoreSession &ds, Interaction &ui);
    ~PriceSearchPane() override;

    // Search mode as a pane.
    void run(std::unique_ptr<PaneInfo> iPaneInfo) override;
    // Supplier mode (False): a window of its own that frees itself when closed. Confirmation
    // mode (True): modal; returns when the window has been closed (it frees itself afterwards).
    void run(int iSupplier, bool flgConfirmDelete);
    // Request mode for one line of the request editor `owner`: the search of the name's first
    // word runs at once and `iKol` is the quantity offered for ordering. A window of its own that
    // frees itself when closed; the editor gets the focus back.
    void runFromRequest(const QString &sFilter, int iKol, int iLineKey, RequestEditorWindow *owner,
                        qint64 iDataBaseCountRecords);
    // Request mode for goods not yet in the request: an empty search; the ordered goods become a
    // new line of the request.
    void runFromRequestWithNewGoods(RequestEditorWindow *owner, qint64 iDataBaseCountRecords);

    void preparePane() override;
    void paneClosing() override;
    // The in-memory index the searches read (none while no search pane has filled one).
    const PriceIndex *searchIndex() const;

    // The search of the current filters; an error (too short a filter) is shown and the
    // previous result stays. False when it did not run.
    bool search();
    // "Заказать" of the search mode on the current row.
    void tlbtnOKClick();
    // "Заказать" / "Сохранить" of the supplier and confirmation modes.
    void btnOKClick();
    // "Удалить": the supplier's list; at the confirmation the imported one, and the previous
    // list comes back (rejectImportedPrices).
    void btnDeleteClick();
    void bitBtn_EditPriceClick();

    WorkState TypeWorkState = twsFromOrderat;
    int LSupp = 0;
    bool flgConfirm = false;
    Currency RetailPercent;
    qint64 DataBaseCountRecords = 0;
    // Request mode: the editor, the quantity offered and the line ordered (-1: a new line).
    QPointer<RequestEditorWindow> frmOwner;
    int KolFromZakaz = 0;
    int PKeyZayavki = -1;

    QAction *ToolButton_Search, *tlbtnOK;
    QWidget *pnlButtons;
    QPushButton *btnOK, *btnDelete, *BitBtn_EditPrice, *btnClose;
    QWidget *pnlSupplier;
    QLabel *lblPDat, *lblSupplier;
    QWidget *pnlRequest;
    QLabel *lblRequestName, *lblRequestQty;
    QWidget *pnlFilter;
    QLineEdit *edtFilter, *edtKodFilter, *edtProdFilter;
    QWidget *pnlInfo;
    QLineEdit *edtPercent;
    QComboBox *cmbxSorting;
    QLabel *lblFullName;
    // Confirmation mode only: what the import changed against the supplier's previous list.
    QWidget *pnlChanges;
    QLabel *lblChanges, *lblChangeWarnings;
    QStackedWidget *resultPages;
    QWidget *pnlPrompt;
    QLabel *lblPromptCount, *lblPromptHint, *lblPromptNote;
    DataGrid *dbgrdSelect;
    PriceRowsModel *model;
    QWidget *pnlStatus;
    QLabel *lblCount, *lblTime;
    QLabel *lblOrdered; // what the last "Заказать" did
    QAction *miChangePrice;

    const PriceRow *currentRow() const;

Q_SIGNALS:
    void closed();

protected:
    void closeEvent(QCloseEvent *e) override;
    bool eventFilter(QObject *o, QEvent *e) override;

private:
    void init();
    void showPrompt(bool show);
    void showGrid();
    void showChanges();
    void filterDone(QLineEdit *edt);
    void loadRetailPercent();
    void saveRetailPercent();
    void edtPercentExit();
    void formClose();
    void updateCurrentRowLabels();
    // The order a title click chose, the current row kept.
    void sortShownRows();
    void selectRowByKey(int prkey);
    void runRequestWindow(RequestEditorWindow *owner, qint64 iDataBaseCountRecords);
    // "Заказать" of the request mode: the supplier's order and the request line together.
    void orderForRequestLine();
    // The session's index when this pane searches through it, after waiting for its load.
    PriceIndex *waitForIndex();
    // The confirmation's answer, written once: the list kept ("Сохранить") or the previous one
    // back ("Удалить"). False, the error shown, when it could not be written.
    bool decideImport(bool keep);

    StoreSession &m_ds;
    Interaction &m_ui;
    bool m_useIndex = false; // given up when its load fails
    bool m_searching = false;
    bool m_closedOnce = false;
    std::unique_ptr<ConfirmationHold> m_hold; // while the confirmation is open
    bool m_decided = false;
    QString m_percentShown;
};

} // namespace kelbra
