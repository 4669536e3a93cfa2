// .xlsx reading: workbook.xml for sheet names, order and the active tab; styles.xml for which
// cell styles show dates; sharedStrings.xml; each worksheet streamed cell by cell.
#include "spreadsheet/SpreadsheetError.h"
#include "spreadsheet/XlReaders.h"

#include <QDir>
#include <QXmlStreamReader>
#include <quazip/quazip.h>
#include <quazip/quazipfile.h>

#include <cmath>
#include <map>

namespace kelbra::xl {

namespace {

// A sheet as listed in workbook.xml: its tab name and the relationship id that m_targets maps to
// its part path.
struct SheetRef {
    QString name;
    QString relId;
};

// Every damage error goes through here, with the full path and a Russian description of what was
// wrong.
[[noreturn]] void damaged(const QString &path, const QString &what) {
    throw SpreadsheetError(QStringLiteral("Повреждённый файл %1: %2").arg(path, what));
}

// Opens one zip entry for streaming; false when the entry does not exist.
bool openEntry(QuaZip &zip, QuaZipFile &file, const QString &name) {
    // Part names are matched without regard to case.
    if (!zip.setCurrentFile(name, QuaZip::csInsensitive))
        return false;
    return file.open(QIODevice::ReadOnly);
}

// Excel writes control characters as _xHHHH_.
void decodeEscapes(QString &s) {
    // Quick exit for the common case with no escapes.
    if (!s.contains(QLatin1String("_x")))
        return;
    QString out;
    out.reserve(s.size());
    for (qsizetype i = 0; i < s.size(); ++i) {
        // Needs the full seven-character form: "a_x000D_b" becomes a, carriage return, b. Shorter
        // or non-hex sequences are copied as they stand.
        if (s[i] == QLatin1Char('_') && i + 6 < s.size() && s[i + 1] == QLatin1Char('x') && s[i + 6] == QLatin1Char('_')) {
            bool ok = false;
            const ushort code = s.mid(i + 2, 4).toUShort(&ok, 16);
            if (ok) {
                out += QChar(code);
                // Together with the loop's ++i, this steps past all seven characters.
                i += 6;
                continue;
            }
        }
        out += s[i];
    }
    s = out;
}

QString attr(const QXmlStreamReader &x, QLatin1String name) { return x.attributes().value(name).toString(); }

// The r:id attribute, whatever prefix the relationships namespace got.
QString relationshipId(const QXmlStreamReader &x) {
    // Matching by local name and a non-empty namespace URI skips a plain id attribute that has no
    // namespace.
    for (const auto &a : x.attributes())
        if (a.name() == u"id" && !a.namespaceUri().isEmpty())
            return a.value().toString();
    return QString();
}

// Text of the <t> pieces inside the current element (<si> or <is>), phonetic runs left out.
QString readRichText(QXmlStreamReader &x) {
    QString text;
    // Remembers the enclosing element's name so the loop stops at its end tag, </si> or </is>.
    const QString end = x.name().toString();
    while (!x.atEnd()) {
        const auto t = x.readNext();
        if (t == QXmlStreamReader::StartElement) {
            // IncludeChildElements keeps the text even when a <t> holds child elements.
            if (x.name() == u"t")
                text += x.readElementText(QXmlStreamReader::IncludeChildElements);
            else if (x.name() == u"rPh")
                x.skipCurrentElement();
        } else if (t == QXmlStreamReader::EndElement && x.name() == end) {
            break;
        }
    }
    decodeEscapes(text);
    return text;
}

class XlsxReader {
public:
    explicit XlsxReader(const QString &path) : m_path(path), m_zip(path) {}

