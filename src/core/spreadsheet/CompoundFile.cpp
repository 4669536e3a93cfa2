#include "spreadsheet/CompoundFile.h"

#include <QtEndian>

namespace kelbra::xl {

namespace {

constexpr quint32 MaxRegularSector = 0xFFFFFFFA;
constexpr quint32 DifatSector = 0xFFFFFFFC;
constexpr quint32 EndOfChain = 0xFFFFFFFE;
constexpr quint32 FreeSector = 0xFFFFFFFF;
constexpr quint32 NoEntry = 0xFFFFFFFF;
constexpr int HeaderDifatEntries = 109;

quint16 u16(const char *p) {
    return qFromLittleEndian<quint16>(p);
}
quint32 u32(const char *p) {
    return qFromLittleEndian<quint32>(p);
}

[[noreturn]] void damage(const QString &why) {
    throw CompoundFileDamage(why);
}

QString cut() {
    return QStringLiteral("книга Excel обрезана или испорчена (файл короче своих таблиц)");
}

} // namespace

bool isCompoundFile(const QByteArray &head) {
    return head.startsWith(QByteArray::fromHex("D0CF11E0A1B11AE1"));
}

CompoundFile::CompoundFile(const QByteArray &file) : m_file(file) {
    if (file.size() < 512 || !isCompoundFile(file))
        damage(QStringLiteral("книга Excel обрезана или испорчена (нет заголовка контейнера)"));
    const char *h = file.constData();
    const int shift = u16(h + 0x1E), miniShift = u16(h + 0x20);
    // The header is one sector long (512 bytes or more); a mini sector is smaller than a sector.
    if (shift < 9 || shift > 16 || miniShift < 2 || miniShift >= shift)
        damage(QStringLiteral("книга Excel обрезана или испорчена (размер сектора %1)").arg(shift));
    m_sectorSize = 1 << shift;
    m_miniSectorSize = 1 << miniShift;
    m_miniCutoff = u32(h + 0x38);
    if (file.size() <= m_sectorSize)
        damage(cut());
    m_fileSectors = quint32((file.size() - m_sectorSize + m_sectorSize - 1) / m_sectorSize);
    m_tableSector.assign(m_fileSectors, false);
    readTables();
    readDirectory();
}

void CompoundFile::claim(quint32 sector, const char *what) {
    if (sector >= m_fileSectors)
        damage(cut());
    if (m_tableSector[sector])
        damage(QStringLiteral("книга Excel обрезана или испорчена (сектор %1 занят дважды: %2)")
                   .arg(sector)
                   .arg(QString::fromUtf8(what)));
    m_tableSector[sector] = true;
}

void CompoundFile::readTables() {
    const char *h = m_file.constData();
    const int perSector = m_sectorSize / 4;
    // The sectors of the FAT: 109 in the header, the rest in a chain of DIFAT sectors whose last
    // entry names the next one. Writers leave the chain's start at 0 or "free" when it is empty.
    std::vector<quint32> fatSectors;
    for (int i = 0; i < HeaderDifatEntries; ++i)
        fatSectors.push_back(u32(h + 0x4C + i * 4));
    const quint32 difatCount = u32(h + 0x48);
    quint32 difat = u32(h + 0x44);
    if (difatCount != 0 || (difat != EndOfChain && difat != FreeSector && difat != 0)) {
        while (difat != EndOfChain && difat != FreeSector) {
            if (difat > MaxRegularSector)
                damage(QStringLiteral("книга Excel обрезана или испорчена (цепочка DIFAT)"));
            claim(difat, "DIFAT");
            const qsizetype at = (qsizetype(difat) + 1) * m_sectorSize;
            if (at + m_sectorSize > m_file.size())
                damage(cut());
            for (int i = 0; i < perSector - 1; ++i)
                fatSectors.push_back(u32(h + at + i * 4));
            difat = u32(h + at + (perSector - 1) * 4);
        }
    }
    // The header counts the FAT's sectors; entries past the count are padding (some writers
    // leave stale numbers there). A count the table does not hold is taken as "all listed".
    const quint32 fatCount = u32(h + 0x2C);
    std::vector<quint32> listed;
    for (quint32 s : fatSectors)
        if (s != FreeSector && s != EndOfChain)
            listed.push_back(s);
    if (fatCount > 0 && fatCount < listed.size())
        listed.resize(fatCount);
    if (listed.empty())
        damage(QStringLiteral("книга Excel обрезана или испорчена (нет таблицы секторов)"));
    m_fat.reserve(qMin<size_t>(listed.size() * size_t(perSector), size_t(m_fileSectors) + size_t(perSector)));
    for (quint32 s : listed) {
        if (s > MaxRegularSector)
            damage(QStringLiteral("книга Excel обрезана или испорчена (таблица секторов)"));
        // A FAT sector beyond the end of a cut file: the sectors it describes are unknown, and
        // a chain that needs one of them stops there as cut.
        if (s >= m_fileSectors) {
            m_fat.insert(m_fat.end(), size_t(perSector), FreeSector);
            continue;
        }
        claim(s, "FAT");
        const qsizetype at = (qsizetype(s) + 1) * m_sectorSize;
        const qsizetype have = qMin<qsizetype>(m_sectorSize, m_file.size() - at) / 4;
        for (int i = 0; i < perSector; ++i)
            m_fat.push_back(i < have ? u32(h + at + i * 4) : FreeSector);
        // A table longer than the file describes nothing more than the file's sectors.
        if (m_fat.size() > size_t(m_fileSectors) + size_t(perSector))
            break;
    }
}

// The sectors of a chain from `start`, `size` bytes of them; with `wholeChain` the chain is
// followed to its end and `size` is ignored. Each sector is visited once and must lie within the
// file and outside the container's tables; the last sector of the file may be short.
QByteArray CompoundFile::chain(quint32 start, qint64 size, bool wholeChain,
                               std::vector<quint32> *sectors) const {
    QByteArray out;
    if (!wholeChain && size <= 0)
        return out;
    if (!wholeChain) {
        const qint64 most = qint64(m_fileSectors) * m_sectorSize;
        if (size > most)
            damage(QStringLiteral("книга Excel обрезана или испорчена (поток длиннее файла)"));
        out.reserve(qsizetype(size));
    }
    std::vector<bool> seen(m_fileSectors, false);
    quint32 s = start;
    while (wholeChain ? (s != EndOfChain) : (out.size() < size)) {
        if (s >= m_fat.size() || s > MaxRegularSector)
            damage(s == FreeSector || s == EndOfChain
                       ? QStringLiteral("книга Excel обрезана или испорчена (цепочка секторов прерывается)")
                       : cut());
        if (s >= m_fileSectors)
            damage(cut());
        if (seen[s])
            damage(QStringLiteral("книга Excel обрезана или испорчена (цепочка секторов зациклена)"));
        if (m_tableSector[s])
            damage(QStringLiteral(
                "книга Excel обрезана или испорчена (поток проходит через таблицы контейнера)"));
        seen[s] = true;
        if (sectors)
            sectors->push_back(s);
        const qsizetype at = (qsizetype(s) + 1) * m_sectorSize;
        const qsizetype have = qMin<qsizetype>(m_sectorSize, m_file.size() - at);
        out.append(m_file.constData() + at, have);
        if (have < m_sectorSize && !wholeChain && out.size() < size)
            damage(QStringLiteral("книга Excel обрезана (поток короче, чем сказано в каталоге)"));
        s = m_fat[s];
    }
    if (!wholeChain)
        out.truncate(qsizetype(size));
    return out;
}

QByteArray CompoundFile::miniChain(quint32 start, qint64 size) const {
    QByteArray out;
    if (size <= 0)
        return out;
    out.reserve(qsizetype(size));
    const size_t miniSectors = size_t(m_miniStream.size() / m_miniSectorSize) + 1;
    std::vector<bool> seen(qMin(m_miniFat.size(), miniSectors), false);
    quint32 s = start;
    while (out.size() < size) {
        if (s >= seen.size())
            damage(QStringLiteral("книга Excel обрезана или испорчена (цепочка коротких секторов)"));
        if (seen[s])
            damage(QStringLiteral("книга Excel обрезана или испорчена (цепочка секторов зациклена)"));
        seen[s] = true;
        const qsizetype at = qsizetype(s) * m_miniSectorSize;
        if (at >= m_miniStream.size())
            damage(cut());
        out.append(m_miniStream.constData() + at,
                   qMin<qsizetype>(m_miniSectorSize, m_miniStream.size() - at));
        s = m_miniFat[s];
    }
    out.truncate(qsizetype(size));
    return out;
}

void CompoundFile::readDirectory() {
    const char *h = m_file.constData();
    const bool version3 = u16(h + 0x1A) == 3;
    // The directory and the short streams' tables are claimed as they are read, so that no
    // stream can run through them.
    std::vector<quint32> used;
    const QByteArray dir = chain(u32(h + 0x30), 0, true, &used);
    for (quint32 s : used)
        claim(s, "каталог");
    const qsizetype entries = dir.size() / 128;
    if (entries == 0)
        damage(QStringLiteral("книга Excel обрезана или испорчена (пустой каталог)"));
    auto entry = [&](quint32 i) { return dir.constData() + qsizetype(i) * 128; };
    const char *root = entry(0);
    const int rootNameBytes = u16(root + 0x40);
    if (uchar(root[0x42]) != 5 || rootNameBytes > 64 || rootNameBytes % 2 != 0)
        damage(QStringLiteral("книга Excel обрезана или испорчена (корень каталога)"));
    auto sizeOf = [&](const char *e) {
        // Version 3 files keep a 32-bit size; the high half may hold anything.
        return version3 ? quint64(u32(e + 0x78)) : qFromLittleEndian<quint64>(e + 0x78);
    };

    const quint32 miniFatStart = u32(h + 0x3C);
    if (miniFatStart != EndOfChain && miniFatStart != FreeSector) {
        used.clear();
        const QByteArray miniFat = chain(miniFatStart, 0, true, &used);
        for (quint32 s : used)
            claim(s, "таблица коротких секторов");
        m_miniFat.resize(size_t(miniFat.size() / 4));
        for (size_t i = 0; i < m_miniFat.size(); ++i)
            m_miniFat[i] = u32(miniFat.constData() + i * 4);
    }
    const quint32 rootStart = u32(root + 0x74);
    if (sizeOf(root) > 0 && rootStart != EndOfChain && rootStart != FreeSector) {
        // The root's size is sometimes written too small; the whole chain holds the short streams.
        used.clear();
        m_miniStream = chain(rootStart, 0, true, &used);
        for (quint32 s : used)
            claim(s, "короткие потоки");
    }

    // The root's children: a tree through the left and right links from the root's child.
    // Links out of range or back to an entry already seen lead nowhere; they do not stop the walk.
    std::vector<bool> seen(size_t(entries), false);
    std::vector<quint32> todo{u32(root + 0x4C)};
    seen[0] = true;
    while (!todo.empty()) {
        const quint32 i = todo.back();
        todo.pop_back();
        if (i == NoEntry || i >= quint32(entries) || seen[i])
            continue;
        seen[i] = true;
        const char *e = entry(i);
        todo.push_back(u32(e + 0x44));
        todo.push_back(u32(e + 0x48));
        const int nameBytes = u16(e + 0x40);
        if (uchar(e[0x42]) != 2 || nameBytes < 2 || nameBytes > 64 || nameBytes % 2 != 0)
            continue;
        QString name(nameBytes / 2 - 1, Qt::Uninitialized);
        for (int c = 0; c < name.size(); ++c)
            name[c] = QChar(u16(e + c * 2));
        Entry found{u32(e + 0x74), sizeOf(e), false};
        auto [it, added] = m_streams.emplace(name.toUpper(), found);
        if (!added)
            it->second.ambiguous = true;
    }
}

bool CompoundFile::hasStream(const QString &name) const {
    return m_streams.count(name.toUpper()) > 0;
}

QByteArray CompoundFile::stream(const QString &name) const {
    const auto it = m_streams.find(name.toUpper());
    if (it == m_streams.end())
        return {};
    const Entry &e = it->second;
    if (e.ambiguous)
        damage(QStringLiteral("книга Excel обрезана или испорчена (два потока %1)").arg(name));
    if (e.size > quint64(m_file.size()))
        damage(QStringLiteral("книга Excel обрезана или испорчена (поток длиннее файла)"));
    if (e.size < m_miniCutoff)
        return miniChain(e.start, qint64(e.size));
    return chain(e.start, qint64(e.size), false);
}

QByteArray workbookStream(const CompoundFile &file, bool *workbookName) {
    const bool biff8 = file.hasStream(QStringLiteral("Workbook"));
    if (workbookName)
        *workbookName = biff8;
    return file.stream(biff8 ? QStringLiteral("Workbook") : QStringLiteral("Book"));
}

QByteArray compoundFileStream(const QByteArray &file, const QString &name) {
    try {
        return CompoundFile(file).stream(name);
    } catch (const CompoundFileDamage &) {
        return {};
    }
}

} // namespace kelbra::xl
