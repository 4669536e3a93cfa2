#pragma once
// The script runner: the working part of the SQL console, without its window. It runs command
// scripts on one database through two query/transaction pairs: the update pair executes every
// statement of a script, the select pair only reads generator values. Variables, numbered slots
// and the generator folder live as long as the runner and are shared by every script it runs.
// Threading: the thread that owns the attachment; one script at a time.
#include "db/Connection.h"
#include "db/Query.h"
#include "script/CommandList.h"
#include "script/Substitution.h"

#include <QStringList>
#include <functional>
#include <memory>

namespace kelbra {

class Interaction;

class ScriptRunner {
public:
    // Called after each line: the line cursor and the last line index of the lines being run.
    using ProgressProc = std::function<void(int position, int maximum)>;

    explicit ScriptRunner(Interaction &ui);
    ~ScriptRunner();
    ScriptRunner(const ScriptRunner &) = delete;
    ScriptRunner &operator=(const ScriptRunner &) = delete;

    // Binds both pairs to `iDatabase`; a runner bound before lets its old pairs go (an update
    // transaction still active is rolled back then).
    void Bind(db::Attachment &iDatabase);
    bool bound() const { return m_tractUpdate != nullptr; }

    // Runs a script: one update transaction, committed at the end and at each command that
    // commits. On failure the transaction is rolled back, "Exception at line N" is shown as an
    // error box and the failure passes on. Nothing happens for an empty script.
    void execute(const QStringList &lines);
    // Whether the last execute ran a statement that may write (committed or not).
    bool wrote() const { return m_wrote; }
    void setProgress(ProgressProc p) { m_progress = std::move(p); }

    // State shared by the scripts of this runner.
    ScriptSlots Values{};
    SqlExecVars SQLExecVar;
    QString DirName;
    int MenuCode = 0;

    // The run in progress: its lines (an included file's while it runs) and the line cursor.
    QStringList StringListCodeSource;
    int CurLine = 0;

    // Files included inside one another, at most this deep.
    static constexpr int kMaxIncludeDepth = 16;

    const CommandList &lstCommands() const { return m_commands; }
    db::Transaction &tractUpdate() { return *m_tractUpdate; }
    db::Query &qryUpdate() { return *m_qryUpdate; }

private:
    void registerCommands();
    void runLines();
    // Reads the body of the command on the current line and leaves the cursor on its "^".
    QStringList takeBody();
    void executeUpdate(const QString &sql);
    // A single statement committed at once, with everything the script did before it.
    void executeCommitting(const QString &sql);
    QString generatorFile(const QString &table) const;
    // The folder SetDirectory names, checked to lie inside the program folder.
    static QString generatorFolder(const QString &folder);
    void requireBound() const;

    void cmdComment(const QString &params);
    void cmdExecSql(const QString &params);
    void cmdExecSqlSubst(const QString &params);
    void cmdSetBlobFieldValue(const QString &params);
    void cmdSetBlobFieldValueSubst(const QString &params);
    void cmdTransactionCommit(const QString &params);
    void cmdIncludeFile(const QString &params);
    void cmdSaveTableGenIdCode(const QString &params);
    void cmdSetDirectory(const QString &params);
    void cmdSetInactiveTriggers(const QString &params);
    void cmdSetActiveTriggers(const QString &params);
    void cmdGetGenerator(const QString &params);
    void cmdSetGenerator(const QString &params);
    void cmdSetVar(const QString &params);
    void cmdExecSqlParams(const QString &params);

    void setBlobFieldValue(const QString &params);
    void setTriggersActive(const QString &table, bool active);

    Interaction &m_ui;
    bool m_wrote = false;
    CommandList m_commands{false};
    ProgressProc m_progress;
    // The files being included, outermost first: as the commands name them, and canonical.
    QStringList m_includeNames, m_includeFiles;
    std::unique_ptr<db::Transaction> m_tractUpdate;
    std::unique_ptr<db::Query> m_qryUpdate;
    std::unique_ptr<db::Transaction> m_tractSelect;
    std::unique_ptr<db::Query> m_qrySelect;
};

} // namespace kelbra
