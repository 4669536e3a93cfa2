// The .xls reader: freexl, our compound-file walk and the BIFF records freexl skips.
#include "FuzzSupport.h"
#include "spreadsheet/SpreadsheetError.h"
#include "spreadsheet/XlReaders.h"
#include "spreadsheet/XlsBiff.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    const QByteArray bytes(reinterpret_cast<const char *>(data), qsizetype(size));
    // The BIFF records on their own as well: most inputs never pass freexl's open.
    kelbra::xl::WorkbookData scratch;
    scratch.sheets.push_back(std::make_shared<kelbra::xl::SheetData>());
    kelbra::xl::addBiffCells(bytes, scratch);
    (void)kelbra::xl::compoundFileComplete(bytes);
    const QString path = kelbra::fuzz::inputFile("xls", data, size);
    try {
        auto book = kelbra::xl::readXls(path);
        kelbra::fuzz::readCorner(*book);
    } catch (const kelbra::KelbraError &) {
    }
    return 0;
}
