/*
 * A fixed-size dialog with two calendar date pickers and OK/Cancel, used to edit a Period's SDAT
 * and EDAT. selectPeriod fills the pickers from the period, runs the dialog modally and writes
 * back only on OK. classSelectPeriod builds the dialog on the stack, sets its caption and returns
 * the result of selectPeriod.
 */
#include "documents/PeriodDialog.h"

#include "util/DialogKeys.h"

#include <QDateEdit>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

namespace kelbra {

PeriodDialog::PeriodDialog(QWidget *owner) : OwnedDialog(owner) {
    setObjectName(QStringLiteral("frmSelectPeriod"));
    auto *lay = new QVBoxLayout(this);
    auto *grp = new QGroupBox(QStringLiteral("Период поиска"), this);
    auto *gl = new QGridLayout(grp);
    // Both pickers share the dd.MM.yyyy format, the calendar popup and Enter moving focus to the
    // next field.
    auto picker = [&](const QString &name) {
        auto *e = new QDateEdit(grp);
        e->setObjectName(name);
        e->setDisplayFormat(QStringLiteral("dd.MM.yyyy"));
        e->setCalendarPopup(true);
        enterMovesFocus(e);
        return e;
    };
    gl->addWidget(new QLabel(QStringLiteral("с"), grp), 0, 0);
    edtStart = picker(QStringLiteral("edtStart"));
    gl->addWidget(edtStart, 0, 1);
    gl->addWidget(new QLabel(QStringLiteral("по"), grp), 0, 2);
    edtEnd = picker(QStringLiteral("edtEnd"));
    gl->addWidget(edtEnd, 0, 3);
    lay->addWidget(grp);
    auto *bl = new QHBoxLayout;
    makeOkCancel(this, btnOK, btnCancel);
    bl->addStretch(1);
    bl->addWidget(btnOK);
    bl->addWidget(btnCancel);
    lay->addLayout(bl);
    connect(btnOK, &QPushButton::clicked, this, &QDialog::accept);
    connect(btnCancel, &QPushButton::clicked, this, &QDialog::reject);
    // The size is fixed to the laid-out hint, so the dialog cannot be resized.
    setFixedSize(sizeHint());
}

bool PeriodDialog::selectPeriod(Period &period) {
    edtStart->setDate(period.SDAT.date());
    edtEnd->setDate(period.EDAT.date());
    if (exec() != QDialog::Accepted)
        return false;
    // The time of day is dropped: an SDAT of 15.03.2024 14:30, left unchanged, comes back as
    // 15.03.2024 00:00.
    period.SDAT = QDateTime(edtStart->date(), QTime(0, 0));
    period.EDAT = QDateTime(edtEnd->date(), QTime(0, 0));
    return true;
}

bool PeriodDialog::classSelectPeriod(QWidget *owner, const QString &caption, Period &period) {
    PeriodDialog dlg(owner);
    dlg.setWindowTitle(caption);
    return dlg.selectPeriod(period);
}

} // namespace kelbra
