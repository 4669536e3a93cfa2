#pragma once
// The choice of the spreadsheet program that every screen reading or writing spreadsheets
// makes before it touches a file.
#include "spreadsheet/BuiltInSpreadsheet.h"
#include "spreadsheet/CalcSpreadsheet.h"

#include <QString>
#include <memory>

namespace kelbra {

class Interaction;

// The question on the import screens and on the export screens.
QString importProgramQuestion(); // "Выберите программу для импортирования"
QString exportProgramQuestion(); // "Выберите программу для экспортирования"

// Connects whichever driver is still null; with neither program warns and returns false; with
// one uses it without a question; with both asks (Excel preselected). Cancelling returns false
// and keeps both; a choice drops the other driver (the Excel engine is quit). Afterwards, when
// true, exactly one of the two is set.
bool selectSpreadsheetProgram(Interaction &ui, QObject *owner, const QString &question,
                              std::unique_ptr<BuiltInSpreadsheet> &MicrosoftExcel,
                              std::unique_ptr<CalcSpreadsheet> &OpenOfficeCalc);

// The driver the user chose: the built-in engine when it is set, else Calc, else null.
inline SpreadsheetDriver *chosenDriver(BuiltInSpreadsheet *excel, CalcSpreadsheet *calc) {
    if (excel)
        return excel;
    return calc;
}

} // namespace kelbra
