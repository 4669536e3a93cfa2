#pragma once
// The customer request editor "Заявка покупателя № ": the customer is chosen in the partner
// field (filtered while typing; a name not in the list may become a new partner), quantities and
// purchase prices are typed in a new request, markup and sales prices whenever the lines are
// editable, and each line is ordered from a supplier through the price view in request mode.
#include "directories/Directories.h"
#include "documents/DocumentEditor.h"

class QLineEdit;
class QPushButton;

namespace kelbra {

// "Добавить строку вручную": the name, producer, quantity and purchase price of a line typed by
// hand.
class TypedLineDialog : public OwnedDialog {
    Q_OBJECT
public:
    explicit TypedLineDialog(QWidget *owner);
    QLineEdit *edtName, *edtProducer, *edtQuantity, *edtPrice;
    QPushButton *btnOK;
};

class RequestEditorWindow : public DocumentEditor {
    Q_OBJECT
public:
    RequestEditorWindow(MainWindowBase *main, StoreSession &ds, Interaction &ui);

    // "Импорт" (a new request only): the request import screen over this editor.
    void importClick();
    // The import screen chose the customer: it becomes the request's partner.
    void setImportPartner(int partner);
    // The import screen added these lines to the store: they are shown, the totals follow.
    void linesImported(const QVector<int> &lineKeys);

    // "Заказать и добавить новый товар": the held lines are written first, then the price view
    // opens with an empty search and adds the ordered goods as a new line.
    void orderNewGoodsClick();
    // "Заказать выбранный товар": the current line, unless the request is empty or the line
    // was ordered already.
    void orderSelectedClick();
    // "Добавить строку вручную" (Ctrl+N): a line the customer asked for, typed and not ordered;
    // written at once (addTypedRequestLine) and shown. A refused line opens the dialog again
    // with what was typed.
    void addTypedLineClick();
    // The price view ordered the goods of the line `lineKey` (written to the store with the
    // supplier's order): the line is read again, the totals follow, the focus comes back here.
    void lineOrdered(int lineKey);

    // The partner field.
    void loadPartners();
    void filterPartners(const QString &text);
    // What was typed or picked becomes the request's partner; a typed name that was not
    // picked from the list asks "Создать нового партнера?".
    void commitPartnerField();

    QVector<LookupCandidate> lstPartners;
    qint64 DataBaseCountRecords = 0;

    QAction *tlbtnImport, *tlbtnOrder, *mnitOrderNew, *mnitOrderSelected;
    QAction *tlbtnAddLine;                  // "Добавить строку вручную"
    QAction *mnitAddGoods, *mnitOrderGoods; // the grid's Insert and F4
    QLabel *lblCount, *lblPurchase, *lblSales;

protected:
    QVector<LineColumn> lineColumns() const override;
    QString layoutKey() const override;
    QString permissionGroup() const override;
    QVector<std::pair<int, QAction *>> permissionCommands() const override;
    int helpTopic() const override { return 4; }
    void showTotals(const DocumentTotals &t) override;
    void setupEditor() override;
    void updateState() override;
    void commitHeaderInput() override { commitPartnerField(); }
    bool eventFilter(QObject *o, QEvent *e) override;

private:
    void partnerTyped(const QString &text);
    void choosePartner(int index);
    void moveToNextColumn();
    bool m_partnerPending = false;
};

} // namespace kelbra
