// .xlsx reading: workbook.xml for sheet names, order and the active tab; styles.xml for which
// cell styles show dates; sharedStrings.xml; each worksheet streamed cell by cell. The whole
// read (readXlsx) keeps every cell; XlsxRowStream keeps the row it is on.
#include "spreadsheet/InputLimits.h"
#include "spreadsheet/SpreadsheetError.h"
#include "spreadsheet/XlReaders.h"
#include "spreadsheet/XlWriters.h"
#include "spreadsheet/ZipEntryDevice.h"

#include <QDir>
#include <QTemporaryFile>
#include <QXmlStreamReader>
#include <quazip/quazip.h>
#include <quazip/quazipfile.h>

#include <atomic>
#include <cmath>
#include <exception>
#include <limits>
#include <map>
#include <memory>
#include <thread>

namespace kelbra::xl {

namespace {

struct SheetRef {
    QString name;
    QString relId;
};

[[noreturn]] void damaged(const QString &path, const QString &what) {
    damagedFile(path, what);
}

// Excel writes control characters as _xHHHH_.
void decodeEscapes(QString &s) {
    if (!s.contains(QLatin1String("_x")))
        return;
    QString out;
    out.reserve(s.size());
    for (qsizetype i = 0; i < s.size(); ++i) {
        if (s[i] == QLatin1Char('_') && i + 6 < s.size() && s[i + 1] == QLatin1Char('x') &&
            s[i + 6] == QLatin1Char('_')) {
            bool ok = false;
            const ushort code = s.mid(i + 2, 4).toUShort(&ok, 16);
            if (ok) {
                out += QChar(code);
                i += 6;
                continue;
            }
        }
        out += s[i];
    }
    s = out;
}

QString attr(const QXmlStreamReader &x, QLatin1String name) {
    return x.attributes().value(name).toString();
}

// The r:id attribute, whatever prefix the relationships namespace got.
QString relationshipId(const QXmlStreamReader &x) {
    for (const auto &a : x.attributes())
        if (a.name() == u"id" && !a.namespaceUri().isEmpty())
            return a.value().toString();
    return QString();
}

// Text of the <t> pieces inside the current element (<si> or <is>), phonetic runs left out.
QString readRichText(QXmlStreamReader &x, const QString &path) {
    QString text;
    const QString end = x.name().toString();
    while (more(x)) {
        const auto t = x.readNext();
        if (t == QXmlStreamReader::StartElement) {
            if (x.name() == u"t")
                text += x.readElementText(QXmlStreamReader::IncludeChildElements);
            else if (x.name() == u"rPh")
                x.skipCurrentElement();
            if (text.size() > limits::MaxCellTextChars)
                damaged(path, QStringLiteral("текст ячейки длиннее %1 знаков").arg(limits::MaxCellTextChars));
        } else if (t == QXmlStreamReader::EndElement && x.name() == end) {
            break;
        }
    }
    decodeEscapes(text);
    return text;
}

// The shared-string table. The whole read gives each cell the table's own QString, so that
// repeated texts share one copy. The row stream has to hold the table for as long as it reads
// (a cell of any row may name any entry) and keeps it compact: one buffer and the end of each
// entry, instead of a QString (some 40 bytes of overhead) per entry. Beyond a few megabytes the
// buffer goes to a temporary file and entries are read back through a few cached blocks of it:
// a list of a million distinct names would otherwise hold them all in memory, and the stream's
// memory is to stay the same whatever the list's length. A row names its new texts (the names)
// near the end of the table read so far and its repeated ones (units, producers) anywhere
// before, so the blocks are kept least recently used first out, not as one moving window.
// How a package keeps the shared strings: each as a QString (the whole read), in the compact
// buffer (the row stream), or only counted (the check alongside a row stream, which needs their
// number and their limits, not their texts).
enum class StringKeeping { Whole, Compact, Counted };

class SharedStrings {
public:
    explicit SharedStrings(StringKeeping keeping)
        : m_compact(keeping == StringKeeping::Compact), m_counted(keeping == StringKeeping::Counted) {}

