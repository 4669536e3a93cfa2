/*
 * Imports supplier price files one at a time from a queue of files the user picks. Each file is
 * opened in the chosen spreadsheet driver (Excel when present, otherwise Calc), and then the user
 * picks a supplier. The supplier's stored column mapping is shown in a grid that can be edited.
 * The import runs with a live progress display and ends in a confirmation pane; once that pane
 * closes, the screen resets and the next queued file is opened. flgFile and flgFirm together gate
 * the import button. m_importing blocks closing during a run, and m_closing stops any queued or
 * looping work once the window is closing.
 */
#include "prices/ImportWindow.h"
#include "util/DialogKeys.h"

#include "directories/PartnersPane.h"
#include "prices/SupplierPricesPane.h"
#include "shell/MainWindowBase.h"
#include "spreadsheet/SheetViewerWindow.h"
#include "spreadsheet/SpreadsheetProgram.h"
#include "store/StoreSession.h"
#include "store/StoredKeys.h"
#include "util/ErrorText.h"
#include "util/ImportCounter.h"
#include "util/Interaction.h"

#include <QAction>
#include <QApplication>
#include <QCloseEvent>
#include <QFileInfo>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPointer>
#include <QProgressBar>
#include <QPushButton>
#include <QScreen>
#include <QSettings>
#include <QSpinBox>
#include <QTableWidget>
#include <QTextEdit>
#include <QTime>
#include <QTimer>
#include <QVBoxLayout>

