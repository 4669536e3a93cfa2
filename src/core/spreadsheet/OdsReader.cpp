// .ods reading: content.xml streamed table by table; settings.xml for the active table.
// Repeated empty rows and cells (an .ods sheet often ends in a million of them) only move the
// position; repeated cells with content are copied.
#include "spreadsheet/InputLimits.h"
#include "spreadsheet/SpreadsheetError.h"
#include "spreadsheet/XlReaders.h"
#include "spreadsheet/ZipEntryDevice.h"

#include <QRegularExpression>
#include <QXmlStreamReader>
#include <quazip/quazip.h>

#include <cmath>
#include <limits>

namespace kelbra::xl {

namespace {

constexpr int MaxRows = 1048576;
constexpr int MaxColumns = 16384;

[[noreturn]] void damaged(const QString &path, const QString &what) { damagedFile(path, what); }

const QString OfficeNs = QStringLiteral("urn:oasis:names:tc:opendocument:xmlns:office:1.0");

// Attribute by local name, whatever its prefix; with `ns`, only in that namespace.
QStringView local(const QXmlStreamAttributes &a, QStringView name, const QString &ns = QString()) {
    for (const auto &at : a)
        if (at.name() == name && (ns.isEmpty() || at.namespaceUri() == ns))
            return at.value();
    return {};
}

// A repeat count as written; a number too large for an int counts as the largest one (the
// callers clip it to the sheet), never as 1.
int repeatCount(const QXmlStreamReader &x, QStringView name) {
    const QStringView v = local(x.attributes(), name);
    if (v.isEmpty())
        return 1;
    bool ok = false;
    const qlonglong n = v.toLongLong(&ok);
    if (!ok)
        return v.size() > 0 && v[0].isDigit() ? std::numeric_limits<int>::max() : 1;
    return n < 1 ? 1 : int(qMin<qlonglong>(n, std::numeric_limits<int>::max()));
}

// "PT12H30M05.5S" -> fraction of a day.
double durationToDays(const QString &iso) {
    static const QRegularExpression re(QStringLiteral("^-?P(?:(\\d+)D)?T?(?:(\\d+)H)?(?:(\\d+)M)?(?:([\\d.]+)S)?$"));
    const auto m = re.match(iso);
    if (!m.hasMatch())
        return 0;
    const double secs = m.captured(1).toDouble() * 86400 + m.captured(2).toDouble() * 3600 +
                        m.captured(3).toDouble() * 60 + m.captured(4).toDouble();
    return secs / 86400.0;
}

class OdsReader {
public:
    explicit OdsReader(const QString &path) : m_path(path), m_zip(path) {}

    std::unique_ptr<WorkbookData> read() {
        if (!m_zip.open(QuaZip::mdUnzip))
            damaged(m_path, QStringLiteral("не zip-архив"));
        m_book = std::make_unique<WorkbookData>();
        CellStyle date;
        date.numberFormat = QStringLiteral("dd.mm.yyyy");
        date.isDate = true;
        m_dateStyle = m_book->styleIndex(date);
        CellStyle time;
        time.numberFormat = QStringLiteral("hh:mm:ss");
        time.isDate = true;
        m_timeStyle = m_book->styleIndex(time);
        readContent();
        if (m_book->sheets.empty())
            damaged(m_path, QStringLiteral("в книге нет листов"));
        const QString active = readActiveTable();
        for (size_t i = 0; i < m_book->sheets.size(); ++i)
            if (m_book->sheets[i]->name == active)
                m_book->activeSheet = int(i);
        return std::move(m_book);
    }

private:
    void readContent() {
        ZipEntryDevice f(m_zip, m_path, m_budget);
        if (!f.openEntry(QStringLiteral("content.xml")))
            damaged(m_path, QStringLiteral("нет content.xml"));
        QXmlStreamReader x(&f);
        std::shared_ptr<SheetData> sheet;
        int row = 0;
        while (nextToken(x, f)) {
            const auto t = x.tokenType();
            if (t == QXmlStreamReader::StartElement) {
                const QStringView name = x.name();
                if (name == u"table") {
                    if (m_book->sheets.size() >= 4096)
                        damaged(m_path, QStringLiteral("слишком много листов"));
                    sheet = std::make_shared<SheetData>();
                    sheet->name = local(x.attributes(), u"name").toString();
                    row = 0;
                } else if (name == u"table-row" && sheet) {
                    const int repeat = repeatCount(x, u"number-rows-repeated");
                    readRow(x, *sheet, row + 1, repeat);
                    row = int(qMin<qint64>(qint64(row) + repeat, MaxRows));
                } else if (name == u"shapes" || name == u"named-expressions") {
                    x.skipCurrentElement();
                }
            } else if (t == QXmlStreamReader::EndElement && x.name() == u"table" && sheet) {
                sheet->trim();
                m_book->sheets.push_back(sheet);
                sheet.reset();
            }
        }
        // A cut or damaged content part is an error, never the tables before the damage.
        finishXml(x, f);
    }