    // False when the compact buffer would outgrow its 32-bit offsets.
    bool add(const QString &s) {
        if (m_counted) {
            m_countedChars += quint64(s.size());
            ++m_count;
            return m_countedChars <= std::numeric_limits<quint32>::max();
        }
        if (!m_compact) {
            m_items.push_back(s);
            return true;
        }
        const quint64 end = quint64(m_spilled) + quint64(m_pool.size()) + quint64(s.size());
        if (end > std::numeric_limits<quint32>::max())
            return false;
        m_pool += s;
        m_ends.push_back(quint32(end));
        if (m_pool.size() >= SpillChars)
            spill();
        return true;
    }
    void finish() {
        if (m_file)
            spill();
        m_pool.squeeze();
        m_ends.shrink_to_fit();
    }
    qsizetype size() const {
        return m_counted ? m_count : m_compact ? qsizetype(m_ends.size()) : qsizetype(m_items.size());
    }
    QString at(qsizetype i) const {
        if (m_counted)
            return QString();
        if (!m_compact)
            return m_items[size_t(i)];
        const quint32 begin = i == 0 ? 0 : m_ends[size_t(i - 1)];
        const quint32 end = m_ends[size_t(i)];
        if (begin >= m_spilled)
            return m_pool.mid(begin - m_spilled, end - begin);
        const quint32 block = begin / BlockChars;
        if (end > (block + 1) * BlockChars)
            return readFile(begin, end - begin); // across two blocks: rare, not cached
        return cachedBlock(block).mid(begin - block * BlockChars, end - begin);
    }

private:
    static constexpr qsizetype SpillChars = 4 * 1024 * 1024; // 8 MB of UTF-16: most lists stay in memory
    static constexpr quint32 BlockChars = 8 * 1024;
    static constexpr size_t CachedBlocks = 64; // 1 MB

    const QString &cachedBlock(quint32 block) const {
        Cached *slot = nullptr;
        for (Cached &c : m_cache) {
            if (c.block == block) {
                c.used = ++m_clock;
                return c.text;
            }
            if (!slot || c.used < slot->used)
                slot = &c;
        }
        if (m_cache.size() < CachedBlocks) {
            m_cache.emplace_back();
            slot = &m_cache.back();
        }
        const quint32 begin = block * BlockChars;
        slot->block = std::numeric_limits<quint32>::max(); // not valid until read
        slot->text = readFile(begin, qMin(BlockChars, m_spilled - begin));
        slot->block = block;
        slot->used = ++m_clock;
        return slot->text;
    }
    QString readFile(quint32 begin, quint32 length) const {
        QString out(qsizetype(length), Qt::Uninitialized);
        const qint64 bytes = qint64(length) * qint64(sizeof(QChar));
        if (!m_file->seek(qint64(begin) * qint64(sizeof(QChar))) ||
            m_file->read(reinterpret_cast<char *>(out.data()), bytes) != bytes)
            throw SpreadsheetError(QStringLiteral("Не удаётся прочитать временный файл таблицы строк: %1")
                                       .arg(m_file->errorString()));
        return out;
    }

