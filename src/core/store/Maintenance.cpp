/*
 * Turns the engine's validation output into counts and kept lines, and runs validation and sweep
 * through the engine's service calls. Those calls get the server from storeServiceServer and the
 * store path from backupStorePath. It also formats the reports in Russian and keeps a marker file
 * for each process beside a store: the constructor writes it, the destructor removes it, and the
 * static members look for markers of processes that are gone.
 */
#include "store/Maintenance.h"

#include "db/Service.h"
#include "store/StoreSession.h"
#include "util/ErrorText.h"
#include "util/SafeFile.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>

namespace kelbra {

namespace {

// Russian count forms: 1 ошибка, 2 ошибки, 5 ошибок.
QString counted(int n, const char *one, const char *few, const char *many) {
    // 1 and 21 take the first form; 2–4 and 22 the second; 0, 5, 11–14 and 111 the third, since
    // the teens are checked by n % 100.
    const int d = n % 10, h = n % 100;
    const char *form = (d == 1 && h != 11) ? one : (d >= 2 && d <= 4 && (h < 12 || h > 14)) ? few : many;
    return QStringLiteral("%1 %2").arg(n).arg(QString::fromUtf8(form));
}

constexpr int kShownLines = 40; // the engine may report thousands; the first ones tell enough

} // namespace

ValidationReport readValidationOutput(const QStringList &engineLines) {
    static const QRegularExpression errorsFound(QStringLiteral("(\\d+) ERRORS? found"),
                                                QRegularExpression::CaseInsensitiveOption);
    static const QRegularExpression warningsFound(QStringLiteral("(\\d+) WARNINGS? found"),
                                                  QRegularExpression::CaseInsensitiveOption);
    static const QRegularExpression trouble(QStringLiteral("\\b(error|warning)"),
                                            QRegularExpression::CaseInsensitiveOption);
    // The engine stamps each line with the time of day; the report needs only the words.
    static const QRegularExpression stamp(QStringLiteral("^\\d{1,2}:\\d{2}:\\d{2}(\\.\\d+)?\\s+"));
    ValidationReport r;
    for (const QString &raw : engineLines) {
        // "12:03:45.120 Error in table X" becomes "Error in table X" before any matching.
        const QString line = raw.trimmed().remove(stamp);
        bool counts = false;
        // Counts add up across lines, so several per-table summaries give a total; a line with
        // both counts adds to both.
        if (const auto m = errorsFound.match(line); m.hasMatch()) {
            r.errors += m.captured(1).toInt();
            counts = true;
        }
        if (const auto m = warningsFound.match(line); m.hasMatch()) {
            r.warnings += m.captured(1).toInt();
            counts = true;
        }
        // \b(error|warning) also matches "errors" and "warnings", so the summary lines are kept
        // too, as is any line that merely mentions the words.
        if (counts || trouble.match(line).hasMatch())
            r.lines << line;
    }
    return r;
}

QString ValidationReport::text() const {
    if (errors == 0 && warnings == 0)
        return QStringLiteral("Проверка: ошибок не найдено.");
    QString t = QStringLiteral("Проверка: найдено %1, %2.")
                    .arg(counted(errors, "ошибка", "ошибки", "ошибок"),
                         counted(warnings, "предупреждение", "предупреждения", "предупреждений"));
    // With 45 kept lines, the first 40 are shown and "… и ещё 5 строк" follows.
    for (int i = 0; i < lines.size() && i < kShownLines; ++i)
        t += QLatin1Char('\r') + lines[i];
    if (lines.size() > kShownLines)
        t += QStringLiteral("\r… и ещё %1 строк").arg(lines.size() - kShownLines);
    return t;
}

QString MaintenanceReport::text() const {
    return check.text() + QStringLiteral("\r\r") +
           (swept ? QStringLiteral("Очистка выполнена.")
                  : QStringLiteral("Очистка не выполнена: ") + sweepError);
}

ValidationReport validateStore(StoreSession &ds, const QString &connectionString) {
    return readValidationOutput(db::Service::validate(storeServiceServer(ds), ds.connectionParams(),
                                                      backupStorePath(ds, connectionString)));
}

MaintenanceReport maintainStore(StoreSession &ds, const QString &connectionString) {
    MaintenanceReport r;
    r.check = validateStore(ds, connectionString);
    // A sweep failure is recorded and the report is still returned; a failure of the validation
    // above throws out of this function.
    try {
        db::Service::sweep(storeServiceServer(ds), ds.connectionParams(),
                           backupStorePath(ds, connectionString));
        r.swept = true;
    } catch (const std::exception &e) {
        r.sweepError = errorText(e);
    }
    return r;
}

QString rebuildText(const RebuildSizes &sizes) {
    const auto mb = [](qint64 bytes) {
        // 1572864 bytes give "1,5": one decimal place, with a decimal comma.
        return QString::number(double(bytes) / (1024.0 * 1024.0), 'f', 1)
            .replace(QLatin1Char('.'), QLatin1Char(','));
    };
    return QStringLiteral("База перестроена. Размер файла: было %1 МБ, стало %2 МБ.")
        .arg(mb(sizes.before), mb(sizes.after));
}

QString OpenMarker::markerPath(const QString &storePath, qint64 pid) {
    const QFileInfo fi(storePath);
    // "D:/db/shop.gdb" with pid 1234 gives "D:/db/shop.open-1234"; completeBaseName keeps all but
    // the last suffix.
    return fi.absolutePath() + QLatin1Char('/') + fi.completeBaseName() + QStringLiteral(".open-%1").arg(pid);
}

namespace {
// The markers beside the store whose processes are gone; the program's own is alive.
QStringList staleMarkers(const QString &storePath) {
    const QFileInfo fi(storePath);
    return filesOfGoneProcesses(fi.absolutePath(), fi.completeBaseName() + QStringLiteral(".open-"),
                                QString(), false);
}
} // namespace

OpenMarker::OpenMarker(const QString &storePath)
    : m_path(markerPath(storePath, QCoreApplication::applicationPid())) {
    QFile f(m_path);
    // The marker holds the store's absolute path; if the open fails, no marker is written and
    // nothing is reported.
    if (f.open(QIODevice::WriteOnly | QIODevice::Truncate))
        f.write(QFileInfo(storePath).absoluteFilePath().toUtf8() + '\n');
    // A marker that cannot be written only costs the offer after a crash.
}

OpenMarker::~OpenMarker() {
    QFile::remove(m_path);
}

bool OpenMarker::abnormalEnd(const QString &storePath) {
    return !staleMarkers(storePath).isEmpty();
}

void OpenMarker::clearStale(const QString &storePath) {
    for (const QString &left : staleMarkers(storePath))
        QFile::remove(left);
}

QString abnormalEndQuestion(const QString &caption) {
    return QStringLiteral("Работа с базой «%1» была завершена аварийно. Проверить базу сейчас?").arg(caption);
}

} // namespace kelbra
