#pragma once
// The request import screen: a customer's spreadsheet read into the lines of the new request
// open in its editor. The spreadsheet program, the file (only the first of those chosen is
// read), the customer (the request's own, or chosen and written into the request), the
// customer's columns for name, producer and quantity, and "Импортировать", which adds the lines
// through RequestImport.h and shows them in the editor. A failed import is said and changes
// nothing; the screen stays for a corrected column or another try.
// A window of its own over the editor; it frees itself when closed.
// Threading: UI thread; the reading lets pending window work run after each counted row.
#include "documents/RequestImport.h"
#include "spreadsheet/SpreadsheetProgram.h"

#include <QElapsedTimer>
#include <QPointer>
#include <QWidget>
#include <memory>

class QLabel;
class QProgressBar;
class QPushButton;
class QTableWidget;
class QTimer;

namespace kelbra {

class Interaction;
class MainWindowBase;
class RequestEditorWindow;
class StoreSession;

class RequestImportWindow : public QWidget {
    Q_OBJECT
public:
    RequestImportWindow(MainWindowBase *main, StoreSession &ds, Interaction &ui,
                        RequestEditorWindow *frmOper);
    ~RequestImportWindow() override;

    // Program choice, then the screen, the file and the customer; without a program, or when
    // the file choice is cancelled, the screen goes.
    void run();

    void btnOkClick();

    // The mapping as the grid holds it.
    RequestMapping gridMapping() const;

    QStringList ListFiles;
    QString ExcelFile;
    QString InitDir;
    QString NameFirm;
    int CodeFirm = 0;
    bool flgFile = false, flgFirm = false;
    int iRealRow = 0;
    int iPrognosisRow = 0;
    std::unique_ptr<BuiltInSpreadsheet> MicrosoftExcel;
    std::unique_ptr<CalcSpreadsheet> OpenOfficeCalc;
    QPointer<RequestEditorWindow> frmOper;

    QWidget *pnlMapping;
    QTableWidget *mappingGrid; // "SetIni": captions in column 0, the columns in column 1
    QWidget *pnlProgress;
    QProgressBar *progressBar;
    QLabel *lblCounter, *lblTime;
    QPushButton *btnOk, *btnCancel;
    QTimer *tmrTime;

protected:
    void closeEvent(QCloseEvent *e) override;
    bool eventFilter(QObject *o, QEvent *e) override;

private:
    void resetScreen();
    bool chooseFiles();
    // Opens the first chosen file to show it, then goes on to the customer. A file the built-in
    // engine refuses is offered to LibreOffice as on the price import; one that still cannot be
    // read is said, and the file dialog comes again.
    void openFirstFile();
    QString openFile();
    bool m_passwordCancelled = false; // openFile: the person cancelled the file's password
    void closeShownDocument();
    void chooseCustomer();
    void loadMapping();
    void updateImportButton();
    void updateImportCaption();
    void showProgress(int counter);
    void showElapsed();

    MainWindowBase *m_main;
    StoreSession &m_ds;
    Interaction &m_ui;
    QElapsedTimer tTimeStartLoad;
    bool m_importing = false; // the drivers are in use: the window stays
};

} // namespace kelbra