    void spill() {
        if (m_pool.isEmpty())
            return;
        if (!m_file) {
            m_file = std::make_unique<QTemporaryFile>(
                QDir::temp().filePath(QStringLiteral("kelbra-strings-XXXXXX")));
            if (!m_file->open())
                throw SpreadsheetError(
                    QStringLiteral("Не удаётся создать временный файл для таблицы строк: %1")
                        .arg(m_file->errorString()));
        }
        const qint64 bytes = m_pool.size() * qint64(sizeof(QChar));
        if (!m_file->seek(qint64(m_spilled) * qint64(sizeof(QChar))) ||
            m_file->write(reinterpret_cast<const char *>(m_pool.constData()), bytes) != bytes)
            throw SpreadsheetError(QStringLiteral("Не удаётся записать временный файл таблицы строк: %1")
                                       .arg(m_file->errorString()));
        m_spilled += quint32(m_pool.size());
        m_pool.clear();
    }
    bool m_compact, m_counted;
    qsizetype m_count = 0;
    quint64 m_countedChars = 0;
    std::vector<QString> m_items;
    QString m_pool;        // the entries not yet in the file
    quint32 m_spilled = 0; // characters in the file
    std::vector<quint32> m_ends;
    std::unique_ptr<QTemporaryFile> m_file;
    struct Cached {
        quint32 block = 0;
        quint64 used = 0;
        QString text;
    };
    mutable std::vector<Cached> m_cache;
    mutable quint64 m_clock = 0;
};

// What the whole read and the row stream share: the open zip, the parts read once at the start
// (relationships, workbook.xml, styles, shared strings) and the reading of one cell.
class XlsxPackage {
public:
    // `device`, when given, holds the package instead of the file at `path` (which then only
    // names it in messages): a decrypted workbook is read from memory, never written out.
    XlsxPackage(const QString &path, StringKeeping strings, QIODevice *device = nullptr)
        : m_path(path), m_zip(device ? std::make_unique<QuaZip>(device) : std::make_unique<QuaZip>(path)),
          m_strings(strings) {
        if (!m_zip->open(QuaZip::mdUnzip))
            damaged(m_path, QStringLiteral("не zip-архив"));
        readRelationships();
        readWorkbook();
        readStyles();
        readSharedStrings();
        if (m_sheetRefs.empty())
            damaged(m_path, QStringLiteral("в книге нет листов"));
        if (book.activeSheet < 0 || book.activeSheet >= sheetCount())
            book.activeSheet = 0;
    }

    const QString &path() const { return m_path; }
    QuaZip &zip() { return *m_zip; }
    InflateBudget &budget() { return m_budget; }
    int sheetCount() const { return int(m_sheetRefs.size()); }
    const QString &sheetName(int i) const { return m_sheetRefs[size_t(i)].name; }
    // The zip entry of a sheet; empty when the workbook names none (the sheet is then empty).
    QString sheetPart(int i) const { return m_targets.value(m_sheetRefs[size_t(i)].relId); }

    // Reads the <c> element the reader stands on; a cell with a value or a style is written to
    // place(), a reference to where it goes (not called for an empty cell without a style).
    template <class Place> void readCell(QXmlStreamReader &x, Place place) {
        const auto attrs = x.attributes();
        const QString type = attrs.value(QLatin1String("t")).toString();
        const QStringView s = attrs.value(QLatin1String("s"));
        uint32_t style = 0;
        if (!s.isEmpty()) {
            bool ok = false;
            const int xf = s.toInt(&ok);
            // A style the file does not define would show a date as its serial number.
            if (ok && xf >= 0 && xf < int(m_xfStyle.size()))
                style = m_xfStyle[size_t(xf)];
            else if (!ok || xf != 0)
                damaged(m_path, QStringLiteral("ячейка ссылается на стиль %1, которого нет в книге").arg(s));
        }
        QString value;
        QString inlineText;
        bool hasInline = false;
        while (more(x)) {
            const auto t = x.readNext();
            if (t == QXmlStreamReader::StartElement) {
                if (x.name() == u"v") {
                    value = x.readElementText();
                    if (value.size() > limits::MaxCellTextChars)
                        damaged(
                            m_path,
                            QStringLiteral("текст ячейки длиннее %1 знаков").arg(limits::MaxCellTextChars));
                } else if (x.name() == u"is") {
                    inlineText = readRichText(x, m_path);
                    hasInline = true;
                } else {
                    x.skipCurrentElement(); // <f>: the cached <v> is what we show
                }
            } else if (t == QXmlStreamReader::EndElement && x.name() == u"c") {
                break;
            }
        }
        if (value.isEmpty() && !hasInline && style == 0)
            return;
        CellData &cell = place();
        cell.style = style;
        if (type == QLatin1String("s")) {
            bool ok = false;
            const int i = value.toInt(&ok);
            if (!ok || i < 0 || i >= m_strings.size())
                damaged(
                    m_path,
                    QStringLiteral("ячейка ссылается на строку %1, которой нет в таблице строк").arg(value));
            cell.kind = CellKind::Text;
            cell.text = m_strings.at(i);
        } else if (type == QLatin1String("inlineStr")) {
            cell.kind = CellKind::Text;
            cell.text = inlineText;
        } else if (type == QLatin1String("str")) {
            decodeEscapes(value);
            cell.kind = CellKind::Text;
            cell.text = value;
        } else if (type == QLatin1String("b")) {
            cell.kind = CellKind::Boolean;
            cell.number = value.trimmed() == QLatin1String("1") ? 1 : 0;
        } else if (type == QLatin1String("e")) {
            cell.kind = CellKind::Error;
            cell.text = value;
        } else if (type == QLatin1String("d")) {
            const QDateTime dt = QDateTime::fromString(value, Qt::ISODate);
            if (dt.isValid() || QDate::fromString(value, Qt::ISODate).isValid()) {
                cell.kind = CellKind::Number;
                cell.number = dateTimeToSerial(
                    dt.isValid() ? dt : QDateTime(QDate::fromString(value, Qt::ISODate), QTime(0, 0)),
                    book.date1904);
                CellStyle ds = book.style(style);
                if (!ds.isDate) {
                    ds.numberFormat = QStringLiteral("dd.mm.yyyy");
                    ds.isDate = true;
                    cell.style = book.styleIndex(ds);
                }
            }
        } else if (!value.isEmpty()) {
            bool ok = false;
            const double d = value.toDouble(&ok);
            if (!ok || !std::isfinite(d))
                damaged(m_path, QStringLiteral("число \"%1\"").arg(value.left(40)));
            cell.kind = CellKind::Number;
            cell.number = d;
        }
    }

