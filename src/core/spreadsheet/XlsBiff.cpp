/*
 * Reads an OLE compound file held in memory and fills cells from its BIFF8 workbook stream.
 * CompoundFile validates the header, loads the sector allocation table and follows sector chains
 * to pull out one named stream. Records walks that stream's records, joining CONTINUE parts.
 * addBiffCells first reads the globals substream for sheet offsets, number formats and the active
 * tab. It then visits each sheet's substream and fills only cells that the book still has empty,
 * using cached formula results and BOOLERR values.
 */
#include "spreadsheet/XlsBiff.h"

#include <cstring>
#include <map>
#include <vector>

namespace kelbra::xl {

namespace {

// Little-endian read that gives 0 instead of reading past the end: bytes 0x34 0x12 give 0x1234.
quint16 u16(const QByteArray &b, qsizetype at) {
    if (at < 0 || at + 2 > b.size())
        return 0;
    return quint16(uchar(b[at]) | (uchar(b[at + 1]) << 8));
}

quint32 u32(const QByteArray &b, qsizetype at) {
    if (at < 0 || at + 4 > b.size())
        return 0;
    return quint32(u16(b, at)) | (quint32(u16(b, at + 2)) << 16);
}

// Copies the eight bytes as they are stored; 0.0 when fewer than eight bytes remain.
double f64(const QByteArray &b, qsizetype at) {
    double d = 0;
    if (at >= 0 && at + 8 <= b.size())
        std::memcpy(&d, b.constData() + at, 8);
    return d;
}

constexpr quint32 EndOfChain = 0xFFFFFFFE;

// A compound file: sectors, the sector allocation table and the short-stream table.
class CompoundFile {
public:
    // Keeps only a reference, so `data` must outlive the object.
    explicit CompoundFile(const QByteArray &data) : m_data(data) {}

    // Every directory entry names itself in at most 32 UTF-16 characters (64 bytes with the
    // terminating zero) and has one of the six kinds; freexl trusts the length and reads a
    // longer name past its buffer.
    bool directorySane() {
        if (m_data.size() < 512 || m_data.left(8) != QByteArray::fromHex("D0CF11E0A1B11AE1"))
            return false;
        // The sector size is stored as a power of two: 9 gives 512 bytes, and shifts outside 7..16
        // are refused.
        const int shift = u16(m_data, 0x1E);
        if (shift < 7 || shift > 16)
            return false;
        m_sectorSize = 1 << shift;
        if (!readFat())
            return false;
        const QByteArray dir = chain(u32(m_data, 0x30));
        if (dir.isEmpty())
            return false;
        // Directory entries are 128 bytes each; a trailing partial entry is ignored.
        for (qsizetype e = 0; e + 128 <= dir.size(); e += 128) {
            const int nameBytes = u16(dir, e + 0x40);
            const int type = uchar(dir[e + 0x42]);
            if (nameBytes > 64 || nameBytes % 2 != 0 || type > 5)
                return false;
        }
        return true;
    }

    // `declared` gets the stream's size as its directory entry gives it (-1 when not found).
    QByteArray stream(const QString &wanted, qint64 *declared = nullptr) {
        if (declared)
            *declared = -1;
        if (m_data.size() < 512 || m_data.left(8) != QByteArray::fromHex("D0CF11E0A1B11AE1"))
            return {};
        const int shift = u16(m_data, 0x1E);
        const int miniShift = u16(m_data, 0x20);
        // The mini sector shift is checked the same way, and may be no larger than the sector
        // shift.
        if (shift < 7 || shift > 16 || miniShift < 2 || miniShift > shift)
            return {};
        m_sectorSize = 1 << shift;
        m_miniSize = 1 << miniShift;
        // Streams smaller than this cutoff live in the root's short stream: with the usual 4096, a
        // 3000-byte stream is read from 64-byte mini sectors.
        m_cutoff = u32(m_data, 0x38);
        if (!readFat())
            return {};
        const QByteArray dir = chain(u32(m_data, 0x30));
        QByteArray rootStream;
        for (qsizetype e = 0; e + 128 <= dir.size(); e += 128) {
            const int nameBytes = u16(dir, e + 0x40);
            const int type = uchar(dir[e + 0x42]);
            const quint32 start = u32(dir, e + 0x74);
            const quint32 size = u32(dir, e + 0x78);
            // Only a root seen before the wanted entry gives the short stream; otherwise
            // rootStream is empty and a short stream reads as nothing.
            if (type == 5) { // the root: its stream holds the short streams
                rootStream = chain(start).left(size);
                m_miniFat = toEntries(chain(u32(m_data, 0x3C)));
                continue;
            }
            // Only stream entries are matched; the length counts the terminating zero, so 18 bytes
            // name 8 characters.
            if (type != 2 || nameBytes < 2 || nameBytes > 64)
                continue;
            const QString name = QString::fromUtf16(reinterpret_cast<const char16_t *>(dir.constData() + e), nameBytes / 2 - 1);
            if (name.compare(wanted, Qt::CaseInsensitive) != 0)
                continue;
            if (declared)
                *declared = size;
            // The chain is cut to the declared size because its last sector is padded.
            if (size < m_cutoff)
                return miniChain(rootStream, start).left(size);
            return chain(start).left(size);
        }
        return {};
    }

private:
    static std::vector<quint32> toEntries(const QByteArray &b) {
        std::vector<quint32> v(size_t(b.size() / 4));
        for (size_t i = 0; i < v.size(); ++i)
            v[i] = u32(b, qsizetype(i * 4));
        return v;
    }

