#include "spreadsheet/SpreadsheetSettings.h"

#include "util/AppPaths.h"

#include <QSettings>

namespace kelbra {

SpreadsheetSettings SpreadsheetSettings::read() {
    QSettings ini(AppPaths::settingsFile(), QSettings::IniFormat);
    ini.beginGroup(QStringLiteral("Spreadsheet"));
    SpreadsheetSettings s;
    s.excelDisabled = ini.value(QStringLiteral("DisableExcel"), false).toBool();
    s.calcDisabled = ini.value(QStringLiteral("DisableCalc"), false).toBool();
    s.officeProgram = ini.value(QStringLiteral("OfficeProgram")).toString();
    s.officeConnect = ini.value(QStringLiteral("OfficeConnect")).toString();
    return s;
}

} // namespace kelbra
