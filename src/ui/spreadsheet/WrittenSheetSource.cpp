/*
 * Serves a file the program has written to the sheet viewer from a workbook read once at
 * construction. Each sheet accessor finds its sheet through sheetOf, so a bad index gives an empty
 * sheet. saveAs copies the file on disk rather than writing the in-memory workbook.
 * showWrittenDocument builds the source and hands it to the current viewer host, installing the
 * program's own windows when there is none.
 */
#include "spreadsheet/WrittenSheetSource.h"

#include "spreadsheet/SheetViewerWindow.h"
#include "spreadsheet/SpreadsheetError.h"
#include "spreadsheet/XlReaders.h"
#include "spreadsheet/XlWriters.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

namespace kelbra {

// m_book is the last member initialised, so if readWorkbook throws, the destructor never runs and
// the folder is kept even when removeFolderWhenDone is set.
WrittenSheetSource::WrittenSheetSource(const QString &path, bool removeFolderWhenDone)
    : m_path(path), m_caption(QFileInfo(path).fileName()), m_removeFolder(removeFolderWhenDone),
      m_book(xl::readWorkbook(path)) {}

WrittenSheetSource::~WrittenSheetSource() {
    // Removes the whole folder holding the file, not just the file: for /tmp/exp/report.xlsx that
    // is /tmp/exp and everything in it.
    if (m_removeFolder)
        QDir(QFileInfo(m_path).absolutePath()).removeRecursively();
}

QString WrittenSheetSource::caption() const {
    return m_caption;
}

QStringList WrittenSheetSource::sheetNames() const {
    QStringList names;
    for (const auto &s : m_book->sheets)
        names << s->name;
    return names;
}

int WrittenSheetSource::activeSheet() const {
    return m_book->activeSheet;
}

namespace {
const xl::SheetData *sheetOf(const xl::WorkbookData &book, int i) {
    // Out-of-range indices give nullptr: with three sheets, i = 3 or i = -1 makes rowCount and
    // columnCount 0 and text empty.
    return i >= 0 && i < int(book.sheets.size()) ? book.sheets[size_t(i)].get() : nullptr;
}
} // namespace

int WrittenSheetSource::rowCount(int sheet) const {
    const xl::SheetData *s = sheetOf(*m_book, sheet);
    return s ? s->lastRow() : 0;
}

int WrittenSheetSource::columnCount(int sheet) const {
    const xl::SheetData *s = sheetOf(*m_book, sheet);
    return s ? s->lastColumn() : 0;
}

QString WrittenSheetSource::text(int sheet, int row, int col) const {
    const xl::SheetData *s = sheetOf(*m_book, sheet);
    return s ? xl::cellText(*m_book, s->cell(row, col)) : QString();
}

double WrittenSheetSource::columnWidth(int sheet, int col) const {
    const xl::SheetData *s = sheetOf(*m_book, sheet);
    if (!s)
        return 0;
    const auto it = s->columnWidths.find(col);
    return it == s->columnWidths.end() ? 0 : it->second;
}

QString WrittenSheetSource::saveAsFilter() const {
    // The check ignores case: "out.ODS" gets the OpenDocument filter, and any other suffix gets
    // the Excel one.
    return m_path.endsWith(QLatin1String(".ods"), Qt::CaseInsensitive)
               ? QStringLiteral("Электронная таблица OpenDocument (*.ods)")
               : QStringLiteral("Книга Excel (*.xlsx)");
}

void WrittenSheetSource::saveAs(const QString &chosen) {
    // The copy keeps the written format: a name typed without it gets its suffix.
    const QString suffix = QLatin1Char('.') + QFileInfo(m_path).suffix();
    QString target = chosen;
    // For a file written as report.xlsx, "itog" becomes "itog.xlsx", while "itog.XLSX" is kept as
    // typed.
    if (!target.endsWith(suffix, Qt::CaseInsensitive))
        target += suffix;
    // Saving onto the written file itself does nothing and leaves the caption unchanged.
    if (QFileInfo(target).absoluteFilePath() == QFileInfo(m_path).absoluteFilePath())
        return;
    // Copied beside the target first, so that a failed copy leaves an older file of that name.
    const QString partial = target + QStringLiteral(".part");
    // QFile::copy does not overwrite, so a leftover .part from an earlier attempt is removed
    // first.
    QFile::remove(partial);
    QFile source(m_path);
    if (!source.copy(partial))
        throw SpreadsheetError(QStringLiteral("Документ не сохранен в \"%1\": %2")
                                   .arg(QDir::toNativeSeparators(target), source.errorString()));
    if (QFile::exists(target) && !QFile::remove(target)) {
        QFile::remove(partial);
        throw SpreadsheetError(
            QStringLiteral("Документ не сохранен: файл \"%1\" занят или защищен от записи.")
                .arg(QDir::toNativeSeparators(target)));
    }
    // QFile::rename does not replace an existing file either, hence the removal of the target just
    // before.
    if (!QFile::rename(partial, target)) {
        QFile::remove(partial);
        throw SpreadsheetError(
            QStringLiteral("Документ не сохранен в \"%1\".").arg(QDir::toNativeSeparators(target)));
    }
    // Only a completed save changes the caption; each failure above throws before reaching here.
    m_caption = QFileInfo(target).fileName();
}

void showWrittenDocument(const QString &path, bool removeFolderWhenDone) {
    SheetViewerHost *host = SheetViewerHost::current();
    if (!host)
        host = &SheetViewerWindows::install();
    // A file that cannot be read back stays where it is, for the caller to name it.
    auto source = std::make_shared<WrittenSheetSource>(path, removeFolderWhenDone);
    host->show(source);
}

} // namespace kelbra
