// The .xls reader: our compound-file layer and the BIFF records of every version, for a file
// that is a compound file and for one that is a bare record stream (Excel 2.1-4.0).
#include "FuzzSupport.h"
#include "spreadsheet/CompoundFile.h"
#include "spreadsheet/SpreadsheetError.h"
#include "spreadsheet/XlReaders.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    const QByteArray bytes(reinterpret_cast<const char *>(data), qsizetype(size));
    (void)kelbra::xl::compoundFileStream(bytes, QStringLiteral("Workbook"));
    const QString path = kelbra::fuzz::inputFile("xls", data, size);
    try {
        auto book = kelbra::xl::readXls(path);
        kelbra::fuzz::readCorner(*book);
    } catch (const kelbra::KelbraError &) {
    }
    return 0;
}