namespace kelbra {

// Settings key holding the folder where files were last chosen; chooseFiles reads it and writes it
// back.
QString ImportWindow::priceFolderKey() {
    return key::PriceFolder;
}

// Adapts the import's progress callbacks to this window: it stores the real row count in iRealRow
// before redrawing, and ignores the third argument.
class ImportWindow::Progress : public ImportProgress {
public:
    explicit Progress(ImportWindow &f) : m_f(f) {}
    void showProgress(int real, int prognosis, qint64) override {
        m_f.iRealRow = real;
        m_f.showProgress(real, prognosis);
    }

private:
    ImportWindow &m_f;
};

// The window is top-level even when it has an owner, and closing it deletes it (WA_DeleteOnClose).
// Example: with an available area of 1920x1040 it becomes 1344x832, centred on that area.
ImportWindow::ImportWindow(MainWindowBase *main, StoreSession &ds, Interaction &ui, QWidget *owner)
    : QWidget(owner, Qt::Window), m_main(main), m_ds(ds), m_ui(ui) {
    setObjectName(QStringLiteral("frmImport"));
    setAttribute(Qt::WA_DeleteOnClose);
    setWindowTitle(QStringLiteral("Импортирование"));
    // The mapping grid and the file queue need room: most of the screen, centred.
    if (QScreen *screen = QGuiApplication::primaryScreen()) {
        const QRect room = screen->availableGeometry();
        setGeometry(
            QRect(QPoint(), QSize(room.width() * 7 / 10, room.height() * 4 / 5)).translated(room.topLeft()));
        move(room.center() - rect().center());
    } else {
        resize(760, 520);
    }
    auto *lay = new QVBoxLayout(this);

    auto *top = new QHBoxLayout;
    // Despite its name, this button does not start the import; clicking it pops the command menu
    // up at its top-left corner.
    bitbtnStart = new QPushButton(QStringLiteral("F1-&Справка"), this);
    bitbtnStart->setObjectName(QStringLiteral("bitbtnStart"));
    top->addWidget(bitbtnStart);
    top->addStretch(1);
    lay->addLayout(top);

    pmMenu = new QMenu(this);
    // Adds a menu command with a single-key shortcut, and registers it on the window as well.
    auto item = [this](const QString &name, const QString &text, Qt::Key key) {
        QAction *a = pmMenu->addAction(text);
        a->setObjectName(name);
        a->setShortcut(QKeySequence(key));
        a->setShortcutContext(Qt::WindowShortcut);
        addAction(a); // the shortcut works while the menu is closed
        return a;
    };
    miOpenFile = item(QStringLiteral("miOpenFile"), QStringLiteral("Открыть файл"), Qt::Key_F2);
    miGetFirm = item(QStringLiteral("miGetFirm"), QStringLiteral("Выбрать фирму"), Qt::Key_F3);
    miSetExcelVisible =
        item(QStringLiteral("miSetExcelVisible"), QStringLiteral("Показать файл таблицы"), Qt::Key_F5);
    miSetExcelVisible->setCheckable(true);
    miClearDirectory =
        item(QStringLiteral("miClearVocs"), QStringLiteral("Подчистить справочники"), Qt::Key_F8);
    // Created here, but this file keeps it disabled and hidden.
    miClearDirectory->setEnabled(false);
    miClearDirectory->setVisible(false);
    connect(bitbtnStart, &QPushButton::clicked, this, [this] {
        pmMenu->popup(bitbtnStart->mapToGlobal(QPoint(0, 0)));
        focusNextChild();
    });
    connect(miOpenFile, &QAction::triggered, this, &ImportWindow::miOpenFileClick);
    connect(miGetFirm, &QAction::triggered, this, &ImportWindow::miGetFirmClick);
    connect(miSetExcelVisible, &QAction::triggered, this, &ImportWindow::miSetExcelVisibleClick);

    pnlMapping = new QWidget(this);
    pnlMapping->setObjectName(QStringLiteral("pnlMapping"));
    auto *ml = new QGridLayout(pnlMapping);
    ml->setContentsMargins(0, 0, 0, 0);
    ml->addWidget(new QLabel(QStringLiteral("Кол-во полных страниц в прайс-листе"), pnlMapping), 0, 0);
    // Number of pages, which is the number of mapping columns after the caption column, in the
    // range 1 to 99. Every change rebuilds the grid through countColChange.
    spinColumnCount = new QSpinBox(pnlMapping);
    spinColumnCount->setObjectName(QStringLiteral("CountCol"));
    spinColumnCount->setMinimum(1);
    spinColumnCount->setMaximum(99);
    spinColumnCount->setValue(1);
    ml->addWidget(spinColumnCount, 0, 1);
    ml->addWidget(new QLabel(QStringLiteral("% скидки"), pnlMapping), 0, 2);
    edtDiscountPercent = new QLineEdit(QStringLiteral("0"), pnlMapping);
    edtDiscountPercent->setObjectName(QStringLiteral("edtDiscountPercent"));
    // The window filters this edit's focus-out so the typed percent is validated when the user
    // leaves it.
    edtDiscountPercent->installEventFilter(this);
    enterMovesFocus(edtDiscountPercent);
    ml->addWidget(edtDiscountPercent, 0, 3);
    // One header row plus MappingRowCount mapping rows. The starting two columns (captions plus
    // one page) are resized by countColChange.
    mappingGrid = new QTableWidget(1 + MappingRowCount, 2, pnlMapping);
    mappingGrid->setObjectName(QStringLiteral("SetIni"));
    mappingGrid->horizontalHeader()->hide();
    mappingGrid->verticalHeader()->hide();
    ml->addWidget(mappingGrid, 1, 0, 1, 5);
    ml->setColumnStretch(4, 1);
    lay->addWidget(pnlMapping, 1);
    connect(spinColumnCount, &QSpinBox::valueChanged, this, &ImportWindow::countColChange);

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

    statusLog = new QTextEdit(this);
    statusLog->setObjectName(QStringLiteral("reStatus"));
    statusLog->setReadOnly(true);
    statusLog->setMaximumHeight(70);
    lay->addWidget(statusLog);

    auto *bottom = new QHBoxLayout;
    btnOk = new QPushButton(QStringLiteral("Импортировать"), this);
    btnOk->setObjectName(QStringLiteral("btnOk"));
    bttnPass = new QPushButton(QStringLiteral("Пропустить"), this);
    bttnPass->setObjectName(QStringLiteral("bttnPass"));
    btnCancel = new QPushButton(QStringLiteral("Выход"), this);
    btnCancel->setObjectName(QStringLiteral("btnCancel"));
    bottom->addStretch(1);
    for (QPushButton *b : {btnOk, bttnPass, btnCancel})
        bottom->addWidget(b);
    lay->addLayout(bottom);
    connect(btnOk, &QPushButton::clicked, this, &ImportWindow::btnOkClick);
    connect(bttnPass, &QPushButton::clicked, this, &ImportWindow::bttnPassClick);
    connect(btnCancel, &QPushButton::clicked, this, &QWidget::close);

    // Ticks once a second to redraw the elapsed time; it runs only between the start and end of an
    // import.
    tmrTime = new QTimer(this);
    tmrTime->setInterval(1000);
    connect(tmrTime, &QTimer::timeout, this, &ImportWindow::showElapsed);
    // Fills the captions and cells for the starting page count of 1.
    countColChange();
}

ImportWindow::~ImportWindow() = default;

// Declining the program choice disposes of the window without ever showing it. deleteLater defers
// the deletion to the event loop, so this call returns on a live object.
void ImportWindow::run() {
    resetScreen();
    if (!selectSpreadsheetProgram(m_ui, this, importProgramQuestion(), MicrosoftExcel, OpenOfficeCalc)) {
        deleteLater();
        return;
    }
    show();
    nextFile();
}

// Clears the state of the current file and supplier flags. ListFiles and CodeFirm are kept, so the
// queue survives and the next supplier choice starts from the last supplier. Both flags go false,
// so the import button stays disabled until a file and a supplier are set again.
void ImportWindow::resetScreen() {
    InitDir.clear();
    NameFirm.clear();
    ExcelFile.clear();
    pnlProgress->hide();
    iRealRow = 0;
    showProgress(0, 0);
    lblTime->setText(QTime(0, 0).toString(QStringLiteral("hh:mm:ss")));
    if (m_main)
        m_main->showMaximized();
    statusLog->clear();
    m_statusLines.clear();
    lstBBS.clear();
    setStatusLine(QStringLiteral("DIR"), palette().color(QPalette::WindowText),
                  QStringLiteral("Каталог прайсов: ") + InitDir);
    btnOk->setEnabled(false);
    flgFile = false;
    flgFirm = false;
    miSetExcelVisible->setEnabled(false);
    miSetExcelVisible->setChecked(false);
    btnCancel->setFocus();
    pnlMapping->hide();
    bttnPass->setEnabled(false);
}

// Multi-select dialog. Cancelling closes the window and returns false. Chosen files are appended
// to the queue, and the folder of the first one is saved and synced at once.
bool ImportWindow::chooseFiles() {
    const QString filter = supplierFilesFilter(bool(MicrosoftExcel));
    // InitDir is cleared by every reset; the dialog opens where the user last chose files,
    // in this screen or in an earlier one.
    QSettings &ini = m_ds.iniFile();
    const QString start = InitDir.isEmpty() ? ini.value(priceFolderKey()).toString() : InitDir;
    const QStringList files = m_ui.chooseFiles(QStringLiteral("Выберите файл таблицы"), start, filter, true);
    if (files.isEmpty()) {
        close();
        return false;
    }
    ListFiles << files;
    InitDir = QFileInfo(files.first()).absolutePath();
    ini.setValue(priceFolderKey(), InitDir);
    ini.sync();
    setStatusLine(QStringLiteral("DIR"), palette().color(QPalette::WindowText),
                  QStringLiteral("Каталог прайсов: ") + InitDir);
    QStringList names;
    for (const QString &f : ListFiles)
        names << QFileInfo(f).fileName();
    setStatusLine(QStringLiteral("LIST_FILES"), palette().color(QPalette::WindowText),
                  QStringLiteral("Очередь файлов: ") + names.join(QStringLiteral(",  ")));
    return true;
}

// Normally drops the head of the queue (the file just imported or skipped), opens the dialog only
// when the queue is empty, then opens the new head. Example: with [a,b] after importing a, the
// queue becomes [b] and b opens. From the menu nothing is dropped and showQueue is not reached:
// [a,b] plus a chosen c gives [a,b,c], and a stays current.
void ImportWindow::nextFile(bool fromMenu) {
    if (!fromMenu && !ListFiles.isEmpty())
        ListFiles.removeFirst();
    if (ListFiles.isEmpty() || fromMenu) {
        if (!chooseFiles() || fromMenu)
            return;
    }
    showQueue();
}

void ImportWindow::showQueue() {
    // A file the program cannot open is said at once and left: the next one of the queue, or
    // the file dialog again, never the supplier choice for a file that cannot be imported.
    for (;;) {
        // Skip is offered whenever there is a current file.
        bttnPass->setEnabled(!ListFiles.isEmpty());
        ExcelFile = ListFiles.isEmpty() ? QString() : ListFiles.first();
        updateImportCaption();
        QStringList names;
        for (const QString &f : ListFiles)
            names << QFileInfo(f).fileName();
        setStatusLine(QStringLiteral("LIST_FILES"), palette().color(QPalette::WindowText),
                      QStringLiteral("Очередь файлов: ") + names.join(QStringLiteral(",  ")));
        // Empty queue: nothing is current, and the window waits for a command.
        if (ExcelFile.isEmpty())
            return;
        try {
            // Opened: the file stays current, and openCurrentFile has already started the supplier
            // choice.
            if (openCurrentFile())
                return;
        } catch (const std::exception &e) {
            m_ui.error(errorText(e));
            return;
        }
        // The window was closed while the file was being opened; the queue is left alone.
        if (m_closing)
            return;
        ListFiles.removeFirst();
        // The unopenable file was the last one: ask for files again, and stop if the dialog is
        // cancelled (which also closes the window).
        if (ListFiles.isEmpty() && !chooseFiles())
            return;
    }
}

// Returns an empty string on success and a reason otherwise. The Excel driver is used whenever it
// is set; Calc is tried only without it.
QString ImportWindow::openFile() {
    if (MicrosoftExcel) {
        QString why;
        // A password prompt the user cancels is reported through m_passwordCancelled, which
        // openCurrentFile checks after this call.
        if (openForReadingAsking(*MicrosoftExcel, ExcelFile, m_ui, why, m_passwordCancelled))
            return QString();
        // An empty reason from the driver is replaced by a generic one, so a failure never looks
        // like success.
        return why.isEmpty() ? QStringLiteral("файл не читается") : why;
    }
    if (OpenOfficeCalc) {
        try {
            if (OpenOfficeCalc->openDocument(ExcelFile))
                return QString();
            return QStringLiteral("файл не читается");
        } catch (const std::exception &e) {
            return errorText(e);
        }
    }
    return QStringLiteral("не выбрана программа для импортирования");
}

// Returns true only when the file is open and the supplier step has started. On failure,
// offerCalcInstead may offer the other program; if the user accepts, the opening is retried once,
// and a second failure is reported with the file name.
bool ImportWindow::openCurrentFile() {
    const SheetViewerWindows::OpenedFrom here(this); // the file's preview opens beside this window
    m_passwordCancelled = false;
    QString why = openFile();
    if (m_passwordCancelled)
        return false; // the person stopped at the password: the file is left, nothing to say
    if (!why.isEmpty()) {
        if (!offerCalcInstead(m_ui, this, ExcelFile, why, MicrosoftExcel, OpenOfficeCalc))
            return false;
        why = openFile();
        if (!why.isEmpty()) {
            m_ui.error(QStringLiteral("Не удается открыть файл \"%1\":\r%2")
                           .arg(QFileInfo(ExcelFile).fileName(), why));
            return false;
        }
    }
    // The opened document is shown in whichever driver opened it.
    if (MicrosoftExcel)
        MicrosoftExcel->setVisible(true);
    else if (OpenOfficeCalc)
        OpenOfficeCalc->setVisible(true);
    flgFile = true;
    updateImportButton();
    // With Excel, the visibility command is checked and applied, which also minimizes the main
    // window. With Calc the command is hidden and the main window is minimized directly.
    if (MicrosoftExcel) {
        miSetExcelVisible->setEnabled(true);
        miSetExcelVisible->setVisible(true);
        miSetExcelVisible->setChecked(true);
        miSetExcelVisibleClick();
    } else {
        miSetExcelVisible->setVisible(false);
        if (m_main)
            m_main->showMinimized();
    }
    // Supplier selection follows straight after a successful opening.
    miGetFirmClick();
    return true;
}

void ImportWindow::miOpenFileClick() {
    nextFile(true);
}

// The selection starts from the current CodeFirm. Cancelling leaves the previous supplier, the
// flags and the grid as they were. flgFirm is set only after the mapping has loaded, so the import
// button never enables without a mapping on screen.
void ImportWindow::miGetFirmClick() {
    int key = CodeFirm;
    bool picked = false;
    try {
        picked = selectPartner(m_main, m_ds, m_ui, key, PartnerRole::Supplier);
        if (!picked)
            return;
        CodeFirm = key;
        // The supplier's display name is read from the LNAM field of the PARTS row with this code.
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

// Does nothing unless Excel has a document loaded.
void ImportWindow::miSetExcelVisibleClick() {
    if (!MicrosoftExcel || !MicrosoftExcel->docLoaded())
        return;
    if (miSetExcelVisible->isChecked()) {
        MicrosoftExcel->setVisible(true);
        if (m_main)
            m_main->showMinimized();
    } else {
        MicrosoftExcel->setVisible(false);
    }
}

// Focus moves to the button as soon as it becomes usable.
void ImportWindow::updateImportButton() {
    btnOk->setEnabled(flgFile && flgFirm);
    if (btnOk->isEnabled())
        btnOk->setFocus();
}

// Example: with NameFirm "N" and file "/p/a.xls", the title is the firm label with N, then " -->
// ", then the file label with a.xls. The arrow appears only when a firm name is present.
void ImportWindow::updateImportCaption() {
    QString caption;
    if (!NameFirm.isEmpty())
        caption = QStringLiteral("Фирма: ") + NameFirm;
    if (!caption.isEmpty())
        caption += QStringLiteral(" --> ");
    if (!ExcelFile.isEmpty())
        caption += QStringLiteral("Файл: ") + QFileInfo(ExcelFile).fileName();
    setWindowTitle(caption);
}

// Columns are pages plus one. Row 0 and column 0 are read-only captions. Existing page cells keep
// their text; only missing cells are created, each with a tooltip, and the name row's tooltip gets
// an extra hint. Lowering the count removes columns past n together with their text. Example: n=3
// gives 4 columns headed 1 to 3.
void ImportWindow::countColChange() {
    const int n = spinColumnCount->value();
    mappingGrid->setColumnCount(n + 1);
    auto fixed = [this](int row, int col, const QString &text) {
        auto *it = new QTableWidgetItem(text);
        it->setFlags(Qt::ItemIsEnabled);
        it->setBackground(palette().color(QPalette::Button));
        mappingGrid->setItem(row, col, it);
    };
    fixed(0, 0, QStringLiteral("Страницы"));
    for (int r = 1; r <= MappingRowCount; ++r)
        fixed(r, 0, mappingRowCaptions().value(r));
    for (int p = 1; p <= n; ++p) {
        fixed(0, p, QString::number(p));
        for (int r = 1; r <= MappingRowCount; ++r)
            if (!mappingGrid->item(r, p)) {
                auto *it = new QTableWidgetItem;
                it->setToolTip(r == mrName ? columnDesignatorHint() + QLatin1Char('\n') + nameMappingHint()
                                           : columnDesignatorHint());
                mappingGrid->setItem(r, p, it);
            }
    }
    mappingGrid->setColumnWidth(0, 200);
}

void ImportWindow::loadMapping() {
    const ImportMapping m = kelbra::loadMapping(m_ds, CodeFirm);
    // setValue triggers countColChange only when the value changes; the explicit call below covers
    // an unchanged count.
    spinColumnCount->setValue(m.pageCount());
    countColChange();
    edtDiscountPercent->setText(m.DiscountPercent);
    // The stored percent is the one the import will use unless the edit is changed.
    DiscoutPercent = storedDiscount(m);
    // countColChange has just created the cells for the pages shown, so item() is filled for them.
    for (int p = 1; p <= m.pageCount(); ++p)
        for (int r = 1; r <= MappingRowCount; ++r)
            mappingGrid->item(r, p)->setText(m.Cell(p, r));
    // The expected row count, used as the progress range when the next import starts.
    iPrognosisRow = m.PrognosisRow;
}

// The reverse of loadMapping: it builds a mapping from what is on the screen, including any edits.
ImportMapping ImportWindow::gridMapping() const {
    ImportMapping m;
    m.NumberList = spinColumnCount->text();
    m.DiscountPercent = edtDiscountPercent->text();
    m.setPageCount(spinColumnCount->value());
    for (int p = 1; p <= spinColumnCount->value(); ++p)
        for (int r = 1; r <= MappingRowCount; ++r)
            if (const QTableWidgetItem *it = mappingGrid->item(r, p))
                m.setCell(p, r, it->text());
    m.PrognosisRow = iPrognosisRow;
    return m;
}

// Re-parses the edit through discountFromText, passing the current DiscoutPercent along, and
// stores the result as the percent the import will use.
void ImportWindow::edtDiscountPercentExit() {
    DiscoutPercent = discountFromText(edtDiscountPercent->text(), m_ui, DiscoutPercent);
}

bool ImportWindow::eventFilter(QObject *o, QEvent *e) {
    // Leaving the edit for another control of the screen; the window losing activation (another
    // program, a modal window, the command menu) is no exit, and the edit keeps the focus.
    if (o == edtDiscountPercent && e->type() == QEvent::FocusOut) {
        const Qt::FocusReason reason = static_cast<QFocusEvent *>(e)->reason();
        if (reason != Qt::ActiveWindowFocusReason && reason != Qt::PopupFocusReason)
            edtDiscountPercentExit();
    }
    // The event is passed on, so the edit still loses focus normally.
    return QWidget::eventFilter(o, e);
}

// Hides and closes whichever document is open. The Excel path checks docLoaded first; the Calc
// path does not.
void ImportWindow::closeShownDocument() {
    try {
        if (MicrosoftExcel) {
            if (MicrosoftExcel->docLoaded()) {
                MicrosoftExcel->setVisible(false);
                MicrosoftExcel->closeDocument(false);
            }
        } else if (OpenOfficeCalc) {
            OpenOfficeCalc->setVisible(false);
            OpenOfficeCalc->closeDocument(true);
        }
    } catch (const std::exception &) {
        // a document that will not close is left to the driver's disconnect
    }
}

void ImportWindow::btnOkClick() {
    if (!flgFile || !flgFirm)
        return;
    // The edit still has focus, so no focus-out has validated the typed percent yet; it is done
    // here.
    if (edtDiscountPercent->hasFocus())
        edtDiscountPercentExit();
    ImportRequest req;
    req.CodeFirm = CodeFirm;
    req.ExcelFile = ExcelFile;
    req.Mapping = gridMapping();
    req.Discount = DiscoutPercent;
    req.Options.AwaitsConfirmation = true; // "Сохранить" / "Удалить" below decide it
    try {
        // The mapping is checked before anything on the screen changes, so a bad mapping leaves
        // the file open and the screen as it was.
        checkMapping(req.Mapping);
    } catch (const std::exception &e) {
        m_ui.error(errorText(e));
        return;
    }
    // The reading opens the file itself: the copy on show is put away first.
    closeShownDocument();
    tTimeStartLoad.start();
    iRealRow = 0;
    showProgress(0, iPrognosisRow);
    pnlProgress->show();
    showElapsed();
    tmrTime->start();
    // Lives on the stack only for the duration of the importPriceFile call below.
    Progress progress(*this);
    ImportResult result;
    // The progress lets the window's events run: no command may start a second import or
    // change the file, firm or mapping under the running one.
    setCommandsEnabled(false);
    try {
        m_importing = true;
        // chosenDriver receives both drivers, either of which may be null, and the import reads
        // the file through the one it returns.
        result = importPriceFile(m_ds, m_ui, req, chosenDriver(MicrosoftExcel.get(), OpenOfficeCalc.get()),
                                 &progress);
        m_importing = false;
        setCommandsEnabled(true);
    } catch (const std::exception &e) {
        m_importing = false;
        // The supplier keeps its previous rows (the import is all or nothing): say why, and
        // keep the file, the supplier and the mapping on the screen, so that a wrong column
        // can be corrected and the import pressed again, or the file skipped.
        tmrTime->stop();
        progressBar->setRange(0, 1);
        progressBar->setValue(0);
        setCommandsEnabled(true);
        // Stopped because the program is being left: the person asked for it, no box to hold it.
        if (!(m_main && m_main->exitRequested()))
            m_ui.error(errorText(e));
        return;
    }
    // The real row count becomes the expected count for the display, so the bar and counter end in
    // agreement.
    iRealRow = result.iRealRow;
    iPrognosisRow = result.iRealRow;
    tmrTime->stop();
    progressBar->setRange(0, 1);
    progressBar->setValue(1);
    showElapsed();
    // The supplier's rows await confirmation in this pane; nothing further happens in this method.
    auto *view = new ImportConfirmationPane(m_main, m_ds, m_ui);
    // The answer comes from the event loop; the next file is asked for once the confirmation
    // has gone (queued: not from inside its closing). The program's end closes this window too,
    // or deletes it, while the confirmation is open: nothing more of the screen's work then.
    connect(
        view, &ImportConfirmationPane::closed, this,
        [this] {
            if (m_closing || (m_main && m_main->leaving()))
                return;
            pnlProgress->hide();
            resetScreen();
            nextFile();
        },
        Qt::QueuedConnection);
    view->run(CodeFirm);
}

// The reset comes first, then the shown document is closed, and nextFile drops the skipped head of
// the queue and opens the next file.
void ImportWindow::bttnPassClick() {
    resetScreen();
    closeShownDocument();
    nextFile();
}

// processEvents lets the window repaint and handle input during the synchronous import. This is
// why commands are disabled during a run and closeEvent checks m_importing.
void ImportWindow::showProgress(int real, int prognosis) {
    showImportCounter(*lblCounter, *progressBar, real, prognosis, m_importing);
    QApplication::processEvents();
}

void ImportWindow::setCommandsEnabled(bool enabled) {
    for (QWidget *w : {static_cast<QWidget *>(bitbtnStart), static_cast<QWidget *>(pnlMapping)})
        w->setEnabled(enabled);
    for (QAction *a : {miOpenFile, miGetFirm})
        a->setEnabled(enabled);
    // The import's own buttons follow the screen's state again once it is over.
    btnOk->setEnabled(enabled && flgFile && flgFirm);
    bttnPass->setEnabled(enabled && !ListFiles.isEmpty());
    miSetExcelVisible->setEnabled(enabled && flgFile);
}

void ImportWindow::showElapsed() {
    lblTime->setText(importElapsedText(tTimeStartLoad));
}

void ImportWindow::setStatusLine(const QString &key, const QColor &color, const QString &text) {
    int line = -1;
    for (const auto &k : lstBBS)
        if (k.first.compare(key.left(255), Qt::CaseInsensitive) == 0)
            line = k.second;
    if (line < 0) {
        line = 0;
        bool taken = true;
        while (taken) {
            taken = false;
            for (const auto &k : lstBBS)
                if (k.second == line) {
                    taken = true;
                    ++line;
                    break;
                }
        }
        lstBBS.append({key.left(255), line});
    }
    // Pads with empty lines so the index exists.
    while (m_statusLines.size() <= line)
        m_statusLines << QString();
    m_statusLines[line] = text;
    QString html;
    for (const QString &l : m_statusLines)
        html += QStringLiteral("<div style=\"color:%1\">%2</div>").arg(color.name(), l.toHtmlEscaped());
    statusLog->setHtml(html);
}

// Returns an empty string for a key that was never set.
QString ImportWindow::statusLine(const QString &key) const {
    for (const auto &k : lstBBS)
        if (k.first.compare(key, Qt::CaseInsensitive) == 0)
            return m_statusLines.value(k.second);
    return {};
}

// Closing is refused while an import runs, because processEvents could otherwise deliver a close
// mid-import. m_closing is set first, so showQueue and the queued confirmation handler stop.
// Driver errors on disconnect are ignored, and the drivers are released before the base class
// closes (and so deletes) the window.
void ImportWindow::closeEvent(QCloseEvent *e) {
    if (m_importing) {
        e->ignore();
        return;
    }
    m_closing = true;
    tmrTime->stop();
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
    QWidget::closeEvent(e);
}

} // namespace kelbra
