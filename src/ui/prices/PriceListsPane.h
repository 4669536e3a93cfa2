#pragma once
// The price-list browser "Прайс-листы": one row per supplier with price rows, the date of its
// last import and whether its prices take part in ordering; loads a new price list
// ("Закачать"), opens a supplier's prices ("Открыть") and toggles "Исключить" / "В работу";
// shows what the supplier's last import changed ("Изменения прайса") and takes it back
// ("Вернуть прежний прайс", itself undone by the next).
// Threading: UI thread.
#include "prices/PriceList.h"
#include "shell/Pane.h"

#include <vector>

class QAction;
class QStandardItemModel;
class QToolButton;

namespace kelbra {

class Interaction;
class DataGrid;
class StoreSession;

class PriceListsPane : public Pane {
    Q_OBJECT
public:
    explicit PriceListsPane(MainWindowBase *main);
    PriceListsPane(MainWindowBase *main, StoreSession &ds, Interaction &ui);

    void preparePane() override;
    void paneClosing() override;
    // Reloads the list and goes back to the supplier `key` (0: the current one).
    void refreshBrowser(int key);

    void btnAddClick();
    void btnOpenClick();
    void toolButton_InOutClick();
    void btnChangesClick();
    void btnRestoreClick();

    int currentKey() const;
    const PriceListRow *currentRow() const;

    QAction *btnAdd, *btnOpen, *ToolButton_InOut, *btnChanges, *btnRestore;
    QAction *mnitNew, *mnitOpen;
    DataGrid *dbgrdBrowse;
    QStandardItemModel *model;
    std::vector<PriceListRow> rows;

Q_SIGNALS:
    // "Изменения прайса" opened its window (tests and the screenshots take it from here).
    void changesShown(QWidget *window);

protected:
    bool eventFilter(QObject *o, QEvent *e) override;

private:
    void init();
    void currentRowChanged();
    void setToggleCaption();

    StoreSession &m_ds;
    Interaction &m_ui;
};

} // namespace kelbra
