/*
 * Imports a customer's spreadsheet into the open request. run asks for a spreadsheet program,
 * shows the window and has a file chosen and opened for viewing. It then takes the request's
 * customer, or has one picked and written into the request, and loads that customer's saved
 * columns into the grid. The import button is enabled only when flgFile and flgFirm are both set.
 * btnOkClick closes the viewed copy, calls importRequestLines with the grid's mapping and hands
 * the new line keys to the editor before closing; while it runs, m_importing disables the controls
 * and blocks closing, because progress updates let pending events run.
 */
#include "documents/RequestImportWindow.h"

#include "directories/PartnersPane.h"
#include "documents/DocumentUseCases.h"
#include "documents/RequestEditorWindow.h"
#include "prices/PriceImport.h"
#include "shell/MainWindowBase.h"
#include "spreadsheet/SheetViewerWindow.h"
#include "store/StoreSession.h"
#include "store/StoredKeys.h"
#include "util/DialogKeys.h"
#include "util/ErrorText.h"
#include "util/ImportCounter.h"
#include "util/Interaction.h"

#include <QAbstractItemDelegate>
#include <QApplication>
#include <QCloseEvent>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QSettings>
#include <QTableWidget>
#include <QTime>
#include <QTimer>
#include <QVBoxLayout>

