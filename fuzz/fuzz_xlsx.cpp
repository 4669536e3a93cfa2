// The .xlsx readers: the whole-workbook read and the row stream the price import uses.
#include "FuzzSupport.h"
#include "spreadsheet/SpreadsheetError.h"
#include "spreadsheet/XlReaders.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    const QString path = kelbra::fuzz::inputFile("xlsx", data, size);
    try {
        auto book = kelbra::xl::readXlsx(path);
        kelbra::fuzz::readCorner(*book);
    } catch (const kelbra::KelbraError &) {
    }
    try {
        kelbra::xl::XlsxRowStream rows(path);
        for (int r = 1; r <= 60; ++r)
            for (int c = 1; c <= 8; ++c)
                (void)rows.text(r, c);
        (void)rows.text(1, 1); // back to the top, as the next page does
    } catch (const kelbra::KelbraError &) {
    }
    return 0;
}
