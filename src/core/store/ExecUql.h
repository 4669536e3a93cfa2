#pragma once
// Hidden script runs: the schema scripts carried inside the program and script texts handed in
// by the program itself. Each call makes a runner of its own, runs the script in one update
// transaction (committed at its end and at each TransactionCommit()) and lets it go. A failure
// is shown as "Exception at line N" through the Interaction and passes on to the caller.
#include "script/ScriptRunner.h"

#include <QString>
#include <QStringList>

namespace kelbra {

class Interaction;
class StoreSession;

void execUQL(db::Attachment &iDatabase, const QStringList &iLines, Interaction &ui,
             ScriptRunner::ProgressProc progress = {});
// The text is split into lines at CR LF, CR or LF.
void execUQL(db::Attachment &iDatabase, const QString &iUQL, Interaction &ui,
             ScriptRunner::ProgressProc progress = {});
// On the store's main connection.
void execUQL(StoreSession &ds, const QString &iUQL, Interaction &ui);

// The lines of a script resource (SQL_NEWDB, SQL_NEWUTILDB, UPDATE_TO_206 ...), read as
// Windows-1251. An unknown name throws KelbraError.
QStringList loadResourceScript(const QString &iResourceName);
void execResourceUQL(const QString &iResourceName, db::Attachment &iDatabase, Interaction &ui,
                     ScriptRunner::ProgressProc progress = {});
void execResourceUQL(const QString &iResourceName, StoreSession &ds, Interaction &ui);

} // namespace kelbra
