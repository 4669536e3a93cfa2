#pragma once
// "Период поиска": the start and end dates of the browse period typed or picked.
#include "documents/BrowsePeriod.h"
#include "shell/Pane.h"

class QDateEdit;
class QPushButton;

namespace kelbra {

class PeriodDialog : public OwnedDialog {
    Q_OBJECT
public:
    explicit PeriodDialog(QWidget *owner);

    QDateEdit *edtStart, *edtEnd;
    QPushButton *btnOK, *btnCancel;

    // The period's dates shown; on "OK" both picked dates (date part only) are written back and
    // true is returned, otherwise `period` stays as it was.
    bool selectPeriod(Period &period);
    // The dialog made, run with `caption` and released.
    static bool classSelectPeriod(QWidget *owner, const QString &caption, Period &period);
};

} // namespace kelbra
