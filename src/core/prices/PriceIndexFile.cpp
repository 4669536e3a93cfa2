// The index's saved copies: a file per supplier with its arrays as they are in memory.
#include "prices/PriceIndex.h"

#include <QDir>
#include <QFile>
#include <QSaveFile>
#include <zlib.h>

namespace kelbra {

namespace {
constexpr char kMagic[8] = {'K', 'E', 'L', 'P', 'I', 'X', '0', '1'};
constexpr char kTrustMagic[8] = {'K', 'E', 'L', 'P', 'I', 'X', 'O', 'K'};
constexpr quint32 kKnownFlags = (1u << 10) - 1;

struct FileHeader {
    char magic[8];
    quint32 headerSize, rowSize;
    qint32 lsupp, reserved;
    qint64 version, epoch;
    quint64 rows, arena, texts, textBytes, times;
    quint32 crc, reserved2;
    char containUpper[256]; // the table the names' CONTAINING forms were made with
};

// The note that trusts the files made at a store-wide marker.
struct TrustNote {
    char magic[8];
    qint64 epoch;
};

// zlib starts over when given no buffer, which an empty array's data may be.
quint32 crcOf(quint32 crc, const void *data, size_t bytes) {
    return bytes ? quint32(crc32_z(crc, static_cast<const Bytef *>(data), bytes)) : crc;
}

// The copies hold whole price lists: their owner's alone, set on the new file before its first
// byte (Qt makes a new one by the umask, or with the mode of the file it replaces).
bool keepOwnersOnly(QSaveFile &f) {
    if (f.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner))
        return true;
    f.cancelWriting();
    return false;
}

template <class T> bool readArray(QFile &f, T &array, quint64 n, quint32 &crc) {
    const qint64 bytes = qint64(n * sizeof(*array.data()));
    char *at = reinterpret_cast<char *>(array.extend(size_t(n)));
    if (bytes && f.read(at, bytes) != bytes)
        return false;
    crc = crcOf(crc, at, size_t(bytes));
    return true;
}

template <class T> void writeArray(QSaveFile &f, const T &array, quint32 &crc) {
    const qint64 bytes = qint64(array.size() * sizeof(*array.data()));
    if (bytes) {
        f.write(reinterpret_cast<const char *>(array.data()), bytes);
        crc = crcOf(crc, array.data(), size_t(bytes));
    }
}
} // namespace

QString PriceIndex::savedFile(int lsupp) const {
    return QDir(m_savedFolder).filePath(QStringLiteral("%1.idx").arg(lsupp));
}

bool PriceIndex::savedCopiesTrusted(qint64 epoch) const {
    QFile f(QDir(m_savedFolder).filePath(QStringLiteral("trusted")));
    TrustNote note{};
    if (epoch == 0 || !f.open(QIODevice::ReadOnly) || f.size() != qint64(sizeof note) ||
        f.read(reinterpret_cast<char *>(&note), sizeof note) != qint64(sizeof note))
        return false;
    return std::memcmp(note.magic, kTrustMagic, sizeof kTrustMagic) == 0 && note.epoch == epoch;
}

