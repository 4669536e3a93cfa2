#include "reports/PrintChoiceDialog.h"

#include "util/DialogKeys.h"

#include <QCheckBox>
#include <QGroupBox>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QPushButton>
#include <QScreen>
#include <QVBoxLayout>

namespace kelbra {

PrintChoiceDialog::PrintChoiceDialog(QWidget *owner) : OwnedDialog(owner) {
    setObjectName(QStringLiteral("frmSelectPrintType"));
    setWindowTitle(QStringLiteral("Выберите режим печати"));
    auto *lay = new QVBoxLayout(this);
    chkPrintNoPreview = new QCheckBox(QStringLiteral("Печать без предварительного просмотра"), this);
    chkPrintNoPreview->setObjectName(QStringLiteral("chkPrintNoPreview"));
    chkPrintNoPreview->setChecked(true);
    enterMovesFocus(chkPrintNoPreview);
    chkPrintNoPreview->installEventFilter(this);
    lay->addWidget(chkPrintNoPreview);
    grpPrintForms = new QGroupBox(QStringLiteral(" Перечень печатных форм "), this);
    grpPrintForms->setObjectName(QStringLiteral("grpPrintForms"));
    grpPrintForms->setVisible(false); // the empty list takes no room
    lay->addWidget(grpPrintForms);
    auto *bl = new QHBoxLayout;
    btnPrint = new QPushButton(QStringLiteral("Печать"), this);
    btnPrint->setObjectName(QStringLiteral("btnPrint"));
    btnCancel = new QPushButton(QStringLiteral("Отмена"), this);
    btnCancel->setObjectName(QStringLiteral("btnCancel"));
    bl->addStretch(1);
    bl->addWidget(btnPrint);
    bl->addWidget(btnCancel);
    lay->addLayout(bl);
    connect(btnPrint, &QPushButton::clicked, this, &PrintChoiceDialog::printClick);
    connect(btnCancel, &QPushButton::clicked, this, &QDialog::reject);
    resize(qMax(sizeHint().width(), 320), 145);
}

bool PrintChoiceDialog::printAtOnce() const {
    return chkPrintNoPreview->isChecked();
}

void PrintChoiceDialog::confirmPrint() {
    chkPrintNoPreview->setChecked(true);
    if (const QScreen *screen = QGuiApplication::primaryScreen()) {
        QRect r = geometry();
        r.moveCenter(screen->availableGeometry().center());
        move(r.topLeft());
    }
    chkPrintNoPreview->setFocus();
    exec();
}

void PrintChoiceDialog::printClick() {
    // With no print forms listed the dialog stays open for another printout.
    if (printProc)
        printProc(*this);
}

bool PrintChoiceDialog::eventFilter(QObject *o, QEvent *e) {
    // Down moves on when it is released: the button's own handling of the press (which moves
    // the focus as well) is kept out, so that one press moves exactly once.
    if (o == chkPrintNoPreview && (e->type() == QEvent::KeyPress || e->type() == QEvent::KeyRelease) &&
        static_cast<QKeyEvent *>(e)->key() == Qt::Key_Down) {
        if (e->type() == QEvent::KeyRelease && chkPrintNoPreview->hasFocus())
            focusNextChild();
        return true;
    }
    return OwnedDialog::eventFilter(o, e);
}

} // namespace kelbra
