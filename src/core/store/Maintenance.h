#pragma once
// Store maintenance through the engine's own services: its online validation (read-only), a
// sweep, and the rebuild by backup and restore (store/Backup.h); and the marker that tells the
// next start that the last work with a store did not end normally. Master side only: the
// services reach the store file by its path on this computer.
#include "store/Backup.h"

#include <QString>
#include <QStringList>

namespace kelbra {

class StoreSession;

struct ValidationReport {
    int errors = 0;
    int warnings = 0;
    QStringList lines; // the engine's lines that name an error or a warning
    // "Проверка: ошибок не найдено." / "Проверка: найдено N ошибок, M предупреждений." and the lines.
    QString text() const;
};
// Reads the engine's validation output: its per-table summaries count, its error and warning
// lines are kept.
ValidationReport readValidationOutput(const QStringList &engineLines);

// The engine's validation of the store behind the connection string (read-only).
ValidationReport validateStore(StoreSession &ds, const QString &connectionString);

struct MaintenanceReport {
    ValidationReport check;
    bool swept = false;
    QString sweepError;
    QString text() const;
};
// Validation, then a sweep, of the store behind the connection string; both run beside the
// store's users. Errors of the validation service itself throw.
MaintenanceReport maintainStore(StoreSession &ds, const QString &connectionString);
// "База перестроена. Размер файла: было N МБ, стало M МБ."
QString rebuildText(const RebuildSizes &sizes);

// A file beside the store, named for this process, for the time the program works with the
// store; an orderly close removes it. One left behind by a process that is gone tells of an
// abnormal end (a crash, a kill, a power cut).
class OpenMarker {
public:
    explicit OpenMarker(const QString &storePath);
    ~OpenMarker();
    OpenMarker(const OpenMarker &) = delete;
    OpenMarker &operator=(const OpenMarker &) = delete;
    // Whether a process that is gone left its marker beside this store.
    static bool abnormalEnd(const QString &storePath);
    // Removes the markers of processes that are gone (after the check has been offered).
    static void clearStale(const QString &storePath);
    static QString markerPath(const QString &storePath, qint64 pid);

private:
    QString m_path;
};

// The question the start asks after an abnormal end.
QString abnormalEndQuestion(const QString &caption);

} // namespace kelbra
