#pragma once
// A modal card that adds one row directly (the caller proposes its name), and the partner and
// owner cards built on it.
#include "directories/DirectoryTable.h"
#include "shell/Pane.h"

#include <QVector>

class QComboBox;
class QGridLayout;
class QLabel;
class QLineEdit;
class QPushButton;
class QScrollArea;

namespace kelbra {

class Interaction;
class StoreSession;

class CardDialog : public OwnedDialog {
    Q_OBJECT
public:
    CardDialog(QWidget *owner, StoreSession &ds, Interaction &ui);
    ~CardDialog() override;

    // The partner type a new row gets.
    int PartType = 1;

    QScrollArea *cardScroll;
    QWidget *pnlFields;
    QGridLayout *layFields;
    QLabel *lblRequired;
    QPushButton *btnOK, *btnCancel;

    // Shows the card for a new row; true on OK with `iPrkey` the new row's key.
    bool insert(const QString &iName, int &iPrkey);
    virtual void initInsert() {}

    QLineEdit *fieldEdit(const QString &field) const;

protected:
    QLineEdit *addEditField(const QString &caption, const QString &field, int maxLength,
                            bool required = false);
    void loadFields();
    // After the fields are loaded, for what a card shows besides its line edits.
    virtual void loadExtra() {}
    // The OK button; the base stores the row and closes with OK.
    virtual void btnOKClick();
    void reject() override;
    bool eventFilter(QObject *o, QEvent *e) override;

    StoreSession &m_ds;
    Interaction &m_ui;
    PartnerCardRow m_card;

private:
    struct BoundEdit {
        QLineEdit *Edit;
        QString Field;
    };
    QVector<BoundEdit> m_edits;
};

// The partner card: a new PARTS row of type PartType with the partner fields (partnerCardFields).
class PartnerCardDialog : public CardDialog {
    Q_OBJECT
public:
    PartnerCardDialog(QWidget *owner, StoreSession &ds, Interaction &ui);
    void initInsert() override;

    // "Тип партнёра": поставщик, покупатель, оба; it decides the pick lists that offer the partner.
    QComboBox *cmbType;

protected:
    void btnOKClick() override;
    void loadExtra() override;
};

// The owner card "Карточка владельца": the owner's own PARTS row.
class OwnerCardDialog : public PartnerCardDialog {
    Q_OBJECT
public:
    OwnerCardDialog(QWidget *owner, StoreSession &ds, Interaction &ui);
    // Edits the row with that key; true on OK.
    bool edit(int iPrkey);
};

// The document editor's partner-card hook: a new partner named `iName`.
bool insertPartner(QWidget *owner, StoreSession &ds, Interaction &ui, const QString &iName, int &iPrkey);
// The Service menu item "Карточка": the owner card on the owner's row (key 0).
bool openOwnerCard(QWidget *owner, StoreSession &ds, Interaction &ui, int iPrkey = 0);

} // namespace kelbra
