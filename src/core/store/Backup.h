#pragma once
// Automatic copies of a store: the current copy (always refreshed), yesterday's (refreshed when
// a day old) and the weekly copy (when seven days old), as .gbk files in the kind folders
// Reserv, Yesterday and Week beside the store; made on the Master side only, and mirrored at
// exit to the folder of the option RezFolder.
#include <QDateTime>
#include <QString>

namespace kelbra {

class Interaction;
class StoreSession;

enum class BackupType { btReserv, btYesterday, btWeek };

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

} // namespace kelbra