    // Order matters. Relationships name the style and shared-string parts. The workbook fills
    // m_sheetRefs and the active tab. The style and string tables must exist before any cell
    // refers to them by index.
    std::unique_ptr<WorkbookData> read() {
        if (!m_zip.open(QuaZip::mdUnzip))
            damaged(m_path, QStringLiteral("не zip-архив"));
        m_book = std::make_unique<WorkbookData>();
        readRelationships();
        readWorkbook();
        readStyles();
        readSharedStrings();
        for (const auto &ref : m_sheetRefs) {
            auto sheet = std::make_shared<SheetData>();
            sheet->name = ref.name;
            const QString target = m_targets.value(ref.relId);
            // A sheet whose relationship is missing or has an empty target still appears, only
            // without cells.
            if (!target.isEmpty())
                readSheet(target, *sheet);
            sheet->trim();
            m_book->sheets.push_back(sheet);
        }
        if (m_book->sheets.empty())
            damaged(m_path, QStringLiteral("в книге нет листов"));
        // An activeTab outside the sheet range, e.g. 5 in a book of three sheets, falls back to
        // the first sheet.
        if (m_book->activeSheet < 0 || m_book->activeSheet >= int(m_book->sheets.size()))
            m_book->activeSheet = 0;
        return std::move(m_book);
    }

private:
    // Targets are relative to xl/ unless absolute. For example, worksheets/sheet1.xml becomes
    // xl/worksheets/sheet1.xml and /xl/styles.xml becomes xl/styles.xml; cleanPath folds any ../
    // parts.
    QString resolve(const QString &target) const {
        if (target.startsWith(QLatin1Char('/')))
            return target.mid(1);
        return QDir::cleanPath(QStringLiteral("xl/") + target);
    }

    void readRelationships() {
        QuaZipFile f(&m_zip);
        // Without a relationships part the default style and string paths stay and m_targets is
        // empty, so every sheet is read without cells.
        if (!openEntry(m_zip, f, QStringLiteral("xl/_rels/workbook.xml.rels")))
            return;
        QXmlStreamReader x(&f);
        while (!x.atEnd()) {
            if (x.readNext() != QXmlStreamReader::StartElement || x.name() != u"Relationship")
                continue;
            const QString target = resolve(attr(x, QLatin1String("Target")));
            const QString type = attr(x, QLatin1String("Type"));
            m_targets.insert(attr(x, QLatin1String("Id")), target);
            // The relationship type is matched by its suffix only.
            if (type.endsWith(QLatin1String("/sharedStrings")))
                m_sharedStringsPart = target;
            else if (type.endsWith(QLatin1String("/styles")))
                m_stylesPart = target;
        }
    }

    void readWorkbook() {
        QuaZipFile f(&m_zip);
        if (!openEntry(m_zip, f, QStringLiteral("xl/workbook.xml")))
            damaged(m_path, QStringLiteral("нет xl/workbook.xml"));
        QXmlStreamReader x(&f);
        // Only the first workbookView decides the active tab; a missing activeTab reads as 0
        // through toInt.
        bool activeSeen = false;
        while (!x.atEnd()) {
            if (x.readNext() != QXmlStreamReader::StartElement)
                continue;
            if (x.name() == u"sheet") {
                m_sheetRefs.push_back({attr(x, QLatin1String("name")), relationshipId(x)});
            } else if (x.name() == u"workbookView" && !activeSeen) {
                m_book->activeSheet = attr(x, QLatin1String("activeTab")).toInt();
                activeSeen = true;
            } else if (x.name() == u"workbookPr") {
                const QString d = attr(x, QLatin1String("date1904"));
                // Both 1 and true switch the book to the 1904 system; any other value sets it to
                // false.
                m_book->date1904 = d == QLatin1String("1") || d == QLatin1String("true");
            }
        }
        if (x.hasError())
            damaged(m_path, x.errorString());
    }

