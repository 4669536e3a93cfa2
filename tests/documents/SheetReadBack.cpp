/*
 * Reads back the first sheet of a written .xlsx or .ods into a ReadBackSheet: cells keyed by (row,
 * column) from 1, plus the column widths the file sets. For .xlsx, four package members are read
 * in turn: the workbook gives the sheet name, sharedStrings the texts, styles the number formats
 * and border edges, and sheet1.xml the cells that refer to them by index. For .ods, content.xml is
 * read in one pass, because its automatic styles come before the table that names them. readBack
 * picks the reader by extension, and the accessors only look cells up. Parse faults fail the
 * running test through EXPECT and do not throw.
 */
#include "SheetReadBack.h"

#include "TestSupport.h"

#include <QXmlStreamReader>
#include <cmath>
#include <gtest/gtest.h>
#include <limits>
#include <vector>

namespace kelbra::test {

namespace {

// Read with the test support's own zip reader (QuaZip), independent of the writers under test.
QByteArray unzipMember(const QString &path, const QString &member) {
    // The first entry with a matching name wins. A missing member fails the test and gives empty
    // bytes, which the XML readers then see as an empty document.
    for (const auto &[name, bytes] : readZip(path))
        if (name == member)
            return bytes;
    ADD_FAILURE() << path.toStdString() << " holds no " << member.toStdString();
    return {};
}

// "A12" -> (12, 1)
std::pair<int, int> cellRef(const QString &ref) {
    // Letters are read as base 26 with A=1 and the rest as the row: "AB12" gives col 1*26+2 = 28,
    // so the result is (12, 28). Lowercase letters are accepted, and a ref with no digits gives
    // row 0.
    int col = 0, i = 0;
    for (; i < ref.size() && ref[i].isLetter(); ++i)
        col = col * 26 + (ref[i].toUpper().unicode() - 'A' + 1);
    return {ref.mid(i).toInt(), col};
}

ReadBackSheet readXlsx(const QString &path) {
    ReadBackSheet sheet;
    {
        QXmlStreamReader x(unzipMember(path, QStringLiteral("xl/workbook.xml")));
        // Stops at the first <sheet> element, so the name is that of the first sheet in workbook
        // order; with none, the name stays empty.
        while (x.readNextStartElement() || !x.atEnd()) {
            if (x.isStartElement() && x.name() == QLatin1String("sheet")) {
                sheet.name = x.attributes().value(QStringLiteral("name")).toString();
                break;
            }
            x.readNext();
        }
    }
    std::vector<QString> shared;
    {
        // Each <si> opens an entry and its <t> runs are appended, so rich text with several runs
        // becomes one string and the entry's index matches the cells' shared-string index.
        QXmlStreamReader x(unzipMember(path, QStringLiteral("xl/sharedStrings.xml")));
        while (!x.atEnd()) {
            x.readNext();
            if (x.isStartElement() && x.name() == QLatin1String("si"))
                shared.emplace_back();
            else if (x.isStartElement() && x.name() == QLatin1String("t") && !shared.empty())
                shared.back() += x.readElementText();
        }
    }
    // Styles: cellXfs -> (numFmtId, borderId); borders -> edges.
    std::map<int, QString> formats{{49, QStringLiteral("@")}};
    // One entry per <border> in document order, so the vector index equals a cell format's
    // borderId; the edges are stored as left, top, bottom, right.
    std::vector<std::array<QString, 4>> borders;
    // Only <xf> inside cellXfs are taken, because cellStyleXfs holds <xf> elements too; the index
    // then equals a cell's s attribute.
    std::vector<std::pair<int, int>> xfs;
    {
        QXmlStreamReader x(unzipMember(path, QStringLiteral("xl/styles.xml")));
        bool inXfs = false;
        while (!x.atEnd()) {
            x.readNext();
            // Checked before non-start elements are skipped, otherwise the flag would never be
            // cleared.
            if (x.isEndElement() && x.name() == QLatin1String("cellXfs"))
                inXfs = false;
            if (!x.isStartElement())
                continue;
            const auto a = x.attributes();
            if (x.name() == QLatin1String("numFmt"))
                formats[a.value(QStringLiteral("numFmtId")).toInt()] =
                    a.value(QStringLiteral("formatCode")).toString();
            else if (x.name() == QLatin1String("border"))
                borders.emplace_back();
            else if (!borders.empty() &&
                     (x.name() == QLatin1String("left") || x.name() == QLatin1String("top") ||
                      x.name() == QLatin1String("bottom") || x.name() == QLatin1String("right"))) {
                // Edge order 0 left, 1 top, 2 bottom, 3 right, the same order as
                // ReadBackCell::border and thick.
                const int edge = x.name() == QLatin1String("left")     ? 0
                                 : x.name() == QLatin1String("top")    ? 1
                                 : x.name() == QLatin1String("bottom") ? 2
                                                                       : 3;
                borders.back()[size_t(edge)] = a.value(QStringLiteral("style")).toString();
            } else if (x.name() == QLatin1String("cellXfs"))
                inXfs = true;
            else if (inXfs && x.name() == QLatin1String("xf"))
                xfs.emplace_back(a.value(QStringLiteral("numFmtId")).toInt(),
                                 a.value(QStringLiteral("borderId")).toInt());
        }
    }
    // pos, type and style are set at each <c> and carry over to its <v> or inline <t> children
    // that follow.
    QXmlStreamReader x(unzipMember(path, QStringLiteral("xl/worksheets/sheet1.xml")));
    std::pair<int, int> pos;
    QString type;
    int style = 0;
    while (!x.atEnd()) {
        x.readNext();
        if (!x.isStartElement())
            continue;
        const auto a = x.attributes();
        if (x.name() == QLatin1String("col")) {
            const int min = a.value(QStringLiteral("min")).toInt(),
                      max = a.value(QStringLiteral("max")).toInt();
            // A range sets every column in it: min=2, max=4, width=12.5 gives widths[2], [3] and
            // [4] = 12.5.
            for (int c = min; c <= max; ++c)
                sheet.widths[c] = a.value(QStringLiteral("width")).toDouble();
        } else if (x.name() == QLatin1String("c")) {
            pos = cellRef(a.value(QStringLiteral("r")).toString());
            type = a.value(QStringLiteral("t")).toString();
            style = a.value(QStringLiteral("s")).toInt();
            // A <c> creates its map entry even without a value, so a styled empty cell is present
            // with empty text.
            ReadBackCell &c = sheet.cells[pos];
            // Style 0 is the default format and is not read, so its cells keep an empty
            // numberFormat and no borders; an index past the table is ignored the same way.
            if (style > 0 && size_t(style) < xfs.size()) {
                const auto [fmt, border] = xfs[size_t(style)];
                // A numFmtId not in the map, such as built-in 0 (General), gives an empty format.
                c.numberFormat = formats.count(fmt) ? formats[fmt] : QString();
                if (size_t(border) < borders.size())
                    for (size_t e = 0; e < 4; ++e) {
                        // Any non-empty edge style counts as a line; only "thick" also sets thick.
                        c.border[e] = !borders[size_t(border)][e].isEmpty();
                        c.thick[e] = borders[size_t(border)][e] == QLatin1String("thick");
                    }
            }
        } else if (x.name() == QLatin1String("v")) {
            ReadBackCell &c = sheet.cells[pos];
            const QString v = x.readElementText();
            // t="s" means the value is an index into the shared strings; at() throws on an index
            // out of range.
            if (type == QLatin1String("s"))
                c.text = shared.at(size_t(v.toInt()));
            else {
                c.text = v;
                // A missing t or t="n" is a number; other types such as "str" or "b" keep their
                // text but are not numbers.
                c.isNumber = type.isEmpty() || type == QLatin1String("n");
            }
        } else if (x.name() == QLatin1String("t") && type == QLatin1String("inlineStr")) {
            // Inline strings keep their text in <is><t>; each run is appended.
            sheet.cells[pos].text += x.readElementText();
        }
    }
    // A parse error fails the test, but the sheet read so far is still returned.
    EXPECT_FALSE(x.hasError()) << x.errorString().toStdString();
    return sheet;
}

// "2.5cm", "25mm", "0.98in", "1.2pt" -> 1/100 mm
double lengthHundredthsMm(const QString &text) {
    static const std::pair<const char *, double> units[] = {
        {"cm", 1000}, {"mm", 100}, {"in", 2540}, {"pt", 2540.0 / 72}};
    for (const auto &[unit, factor] : units)
        if (text.endsWith(QLatin1String(unit)))
            return text.chopped(int(strlen(unit))).toDouble() * factor;
    return std::numeric_limits<double>::quiet_NaN();
}

ReadBackSheet readOds(const QString &path) {
    ReadBackSheet sheet;
    QXmlStreamReader x(unzipMember(path, QStringLiteral("content.xml")));
    std::map<QString, double> columnWidths;
    std::map<QString, std::array<bool, 4>> cellBorders;
    QString styleName;
    int row = 0, col = 0, rowRepeat = 1;
    bool inTable = false, done = false;
    std::vector<std::pair<int, double>> pendingColumns; // (column, width)
    int nextColumn = 1;
    // done is set at the first table's end, so later tables in the document are never read.
    while (!x.atEnd() && !done) {
        x.readNext();
        if (x.isEndElement()) {
            if (x.name() == QLatin1String("table"))
                done = true;
            else if (x.name() == QLatin1String("table-row"))
                row += rowRepeat - 1;
            continue;
        }
        if (!x.isStartElement())
            continue;
        const auto a = x.attributes();
        const QStringView n = x.name();
        // Property elements that follow are filed under this style name.
        if (n == QLatin1String("style")) {
            styleName = a.value(QStringLiteral("style:name")).toString();
        } else if (n == QLatin1String("table-column-properties")) {
            columnWidths[styleName] =
                lengthHundredthsMm(a.value(QStringLiteral("style:column-width")).toString());
        } else if (n == QLatin1String("table-cell-properties")) {
            auto has = [&](const char *attr) {
                const QString v = a.value(QString::fromLatin1(attr)).toString();
                return !v.isEmpty() && v != QLatin1String("none");
            };
            // fo:border sets all four edges; the per-edge attributes add single ones. Thickness is
            // not recorded for .ods.
            const bool all = has("fo:border");
            cellBorders[styleName] = {all || has("fo:border-left"), all || has("fo:border-top"),
                                      all || has("fo:border-bottom"), all || has("fo:border-right")};
        } else if (n == QLatin1String("table") && !inTable) {
            inTable = true;
            sheet.name = a.value(QStringLiteral("table:name")).toString();
        } else if (inTable && n == QLatin1String("table-column")) {
            const int repeat = std::max(1, a.value(QStringLiteral("table:number-columns-repeated")).toInt());
            const QString style = a.value(QStringLiteral("table:style-name")).toString();
            // Columns are numbered as declared and capped at 64, so a last column repeated up to
            // the sheet's full width does not grow the list. Columns whose style has no width
            // still take a number.
            for (int i = 0; i < repeat && nextColumn <= 64; ++i, ++nextColumn)
                if (columnWidths.count(style))
                    pendingColumns.emplace_back(nextColumn, columnWidths[style]);
        } else if (inTable && n == QLatin1String("table-row")) {
            ++row;
            col = 0;
            rowRepeat = std::max(1, a.value(QStringLiteral("table:number-rows-repeated")).toInt());
        } else if (inTable &&
                   (n == QLatin1String("table-cell") || n == QLatin1String("covered-table-cell"))) {
            const int repeat = std::max(1, a.value(QStringLiteral("table:number-columns-repeated")).toInt());
            const QString type = a.value(QStringLiteral("office:value-type")).toString();
            const QString style = a.value(QStringLiteral("table:style-name")).toString();
            // col moves by one here and by repeat-1 below: a cell repeated 3 times at column 2
            // covers 2..4, and the next cell is 5. Covered (merged) cells take positions too.
            ++col;
            const bool framed = cellBorders.count(style) != 0;
            // Cells with neither a value type nor a border style are not stored, so empty cells
            // stay absent.
            if (!type.isEmpty() || framed) {
                ReadBackCell c;
                // Only "float" is a number, and its text is office:value, not the displayed text.
                // Every other type takes its paragraph text.
                c.isNumber = type == QLatin1String("float");
                if (c.isNumber)
                    c.text = a.value(QStringLiteral("office:value")).toString();
                if (framed)
                    c.border = cellBorders[style];
                if (!c.isNumber && !type.isEmpty()) {
                    // the text:p children, joined by line breaks
                    QStringList paras;
                    // Reads to the cell's end, collecting each text:p with its nested elements.
                    while (!(x.isEndElement() && x.name() == QLatin1String("table-cell")) && !x.atEnd()) {
                        x.readNext();
                        if (x.isStartElement() && x.name() == QLatin1String("p"))
                            paras << x.readElementText(QXmlStreamReader::IncludeChildElements);
                    }
                    c.text = paras.join(QLatin1Char('\n'));
                }
                // A run of 64 or more, as a row's trailing filler, is not stored at all; shorter
                // runs are copied to every column they cover.
                if (repeat < 64)
                    for (int i = 0; i < repeat; ++i)
                        sheet.cells[{row, col + i}] = c;
            }
            col += repeat - 1;
        }
    }
    for (const auto &[c, w] : pendingColumns)
        sheet.widths[c] = w;
    EXPECT_FALSE(x.hasError()) << x.errorString().toStdString();
    return sheet;
}

} // namespace

const ReadBackCell *ReadBackSheet::cell(int row, int col) const {
    const auto it = cells.find({row, col});
    return it == cells.end() ? nullptr : &it->second;
}

QString ReadBackSheet::text(int row, int col) const {
    const ReadBackCell *c = cell(row, col);
    return c ? c->text : QString();
}

double ReadBackSheet::number(int row, int col) const {
    const ReadBackCell *c = cell(row, col);
    return c && c->isNumber ? c->text.toDouble() : std::numeric_limits<double>::quiet_NaN();
}

int ReadBackSheet::lastRow() const {
    int last = 0;
    // Only cells with text count, so framed empty cells do not extend the result; an empty sheet
    // gives 0.
    for (const auto &[pos, c] : cells)
        if (!c.text.isEmpty())
            last = std::max(last, pos.first);
    return last;
}

int ReadBackSheet::lastColumn() const {
    int last = 0;
    for (const auto &[pos, c] : cells)
        if (!c.text.isEmpty())
            last = std::max(last, pos.second);
    return last;
}

ReadBackSheet readBack(const QString &path) {
    // The ".ods" check is case-sensitive; any other path is read as .xlsx.
    return path.endsWith(QLatin1String(".ods")) ? readOds(path) : readXlsx(path);
}

} // namespace kelbra::test
