/*
 * Supplies the shared test helpers: a scripted Interaction that appends every call to log and
 * answers it from its own queue, a temporary home that redirects KELBRA_HOME and restores it on
 * destruction, a polling wait, and writers and a reader of spreadsheet and zip files. writeXlsb
 * and writeTwoSheets build their packages by hand and pass the entries to writeZip, while
 * writeXlsx goes through the spreadsheet objects. executeOnStore opens its own store session and
 * hands its main attachment to executeCommitted, which runs one statement in a transaction it
 * starts and commits around it.
 */
#include "TestSupport.h"

#include "db/Connection.h"
#include "spreadsheet/ExcelObjects.h"
#include "store/StoreSession.h"

#include "util/AppPaths.h"
#include "util/Workstation.h"
#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QThread>
#include <QtEndian>
#include <gtest/gtest.h>
#include <quazip/quazip.h>
#include <quazip/quazipfile.h>
#include <quazip/quazipnewinfo.h>

namespace kelbra::test {

// Recorded with buttons 0; a message needs no answer and takes nothing from any queue.
void ScriptedInteraction::message(const QString &caption, const QString &text, MsgIcon icon) {
    log.push_back({QStringLiteral("message"), caption, text, icon, 0});
}

// Records first, then answers with the front of answers when there is one, otherwise with
// defaultButton, so a test that prepares no answers gets each question's default.
MsgButton ScriptedInteraction::question(const QString &caption, const QString &text, MsgIcon icon,
                                        int buttons, MsgButton defaultButton) {
    log.push_back({QStringLiteral("question"), caption, text, icon, buttons});
    if (answers.empty())
        return defaultButton;
    MsgButton a = answers.front();
    answers.pop_front();
    return a;
}

// Shared by inputString and inputPassword, which differ only in the recorded kind. An empty queue
// and a nullopt entry both count as cancel and return false with value left as it was; only a
// prepared string is written to value.
bool ScriptedInteraction::nextInput(const QString &kind, const QString &caption, const QString &prompt,
                                    QString &value) {
    log.push_back({kind, caption, prompt, MsgIcon::None, 0});
    if (inputs.empty())
        return false;
    auto a = inputs.front();
    inputs.pop_front();
    if (!a)
        return false;
    value = *a;
    return true;
}

bool ScriptedInteraction::inputString(const QString &caption, const QString &prompt, QString &value) {
    return nextInput(QStringLiteral("input"), caption, prompt, value);
}

bool ScriptedInteraction::inputPassword(const QString &caption, const QString &prompt, QString &value) {
    return nextInput(QStringLiteral("password"), caption, prompt, value);
}

// The folder, the filter and the multiple flag are neither recorded nor used; an empty queue
// yields an empty list, the same as a prepared empty list.
QStringList ScriptedInteraction::chooseFiles(const QString &caption, const QString &, const QString &, bool) {
    log.push_back({QStringLiteral("files"), caption, QString(), MsgIcon::None, 0});
    if (files.empty())
        return {};
    auto a = files.front();
    files.pop_front();
    return a;
}

// Works like nextInput: folder changes only when a prepared string is taken, and an empty queue or
// a nullopt entry returns false.
bool ScriptedInteraction::chooseFolder(const QString &caption, QString &folder) {
    log.push_back({QStringLiteral("folder"), caption, QString(), MsgIcon::None, 0});
    if (folders.empty())
        return false;
    auto a = folders.front();
    folders.pop_front();
    if (!a)
        return false;
    folder = *a;
    return true;
}

int ScriptedInteraction::chooseItem(const QString &caption, const QString &prompt, const QStringList &offered,
                                    int) {
    // Stored before the queue is consulted, so offeredItems holds the last list even when the
    // choice ends as cancelled.
    offeredItems = offered;
    log.push_back({QStringLiteral("item"), caption, prompt, MsgIcon::None, 0});
    // -1 stands for no choice when nothing is prepared; the current index argument is ignored.
    if (items.empty())
        return -1;
    int a = items.front();
    items.pop_front();
    return a;
}

// Each literal is read as UTF-8, so Cyrillic source text compares equal to the QStringLiteral
// values used elsewhere.
QStringList L(std::initializer_list<const char *> items) {
    QStringList out;
    for (const char *i : items)
        out << QString::fromUtf8(i);
    return out;
}

// Only the text field is collected; kind, caption and icon are dropped, so prompts of inputs and
// items appear here too, and files and folder entries add empty strings.
QStringList ScriptedInteraction::texts() const {
    QStringList r;
    for (const auto &m : log)
        r << m.text;
    return r;
}

TempHome::TempHome() {
    // Kept for the destructor; qgetenv returns an empty array both when the variable was unset and
    // when it was set to an empty string.
    m_oldHome = qgetenv("KELBRA_HOME");
    qputenv("KELBRA_HOME", m_dir.path().toLocal8Bit());
    AppPaths::init(QStringLiteral("kelbra"));
    Workstation::setLocaleName(QStringLiteral("ru_RU"));
}

TempHome::~TempHome() {
    // An empty saved value, whether it was unset or empty before, ends with the variable removed
    // rather than set back to empty.
    if (m_oldHome.isEmpty())
        qunsetenv("KELBRA_HOME");
    else
        qputenv("KELBRA_HOME", m_oldHome);
}

bool waitUntil(const std::function<bool()> &condition, int timeoutMs) {
    // A negative timeoutMs gives a deadline that never expires.
    QDeadlineTimer deadline(timeoutMs);
    for (;;) {
        // The condition is checked before the deadline, so one that already holds returns true
        // even with a timeout of 0, and one more look follows every sleep.
        if (condition())
            return true;
        if (deadline.hasExpired())
            return false;
        // Without a QCoreApplication the loop only sleeps, so the condition can then only come
        // true through other threads or processes.
        if (QCoreApplication::instance())
            QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        QThread::msleep(10); // between two looks at the condition
    }
}

QString testDataDir() {
    return qEnvironmentVariable("KELBRA_TEST_DATA");
}

void writeXlsx(const QString &path, const std::vector<SheetCell> &cells) {
    // Each cell is set on the new workbook's active sheet, then the book is saved in the Open XML
    // workbook format and the application quit.
    xl::Application app = xl::Application::create();
    xl::Workbook book = app.Workbooks().add();
    xl::Worksheet sheet = book.activeSheet();
    for (const SheetCell &c : cells)
        sheet.cells(c.row, c.col).setValue(c.value);
    book.saveAs(path, xl::xlOpenXMLWorkbook);
    app.Quit();
}

void writeZip(const QString &path, const ZipEntries &entries) {
    QuaZip zip(path);
    // ASSERT_TRUE in a void helper returns only from writeZip on failure; the calling test goes on
    // unless it checks for a fatal failure itself.
    ASSERT_TRUE(zip.open(QuaZip::mdCreate));
    for (const auto &[name, bytes] : entries) {
        QuaZipFile f(&zip);
        // QuaZipNewInfo(name) gives the entry its name; entries are written in the order given.
        ASSERT_TRUE(f.open(QIODevice::WriteOnly, QuaZipNewInfo(name)));
        f.write(bytes);
        f.close();
    }
    zip.close();
}

ZipEntries readZip(const QString &path) {
    ZipEntries out;
    QuaZip zip(path);
    // EXPECT rather than ASSERT, as ASSERT cannot be used in a function that returns a value; a
    // failure is recorded and whatever was read is still returned.
    EXPECT_TRUE(zip.open(QuaZip::mdUnzip)) << path.toStdString();
    // goToFirstFile and goToNextFile return false when no further entry exists, so the loop reads
    // every entry once, in archive order.
    for (bool more = zip.goToFirstFile(); more; more = zip.goToNextFile()) {
        QuaZipFile f(&zip);
        EXPECT_TRUE(f.open(QIODevice::ReadOnly));
        out.emplace_back(zip.getCurrentFileName(), f.readAll());
    }
    return out;
}

void writeXlsb(const QString &path, const std::vector<std::pair<QString, double>> &rows) {
    // Seven bits per byte, low bits first, the top bit set on every byte but the last: 300 gives
    // 0xAC then 0x02, and the do-while makes 0 a single 0x00 byte.
    auto varint = [](quint32 n) {
        QByteArray out;
        do {
            const char b = char(n & 0x7F);
            n >>= 7;
            out += char(b | (n ? 0x80 : 0));
        } while (n);
        return out;
    };
    // A record is its type and its data length, both as varints, followed by the data; with no
    // data the length is the single byte 0.
    auto rec = [&](quint32 type, const QByteArray &data = {}) {
        return varint(type) + varint(quint32(data.size())) + data;
    };
    auto le32 = [](quint32 v) {
        QByteArray b(4, '\0');
        qToLittleEndian(v, b.data());
        return b;
    };
    auto wide = [&](const QString &s) {
        // A 32-bit count of UTF-16 code units, then the units' bytes as QString stores them, two
        // per unit: rId1 becomes 4 plus 8 bytes.
        return le32(quint32(s.size())) + QByteArray(reinterpret_cast<const char *>(s.utf16()), s.size() * 2);
    };
    // BrtRowHdr: row, style, height, flags, one column span; a cell: column and style.
    QByteArray sheet = rec(0x81) + rec(0x91);
    // Row index r counts from 0; each row carries the text in column 0 and the number in column 1,
    // the column number coming first in each cell record.
    for (quint32 r = 0; r < rows.size(); ++r) {
        sheet += rec(0x00, le32(r) + le32(0) + QByteArray("\x2C\x01\0\0\0", 5) + le32(1) + le32(0) + le32(1));
        sheet += rec(0x06, le32(0) + le32(0) + wide(rows[r].first)); // BrtCellSt
        QByteArray value(8, '\0');
        // The double is written as its 8 little-endian bytes.
        qToLittleEndian(rows[r].second, value.data());
        sheet += rec(0x05, le32(1) + le32(0) + value); // BrtCellReal
    }
    sheet += rec(0x92) + rec(0x82);
    // BrtBeginBook, the sheet bundle (state, tab id, relationship, name), BrtEndBook.
    const QByteArray book =
        rec(0x83) + rec(0x8F) +
        rec(0x9C, le32(0) + le32(1) + wide(QStringLiteral("rId1")) + wide(QStringLiteral("Лист1"))) +
        rec(0x90) + rec(0x84);
    // %1 and %2 are placeholders that QByteArray::replace fills below with the relationship type
    // and target, once for the package and once for the workbook.
    const QByteArray rels =
        "<Relationships xmlns=\"http://schemas.openxmlformats.org/package/2006/relationships\">"
        "<Relationship Id=\"rId1\" Type=\"http://schemas.openxmlformats.org/officeDocument/2006/"
        "relationships/%1\" Target=\"%2\"/></Relationships>";
    // The content types map .bin and .rels by extension and override the sheet part's type; the
    // package relationship points at xl/workbook.bin, whose own relationship rId1 matches the id
    // written into the sheet bundle record.
    writeZip(path, {{QStringLiteral("[Content_Types].xml"),
                     "<Types xmlns=\"http://schemas.openxmlformats.org/package/2006/content-types\">"
                     "<Default Extension=\"bin\" "
                     "ContentType=\"application/vnd.ms-excel.sheet.binary.macroEnabled.main\"/>"
                     "<Default Extension=\"rels\" "
                     "ContentType=\"application/vnd.openxmlformats-package.relationships+xml\"/>"
                     "<Override PartName=\"/xl/worksheets/sheet1.bin\" "
                     "ContentType=\"application/vnd.ms-excel.worksheet\"/>"
                     "</Types>"},
                    {QStringLiteral("_rels/.rels"),
                     QByteArray(rels).replace("%1", "officeDocument").replace("%2", "xl/workbook.bin")},
                    {QStringLiteral("xl/workbook.bin"), book},
                    {QStringLiteral("xl/_rels/workbook.bin.rels"),
                     QByteArray(rels).replace("%1", "worksheet").replace("%2", "worksheets/sheet1.bin")},
                    {QStringLiteral("xl/worksheets/sheet1.bin"), sheet}});
}

void writeTwoSheets(const QString &path, const QByteArray &first, const QByteArray &active) {
    const QByteArray ws =
        "<worksheet xmlns=\"http://schemas.openxmlformats.org/spreadsheetml/2006/main\"><sheetData>";
    // activeTab counts from 0, so 1 marks the second sheet active; only the workbook, its
    // relationships and the two sheets go into the package.
    writeZip(path,
             {
                 {QStringLiteral("xl/workbook.xml"),
                  "<workbook xmlns=\"http://schemas.openxmlformats.org/spreadsheetml/2006/main\" "
                  "xmlns:r=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships\">"
                  "<bookViews><workbookView activeTab=\"1\"/></bookViews>"
                  "<sheets><sheet name=\"Первый\" sheetId=\"1\" r:id=\"rId1\"/><sheet name=\"Второй\" "
                  "sheetId=\"2\" r:id=\"rId2\"/></sheets></workbook>"},
                 {QStringLiteral("xl/_rels/workbook.xml.rels"),
                  "<Relationships xmlns=\"http://schemas.openxmlformats.org/package/2006/relationships\">"
                  "<Relationship Id=\"rId1\" "
                  "Type=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships/worksheet\" "
                  "Target=\"worksheets/sheet1.xml\"/>"
                  "<Relationship Id=\"rId2\" "
                  "Type=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships/worksheet\" "
                  "Target=\"worksheets/sheet2.xml\"/>"
                  "</Relationships>"},
                 {QStringLiteral("xl/worksheets/sheet1.xml"), ws + first + "</sheetData></worksheet>"},
                 {QStringLiteral("xl/worksheets/sheet2.xml"), ws + active + "</sheetData></worksheet>"},
             });
}

void executeCommitted(db::Attachment &att, const QString &sql, const QVariantMap &params) {
    // The query is built and its parameters bound before the transaction starts; each map key
    // names a parameter, bound in key order since QVariantMap is sorted.
    db::Transaction tr(att);
    db::Query q(att, tr);
    q.setSql(sql);
    for (auto it = params.begin(); it != params.end(); ++it)
        q.setParam(it.key(), it.value());
    tr.start();
    q.execute();
    tr.commit();
}

void executeOnStore(const QString &file, const QString &sql, const QVariantMap &params) {
    StoreSession store;
    store.connect(file);
    executeCommitted(store.dbMain(), sql, params);
    // Disconnected once the statement has committed, so no attachment of this session stays open
    // on the file after the call.
    store.dbMain().disconnect();
}

} // namespace kelbra::test
