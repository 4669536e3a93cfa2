// The .ods reader, and the check that guards LibreOffice from damaged packages.
#include "FuzzSupport.h"
#include "spreadsheet/SpreadsheetError.h"
#include "spreadsheet/XlReaders.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    const QString path = kelbra::fuzz::inputFile("ods", data, size);
    try {
        auto book = kelbra::xl::readOds(path);
        kelbra::fuzz::readCorner(*book);
    } catch (const kelbra::KelbraError &) {
    }
    try {
        kelbra::xl::checkFileForOffice(path);
    } catch (const kelbra::KelbraError &) {
    }
    return 0;
}
