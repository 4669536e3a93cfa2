#pragma once
// What a spreadsheet from outside may make the engine do. Price lists arrive by e-mail from any
// supplier's program; a damaged or crafted file must end in a clear error within seconds and a
// bounded amount of memory, never in a hang or an exhausted machine. The figures are far above
// any real price list (100 000 rows of 10 columns is one million cells) and are documented in
// docs/ARCHITECTURE.md ("Limits on outside input").
#include <QtGlobal>

namespace kelbra::xl::limits {

// A zip entry may inflate to this many times its compressed size, plus a floor for tiny entries
// (XML compresses 5 to 20 times; a run of identical rows somewhat more) ...
constexpr qint64 InflateRatio = 100;
constexpr qint64 InflateFloor = 1 << 20;
// ... and never beyond these, per entry and for all entries of one file together.
constexpr qint64 MaxEntryBytes = 256LL << 20;
constexpr qint64 MaxFileInflatedBytes = 512LL << 20;
// The XML reader holds a run of text between two tags as one token: a run longer than any cell's
// text (with its escapes) can be is no sheet, and would cost its length twice over in memory.
constexpr qint64 MaxBytesBetweenTags = 1 << 20;

// Cells one workbook may hold in memory (stored slots of the dense rows, repeats included).
constexpr qint64 MaxCells = 5'000'000;
// Shared strings of an .xlsx: entries and their total length in characters.
constexpr qint64 MaxSharedStrings = 2'000'000;
constexpr qint64 MaxSharedStringChars = 128'000'000;
// An .ods row with content repeated more often than this (an office writes a run of equal rows
// so; a whole Excel 2003 sheet of them is the most a price list can mean) is a crafted file: a
// few bytes would otherwise make a list of a million rows.
constexpr qint64 MaxContentRowRepeats = 65536;
// Excel's own limit on the text of one cell.
constexpr qint64 MaxCellTextChars = 32767;
// What the .xls cell reader process may hand back.
constexpr qint64 MaxXlsCellBytes = 512LL << 20;
// A text price list (.csv, .txt) is decoded whole, at two bytes a character: one larger than
// this is no price list.
constexpr qint64 MaxTextFileBytes = 64LL << 20;
// Number formats and cell styles of one workbook.
constexpr qint64 MaxStyles = 65536;

} // namespace kelbra::xl::limits
