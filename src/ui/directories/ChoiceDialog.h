#pragma once
// A compact borderless pop-up offering a few named choices.
#include "shell/Pane.h"

#include <QVector>

class QButtonGroup;
class QGroupBox;
class QPushButton;
class QRadioButton;

namespace kelbra {

class ChoiceDialog : public OwnedDialog {
    Q_OBJECT
public:
    explicit ChoiceDialog(QWidget *owner);

    QGroupBox *choiceGroup;
    QButtonGroup *grpButtons;
    QVector<QRadioButton *> Items;
    QPushButton *btnOK, *btnCancel;

    // Offers `ItemList` under the title `Capt` with `ItemId` preselected; true when confirmed,
    // and `ItemId` is then the chosen index.
    static bool sel(QWidget *AOwner, const QString &Capt, int &ItemId, const QStringList &ItemList);

protected:
    bool eventFilter(QObject *o, QEvent *e) override;
};

} // namespace kelbra
