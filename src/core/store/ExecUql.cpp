/*
 * Runs script text on a connection. String text is split into lines, and resource scripts are read
 * from the embedded :/sql/ resources. Every path ends in the line-list overload, which builds a
 * new ScriptRunner, binds it to the given connection and runs the lines.
 */
#include "store/ExecUql.h"

#include "script/ScriptText.h"
#include "store/StoreSession.h"
#include "util/Errors.h"

#include <QFile>

// The scripts are compiled into the static core library; naming the resource's initializer
// here keeps the linker from dropping it.
static void initScriptResources() {
    Q_INIT_RESOURCE(store_sql);
}

namespace kelbra {

void execUQL(db::Attachment &iDatabase, const QStringList &iLines, Interaction &ui,
             ScriptRunner::ProgressProc progress) {
    ScriptRunner runner(ui);
    runner.setProgress(std::move(progress));
    runner.Bind(iDatabase);
    runner.execute(iLines);
}

// Example: "a\r\nb\n\nc" gives "a", "b", "", "c". A CR LF pair counts as one break, and a text
// ending in a break adds no empty last line.
void execUQL(db::Attachment &iDatabase, const QString &iUQL, Interaction &ui,
             ScriptRunner::ProgressProc progress) {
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
    execUQL(iDatabase, lines, ui, std::move(progress));
}

void execUQL(StoreSession &ds, const QString &iUQL, Interaction &ui) {
    execUQL(ds.dbMain(), iUQL, ui);
}

QStringList loadResourceScript(const QString &iResourceName) {
    // Registers the compiled-in resources before the lookup; without this call the file under
    // :/sql/ would not be found.
    initScriptResources();
    QFile file(QStringLiteral(":/sql/") + iResourceName);
    if (!file.open(QIODevice::ReadOnly))
        throw KelbraError(QStringLiteral("Ресурс %1 не найден").arg(iResourceName));
    return loadScriptText(file.readAll());
}

void execResourceUQL(const QString &iResourceName, db::Attachment &iDatabase, Interaction &ui,
                     ScriptRunner::ProgressProc progress) {
    execUQL(iDatabase, loadResourceScript(iResourceName), ui, std::move(progress));
}

void execResourceUQL(const QString &iResourceName, StoreSession &ds, Interaction &ui) {
    execResourceUQL(iResourceName, ds.dbMain(), ui);
}

} // namespace kelbra
