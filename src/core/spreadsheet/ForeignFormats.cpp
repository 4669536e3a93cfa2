#include "spreadsheet/ForeignFormats.h"

#include "spreadsheet/SpreadsheetError.h"

#include <QFile>
#include <QFileInfo>
#include <quazip/quazip.h>

namespace kelbra::xl {

namespace {

bool zipHas(const QString &path, std::initializer_list<const char *> names) {
    QuaZip zip(path);
    if (!zip.open(QuaZip::mdUnzip))
        return false;
    for (const char *name : names)
        if (zip.setCurrentFile(QString::fromLatin1(name), QuaZip::csInsensitive))
            return true;
    return false;
}

// dBase III and its descendants: a version byte, the date of the last change, then the header
// and record lengths.
bool isDbf(const QByteArray &h, qint64 fileSize) {
    static const QByteArray versions = QByteArray::fromHex("020304053031324363838B8ECBF5FB");
    if (h.size() < 32 || !versions.contains(h[0]))
        return false;
    const int month = uchar(h[2]), day = uchar(h[3]);
    const int header = uchar(h[8]) | uchar(h[9]) << 8;
    const int record = uchar(h[10]) | uchar(h[11]) << 8;
    return month >= 1 && month <= 12 && day >= 1 && day <= 31 && header >= 33 && header <= fileSize &&
           record >= 1;
}

} // namespace

QString foreignFormatName(const QString &path) {
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return QString();
    const QByteArray head = f.read(4096);
    if (head.startsWith("PK\x03\x04")) {
        if (zipHas(path, {"xl/workbook.bin"}))
            return QStringLiteral("Книгу Excel 2007 в двоичном формате (.xlsb)");
        if (zipHas(path, {"Index/Document.iwa", "Index.zip"}))
            return QStringLiteral("Таблицу Apple Numbers");
        return QString();
    }
    // Lotus 1-2-3: the BOF record of .wks/.wk1 (type 0, length 2) or of .wk3/.wk4 (length 26).
    if (head.startsWith(QByteArray("\x00\x00\x02\x00", 4)) ||
        head.startsWith(QByteArray("\x00\x00\x1A\x00", 4)))
        return QStringLiteral("Таблицу Lotus 1-2-3");
    if (isDbf(head, f.size()))
        return QStringLiteral("Таблицу dBase (.dbf)");
    QByteArray text = head.toLower();
    if (text.startsWith("\xEF\xBB\xBF"))
        text.remove(0, 3);
    text = text.trimmed();
    if (text.startsWith("<?xml") && (text.contains("urn:schemas-microsoft-com:office:spreadsheet") ||
                                     text.contains("progid=\"excel.sheet\"")))
        return QStringLiteral("Таблицу Excel 2003 в формате XML");
    if (text.startsWith("<!doctype html") || text.startsWith("<html") || text.startsWith("<table") ||
        text.startsWith("mime-version:") || (text.startsWith("<") && text.contains("<html")))
        return QStringLiteral("Веб-страницу (HTML), сохранённую как таблицу,");
    return QString();
}

bool hasTextTableSuffix(const QString &path) {
    const QString suffix = QFileInfo(path).suffix().toLower();
    return suffix == QLatin1String("csv") || suffix == QLatin1String("txt");
}

void refuseUnreadFormat(const QString &path) {
    const QString name = foreignFormatName(path);
    if (name.isEmpty())
        throw SpreadsheetError(QStringLiteral("Формат файла не распознан: %1").arg(path));
    throw SpreadsheetError(QStringLiteral("%1 встроенная программа не читает: %2").arg(name, path));
}

} // namespace kelbra::xl
