#include "script/ScriptRunner.h"

#include "db/Connection.h"
#include "script/DelimitedString.h"
#include "script/ScriptText.h"
#include "util/AppPaths.h"
#include "util/Errors.h"
#include "util/Interaction.h"
#include "util/SqlIdentifier.h"
#include "util/SysUtPlus.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <cmath>

namespace kelbra {

namespace {
QString param(int n, const QString &params) {
    return CommandList::getParamStr(n, params);
}

// GEN_ID comes back as an integer or, in dialect 1 for large values, as a double.
qint64 integerValue(const QVariant &v) {
    if (v.userType() == QMetaType::Double)
        return qint64(std::llround(v.toDouble()));
    return v.toLongLong();
}

// Rolling back after a failure must not hide the failure itself.
void rollbackQuietly(db::Transaction &t) {
    try {
        if (t.active())
            t.rollback();
    } catch (...) {
    }
}
} // namespace

ScriptRunner::ScriptRunner(Interaction &ui) : m_ui(ui) {
    registerCommands();
}

ScriptRunner::~ScriptRunner() = default;

void ScriptRunner::registerCommands() {
    const auto add = [this](const char *name, void (ScriptRunner::*proc)(const QString &)) {
        m_commands.add(QString::fromLatin1(name), [this, proc](const QString &p) { (this->*proc)(p); });
    };
    add("Comment", &ScriptRunner::cmdComment);
    add("ExecSql", &ScriptRunner::cmdExecSql);
    add("ExecSql$", &ScriptRunner::cmdExecSqlSubst);
    add("SetBlobFieldValue", &ScriptRunner::cmdSetBlobFieldValue);
    add("SetBlobFieldValue$", &ScriptRunner::cmdSetBlobFieldValueSubst);
    add("TransactionCommit", &ScriptRunner::cmdTransactionCommit);
    add("IncludeFile", &ScriptRunner::cmdIncludeFile);
    add("SaveTableGenIdCode", &ScriptRunner::cmdSaveTableGenIdCode);
    add("SetDirectory", &ScriptRunner::cmdSetDirectory);
    add("Dir", &ScriptRunner::cmdSetDirectory);
    add("SetInactiveTriggers", &ScriptRunner::cmdSetInactiveTriggers);
    add("SetActiveTriggers", &ScriptRunner::cmdSetActiveTriggers);
    add("GetGenerator", &ScriptRunner::cmdGetGenerator);
    add("SetGenerator", &ScriptRunner::cmdSetGenerator);
    add("SetVar", &ScriptRunner::cmdSetVar);
    add("ExecSqlParams", &ScriptRunner::cmdExecSqlParams);
}

void ScriptRunner::Bind(db::Attachment &iDatabase) {
    m_qrySelect.reset();
    m_tractSelect.reset();
    m_qryUpdate.reset();
    m_tractUpdate.reset();
    m_tractUpdate = std::make_unique<db::Transaction>(iDatabase);
    m_qryUpdate = std::make_unique<db::Query>(iDatabase, *m_tractUpdate);
    m_qryUpdate->setParamCheck(false);
    m_tractSelect = std::make_unique<db::Transaction>(iDatabase);
    m_qrySelect = std::make_unique<db::Query>(iDatabase, *m_tractSelect);
}

void ScriptRunner::requireBound() const {
    if (!m_tractUpdate)
        throw KelbraError(QStringLiteral("Скрипт не связан с базой данных"));
}

void ScriptRunner::execute(const QStringList &lines) {
    if (lines.isEmpty())
        return;
    requireBound();
    StringListCodeSource = lines;
    const int maximum = int(lines.size()) - 1;
    if (m_progress)
        m_progress(0, maximum);
    m_tractUpdate->ensureStarted();
    m_wrote = false;
    try {
        CurLine = 0;
        runLines();
        if (m_tractUpdate->active())
            m_tractUpdate->commit();
        if (m_progress)
            m_progress(0, maximum);
    } catch (...) {
        rollbackQuietly(*m_tractUpdate);
        m_ui.message(errorCaption(), QStringLiteral("Exception at line %1").arg(CurLine), MsgIcon::Error);
        throw;
    }
}

void ScriptRunner::runLines() {
    while (CurLine < StringListCodeSource.size()) {
        // A copy: an included file replaces the source while its command runs.
        const QString line = StringListCodeSource[CurLine];
        if (!isBlankScriptLine(line))
            m_commands.executeLine(line);
        if (m_progress)
            m_progress(CurLine, int(StringListCodeSource.size()) - 1);
        ++CurLine;
    }
}

QStringList ScriptRunner::takeBody() {
    ScriptBody body = readBody(StringListCodeSource, CurLine);
    CurLine = body.caretLine;
    return body.lines;
}

void ScriptRunner::executeUpdate(const QString &sql) {
    requireBound();
    db::Query &q = *m_qryUpdate;
    q.clearParams();
    q.setParamCheck(false);
    q.setSql(sql);
    m_wrote = true; // even a failing statement may have written before it failed
    q.execute();
}

void ScriptRunner::executeCommitting(const QString &sql) {
    requireBound();
    db::Query &q = *m_qryUpdate;
    db::Transaction &t = *m_tractUpdate;
    q.close();
    q.clearParams();
    q.setSql(sql);
    try {
        t.ensureStarted();
        m_wrote = true; // even a failing statement may have written before it failed
        q.execute();
        t.commit();
    } catch (...) {
        rollbackQuietly(t);
        t.ensureStarted();
        throw;
    }
    t.ensureStarted();
}

QString ScriptRunner::generatorFile(const QString &table) const {
    // The table's name becomes a file name and a generator's name in a statement: a plain
    // identifier only, so that "../x" cannot reach a file outside the generator folder.
    checkIdentifier(table);
    // An empty DirName (no SetDirectory yet) means the current folder, never the file system root.
    return QDir(DirName).filePath(table + QStringLiteral(".gen"));
}

void ScriptRunner::cmdComment(const QString &) {
    takeBody();
}

void ScriptRunner::cmdExecSql(const QString &) {
    const QStringList body = takeBody();
    executeUpdate(body.join(QLatin1Char('\n')));
}

void ScriptRunner::cmdExecSqlSubst(const QString &) {
    QStringList body = takeBody();
    for (QString &line : body)
        line = substituteScriptText(line, Values, SQLExecVar);
    executeUpdate(body.join(QLatin1Char('\n')));
}

void ScriptRunner::cmdSetBlobFieldValue(const QString &params) {
    setBlobFieldValue(params);
}

void ScriptRunner::cmdSetBlobFieldValueSubst(const QString &params) {
    setBlobFieldValue(substituteScriptText(params, Values, SQLExecVar));
}

void ScriptRunner::setBlobFieldValue(const QString &params) {
    requireBound();
    const QStringList body = takeBody();
    const QString table = param(1, params);
    const QString column = param(2, params);
    const int key = strToInt(param(3, params));
    QString value;
    for (const QString &line : body)
        value += line + QStringLiteral("\r\n");

    db::Query &q = *m_qryUpdate;
    const bool wasChecking = q.paramCheck();
    const auto restore = [&] {
        q.setParamCheck(wasChecking);
        q.clearParams();
    };
    q.clearParams();
    q.setParamCheck(true);
    q.setSql(QStringLiteral("UPDATE %1\nSET %2=:VALUE\nWHERE PRKEY=:PRKEY").arg(table, column));
    q.setParam(QStringLiteral("PRKEY"), key);
    q.setParam(QStringLiteral("VALUE"), value);
    try {
        m_wrote = true; // even a failing statement may have written before it failed
        q.execute();
    } catch (...) {
        restore();
        throw;
    }
    restore();
}

void ScriptRunner::cmdTransactionCommit(const QString &) {
    requireBound();
    if (m_tractUpdate->active())
        m_tractUpdate->commit();
    m_tractUpdate->start();
}

void ScriptRunner::cmdIncludeFile(const QString &params) {
    const QString path = param(1, params);
    // A file that includes itself, directly or through others, would recurse until the stack
    // runs out. The same file is known by its canonical path, whatever name reaches it.
    const QString canonical = QFileInfo(path).canonicalFilePath();
    if (!canonical.isEmpty() && m_includeFiles.contains(canonical))
        throw KelbraError(QStringLiteral("Файл включает сам себя: ") +
                          (m_includeNames + QStringList{path}).join(QStringLiteral(" → ")));
    if (m_includeNames.size() >= kMaxIncludeDepth)
        throw KelbraError(QStringLiteral("Слишком глубокое включение файлов (не более %1 уровней): ")
                              .arg(kMaxIncludeDepth) +
                          (m_includeNames + QStringList{path}).join(QStringLiteral(" → ")));
    const QStringList lines = loadScriptFile(path);
    const int savedLine = CurLine;
    const QStringList savedSource = StringListCodeSource;
    m_includeNames << path;
    m_includeFiles << canonical;
    const auto leave = [&] {
        m_includeNames.removeLast();
        m_includeFiles.removeLast();
        CurLine = savedLine;
        StringListCodeSource = savedSource;
    };
    StringListCodeSource = lines;
    CurLine = 0;
    try {
        runLines();
    } catch (...) {
        const int failedLine = CurLine;
        leave();
        m_ui.message(errorCaption(),
                     QStringLiteral("Exception in file \"%1\" at line %2").arg(path).arg(failedLine),
                     MsgIcon::Error);
        throw;
    }
    leave();
}

void ScriptRunner::cmdSaveTableGenIdCode(const QString &params) {
    requireBound();
    const int slot = scriptSlotIndex(param(1, params));
    const QString table = param(2, params);
    db::Query &q = *m_qrySelect;
    q.close();
    // The read pair's transaction lasts the command only, not from one command to the next.
    db::TransactionGuard read(*m_tractSelect);
    q.setSql(QStringLiteral("SELECT GEN_ID(%1_PRKEY_GEN,1)\nFROM RDB$DATABASE").arg(table));
    q.open();
    const qint64 value = integerValue(q.value(0));
    q.close();
    read.commit();
    Values[size_t(slot)] = value;
}

QString ScriptRunner::generatorFolder(const QString &folder) {
    // Generator files are written where the script says: a script from elsewhere must not make
    // folders or write files outside the program folder. The folder text is joined to the
    // program folder unchanged, so it must be relative, must not climb out ("..") and must not
    // lead out through a symbolic link on the part of it that exists.
    const QString base = AppPaths::programFolder();
    const QString path = AppPaths::programFolderSlash() + folder;
    const auto inside = [](const QString &p, const QString &root) {
        return p == root || p.startsWith(root.endsWith(QLatin1Char('/')) ? root : root + QLatin1Char('/'));
    };
    bool ok = !QDir::isAbsolutePath(folder) && inside(QDir::cleanPath(path), base);
    if (ok) {
        QString existing = QDir::cleanPath(path);
        while (!QFileInfo::exists(existing) && inside(existing, base) && existing != base)
            existing = QFileInfo(existing).path();
        const QString realBase = QFileInfo(base).canonicalFilePath();
        const QString real = QFileInfo(existing).canonicalFilePath();
        ok = !realBase.isEmpty() && !real.isEmpty() && inside(real, realBase);
    }
    if (!ok)
        throw KelbraError(QStringLiteral("Папка должна быть внутри папки программы: ") + folder);
    return path;
}

void ScriptRunner::cmdSetDirectory(const QString &params) {
    const QString path = generatorFolder(param(1, params));
    if (!QDir(path).exists() && !QDir().mkdir(path))
        throw KelbraError(QStringLiteral("Не могу создать папку ") + path);
    DirName = path;
}

void ScriptRunner::cmdSetInactiveTriggers(const QString &params) {
    setTriggersActive(param(1, params), false);
}

void ScriptRunner::cmdSetActiveTriggers(const QString &params) {
    setTriggersActive(param(1, params), true);
}

void ScriptRunner::setTriggersActive(const QString &table, bool active) {
    // Firebird 3 refuses writes to RDB$TRIGGERS, so each of the table's own triggers is switched
    // by ALTER TRIGGER, inside the update transaction (triggers the script has just created are
    // seen too). Constraint triggers (system flag set) are not ours to switch.
    QString name = table.toUpper();
    name.replace(QLatin1Char('\''), QStringLiteral("''"));
    executeCommitting(QStringLiteral("EXECUTE BLOCK AS\n"
                                     "DECLARE VARIABLE N VARCHAR(31);\n"
                                     "BEGIN\n"
                                     "  FOR SELECT TRIM(RDB$TRIGGER_NAME) FROM RDB$TRIGGERS\n"
                                     "      WHERE RDB$RELATION_NAME='%1' AND COALESCE(RDB$SYSTEM_FLAG,0)=0\n"
                                     "      INTO :N DO\n"
                                     "    EXECUTE STATEMENT 'ALTER TRIGGER ' || N || ' %2';\n"
                                     "END")
                          .arg(name, active ? QStringLiteral("ACTIVE") : QStringLiteral("INACTIVE")));
}

void ScriptRunner::cmdGetGenerator(const QString &params) {
    requireBound();
    const QString table = param(1, params);
    const QString path = generatorFile(table);
    const QString generator = table.toUpper() + QStringLiteral("_PRKEY_GEN");
    const QString notFound = QStringLiteral("Генератор для таблицы ") + table + QStringLiteral(" НЕ НАЙДЕН");
    db::Query &q = *m_qrySelect;
    q.close();
    db::TransactionGuard read(*m_tractSelect);
    // A missing generator would fail the GEN_ID statement with a server error; the script's
    // author gets our message instead.
    q.setSql(QStringLiteral("SELECT 1 FROM RDB$GENERATORS WHERE RDB$GENERATOR_NAME=:NAME"));
    q.setParam(QStringLiteral("NAME"), generator);
    q.open();
    const bool exists = !q.eof();
    q.close();
    if (!exists)
        throw KelbraError(notFound);
    q.setSql(QStringLiteral("SELECT GEN_ID(%1,0)\nFROM RDB$DATABASE").arg(generator));
    q.open();
    if (q.eof()) {
        q.close();
        throw KelbraError(notFound);
    }
    const QString text = QString::number(integerValue(q.value(0)));
    q.close();
    read.commit();

    QByteArray bytes;
    for (QChar c : text) {
        bytes.append(char(c.unicode() & 0xFF));
        bytes.append(char(c.unicode() >> 8));
    }
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate) || file.write(bytes) != bytes.size())
        throw KelbraError(QStringLiteral("Не могу записать файл %1: %2").arg(path, file.errorString()));
}