    // Styles, the date system and the active sheet; the whole read adds the sheets.
    WorkbookData book;

private:
    QString resolve(const QString &target) const {
        if (target.startsWith(QLatin1Char('/')))
            return target.mid(1);
        return QDir::cleanPath(QStringLiteral("xl/") + target);
    }

    void readRelationships() {
        ZipEntryDevice f(*m_zip, m_path, m_budget);
        if (!f.openEntry(QStringLiteral("xl/_rels/workbook.xml.rels")))
            return;
        QXmlStreamReader x(&f);
        while (nextToken(x, f)) {
            if (x.tokenType() != QXmlStreamReader::StartElement || x.name() != u"Relationship")
                continue;
            const QString target = resolve(attr(x, QLatin1String("Target")));
            const QString type = attr(x, QLatin1String("Type"));
            m_targets.insert(attr(x, QLatin1String("Id")), target);
            if (type.endsWith(QLatin1String("/sharedStrings")))
                m_sharedStringsPart = target;
            else if (type.endsWith(QLatin1String("/styles")))
                m_stylesPart = target;
        }
        finishXml(x, f);
    }

    void readWorkbook() {
        ZipEntryDevice f(*m_zip, m_path, m_budget);
        if (!f.openEntry(QStringLiteral("xl/workbook.xml")))
            damaged(m_path, QStringLiteral("нет xl/workbook.xml"));
        QXmlStreamReader x(&f);
        bool activeSeen = false;
        while (nextToken(x, f)) {
            if (x.tokenType() != QXmlStreamReader::StartElement)
                continue;
            if (x.name() == u"sheet") {
                if (m_sheetRefs.size() >= 4096)
                    damaged(m_path, QStringLiteral("слишком много листов"));
                m_sheetRefs.push_back({attr(x, QLatin1String("name")), relationshipId(x)});
            } else if (x.name() == u"workbookView" && !activeSeen) {
                book.activeSheet = attr(x, QLatin1String("activeTab")).toInt();
                activeSeen = true;
            } else if (x.name() == u"workbookPr") {
                const QString d = attr(x, QLatin1String("date1904"));
                book.date1904 = d == QLatin1String("1") || d == QLatin1String("true");
            }
        }
        finishXml(x, f);
    }