    void countSlots(qint64 n) {
        m_slots += n;
        if (m_slots > limits::MaxCells)
            damaged(m_path, QStringLiteral("больше %1 ячеек").arg(limits::MaxCells));
    }

    void readRow(QXmlStreamReader &x, SheetData &sheet, int row, int repeat) {
        std::vector<CellData> cells;
        int col = 0;
        bool any = false;
        while (more(x)) {
            const auto t = x.readNext();
            if (t == QXmlStreamReader::StartElement) {
                if (x.name() == u"table-cell" || x.name() == u"covered-table-cell") {
                    const int n = repeatCount(x, u"number-columns-repeated");
                    CellData cell = readCell(x);
                    if (cell.kind != CellKind::Empty) {
                        any = true;
                        const int upto = int(qMin<qint64>(qint64(col) + n, MaxColumns));
                        countSlots(upto - qint64(cells.size()));
                        cells.resize(size_t(upto));
                        while (col < upto)
                            cells[size_t(col++)] = cell;
                    } else {
                        col = int(qMin<qint64>(qint64(col) + n, MaxColumns));
                    }
                } else {
                    x.skipCurrentElement();
                }
            } else if (t == QXmlStreamReader::EndElement && x.name() == u"table-row") {
                break;
            }
        }
        if (!any)
            return;
        if (repeat > limits::MaxContentRowRepeats)
            damaged(m_path, QStringLiteral("строка с данными повторена %1 раз").arg(repeat));
        // A repeated row with content is stored as often as it repeats: each copy counts.
        for (qint64 i = 0; i < repeat && row + i <= MaxRows; ++i) {
            countSlots(qint64(cells.size()) + 1);
            if (qint64(sheet.rows.size()) < row + i)
                sheet.rows.resize(size_t(row + i));
            sheet.rows[size_t(row + i - 1)] = cells;
        }
    }

