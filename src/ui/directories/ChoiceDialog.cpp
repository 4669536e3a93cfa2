/*
 * Offers a list of strings as radio buttons in a frameless modal dialog and returns the chosen
 * index. sel builds a fresh dialog on each call. The button ids in grpButtons equal the list
 * indexes, the preselected index is checked and focused, and the dialog is sized from the text
 * widths. Enter on a radio button confirms, just as OK does.
 */
#include "directories/ChoiceDialog.h"
#include "util/DialogKeys.h"

#include <QButtonGroup>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QPushButton>
#include <QRadioButton>
#include <QVBoxLayout>

namespace kelbra {

ChoiceDialog::ChoiceDialog(QWidget *owner) : OwnedDialog(owner) {
    setObjectName(QStringLiteral("frmRadioGroupSelect"));
    setWindowFlags(windowFlags() | Qt::FramelessWindowHint);
    auto *lay = new QVBoxLayout(this);
    choiceGroup = new QGroupBox(this);
    choiceGroup->setObjectName(QStringLiteral("rdgrpSelect"));
    // The layout is set on the group box and reached later through choiceGroup->layout().
    new QVBoxLayout(choiceGroup);
    grpButtons = new QButtonGroup(this);
    lay->addWidget(choiceGroup, 1);
    auto *buttons = new QHBoxLayout;
    makeOkCancel(this, btnOK, btnCancel);
    buttons->addStretch(1);
    buttons->addWidget(btnOK);
    buttons->addWidget(btnCancel);
    lay->addLayout(buttons);
    connect(btnOK, &QPushButton::clicked, this, &QDialog::accept);
    connect(btnCancel, &QPushButton::clicked, this, &QDialog::reject);
}

bool ChoiceDialog::eventFilter(QObject *o, QEvent *e) {
    if (e->type() == QEvent::KeyPress) {
        const int key = static_cast<QKeyEvent *>(e)->key();
        // qobject_cast yields null for anything but a radio button, and Items never holds null, so
        // only the offered buttons confirm on Enter.
        if ((key == Qt::Key_Return || key == Qt::Key_Enter) &&
            Items.contains(qobject_cast<QRadioButton *>(o))) {
            accept();
            return true;
        }
    }
    return OwnedDialog::eventFilter(o, e);
}

bool ChoiceDialog::sel(QWidget *AOwner, const QString &Capt, int &ItemId, const QStringList &ItemList) {
    ChoiceDialog dlg(AOwner);
    dlg.choiceGroup->setTitle(Capt);
    const QFontMetrics fm = dlg.fontMetrics();
    int widest = fm.horizontalAdvance(Capt);
    for (int i = 0; i < ItemList.size(); ++i) {
        auto *rb = new QRadioButton(ItemList[i], dlg.choiceGroup);
        rb->setObjectName(QStringLiteral("rb%1").arg(i));
        dlg.choiceGroup->layout()->addWidget(rb);
        // The id equals the list index, so checkedId maps straight back to ItemList.
        dlg.grpButtons->addButton(rb, i);
        rb->installEventFilter(&dlg);
        dlg.Items << rb;
        widest = qMax(widest, fm.horizontalAdvance(ItemList[i]));
    }
    // An index out of range preselects nothing.
    if (ItemId >= 0 && ItemId < dlg.Items.size()) {
        dlg.Items[ItemId]->setChecked(true);
        dlg.Items[ItemId]->setFocus();
    }
    // The text sizes leave the radio marks and frames a margin of 50 pixels; the layout may
    // still ask for more where the style needs it.
    const int height = int(ItemList.size()) * fm.height() + dlg.btnOK->sizeHint().height() + 50;
    // Example: three items with a font height of 16 and an OK button 24 high give a height of 3·16
    // + 24 + 50 = 122 pixels.
    dlg.resize(QSize(widest + 50, height).expandedTo(dlg.minimumSizeHint()));
    if (dlg.exec() != QDialog::Accepted)
        return false;
    // checkedId is -1 when no button is checked; ItemId then keeps its given value, although the
    // dialog still returns true.
    const int chosen = dlg.grpButtons->checkedId();
    if (chosen >= 0)
        ItemId = chosen;
    return true;
}

} // namespace kelbra