namespace kelbra {

RequestImportWindow::RequestImportWindow(MainWindowBase *main, StoreSession &ds, Interaction &ui,
                                         RequestEditorWindow *owner)
    : QWidget(owner, Qt::Window), frmOper(owner), m_main(main), m_ds(ds), m_ui(ui) {
    setObjectName(QStringLiteral("frmImportInOrder"));
    // Closing frees the window, so close() ends a run for good.
    setAttribute(Qt::WA_DeleteOnClose);
    setWindowTitle(QStringLiteral("Импортирование"));
    resize(520, 300);
    auto *lay = new QVBoxLayout(this);

    pnlMapping = new QWidget(this);
    pnlMapping->setObjectName(QStringLiteral("pnlMapping"));
    auto *ml = new QVBoxLayout(pnlMapping);
    ml->setContentsMargins(0, 0, 0, 0);
    const QStringList &captions = requestMappingCaptions();
    mappingGrid = new QTableWidget(int(captions.size()), 2, pnlMapping);
    mappingGrid->setObjectName(QStringLiteral("SetIni"));
    mappingGrid->horizontalHeader()->hide();
    mappingGrid->verticalHeader()->hide();
    mappingGrid->horizontalHeader()->setDefaultSectionSize(40);
    mappingGrid->setColumnWidth(0, 180);
    mappingGrid->setColumnWidth(1, 80);
    for (int r = 0; r < captions.size(); ++r) {
        auto *caption = new QTableWidgetItem(captions[r]);
        caption->setFlags(Qt::ItemIsEnabled);
        caption->setBackground(palette().color(QPalette::Button));
        mappingGrid->setItem(r, 0, caption);
        // Row 0 is a header row showing "Столбец" over the value column and cannot be edited;
        // every other row takes a column designator, with its hint as tooltip.
        auto *value = new QTableWidgetItem(r == 0 ? QStringLiteral("Столбец") : QString());
        if (r == 0) {
            value->setFlags(Qt::ItemIsEnabled);
            value->setBackground(palette().color(QPalette::Button));
        } else {
            value->setToolTip(columnDesignatorHint());
        }
        mappingGrid->setItem(r, 1, value);
    }
    // The Enter handling in eventFilter works only through this filter.
    mappingGrid->installEventFilter(this);
    ml->addWidget(mappingGrid);
    lay->addWidget(pnlMapping, 1);

    pnlProgress = new QWidget(this);
    pnlProgress->setObjectName(QStringLiteral("pnlProgress"));
    auto *pl = new QHBoxLayout(pnlProgress);
    pl->setContentsMargins(0, 0, 0, 0);
    progressBar = new QProgressBar(pnlProgress);
    pl->addWidget(progressBar, 1);
    lblCounter = new QLabel(pnlProgress);
    lblCounter->setObjectName(QStringLiteral("lblCounter"));
    pl->addWidget(lblCounter);
    lblTime = new QLabel(pnlProgress);
    lblTime->setObjectName(QStringLiteral("lblTime"));
    pl->addWidget(lblTime);
    lay->addWidget(pnlProgress);

    auto *bottom = new QHBoxLayout;
    btnOk = new QPushButton(QStringLiteral("Импортировать"), this);
    btnOk->setObjectName(QStringLiteral("btnOk"));
    btnCancel = new QPushButton(QStringLiteral("Выход"), this);
    btnCancel->setObjectName(QStringLiteral("btnCancel"));
    bottom->addStretch(1);
    bottom->addWidget(btnOk);
    bottom->addWidget(btnCancel);
    lay->addLayout(bottom);
    connect(btnOk, &QPushButton::clicked, this, &RequestImportWindow::btnOkClick);
    connect(btnCancel, &QPushButton::clicked, this, &QWidget::close);

    tmrTime = new QTimer(this);
    // Ticks once a second while an import runs, refreshing the elapsed time label.
    tmrTime->setInterval(1000);
    connect(tmrTime, &QTimer::timeout, this, &RequestImportWindow::showElapsed);
}

RequestImportWindow::~RequestImportWindow() = default;

void RequestImportWindow::run() {
    resetScreen();
    // Without a chosen program the window has not been shown yet, so it is freed through
    // deleteLater instead of being closed.
    if (!selectSpreadsheetProgram(m_ui, this, importProgramQuestion(), MicrosoftExcel, OpenOfficeCalc)) {
        deleteLater();
        return;
    }
    show();
    // chooseFiles closes the window itself when the file choice is cancelled.
    if (chooseFiles())
        openFirstFile();
}

// Puts the screen back to its first state: no file, no customer, progress and mapping hidden, and
// the import button off until both flags are set again.
void RequestImportWindow::resetScreen() {
    InitDir.clear();
    NameFirm.clear();
    ExcelFile.clear();
    ListFiles.clear();
    pnlProgress->hide();
    iRealRow = 0;
    showProgress(0);
    lblTime->setText(QTime(0, 0).toString(QStringLiteral("hh:mm:ss")));
    if (m_main)
        m_main->showMaximized();
    btnOk->setEnabled(false);
    flgFile = false;
    flgFirm = false;
    btnCancel->setFocus();
    pnlMapping->hide();
}

bool RequestImportWindow::chooseFiles() {
    const QString filter = supplierFilesFilter(bool(MicrosoftExcel));
    QSettings &ini = m_ds.iniFile();
    const QString start = InitDir.isEmpty() ? ini.value(key::PriceFolder).toString() : InitDir;
    const QStringList files = m_ui.chooseFiles(QStringLiteral("Выберите файл таблицы"), start, filter, true);
    if (files.isEmpty()) {
        close();
        return false;
    }
    // Only the first file is read; the others chosen with it are left.
    ListFiles = files;
    ExcelFile = files.first();
    // The folder of the first file is kept in the ini file as the starting folder of the next
    // choice.
    InitDir = QFileInfo(ExcelFile).absolutePath();
    ini.setValue(key::PriceFolder, InitDir);
    ini.sync();
    updateImportCaption();
    return true;
}

// Returns an empty string on success, otherwise the reason, falling back to "файл не читается"
// when the driver gives none; a driver exception becomes its error text.
QString RequestImportWindow::openFile() {
    SpreadsheetDriver *driver = chosenDriver(MicrosoftExcel.get(), OpenOfficeCalc.get());
    if (!driver)
        return QStringLiteral("не выбрана программа для импортирования");
    QString why;
    try {
        if (openForReadingAsking(*driver, ExcelFile, m_ui, why, m_passwordCancelled))
            return QString();
    } catch (const std::exception &e) {
        return errorText(e);
    }
    return why.isEmpty() ? QStringLiteral("файл не читается") : why;
}

void RequestImportWindow::openFirstFile() {
    const SheetViewerWindows::OpenedFrom here(this); // the file's preview opens beside this window
    // Loops until a file opens. A failure not caused by a cancelled password may be offered to
    // Calc, and a Calc retry that also fails is reported here. After any failure the file dialog
    // comes again, and cancelling it leaves the method with the window already closed by
    // chooseFiles.
    for (;;) {
        // Reset on each try, so that only this attempt's cancelled password skips the Calc offer.
        m_passwordCancelled = false;
        QString why = openFile();
        if (why.isEmpty())
            break;
        // Cancelling a file's password leaves that file without another message.
        if (!m_passwordCancelled &&
            offerCalcInstead(m_ui, this, ExcelFile, why, MicrosoftExcel, OpenOfficeCalc)) {
            why = openFile();
            if (why.isEmpty())
                break;
            m_ui.error(QStringLiteral("Не удается открыть файл \"%1\":\r%2")
                           .arg(QFileInfo(ExcelFile).fileName(), why));
        }
        if (!chooseFiles())
            return;
    }
    // Shown, so that the columns can be read off while they are typed in.
    try {
        if (MicrosoftExcel)
            MicrosoftExcel->setVisible(true);
        else if (OpenOfficeCalc)
            OpenOfficeCalc->setVisible(true);
    } catch (const std::exception &) {
        // a document that cannot be shown is still read by the import
    }
    flgFile = true;
    updateImportButton();
    // The customer step comes only after a file has opened, so flgFirm never becomes true without
    // flgFile.
    chooseCustomer();
}

void RequestImportWindow::chooseCustomer() {
    // The editor may be gone (frmOper is a QPointer) or have no document; the customer step then
    // stays undone and the import button stays off.
    if (!frmOper || !frmOper->document())
        return;
    int key = frmOper->document()->partner();
    try {
        // Partner 0 means the request has no customer yet: a buyer is picked and written into the
        // request, and cancelling the pick leaves flgFirm unset and the mapping hidden.
        if (key == 0) {
            int picked = 0;
            if (!selectPartner(m_main, m_ds, m_ui, picked, PartnerRole::Buyer))
                return;
            key = picked;
            frmOper->setImportPartner(key);
        }
        CodeFirm = key;
        // The LNAM field of the PARTS record keyed by CodeFirm gives the name shown in the window
        // title.
        NameFirm = m_ds.getTableFieldValueAsString(QStringLiteral("PARTS"), QStringLiteral("LNAM"), CodeFirm);
        updateImportCaption();
        loadMapping();
    } catch (const std::exception &e) {
        m_ui.error(errorText(e));
        return;
    }
    flgFirm = true;
    updateImportButton();
    pnlMapping->show();
}

// The saved mapping for CodeFirm fills the value cells; its prognosisRow is passed with each count
// to showImportCounter.
void RequestImportWindow::loadMapping() {
    const RequestMapping m = loadRequestMapping(m_ds, CodeFirm);
    mappingGrid->item(rmName, 1)->setText(m.name);
    mappingGrid->item(rmProducer, 1)->setText(m.producer);
    mappingGrid->item(rmQuantity, 1)->setText(m.quantity);
    iPrognosisRow = m.prognosisRow;
}

RequestMapping RequestImportWindow::gridMapping() const {
    RequestMapping m;
    // A missing item reads as empty, leaving checkRequestMapping to judge it.
    auto cell = [this](int row) {
        const QTableWidgetItem *it = mappingGrid->item(row, 1);
        return it ? it->text() : QString();
    };
    m.name = cell(rmName);
    m.producer = cell(rmProducer);
    m.quantity = cell(rmQuantity);
    m.prognosisRow = iPrognosisRow;
    return m;
}

void RequestImportWindow::updateImportButton() {
    btnOk->setEnabled(flgFile && flgFirm);
    if (btnOk->isEnabled())
        btnOk->setFocus();
}

// Example: customer "A" and file "/x/b.xls" give "A --> Файл: b.xls"; with no customer the title
// is "Файл: b.xls".
void RequestImportWindow::updateImportCaption() {
    QString caption = NameFirm;
    if (!caption.isEmpty())
        caption += QStringLiteral(" --> ");
    if (!ExcelFile.isEmpty())
        caption += QStringLiteral("Файл: ") + QFileInfo(ExcelFile).fileName();
    setWindowTitle(caption);
}

// Hides and closes whichever driver has a loaded document, the built-in one first when both exist.
// Exceptions are swallowed so that closing and the import can go on.
void RequestImportWindow::closeShownDocument() {
    try {
        if (MicrosoftExcel) {
            if (MicrosoftExcel->docLoaded()) {
                MicrosoftExcel->setVisible(false);
                MicrosoftExcel->closeDocument(false);
            }
        } else if (OpenOfficeCalc && OpenOfficeCalc->docLoaded()) {
            OpenOfficeCalc->setVisible(false);
            OpenOfficeCalc->closeDocument(true);
        }
    } catch (const std::exception &) {
        // a document that will not close is left to the driver's disconnect
    }
}

void RequestImportWindow::btnOkClick() {
    // The flags repeat the button's own condition; m_importing stops a second entry from the
    // events that the progress display lets run.
    if (!flgFile || !flgFirm || m_importing)
        return;
    // A column still being typed counts as typed.
    if (QWidget *fw = QApplication::focusWidget(); fw && mappingGrid->viewport()->isAncestorOf(fw)) {
        // commitData and closeEditor are protected slots of the view, so they are reached through
        // the meta-object system.
        QMetaObject::invokeMethod(mappingGrid, "commitData", Q_ARG(QWidget *, fw));
        QMetaObject::invokeMethod(mappingGrid, "closeEditor", Q_ARG(QWidget *, fw),
                                  Q_ARG(QAbstractItemDelegate::EndEditHint, QAbstractItemDelegate::NoHint));
    }
    if (!frmOper || !frmOper->document()) {
        m_ui.error(QStringLiteral("Заявка закрыта: строки некуда импортировать."));
        return;
    }
    const RequestMapping m = gridMapping();
    try {
        // A bad mapping is reported before anything is closed or started, so the viewed document
        // stays open.
        checkRequestMapping(m);
    } catch (const std::exception &e) {
        m_ui.error(errorText(e));
        return;
    }
    // The reading opens the file itself: the copy on show is put away first.
    closeShownDocument();
    tTimeStartLoad.start();
    iRealRow = 0;
    showProgress(0);
    pnlProgress->show();
    showElapsed();
    tmrTime->start();
    // The progress lets the window's events run: nothing may start a second import or change
    // the columns under the running one.
    pnlMapping->setEnabled(false);
    btnOk->setEnabled(false);
    btnCancel->setEnabled(false);
    m_importing = true;
    RequestImportResult result;
    QString failure;
    try {
        result = importRequestLines(*frmOper->document(), CodeFirm, m, ExcelFile,
                                    *chosenDriver(MicrosoftExcel.get(), OpenOfficeCalc.get()),
                                    [this](int counter) { showProgress(counter); });
    } catch (const std::exception &e) {
        failure = errorText(e);
    }
    // Everything from here runs whether or not the import threw, so the controls come back in both
    // cases.
    m_importing = false;
    tmrTime->stop();
    showElapsed();
    pnlMapping->setEnabled(true);
    btnCancel->setEnabled(true);
    updateImportButton();
    if (!failure.isEmpty()) {
        // The request and the customer's columns are as they were: the screen stays, for a
        // corrected column or another try.
        pnlProgress->hide();
        m_ui.error(failure);
        return;
    }
    // The number of rows examined becomes the prognosis; the editor then shows the new lines and
    // the window closes.
    iPrognosisRow = result.examined;
    if (frmOper)
        frmOper->linesImported(result.lineKeys);
    close();
}

void RequestImportWindow::showProgress(int counter) {
    iRealRow = counter;
    showImportCounter(*lblCounter, *progressBar, counter, iPrognosisRow, m_importing);
    // Events run only during an import, between counted rows; this is why the controls are
    // disabled and closeEvent refuses to close.
    if (m_importing)
        QApplication::processEvents();
}

void RequestImportWindow::showElapsed() {
    lblTime->setText(importElapsedText(tTimeStartLoad));
}

bool RequestImportWindow::eventFilter(QObject *o, QEvent *e) {
    // Enter in the grid moves on to the next column cell, then to "Импортировать".
    if (o == mappingGrid && e->type() == QEvent::KeyPress) {
        auto *k = static_cast<QKeyEvent *>(e);
        // (While a cell is typed in, the keys go to its editor, not here.)
        if ((k->key() == Qt::Key_Return || k->key() == Qt::Key_Enter) && k->modifiers() == Qt::NoModifier) {
            // Rows from 1 up to the one before rmQuantity move one row down. The quantity row and
            // row 0 hand the focus to the import button if it is enabled. The key is consumed in
            // every case.
            const int row = mappingGrid->currentRow();
            if (row >= 1 && row < rmQuantity)
                mappingGrid->setCurrentCell(row + 1, 1);
            else if (btnOk->isEnabled())
                btnOk->setFocus();
            return true;
        }
    }
    return QWidget::eventFilter(o, e);
}

void RequestImportWindow::closeEvent(QCloseEvent *e) {
    // Refused while importing, because the drivers are in use inside importRequestLines.
    if (m_importing) {
        e->ignore();
        return;
    }
    tmrTime->stop();
    // The viewed document is closed before the drivers disconnect, and the drivers are destroyed
    // after that; the editor, if it is still open, gets the focus back.
    closeShownDocument();
    if (m_main)
        m_main->showMaximized();
    try {
        if (MicrosoftExcel)
            MicrosoftExcel->disconnect();
        if (OpenOfficeCalc)
            OpenOfficeCalc->disconnect();
    } catch (const std::exception &) {
    }
    MicrosoftExcel.reset();
    OpenOfficeCalc.reset();
    if (frmOper) {
        frmOper->raise();
        frmOper->activateWindow();
    }
    QWidget::closeEvent(e);
}

} // namespace kelbra
