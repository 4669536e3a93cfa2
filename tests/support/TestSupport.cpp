#include "TestSupport.h"

#include "spreadsheet/ExcelObjects.h"

#include "util/AppPaths.h"
#include "util/Workstation.h"
#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QThread>
#include <gtest/gtest.h>
#include <quazip/quazip.h>
#include <quazip/quazipfile.h>
#include <quazip/quazipnewinfo.h>

namespace kelbra::test {

void ScriptedInteraction::message(const QString &caption, const QString &text, MsgIcon icon) {
    log.push_back({QStringLiteral("message"), caption, text, icon, 0});
}

MsgButton ScriptedInteraction::question(const QString &caption, const QString &text, MsgIcon icon,
                                        int buttons, MsgButton defaultButton) {
    log.push_back({QStringLiteral("question"), caption, text, icon, buttons});
    if (answers.empty())
        return defaultButton;
    MsgButton a = answers.front();
    answers.pop_front();
    return a;
}

bool ScriptedInteraction::inputString(const QString &caption, const QString &prompt, QString &value) {
    log.push_back({QStringLiteral("input"), caption, prompt, MsgIcon::None, 0});
    if (inputs.empty())
        return false;
    auto a = inputs.front();
    inputs.pop_front();
    if (!a)
        return false;
    value = *a;
    return true;
}

bool ScriptedInteraction::inputPassword(const QString &caption, const QString &prompt, QString &value) {
    log.push_back({QStringLiteral("password"), caption, prompt, MsgIcon::None, 0});
    if (inputs.empty())
        return false;
    auto a = inputs.front();
    inputs.pop_front();
    if (!a)
        return false;
    value = *a;
    return true;
}

QStringList ScriptedInteraction::chooseFiles(const QString &caption, const QString &, const QString &, bool) {
    log.push_back({QStringLiteral("files"), caption, QString(), MsgIcon::None, 0});
    if (files.empty())
        return {};
    auto a = files.front();
    files.pop_front();
    return a;
}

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

int ScriptedInteraction::chooseItem(const QString &caption, const QString &prompt, const QStringList &, int) {
    log.push_back({QStringLiteral("item"), caption, prompt, MsgIcon::None, 0});
    if (items.empty())
        return -1;
    int a = items.front();
    items.pop_front();
    return a;
}

QStringList L(std::initializer_list<const char *> items) {
    QStringList out;
    for (const char *i : items)
        out << QString::fromUtf8(i);
    return out;
}

QStringList ScriptedInteraction::texts() const {
    QStringList r;
    for (const auto &m : log)
        r << m.text;
    return r;
}

TempHome::TempHome() {
    m_oldHome = qgetenv("KELBRA_HOME");
    qputenv("KELBRA_HOME", m_dir.path().toLocal8Bit());
    AppPaths::init(QStringLiteral("kelbra"));
    Workstation::setLocaleName(QStringLiteral("ru_RU"));
}

TempHome::~TempHome() {
    if (m_oldHome.isEmpty())
        qunsetenv("KELBRA_HOME");
    else
        qputenv("KELBRA_HOME", m_oldHome);
}

bool waitUntil(const std::function<bool()> &condition, int timeoutMs) {
    QDeadlineTimer deadline(timeoutMs);
    for (;;) {
        if (condition())
            return true;
        if (deadline.hasExpired())
            return false;
        if (QCoreApplication::instance())
            QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        QThread::msleep(10); // between two looks at the condition
    }
}

QString testDataDir() {
    return qEnvironmentVariable("KELBRA_TEST_DATA");
}

void writeXlsx(const QString &path, const std::vector<SheetCell> &cells) {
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
    ASSERT_TRUE(zip.open(QuaZip::mdCreate));
    for (const auto &[name, bytes] : entries) {
        QuaZipFile f(&zip);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly, QuaZipNewInfo(name)));
        f.write(bytes);
        f.close();
    }
    zip.close();
}

ZipEntries readZip(const QString &path) {
    ZipEntries out;
    QuaZip zip(path);
    EXPECT_TRUE(zip.open(QuaZip::mdUnzip)) << path.toStdString();
    for (bool more = zip.goToFirstFile(); more; more = zip.goToNextFile()) {
        QuaZipFile f(&zip);
        EXPECT_TRUE(f.open(QIODevice::ReadOnly));
        out.emplace_back(zip.getCurrentFileName(), f.readAll());
    }
    return out;
}

void writeTwoSheets(const QString &path, const QByteArray &first, const QByteArray &active) {
    const QByteArray ws =
        "<worksheet xmlns=\"http://schemas.openxmlformats.org/spreadsheetml/2006/main\"><sheetData>";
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

} // namespace kelbra::test
