/*
 * Reads the [Spreadsheet] section of the settings file anew on every call, so edits apply at the
 * next read. An absent key leaves its flag false or its string empty.
 */
#include "spreadsheet/SpreadsheetSettings.h"

#include "util/AppPaths.h"
#include "store/StoredKeys.h"

#include <QSettings>

namespace kelbra {

SpreadsheetSettings SpreadsheetSettings::read() {
    QSettings ini(AppPaths::settingsFile(), QSettings::IniFormat);
    ini.beginGroup(QStringLiteral("Spreadsheet"));
    SpreadsheetSettings s;
    s.excelDisabled = ini.value(key::ExcelDisabled, false).toBool();
    s.calcDisabled = ini.value(key::CalcDisabled, false).toBool();
    s.officeProgram = ini.value(key::OfficeProgram).toString();
    s.officeConnect = ini.value(key::OfficeConnect).toString();
    return s;
}

} // namespace kelbra
