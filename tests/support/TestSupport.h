#pragma once
// Shared test fixtures: a scripted Interaction that records every message and answers from a
// prepared queue, and a temporary program folder.
#include "util/Interaction.h"

#include <QStringList>
#include <QTemporaryDir>
#include <QVariant>
#include <deque>
#include <functional>
#include <initializer_list>
#include <optional>
#include <ostream>
#include <vector>

// Readable QString values in assertion messages.
inline void printTo(const QString &s, std::ostream *os) {
    *os << '"' << s.toStdString() << '"';
}

namespace kelbra::db {
class Attachment;
}

namespace kelbra::test {

// The database parameters every test store is created with.
inline const QString kCreateParams =
    QStringLiteral("USER 'SYSDBA' PAGE_SIZE 4096 DEFAULT CHARACTER SET WIN1251");

// A list of texts written as UTF-8 literals.
QStringList L(std::initializer_list<const char *> items);

struct RecordedMessage {
    QString kind; // "message", "question", "input", "password", "files", "folder", "item"
    QString caption;
    QString text;
    MsgIcon icon = MsgIcon::None;
    int buttons = 0;
};

class ScriptedInteraction : public Interaction {
public:
    void message(const QString &caption, const QString &text, MsgIcon icon) override;
    MsgButton question(const QString &caption, const QString &text, MsgIcon icon, int buttons,
                       MsgButton defaultButton) override;
    bool inputString(const QString &caption, const QString &prompt, QString &value) override;
    // Recorded as kind "password"; answered from `inputs` as inputString is.
    bool inputPassword(const QString &caption, const QString &prompt, QString &value) override;
    QStringList chooseFiles(const QString &caption, const QString &folder, const QString &filter,
                            bool multiple) override;
    bool chooseFolder(const QString &caption, QString &folder) override;
    int chooseItem(const QString &caption, const QString &prompt, const QStringList &items,
                   int current) override;

    // Prepared answers, consumed in order. A question without a prepared answer takes its default.
    std::deque<MsgButton> answers;
    std::deque<std::optional<QString>> inputs; // nullopt = cancel
    std::deque<QStringList> files;
    std::deque<std::optional<QString>> folders; // nullopt = cancel
    std::deque<int> items;
    QStringList offeredItems; // what the last chooseItem offered

    std::vector<RecordedMessage> log;
    QStringList texts() const; // text of every recorded entry, in order

private:
    bool nextInput(const QString &kind, const QString &caption, const QString &prompt, QString &value);
};

// A program folder in a fresh temporary directory; sets KELBRA_HOME for the test's lifetime.
class TempHome {
public:
    TempHome();
    ~TempHome();
    QString path() const { return m_dir.path(); }
    QString file(const QString &name) const { return m_dir.filePath(name); }

private:
    QTemporaryDir m_dir;
    QByteArray m_oldHome;
};

// Polls `condition` until it holds, letting queued events run in between; false when it still
// does not after `timeoutMs`. For what another thread or process brings about in its own time.
bool waitUntil(const std::function<bool()> &condition, int timeoutMs = 30000);

// Folder of the small fixture files shipped with the tests.
QString testDataDir();

// One cell of a sheet to write: a QString is a text cell, a double a number cell.
struct SheetCell {
    int row, col;
    QVariant value;
};
// Writes an .xlsx with the cells on its only sheet (through the built-in engine).
void writeXlsx(const QString &path, const std::vector<SheetCell> &cells);

// A zip package as its entries (name, bytes), in order; for files made or taken apart by hand.
using ZipEntries = std::vector<std::pair<QString, QByteArray>>;
void writeZip(const QString &path, const ZipEntries &entries);
ZipEntries readZip(const QString &path);
// An Excel 2007 binary workbook (.xlsb) of one sheet, a text and a number cell a row, written
// record by record (BIFF12: a 7-bit varint record type and size, little-endian fields). The
// built-in engine does not read it; LibreOffice does.
void writeXlsb(const QString &path, const std::vector<std::pair<QString, double>> &rows);
// An .xlsx of two sheets made by hand, the second active: the first holds `first`'s cells, the
// second `active`'s (sheetData contents, no styles or shared strings).
void writeTwoSheets(const QString &path, const QByteArray &first, const QByteArray &active);

// Runs one statement with its named parameters in a transaction of its own, committed.
void executeCommitted(db::Attachment &att, const QString &sql, const QVariantMap &params = {});
// The same on a store file, through an attachment of its own that ends with it: a change made
// from outside the program or the session under test.
void executeOnStore(const QString &file, const QString &sql, const QVariantMap &params = {});

} // namespace kelbra::test
