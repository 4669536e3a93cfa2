#pragma once
// Files the built-in engine does not read, told apart by content so that the message names
// what the file is: the screens then offer LibreOffice, which reads most of them.
#include <QString>

namespace kelbra::xl {

// Whether the name is that of a text table (.csv, .txt, case ignored).
bool hasTextTableSuffix(const QString &path);

// The name of a format the engine does not read but knows, as the message has it ("Книгу Excel
// 2007 в двоичном формате (.xlsb)"); empty for any other file.
QString foreignFormatName(const QString &path);

// Throws the SpreadsheetError for a file no reader of the engine takes: "<format> встроенная
// программа не читает: <path>" for a format known here (.xlsb, Apple Numbers, Lotus 1-2-3,
// dBase, a web page or an Excel 2003 XML table saved as .xls), else "Формат файла не
// распознан: <path>".
[[noreturn]] void refuseUnreadFormat(const QString &path);

} // namespace kelbra::xl
