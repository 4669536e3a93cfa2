#include "spreadsheet/SpreadsheetProgram.h"

#include "util/Interaction.h"

namespace kelbra {

QString importProgramQuestion() {
    return QStringLiteral("Выберите программу для импортирования");
}
QString exportProgramQuestion() {
    return QStringLiteral("Выберите программу для экспортирования");
}

bool selectSpreadsheetProgram(Interaction &ui, QObject *owner, const QString &question,
                              std::unique_ptr<BuiltInSpreadsheet> &MicrosoftExcel,
                              std::unique_ptr<CalcSpreadsheet> &OpenOfficeCalc) {
    if (!MicrosoftExcel)
        BuiltInSpreadsheet::createAndConnect(owner, MicrosoftExcel);
    if (!OpenOfficeCalc)
        CalcSpreadsheet::createAndConnect(owner, OpenOfficeCalc);
    if (!MicrosoftExcel && !OpenOfficeCalc) {
        ui.warning(QStringLiteral(
            "Операция невозможна. На компьютере не обнаружен ни Microsoft Excel, ни OpenOffice Calc!"));
        return false;
    }
    if (!MicrosoftExcel || !OpenOfficeCalc)
        return true;
    // Until the radio-group dialog exists the choice goes through the plain item choice.
    const int choice =
        ui.chooseItem(Interaction::applicationTitle(), question,
                      {QStringLiteral("Microsoft Excel"), QStringLiteral("OpenOffice Calc")}, 0);
    if (choice == 0) {
        OpenOfficeCalc->disconnect();
        OpenOfficeCalc.reset();
        return true;
    }
    if (choice == 1) {
        MicrosoftExcel->disconnect();
        MicrosoftExcel.reset();
        return true;
    }
    return false;
}

} // namespace kelbra
