/*
 * Builds the print dialog. The combo box lists the printers, each with its name as the item's
 * data, and ends with the PDF entry, whose data is empty, so an empty current data is what toPdf
 * and printerName go by. The starting choice is the remembered one, then the default printer, then
 * the first entry. Each "Печать" runs the caller's printProc; only a successful run stores the
 * choice and, unless "print again" is ticked, closes the dialog. setForms can rebuild the form
 * radio buttons at any time before exec.
 */
#include "reports/PrintChoiceDialog.h"

#include "store/StoredKeys.h"
#include "util/DialogKeys.h"

#include <QButtonGroup>
#include <QCheckBox>
#include <QComboBox>
#include <QFormLayout>
#include <QGroupBox>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QPrinterInfo>
#include <QPushButton>
#include <QRadioButton>
#include <QScreen>
#include <QSettings>
#include <QVBoxLayout>

namespace kelbra {

PrinterChoices PrinterChoices::system() {
    PrinterChoices c;
    c.names = QPrinterInfo::availablePrinterNames();
    c.defaultName = QPrinterInfo::defaultPrinterName();
    return c;
}

QString PrintChoiceDialog::pdfEntryText() {
    return QStringLiteral("PDF файл…");
}

QString PrintChoiceDialog::pdfStoredValue() {
    return QStringLiteral("PDF");
}

QString PrintChoiceDialog::printerKey() {
    return key::PrintPrinter;
}

PrintChoiceDialog::PrintChoiceDialog(QWidget *owner, QSettings *ini, const PrinterChoices &printers)
    : OwnedDialog(owner), m_ini(ini), m_forms(new QButtonGroup(this)) {
    setObjectName(QStringLiteral("frmSelectPrintType"));
    setWindowTitle(QStringLiteral("Выберите режим печати"));
    auto *lay = new QVBoxLayout(this);
    auto *form = new QFormLayout;
    cmbPrinter = new QComboBox(this);
    cmbPrinter->setObjectName(QStringLiteral("cmbPrinter"));
    // The printer's name is the item's data; the PDF entry has none.
    for (const QString &name : printers.names)
        if (!name.isEmpty())
            cmbPrinter->addItem(name, name);
    // Always the last entry; with no printers it is the only entry, index 0.
    cmbPrinter->addItem(pdfEntryText(), QString());
    // The remembered choice while it is still there, else the system's default printer, else the
    // first printer; with no printer at all, the PDF file.
    const QString remembered = m_ini ? m_ini->value(printerKey()).toString() : QString();
    // A remembered "PDF" picks the last entry: with two printers, index 2.
    int current = remembered == pdfStoredValue() ? cmbPrinter->count() - 1 : -1;
    if (current < 0 && !remembered.isEmpty())
        current = cmbPrinter->findData(remembered);
    if (current < 0 && !printers.defaultName.isEmpty())
        current = cmbPrinter->findData(printers.defaultName);
    // With no match at all, index 0: the first printer, or the PDF entry when there is none.
    cmbPrinter->setCurrentIndex(current >= 0 ? current : 0);
    form->addRow(QStringLiteral("Принтер:"), cmbPrinter);
    lay->addLayout(form);

    chkPrintNoPreview = new QCheckBox(QStringLiteral("Печать без предварительного просмотра"), this);
    chkPrintNoPreview->setObjectName(QStringLiteral("chkPrintNoPreview"));
    // Ticked at start; confirmPrint ticks it again before each showing.
    chkPrintNoPreview->setChecked(true);
    enterMovesFocus(chkPrintNoPreview);
    chkPrintNoPreview->installEventFilter(this);
    lay->addWidget(chkPrintNoPreview);
    chkPrintAgain = new QCheckBox(QStringLiteral("Печатать ещё раз (не закрывать окно после печати)"), this);
    chkPrintAgain->setObjectName(QStringLiteral("chkPrintAgain"));
    lay->addWidget(chkPrintAgain);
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
    // Enter on the check box moves to "Печать", past the option of printing again.
    setTabOrder(cmbPrinter, chkPrintNoPreview);
    setTabOrder(chkPrintNoPreview, btnPrint);
    setTabOrder(btnPrint, btnCancel);
    setTabOrder(btnCancel, chkPrintAgain);
    connect(btnPrint, &QPushButton::clicked, this, &PrintChoiceDialog::printClick);
    connect(btnCancel, &QPushButton::clicked, this, &QDialog::reject);
    // At least 360 pixels wide, and as tall as the contents need.
    resize(qMax(sizeHint().width(), 360), sizeHint().height());
}

bool PrintChoiceDialog::printAtOnce() const {
    return chkPrintNoPreview->isChecked();
}

bool PrintChoiceDialog::toPdf() const {
    // Only the PDF entry has empty data, since empty printer names are skipped when the list is
    // filled.
    return cmbPrinter->currentData().toString().isEmpty();
}

QString PrintChoiceDialog::printerName() const {
    return cmbPrinter->currentData().toString();
}

void PrintChoiceDialog::setForms(const QStringList &names) {
    // Deleting a button also takes it out of the group; the old layout must go before the box can
    // take a new one.
    for (QAbstractButton *b : m_forms->buttons())
        delete b;
    delete grpPrintForms->layout();
    auto *lay = new QVBoxLayout(grpPrintForms);
    for (int i = 0; i < names.size(); ++i) {
        auto *b = new QRadioButton(names[i], grpPrintForms);
        b->setObjectName(QStringLiteral("rbForm%1").arg(i));
        // The first form is checked, so formIndex starts at 0.
        b->setChecked(i == 0);
        m_forms->addButton(b, i);
        lay->addWidget(b);
    }
    // Shown only with two forms or more; a single form needs no choice.
    grpPrintForms->setVisible(names.size() > 1);
    resize(qMax(sizeHint().width(), 360), sizeHint().height());
}

int PrintChoiceDialog::formIndex() const {
    // checkedId is -1 when there are no buttons, so this gives 0.
    return qMax(0, m_forms->checkedId());
}

void PrintChoiceDialog::confirmPrint() {
    chkPrintNoPreview->setChecked(true);
    // With no primary screen, the dialog keeps its position.
    if (const QScreen *screen = QGuiApplication::primaryScreen()) {
        QRect r = geometry();
        r.moveCenter(screen->availableGeometry().center());
        move(r.topLeft());
    }
    chkPrintNoPreview->setFocus();
    exec();
}

void PrintChoiceDialog::printClick() {
    // Without printProc, "Печать" does nothing; a false result leaves the dialog open and the
    // choice unstored.
    if (!printProc || !printProc(*this))
        return;
    // Remembered once it has been used: a choice only looked at is not.
    if (m_ini) {
        // Stores the PDF marker rather than the empty item data, which would read back as nothing
        // remembered.
        m_ini->setValue(printerKey(), toPdf() ? pdfStoredValue() : printerName());
        m_ini->sync();
    }
    // When ticked, the dialog stays open for another printout.
    if (!chkPrintAgain->isChecked())
        accept();
}

bool PrintChoiceDialog::eventFilter(QObject *o, QEvent *e) {
    // Down moves on when it is released: the button's own handling of the press (which moves
    // the focus as well) is kept out, so that one press moves exactly once.
    if (o == chkPrintNoPreview && (e->type() == QEvent::KeyPress || e->type() == QEvent::KeyRelease) &&
        static_cast<QKeyEvent *>(e)->key() == Qt::Key_Down) {
        // Moves only on release, and only if the check box still has the focus; the press is
        // swallowed.
        if (e->type() == QEvent::KeyRelease && chkPrintNoPreview->hasFocus())
            focusNextChild();
        return true;
    }
    return OwnedDialog::eventFilter(o, e);
}

} // namespace kelbra
