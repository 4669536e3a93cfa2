/*
 * Runs a script on a database from a list of lines, from one text that is split into lines, or
 * from a script stored in the Qt resources under ":/sql/". Every form ends in the line-list
 * ExecUQL, which builds a TScriptRunner for the interaction, gives it the progress callback, binds
 * it to the attachment and executes the lines. The data store forms use the store's dbMain
 * attachment.
 */
#include "script/ExecUql.h"

#include "script/ScriptText.h"
#include "store/DataStore.h"
#include "util/Errors.h"

#include <QFile>

// The scripts are compiled into the static core library; naming the resource's initializer
// here keeps the linker from dropping it.
static void initScriptResources() { Q_INIT_RESOURCE(store_sql); }

namespace kelbra {

void ExecUQL(db::Attachment &iDatabase, const QStringList &iLines, Interaction &ui,
             TScriptRunner::ProgressProc progress) {
    // The runner is local, so it ends when the call returns.
    TScriptRunner runner(ui);
    runner.SetProgress(std::move(progress));
    runner.Bind(iDatabase);
    runner.Execute(iLines);
}

void ExecUQL(db::Attachment &iDatabase, const QString &iUQL, Interaction &ui, TScriptRunner::ProgressProc progress) {
    // Lines are split as in script files: CR LF, CR and LF each end a line. Example: "a\r\nb\n"
    // gives "a" and "b", and "a\n\nb" gives "a", "" and "b".
    QStringList lines;
    qsizetype start = 0;
    for (qsizetype i = 0; i < iUQL.size(); ++i) {
        if (iUQL[i] != u'\r' && iUQL[i] != u'\n')
            continue;
        lines << iUQL.mid(start, i - start);
        if (iUQL[i] == u'\r' && i + 1 < iUQL.size() && iUQL[i + 1] == u'\n')
            ++i;
        start = i + 1;
    }
    if (start < iUQL.size())
        lines << iUQL.mid(start);
    ExecUQL(iDatabase, lines, ui, std::move(progress));
}

void ExecUQL(TdtmdlDataStoreProto &ds, const QString &iUQL, Interaction &ui) { ExecUQL(ds.dbMain(), iUQL, ui); }

QStringList LoadResourceScript(const QString &iResourceName) {
    // The resource is registered before QFile looks for it.
    initScriptResources();
    QFile file(QStringLiteral(":/sql/") + iResourceName);
    // A name with no resource behind it throws KelbraError that names the resource.
    if (!file.open(QIODevice::ReadOnly))
        throw KelbraError(QStringLiteral("Ресурс %1 не найден").arg(iResourceName));
    return LoadScriptText(file.readAll());
}

void ExecResourceUQL(const QString &iResourceName, db::Attachment &iDatabase, Interaction &ui,
                     TScriptRunner::ProgressProc progress) {
    ExecUQL(iDatabase, LoadResourceScript(iResourceName), ui, std::move(progress));
}

void ExecResourceUQL(const QString &iResourceName, TdtmdlDataStoreProto &ds, Interaction &ui) {
    ExecResourceUQL(iResourceName, ds.dbMain(), ui);
}

} // namespace kelbra
