#pragma once
// Automatic copies of a store: the current copy (always refreshed), yesterday's (refreshed when
// a day old) and the weekly copy (when seven days old), as .gbk files in the kind folders
// Reserv, Yesterday and Week beside the store; made on the Master side only, and mirrored at
// exit to the folder of the option RezFolder.
#include <QDateTime>
#include <QString>

#include <functional>

namespace kelbra {

class Interaction;
class StoreSession;

enum class BackupType { btReserv, btYesterday, btWeek };

// Where the engine's services run for the store: in-process for a standalone store (empty),
// else the local server ("localhost[/port]"), which holds the Master's files.
QString storeServiceServer(StoreSession &ds);

QString backupKindFolder(BackupType t); // "Reserv", "Yesterday", "Week"
// <store folder>/<kind>/<store file name>.gbk
QString backupFilePath(const QString &storeFile, const QString &iDestDir);
// The copy is due when missing, always for the current copy, else by its age (either way).
bool backupDue(BackupType t, const QString &copyFile, const QDateTime &now = QDateTime::currentDateTime());
// The store's file path from its connection string: the port part and a leading "localhost:" removed.
QString backupStorePath(StoreSession &ds, const QString &connectionString);

// One copy when due. Errors are shown (unless silent) and go no further.
void backupDB(StoreSession &ds, Interaction &ui, const QString &iDestDir, BackupType iBackupType,
              bool iflgSilent, const QString &iDatabasePath = QString());
// Exit: reads the flags, closes the store, makes the due copies.
void closeAndBackup(StoreSession &ds, Interaction &ui);
// Mirrors one kind folder of the program's Databases folder into RezFolder.
void copyBackupFolder(StoreSession &ds, Interaction &ui, const QString &kind, const QString &rezFolder);
// Restores a store from its copy of that kind: into a new file beside the store, checked, then
// swapped in. A store that is open is refused. Errors are shown; after one the store file is
// as it was.
void restoreDB(StoreSession &ds, Interaction &ui, const QString &iDBPath, const QString &iDestDir);

// When the copy of that kind was written; invalid when there is none.
QDateTime backupCopyTime(const QString &storeFile, const QString &iDestDir);
// A copy's time as the messages name it: "dd.MM.yyyy hh:mm".
QString backupTimeText(const QDateTime &t);
// "Восстановить базу «…» из копии от …? Все изменения после этого времени будут потеряны."
QString restoreQuestionText(const QString &caption, const QDateTime &copyTime);

// What a restore or a copy made of the store, in the words the user is told.
struct StoreOutcome {
    bool ok = false;
    QString text;
};
// Restores the store from its copy of that kind through the safe path of restoreDB (the store
// must be closed). A missing copy is a failure that says so.
StoreOutcome restoreFromCopy(StoreSession &ds, const QString &storePath, const QString &caption,
                             const QString &iDestDir);
// Runs `work` with the store closed; false (and nothing run) when it cannot be closed now. The
// caller closes the store, runs the work, and opens the store again.
using StoreClosedRunner = std::function<bool(const std::function<void()> &work)>;
// The restore the screens offer: a missing copy is said; else the question naming the copy's
// time and the store, and on "Да" the restore with its result shown. True when restored.
bool askAndRestore(StoreSession &ds, Interaction &ui, const QString &storePath, const QString &caption,
                   const QString &iDestDir, const StoreClosedRunner &runClosed = {});
// A current copy (Reserv) made now, whatever its age; the store must be closed for an embedded
// engine. The copy's time on success.
StoreOutcome backupNow(StoreSession &ds, const QString &storePath, const QString &caption);

// Rebuilds the store by the engine's backup and restore: a copy into a temporary file beside
// the store, restored through the path of restoreDB (new file, checked, swapped in; the store
// must be closed). Throws with the store as it was on failure.
struct RebuildSizes {
    qint64 before = 0;
    qint64 after = 0;
};
RebuildSizes rebuildStore(StoreSession &ds, const QString &storePath);

} // namespace kelbra
