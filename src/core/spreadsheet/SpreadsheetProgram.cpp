/*
 * Turns the user's choice of spreadsheet program into live drivers held in the caller's two
 * unique_ptr slots. selectSpreadsheetProgram fills the empty slots and drops the one not chosen.
 * offerCalcInstead can later replace the built-in engine with a newly connected Calc driver after
 * the engine refused a file.
 */
#include "spreadsheet/SpreadsheetProgram.h"

#include "spreadsheet/CalcOffice.h"
#include "spreadsheet/SpreadsheetSettings.h"
#include "util/Interaction.h"

#include <QFileInfo>

namespace kelbra {

QString importProgramQuestion() {
    return QStringLiteral("Выберите программу для импортирования");
}
QString exportProgramQuestion() {
    return QStringLiteral("Выберите программу для экспортирования");
}
QString builtInEngineName() {
    return QStringLiteral("Встроенный модуль (xlsx, xls, ods, csv)");
}
QString calcProgramName() {
    return QStringLiteral("LibreOffice Calc");
}

bool selectSpreadsheetProgram(Interaction &ui, QObject *owner, const QString &question,
                              std::unique_ptr<BuiltInSpreadsheet> &MicrosoftExcel,
                              std::unique_ptr<CalcSpreadsheet> &OpenOfficeCalc) {
    // A slot that is already set is kept. The check below treats a slot still null after
    // createAndConnect as a program that is not available.
    if (!MicrosoftExcel)
        BuiltInSpreadsheet::createAndConnect(owner, MicrosoftExcel);
    if (!OpenOfficeCalc)
        CalcSpreadsheet::createAndConnect(owner, OpenOfficeCalc);
    if (!MicrosoftExcel && !OpenOfficeCalc) {
        ui.warning(QStringLiteral(
                       "Операция невозможна: недоступны ни встроенный модуль (xlsx, xls, ods, csv), ни %1.")
                       .arg(calcProgramName()));
        return false;
    }
    // With exactly one driver available, it is used without asking.
    if (!MicrosoftExcel || !OpenOfficeCalc)
        return true;
    // Until the radio-group dialog exists the choice goes through the plain item choice.
    const int choice =
        ui.chooseItem(Interaction::applicationTitle(), question, {builtInEngineName(), calcProgramName()}, 0);
    // Index 0 is the built-in engine, as in the list order above. Calc is disconnected before its
    // driver is destroyed.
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
    // Any other answer, such as a cancelled dialog, keeps both drivers and reports that nothing
    // was chosen.
    return false;
}

QString supplierFilesFilter(bool builtInEngine) {
    return builtInEngine
               ? QStringLiteral(
                     "Таблицы Excel и Calc, текстовые (*.xls *.xlsx *.ods *.csv *.txt);;Все файлы (*.*)")
               : calcProgramName() + QStringLiteral(" (*.xls *.xlsx *.ods *.csv *.txt);;Все файлы (*.*)");
}

bool offerCalcInstead(Interaction &ui, QObject *owner, const QString &file, const QString &why,
                      std::unique_ptr<BuiltInSpreadsheet> &MicrosoftExcel,
                      std::unique_ptr<CalcSpreadsheet> &OpenOfficeCalc) {
    const QString name = QFileInfo(file).fileName();
    const QString text = QStringLiteral("Не удается открыть файл \"%1\":\r%2").arg(name, why);
    const SpreadsheetSettings settings = SpreadsheetSettings::read();
    // Calc is offered only when all of these hold: the built-in engine was the driver that failed,
    // Calc is not switched off, and there is either a running office to connect to or an office
    // program to start.
    const bool calcCanStepIn = MicrosoftExcel && !settings.calcDisabled &&
                               (!settings.officeConnect.isEmpty() || !calc::Office::program().isEmpty());
    if (!calcCanStepIn) {
        ui.error(text);
        return false;
    }
    if (ui.question(QStringLiteral("Ошибка"),
                    text + QStringLiteral("\r\rПрочитать файл через %1?").arg(calcProgramName()),
                    MsgIcon::Error, int(MsgButton::Yes) | int(MsgButton::No),
                    MsgButton::Yes) != MsgButton::Yes)
        return false;
    // The new driver is connected into a local first, so a failed start leaves both slots
    // unchanged.
    std::unique_ptr<CalcSpreadsheet> calcDriver;
    if (!CalcSpreadsheet::createAndConnect(owner, calcDriver)) {
        ui.error(QStringLiteral("%1 не запускается: файл \"%2\" не открыт.").arg(calcProgramName(), name));
        return false;
    }
    // Only now is the engine dropped and Calc moved into its slot, ready for the caller's second
    // open.
    MicrosoftExcel->disconnect();
    MicrosoftExcel.reset();
    OpenOfficeCalc = std::move(calcDriver);
    return true;
}

} // namespace kelbra
