// The text table reader (.csv, .txt): encodings, separators, quotes and the number rules.
#include "FuzzSupport.h"
#include "spreadsheet/SpreadsheetError.h"
#include "spreadsheet/XlReaders.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    const QString path = kelbra::fuzz::inputFile("csv", data, size);
    try {
        kelbra::xl::TextLayout layout;
        auto book = kelbra::xl::readDelimitedText(path, &layout);
        kelbra::fuzz::readCorner(*book);
    } catch (const kelbra::KelbraError &) {
    }
    return 0;
}
