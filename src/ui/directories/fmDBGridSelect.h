#pragma once
// "Выберите": a maximised window that lets the user pick a row of any query the caller filled,
// opened and laid out.
#include "db/Dataset.h"
#include "shell/fmPane.h"

#include <functional>

class QAction;
class QToolBar;

namespace kelbra {

class DatasetModel;
class TDBGrid;

class TfrmDBGridSelect : public TfrmFormUseWndParent {
    Q_OBJECT
public:
    TfrmDBGridSelect(QWidget *owner, db::Dataset &query);
    ~TfrmDBGridSelect() override;

    db::Dataset &qrySelect;
    DatasetModel *model;
    TDBGrid *dbgrdSelect;
    QToolBar *tlbarSelect;
    QAction *btnSelect, *btnClose;
    std::function<void()> OnSelect;
    std::function<void(TfrmDBGridSelect &)> OnSelect2;
    bool AutoClose = false;

    // Stores the handlers and shows the window modally; the dialog's result tells how it closed.
    int Select(std::function<void()> iOnSelect, std::function<void(TfrmDBGridSelect &)> iOnSelect2);

protected:
    bool eventFilter(QObject *o, QEvent *e) override;

private:
    void Confirm();
};

} // namespace kelbra