    CellData readCell(QXmlStreamReader &x) {
        const auto a = x.attributes();
        QString type = local(a, u"value-type", OfficeNs).toString();
        for (const auto &at : a)
            if (at.name() == u"value-type" && at.value() == u"error")
                type = QStringLiteral("error"); // calcext:value-type of an error result
        CellData cell;
        if (type == QLatin1String("float") || type == QLatin1String("percentage") || type == QLatin1String("currency")) {
            cell.kind = CellKind::Number;
            bool ok = false;
            cell.number = local(a, u"value", OfficeNs).toDouble(&ok);
            if (!ok || !std::isfinite(cell.number))
                damaged(m_path, QStringLiteral("число \"%1\"").arg(local(a, u"value", OfficeNs).left(40)));
        } else if (type == QLatin1String("date")) {
            const QString v = local(a, u"date-value").toString();
            QDateTime dt = QDateTime::fromString(v, Qt::ISODateWithMs);
            if (!dt.isValid())
                dt = QDateTime(QDate::fromString(v.left(10), Qt::ISODate), QTime(0, 0));
            if (dt.isValid()) {
                cell.kind = CellKind::Number;
                cell.number = dateTimeToSerial(dt);
                cell.style = m_dateStyle;
            }
        } else if (type == QLatin1String("time")) {
            cell.kind = CellKind::Number;
            cell.number = durationToDays(local(a, u"time-value").toString());
            cell.style = m_timeStyle;
        } else if (type == QLatin1String("boolean")) {
            cell.kind = CellKind::Boolean;
            cell.number = local(a, u"boolean-value") == u"true" ? 1 : 0;
        }
        const bool hasStringValue = a.hasAttribute(OfficeNs, QStringLiteral("string-value"));
        const QString stringValue = local(a, u"string-value", OfficeNs).toString();
        if (stringValue.size() > limits::MaxCellTextChars)
            damaged(m_path, QStringLiteral("текст ячейки длиннее %1 знаков").arg(limits::MaxCellTextChars));
        const QString text = readCellText(x);
        if (type == QLatin1String("string")) {
            cell.kind = CellKind::Text;
            cell.text = hasStringValue ? stringValue : text;
        } else if (type == QLatin1String("error")) {
            cell.kind = CellKind::Error;
            cell.text = text;
        }
        return cell;
    }

    // Paragraphs joined by line feeds; <text:s>, <text:tab>, <text:line-break> expanded;
    // annotations (cell comments) left out.
    QString readCellText(QXmlStreamReader &x) {
        QString text;
        int paragraphs = 0;
        int depth = 0;
        auto tooLong = [&](qint64 adding) {
            if (text.size() + adding > limits::MaxCellTextChars)
                damaged(m_path, QStringLiteral("текст ячейки длиннее %1 знаков").arg(limits::MaxCellTextChars));
        };
        while (more(x)) {
            const auto t = x.readNext();
            if (t == QXmlStreamReader::StartElement) {
                const QStringView n = x.name();
                if (n == u"annotation") {
                    x.skipCurrentElement();
                    continue;
                }
                ++depth;
                if (n == u"p" || n == u"h") {
                    if (paragraphs++ > 0)
                        text += QLatin1Char('\n');
                } else if (n == u"s") {
                    const int blanks = repeatCount(x, u"c");
                    tooLong(blanks);
                    text += QString(blanks, QLatin1Char(' '));
                } else if (n == u"tab") {
                    text += QLatin1Char('\t');
                } else if (n == u"line-break") {
                    text += QLatin1Char('\n');
                }
            } else if (t == QXmlStreamReader::Characters && depth > 0) {
                tooLong(x.text().size());
                text += x.text();
            } else if (t == QXmlStreamReader::EndElement) {
                if (depth == 0)
                    break; // end of the cell
                --depth;
            }
        }
        return text;
    }

    QString readActiveTable() {
        ZipEntryDevice f(m_zip, m_path, m_budget);
        if (!f.openEntry(QStringLiteral("settings.xml")))
            return QString();
        QXmlStreamReader x(&f);
        QString active;
        while (nextToken(x, f)) {
            if (x.tokenType() == QXmlStreamReader::StartElement && x.name() == u"config-item" &&
                local(x.attributes(), u"name") == u"ActiveTable" && active.isNull())
                active = x.readElementText().left(1024);
        }
        finishXml(x, f);
        return active;
    }

    QString m_path;
    QuaZip m_zip;
    InflateBudget m_budget;
    qint64 m_slots = 0;
    std::unique_ptr<WorkbookData> m_book;
    uint32_t m_dateStyle = 0;
    uint32_t m_timeStyle = 0;
};

} // namespace

std::unique_ptr<WorkbookData> readOds(const QString &path) { return OdsReader(path).read(); }

} // namespace kelbra::xl
