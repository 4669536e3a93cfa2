#pragma once
// Settings of the spreadsheet layer, section [Spreadsheet] of the settings file:
//   DisableExcel=1     the built-in engine counts as not installed
//   DisableCalc=1      LibreOffice counts as not installed
//   OfficeProgram=...  the office executable (default: found beside /usr/bin/soffice)
//   OfficeConnect=...  UNO connection of an office that already runs, e.g.
//                      "pipe,name=office1" or "socket,host=localhost,port=2002"; the program
//                      then uses it and never starts or ends an office itself
// Read at each connect, so a changed file takes effect for the next screen.
#include <QString>

namespace kelbra {

struct SpreadsheetSettings {
    bool excelDisabled = false;
    bool calcDisabled = false;
    QString officeProgram;
    QString officeConnect;

    static SpreadsheetSettings read();
};

} // namespace kelbra
