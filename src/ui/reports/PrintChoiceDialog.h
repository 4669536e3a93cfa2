#pragma once
// "Выберите режим печати": print at once on the default printer or preview first. The dialog
// stays open after "Печать", so the same document can be printed again (once previewed, once
// at once) until "Отмена", Esc or the close box ends it; what happens after printing is the
// caller's, once confirmPrint() returns. Threading: UI thread.
#include "shell/Pane.h"

#include <functional>

class QCheckBox;
class QGroupBox;
class QPushButton;

namespace kelbra {

class PrintChoiceDialog : public OwnedDialog {
    Q_OBJECT
public:
    explicit PrintChoiceDialog(QWidget *owner);

    // The caller's printing, run by each "Печать".
    std::function<void(PrintChoiceDialog &)> printProc;

    // "Печать без предварительного просмотра" is ticked.
    bool printAtOnce() const;
    // Shown modally, centred on the screen, with the check box ticked and focused; returns when
    // the dialog is closed.
    void confirmPrint();

    QCheckBox *chkPrintNoPreview;
    QGroupBox *grpPrintForms; // " Перечень печатных форм ": no caller lists any
    QPushButton *btnPrint, *btnCancel;

protected:
    bool eventFilter(QObject *o, QEvent *e) override;

private:
    void printClick();
};

} // namespace kelbra