    void readStyles() {
        QuaZipFile f(&m_zip);
        // Without a styles part m_xfStyle stays empty, so every cell gets style 0.
        if (!openEntry(m_zip, f, m_stylesPart))
            return;
        // In styles.xml numFmts comes before cellXfs, so this map is complete by the time the xf
        // entries are read.
        std::map<int, QString> custom;
        QXmlStreamReader x(&f);
        bool inCellXfs = false;
        while (!x.atEnd()) {
            const auto t = x.readNext();
            if (t == QXmlStreamReader::StartElement) {
                if (x.name() == u"numFmt") {
                    custom[attr(x, QLatin1String("numFmtId")).toInt()] = attr(x, QLatin1String("formatCode"));
                } else if (x.name() == u"cellXfs") {
                    inCellXfs = true;
                } else if (inCellXfs && x.name() == u"xf") {
                    const int id = attr(x, QLatin1String("numFmtId")).toInt();
                    CellStyle s;
                    auto it = custom.find(id);
                    // A custom code overrides the built-in one with the same id; an id with
                    // neither becomes General.
                    s.numberFormat = it != custom.end() ? it->second : builtinNumberFormat(id);
                    if (s.numberFormat.isEmpty())
                        s.numberFormat = QStringLiteral("General");
                    s.isDate = isDateFormatCode(s.numberFormat);
                    // Position i in m_xfStyle answers a cell's s="i" with the index styleIndex
                    // gave in the book.
                    m_xfStyle.push_back(m_book->styleIndex(s));
                    x.skipCurrentElement();
                }
            } else if (t == QXmlStreamReader::EndElement && x.name() == u"cellXfs") {
                inCellXfs = false;
            }
        }
    }

    void readSharedStrings() {
        QuaZipFile f(&m_zip);
        if (!openEntry(m_zip, f, m_sharedStringsPart))
            return;
        QXmlStreamReader x(&f);
        while (!x.atEnd()) {
            // Each <si> appends one entry, so a vector position equals the shared-string index
            // used by t="s" cells.
            if (x.readNext() == QXmlStreamReader::StartElement && x.name() == u"si")
                m_strings.push_back(readRichText(x));
        }
        if (x.hasError())
            damaged(m_path, x.errorString());
    }

    void readSheet(const QString &part, SheetData &sheet) {
        QuaZipFile f(&m_zip);
        if (!openEntry(m_zip, f, part))
            damaged(m_path, QStringLiteral("нет части %1").arg(part));
        QXmlStreamReader x(&f);
        // row and col track the position for row and c elements that omit the r attribute.
        int row = 0;
        int col = 0;
        while (!x.atEnd()) {
            if (x.readNext() != QXmlStreamReader::StartElement)
                continue;
            const QStringView name = x.name();
            if (name == u"c") {
                // Without r, a cell goes one column right of the previous cell in the current row:
                // after C3 it is D3.
                int r = row, c = col + 1;
                const QStringView ref = x.attributes().value(QLatin1String("r"));
                if (!ref.isEmpty() && !parseCellReference(ref, r, c))
                    damaged(m_path, QStringLiteral("ссылка на ячейку %1").arg(ref));
                col = c;
                // A cell before any row element (row 0) is put in row 1.
                readCell(x, sheet, r < 1 ? 1 : r, c);
            } else if (name == u"row") {
                const QStringView r = x.attributes().value(QLatin1String("r"));
                // A row without r follows the previous one.
                row = r.isEmpty() ? row + 1 : r.toInt();
                col = 0;
            } else if (name == u"col") {
                const int min = attr(x, QLatin1String("min")).toInt();
                // Ranges are clamped to column 16384 and to at most 257 columns from min, so one
                // col element cannot fill a huge range.
                const int max = qMin(attr(x, QLatin1String("max")).toInt(), 16384);
                // The file holds the width with the cell padding (5 px at the standard
                // 7-px digit); Excel's ColumnWidth is without it, in whole hundredths.
                const double stored = attr(x, QLatin1String("width")).toDouble();
                // For example, a stored 9.140625 gives (63.984375 - 5) / 7 = 8.4263…, which rounds
                // to 8.43.
                const double width = std::trunc((stored * 7 - 5) / 7 * 100 + 0.5) / 100;
                // A missing or zero width comes out negative and leaves the columns unset.
                if (width > 0)
                    for (int i = min; i >= 1 && i <= max && i <= min + 256; ++i)
                        sheet.columnWidths[i] = width;
            }
        }
        if (x.hasError())
            damaged(m_path, x.errorString());
    }

