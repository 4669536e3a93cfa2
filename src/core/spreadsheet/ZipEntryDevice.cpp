/*
 * Reads one zip entry at a time as a sequential QIODevice. It calls minizip directly on QuaZip's
 * unzip handle and checks limits as bytes arrive. openEntry resets the per-entry state, compares
 * the declared size with an allowance derived from the compressed size, and opens the entry.
 * readData counts inflated bytes into the entry and into an InflateBudget shared by all entries of
 * the file; at the entry's end it checks the close code and the declared size. readData only
 * records a failure in m_failure and returns -1; finish, nextToken and finishXml turn it into a
 * SpreadsheetError through fail.
 */
#include "spreadsheet/ZipEntryDevice.h"

#include "spreadsheet/InputLimits.h"
#include "spreadsheet/SpreadsheetError.h"

#include <QFileInfo>
#include <quazip/quazip.h>
#include <quazip/quazipfileinfo.h>
#include <quazip/unzip.h>

#include <climits>
#include <cstring>

namespace kelbra::xl {

// Throws with the file's name only, not its folder, so messages stay short.
void damagedFile(const QString &file, const QString &what) {
    throw SpreadsheetError(QStringLiteral("Файл повреждён: %1: %2").arg(QFileInfo(file).fileName(), what));
}

// Holds the QuaZip and the budget by reference, so both must outlive the device; only one entry of
// the handle is open at a time.
class ZipEntryDevice::Impl {
public:
    // The minizip calls themselves: their return codes say what went wrong (a failed inflate, a
    // checksum that does not match), where QuaZipFile's device answers only "no more data".
    Impl(QuaZip &z, InflateBudget &b) : zip(z), budget(b) {}
    // Closes at most once per open. The result is kept in closeCode because unzCloseCurrentFile is
    // where minizip reports the checksum of an entry read to its end.
    void closeEntry() {
        if (open) {
            open = false;
            closeCode = unzCloseCurrentFile(zip.getUnzFile());
        }
    }
    QuaZip &zip;
    InflateBudget &budget;
    bool open = false;
    int closeCode = UNZ_OK;
    QString name;
    // The most bytes this entry may inflate to, set by openEntry.
    qint64 allowed = 0;
    // The uncompressed size the archive's directory claims; readData compares the real count with
    // it at the end.
    qint64 declared = 0;
    // Bytes inflated from this entry so far.
    qint64 read = 0;
    qint64 sinceTag = 0; // bytes since the last '<'
    bool xml = false;    // pictures and other binary entries have no tags
    bool ended = false;  // the inflate reached the entry's end
    // Set by finish, so a second call returns at once.
    bool finished = false;
};

ZipEntryDevice::ZipEntryDevice(QuaZip &zip, const QString &file, InflateBudget &budget)
    : d(std::make_unique<Impl>(zip, budget)), m_file(file) {}

// Releases an entry still open, for example after a reader threw midway; its close code is not
// looked at here.
ZipEntryDevice::~ZipEntryDevice() {
    d->closeEntry();
}

void ZipEntryDevice::fail(const QString &what) const {
    damagedFile(m_file, what);
}

const QString &ZipEntryDevice::name() const {
    return d->name;
}

// All per-entry state is reset before the lookup, so a missing entry never keeps the previous
// entry's failure or counters.
bool ZipEntryDevice::openEntry(const QString &name) {
    d->closeEntry();
    close();
    d->name = name;
    d->read = 0;
    d->sinceTag = 0;
    // Only .xml and .rels entries get the between-tags check; binary entries can run long without
    // any '<'.
    d->xml = name.endsWith(QLatin1String(".xml"), Qt::CaseInsensitive) ||
             name.endsWith(QLatin1String(".rels"), Qt::CaseInsensitive);
    d->ended = false;
    d->finished = false;
    m_failure.clear();
    // A missing entry is the only case that returns false; every later problem throws.
    if (!d->zip.setCurrentFile(name, QuaZip::csInsensitive))
        return false;
    QuaZipFileInfo64 info;
    if (!d->zip.getCurrentFileInfo(&info))
        fail(QStringLiteral("не читается оглавление архива (%1)").arg(name));
    d->declared = qint64(info.uncompressedSize);
    // The floor lets small entries exceed the ratio. A 1000-byte compressed entry may grow to 1000
    // * InflateRatio + InflateFloor bytes, but never past MaxEntryBytes.
    d->allowed = qMin(limits::MaxEntryBytes,
                      qint64(info.compressedSize) * limits::InflateRatio + limits::InflateFloor);
    // This checks only the declared size. readData checks the count actually inflated, so an entry
    // that declares less than it holds is still stopped.
    if (d->declared > d->allowed)
        fail(QStringLiteral("часть %1 разворачивается больше чем в %2 раз, это не книга")
                 .arg(name)
                 .arg(limits::InflateRatio));
    const int rc = unzOpenCurrentFile(d->zip.getUnzFile());
    if (rc != UNZ_OK)
        fail(QStringLiteral("часть %1 не открывается (код %2)").arg(name).arg(rc));
    d->open = true;
    // The QIODevice side is opened only after minizip opened the entry, so a device whose open
    // threw stays closed.
    QIODevice::open(QIODevice::ReadOnly);
    return true;
}

qint64 ZipEntryDevice::readData(char *data, qint64 maxSize) {
    // After a failure, every later read returns -1 without touching the zip handle again.
    if (!m_failure.isEmpty())
        return -1;
    if (d->ended || maxSize <= 0)
        return 0; // an empty request is no end of the entry
    // The count is clamped to INT_MAX because minizip returns the bytes read as an int.
    const int n = unzReadCurrentFile(d->zip.getUnzFile(), data, unsigned(qMin<qint64>(maxSize, INT_MAX)));
    if (n < 0) {
        m_failure = QStringLiteral("часть %1 не распаковывается (код %2)").arg(d->name).arg(n);
        return -1;
    }
    d->read += n;
    d->budget.used += n;
    // The distance counts from the last '<' in this chunk. In a 10-byte chunk with '<' at index 7,
    // sinceTag becomes 10 - 7 - 1 = 2; with no '<' it grows by 10.
    const char *lastTag = n > 0 ? static_cast<const char *>(memrchr(data, '<', size_t(n))) : nullptr;
    d->sinceTag = lastTag ? (data + n) - lastTag - 1 : d->sinceTag + n;
    if (d->xml && d->sinceTag > limits::MaxBytesBetweenTags) {
        m_failure = QStringLiteral("часть %1: текст без разметки длиннее %2 МБ, это не книга")
                        .arg(d->name)
                        .arg(limits::MaxBytesBetweenTags >> 20);
        return -1;
    }
    if (d->read > d->allowed) {
        m_failure = QStringLiteral("часть %1 разворачивается больше чем в %2 раз, это не книга")
                        .arg(d->name)
                        .arg(limits::InflateRatio);
        return -1;
    }
    // The budget adds up all entries read with the same InflateBudget, so many entries that are
    // each within their limits can still stop the file.
    if (d->budget.used > limits::MaxFileInflatedBytes) {
        m_failure = QStringLiteral("архив разворачивается больше чем в %1 МБ")
                        .arg(limits::MaxFileInflatedBytes >> 20);
        return -1;
    }
    // Zero bytes from minizip marks the entry's end. Closing here makes minizip compare the
    // checksum; a clean close with fewer bytes than declared is still a failure.
    if (n == 0) {
        d->ended = true;
        // The checksum is compared when an entry read to its end is closed.
        d->closeEntry();
        if (d->closeCode != UNZ_OK)
            m_failure = QStringLiteral("часть %1: контрольная сумма не сходится").arg(d->name);
        else if (d->read != d->declared)
            m_failure = QStringLiteral("часть %1 короче, чем записано в архиве").arg(d->name);
        return m_failure.isEmpty() ? 0 : -1;
    }
    return n;
}

// Drains the rest of the entry in 64 KiB reads through read(), so the limits, checksum and size
// checks cover the part no reader consumed. The loop also stops when a read returns nothing
// without a failure or an end, which is then reported as not read through.
void ZipEntryDevice::finish() {
    if (d->finished)
        return;
    char buf[65536];
    while (m_failure.isEmpty() && !d->ended)
        if (read(buf, sizeof buf) <= 0 && m_failure.isEmpty() && !d->ended)
            break;
    if (!m_failure.isEmpty())
        fail(m_failure);
    if (!d->ended)
        fail(QStringLiteral("часть %1 не дочитана").arg(d->name));
    d->finished = true;
}

bool nextToken(QXmlStreamReader &x, ZipEntryDevice &entry) {
    const auto t = x.readNext();
    // The entry's recorded failure is thrown in preference to the reader's message, because it
    // gives the cause at the zip level.
    if (x.hasError()) {
        if (!entry.failure().isEmpty())
            entry.fail(entry.failure());
        entry.fail(QStringLiteral("%1 (строка %2)").arg(x.errorString()).arg(x.lineNumber()));
    }
    // No part of an Office or ODF package carries a DTD. Its entities are expanded by the
    // reader, and nested ones that all come to empty text escape the expansion limit (it counts
    // characters): a few kilobytes would keep the reader busy for minutes.
    if (t == QXmlStreamReader::DTD)
        entry.fail(QStringLiteral("часть %1 объявляет DTD, в книге его не бывает").arg(entry.name()));
    return t != QXmlStreamReader::EndDocument && t != QXmlStreamReader::Invalid;
}

// Reader errors are raised before finish(), so a parse error is not hidden behind a drain of the
// rest of the entry.
void finishXml(QXmlStreamReader &x, ZipEntryDevice &entry) {
    if (x.hasError()) {
        if (!entry.failure().isEmpty())
            entry.fail(entry.failure());
        entry.fail(QStringLiteral("%1 (строка %2)").arg(x.errorString()).arg(x.lineNumber()));
    }
    entry.finish();
}

// One budget covers every entry, so the file-wide limit applies to the package as a whole. Each
// entry gets a fresh device, whose destructor closes it before the next one opens. An archive that
// lists no entries counts as damaged.
void checkZipPackage(const QString &path) {
    QuaZip zip(path);
    if (!zip.open(QuaZip::mdUnzip))
        damagedFile(path, QStringLiteral("не zip-архив"));
    InflateBudget budget;
    const QStringList names = zip.getFileNameList();
    if (names.isEmpty())
        damagedFile(path, QStringLiteral("пустой архив"));
    for (const QString &name : names) {
        ZipEntryDevice entry(zip, path, budget);
        if (!entry.openEntry(name))
            damagedFile(path, QStringLiteral("часть %1 не находится").arg(name));
        entry.finish();
    }
}

} // namespace kelbra::xl
