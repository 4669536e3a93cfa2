/*
 * Sets up the shared document editor for supplier orders. Export goes before History, and the
 * partner group is shown but disabled. The status bar gets fixed captions and two changing labels,
 * for the line count and the purchase sum. The base editor is given the column list, the layout
 * key, the permission group and the command that each permission code enables.
 */
#include "documents/OrderEditorWindow.h"

#include "store/StoredKeys.h"
#include "util/NumberText.h"

#include <QAction>
#include <QGroupBox>
#include <QLabel>
#include <QToolBar>

namespace kelbra {

OrderEditorWindow::OrderEditorWindow(MainWindowBase *main, StoreSession &ds, Interaction &ui)
    : DocumentEditor(main, ds, ui, DocKind::SupplierOrder) {
    setObjectName(QStringLiteral("frmOperDetailOrder"));
    tlbarDocument->insertAction(tlbtnHistory, tlbtnExport);
    // The group stays disabled in every state, so the supplier cannot be changed from here.
    grpPartner->setEnabled(false);
    addStatusPanel(QStringLiteral("ИТОГО:"));
    addStatusPanel(QStringLiteral("Позиций:"));
    // Only the labels whose text changes are kept as members; showTotals writes them.
    lblCount = addStatusPanel(QString(), QStringLiteral("lblCount"));
    addStatusPanel(QStringLiteral("Сумма:"));
    lblSum = addStatusPanel(QString(), QStringLiteral("lblSum"));
    addStatusPanel(QString());
}

QVector<DocumentEditor::LineColumn> OrderEditorWindow::lineColumns() const {
    const Qt::Alignment num = Qt::AlignRight;
    // Decimals -1 show KOL as a quantity without trailing zeros; CENA and Sum show as amounts with
    // 2 decimals.
    return {
        {{QStringLiteral("SKOD"), Qt::AlignLeft, QStringLiteral("Код"), 64, {}}, -1},
        {{QStringLiteral("LNAM"), Qt::AlignLeft, QStringLiteral("Наименование"), 247, {}}, -1},
        {{QStringLiteral("EI"), Qt::AlignLeft, QStringLiteral("е.и."), 42, {}}, -1},
        {{QStringLiteral("PRODUCER"), Qt::AlignLeft, QStringLiteral("Производитель"), 229, {}}, -1},
        {{QStringLiteral("KOL"), num, QStringLiteral("Заказ"), 0, {}}, -1},
        {{QStringLiteral("CENA"), num, QStringLiteral("Догов. цена"), 0, {}}, 2},
        {{QStringLiteral("Sum"), num, QStringLiteral("Сумма"), 0, {}}, 2},
        {{QStringLiteral("EXPDAT"), Qt::AlignLeft, QStringLiteral("Срок годн."), 100, {}}, -1},
    };
}

QString OrderEditorWindow::layoutKey() const {
    return key::OrderEditorLayout;
}

QString OrderEditorWindow::permissionGroup() const {
    return key::PermissionOrders;
}

QVector<std::pair<int, QAction *>> OrderEditorWindow::permissionCommands() const {
    // Export has its own code here, so a person without code 8 cannot use it.
    return {{3, tlbtnCorrection}, {4, tlbtnDelete}, {7, tlbtnPrint}, {8, tlbtnExport}};
}

// An order shows no sales total; t.sales is not used.
void OrderEditorWindow::showTotals(const DocumentTotals &t) {
    lblCount->setText(QString::number(t.count));
    lblSum->setText(moneyText(t.purchase));
}

} // namespace kelbra
