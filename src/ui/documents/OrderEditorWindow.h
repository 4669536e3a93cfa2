#pragma once
// The supplier order editor "Заказ поставщику № ": the partner group only shows the supplier
// (an order's supplier is fixed by the price view that created it), quantities and agreed
// prices are corrected after "Коррекция", and "Экспорт" sends the order out.
#include "documents/DocumentEditor.h"

namespace kelbra {

class OrderEditorWindow : public DocumentEditor {
    Q_OBJECT
public:
    OrderEditorWindow(MainWindowBase *main, StoreSession &ds, Interaction &ui);

    QLabel *lblCount, *lblSum;

protected:
    QVector<LineColumn> lineColumns() const override;
    QString layoutKey() const override;
    QString permissionGroup() const override;
    QVector<std::pair<int, QAction *>> permissionCommands() const override;
    void showTotals(const DocumentTotals &t) override;
};

} // namespace kelbra
