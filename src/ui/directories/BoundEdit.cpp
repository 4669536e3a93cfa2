/*
 * Builds the rows of a card's field grid, each call adding a label in column 0 and a widget in
 * column 1 of the grid's next row. A line edit is tied to a dataset field by a textEdited handler
 * that writes only while the dataset is in Edit or Insert state. fitBoundEdit later narrows the
 * edit's length to the column's width. The partner kind row is a combo whose item data is the
 * PartnerKind value.
 */
#include "directories/BoundEdit.h"

#include "directories/Directories.h"

#include <QComboBox>
#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>

namespace kelbra {

QLineEdit *addBoundEdit(QWidget *panel, QGridLayout *layout, QObject *keyFilter, db::Dataset &ds,
                        const QString &caption, const QString &field, int maxLength, bool required) {
    const int row = layout->rowCount();
    auto *label = new QLabel(caption, panel);
    if (required)
        label->setStyleSheet(QStringLiteral("color: maroon"));
    auto *edit = new QLineEdit(panel);
    // "ETC:INN" names its edit edtINN.
    edit->setObjectName(QStringLiteral("edt") + field.section(QLatin1Char(':'), -1));
    // A length of zero or less leaves Qt's default limit.
    if (maxLength > 0)
        edit->setMaxLength(maxLength);
    label->setBuddy(edit);
    layout->addWidget(label, row, 0);
    layout->addWidget(edit, row, 1);
    // The key filter also receives the edit's keys, which is how the owner moves Enter on to the
    // next field.
    edit->installEventFilter(keyFilter);
    // textEdited fires only for typing, not for setText, so loading a card into the edit writes
    // nothing back. The handler holds `ds` by reference, so the dataset must outlive the edit; the
    // connection ends with keyFilter.
    QObject::connect(edit, &QLineEdit::textEdited, keyFilter, [&ds, field](const QString &text) {
        if (ds.state() == db::DatasetState::Edit || ds.state() == db::DatasetState::Insert)
            setCardFieldText(ds, field, text);
    });
    return edit;
}

void fitBoundEdit(QLineEdit *edit, const db::Dataset &ds, const QString &field) {
    // Only a positive width that differs from the current limit is applied.
    if (const int width = textFieldWidth(ds, field); width > 0 && edit->maxLength() != width)
        edit->setMaxLength(width);
}

QComboBox *addPartnerKindField(QWidget *panel, QGridLayout *fields) {
    const int row = fields->rowCount();
    auto *label = new QLabel(QStringLiteral("Тип партнёра"), panel);
    auto *box = new QComboBox(panel);
    box->setObjectName(QStringLiteral("cmbPartnerType"));
    // The item data is the kind's integer value, which the cards look up with findData.
    for (PartnerKind k : {PartnerKind::Supplier, PartnerKind::Buyer, PartnerKind::Both})
        box->addItem(partnerKindText(k), int(k));
    label->setBuddy(box);
    fields->addWidget(label, row, 0);
    fields->addWidget(box, row, 1);
    return box;
}

} // namespace kelbra
