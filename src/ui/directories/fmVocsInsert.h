#pragma once
// A modal card that adds one row directly (the caller proposes its name), and the partner and
// owner cards built on it.
#include "db/Dataset.h"
#include "shell/fmPane.h"

#include <QVector>

class QGridLayout;
class QLabel;
class QLineEdit;
class QPushButton;
class QScrollArea;

namespace kelbra {

class Interaction;
class TdtmdlDataStoreProto;

class TfrmVocsInsert : public TfrmFormUseWndParent {
    Q_OBJECT
public:
    TfrmVocsInsert(QWidget *owner, TdtmdlDataStoreProto &ds, Interaction &ui);
    ~TfrmVocsInsert() override;

    QString TableName;
    QString NameForInsert;
    db::Transaction tractSelect;
    db::Dataset qrySelect;

    QScrollArea *scrbxEdit;
    QWidget *pnlFields;
    QGridLayout *layFields;
    QLabel *lblRequired;
    QPushButton *btnOK, *btnCancel;

    // Shows the card for a new row; true on OK with `iPrkey` the new row's key.
    bool Insert(const QString &iName, int &iPrkey);
    virtual void InitInsert() {}

    QLineEdit *FieldEdit(const QString &field) const;

protected:
    QLineEdit *AddEditField(const QString &caption, const QString &field, int maxLength, bool required = false);
    void LoadFields();
    // The OK button; the base stores the row and closes with OK.
    virtual void btnOKClick();
    void reject() override;
    bool eventFilter(QObject *o, QEvent *e) override;

    TdtmdlDataStoreProto &m_ds;
    Interaction &m_ui;

private:
    struct BoundEdit {
        QLineEdit *Edit;
        QString Field;
    };
    QVector<BoundEdit> m_edits;
};

// The partner card: a new PARTS row of type PartType with the fifteen partner fields.
class TfrmVocsInsertPartners : public TfrmVocsInsert {
    Q_OBJECT
public:
    TfrmVocsInsertPartners(QWidget *owner, TdtmdlDataStoreProto &ds, Interaction &ui);
    int PartType = 1;
    void InitInsert() override;

protected:
    void btnOKClick() override;
};

// The owner card "Карточка владельца": the owner's own PARTS row.
class TfrmVocsInsertOwner : public TfrmVocsInsertPartners {
    Q_OBJECT
public:
    TfrmVocsInsertOwner(QWidget *owner, TdtmdlDataStoreProto &ds, Interaction &ui);
    // Edits the row with that key; true on OK.
    bool Edit(int iPrkey);
};

// The document editor's partner-card hook: a new partner named `iName`.
bool InsertPartner(QWidget *owner, TdtmdlDataStoreProto &ds, Interaction &ui, const QString &iName, int &iPrkey);
// The Service menu item "Карточка": the owner card on the owner's row (key 0).
bool OpenOwnerCard(QWidget *owner, TdtmdlDataStoreProto &ds, Interaction &ui, int iPrkey = 0);

} // namespace kelbra
