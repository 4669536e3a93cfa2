#pragma once
// The OLE compound file ("structured storage") Excel 5 and later keep an .xls in, and Office
// keeps an encrypted .xlsx in. Read strictly: every sector number is checked against the file,
// every chain against loops and against the sectors the container's own tables occupy, every
// stream against the length its directory entry gives. Tolerant only where the file is still
// unambiguous: a last sector cut short by the end of the file when no stream needs the missing
// bytes, stream names in any case ("WORKBOOK", "Book"), directory entries that nothing reaches
// or that are malformed but unused.
#include <QByteArray>
#include <QString>
#include <exception>
#include <map>
#include <vector>

namespace kelbra::xl {

// The container cannot be followed without guessing; the text says why, in Russian.
class CompoundFileDamage : public std::exception {
public:
    explicit CompoundFileDamage(QString why) : m_why(std::move(why)), m_utf8(m_why.toUtf8()) {}
    const char *what() const noexcept override { return m_utf8.constData(); }
    const QString &why() const { return m_why; }

private:
    QString m_why;
    QByteArray m_utf8;
};

// Whether `head` starts with the compound file's signature.
bool isCompoundFile(const QByteArray &head);

class CompoundFile {
public:
    // Reads the header, the sector tables and the directory of `file`, which must outlive this
    // object. Throws CompoundFileDamage.
    explicit CompoundFile(const QByteArray &file);

    // Whether a stream of that name (case ignored) is a direct child of the root storage.
    bool hasStream(const QString &name) const;
    // The bytes of that stream, exactly as long as its directory entry says; empty when there is
    // no such stream. Throws CompoundFileDamage when its chain is cut short, loops, leaves the
    // file or runs through the container's own tables, or when two entries carry the name.
    QByteArray stream(const QString &name) const;

private:
    struct Entry {
        quint32 start = 0;
        quint64 size = 0;
        bool ambiguous = false;
    };
    QByteArray chain(quint32 start, qint64 size, bool wholeChain,
                     std::vector<quint32> *sectors = nullptr) const;
    QByteArray miniChain(quint32 start, qint64 size) const;
    void readTables();
    void readDirectory();
    void claim(quint32 sector, const char *what);

    const QByteArray &m_file;
    int m_sectorSize = 512;
    int m_miniSectorSize = 64;
    quint32 m_miniCutoff = 4096;
    quint32 m_fileSectors = 0; // sectors the file holds, the last one possibly cut short
    std::vector<quint32> m_fat;
    std::vector<quint32> m_miniFat;
    std::vector<bool> m_tableSector;    // sectors of the container's own tables
    QByteArray m_miniStream;            // the root entry's stream, which holds the short streams
    std::map<QString, Entry> m_streams; // upper-cased names of the root's streams
};

// The workbook stream of an .xls container: "Workbook" (Excel 97 and later) before "Book"
// (Excel 5/95), names in any case; empty when there is neither. `workbookName` tells which was
// found. Throws CompoundFileDamage.
QByteArray workbookStream(const CompoundFile &file, bool *workbookName = nullptr);

// The stream `name` of a compound file; empty when the file is no such container, has no such
// stream, or the stream cannot be followed. Never throws.
QByteArray compoundFileStream(const QByteArray &file, const QString &name);

} // namespace kelbra::xl