    // Sector 0 starts after the 512-byte header region, so sector i is at (i + 1) * size. An
    // out-of-range index yields an empty array.
    QByteArray sector(quint32 i) const {
        const qsizetype at = (qsizetype(i) + 1) * m_sectorSize;
        return at + m_sectorSize <= m_data.size() ? m_data.mid(at, m_sectorSize) : QByteArray();
    }

    // The header lists the first 109 FAT sectors; further ones come from the DIFAT chain.
    bool readFat() {
        std::vector<quint32> fatSectors;
        for (int i = 0; i < 109; ++i)
            fatSectors.push_back(u32(m_data, 0x4C + i * 4));
        // The table of the FAT's sectors and the FAT itself are made of the file's own sectors:
        // a crafted chain that loops or names more sectors than the file holds is damage, and
        // must not grow the table beyond the file (a 7 KB file asked for gigabytes).
        const size_t fileSectors = size_t(m_data.size() / m_sectorSize);
        quint32 difat = u32(m_data, 0x44);
        // Values from 0xFFFFFFFD up end the DIFAT chain; `guard` stops a loop after as many steps
        // as the file has sectors.
        for (size_t guard = 0; difat < EndOfChain - 1; ++guard) {
            if (guard >= fileSectors)
                return false;
            const QByteArray s = sector(difat);
            if (s.isEmpty())
                return false;
            // Each DIFAT sector holds size / 4 - 1 FAT sector numbers plus the next DIFAT sector
            // in its last slot, e.g. 127 + 1 for 512 bytes.
            const int n = m_sectorSize / 4 - 1;
            for (int i = 0; i < n; ++i)
                fatSectors.push_back(u32(s, i * 4));
            difat = u32(s, n * 4);
        }
        QByteArray fat;
        size_t used = 0;
        for (quint32 s : fatSectors)
            if (s < EndOfChain - 1) {
                if (++used > fileSectors)
                    return false;
                fat += sector(s);
            }
        m_fat = toEntries(fat);
        // An empty table means no sector chain can be followed, so the file counts as damaged.
        return !m_fat.empty();
    }

    // A chain visits each sector of the file at most once: a crafted table that loops (or is
    // longer than the file) ends at the file's sector count, never grows beyond the file.
    QByteArray chain(quint32 start) const {
        QByteArray out;
        const size_t sectors = qMin(m_fat.size(), size_t(m_data.size() / m_sectorSize));
        // End-of-chain and free markers are beyond the table's size, so the bounds test also ends
        // a normal chain.
        for (size_t steps = 0; start < m_fat.size() && steps < sectors; ++steps) {
            out += sector(start);
            start = m_fat[start];
        }
        return out;
    }

    QByteArray miniChain(const QByteArray &root, quint32 start) const {
        QByteArray out;
        // Like chain, but over mini sectors cut from the root's short stream and linked by the
        // mini FAT.
        const size_t sectors = qMin(m_miniFat.size(), size_t(root.size() / m_miniSize));
        for (size_t steps = 0; start < m_miniFat.size() && steps < sectors; ++steps) {
            out += root.mid(qsizetype(start) * m_miniSize, m_miniSize);
            start = m_miniFat[start];
        }
        return out;
    }

