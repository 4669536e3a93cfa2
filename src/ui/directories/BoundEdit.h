#pragma once
// A labelled one-line field of a card, bound to a field of the card's dataset: typing writes
// the field while the row is being edited or inserted (an empty text stores NULL).
#include "db/Dataset.h"

class QComboBox;
class QGridLayout;
class QLineEdit;
class QObject;
class QWidget;

namespace kelbra {

QLineEdit *addBoundEdit(QWidget *panel, QGridLayout *layout, QObject *keyFilter, db::Dataset &ds,
                        const QString &caption, const QString &field, int maxLength, bool required);
// Limits the edit to its column's width as the open dataset describes it, so that nothing longer
// can be typed or pasted; the length given to addBoundEdit stands while the dataset is closed.
void fitBoundEdit(QLineEdit *edit, const db::Dataset &ds, const QString &field);

// The "Тип партнёра" row (поставщик / покупатель / оба) under the fields of `fields`: the
// partners pane and the partner card show the same choice.
QComboBox *addPartnerKindField(QWidget *panel, QGridLayout *fields);

} // namespace kelbra
