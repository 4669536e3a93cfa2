/*
 * Runs a modal card that edits one row held by a PartnerCardRow. Fields are added as bound line
 * edits, and loadFields copies the row into them. OK stores the row through save, while Cancel,
 * Escape or closing the window drops it through cancel. Enter in a field moves to the next field,
 * and from the last field to OK. The partner card adds a partner-kind combo kept in the ETC field;
 * the owner card hides that combo and opens an existing row by key instead of starting a new one.
 */
#include "directories/CardDialog.h"
#include "util/DialogKeys.h"

#include "directories/BoundEdit.h"

#include "directories/Directories.h"
#include "store/StoreSession.h"
#include "util/ErrorText.h"
#include "util/Interaction.h"

#include <QComboBox>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QVBoxLayout>

namespace kelbra {

CardDialog::CardDialog(QWidget *owner, StoreSession &ds, Interaction &ui)
    : OwnedDialog(owner), m_ds(ds), m_ui(ui), m_card(ds) {
    auto *lay = new QVBoxLayout(this);
    cardScroll = new QScrollArea(this);
    cardScroll->setObjectName(QStringLiteral("scrbxEdit"));
    cardScroll->setWidgetResizable(true);
    // The field panel has no parent until setWidget hands it to the scroll area, which then owns
    // it.
    pnlFields = new QWidget;
    auto *outer = new QVBoxLayout(pnlFields);
    // The grid sits above a stretch, so a short list of fields stays at the top of the panel.
    layFields = new QGridLayout;
    outer->addLayout(layFields);
    outer->addStretch(1);
    cardScroll->setWidget(pnlFields);
    lay->addWidget(cardScroll, 1);
    auto *bottom = new QHBoxLayout;
    lblRequired = new QLabel(QStringLiteral("* Обязательные для заполнения поля"), this);
    bottom->addWidget(lblRequired);
    bottom->addStretch(1);
    makeOkCancel(this, btnOK, btnCancel);
    bottom->addWidget(btnOK);
    bottom->addWidget(btnCancel);
    lay->addLayout(bottom);
    connect(btnOK, &QPushButton::clicked, this, [this] { btnOKClick(); });
    connect(btnCancel, &QPushButton::clicked, this, &QDialog::reject);
    resize(560, 520);
}

CardDialog::~CardDialog() = default;

QLineEdit *CardDialog::addEditField(const QString &caption, const QString &field, int maxLength,
                                    bool required) {
    // The dialog itself is the key filter, so eventFilter sees the Enter keys of every field.
    QLineEdit *edit =
        addBoundEdit(pnlFields, layFields, this, m_card.row(), caption, field, maxLength, required);
    // The order of m_edits is the order of Enter navigation.
    m_edits.push_back({edit, field});
    return edit;
}

// Returns the first edit bound to that field name, or null when none is.
QLineEdit *CardDialog::fieldEdit(const QString &field) const {
    for (const BoundEdit &b : m_edits)
        if (b.Field == field)
            return b.Edit;
    return nullptr;
}

void CardDialog::loadFields() {
    for (const BoundEdit &b : m_edits) {
        // A row with no position (recNo below zero) shows empty fields.
        fitBoundEdit(b.Edit, m_card.row(), b.Field);
        b.Edit->setText(m_card.row().recNo() >= 0 ? cardFieldText(m_card.row(), b.Field) : QString());
    }
    loadExtra();
}

bool CardDialog::insert(const QString &iName, int &iPrkey) {
    // The key is taken when the row is started but handed back only if the card is confirmed; on
    // cancel, iPrkey keeps its old value.
    const int key = m_card.startNew(PartType, iName);
    initInsert();
    loadFields();
    if (exec() != QDialog::Accepted)
        return false;
    iPrkey = key;
    return true;
}

void CardDialog::btnOKClick() {
    try {
        // If save throws AbortOperation, the card stays open without a message. Any other failure
        // is shown and the card also stays open, so the typed values can be corrected.
        m_card.save();
    } catch (const db::AbortOperation &) {
        return;
    } catch (const std::exception &e) {
        m_ui.error(errorText(e));
        return;
    }
    accept();
}

// QDialog routes Escape and the window's close button here as well, so every way out other than OK
// cancels the row.
void CardDialog::reject() {
    m_card.cancel();
    QDialog::reject();
}

bool CardDialog::eventFilter(QObject *o, QEvent *e) {
    if (e->type() == QEvent::KeyPress) {
        const int key = static_cast<QKeyEvent *>(e)->key();
        if (key == Qt::Key_Return || key == Qt::Key_Enter) {
            // The last field hands focus to OK instead of wrapping around to the first.
            for (int i = 0; i < m_edits.size(); ++i)
                if (m_edits[i].Edit == o) {
                    (i + 1 < m_edits.size() ? m_edits[i + 1].Edit : static_cast<QWidget *>(btnOK))
                        ->setFocus();
                    return true;
                }
        }
    }
    // Other objects and keys go on to the base dialog's handling.
    return OwnedDialog::eventFilter(o, e);
}

PartnerCardDialog::PartnerCardDialog(QWidget *owner, StoreSession &ds, Interaction &ui)
    : CardDialog(owner, ds, ui) {
    setObjectName(QStringLiteral("frmVocsInsertPartners"));
    setWindowTitle(QStringLiteral("Партнер"));
    // The fields are added first, and the kind combo takes the grid row after them;
    // OwnerCardDialog relies on this when it hides the combo's label.
    for (const CardField &f : partnerCardFields())
        addEditField(f.caption, f.FieldName, f.MaxLength, f.Required);
    cmbType = addPartnerKindField(pnlFields, layFields);
    // activated fires only on a user's choice, so setting the index in loadExtra doesn't rewrite
    // ETC. The chosen kind is written into ETC through setPartnerKindParam, starting from the text
    // ETC holds now.
    connect(cmbType, &QComboBox::activated, this, [this](int i) {
        db::Dataset &d = m_card.row();
        d.setValue(QStringLiteral("ETC"), setPartnerKindParam(d.asString(QStringLiteral("ETC")),
                                                              PartnerKind(cmbType->itemData(i).toInt())));
    });
}

void PartnerCardDialog::loadExtra() {
    // A new row with no position shows Both; an existing row takes its kind from ETC.
    const PartnerKind k = m_card.row().recNo() >= 0
                              ? partnerKindFromParams(m_card.row().asString(QStringLiteral("ETC")))
                              : PartnerKind::Both;
    cmbType->setCurrentIndex(cmbType->findData(int(k)));
}

void PartnerCardDialog::initInsert() {
    // LNAM must be among partnerCardFields, because fieldEdit returns null for a field with no
    // edit.
    fieldEdit(QStringLiteral("LNAM"))->setFocus();
}

void PartnerCardDialog::btnOKClick() {
    // Without a name the card reports the error and closes through reject, which cancels the row,
    // so insert returns false.
    if (!m_card.nameGiven()) {
        m_ui.error(QStringLiteral("Не заполнены ключевые поля"));
        reject();
        return;
    }
    CardDialog::btnOKClick();
}

OwnerCardDialog::OwnerCardDialog(QWidget *owner, StoreSession &ds, Interaction &ui)
    : PartnerCardDialog(owner, ds, ui) {
    setObjectName(QStringLiteral("frmVocsInsertOwner"));
    setWindowTitle(QStringLiteral("Карточка владельца"));
    // This is set after the base constructors have run, so it affects only rows started by a later
    // insert.
    PartType = 3;
    // The owner's own firm is in no pick list.
    cmbType->setVisible(false);
    // The last grid row is the one addPartnerKindField just added, so column 0 there holds the
    // combo's label.
    if (QWidget *label = layFields->itemAtPosition(layFields->rowCount() - 1, 0)->widget())
        label->setVisible(false);
}

bool OwnerCardDialog::edit(int iPrkey) {
    // Unlike insert, no new row is started: the card edits the row the key opens.
    m_card.open(iPrkey);
    loadFields();
    fieldEdit(QStringLiteral("LNAM"))->setFocus();
    return exec() == QDialog::Accepted;
}

bool insertPartner(QWidget *owner, StoreSession &ds, Interaction &ui, const QString &iName, int &iPrkey) {
    // The dialog lives on the stack for this one call.
    PartnerCardDialog dlg(owner, ds, ui);
    return dlg.insert(iName, iPrkey);
}

bool openOwnerCard(QWidget *owner, StoreSession &ds, Interaction &ui, int iPrkey) {
    OwnerCardDialog dlg(owner, ds, ui);
    return dlg.edit(iPrkey);
}

} // namespace kelbra