    const QByteArray &m_data;
    int m_sectorSize = 512;
    int m_miniSize = 64;
    quint32 m_cutoff = 4096;
    std::vector<quint32> m_fat;
    std::vector<quint32> m_miniFat;
};

struct Record {
    quint16 type = 0;
    QByteArray data;
};

// Records from `pos` on; a record's CONTINUE parts are appended to it.
class Records {
public:
    Records(const QByteArray &s, qsizetype pos) : m_s(s), m_pos(pos) {}
    // Each record is a type and a length followed by its data; false once fewer than four bytes
    // remain.
    bool next(Record &r) {
        if (m_pos + 4 > m_s.size())
            return false;
        r.type = u16(m_s, m_pos);
        const quint16 len = u16(m_s, m_pos + 2);
        r.data = m_s.mid(m_pos + 4, len);
        m_pos += 4 + len;
        // Every CONTINUE record directly after the current one is joined to it, minus its first
        // byte.
        while (m_pos + 4 <= m_s.size() && u16(m_s, m_pos) == 0x003C) {
            const quint16 more = u16(m_s, m_pos + 2);
            r.data += m_s.mid(m_pos + 5, more - 1); // a continued string repeats its flags byte
            m_pos += 4 + more;
        }
        return true;
    }

private:
    const QByteArray &m_s;
    qsizetype m_pos;
};

// XLUnicodeString body: `count` characters after a flags byte at `at`.
QString unicodeChars(const QByteArray &b, qsizetype at, int count) {
    // The flags byte's low bit selects UTF-16 or one byte per character. The count is clamped to
    // what remains: 10 wide characters with 12 bytes left give 6.
    if (at >= b.size())
        return {};
    const bool wide = uchar(b[at]) & 1;
    const qsizetype from = at + 1;
    if (wide)
        return QString::fromUtf16(reinterpret_cast<const char16_t *>(b.constData() + from),
                                  qMin<qsizetype>(count, (b.size() - from) / 2));
    return QString::fromLatin1(b.constData() + from, qMin<qsizetype>(count, b.size() - from));
}

// Codes not listed here, including unknown ones, become #N/A.
QString errorText(int code) {
    switch (code) {
    case 0x00: return QStringLiteral("#NULL!");
    case 0x07: return QStringLiteral("#DIV/0!");
    case 0x0F: return QStringLiteral("#VALUE!");
    case 0x17: return QStringLiteral("#REF!");
    case 0x1D: return QStringLiteral("#NAME?");
    case 0x24: return QStringLiteral("#NUM!");
    default: return QStringLiteral("#N/A");
    }
}

} // namespace

QByteArray compoundFileStream(const QByteArray &file, const QString &name) { return CompoundFile(file).stream(name); }

// The first of "Workbook" or "Book" that has a directory entry decides the result. It holds only
// when the declared size is above zero and the chain delivered all of it, so a cut-off file fails.
bool compoundFileComplete(const QByteArray &file) {
    if (!CompoundFile(file).directorySane())
        return false;
    for (const char *name : {"Workbook", "Book"}) {
        qint64 declared = -1;
        const QByteArray s = CompoundFile(file).stream(QString::fromLatin1(name), &declared);
        if (declared >= 0)
            return declared > 0 && s.size() == declared;
    }
    return false;
}

// Assumes `book` already holds sheets by name; cells that are filled there are never overwritten.
void addBiffCells(const QByteArray &s, WorkbookData &book) {
    Record r;
    Records globals(s, 0);
    // The globals substream must open with a BOF record of version 0x0600.
    if (!globals.next(r) || r.type != 0x0809 || u16(r.data, 0) != 0x0600)
        return; // not BIFF8
    struct SheetAt {
        quint32 offset;
        QString name;
    };
    std::vector<SheetAt> sheets;
    std::vector<quint16> xfFormat;
    std::map<int, QString> formats;
    int activeTab = -1;
    // Globals end at the first EOF record.
    while (globals.next(r) && r.type != 0x000A) {
        switch (r.type) {
        case 0x0085: // BOUNDSHEET
            // Byte 5 is the sheet type, and only worksheets are kept. The name length sits at byte
            // 6 and the name's flags byte at 7; a record too short to hold byte 5 is skipped.
            if (uchar(r.data.size() > 5 ? r.data[5] : 1) == 0) // a worksheet
                sheets.push_back({u32(r.data, 0), unicodeChars(r.data, 7, r.data.size() > 6 ? uchar(r.data[6]) : 0)});
            break;
        case 0x003D: // WINDOW1
            // Only the first WINDOW1 sets the active tab.
            if (activeTab < 0)
                activeTab = u16(r.data, 10);
            break;
        case 0x00E0: // XF
            // XF records are numbered in order of appearance, and each keeps its number format id.
            xfFormat.push_back(u16(r.data, 2));
            break;
        case 0x041E: // FORMAT
            formats[u16(r.data, 0)] = unicodeChars(r.data, 4, u16(r.data, 2));
            break;
        default:
            break;
        }
    }
    auto isDateXf = [&](int xf) {
        if (xf < 0 || xf >= int(xfFormat.size()))
            return false;
        const int id = xfFormat[size_t(xf)];
        auto it = formats.find(id);
        // Custom FORMAT strings take precedence over built-in formats with the same id.
        return isDateFormatCode(it != formats.end() ? it->second : builtinNumberFormat(id));
    };
    CellStyle dateStyle;
    dateStyle.numberFormat = QStringLiteral("dd.mm.yyyy");
    dateStyle.isDate = true;
    // Every date found here gets this one style, whatever the file's own date format.
    const uint32_t dateIndex = book.styleIndex(dateStyle);

    for (size_t i = 0; i < sheets.size(); ++i) {
        SheetData *target = nullptr;
        // Sheets are matched by name; with duplicates the last match wins.
        for (const auto &sd : book.sheets)
            if (sd->name == sheets[i].name)
                target = sd.get();
        if (!target)
            continue;
        // `i` counts only the kept worksheets, and the matching book sheet becomes active.
        if (int(i) == activeTab)
            for (size_t k = 0; k < book.sheets.size(); ++k)
                if (book.sheets[k].get() == target)
                    book.activeSheet = int(k);
        Records recs(s, sheets[i].offset);
        if (!recs.next(r) || r.type != 0x0809)
            continue;
        // A row of 0 means no STRING is awaited, since rows here start at 1.
        int pendingRow = 0, pendingCol = 0; // a FORMULA whose text result follows in STRING
        while (recs.next(r) && r.type != 0x000A) {
            if (r.type == 0x0006 && r.data.size() >= 20) { // FORMULA
                pendingRow = 0;
                const int row = u16(r.data, 0) + 1, col = u16(r.data, 2) + 1, xf = u16(r.data, 4);
                if (const CellData *have = target->cell(row, col); have && have->kind != CellKind::Empty)
                    continue;
                CellData &c = target->cellRef(row, col);
                // When bytes 12-13 are not 0xFFFF, bytes 6-13 hold the numeric result directly.
                if (u16(r.data, 12) != 0xFFFF) {
                    c.kind = CellKind::Number;
                    c.number = f64(r.data, 6);
                    if (isDateXf(xf))
                        c.style = dateIndex;
                    continue;
                }
                // Otherwise byte 6 tells the result type, and byte 8 holds a boolean or error
                // code.
                switch (uchar(r.data[6])) {
                case 0:
                    pendingRow = row;
                    pendingCol = col;
                    break;
                case 1:
                    c.kind = CellKind::Boolean;
                    c.number = uchar(r.data[8]) ? 1 : 0;
                    break;
                case 2:
                    c.kind = CellKind::Error;
                    c.text = errorText(uchar(r.data[8]));
                    break;
                default: break; // an empty text
                }
            } else if (r.type == 0x0207 && pendingRow > 0) { // STRING after its FORMULA
                CellData &c = target->cellRef(pendingRow, pendingCol);
                c.kind = CellKind::Text;
                c.text = unicodeChars(r.data, 2, u16(r.data, 0));
                pendingRow = 0;
            } else if (r.type == 0x0205 && r.data.size() >= 8) { // BOOLERR
                const int row = u16(r.data, 0) + 1, col = u16(r.data, 2) + 1;
                if (const CellData *have = target->cell(row, col); have && have->kind != CellKind::Empty)
                    continue;
                CellData &c = target->cellRef(row, col);
                // Byte 7 tells whether byte 6 is an error code (non-zero) or a boolean.
                if (uchar(r.data[7])) {
                    c.kind = CellKind::Error;
                    c.text = errorText(uchar(r.data[6]));
                } else {
                    c.kind = CellKind::Boolean;
                    c.number = uchar(r.data[6]) ? 1 : 0;
                }
            }
        }
    }
}

} // namespace kelbra::xl
