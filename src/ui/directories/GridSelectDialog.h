#pragma once
// "Выберите": a maximised window that lets the user pick a row of any query the caller filled,
// opened and laid out.
#include "db/Dataset.h"
#include "shell/Pane.h"

#include <functional>

class QAction;
class QToolBar;

namespace kelbra {

class DatasetModel;
class DataGrid;

class GridSelectDialog : public OwnedDialog {
    Q_OBJECT
public:
    GridSelectDialog(QWidget *owner, db::Dataset &query);
    ~GridSelectDialog() override;

    db::Dataset &qrySelect;
    DatasetModel *model;
    DataGrid *dbgrdSelect;
    QToolBar *tlbarSelect;
    QAction *btnSelect, *btnClose;
    std::function<void()> onSelect;
    std::function<void(GridSelectDialog &)> onSelect2;
    bool AutoClose = false;

    // Stores the handlers and shows the window modally; the dialog's result tells how it closed.
    int select(std::function<void()> iOnSelect, std::function<void(GridSelectDialog &)> iOnSelect2);

protected:
    bool eventFilter(QObject *o, QEvent *e) override;

private:
    void confirm();
};

} // namespace kelbra