    // A damaged styles part is an error, not a workbook without date formats: every date
    // would show as its serial number.
    void readStyles() {
        ZipEntryDevice f(*m_zip, m_path, m_budget);
        if (!f.openEntry(m_stylesPart))
            return;
        std::map<int, QString> custom;
        QXmlStreamReader x(&f);
        bool inCellXfs = false;
        while (nextToken(x, f)) {
            const auto t = x.tokenType();
            if (t == QXmlStreamReader::StartElement) {
                if (qint64(custom.size() + m_xfStyle.size()) > limits::MaxStyles)
                    damaged(m_path, QStringLiteral("больше %1 стилей").arg(limits::MaxStyles));
                if (x.name() == u"numFmt") {
                    custom[attr(x, QLatin1String("numFmtId")).toInt()] = attr(x, QLatin1String("formatCode"));
                } else if (x.name() == u"cellXfs") {
                    inCellXfs = true;
                } else if (inCellXfs && x.name() == u"xf") {
                    const int id = attr(x, QLatin1String("numFmtId")).toInt();
                    CellStyle s;
                    auto it = custom.find(id);
                    s.numberFormat = it != custom.end() ? it->second : builtinNumberFormat(id);
                    if (s.numberFormat.isEmpty())
                        s.numberFormat = QStringLiteral("General");
                    s.isDate = isDateFormatCode(s.numberFormat);
                    m_xfStyle.push_back(book.styleIndex(s));
                    x.skipCurrentElement();
                }
            } else if (t == QXmlStreamReader::EndElement && x.name() == u"cellXfs") {
                inCellXfs = false;
            }
        }
        finishXml(x, f);
    }

    void readSharedStrings() {
        ZipEntryDevice f(*m_zip, m_path, m_budget);
        if (!f.openEntry(m_sharedStringsPart))
            return;
        QXmlStreamReader x(&f);
        qint64 chars = 0;
        while (nextToken(x, f)) {
            if (x.tokenType() != QXmlStreamReader::StartElement || x.name() != u"si")
                continue;
            const QString s = readRichText(x, m_path);
            chars += s.size();
            if (m_strings.size() >= limits::MaxSharedStrings || chars > limits::MaxSharedStringChars ||
                !m_strings.add(s))
                damaged(m_path, QStringLiteral("слишком большая таблица строк"));
        }
        finishXml(x, f);
        m_strings.finish();
    }

    QString m_path;
    std::unique_ptr<QuaZip> m_zip;
    InflateBudget m_budget;
    QHash<QString, QString> m_targets;
    QString m_sharedStringsPart = QStringLiteral("xl/sharedStrings.xml");
    QString m_stylesPart = QStringLiteral("xl/styles.xml");
    std::vector<SheetRef> m_sheetRefs;
    std::vector<uint32_t> m_xfStyle;
    SharedStrings m_strings;
};

// The cells of one worksheet part in file order. next() stops on each <c> with its position;
// the caller then reads it (XlsxPackage::readCell) or skips it. Holds the package's zip entry
// open: one walker per package at a time.
class SheetWalker {
public:
    SheetWalker(XlsxPackage &pkg, const QString &part, InflateBudget &budget)
        : m_path(pkg.path()), m_file(pkg.zip(), pkg.path(), budget) {
        if (!m_file.openEntry(part))
            damaged(m_path, QStringLiteral("нет части %1").arg(part));
        m_xml.setDevice(&m_file);
    }

