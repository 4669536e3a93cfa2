/*
 * Identifies a workbook file by its first bytes and sends it to the matching reader. It also
 * checks files before an office program opens them. workbookKind tells apart a bare BIFF stream, a
 * zip package (xlsx or ods by member name), an OLE container (encrypted xlsx or xls by its
 * streams) and a text table by suffix. readWorkbook then calls the reader for that kind, passing
 * the password on to the two paths that can decrypt. checkFileForOffice repeats a lighter version
 * of this sniffing and only throws.
 */
#include "spreadsheet/CompoundFile.h"
#include "spreadsheet/ForeignFormats.h"
#include "spreadsheet/OfficeCrypto.h"
#include "spreadsheet/SpreadsheetError.h"
#include "spreadsheet/XlReaders.h"
#include "spreadsheet/ZipEntryDevice.h"

#include <QBuffer>
#include <QFile>
#include <QFileInfo>
#include <QtEndian>
#include <quazip/quazip.h>

namespace kelbra::xl {

namespace {

// An OLE file is read whole by either driver; one larger than this is no price list.
constexpr qint64 MaxOleBytes = 256LL << 20;

// Reads the whole container into memory, after the size limit has refused larger files. With
// MaxOleBytes at 256 << 20, the message names 256 МБ.
QByteArray readOleFile(const QString &path) {
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        throw SpreadsheetError(QStringLiteral("Файл не открывается: %1 (%2)").arg(path, f.errorString()));
    if (f.size() > MaxOleBytes)
        damagedFile(path, QStringLiteral("файл больше %1 МБ").arg(MaxOleBytes >> 20));
    return f.readAll();
}

// Only the header, the sector tables and the directory are looked at, through a mapping of the
// file rather than a copy of it (this runs before every open of an .xls, which is then read
// whole). A container too damaged to tell, or too large, is left to the .xls reader, which says
// what is wrong with it.
bool isEncryptedPackage(const QString &path) {
    QFile f(path);
    // Every failure here answers false rather than throwing, so workbookKind then takes the file
    // for an ordinary .xls.
    if (!f.open(QIODevice::ReadOnly) || f.size() > MaxOleBytes)
        return false;
    const uchar *mapped = f.map(0, f.size());
    if (!mapped)
        return false;
    // fromRawData wraps the mapped bytes without copying. The container is built and dropped while
    // f is still open, so the mapping stays valid for all its use.
    const QByteArray file = QByteArray::fromRawData(reinterpret_cast<const char *>(mapped), f.size());
    try {
        const CompoundFile container(file);
        return container.hasStream(QStringLiteral("EncryptionInfo")) &&
               container.hasStream(QStringLiteral("EncryptedPackage"));
    } catch (const CompoundFileDamage &) {
        return false;
    }
}

} // namespace

// Splits a reference such as "AB12": the letters fold into a base-26 column with A=1 (A→1, then
// 1*26+2=28), and the rest is the row. Letters outside A–Z after upper-casing fail. The column
// stops at 16384, so long letter runs cannot overflow.
bool parseCellReference(QStringView ref, int &row, int &col) {
    qsizetype i = 0;
    col = 0;
    while (i < ref.size() && ref[i].isLetter()) {
        const char16_t c = ref[i].toUpper().unicode();
        if (c < u'A' || c > u'Z')
            return false;
        col = col * 26 + (c - u'A' + 1);
        if (col > 16384)
            return false;
        ++i;
    }
    bool ok = false;
    // "AB" fails because it has no row digits, "12" because its column stays 0, and "A0" because
    // the row is below 1.
    row = ref.mid(i).toInt(&ok);
    return ok && col > 0 && row > 0;
}

// The bare BIFF test runs before the container signatures, and the suffix counts only when neither
// container signature is present. A file shorter than 8 bytes gets 0 for both words, which matches
// no accepted BOF.
WorkbookKind workbookKind(const QString &path) {
    QFile f(path);
    if (!QFileInfo(path).isFile())
        throw SpreadsheetError(QStringLiteral("Файл не найден: %1").arg(path));
    if (!f.open(QIODevice::ReadOnly))
        throw SpreadsheetError(QStringLiteral("Файл не открывается: %1 (%2)").arg(path, f.errorString()));
    const QByteArray magic = f.read(8);
    f.close();
    // Excel 2.1-4.0 write no container: the file starts with the BOF record of its version.
    const quint16 bof = magic.size() >= 8 ? qFromLittleEndian<quint16>(magic.constData()) : 0;
    const quint16 bofKind = magic.size() >= 8 ? qFromLittleEndian<quint16>(magic.constData() + 6) : 0;
    // Both the record id and the kind word at byte 6 must be among the accepted values.
    if ((bof == 0x0009 || bof == 0x0209 || bof == 0x0409) &&
        (bofKind == 0x0010 || bofKind == 0x0020 || bofKind == 0x0040 || bofKind == 0x0100))
        return WorkbookKind::Xls;
    if (magic.startsWith("PK\x03\x04")) {
        QuaZip zip(path);
        if (!zip.open(QuaZip::mdUnzip))
            throw SpreadsheetError(
                QStringLiteral("Файл повреждён: %1: не zip-архив").arg(QFileInfo(path).fileName()));
        // xl/workbook.xml decides xlsx, and content.xml is looked for only when it is absent. A
        // zip with neither falls through to refuseUnreadFormat.
        const bool isXlsx = zip.setCurrentFile(QStringLiteral("xl/workbook.xml"), QuaZip::csInsensitive);
        const bool isOds =
            !isXlsx && zip.setCurrentFile(QStringLiteral("content.xml"), QuaZip::csInsensitive);
        zip.close();
        if (isXlsx)
            return WorkbookKind::Xlsx;
        if (isOds)
            return WorkbookKind::Ods;
    } else if (magic == QByteArray::fromHex("D0CF11E0A1B11AE1")) {
        // An OLE file with both EncryptionInfo and EncryptedPackage is a password-protected xlsx.
        // Any other OLE file, including one too damaged or too large to inspect, goes to the .xls
        // reader.
        return isEncryptedPackage(path) ? WorkbookKind::EncryptedXlsx : WorkbookKind::Xls;
    } else if (hasTextTableSuffix(path)) {
        return WorkbookKind::Text;
    }
    refuseUnreadFormat(path);
}

// The password, or the built-in one when it is empty, turns EncryptedPackage into zip bytes.
// readXlsx reads these from memory through a QBuffer, so package must outlive the buffer; both are
// locals here.
std::unique_ptr<WorkbookData> readEncryptedXlsx(const QString &path, const QString &password) {
    const QByteArray file = readOleFile(path);
    QByteArray package;
    try {
        const CompoundFile container(file);
        package = decryptOoxmlPackage(container.stream(QStringLiteral("EncryptionInfo")),
                                      container.stream(QStringLiteral("EncryptedPackage")), password);
    } catch (const CompoundFileDamage &e) {
        // Container damage and unreadable encryption headers are both reported as a damaged file,
        // each with its own reason text.
        damagedFile(path, e.why());
    } catch (const SpreadsheetError &e) {
        damagedFile(path, e.message());
    }
    // An empty package means the password did not fit. PasswordRequired lets the screen ask the
    // person for one.
    if (package.isEmpty())
        throw PasswordRequired(path);
    QBuffer buffer(&package);
    return readXlsx(path, &buffer);
}

// Only the .xls and encrypted .xlsx readers take the password; the other kinds are read without
// it.
std::unique_ptr<WorkbookData> readWorkbook(const QString &path, const QString &password) {
    switch (workbookKind(path)) {
    case WorkbookKind::Xlsx:
        return readXlsx(path);
    case WorkbookKind::Ods:
        return readOds(path);
    case WorkbookKind::Xls:
        return readXls(path, password);
    case WorkbookKind::EncryptedXlsx:
        return readEncryptedXlsx(path, password);
    case WorkbookKind::Text:
        return readDelimitedText(path);
    }
    // Reached only for a kind value the switch does not list.
    throw SpreadsheetError(QStringLiteral("Формат файла не распознан: %1").arg(path));
}

// Throws for a missing, empty or unopenable file, a zip that checkZipPackage rejects, or an OLE
// file that is too large or has neither a workbook stream nor a non-empty EncryptedPackage. Files
// with any other first bytes pass unchecked.
void checkFileForOffice(const QString &path) {
    const QFileInfo fi(path);
    if (!fi.isFile())
        throw SpreadsheetError(QStringLiteral("Файл не найден: %1").arg(path));
    if (fi.size() == 0)
        throw SpreadsheetError(QStringLiteral("Файл пуст: %1").arg(fi.fileName()));
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        throw SpreadsheetError(QStringLiteral("Файл не открывается: %1 (%2)").arg(path, f.errorString()));
    const QByteArray magic = f.read(8);
    if (magic.startsWith("PK\x03\x04")) {
        f.close();
        checkZipPackage(path);
    } else if (magic == QByteArray::fromHex("D0CF11E0A1B11AE1")) {
        // An .xls is read whole by either driver; one larger than this is no price list.
        if (fi.size() > MaxOleBytes)
            damagedFile(path, QStringLiteral("файл больше %1 МБ").arg(MaxOleBytes >> 20));
        // Rewinds past the 8 signature bytes already read, so readAll returns the whole file.
        f.seek(0);
        const QByteArray file = f.readAll();
        try {
            const CompoundFile container(file);
            if (workbookStream(container).isEmpty() &&
                container.stream(QStringLiteral("EncryptedPackage")).isEmpty())
                damagedFile(path, QStringLiteral("в файле нет книги Excel"));
        } catch (const CompoundFileDamage &e) {
            damagedFile(path, e.why());
        }
    }
}

} // namespace kelbra::xl
