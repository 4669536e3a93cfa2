#include "spreadsheet/SpreadsheetProgram.h"

#include "util/Interaction.h"

namespace kelbra {

QString ImportProgramQuestion() { return QStringLiteral("Выберите программу для импортирования"); }
QString ExportProgramQuestion() { return QStringLiteral("Выберите программу для экспортирования"); }

bool SelectSpreadsheetProgram(Interaction &ui, QObject *owner, const QString &question,
                              std::unique_ptr<TMicrosoftExcel> &MicrosoftExcel,
                              std::unique_ptr<TOpenOfficeCalc> &OpenOfficeCalc) {
    if (!MicrosoftExcel)
        TMicrosoftExcel::CreateAndConnect(owner, MicrosoftExcel);
    if (!OpenOfficeCalc)
        TOpenOfficeCalc::CreateAndConnect(owner, OpenOfficeCalc);
    if (!MicrosoftExcel && !OpenOfficeCalc) {
        ui.warning(QStringLiteral("Операция невозможна. На компьютере не обнаружен ни Microsoft Excel, ни OpenOffice Calc!"));
        return false;
    }
    if (!MicrosoftExcel || !OpenOfficeCalc)
        return true;
    // Until the radio-group dialog exists the choice goes through the plain item choice.
    const int choice = ui.chooseItem(Interaction::applicationTitle(), question,
                                     {QStringLiteral("Microsoft Excel"), QStringLiteral("OpenOffice Calc")}, 0);
    if (choice == 0) {
        OpenOfficeCalc->Disconnect();
        OpenOfficeCalc.reset();
        return true;
    }
    if (choice == 1) {
        MicrosoftExcel->Disconnect();
        MicrosoftExcel.reset();
        return true;
    }
    return false;
}

} // namespace kelbra