    // Column widths go to `widths` when one is given. At the sheet's end the part is checked
    // whole: a cut or damaged sheet is an error, never the rows before the damage.
    bool next(SheetData *widths = nullptr) {
        while (nextToken(m_xml, m_file)) {
            if (m_xml.tokenType() != QXmlStreamReader::StartElement)
                continue;
            const QStringView name = m_xml.name();
            if (name == u"c") {
                int r = m_row, c = m_col + 1;
                const QStringView ref = m_xml.attributes().value(QLatin1String("r"));
                if (!ref.isEmpty() && !parseCellReference(ref, r, c))
                    damaged(m_path, QStringLiteral("ссылка на ячейку %1").arg(ref));
                m_col = c;
                m_cellRow = r < 1 ? 1 : r;
                return true;
            }
            if (name == u"row") {
                const QStringView r = m_xml.attributes().value(QLatin1String("r"));
                bool ok = true;
                m_row = r.isEmpty() ? m_row + 1 : r.toInt(&ok);
                if (!ok || m_row < 1 || m_row > MaxSheetRows)
                    damaged(m_path, QStringLiteral("номер строки %1")
                                        .arg(r.isEmpty() ? QString::number(m_row) : r.toString()));
                m_col = 0;
            } else if (name == u"col" && widths) {
                const int min = attr(m_xml, QLatin1String("min")).toInt();
                const int max = qMin(attr(m_xml, QLatin1String("max")).toInt(), 16384);
                // The file holds the width with the cell padding (5 px at the standard
                // 7-px digit); Excel's columnWidth is without it, in whole hundredths.
                const double stored = attr(m_xml, QLatin1String("width")).toDouble();
                const double width = std::trunc((stored * 7 - 5) / 7 * 100 + 0.5) / 100;
                if (width > 0)
                    for (int i = min; i >= 1 && i <= max && i <= min + 256; ++i)
                        widths->columnWidths[i] = width;
            }
        }
        finishXml(m_xml, m_file);
        return false;
    }
    int row() const { return m_cellRow; }
    int col() const { return m_col; }
    QXmlStreamReader &xml() { return m_xml; }
    void skip() { m_xml.skipCurrentElement(); }

private:
    QString m_path;
    ZipEntryDevice m_file;
    QXmlStreamReader m_xml;
    int m_row = 0;     // of the last <row>
    int m_col = 0;     // of the last <c>
    int m_cellRow = 1; // of the last <c>
};

// Every cell of a sheet into `sheet`, as the engine keeps it; `slots` counts the cell places
// of the whole workbook against the limit.
void readWholeSheet(XlsxPackage &pkg, const QString &part, SheetData &sheet, qint64 &slots) {
    SheetWalker w(pkg, part, pkg.budget());
    while (w.next(&sheet))
        pkg.readCell(w.xml(), [&]() -> CellData & {
            const qint64 before = sheet.slots;
            CellData &c = sheet.cellRef(w.row(), w.col());
            slots += sheet.slots - before;
            if (slots > limits::MaxCells)
                damaged(pkg.path(), QStringLiteral("больше %1 ячеек").arg(limits::MaxCells));
            return c;
        });
}

} // namespace

std::unique_ptr<WorkbookData> readXlsx(const QString &path, QIODevice *device) {
    XlsxPackage pkg(path, StringKeeping::Whole, device);
    qint64 slots = 0;
    for (int i = 0; i < pkg.sheetCount(); ++i) {
        auto sheet = std::make_shared<SheetData>();
        sheet->name = pkg.sheetName(i);
        const QString part = pkg.sheetPart(i);
        if (!part.isEmpty())
            readWholeSheet(pkg, part, *sheet, slots);
        sheet->trim();
        pkg.book.sheets.push_back(sheet);
    }
    return std::make_unique<WorkbookData>(std::move(pkg.book));
}

// Reads every cell of every sheet once, as readXlsx would, keeping none: whatever makes the
// engine refuse the file fails here. True when the active sheet's rows come in order. Polls
// `stop` at every cell (false when it stops there).
bool checkSheets(XlsxPackage &pkg, const std::atomic<bool> *stop = nullptr) {
    bool ordered = true;
    SheetData scratch;
    for (int i = 0; i < pkg.sheetCount(); ++i) {
        const QString part = pkg.sheetPart(i);
        if (part.isEmpty())
            continue;
        SheetWalker w(pkg, part, pkg.budget());
        int last = 0;
        while (w.next()) {
            if (stop && stop->load(std::memory_order_relaxed))
                return false;
            if (i == pkg.book.activeSheet) {
                ordered = ordered && w.row() >= last;
                last = w.row();
            }
            pkg.readCell(w.xml(), [&]() -> CellData & {
                checkCellPosition(w.row(), w.col());
                scratch.rows.clear();
                return scratch.cellRef(1, w.col());
            });
        }
    }
    return ordered;
}

class XlsxRowStream::Impl {
public:
    Impl(const QString &path, Check check)
        : m_pkg(path, StringKeeping::Compact), m_part(m_pkg.sheetPart(m_pkg.book.activeSheet)) {
        if (check == Check::Alongside) {
            // On a package of its own: the zip and the shared strings are not shared between
            // threads.
            m_checker = std::thread([this, path] {
                try {
                    XlsxPackage pkg(path, StringKeeping::Counted);
                    m_ordered = checkSheets(pkg, &m_stopCheck);
                } catch (const KelbraError &e) {
                    m_checkError = std::make_exception_ptr(SheetCheckFailed(e.message()));
                } catch (...) {
                    m_checkError = std::current_exception();
                }
                m_checkEnded = true;
            });
            return;
        }
        if (!checkSheets(m_pkg)) {
            // Rows out of order (no office writes them so, but the format allows it): a row's
            // cells could come anywhere, so this sheet is kept whole.
            m_whole = std::make_unique<SheetData>();
            qint64 slots = 0;
            readWholeSheet(m_pkg, m_part, *m_whole, slots);
        }
    }
    ~Impl() {
        m_stopCheck = true;
        if (m_checker.joinable())
            m_checker.join();
    }
    Impl(const Impl &) = delete;
    Impl &operator=(const Impl &) = delete;