void ScriptRunner::cmdSetGenerator(const QString &params) {
    const QString table = param(1, params);
    QFile file(generatorFile(table));
    if (!file.open(QIODevice::ReadOnly))
        throw KelbraError(QStringLiteral("Файл генератора для таблицы ") + table +
                          QStringLiteral(" НЕ НАЙДЕН"));
    const QByteArray bytes = file.readAll();
    QString text;
    for (qsizetype i = 0; i + 1 < bytes.size(); i += 2)
        text += QChar(char16_t(uchar(bytes[i]) | (uchar(bytes[i + 1]) << 8)));
    qint64 value = 0;
    try {
        value = strToInt64(text);
    } catch (const ConvertError &) {
        throw KelbraError(QStringLiteral("Значение генератора для таблицы ") + table +
                          QStringLiteral(" НЕ ПРАВИЛЬНОЕ"));
    }
    executeCommitting(QStringLiteral("SET GENERATOR %1_PRKEY_GEN TO %2").arg(table, QString::number(value)));
}

void ScriptRunner::cmdSetVar(const QString &params) {
    setScriptVar(SQLExecVar, param(1, params), param(2, params), MenuCode);
}

void ScriptRunner::cmdExecSqlParams(const QString &params) {
    requireBound();
    const QStringList body = takeBody();
    DelimitedString values(QStringLiteral(","));
    values.value = params;
    db::Query &q = *m_qryUpdate;
    const auto restore = [&] {
        q.setParamCheck(false);
        q.clearParams();
    };
    try {
        q.clearParams();
        q.setParamCheck(true);
        q.setSql(body.join(QLatin1Char('\n')));
        q.prepare();
        const QStringList names = q.paramNames();
        const int count = values.count();
        if (count > names.size())
            throw KelbraError(QStringLiteral("ExecSqlParams: значений %1, а параметров в запросе %2")
                                  .arg(count)
                                  .arg(names.size()));
        for (int i = 0; i < count; ++i)
            q.setParam(names[i], values.getNode(i + 1));
        m_wrote = true; // even a failing statement may have written before it failed
        q.execute();
    } catch (...) {
        restore();
        throw;
    }
    restore();
}

} // namespace kelbra