    void readCell(QXmlStreamReader &x, SheetData &sheet, int row, int col) {
        // Attributes are read here, before the loop moves the reader past the <c> start tag.
        const auto attrs = x.attributes();
        const QString type = attrs.value(QLatin1String("t")).toString();
        const QStringView s = attrs.value(QLatin1String("s"));
        uint32_t style = 0;
        if (!s.isEmpty()) {
            const int xf = s.toInt();
            // An out-of-range style index falls back to style 0.
            if (xf >= 0 && xf < int(m_xfStyle.size()))
                style = m_xfStyle[size_t(xf)];
        }
        QString value;
        QString inlineText;
        bool hasInline = false;
        while (!x.atEnd()) {
            const auto t = x.readNext();
            if (t == QXmlStreamReader::StartElement) {
                if (x.name() == u"v") {
                    value = x.readElementText();
                } else if (x.name() == u"is") {
                    inlineText = readRichText(x);
                    hasInline = true;
                } else {
                    x.skipCurrentElement(); // <f>: the cached <v> is what we show
                }
            } else if (t == QXmlStreamReader::EndElement && x.name() == u"c") {
                break;
            }
        }
        // A cell with no value, no inline text and the default style creates no slot.
        if (value.isEmpty() && !hasInline && style == 0)
            return;
        CellData &cell = sheet.cellRef(row, col);
        cell.style = style;
        // The t attribute chooses the kind, and a value without a known t is read as a number. A
        // t="s" index outside the table leaves the cell with its style only.
        if (type == QLatin1String("s")) {
            bool ok = false;
            const int i = value.toInt(&ok);
            if (ok && i >= 0 && i < int(m_strings.size())) {
                cell.kind = CellKind::Text;
                cell.text = m_strings[size_t(i)];
            }
        } else if (type == QLatin1String("inlineStr")) {
            cell.kind = CellKind::Text;
            cell.text = inlineText;
        } else if (type == QLatin1String("str")) {
            decodeEscapes(value);
            cell.kind = CellKind::Text;
            cell.text = value;
        } else if (type == QLatin1String("b")) {
            cell.kind = CellKind::Boolean;
            // Only a trimmed 1 is true; anything else, empty included, is false.
            cell.number = value.trimmed() == QLatin1String("1") ? 1 : 0;
        } else if (type == QLatin1String("e")) {
            cell.kind = CellKind::Error;
            cell.text = value;
        } else if (type == QLatin1String("d")) {
            const QDateTime dt = QDateTime::fromString(value, Qt::ISODate);
            // Both date-times and plain dates are accepted; a plain date is taken at midnight.
            if (dt.isValid() || QDate::fromString(value, Qt::ISODate).isValid()) {
                cell.kind = CellKind::Number;
                // The book's date1904 flag is passed so the serial follows the book's date system.
                cell.number = dateTimeToSerial(dt.isValid() ? dt : QDateTime(QDate::fromString(value, Qt::ISODate), QTime(0, 0)),
                                               m_book->date1904);
                CellStyle ds = m_book->style(style);
                // A date in a non-date style is given a dd.mm.yyyy style so that it still shows as
                // a date.
                if (!ds.isDate) {
                    ds.numberFormat = QStringLiteral("dd.mm.yyyy");
                    ds.isDate = true;
                    cell.style = m_book->styleIndex(ds);
                }
            }
        } else if (!value.isEmpty()) {
            bool ok = false;
            const double d = value.toDouble(&ok);
            // A value that is not a number stops the reading of the whole file.
            if (!ok)
                damaged(m_path, QStringLiteral("число \"%1\"").arg(value));
            cell.kind = CellKind::Number;
            cell.number = d;
        }
    }

    QString m_path;
    QuaZip m_zip;
    std::unique_ptr<WorkbookData> m_book;
    QHash<QString, QString> m_targets;
    // Default part paths, used when the relationships do not name these parts.
    QString m_sharedStringsPart = QStringLiteral("xl/sharedStrings.xml");
    QString m_stylesPart = QStringLiteral("xl/styles.xml");
    std::vector<SheetRef> m_sheetRefs;
    std::vector<uint32_t> m_xfStyle;
    std::vector<QString> m_strings;
};

} // namespace

// The reader object lives only for this call, and its QuaZip closes the archive when it is
// destroyed.
std::unique_ptr<WorkbookData> readXlsx(const QString &path) { return XlsxReader(path).read(); }

} // namespace kelbra::xl
