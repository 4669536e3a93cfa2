#pragma once
// The price-list browser "Прайс-листы": one row per supplier with price rows, the date of its
// last import and whether its prices take part in ordering; loads a new price list
// ("Закачать"), opens a supplier's prices ("Открыть") and toggles "Исключить" / "В работу".
// Threading: UI thread.
#include "prices/PriceList.h"
#include "shell/fmPane.h"

#include <vector>

class QAction;
class QStandardItemModel;
class QToolButton;

namespace kelbra {

class Interaction;
class TDBGrid;
class TdtmdlDataStoreProto;

class TfrmPricesBrowser : public TfrmPane {
    Q_OBJECT
public:
    explicit TfrmPricesBrowser(TfrmMainProto *main);
    TfrmPricesBrowser(TfrmMainProto *main, TdtmdlDataStoreProto &ds, Interaction &ui);

    void PreparePane() override;
    void PaneClosing() override;
    // Reloads the list and goes back to the supplier `key` (0: the current one).
    void RefreshBrowser(int key);

    void btnAddClick();
    void btnOpenClick();
    void ToolButton_InOutClick();

    int CurrentKey() const;
    const TPriceListRow *CurrentRow() const;

    QAction *btnAdd, *btnOpen, *ToolButton_InOut;
    QAction *mnitNew, *mnitOpen;
    TDBGrid *dbgrdBrowse;
    QStandardItemModel *model;
    std::vector<TPriceListRow> rows;

protected:
    bool eventFilter(QObject *o, QEvent *e) override;

private:
    void init();
    void CurrentRowChanged();
    void SetToggleCaption();

    TdtmdlDataStoreProto &m_ds;
    Interaction &m_ui;
};

} // namespace kelbra
