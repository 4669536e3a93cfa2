// .xls of every BIFF version read by ourselves, in the program's own process: Excel 2.1, 3.0
// and 4.0 files are bare record streams, Excel 5/95 and 97-2003 files keep theirs in a compound
// file (CompoundFile.h). Every length in the file is checked against the record it sits in, and
// nothing is sized by what the file claims (the used range of DIMENSIONS, the string table's
// count): the cells that are there are what is read, within InputLimits.h.
#include "spreadsheet/CompoundFile.h"
#include "spreadsheet/InputLimits.h"
#include "spreadsheet/OfficeCrypto.h"
#include "spreadsheet/SpreadsheetError.h"
#include "spreadsheet/XlReaders.h"
#include "spreadsheet/ZipEntryDevice.h"

#include <QFile>
#include <QFileInfo>
#include <QStringDecoder>
#include <QtEndian>
#include <algorithm>
#include <cmath>
#include <cstring>
#include <map>
#include <vector>

namespace kelbra::xl {

namespace {

// Record types, by the names Excel's documentation gives them.
enum : quint16 {
    BOF2 = 0x0009,
    BOF3 = 0x0209,
    BOF4 = 0x0409,
    BOF8 = 0x0809, // BIFF5, 7 and 8
    EndOfFile = 0x000A,
    Continue = 0x003C,
    FilePass = 0x002F,
    CodePage = 0x0042,
    DateMode = 0x0022,
    Window1 = 0x003D,
    Window2 = 0x023E,
    BoundSheet = 0x0085,
    BundleSheet = 0x008F, // BIFF4 workbook
    Sst = 0x00FC,
    Format23 = 0x001E,
    Format = 0x041E,
    Xf2 = 0x0043,
    Xf3 = 0x0243,
    Xf4 = 0x0443,
    Xf = 0x00E0,
    Integer2 = 0x0002,
    Number2 = 0x0003,
    Label2 = 0x0004,
    BoolErr2 = 0x0005,
    Formula = 0x0006, // BIFF2 and BIFF5-8, with different layouts
    String2 = 0x0007,
    Number = 0x0203,
    Label = 0x0204,
    BoolErr = 0x0205,
    Formula3 = 0x0206,
    Formula4 = 0x0406,
    String = 0x0207,
    Rk = 0x027E,
    MulRk = 0x00BD,
    RString = 0x00D6,
    LabelSst = 0x00FD,
    InterfaceHdr = 0x00E1,
    FileLock = 0x0195,
    UsrExcl = 0x0194,
    RrdInfo = 0x0196,
    RrdHead = 0x0138,
};

// BOF substream kinds.
enum : quint16 { GlobalsKind = 0x0005, WorksheetKind = 0x0010, WorkbookKind4 = 0x0100 };

bool isBof(quint16 type) {
    return type == BOF2 || type == BOF3 || type == BOF4 || type == BOF8;
}

// Records Excel writes in the clear in an encrypted stream.
bool leftClear(quint16 type) {
    return isBof(type) || type == FilePass || type == InterfaceHdr || type == FileLock || type == UsrExcl ||
           type == RrdInfo || type == RrdHead;
}

// Excel's sheet size in these versions; LibreOffice drops cells beyond it as well.
constexpr int BiffRows = 65536;
constexpr int BiffColumns = 256;

// One record with its CONTINUE records joined on; `breaks` are where each of them began within
// the data (a string whose characters run on into one repeats its flags byte there).
struct Record {
    quint16 type = 0;
    const char *data = nullptr;
    qsizetype size = 0;
    std::vector<qsizetype> breaks;
};

QString errorText(int code) {
    switch (code) {
    case 0x00:
        return QStringLiteral("#NULL!");
    case 0x07:
        return QStringLiteral("#DIV/0!");
    case 0x0F:
        return QStringLiteral("#VALUE!");
    case 0x17:
        return QStringLiteral("#REF!");
    case 0x1D:
        return QStringLiteral("#NAME?");
    case 0x24:
        return QStringLiteral("#NUM!");
    default:
        return QStringLiteral("#N/A");
    }
}

double rkNumber(quint32 rk) {
    double d;
    if (rk & 2) {
        d = double(qint32(rk) >> 2);
    } else {
        const quint64 bits = quint64(rk & 0xFFFFFFFCu) << 32;
        std::memcpy(&d, &bits, sizeof d);
    }
    return (rk & 1) ? d / 100 : d;
}

// The name Qt's converter knows a Windows code page by.
QByteArray codecName(int codePage) {
    switch (codePage) {
    case 367:
        return "ISO-8859-1"; // ASCII
    case 1200:
        // UTF-16 cannot be held in 8-bit text; gnumeric's Excel 95 export claims it and writes
        // each character's low byte, as Excel 97's compressed strings do.
        return "ISO-8859-1";
    case 874:
        return "windows-874";
    case 932:
        return "Shift_JIS";
    case 936:
        return "GBK";
    case 949:
        return "windows-949";
    case 950:
        return "Big5";
    case 1361:
        return "Johab";
    case 10000:
    case 32768:
        return "macintosh";
    case 10007:
        return "x-mac-cyrillic";
    case 32769:
        return "windows-1252";
    default:
        break;
    }
    if (codePage >= 1250 && codePage <= 1258)
        return "windows-" + QByteArray::number(codePage);
    if (codePage >= 437 && codePage <= 869)
        return "IBM" + QByteArray::number(codePage);
    return {};
}

class BiffReader {
public:
    BiffReader(const QString &path, QByteArray stream, bool workbookName, const QString &password)
        : m_path(path), m_s(std::move(stream)), m_workbookName(workbookName), m_password(password) {
        setCodePage(1251);
    }

