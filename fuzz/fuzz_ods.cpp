// The .ods reader, and the check that guards LibreOffice from damaged packages.
#include "FuzzSupport.h"
#include "spreadsheet/XlWriters.h"
#include "spreadsheet/SpreadsheetError.h"
#include "spreadsheet/XlReaders.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    const QString path = kelbra::fuzz::inputFile("ods", data, size);
    try {
        auto book = kelbra::xl::readOds(path);
        for (const auto &sheet : book->sheets)
            for (int r = 1; r <= qMin(sheet->lastRow(), 50); ++r)
                for (int c = 1; c <= qMin(sheet->lastColumn(), 20); ++c)
                    (void)kelbra::xl::cellText(*book, sheet->cell(r, c));
    } catch (const kelbra::KelbraError &) {
    }
    try {
        kelbra::xl::checkFileForOffice(path);
    } catch (const kelbra::KelbraError &) {
    }
    return 0;
}
