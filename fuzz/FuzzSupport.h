#pragma once
// What every fuzz target shares: the readers take file paths, so the input is written to one
// temporary file per process; a failure the readers report (a SpreadsheetError, any KelbraError)
// is the expected outcome for most inputs, anything else is a finding.
#include "spreadsheet/XlCellStore.h"
#include "spreadsheet/XlWriters.h"

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QString>
#include <cstdint>
#include <unistd.h>

namespace kelbra::fuzz {

inline QString inputFile(const char *ext, const uint8_t *data, size_t size) {
    static const QString path =
        QDir::temp().filePath(QStringLiteral("kelbra-fuzz-%1.%2").arg(getpid()).arg(QString::fromLatin1(ext)));
    QFile f(path);
    if (f.open(QIODevice::WriteOnly | QIODevice::Truncate))
        f.write(reinterpret_cast<const char *>(data), qint64(size));
    return path;
}

// Reads the texts of the top left corner of every sheet, as the sheet viewer and the import do.
inline void readCorner(const kelbra::xl::WorkbookData &book) {
    for (const auto &sheet : book.sheets)
        for (int r = 1; r <= qMin(sheet->lastRow(), 50); ++r)
            for (int c = 1; c <= qMin(sheet->lastColumn(), 20); ++c)
                (void)kelbra::xl::cellText(book, sheet->cell(r, c));
}

} // namespace kelbra::fuzz
