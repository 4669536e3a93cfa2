// .xls (BIFF) reading through freexl, which classifies date cells by their formats itself and
// gives dates as ISO texts, run in a process of its own; formula results, booleans and the
// selected tab, which freexl does not give, come from XlsBiff.
#include "spreadsheet/InputLimits.h"
#include "spreadsheet/SpreadsheetError.h"
#include "spreadsheet/XlReaders.h"
#include "spreadsheet/XlsBiff.h"

#include "spreadsheet/ZipEntryDevice.h"
#include "util/ChildProcess.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QtEndian>
#include <cmath>
#include <freexl.h>
#include <sys/resource.h>

namespace kelbra::xl {

namespace {

QString freexlError(int rc) {
    switch (rc) {
    case FREEXL_FILE_NOT_FOUND:
        return QStringLiteral("файл не найден");
    case FREEXL_INSUFFICIENT_MEMORY:
        return QStringLiteral("не хватает памяти");
    case FREEXL_UNSUPPORTED_CHARSET:
        return QStringLiteral("неподдерживаемая кодировка");
    default:
        return QStringLiteral("ошибка разбора (код %1)").arg(rc);
    }
}

// The cells freexl gives, read in a process of its own (kelbra-xls-cells): freexl is not safe
// against damaged files, and a crash there must end that process, not the program.
QByteArray freexlCells(const QString &path) {
    QString reader = qEnvironmentVariable("KELBRA_XLS_CELLS");
    if (reader.isEmpty()) {
        reader = QCoreApplication::applicationDirPath() + QStringLiteral("/kelbra-xls-cells");
        if (!QFileInfo(reader).isExecutable())
            reader = QStringLiteral(KELBRA_XLS_CELLS_PATH);
    }
    QProcess process;
    process.setProgram(reader);
    process.setArguments({QFileInfo(path).absoluteFilePath()});
    process.setProcessChannelMode(QProcess::SeparateChannels);
    process.setStandardErrorFile(QProcess::nullDevice());
    process.setChildProcessModifier([] {
        markInheritedFilesCloseOnExec();
#ifndef KELBRA_FUZZ_BUILD
        // A damaged file may make freexl allocate without end; the sanitizers of a fuzzing
        // build reserve address space of their own and get no such limit.
        const rlimit memory{rlim_t(1) << 30, rlim_t(1) << 30};
        setrlimit(RLIMIT_AS, &memory);
#endif
        const rlimit cpu{20, 20};
        setrlimit(RLIMIT_CPU, &cpu);
    });
    process.start(QIODevice::ReadOnly);
    if (!process.waitForStarted(-1))
        throw SpreadsheetError(QStringLiteral("Не запускается %1: %2").arg(reader, process.errorString()));
    QByteArray out;
    QElapsedTimer clock;
    clock.start();
    while (process.state() != QProcess::NotRunning) {
        process.waitForReadyRead(100);
        out += process.readAllStandardOutput();
        if (out.size() > limits::MaxXlsCellBytes || clock.elapsed() > 30000) {
            process.kill();
            process.waitForFinished(-1);
            damagedFile(path, QStringLiteral("чтение не закончилось в пределах"));
        }
    }
    out += process.readAllStandardOutput();
    if (process.exitStatus() != QProcess::NormalExit)
        damagedFile(path, QStringLiteral("книга Excel не читается"));
    if (process.exitCode() == 3)
        throw SpreadsheetError(QStringLiteral("Файл %1 защищён паролем").arg(path));
    if (process.exitCode() == 2 && out.size() >= 5 && out.at(out.size() - 5) == 'X')
        damagedFile(path, freexlError(qFromLittleEndian<qint32>(out.constData() + out.size() - 4)));
    if (process.exitCode() != 0)
        damagedFile(path, QStringLiteral("книга Excel не читается (код %1)").arg(process.exitCode()));
    return out;
}

// Reads the output of kelbra-xls-cells; anything out of form is a damaged file.
class CellsReader {
public:
    CellsReader(const QByteArray &b, const QString &path) : m_b(b), m_path(path) {}
    char tag() { return char(take(1)[0]); }
    template <class T> T value() { return qFromLittleEndian<T>(take(sizeof(T))); }
    QString text() {
        const quint32 n = value<quint32>();
        return QString::fromUtf8(take(n), qsizetype(n));
    }

private:
    const char *take(qint64 n) {
        if (n < 0 || m_pos + n > m_b.size())
            damagedFile(m_path, QStringLiteral("книга Excel прочитана не целиком"));
        const char *p = m_b.constData() + m_pos;
        m_pos += n;
        return p;
    }
    const QByteArray &m_b;
    QString m_path;
    qint64 m_pos = 0;
};

} // namespace

std::unique_ptr<WorkbookData> readXls(const QString &path, const QString &) {
    // A cut or damaged container is refused before freexl reads what it can of it.
    checkFileForOffice(path);
    const QByteArray cells = freexlCells(path);
    CellsReader in(cells, path);
    if (in.tag() != 'B')
        damagedFile(path, QStringLiteral("книга Excel прочитана не целиком"));
    const quint32 sheetCount = in.value<quint32>();

    auto book = std::make_unique<WorkbookData>();
    CellStyle date;
    date.numberFormat = QStringLiteral("dd.mm.yyyy");
    date.isDate = true;
    const uint32_t dateStyle = book->styleIndex(date);
    CellStyle dateTime;
    dateTime.numberFormat = QStringLiteral("dd.mm.yyyy hh:mm:ss");
    dateTime.isDate = true;
    const uint32_t dateTimeStyle = book->styleIndex(dateTime);
    CellStyle time;
    time.numberFormat = QStringLiteral("hh:mm:ss");
    time.isDate = true;
    const uint32_t timeStyle = book->styleIndex(time);

    qint64 slots = 0;
    for (quint32 s = 0; s < sheetCount; ++s) {
        if (in.tag() != 'S')
            damagedFile(path, QStringLiteral("книга Excel прочитана не целиком"));
        auto sheet = std::make_shared<SheetData>();
        sheet->name = in.text();
        for (char t = in.tag(); t != 'Z'; t = in.tag()) {
            if (t != 'C')
                damagedFile(path, QStringLiteral("книга Excel прочитана не целиком"));
            const quint32 r = in.value<quint32>();
            const quint16 c = in.value<quint16>();
            const quint8 type = in.value<quint8>();
            const qint64 before = sheet->slots;
            CellData &cell = sheet->cellRef(int(qMin<quint32>(r, MaxSheetRows)) + 1, int(c) + 1);
            slots += sheet->slots - before;
            if (slots > limits::MaxCells)
                damagedFile(path, QStringLiteral("больше %1 ячеек").arg(limits::MaxCells));
            switch (type) {
            case FREEXL_CELL_INT:
                cell.kind = CellKind::Number;
                cell.number = double(in.value<qint64>());
                break;
            case FREEXL_CELL_DOUBLE: {
                const double d = in.value<double>();
                if (!std::isfinite(d))
                    damagedFile(path, QStringLiteral("ячейка %1 не число")
                                          .arg(columnLetters(int(c) + 1) + QString::number(r + 1)));
                cell.kind = CellKind::Number;
                cell.number = d;
                break;
            }
            case FREEXL_CELL_TEXT:
            case FREEXL_CELL_SST_TEXT:
                cell.kind = CellKind::Text;
                cell.text = in.text();
                if (cell.text.size() > limits::MaxCellTextChars)
                    damagedFile(
                        path, QStringLiteral("текст ячейки длиннее %1 знаков").arg(limits::MaxCellTextChars));
                break;
            case FREEXL_CELL_DATE:
            case FREEXL_CELL_DATETIME:
            case FREEXL_CELL_TIME: {
                const QString iso = in.text();
                QDateTime dt;
                if (type == FREEXL_CELL_DATE)
                    dt = QDateTime(QDate::fromString(iso, QStringLiteral("yyyy-MM-dd")), QTime(0, 0));
                else if (type == FREEXL_CELL_DATETIME)
                    dt = QDateTime::fromString(iso, QStringLiteral("yyyy-MM-dd HH:mm:ss"));
                else
                    dt = QDateTime(QDate(1899, 12, 30), QTime::fromString(iso, QStringLiteral("HH:mm:ss")));
                if (!dt.isValid())
                    break;
                cell.kind = CellKind::Number;
                cell.number = dateTimeToSerial(dt);
                if (type == FREEXL_CELL_TIME)
                    cell.number -= std::floor(cell.number);
                cell.style = type == FREEXL_CELL_DATE       ? dateStyle
                             : type == FREEXL_CELL_DATETIME ? dateTimeStyle
                                                            : timeStyle;
                break;
            }
            default:
                in.text(); // a kind of cell this reader does not show
                break;
            }
        }
        book->sheets.push_back(sheet);
    }
    if (in.tag() != 'E')
        damagedFile(path, QStringLiteral("книга Excel прочитана не целиком"));
    QFile raw(path);
    if (raw.open(QIODevice::ReadOnly))
        addBiffCells(compoundFileStream(raw.readAll(), QStringLiteral("Workbook")), *book);
    for (auto &sheet : book->sheets)
        sheet->trim();
    if (book->sheets.empty())
        throw SpreadsheetError(
            QStringLiteral("Файл повреждён: %1: в книге нет листов").arg(QFileInfo(path).fileName()));
    return book;
}

} // namespace kelbra::xl