    QString text(int row, int col) {
        if (m_checkEnded.load(std::memory_order_acquire))
            finish(); // a refused or disordered file stops the reader at once
        checkCellPosition(row < 1 ? -1 : row, col);
        if (m_whole)
            return cellText(m_pkg.book, m_whole->cell(row, col));
        try {
            moveTo(row);
        } catch (const SpreadsheetError &) {
            finish(); // the check meets the same damage, or one before it
            throw;
        }
        return cellText(m_pkg.book, m_window.cell(1, col));
    }

    void finish() {
        if (m_checker.joinable())
            m_checker.join();
        if (m_checkError)
            std::rethrow_exception(m_checkError);
        if (!m_ordered)
            throw SheetRowsOutOfOrder();
    }

private:
    // Makes m_window hold `row` (as its row 1).
    void moveTo(int row) {
        if (row == m_current)
            return;
        if (m_part.isEmpty()) {
            m_current = row;
            return;
        }
        if (row < m_current || !m_walker) {
            m_walker.reset(); // its zip entry is closed before the next one opens
            // Each pass down the sheet (one per page) is one reading of the file, limited as
            // the check of the whole file was.
            m_readBudget = InflateBudget();
            m_walker = std::make_unique<SheetWalker>(m_pkg, m_part, m_readBudget);
            m_pending = false;
            m_ended = false;
        }
        m_window.rows.clear();
        m_current = row;
        while (!m_ended) {
            if (!m_pending && !m_walker->next()) {
                m_ended = true;
                break;
            }
            m_pending = true;
            if (m_walker->row() > row)
                break; // the walker waits on the first cell of a later row
            m_pending = false;
            if (m_walker->row() < row)
                m_walker->skip();
            else
                m_pkg.readCell(m_walker->xml(),
                               [&]() -> CellData & { return m_window.cellRef(1, m_walker->col()); });
        }
    }

    XlsxPackage m_pkg;
    QString m_part; // of the active sheet
    std::unique_ptr<SheetData> m_whole;
    InflateBudget m_readBudget;
    std::unique_ptr<SheetWalker> m_walker;
    bool m_pending = false; // the walker stands on a <c> not read yet
    bool m_ended = false;
    int m_current = 0; // the sheet row m_window holds; 0 for none
    SheetData m_window;
    // The check alongside the reading.
    std::thread m_checker;
    std::atomic<bool> m_stopCheck{false}, m_checkEnded{false};
    bool m_ordered = true;           // written by the checker, read after it is joined
    std::exception_ptr m_checkError; // likewise
};

XlsxRowStream::XlsxRowStream(const QString &path, Check check) : d(std::make_unique<Impl>(path, check)) {}
XlsxRowStream::~XlsxRowStream() = default;
QString XlsxRowStream::text(int row, int col) {
    return d->text(row, col);
}
void XlsxRowStream::finish() {
    d->finish();
}

} // namespace kelbra::xl