    std::unique_ptr<WorkbookData> read();

private:
    [[noreturn]] void damaged(const QString &what) const { damagedFile(m_path, what); }

    // Reads the record at `pos` into `r` and moves `pos` past it and its CONTINUE records; false
    // at `end`. A record that runs past `end` is a cut stream.
    bool next(qsizetype &pos, qsizetype end, Record &r);
    void handle(const Record &r, SheetData *sheet);
    void readSubstream(qsizetype &pos, qsizetype end, SheetData *sheet);
    void decryptFrom(qsizetype pos, const Record &filePass);

    // Texts of each version: bytes in the code page (BIFF2-7) or Excel 97's unicode strings.
    QString bytes8(const Record &r, qsizetype at, qsizetype count) const;
    QString byteString(const Record &r, qsizetype &at, int lengthBytes) const;
    QString unicodeChars(const Record &r, qsizetype &at, qsizetype count, bool wide) const;
    QString unicodeString(const Record &r, qsizetype &at, int lengthBytes,
                          bool richAndExtended = false) const;
    QString versionString(const Record &r, qsizetype at, int lengthBytes) const {
        return m_version >= 8 ? unicodeString(r, at, lengthBytes) : byteString(r, at, lengthBytes);
    }
    void setCodePage(int codePage);
    void readSharedStrings(const Record &r);

    void need(const Record &r, qsizetype bytes) const {
        if (r.size < bytes)
            damaged(
                QStringLiteral("запись %1 короче своего содержания").arg(r.type, 4, 16, QLatin1Char('0')));
    }
    CellData *place(SheetData &sheet, int row, int col);
    void setNumber(CellData &c, double value, int row, int col);
    void setText(CellData &c, QString text);
    uint32_t styleOfFormat(int format);
    uint32_t styleOfXf(int xf) {
        return xf >= 0 && size_t(xf) < m_xfFormat.size() ? styleOfFormat(m_xfFormat[size_t(xf)]) : 0;
    }
    // The style of a cell record: the XF index after row and column, or in BIFF2 the format index
    // of the cell's own attributes.
    uint32_t cellStyle(const Record &r) {
        return m_version == 2 ? styleOfFormat(uchar(r.data[5]) & 0x3F)
                              : styleOfXf(qFromLittleEndian<quint16>(r.data + 4));
    }
    void resetFormats() {
        m_formats.clear();
        m_xfFormat.clear();
        m_formatStyle.clear();
    }

