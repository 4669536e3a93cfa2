#include "spreadsheet/XlWriters.h"

#include "spreadsheet/SpreadsheetError.h"
#include "util/Cp1251.h"
#include "util/SafeFile.h"
#include "util/Workstation.h"

#include <QFile>
#include <QSaveFile>
#include <cerrno>
#include <dlfcn.h>
#include <fcntl.h>
#include <map>
#include <unistd.h>
#include <xlsxwriter.h>

namespace kelbra::xl {

QString cellText(const WorkbookData &book, const CellData *cell) {
    if (!cell)
        return QString();
    switch (cell->kind) {
    case CellKind::Empty:
        return QString();
    case CellKind::Text:
    case CellKind::Error:
        return cell->text;
    case CellKind::Boolean:
        return cell->number != 0 ? QStringLiteral("True") : QStringLiteral("False");
    case CellKind::Number:
        if (book.style(cell->style).isDate) {
            const QDateTime dt = serialToDateTime(cell->number, book.date1904);
            if (dt.isValid())
                return Workstation::current().formatDateTime(dt);
        }
        return Workstation::current().formatGeneral(cell->number);
    }
    return QString();
}

namespace {

// libxlsxwriter writes its zip through the system minizip, while QuaZip (which the readers use)
// exports a minizip of its own with the same symbol names but another file interface. Linked
// normally, libxlsxwriter's zipOpen would land in QuaZip's and crash. So the library is loaded
// with its own symbols bound first (RTLD_DEEPBIND), and called through these pointers.
struct Lxw {
#define KELBRA_LXW_FN(name) decltype(&::name) name = nullptr;
    KELBRA_LXW_FN(workbook_new)
    KELBRA_LXW_FN(workbook_add_worksheet)
    KELBRA_LXW_FN(workbook_add_format)
    KELBRA_LXW_FN(workbook_close)
    KELBRA_LXW_FN(format_set_num_format)
    KELBRA_LXW_FN(format_set_left)
    KELBRA_LXW_FN(format_set_top)
    KELBRA_LXW_FN(format_set_bottom)
    KELBRA_LXW_FN(format_set_right)
    KELBRA_LXW_FN(worksheet_activate)
    KELBRA_LXW_FN(worksheet_set_column)
    KELBRA_LXW_FN(worksheet_write_blank)
    KELBRA_LXW_FN(worksheet_write_number)
    KELBRA_LXW_FN(worksheet_write_boolean)
    KELBRA_LXW_FN(worksheet_write_string)
#undef KELBRA_LXW_FN

