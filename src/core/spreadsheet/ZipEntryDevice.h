#pragma once
// One entry of a zip package (.xlsx, .ods) read as a stream, within the limits of
// InputLimits.h, with every error the zip layer can report turned into a SpreadsheetError:
// a failed inflate, a short entry, a checksum that does not match, an entry that inflates past
// its limit. The XML readers pull their tokens through nextToken(), which never loops on an
// error the way `while (!atEnd()) readNext()` does on a damaged stream.
#include <QIODevice>
#include <QString>
#include <memory>

class QuaZip;
class QXmlStreamReader;

namespace kelbra::xl {

// The inflated bytes of all entries of one file, against MaxFileInflatedBytes.
struct InflateBudget {
    qint64 used = 0;
};

class ZipEntryDevice : public QIODevice {
public:
    // `file` names the package in messages.
    ZipEntryDevice(QuaZip &zip, const QString &file, InflateBudget &budget);
    ~ZipEntryDevice() override;

    // Opens entry `name` (case ignored); false when the package has no such entry.
    bool openEntry(const QString &name);
    // After the reading of the entry ended: throws when the entry was not read whole and intact.
    // Reads what is left of it first (within the limits), so the checksum covers all of it.
    void finish();
    // The reason the entry could not be read, empty while none.
    const QString &failure() const { return m_failure; }
    [[noreturn]] void fail(const QString &what) const;
    // The entry last opened.
    const QString &name() const;

    bool isSequential() const override { return true; }

protected:
    qint64 readData(char *data, qint64 maxSize) override;
    qint64 writeData(const char *, qint64) override { return -1; }

private:
    class Impl;
    std::unique_ptr<Impl> d;
    QString m_file;
    QString m_failure;
};

// The next token of `x`; false at the end of the document. Throws a SpreadsheetError naming the
// file for malformed XML, for a DTD (before any of its entities is expanded) and for whatever
// the entry under it reported.
bool nextToken(QXmlStreamReader &x, ZipEntryDevice &entry);
// For the inner loops that read one element: true while tokens come; stops on an error, which
// the caller's nextToken() (or finishXml) then raises.
inline bool more(const QXmlStreamReader &x);
// Raises the reader's or the entry's error, if any, and checks the entry is whole (finish()).
void finishXml(QXmlStreamReader &x, ZipEntryDevice &entry);

// Throws "Повреждённый файл <file>: <what>".
[[noreturn]] void damagedFile(const QString &file, const QString &what);

// Reads every entry of the zip package at `path` once, within the limits, and checks it is whole
// and intact: for a file handed to another program (LibreOffice), which would open a damaged
// package as far as it goes.
void checkZipPackage(const QString &path);

} // namespace kelbra::xl

#include <QXmlStreamReader>
inline bool kelbra::xl::more(const QXmlStreamReader &x) {
    return !x.atEnd() && !x.hasError();
}
