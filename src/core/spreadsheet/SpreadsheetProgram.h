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

// How the two drivers are shown wherever one is offered: the built-in engine is no Microsoft
// program, and Calc is LibreOffice's. The stored keys ("excel"/"calc", DisableExcel,
// DisableCalc) keep their names.
QString builtInEngineName(); // "Встроенный модуль (xlsx, xls, ods, csv)"
QString calcProgramName();   // "LibreOffice Calc"

// Connects whichever driver is still null; with neither program warns and returns false; with
// one uses it without a question; with both asks (the built-in engine preselected). Cancelling returns false
// and keeps both; a choice drops the other driver (the Excel engine is quit). Afterwards, when
// true, exactly one of the two is set.
bool selectSpreadsheetProgram(Interaction &ui, QObject *owner, const QString &question,
                              std::unique_ptr<BuiltInSpreadsheet> &MicrosoftExcel,
                              std::unique_ptr<CalcSpreadsheet> &OpenOfficeCalc);

// The file dialog filter of the import screens for supplier files: workbooks and text tables.
QString supplierFilesFilter(bool builtInEngine);

// The chosen driver could not open `file` for `why`. Says so, and when the built-in engine
// failed and LibreOffice can step in (not switched off, an office to start or to connect to)
// asks whether to read the file through it: old and foreign workbooks the engine refuses
// (.xlsb, Excel 4, dBase, ...) are often read there. On yes Calc is started and replaces the
// engine; true then, and the caller opens the file again. False when the person has been told
// and nothing changed.
bool offerCalcInstead(Interaction &ui, QObject *owner, const QString &file, const QString &why,
                      std::unique_ptr<BuiltInSpreadsheet> &MicrosoftExcel,
                      std::unique_ptr<CalcSpreadsheet> &OpenOfficeCalc);

// The driver the user chose: the built-in engine when it is set, else Calc, else null.
inline SpreadsheetDriver *chosenDriver(BuiltInSpreadsheet *excel, CalcSpreadsheet *calc) {
    if (excel)
        return excel;
    return calc;
}

} // namespace kelbra
