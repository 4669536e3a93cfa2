#pragma once
// "Выберите режим печати": where the form goes (one of the system's printers or "PDF файл…") and
// whether it is previewed first. The dialog closes after a printout unless "Печатать ещё раз"
// is ticked, so the same document can be printed again (say, once previewed, once at once)
// until "Отмена", Esc or the close box ends it; what happens after printing is the caller's,
// once confirmPrint() returns. With no printer on the system it starts on "PDF файл…"; the last
// choice is remembered per workstation (kelbra.ini [Print] Printer). Threading: UI thread.
#include "shell/Pane.h"

#include <QStringList>
#include <functional>

class QButtonGroup;
class QCheckBox;
class QComboBox;
class QGroupBox;
class QPushButton;
class QSettings;

namespace kelbra {

// The printers a print dialog offers: the system's (Qt's print support), or a list a caller gives.
struct PrinterChoices {
    QStringList names;
    QString defaultName; // the system's default printer; empty: none, or none set
    static PrinterChoices system();
};

class PrintChoiceDialog : public OwnedDialog {
    Q_OBJECT
public:
    // `ini` (may be null): where the choice is read from and remembered.
    explicit PrintChoiceDialog(QWidget *owner, QSettings *ini = nullptr,
                               const PrinterChoices &printers = PrinterChoices::system());

    // The text of the PDF entry, and what kelbra.ini holds when it was chosen.
    static QString pdfEntryText();
    static QString pdfStoredValue();
    static QString printerKey(); // "Print/Printer"

    // The caller's printing, run by each "Печать": true when something was printed (or
    // written), false when the person cancelled on the way (the file dialog) and the dialog
    // stays open.
    std::function<bool(PrintChoiceDialog &)> printProc;

    // "Печать без предварительного просмотра" is ticked.
    bool printAtOnce() const;
    // "PDF файл…" is chosen.
    bool toPdf() const;
    // The printer chosen; empty for the PDF file.
    QString printerName() const;

    // The forms to choose from, the first chosen; none or one: the list stays hidden.
    void setForms(const QStringList &names);
    // The index of the chosen form (0 with no list).
    int formIndex() const;

    // Shown modally, centred on the screen, with the preview check box ticked and focused;
    // returns when the dialog is closed.
    void confirmPrint();

    QComboBox *cmbPrinter;
    QCheckBox *chkPrintNoPreview;
    QCheckBox *chkPrintAgain;
    QGroupBox *grpPrintForms; // " Перечень печатных форм ": filled by the caller when it has several
    QPushButton *btnPrint, *btnCancel;

protected:
    bool eventFilter(QObject *o, QEvent *e) override;

private:
    void printClick();
    QSettings *m_ini;
    QButtonGroup *m_forms;
};

} // namespace kelbra
