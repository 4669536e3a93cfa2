#pragma once
// The document browsers of the main window, "Заказы" (supplier orders) and "Заявка" (customer
// requests): the documents of one kind dated within the browse period, optionally of one
// partner, with their totals; "Новый" and "Открыть" open the editors. The browse period is
// shared by every browser through the main window, and a period chosen in a pane lasts as long
// as that pane. Threading: UI thread.
#include "documents/DocumentList.h"
#include "shell/Pane.h"
#include "util/DatasetModel.h"

class QAction;
class QLabel;
class QLineEdit;
class QMenu;
class QStatusBar;
class QToolButton;

namespace kelbra {

class DataGrid;
class DocumentEditor;
class Interaction;
class StoreSession;

// The list with the state column "Images" (stored layouts keep the name): "открыт" with an icon
// for an open document (PRN 0), "закрыт" for a closed one.
class DocumentListModel : public DatasetModel {
    Q_OBJECT
public:
    using DatasetModel::DatasetModel;
    QVariant data(const QModelIndex &index, int role) const override;
    QVariant headerData(int section, Qt::Orientation o, int role) const override;
    QIcon openIcon;
};

class DocumentBrowserPane : public Pane {
    Q_OBJECT
public:
    // `main` may be null (tests): the pane then keeps a browse period of its own.
    DocumentBrowserPane(MainWindowBase *main, StoreSession &ds, Interaction &ui, DocKind kind);
    ~DocumentBrowserPane() override;

    void preparePane() override;
    void paneClosing() override;

    // Reads the list again and stands on the document `key` (0, or a document the list does not
    // hold: the current one).
    void refreshBrowser(int key);
    int currentKey() const;

    void btnNewClick();
    void btnOpenClick();
    // A period of the menu or the dialog: whole days, shared, listed.
    void choosePeriod(const Period &chosen);
    void selectPeriodClick();
    // The partner pick list over the filter field.
    void partnerFilterClick();
    void partnerFilterSelected(int key, const QString &name);
    void partnerFilterCancelled();

    Period &browsePeriod();
    DocKind kind() const { return m_list.kind(); }
    DocumentList &list() { return m_list; }
    int BrowseLPart = -1;

    QAction *btnNew, *btnOpen;
    QAction *mnitNew, *mnitOpen, *mnitPeriod, *mnitPartner;
    QWidget *pnlPeriod;
    QToolButton *btnPeriod;
    QMenu *ppmnPeriod;
    QWidget *pnlPartner;
    QLineEdit *edtPartner;
    QToolButton *btnPartnerDrop;
    DataGrid *dbgrdBrowse;
    DocumentListModel *model;
    QStatusBar *stbarTotals;
    // What the last editor closed from here did to its document ("Документ № … закрыт: …").
    QLabel *lblNotice;

Q_SIGNALS:
    // An editor opened from this pane (tests follow it).
    void editorOpened(DocumentEditor *editor);

protected:
    virtual DocumentEditor *makeEditor() = 0;
    virtual QString layoutKey() const = 0;
    virtual QString editorPermissionGroup() const = 0;
    virtual void updateTotals(const DocumentTotals &t) = 0;
    virtual int partnerFilterKind() const { return 1; }
    QLabel *addStatusPanel(const QString &text, const QString &name = QString());
    void openEditor(bool insert);

    bool eventFilter(QObject *o, QEvent *e) override;

    StoreSession &m_ds;
    Interaction &m_ui;

private:
    void fillPeriodMenu();
    DocumentList m_list;
    Period m_ownPeriod;
    Period m_periodBefore; // the shared period as it was when the pane was made
    int m_toldKey = 0;     // the document last told changed, stood on at the next re-read
};

class OrdersPane : public DocumentBrowserPane {
    Q_OBJECT
public:
    explicit OrdersPane(MainWindowBase *main);
    OrdersPane(MainWindowBase *main, StoreSession &ds, Interaction &ui);
    QLabel *lblPurchase;

protected:
    DocumentEditor *makeEditor() override;
    QString layoutKey() const override;
    QString editorPermissionGroup() const override;
    void updateTotals(const DocumentTotals &t) override;

private:
    void init();
};

class RequestsPane : public DocumentBrowserPane {
    Q_OBJECT
public:
    explicit RequestsPane(MainWindowBase *main);
    RequestsPane(MainWindowBase *main, StoreSession &ds, Interaction &ui);
    QLabel *lblPurchase, *lblSales;

protected:
    DocumentEditor *makeEditor() override;
    QString layoutKey() const override;
    QString editorPermissionGroup() const override;
    void updateTotals(const DocumentTotals &t) override;

private:
    void init();
};

} // namespace kelbra