bool PriceIndex::readSaved(int lsupp, qint64 version, qint64 epoch, Supplier &into) const {
    QFile f(savedFile(lsupp));
    if (!f.open(QIODevice::ReadOnly))
        return false;
    FileHeader h{};
    if (f.read(reinterpret_cast<char *>(&h), sizeof h) != qint64(sizeof h))
        return false;
    if (std::memcmp(h.magic, kMagic, sizeof kMagic) != 0 || h.headerSize != sizeof h || h.rowSize != sizeof(Row) ||
        h.lsupp != lsupp || h.version != version || h.epoch != epoch ||
        std::memcmp(h.containUpper, m_containUpper.data(), sizeof h.containUpper) != 0)
        return false;
    // Every count within what the file holds before anything is allocated for it.
    const quint64 limit = quint64(f.size());
    if (h.rows > limit / sizeof(Row) || h.arena > limit || h.texts > limit / sizeof(Text) || h.textBytes > limit ||
        h.times > limit / sizeof(Supplier::TimeOfDay) || h.arena > UINT32_MAX || h.textBytes > UINT32_MAX ||
        sizeof h + h.rows * sizeof(Row) + h.arena + h.texts * sizeof(Text) + h.textBytes +
                h.times * sizeof(Supplier::TimeOfDay) !=
            limit)
        return false;
    Supplier s;
    quint32 crc = 0;
    if (!readArray(f, s.rows, h.rows, crc) || !readArray(f, s.arena, h.arena, crc) ||
        !readArray(f, s.texts, h.texts, crc) || !readArray(f, s.textBytes, h.textBytes, crc) ||
        !readArray(f, s.times, h.times, crc) || crc != h.crc)
        return false;
    // A checksum catches damage, not a file made to pass it: every place a search or a row
    // built from it reads is checked too.
    for (const Text &t : s.texts)
        if (quint64(t.off) + 2u * t.len > s.textBytes.size())
            return false;
    if (s.rows.size() && !s.texts.size())
        s.texts.push_back({0, 0});
    for (const Row &r : s.rows) {
        const quint16 fl = r.flags;
        if ((fl & ~kKnownFlags) || ((fl & fLnamCased) && (fl & fLnamVerbatim)) ||
            ((fl & fSkodCased) && (fl & fSkodVerbatim)))
            return false;
        const quint64 end = quint64(r.off) + r.lnamLen + undoBytes(r.lnamLen, fl & fLnamCased, fl & fLnamVerbatim) +
                            r.skodLen + undoBytes(r.skodLen, fl & fSkodCased, fl & fSkodVerbatim);
        if (end > s.arena.size() || r.ei >= s.texts.size() || r.producer >= s.texts.size() ||
            r.expdat >= s.texts.size())
            return false;
    }
    for (size_t i = 0; i < s.times.size(); ++i) {
        const Supplier::TimeOfDay &t = s.times[i];
        if (t.row >= s.rows.size() || (i > 0 && t.row <= s.times[i - 1].row) || t.msecs < 0 ||
            t.msecs >= 24 * 3600 * 1000)
            return false;
    }
    into = std::move(s);
    return true;
}

void PriceIndex::writeSaved(int lsupp, const Supplier &s, qint64 epoch) const {
    if (!QDir().mkpath(m_savedFolder))
        return;
    QSaveFile f(savedFile(lsupp));
    if (!f.open(QIODevice::WriteOnly) || !keepOwnersOnly(f))
        return;
    FileHeader h{};
    std::memcpy(h.magic, kMagic, sizeof kMagic);
    h.headerSize = sizeof h;
    h.rowSize = sizeof(Row);
    h.lsupp = lsupp;
    h.version = s.version;
    h.epoch = epoch;
    h.rows = s.rows.size();
    h.arena = s.arena.size();
    h.texts = s.texts.size();
    h.textBytes = s.textBytes.size();
    h.times = s.times.size();
    std::memcpy(h.containUpper, m_containUpper.data(), sizeof h.containUpper);
    f.write(reinterpret_cast<const char *>(&h), sizeof h); // its checksum is put in last
    quint32 crc = 0;
    writeArray(f, s.rows, crc);
    writeArray(f, s.arena, crc);
    writeArray(f, s.texts, crc);
    writeArray(f, s.textBytes, crc);
    writeArray(f, s.times, crc);
    h.crc = crc;
    if (f.seek(0) && f.write(reinterpret_cast<const char *>(&h), sizeof h) == qint64(sizeof h))
        f.commit();
    else
        f.cancelWriting();
}

void PriceIndex::writeAllSaved(const QHash<int, qint64> &versions, qint64 epoch, bool complete) {
    QDir dir(m_savedFolder);
    // The note goes first: files of another state must not stay trusted while these are written.
    dir.remove(QStringLiteral("trusted"));
    for (const QString &name : dir.entryList({QStringLiteral("*.idx")}, QDir::Files)) {
        bool ok = false;
        const int lsupp = QStringView(name).chopped(4).toInt(&ok);
        if (!ok || !complete || !versions.contains(lsupp))
            dir.remove(name);
    }
    m_savedTrusted = false;
    if (epoch == 0 || !complete)
        return; // never trusted: not worth the writing
    for (const auto &[lsupp, s] : m_suppliers)
        if (versions.contains(lsupp))
            writeSaved(lsupp, s, epoch);
    if (!QDir().mkpath(m_savedFolder))
        return;
    QSaveFile f(dir.filePath(QStringLiteral("trusted")));
    TrustNote note{};
    std::memcpy(note.magic, kTrustMagic, sizeof kTrustMagic);
    note.epoch = epoch;
    m_savedTrusted = f.open(QIODevice::WriteOnly) && keepOwnersOnly(f) &&
                     f.write(reinterpret_cast<const char *>(&note), sizeof note) == sizeof note && f.commit();
}

} // namespace kelbra