    static const Lxw &get() {
        static const Lxw lib = load();
        if (!lib.workbook_new)
            throw SpreadsheetError(
                QStringLiteral("Библиотека %1 не загружается").arg(QStringLiteral(KELBRA_XLSXWRITER_SONAME)));
        return lib;
    }

private:
    static Lxw load() {
        Lxw l;
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
        // The sanitizer runtimes' dlopen refuses RTLD_DEEPBIND; C's own dlopen loads it. The
        // library then allocates and frees through C's malloc itself, apart from ours.
        using DlOpen = void *(*)(const char *, int);
        void *libc = dlopen("libc.so.6", RTLD_NOW | RTLD_NOLOAD);
        const auto realOpen = libc ? reinterpret_cast<DlOpen>(dlsym(libc, "dlopen")) : nullptr;
        void *h =
            realOpen ? realOpen(KELBRA_XLSXWRITER_SONAME, RTLD_NOW | RTLD_LOCAL | RTLD_DEEPBIND) : nullptr;
#else
        void *h = dlopen(KELBRA_XLSXWRITER_SONAME, RTLD_NOW | RTLD_LOCAL | RTLD_DEEPBIND);
#endif
        if (!h)
            return l;
        bool ok = true;
        auto bind = [&](auto &fn, const char *name) {
            fn = reinterpret_cast<std::remove_reference_t<decltype(fn)>>(dlsym(h, name));
            ok = ok && fn;
        };
#define KELBRA_LXW_BIND(name) bind(l.name, #name);
        KELBRA_LXW_BIND(workbook_new)
        KELBRA_LXW_BIND(workbook_add_worksheet)
        KELBRA_LXW_BIND(workbook_add_format)
        KELBRA_LXW_BIND(workbook_close)
        KELBRA_LXW_BIND(format_set_num_format)
        KELBRA_LXW_BIND(format_set_left)
        KELBRA_LXW_BIND(format_set_top)
        KELBRA_LXW_BIND(format_set_bottom)
        KELBRA_LXW_BIND(format_set_right)
        KELBRA_LXW_BIND(worksheet_activate)
        KELBRA_LXW_BIND(worksheet_set_column)
        KELBRA_LXW_BIND(worksheet_write_blank)
        KELBRA_LXW_BIND(worksheet_write_number)
        KELBRA_LXW_BIND(worksheet_write_boolean)
        KELBRA_LXW_BIND(worksheet_write_string)
#undef KELBRA_LXW_BIND
        if (!ok)
            l.workbook_new = nullptr;
        return l;
    }
};

uint8_t lxwBorder(int weight) {
    switch (weight) {
    case 1:
        return LXW_BORDER_HAIR;
    case 2:
        return LXW_BORDER_THIN;
    case -4138:
        return LXW_BORDER_MEDIUM;
    case 4:
        return LXW_BORDER_THICK;
    default:
        return LXW_BORDER_NONE;
    }
}

[[noreturn]] void cannotSave(const QString &path, const QString &why) {
    throw SpreadsheetError(QStringLiteral("Не удалось сохранить файл %1: %2").arg(path, why));
}

// The system's reason a file cannot be made, in the user's language; for the export, a folder
// we may not write in is the likely cause of a refusal.
QString creationReason(int err) {
    if (err == EACCES || err == EPERM)
        return QStringLiteral("нет прав на запись в эту папку");
    return systemErrorText(err);
}

// libxlsxwriter's own texts are English; the user reads these.
QString lxwReason(lxw_error e) {
    switch (e) {
    case LXW_ERROR_MEMORY_MALLOC_FAILED:
        return QStringLiteral("не хватает памяти");
    case LXW_ERROR_CREATING_XLSX_FILE:
        return QStringLiteral("файл не создаётся (нет прав на запись?)");
    case LXW_ERROR_CREATING_TMPFILE:
    case LXW_ERROR_READING_TMPFILE:
        return QStringLiteral("не удалось записать временный файл");
    case LXW_ERROR_ZIP_FILE_OPERATION:
    case LXW_ERROR_ZIP_PARAMETER_ERROR:
    case LXW_ERROR_ZIP_BAD_ZIP_FILE:
    case LXW_ERROR_ZIP_INTERNAL_ERROR:
    case LXW_ERROR_ZIP_FILE_ADD:
    case LXW_ERROR_ZIP_CLOSE:
        return QStringLiteral("ошибка записи сжатого файла (мало места на диске?)");
    case LXW_ERROR_SHEETNAME_LENGTH_EXCEEDED:
    case LXW_ERROR_INVALID_SHEETNAME_CHARACTER:
    case LXW_ERROR_SHEETNAME_START_END_APOSTROPHE:
    case LXW_ERROR_SHEETNAME_ALREADY_USED:
        return QStringLiteral("недопустимое имя листа");
    case LXW_ERROR_MAX_STRING_LENGTH_EXCEEDED:
        return QStringLiteral("слишком длинный текст в ячейке");
    default:
        return QStringLiteral("ошибка библиотеки записи xlsx (код %1)").arg(int(e));
    }
}

// The file is made once before libxlsxwriter writes it: a folder that is missing or closed to
// us is said in Russian, and the library never gets to print its English complaint to the
// standard error. A file that was there is opened without being emptied; one made here goes
// again.
void checkCreatable(const QString &path) {
    const QByteArray name = QFile::encodeName(path);
    const bool existed = ::access(name.constData(), F_OK) == 0;
    const int fd = ::open(name.constData(), O_WRONLY | O_CREAT | O_CLOEXEC, 0666);
    if (fd < 0)
        throw SpreadsheetError(
            QStringLiteral("Не удалось создать файл %1: %2").arg(path, creationReason(errno)));
    ::close(fd);
    if (!existed)
        ::unlink(name.constData());
}

// libxlsxwriter needs the workbook closed even after a failure, or it leaks and keeps a
// temporary file.
struct LxwWorkbook {
    const Lxw &lib = Lxw::get();
    lxw_workbook *wb = nullptr;
    ~LxwWorkbook() {
        if (wb)
            lib.workbook_close(wb);
    }
};

} // namespace

void writeXlsx(const WorkbookData &book, const QString &path) {
    checkCreatable(path);
    LxwWorkbook out;
    const Lxw &lxw = out.lib;
    out.wb = lxw.workbook_new(QFile::encodeName(path).constData());
    if (!out.wb)
        cannotSave(path, QStringLiteral("не создаётся книга"));
    std::map<uint32_t, lxw_format *> formats;
    auto formatOf = [&](uint32_t styleIndex) -> lxw_format * {
        if (styleIndex == 0)
            return nullptr;
        auto it = formats.find(styleIndex);
        if (it != formats.end())
            return it->second;
        const CellStyle &s = book.style(styleIndex);
        lxw_format *f = lxw.workbook_add_format(out.wb);
        if (s.numberFormat != QLatin1String("General"))
            lxw.format_set_num_format(f, s.numberFormat.toUtf8().constData());
        lxw.format_set_left(f, lxwBorder(s.border[size_t(Edge::Left)]));
        lxw.format_set_top(f, lxwBorder(s.border[size_t(Edge::Top)]));
        lxw.format_set_bottom(f, lxwBorder(s.border[size_t(Edge::Bottom)]));
        lxw.format_set_right(f, lxwBorder(s.border[size_t(Edge::Right)]));
        formats[styleIndex] = f;
        return f;
    };

    for (size_t i = 0; i < book.sheets.size(); ++i) {
        const SheetData &sheet = *book.sheets[i];
        lxw_worksheet *ws = lxw.workbook_add_worksheet(out.wb, sheet.name.toUtf8().constData());
        if (!ws)
            cannotSave(path, QStringLiteral("недопустимое имя листа \"%1\"").arg(sheet.name));
        if (int(i) == book.activeSheet)
            lxw.worksheet_activate(ws);
        for (const auto &[col, width] : sheet.columnWidths)
            lxw.worksheet_set_column(ws, lxw_col_t(col - 1), lxw_col_t(col - 1), width, nullptr);
        for (size_t r = 0; r < sheet.rows.size(); ++r) {
            const auto &row = sheet.rows[r];
            for (size_t c = 0; c < row.size(); ++c) {
                const CellData &cell = row[c];
                lxw_format *f = formatOf(cell.style);
                const auto rr = lxw_row_t(r);
                const auto cc = lxw_col_t(c);
                lxw_error e = LXW_NO_ERROR;
                switch (cell.kind) {
                case CellKind::Empty:
                    if (f)
                        e = lxw.worksheet_write_blank(ws, rr, cc, f);
                    break;
                case CellKind::Number: {
                    // The file is written in the 1900 date system; a book read from a 1904 file
                    // moves its dates over.
                    const bool shift = book.date1904 && book.style(cell.style).isDate;
                    e = lxw.worksheet_write_number(ws, rr, cc, shift ? cell.number + 1462 : cell.number, f);
                    break;
                }
                case CellKind::Boolean:
                    e = lxw.worksheet_write_boolean(ws, rr, cc, cell.number != 0, f);
                    break;
                case CellKind::Text:
                case CellKind::Error:
                    // Excel keeps at most 32 767 characters in a cell.
                    e = lxw.worksheet_write_string(ws, rr, cc, cell.text.left(32767).toUtf8().constData(), f);
                    break;
                }
                if (e != LXW_NO_ERROR)
                    cannotSave(path, lxwReason(e));
            }
        }
    }
    lxw_workbook *wb = out.wb;
    out.wb = nullptr;
    const lxw_error e = lxw.workbook_close(wb);
    if (e == LXW_ERROR_CREATING_XLSX_FILE)
        throw SpreadsheetError(QStringLiteral("Не удалось создать файл %1: %2").arg(path, lxwReason(e)));
    if (e != LXW_NO_ERROR)
        cannotSave(path, lxwReason(e));
}

void writeTabText(const WorkbookData &book, const SheetData &sheet, const QString &path) {
    QString text;
    const int rows = sheet.lastRow();
    const int cols = sheet.lastColumn();
    for (int r = 1; r <= rows; ++r) {
        for (int c = 1; c <= cols; ++c) {
            if (c > 1)
                text += QLatin1Char('\t');
            QString t = cellText(book, sheet.cell(r, c));
            if (t.contains(QLatin1Char('"')) || t.contains(QLatin1Char('\t')) ||
                t.contains(QLatin1Char('\n')) || t.contains(QLatin1Char('\r'))) {
                t.replace(QLatin1Char('"'), QLatin1String("\"\""));
                t = QLatin1Char('"') + t + QLatin1Char('"');
            }
            text += t;
        }
        text += QLatin1String("\r\n");
    }
    QSaveFile f(path);
    if (!f.open(QIODevice::WriteOnly))
        cannotSave(path, f.errorString());
    // One "?" per character outside Windows-1251, also for those beyond the 16-bit range.
    QString oneUnitPerChar;
    oneUnitPerChar.reserve(text.size());
    for (qsizetype i = 0; i < text.size(); ++i) {
        if (text[i].isHighSurrogate() && i + 1 < text.size() && text[i + 1].isLowSurrogate()) {
            oneUnitPerChar += QLatin1Char('?');
            ++i;
        } else {
            oneUnitPerChar += text[i];
        }
    }
    f.write(toCp1251(oneUnitPerChar));
    if (!f.commit())
        cannotSave(path, f.errorString());
}

} // namespace kelbra::xl
