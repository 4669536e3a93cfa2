#pragma once
// The price-list import screen "Импортирование": the spreadsheet program, a queue of files, the
// supplier, the supplier's column mapping with its pages and discount, and "Импортировать",
// which runs the import of PriceImport.h and ends in the price view's confirmation window.
// A window of its own over its owner; it frees itself when closed.
// Threading: UI thread; the import lets pending window work run after stored rows, and a
// one-second timer moves the elapsed time.
#include "prices/PriceImport.h"
#include "spreadsheet/SpreadsheetProgram.h"
#include "util/Currency.h"

#include <QElapsedTimer>
#include <QList>
#include <QPair>
#include <QWidget>
#include <memory>

class QAction;
class QLabel;
class QLineEdit;
class QMenu;
class QProgressBar;
class QPushButton;
class QSpinBox;
class QTableWidget;
class QTextEdit;
class QTimer;

namespace kelbra {

class Interaction;
class StoreSession;
class MainWindowBase;

class ImportWindow : public QWidget {
    Q_OBJECT
public:
    ImportWindow(MainWindowBase *main, StoreSession &ds, Interaction &ui, QWidget *owner);
    ~ImportWindow() override;

    // Program choice, then the screen and its first file; without a program the screen goes.
    void run();

    void btnOkClick();
    void bttnPassClick();
    void miOpenFileClick();
    void miGetFirmClick();
    void miSetExcelVisibleClick();
    void countColChange();
    void edtDiscountPercentExit();

    // The mapping as the grid, the pages edit and the discount edit hold it.
    ImportMapping gridMapping() const;

    QStringList ListFiles;
    QString ExcelFile;
    QString InitDir;
    QString NameFirm;
    int CodeFirm = 0;
    bool flgFile = false, flgFirm = false;
    Currency DiscoutPercent;
    int iRealRow = 0;
    int iPrognosisRow = 0;
    QList<QPair<QString, int>> lstBBS;
    std::unique_ptr<BuiltInSpreadsheet> MicrosoftExcel;
    std::unique_ptr<CalcSpreadsheet> OpenOfficeCalc;

    QPushButton *bitbtnStart, *btnOk, *bttnPass, *btnCancel;
    QMenu *pmMenu;
    QAction *miOpenFile, *miGetFirm, *miSetExcelVisible, *miClearDirectory;
    QWidget *pnlMapping;
    QSpinBox *spinColumnCount;
    QLineEdit *edtDiscountPercent;
    QTableWidget *mappingGrid;
    QWidget *pnlProgress;
    QProgressBar *progressBar;
    QLabel *lblCounter, *lblTime;
    QTextEdit *statusLog;
    QTimer *tmrTime;

    // The program settings key of the folder the file dialog opens in.
    static QString priceFolderKey();

    // The status area's line of `key` (case ignored), as plain text.
    QString statusLine(const QString &key) const;

protected:
    void closeEvent(QCloseEvent *e) override;
    bool eventFilter(QObject *o, QEvent *e) override;

private:
    class Progress;
    void resetScreen();
    void nextFile(bool fromMenu = false);
    void showQueue();
    // Opens ExcelFile (offering LibreOffice for a file the built-in engine refuses) and goes on
    // to the supplier; false, with the reason shown, when the file cannot be opened.
    bool openCurrentFile();
    QString openFile();               // the reason the driver cannot open ExcelFile, empty when it did
    bool m_passwordCancelled = false; // openFile: the person cancelled the file's password
    void updateImportButton();
    void updateImportCaption();
    void loadMapping();
    void showProgress(int real, int prognosis);
    void setCommandsEnabled(bool enabled);
    void showElapsed();
    void setStatusLine(const QString &key, const QColor &color, const QString &text);
    bool chooseFiles();
    void closeShownDocument();

    MainWindowBase *m_main;
    StoreSession &m_ds;
    Interaction &m_ui;
    QStringList m_statusLines;
    QElapsedTimer tTimeStartLoad;
    bool m_closing = false;
    bool m_importing = false; // the drivers are in use: the window stays
};

} // namespace kelbra