    QString m_path;
    QByteArray m_s;
    QByteArray m_joined; // the data of the last record that had CONTINUE records
    bool m_workbookName;
    QString m_password;
    std::unique_ptr<WorkbookData> m_book = std::make_unique<WorkbookData>();
    int m_version = 8;
    QStringDecoder m_decoder;
    std::vector<QString> m_sst;
    std::map<int, QString> m_formats; // by id; in BIFF2-4 by the order of the FORMAT records
    std::vector<int> m_xfFormat;
    std::map<int, uint32_t> m_formatStyle;
    qint64 m_cells = 0;
    int m_depth = 0; // of BOF/EOF nesting: a chart inside a sheet is a substream of its own
    CellData *m_pendingString = nullptr; // a formula whose text result follows in STRING

    struct SheetEntry {
        qsizetype offset = -1;
        QString name;
        bool worksheet = true;
    };
    std::vector<SheetEntry> m_sheetEntries;
    int m_activeTab = -1;
    int m_selectedSheet = -1; // the first sheet whose window is selected, without WINDOW1
};

bool BiffReader::next(qsizetype &pos, qsizetype end, Record &r) {
    if (pos >= end)
        return false;
    auto header = [&](qsizetype at, quint16 &type, qsizetype &len) {
        if (at + 4 > end || at + 4 + qsizetype(qFromLittleEndian<quint16>(m_s.constData() + at + 2)) > end)
            damaged(QStringLiteral("книга Excel обрезана (запись за концом потока)"));
        type = qFromLittleEndian<quint16>(m_s.constData() + at);
        len = qFromLittleEndian<quint16>(m_s.constData() + at + 2);
    };
    qsizetype len = 0;
    header(pos, r.type, len);
    r.data = m_s.constData() + pos + 4;
    r.size = len;
    r.breaks.clear();
    pos += 4 + len;
    if (pos + 4 <= end && qFromLittleEndian<quint16>(m_s.constData() + pos) == Continue &&
        r.type != Continue) {
        QByteArray &joined = m_joined;
        joined = QByteArray(r.data, r.size);
        while (pos + 4 <= end && qFromLittleEndian<quint16>(m_s.constData() + pos) == Continue) {
            quint16 type = 0;
            header(pos, type, len);
            r.breaks.push_back(joined.size());
            joined.append(m_s.constData() + pos + 4, len);
            pos += 4 + len;
        }
        r.data = joined.constData();
        r.size = joined.size();
    }
    return true;
}

void BiffReader::setCodePage(int codePage) {
    QByteArray name = codecName(codePage);
    if (name.isEmpty() || !QStringDecoder(name.constData()).isValid())
        name = "windows-1251"; // the code page of the price lists this program reads
    m_decoder = QStringDecoder(name.constData());
}

QString BiffReader::bytes8(const Record &r, qsizetype at, qsizetype count) const {
    if (at < 0 || count < 0 || at + count > r.size)
        damaged(QStringLiteral("строка выходит за пределы записи"));
    // A zero byte ends the text, as LibreOffice shows it (gnumeric's Excel 95 export writes the
    // high bytes of Cyrillic text as zeros after each low byte).
    const void *zero = std::memchr(r.data + at, 0, size_t(count));
    if (zero)
        count = static_cast<const char *>(zero) - (r.data + at);
    auto &decoder = const_cast<QStringDecoder &>(m_decoder);
    decoder.resetState();
    return decoder.decode(QByteArrayView(r.data + at, count));
}

QString BiffReader::byteString(const Record &r, qsizetype &at, int lengthBytes) const {
    need(r, at + lengthBytes);
    qsizetype count = lengthBytes == 1 ? uchar(r.data[at]) : qFromLittleEndian<quint16>(r.data + at);
    at += lengthBytes;
    // A text longer than its record is cut at the record's end, CONTINUE records or not (gnumeric
    // writes a long one so); LibreOffice and xlrd show the same part of it.
    const qsizetype recordEnd = r.breaks.empty() ? r.size : r.breaks.front();
    if (at <= recordEnd)
        count = qMin(count, recordEnd - at);
    QString s = bytes8(r, at, count);
    at += count;
    return s;
}

QString BiffReader::unicodeChars(const Record &r, qsizetype &at, qsizetype count, bool wide) const {
    QString out;
    qsizetype got = 0;
    auto breakAfter = [&](qsizetype pos) {
        const auto it = std::upper_bound(r.breaks.begin(), r.breaks.end(), pos);
        return it == r.breaks.end() ? r.size : *it;
    };
    while (got < count) {
        // Characters that run on into a CONTINUE record: it starts with a flags byte of its own.
        if (std::binary_search(r.breaks.begin(), r.breaks.end(), at)) {
            if (at >= r.size)
                damaged(QStringLiteral("строка выходит за пределы записи"));
            wide = uchar(r.data[at]) & 1;
            ++at;
        }
        const qsizetype end = breakAfter(at);
        const qsizetype take = qMin(count - got, (end - at) / (wide ? 2 : 1));
        if (take <= 0 && end >= r.size)
            damaged(QStringLiteral("строка выходит за пределы записи"));
        if (out.isEmpty())
            out.reserve(count);
        if (wide) {
            for (qsizetype i = 0; i < take; ++i)
                out.append(QChar(qFromLittleEndian<quint16>(r.data + at + i * 2)));
            at += take * 2;
        } else {
            out.append(QLatin1StringView(r.data + at, take));
            at += take;
        }
        got += take;
        if (got < count && at != end)
            damaged(QStringLiteral("строка выходит за пределы записи"));
    }
    return out;
}

QString BiffReader::unicodeString(const Record &r, qsizetype &at, int lengthBytes,
                                  bool richAndExtended) const {
    need(r, at + lengthBytes + 1);
    const qsizetype count = lengthBytes == 1 ? uchar(r.data[at]) : qFromLittleEndian<quint16>(r.data + at);
    at += lengthBytes;
    const uchar flags = uchar(r.data[at++]);
    qsizetype runs = 0, extended = 0;
    if (richAndExtended && (flags & 0x08)) {
        need(r, at + 2);
        runs = qFromLittleEndian<quint16>(r.data + at);
        at += 2;
    }
    if (richAndExtended && (flags & 0x04)) {
        need(r, at + 4);
        extended = qFromLittleEndian<quint32>(r.data + at);
        at += 4;
    }
    QString s = unicodeChars(r, at, count, flags & 1);
    // The formatting runs and the phonetic text follow the characters; only skipped.
    at += runs * 4 + extended;
    if (at > r.size)
        damaged(QStringLiteral("строка выходит за пределы записи"));
    return s;
}

void BiffReader::readSharedStrings(const Record &r) {
    need(r, 8);
    const quint32 unique = qFromLittleEndian<quint32>(r.data + 4);
    qsizetype at = 8;
    qint64 chars = 0;
    // The count is the writer's word; the strings that are there are what is read.
    for (quint32 i = 0; i < unique && at < r.size; ++i) {
        if (qint64(m_sst.size()) >= limits::MaxSharedStrings)
            damaged(QStringLiteral("слишком большая таблица строк"));
        m_sst.push_back(unicodeString(r, at, 2, true));
        chars += m_sst.back().size();
        if (chars > limits::MaxSharedStringChars)
            damaged(QStringLiteral("слишком большая таблица строк"));
    }
}

uint32_t BiffReader::styleOfFormat(int format) {
    const auto known = m_formatStyle.find(format);
    if (known != m_formatStyle.end())
        return known->second;
    CellStyle s;
    const auto it = m_formats.find(format);
    // BIFF2-4 files list every format they use; later ones leave Excel's built-in ones out.
    s.numberFormat = it != m_formats.end() ? it->second : builtinNumberFormat(format);
    if (s.numberFormat.isEmpty())
        s.numberFormat = QStringLiteral("General");
    s.isDate = isDateFormatCode(s.numberFormat);
    const uint32_t index = s.numberFormat == QLatin1String("General") ? 0 : m_book->styleIndex(s);
    m_formatStyle.emplace(format, index);
    return index;
}

CellData *BiffReader::place(SheetData &sheet, int row, int col) {
    m_pendingString = nullptr;
    if (row >= BiffRows || col >= BiffColumns)
        return nullptr;
    // The places this cell adds are counted before they are made: a crafted sheet is refused
    // before it takes the memory.
    const size_t rows = sheet.rows.size();
    const qint64 adds =
        (size_t(row) >= rows ? qint64(row) + 1 - qint64(rows) : 0) +
        qMax<qint64>(0, col + 1 - (size_t(row) < rows ? qint64(sheet.rows[size_t(row)].size()) : 0));
    if (m_cells + adds > limits::MaxCells)
        damaged(QStringLiteral("больше %1 ячеек").arg(limits::MaxCells));
    const qint64 before = sheet.slots;
    CellData &c = sheet.cellRef(row + 1, col + 1);
    m_cells += sheet.slots - before;
    return &c;
}

void BiffReader::setNumber(CellData &c, double value, int row, int col) {
    if (!std::isfinite(value))
        damaged(QStringLiteral("ячейка %1 не число").arg(columnLetters(col + 1) + QString::number(row + 1)));
    c.kind = CellKind::Number;
    c.number = value;
}

void BiffReader::setText(CellData &c, QString text) {
    if (text.size() > limits::MaxCellTextChars)
        damaged(QStringLiteral("текст ячейки длиннее %1 знаков").arg(limits::MaxCellTextChars));
    c.kind = CellKind::Text;
    c.text = std::move(text);
}

void BiffReader::decryptFrom(qsizetype pos, const Record &filePass) {
    const int version = m_version >= 8 ? 8 : m_version >= 5 ? 5 : m_version;
    const std::unique_ptr<BiffDecryptor> decryptor =
        biffDecryptor(QByteArray(filePass.data, filePass.size), version, m_password);
    if (!decryptor)
        throw PasswordRequired(m_path);
    char *s = m_s.data(); // our own copy from here on
    while (pos + 4 <= m_s.size()) {
        const quint16 type = qFromLittleEndian<quint16>(s + pos);
        const qsizetype len = qMin<qsizetype>(qFromLittleEndian<quint16>(s + pos + 2), m_s.size() - pos - 4);
        if (!leftClear(type)) {
            char sheetPosition[4];
            const bool keep = type == BoundSheet && len >= 4;
            if (keep)
                std::memcpy(sheetPosition, s + pos + 4, 4);
            decryptor->decrypt(type, pos + 4, s + pos + 4, len);
            if (keep)
                std::memcpy(s + pos + 4, sheetPosition, 4);
        }
        pos += 4 + len;
    }
}

// Records of one substream from the BOF at `pos` to its EOF (or `end`); cells go to `sheet`,
// which is null for the workbook's globals.
void BiffReader::readSubstream(qsizetype &pos, qsizetype end, SheetData *sheet) {
    Record r;
    m_depth = 0;
    m_pendingString = nullptr;
    while (next(pos, end, r)) {
        if (isBof(r.type)) {
            ++m_depth;
        } else if (r.type == EndOfFile) {
            if (--m_depth <= 0)
                return;
        } else if (r.type == FilePass) {
            decryptFrom(pos, r);
        } else if (m_depth == 1) {
            handle(r, sheet);
        }
    }
    // A stream that ends without the substream's end was cut; a sheet that runs into the next
    // one's start is taken as far as it goes.
    if (end == m_s.size())
        damaged(QStringLiteral("книга Excel обрезана (нет конца листа)"));
}

void BiffReader::handle(const Record &r, SheetData *sheet) {
    const char *d = r.data;
    auto u16 = [&](qsizetype at) { return qFromLittleEndian<quint16>(d + at); };
    switch (r.type) {
    // --- the workbook's settings (in BIFF2-4 within the sheet's own stream) ---
    case CodePage:
        if (r.size >= 2)
            setCodePage(u16(0));
        return;
    case DateMode:
        if (r.size >= 2)
            m_book->date1904 = u16(0) != 0;
        return;
    case Window1:
        if (m_version >= 5 && r.size >= 12 && m_activeTab < 0)
            m_activeTab = u16(10);
        return;
    case Window2:
        if (sheet && m_version >= 5 && r.size >= 2 && (u16(0) & 0x0200) && m_selectedSheet < 0)
            m_selectedSheet = int(m_book->sheets.size());
        return;
    case Format23:
    case Format: {
        if (qint64(m_formats.size()) >= limits::MaxStyles)
            damaged(QStringLiteral("больше %1 стилей").arg(limits::MaxStyles));
        if (m_version <= 4) {
            const int index = int(m_formats.size());
            qsizetype at = r.type == Format ? 2 : 0; // BIFF4 puts two unused bytes first
            m_formats[index] = byteString(r, at, 1);
        } else {
            need(r, 2);
            m_formats[u16(0)] = versionString(r, 2, m_version >= 8 ? 2 : 1);
        }
        m_formatStyle.clear();
        return;
    }
    case Xf2:
    case Xf3:
    case Xf4:
    case Xf:
        if (qint64(m_xfFormat.size()) >= limits::MaxStyles)
            damaged(QStringLiteral("больше %1 стилей").arg(limits::MaxStyles));
        need(r, 4);
        m_xfFormat.push_back(r.type == Xf ? u16(2) : r.type == Xf2 ? (uchar(d[2]) & 0x3F) : uchar(d[1]));
        return;
    case Sst:
        if (m_version >= 8)
            readSharedStrings(r);
        return;
    case BoundSheet: {
        need(r, 6);
        SheetEntry e;
        e.offset = qFromLittleEndian<quint32>(d);
        e.worksheet = uchar(d[5]) == 0;
        qsizetype at = 6;
        e.name = m_version >= 8 ? unicodeString(r, at, 1) : byteString(r, at, 1);
        m_sheetEntries.push_back(e);
        return;
    }
    case BundleSheet: {
        // Only the name; the sheets follow the globals in the same order.
        SheetEntry e;
        qsizetype at = r.size >= 1 && r.size == 1 + uchar(d[0]) ? 0 : 6;
        e.name = byteString(r, at, 1);
        m_sheetEntries.push_back(e);
        return;
    }
    default:
        break;
    }
    if (!sheet)
        return;

    // --- cells ---
    const bool biff2 = m_version == 2;
    switch (r.type) {
    case Number2:
    case Number: {
        const qsizetype at = r.type == Number2 ? 7 : 6;
        need(r, at + 8);
        double v;
        std::memcpy(&v, d + at, 8);
        if (CellData *c = place(*sheet, u16(0), u16(2))) {
            setNumber(*c, v, u16(0), u16(2));
            c->style = cellStyle(r);
        }
        return;
    }
    case Integer2:
        need(r, 9);
        if (CellData *c = place(*sheet, u16(0), u16(2))) {
            setNumber(*c, u16(7), u16(0), u16(2));
            c->style = cellStyle(r);
        }
        return;
    case Rk:
        need(r, 10);
        if (CellData *c = place(*sheet, u16(0), u16(2))) {
            setNumber(*c, rkNumber(qFromLittleEndian<quint32>(d + 6)), u16(0), u16(2));
            c->style = cellStyle(r);
        }
        return;
    case MulRk: {
        need(r, 6);
        const int row = u16(0), first = u16(2);
        const qsizetype count = (r.size - 6) / 6;
        for (qsizetype i = 0; i < count; ++i) {
            const char *item = d + 4 + i * 6;
            if (CellData *c = place(*sheet, row, first + int(i))) {
                setNumber(*c, rkNumber(qFromLittleEndian<quint32>(item + 2)), row, first + int(i));
                c->style = styleOfXf(qFromLittleEndian<quint16>(item));
            }
        }
        return;
    }
    case Label2:
    case Label:
    case RString: {
        qsizetype at = r.type == Label2 ? 7 : 6;
        need(r, at);
        QString text = r.type == Label2 ? byteString(r, at, 1) : versionString(r, at, 2);
        if (CellData *c = place(*sheet, u16(0), u16(2))) {
            setText(*c, std::move(text));
            c->style = cellStyle(r);
        }
        return;
    }
    case LabelSst: {
        need(r, 10);
        const quint32 index = qFromLittleEndian<quint32>(d + 6);
        if (index >= m_sst.size())
            damaged(QStringLiteral("ячейка ссылается на строку %1, которой нет в таблице строк").arg(index));
        if (CellData *c = place(*sheet, u16(0), u16(2))) {
            setText(*c, m_sst[index]);
            c->style = cellStyle(r);
        }
        return;
    }
    case BoolErr2:
    case BoolErr: {
        const qsizetype at = r.type == BoolErr2 ? 7 : 6;
        need(r, at + 2);
        if (CellData *c = place(*sheet, u16(0), u16(2))) {
            if (d[at + 1]) {
                c->kind = CellKind::Error;
                c->text = errorText(uchar(d[at]));
            } else {
                c->kind = CellKind::Boolean;
                c->number = d[at] ? 1 : 0;
            }
            c->style = cellStyle(r);
        }
        return;
    }
    case Formula:
    case Formula3:
    case Formula4: {
        const qsizetype at = r.type == Formula && biff2 ? 7 : 6;
        need(r, at + 8);
        CellData *c = place(*sheet, u16(0), u16(2));
        if (!c)
            return;
        c->style = cellStyle(r);
        const char *result = d + at;
        if (qFromLittleEndian<quint16>(result + 6) != 0xFFFF) {
            double v;
            std::memcpy(&v, result, 8);
            setNumber(*c, v, u16(0), u16(2));
            return;
        }
        switch (uchar(result[0])) {
        case 0: // the text follows in a STRING record
            setText(*c, QString());
            m_pendingString = c;
            break;
        case 1:
            c->kind = CellKind::Boolean;
            c->number = result[2] ? 1 : 0;
            break;
        case 2:
            c->kind = CellKind::Error;
            c->text = errorText(uchar(result[2]));
            break;
        default: // an empty text
            setText(*c, QString());
            break;
        }
        return;
    }
    case String2:
    case String:
        if (m_pendingString) {
            CellData *c = m_pendingString;
            m_pendingString = nullptr;
            qsizetype at = 0;
            setText(*c, r.type == String2 ? byteString(r, at, 1) : versionString(r, at, 2));
        }
        return;
    default:
        return;
    }
}

std::unique_ptr<WorkbookData> BiffReader::read() {
    if (m_s.size() < 4 || !isBof(qFromLittleEndian<quint16>(m_s.constData())))
        damaged(QStringLiteral("книга Excel не начинается с записи BOF"));
    Record bof;
    qsizetype pos = 0;
    next(pos, m_s.size(), bof);
    need(bof, 4);
    const quint16 biffVersion = qFromLittleEndian<quint16>(bof.data),
                  kind = qFromLittleEndian<quint16>(bof.data + 2);
    switch (bof.type) {
    case BOF2:
        m_version = 2;
        break;
    case BOF3:
        m_version = 3;
        break;
    case BOF4:
        m_version = 4;
        break;
    default:
        m_version = biffVersion == 0x0600 ? 8 : biffVersion == 0x0500 ? 5 : m_workbookName ? 8 : 5;
        break;
    }

    pos = 0;
    if (m_version <= 4) {
        // A sheet on its own, or (Excel 4.0's workbook) globals naming the sheets that follow
        // one after the other, each with its own formats.
        const QString baseName = QFileInfo(m_path).completeBaseName();
        if (kind != WorkbookKind4) {
            auto sheet = std::make_shared<SheetData>();
            sheet->name = baseName.isEmpty() ? QStringLiteral("Лист1") : baseName;
            readSubstream(pos, m_s.size(), kind == WorksheetKind ? sheet.get() : nullptr);
            if (kind == WorksheetKind)
                m_book->sheets.push_back(sheet);
        } else {
            readSubstream(pos, m_s.size(), nullptr);
            for (size_t i = 0; pos + 4 <= m_s.size(); ++i) {
                Record r;
                qsizetype at = pos;
                next(at, m_s.size(), r);
                if (!isBof(r.type))
                    break;
                need(r, 4);
                const bool worksheet = qFromLittleEndian<quint16>(r.data + 2) == WorksheetKind;
                auto sheet = std::make_shared<SheetData>();
                sheet->name =
                    i < m_sheetEntries.size() ? m_sheetEntries[i].name : QStringLiteral("Лист%1").arg(i + 1);
                resetFormats();
                readSubstream(pos, m_s.size(), worksheet ? sheet.get() : nullptr);
                if (worksheet)
                    m_book->sheets.push_back(sheet);
            }
        }
    } else {
        readSubstream(pos, m_s.size(), nullptr);
        // Each sheet is read from its BOF up to its EOF or the next sheet's start, so the sheets'
        // records are read once however the positions are laid.
        std::vector<qsizetype> starts;
        for (const SheetEntry &e : m_sheetEntries) {
            if (e.offset < 0 || e.offset + 4 > m_s.size())
                damaged(QStringLiteral("лист «%1» за концом книги").arg(e.name));
            starts.push_back(e.offset);
        }
        std::sort(starts.begin(), starts.end());
        if (std::adjacent_find(starts.begin(), starts.end()) != starts.end())
            damaged(QStringLiteral("два листа книги начинаются в одном месте"));
        for (size_t i = 0; i < m_sheetEntries.size(); ++i) {
            const SheetEntry &e = m_sheetEntries[i];
            if (!e.worksheet)
                continue;
            const auto after = std::upper_bound(starts.begin(), starts.end(), e.offset);
            const qsizetype end = after == starts.end() ? m_s.size() : *after;
            qsizetype at = e.offset;
            Record r;
            if (!next(at, end, r) || r.type != BOF8 || r.size < 4)
                damaged(QStringLiteral("лист «%1» не найден в книге").arg(e.name));
            if (qFromLittleEndian<quint16>(r.data + 2) != WorksheetKind)
                continue; // a chart or macro sheet the list calls a worksheet
            auto sheet = std::make_shared<SheetData>();
            sheet->name = e.name;
            at = e.offset;
            readSubstream(at, end, sheet.get());
            if (int(i) == m_activeTab)
                m_book->activeSheet = int(m_book->sheets.size());
            m_book->sheets.push_back(sheet);
        }
        if (m_activeTab < 0 && m_selectedSheet >= 0)
            m_book->activeSheet = m_selectedSheet;
    }
    for (auto &sheet : m_book->sheets)
        sheet->trim();
    if (m_book->sheets.empty())
        damaged(QStringLiteral("в книге нет листов"));
    if (m_book->activeSheet >= int(m_book->sheets.size()))
        m_book->activeSheet = 0;
    return std::move(m_book);
}

constexpr qint64 MaxXlsBytes = 256LL << 20; // an .xls larger than this is no price list

QByteArray readWholeFile(const QString &path) {
    const QFileInfo fi(path);
    if (!fi.isFile())
        throw SpreadsheetError(QStringLiteral("Файл не найден: %1").arg(path));
    if (fi.size() > MaxXlsBytes)
        damagedFile(path, QStringLiteral("файл больше %1 МБ").arg(MaxXlsBytes >> 20));
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        throw SpreadsheetError(QStringLiteral("Файл не открывается: %1 (%2)").arg(path, f.errorString()));
    return f.readAll();
}

} // namespace

std::unique_ptr<WorkbookData> readXls(const QString &path, const QString &password) {
    const QByteArray file = readWholeFile(path);
    if (file.isEmpty())
        throw SpreadsheetError(QStringLiteral("Файл пуст: %1").arg(QFileInfo(path).fileName()));
    QByteArray stream;
    bool workbookName = false;
    if (isCompoundFile(file)) {
        try {
            stream = workbookStream(CompoundFile(file), &workbookName);
        } catch (const CompoundFileDamage &e) {
            damagedFile(path, e.why());
        }
        if (stream.isEmpty())
            damagedFile(path, QStringLiteral("в файле нет книги Excel"));
    } else {
        stream = file; // Excel 2.1-4.0: the file is the record stream
    }
    return BiffReader(path, stream, workbookName, password).read();
}

} // namespace kelbra::xl
