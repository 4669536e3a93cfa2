// The script runner on a real embedded database in a temporary program folder.
#include "script/ScriptRunner.h"
#include "db/DbError.h"
#include "db/Trace.h"
#include "script/ScriptText.h"
#include "util/Errors.h"

#include "TestSupport.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <sys/stat.h>

using namespace kelbra;
using kelbra::test::kCreateParams;
using kelbra::test::L;
using kelbra::test::ScriptedInteraction;
using kelbra::test::TempHome;

namespace {

// Takes the message from the project's two error types in turn, so tests compare their own message
// text. what() is used, as UTF-8, only for any other exception.
QString messageOf(const std::exception &e) {
    if (auto k = dynamic_cast<const KelbraError *>(&e))
        return k->message();
    if (auto d = dynamic_cast<const db::DbError *>(&e))
        return d->message();
    return QString::fromUtf8(e.what());
}

// Every trace event of one kind while it lives.
struct TraceLog {
    // The callback captures this, so a TraceLog must not be copied or moved while sub exists.
    // texts is declared before sub, so it is built before the callback can run and destroyed after
    // sub.
    explicit TraceLog(db::TraceKind k)
        : sub([this, k](const db::TraceEvent &e) {
              if (e.kind == k)
                  texts << e.text;
          }) {}
    QStringList texts;
    db::TraceSubscription sub;
};

class RunnerTest : public ::testing::Test {
protected:
    // Each test starts from a new database file in the temporary home. It holds an empty table T
    // (integer, text and binary blob columns) and the generator T_PRKEY_GEN that the slot and
    // generator tests read and set. The runner is then bound to that attachment.
    void SetUp() override {
        att.create(home.file(QStringLiteral("t.fdb")), kCreateParams);
        att.executeImmediate(
            QStringLiteral("CREATE TABLE T (PRKEY INTEGER NOT NULL, X INTEGER, Y INTEGER, "
                           "S1 VARCHAR(20), S2 VARCHAR(20), B BLOB SUB_TYPE 0 SEGMENT SIZE 80)"));
        att.executeImmediate(QStringLiteral("CREATE GENERATOR T_PRKEY_GEN"));
        runner.Bind(att);
    }

    // The failure's message; the test fails when the script succeeds.
    QString failure(const QStringList &lines) {
        try {
            runner.execute(lines);
        } catch (const std::exception &e) {
            return messageOf(e);
        }
        // ADD_FAILURE records the failure without leaving the function. The caller still gets an
        // empty string to compare against.
        ADD_FAILURE() << "the script did not fail";
        return QString();
    }

    // The values of one column of a query, as text, in a fresh transaction.
    QStringList column(const QString &sql) {
        // Reads through a transaction of its own, so only work the runner has committed is
        // visible. The tests rely on this to tell committed rows from rolled-back ones.
        db::Transaction t(att);
        db::Query q(att, t);
        q.setSql(sql);
        QStringList r;
        // A NULL comes back as an empty string, which the ExecSqlParams cases use to stand for
        // NULL.
        for (q.open(); !q.eof(); q.next())
            r << db::Query::toText(q.value(0));
        return r;
    }

    TempHome home;
    db::Attachment att;
    ScriptedInteraction ui;
    // The runner is built from ui, which is declared above it, so ui is constructed before the
    // runner and destroyed after it.
    ScriptRunner runner{ui};
};

// An empty list starts no transaction at all. A list of blank lines starts and commits exactly
// one, and shows no message. The control character in " \x01 " still counts as blank.
TEST_F(RunnerTest, BlankScriptCommitsOneEmptyTransactionAndEmptyScriptNone) {
    TraceLog log(db::TraceKind::Transaction);
    runner.execute({});
    EXPECT_TRUE(log.texts.isEmpty());
    runner.execute(L({"", "   ", "\t", " \x01 "}));
    EXPECT_EQ(log.texts, (QStringList{QStringLiteral("Start transaction"), QStringLiteral("Commit")}));
    EXPECT_TRUE(ui.log.empty());
}

// The body is the lines between the command and the caret, joined with "\n". It is sent as it
// stands: indentation, the blank line and ":C" are all kept. The command line itself may be
// indented.
TEST_F(RunnerTest, BodyGoesToTheServerAsOneUnchangedStatement) {
    const QStringList body =
        L({"CREATE PROCEDURE P RETURNS (N INTEGER) AS", "DECLARE VARIABLE C INTEGER;", "BEGIN",
           "  SELECT COUNT(*) FROM T INTO :C;", "", "  N = :C + 40;", "  SUSPEND;", "END"});
    TraceLog log(db::TraceKind::Statement);
    runner.execute(QStringList{QStringLiteral("  ExecSql()")} + body + QStringList{QStringLiteral("^")});
    EXPECT_EQ(log.texts, QStringList{body.join(QLatin1Char('\n'))});
    // T is empty, so the procedure returns COUNT(*) 0 plus 40.
    EXPECT_EQ(column(QStringLiteral("SELECT N FROM P")), QStringList{QStringLiteral("40")});
}

// "  ^  " and "\t^\t" close a body because blanks are stripped. Inside the Comment() body, "^^" is
// only text, and the next "^" closes that body. So both inserts run and nothing else reaches T.
TEST_F(RunnerTest, CaretWithBlanksClosesABodyDoubleCaretDoesNot) {
    runner.execute(L({"ExecSql()", "INSERT INTO T (PRKEY) VALUES (1)", "  ^  ", "Comment()", "^^", "^",
                      "ExecSql()", "INSERT INTO T (PRKEY) VALUES (2)", "\t^\t"}));
    EXPECT_EQ(column(QStringLiteral("SELECT PRKEY FROM T ORDER BY 1")), (QStringList{"1", "2"}));
}

// The TransactionCommit() keeps row 1. Row 2 is still uncommitted when the third statement fails,
// so it is rolled back with it. The reported line counts from 0: the closing caret of the failing
// statement is element 10.
TEST_F(RunnerTest, FailureKeepsCommittedWorkRollsBackTheRestAndNamesTheCaretLine) {
    const QString message =
        failure(L({"ExecSql()", "INSERT INTO T (PRKEY) VALUES (1)", "^", "TransactionCommit()", "ExecSql()",
                   "INSERT INTO T (PRKEY) VALUES (2)", "^", "", "ExecSql()",
                   "INSERT INTO NO_SUCH_TABLE (PRKEY) VALUES (3)", "^"}));
    EXPECT_TRUE(message.contains(QStringLiteral("NO_SUCH_TABLE"))) << message.toStdString();
    EXPECT_EQ(column(QStringLiteral("SELECT PRKEY FROM T")), QStringList{QStringLiteral("1")});
    ASSERT_EQ(ui.log.size(), 1u);
    EXPECT_EQ(ui.log[0].caption, QStringLiteral("Ошибка"));
    EXPECT_EQ(ui.log[0].icon, MsgIcon::Error);
    EXPECT_EQ(ui.log[0].text, QStringLiteral("Exception at line 10"));
    // The runner is usable again and its transaction is a fresh one.
    runner.execute(L({"ExecSql()", "INSERT INTO T (PRKEY) VALUES (4)", "^"}));
    EXPECT_EQ(column(QStringLiteral("SELECT PRKEY FROM T ORDER BY 1")), (QStringList{"1", "4"}));
}

TEST_F(RunnerTest, FailuresReportTheirLineAndText) {
    QStringList manyVars;
    for (int i = 0; i < 257; ++i)
        manyVars << QStringLiteral("SetVar(V%1,x)").arg(i);
    struct Case {
        const char *name;
        QStringList script;
        int line;
        QString text;
    };
    const Case cases[] = {
        {"stray text", L({"Comment()", "x", "^", "-- note"}), 3,
         QStringLiteral("Bracket's not found in line \"-- note\" pos 1")},
        {"command after a body on the same line", L({"Comment()Nope()", "text", "^"}), 2,
         QStringLiteral("Command \"Nope\" not found!")},
        {"body without caret runs to the end", L({"ExecSql()", "INSERT INTO T (PRKEY) VALUES (NULL)"}), 2,
         QString()},
        {"257th variable", manyVars, 256, QStringLiteral("Кол-во переменных превысило 255 !!!")},
        {"folder two levels deep", L({"SetDirectory(a/b)"}), 0,
         QStringLiteral("Не могу создать папку ") + home.path() + QStringLiteral("/a/b")},
        {"unknown substitution variable", L({"ExecSql$()", "UPDATE T SET X=&a&", "^"}), 2,
         QStringLiteral("Переменная a не найдена !!!")},
        {"slot out of range", L({"SaveTableGenIdCode(100,T)"}), 0, QString()},
    };
    for (const Case &c : cases) {
        // Clearing the log means ui.log.back() is this case's own message.
        ui.log.clear();
        const QString message = failure(c.script);
        if (!c.text.isEmpty()) {
            EXPECT_EQ(message, c.text) << c.name;
        }
        ASSERT_FALSE(ui.log.empty()) << c.name;
        EXPECT_EQ(ui.log.back().text, QStringLiteral("Exception at line %1").arg(c.line)) << c.name;
    }
    // Each case's work was rolled back. This includes the caret-less body, whose NULL key breaks
    // PRKEY NOT NULL.
    EXPECT_TRUE(column(QStringLiteral("SELECT PRKEY FROM T")).isEmpty());
}

// Traced through: the slot commands give slot 1 the value 1 and slot 7 the value 2. $7 becomes 2,
// &A& becomes 5, the unset $3 becomes 0 and '&M&' becomes '0'. ExecSql$ turns substitution and
// parameter parsing on for its own body only. The following ExecSql() leaves ":C" for the server.
TEST_F(RunnerTest, SlotsVariablesAndBlobValues) {
    runner.execute(L({"SaveTableGenIdCode(1,T) SaveTableGenIdCode(7,T)", "SetVar(A,5) SetVar(M,menucode)",
                      "ExecSql$()", "INSERT INTO T (PRKEY, X, Y, S1) VALUES ($7, &A&, $3, '&M&')", "^",
                      "SetBlobFieldValue$(T,B,$7)", "a=$1", "", "b=Ж:X", "^",
                      // Parameter parsing is off again: ":C" reaches the server.
                      "ExecSql()",
                      "CREATE PROCEDURE P RETURNS (C INTEGER) AS BEGIN SELECT COUNT(*) FROM T INTO :C; "
                      "SUSPEND; END",
                      "^"}));
    // Key 2 comes from slot 7, X from variable A, Y from the unset slot 3, and S1 from M.
    EXPECT_EQ(column(QStringLiteral("SELECT PRKEY || ' ' || X || ' ' || Y || ' ' || S1 FROM T")),
              QStringList{QStringLiteral("2 5 0 0")});
    // The body of a blob value is not substituted; every line ends with CR LF.
    EXPECT_EQ(column(QStringLiteral("SELECT B FROM T")),
              QStringList{QStringLiteral("a=$1\r\n\r\nb=Ж:X\r\n")});
    EXPECT_EQ(column(QStringLiteral("SELECT C FROM P")), QStringList{QStringLiteral("1")});
    // Slots 1 and 7 hold the values 1 and 2, in the order the two commands on the first line ran.
    EXPECT_EQ(runner.Values[1], 1);
    EXPECT_EQ(runner.Values[7], 2);
}

// Each value ends at a comma and is bound in order to :P1, :P2, and so on. Text after the last
// comma is dropped, and a parameter left without a value stays NULL. The key goes up by one per
// case, so every case checks its own row.
TEST_F(RunnerTest, ExecSqlParamsTakesRawValuesEachEndedByAComma) {
    struct Case {
        const char *params;
        const char *s1, *s2; // "" stands for NULL
    };
    const Case cases[] = {
        {"a,b,", "a", "b"},
        {"a,b", "a", ""},               // text after the last comma is no value
        {" a,\\44\\,", " a", "\\44\\"}, // no trimming, no escapes
    };
    int key = 0;
    for (const Case &c : cases) {
        ++key;
        runner.execute(
            QStringList{QStringLiteral("ExecSqlParams(%1)").arg(QString::fromUtf8(c.params)),
                        QStringLiteral("INSERT INTO T (PRKEY, S1, S2) VALUES (%1, :P1, :P2)").arg(key),
                        QStringLiteral("^")});
        EXPECT_EQ(column(QStringLiteral("SELECT S1 FROM T WHERE PRKEY=%1").arg(key)),
                  QStringList{QString::fromUtf8(c.s1)})
            << c.params;
        EXPECT_EQ(column(QStringLiteral("SELECT S2 FROM T WHERE PRKEY=%1").arg(key)),
                  QStringList{QString::fromUtf8(c.s2)})
            << c.params;
    }
    // More values than the statement has parameters is an error, not a silent loss.
    failure(L({"ExecSqlParams(a,b,c,)", "INSERT INTO T (PRKEY, S1) VALUES (9, :P1)", "^"}));
    // Parsing is off again afterwards.
    runner.execute(
        L({"ExecSql()",
           "EXECUTE BLOCK AS DECLARE VARIABLE C INTEGER; BEGIN SELECT COUNT(*) FROM T INTO :C; END", "^"}));
}

// GetGenerator writes the generator's value as UTF-16 LE text with no byte order mark. So 42
// becomes the four bytes "4\0" "2\0", in a file named after the table under DirName. The table
// name "t" is matched to generator T_PRKEY_GEN.
TEST_F(RunnerTest, GeneratorFilesAreUtf16AndSetGeneratorCommits) {
    att.executeImmediate(QStringLiteral("SET GENERATOR T_PRKEY_GEN TO 42"));
    runner.execute(L({"SetDirectory(gens)", "GetGenerator(t)"}));
    // DirName holds the absolute folder under the program home, not the relative name given.
    EXPECT_EQ(runner.DirName, home.path() + QStringLiteral("/gens"));
    QFile file(home.path() + QStringLiteral("/gens/t.gen"));
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    EXPECT_EQ(file.readAll(), QByteArray("4\0"
                                         "2\0",
                                         4));
    file.close();

    ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    // "107" in the same UTF-16 LE form, six bytes, for SetGenerator to read back.
    file.write(QByteArray("1\0"
                          "0\0"
                          "7\0",
                          6));
    file.close();
    // SetGenerator commits what the script did before it; the later failure cannot undo it.
    failure(L({"ExecSql()", "INSERT INTO T (PRKEY) VALUES (1)", "^", "SetGenerator(t)", "ExecSql()",
               "INSERT INTO T (PRKEY) VALUES (2)", "^", "ExecSql()", "INSERT INTO T (PRKEY) VALUES (NULL)",
               "^"}));
    // Row 1 was committed by SetGenerator. Row 2, inserted after it, went with the failing NULL
    // insert.
    EXPECT_EQ(column(QStringLiteral("SELECT PRKEY FROM T")), QStringList{QStringLiteral("1")});
    EXPECT_EQ(column(QStringLiteral("SELECT GEN_ID(T_PRKEY_GEN,0) FROM RDB$DATABASE")), QStringList{"107"});

    ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    file.write(QByteArray("7\0"
                          "a\0",
                          4));
    file.close();
    struct Case {
        const char *command;
        const char *text;
    };
    // The generator file now holds "7a", which is not a number. Every message is compared whole. A
    // name with ".." is refused before any file is touched.
    const Case cases[] = {
        {"SetGenerator(t)", "Значение генератора для таблицы t НЕ ПРАВИЛЬНОЕ"},
        {"SetGenerator(missing)", "Файл генератора для таблицы missing НЕ НАЙДЕН"},
        {"GetGenerator(missing)", "Генератор для таблицы missing НЕ НАЙДЕН"},
        // The table's name is a file name too: nothing outside the generator folder.
        {"GetGenerator(../t)", "Недопустимое имя в запросе: ../t"},
        {"SetGenerator(../../gens/t)", "Недопустимое имя в запросе: ../../gens/t"},
    };
    for (const Case &c : cases)
        EXPECT_EQ(failure(QStringList{QString::fromUtf8(c.command)}), QString::fromUtf8(c.text)) << c.command;
}

// The trigger is created and switched off within one script. Row 1 is inserted while it is
// inactive, so its X stays NULL, and COALESCE shows it as 0. After SetActiveTriggers, row 2 gets X
// = 1 from the trigger. The lower-case "t" finds the trigger of table T.
TEST_F(RunnerTest, TriggersAreSwitchedEvenWhenCreatedByTheSameScript) {
    const auto inactive = [&] {
        return column(
            QStringLiteral("SELECT RDB$TRIGGER_INACTIVE FROM RDB$TRIGGERS WHERE RDB$TRIGGER_NAME='T_BI'"));
    };
    runner.execute(L({"ExecSql()", "CREATE TRIGGER T_BI FOR T ACTIVE BEFORE INSERT AS BEGIN NEW.X = 1; END",
                      "^", "SetInactiveTriggers(t)", "ExecSql()", "INSERT INTO T (PRKEY) VALUES (1)", "^"}));
    EXPECT_EQ(inactive(), QStringList{QStringLiteral("1")});
    runner.execute(L({"SetActiveTriggers(T)", "ExecSql()", "INSERT INTO T (PRKEY) VALUES (2)", "^"}));
    EXPECT_EQ(inactive(), QStringList{QStringLiteral("0")});
    EXPECT_EQ(column(QStringLiteral("SELECT PRKEY || '=' || COALESCE(X, 0) FROM T ORDER BY PRKEY")),
              (QStringList{"1=0", "2=1"}));
}

TEST_F(RunnerTest, IncludedFilesShareTheRunAndReportEachLevel) {
    const auto write = [&](const char *name, const QByteArray &text) {
        QFile f(home.file(QString::fromLatin1(name)));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(text);
    };
    // The included file sets a variable that its own ExecSql$ body then reads. Its row 3 and the
    // outer script's row 4 are both committed in the same run.
    write("ok.uql",
          "SetVar(FROM_INCLUDE,3)\r\nExecSql$()\r\nINSERT INTO T (PRKEY) VALUES (&FROM_INCLUDE&)\r\n^\r\n");
    const QString ok = home.file(QStringLiteral("ok.uql"));
    runner.execute(QStringList{QStringLiteral("IncludeFile(%1)").arg(ok), QStringLiteral("ExecSql()"),
                               QStringLiteral("INSERT INTO T (PRKEY) VALUES (4)"), QStringLiteral("^")});
    EXPECT_EQ(column(QStringLiteral("SELECT PRKEY FROM T ORDER BY 1")), (QStringList{"3", "4"}));

    const QString inner = home.file(QStringLiteral("inner.uql"));
    const QString outer = home.file(QStringLiteral("outer.uql"));
    // The inner file starts with a blank line, so Nope() is its element 4. The outer file's
    // IncludeFile is its element 2.
    write("inner.uql", "\r\nExecSql()\r\nINSERT INTO T (PRKEY) VALUES (5)\r\n^\r\nNope()\r\n");
    write("outer.uql", "Comment()\r\n^\r\nIncludeFile(" + inner.toUtf8() + ")\r\n");
    ui.log.clear();
    // The leading empty line puts IncludeFile at element 1, so the top level's line is not 0. The
    // messages come innermost first, one per level.
    failure(QStringList{QString(), QStringLiteral("IncludeFile(%1)").arg(outer)});
    EXPECT_EQ(ui.texts(), (QStringList{QStringLiteral("Exception in file \"%1\" at line 4").arg(inner),
                                       QStringLiteral("Exception in file \"%1\" at line 2").arg(outer),
                                       QStringLiteral("Exception at line 1")}));
    // The inner file's row 5 was rolled back, and rows 3 and 4 from the earlier run stay.
    EXPECT_EQ(column(QStringLiteral("SELECT PRKEY FROM T ORDER BY 1")), (QStringList{"3", "4"}));
    // Two entries, the length of the script given to execute. None of the included files' lines
    // are left in it.
    EXPECT_EQ(runner.StringListCodeSource.size(), 2);
}

} // namespace

namespace {

// Scripts that would recurse, read for ever, read a device or write outside the program folder
// end in one clear message, and the runner stays usable.
class HostileScriptTest : public RunnerTest {
protected:
    // EXPECT_TRUE rather than ASSERT_TRUE, because gtest's ASSERT macros only work in functions
    // that return void.
    QString write(const QString &name, const QByteArray &text) {
        const QString path = home.file(name);
        QFile f(path);
        EXPECT_TRUE(f.open(QIODevice::WriteOnly)) << path.toStdString();
        f.write(text);
        return path;
    }
    // One CR LF-ended IncludeFile line, with the path written as UTF-8.
    static QByteArray include(const QString &path) { return "IncludeFile(" + path.toUtf8() + ")\r\n"; }
};

TEST_F(HostileScriptTest, IncludeFileRefusesCyclesDevicesFoldersAndHugeFiles) {
    const QString self = home.file(QStringLiteral("self.uql"));
    // self.uql includes itself at its element 1. a.uql includes b.uql at element 0, and b.uql
    // includes a.uql back at element 1.
    write(QStringLiteral("self.uql"), "SetVar(X,1)\r\n" + include(self));
    const QString a = home.file(QStringLiteral("a.uql")), b = home.file(QStringLiteral("b.uql"));
    write(QStringLiteral("a.uql"), include(b));
    write(QStringLiteral("b.uql"), "\r\n" + include(a));
    // The same file under another name is still the same file.
    const QString alias = home.path() + QStringLiteral("/./alias.uql");
    // alias.uql includes itself by its plain path but is started through "/./". The message shows
    // both spellings, so the cycle check must compare the resolved file.
    write(QStringLiteral("alias.uql"), include(home.file(QStringLiteral("alias.uql"))));
    const QString fifo = home.file(QStringLiteral("fifo.uql"));
    // A named pipe blocks a reader until some writer opens it, so it has to be refused before it
    // is read.
    ASSERT_EQ(::mkfifo(fifo.toLocal8Bit().constData(), 0600), 0);
    QFile huge(home.file(QStringLiteral("huge.uql")));
    // One byte over kMaxScriptFileBytes; resize makes the file without writing its contents.
    ASSERT_TRUE(huge.open(QIODevice::WriteOnly) && huge.resize(kMaxScriptFileBytes + 1));
    huge.close();
    const QString tooLarge =
        QStringLiteral("Файл слишком велик: \"%1\" (не более 16777216 байт)").arg(huge.fileName());

    struct Case {
        QString included, text;
        QStringList levels; // the "Exception in file" messages, innermost first
    };
    const QString notFile = QStringLiteral("Это не обычный файл: \"%1\"");
    const Case cases[] = {
        {self,
         QStringLiteral("Файл включает сам себя: %1 → %1").arg(self),
         {QStringLiteral("Exception in file \"%1\" at line 1").arg(self)}},
        {a,
         QStringLiteral("Файл включает сам себя: %1 → %2 → %1").arg(a, b),
         {QStringLiteral("Exception in file \"%1\" at line 1").arg(b),
          QStringLiteral("Exception in file \"%1\" at line 0").arg(a)}},
        {alias,
         QStringLiteral("Файл включает сам себя: %1 → %2").arg(alias, home.file(QStringLiteral("alias.uql"))),
         {QStringLiteral("Exception in file \"%1\" at line 0").arg(alias)}},
        {QStringLiteral("/dev/zero"), notFile.arg(QStringLiteral("/dev/zero")), {}},
        {home.path(), notFile.arg(home.path()), {}},
        {fifo, notFile.arg(fifo), {}},
        {huge.fileName(), tooLarge, {}},
    };
    for (const Case &c : cases) {
        ui.log.clear();
        EXPECT_EQ(failure(QStringList{QString(), QStringLiteral("IncludeFile(%1)").arg(c.included)}), c.text)
            << c.included.toStdString();
        EXPECT_EQ(ui.texts(), c.levels + QStringList{QStringLiteral("Exception at line 1")})
            << c.included.toStdString();
        EXPECT_EQ(runner.StringListCodeSource.size(), 2);
    }
    // A script file of exactly the limit is read (zero bytes are blank lines).
    ASSERT_TRUE(huge.open(QIODevice::ReadWrite) && huge.resize(kMaxScriptFileBytes));
    huge.close();
    ui.log.clear();
    runner.execute(QStringList{QStringLiteral("IncludeFile(%1)").arg(huge.fileName())});
    EXPECT_TRUE(ui.log.empty());
    // A refused include leaves no trace: the same file may be included again and again.
    const QString insert =
        write(QStringLiteral("insert.uql"), "ExecSql$()\r\nINSERT INTO T (PRKEY) VALUES (&K&)\r\n^\r\n");
    // insert.uql is included twice in one run, with K at 1 and then 2. Both rows appear, so a
    // finished include does not count as a cycle for the next one.
    runner.execute(L({"SetVar(K,1)"}) + QStringList{QStringLiteral("IncludeFile(%1)").arg(insert)} +
                   L({"SetVar(K,2)"}) + QStringList{QStringLiteral("IncludeFile(%1)").arg(insert)});
    EXPECT_EQ(column(QStringLiteral("SELECT PRKEY FROM T ORDER BY 1")), (QStringList{"1", "2"}));
}

TEST_F(HostileScriptTest, IncludesNestSixteenLevelsDeep) {
    // f1 includes f2 ... includes fN; the last one inserts a row.
    const auto chain = [&](int n) {
        // Files are written from fN down to f1. Each one includes the next, and only fN inserts
        // the number n.
        for (int i = n; i >= 1; --i)
            write(QStringLiteral("f%1.uql").arg(i),
                  i == n ? QByteArray("ExecSql()\r\nINSERT INTO T (PRKEY) VALUES (") + QByteArray::number(n) +
                               ")\r\n^\r\n"
                         : include(home.file(QStringLiteral("f%1.uql").arg(i + 1))));
        return QStringList{QStringLiteral("IncludeFile(%1)").arg(home.file(QStringLiteral("f1.uql")))};
    };
    runner.execute(chain(ScriptRunner::kMaxIncludeDepth));
    // A chain exactly kMaxIncludeDepth long runs, and its last file inserts 16.
    EXPECT_EQ(column(QStringLiteral("SELECT PRKEY FROM T")), QStringList{QStringLiteral("16")});
    ui.log.clear();
    // One file more is refused. The message lists the chain from f1 to f17, and there is one
    // logged level per file plus the script, 17 in all. No new row is added, so T still holds only
    // the 16 from before.
    const QString message = failure(chain(ScriptRunner::kMaxIncludeDepth + 1));
    EXPECT_TRUE(
        message.startsWith(QStringLiteral("Слишком глубокое включение файлов (не более 16 уровней): %1 → ")
                               .arg(home.file(QStringLiteral("f1.uql")))))
        << message.toStdString();
    EXPECT_TRUE(message.endsWith(home.file(QStringLiteral("f17.uql")))) << message.toStdString();
    EXPECT_EQ(ui.log.size(), 17u); // sixteen files and the script
    EXPECT_EQ(column(QStringLiteral("SELECT PRKEY FROM T")), QStringList{QStringLiteral("16")});
}

TEST_F(HostileScriptTest, SetDirectoryStaysInsideTheProgramFolder) {
    QTemporaryDir outside;
    ASSERT_TRUE(outside.isValid());
    ASSERT_TRUE(QFile::link(outside.path(), home.file(QStringLiteral("out"))));
    ASSERT_TRUE(QDir(home.path()).mkdir(QStringLiteral("real")));
    ASSERT_TRUE(QFile::link(home.file(QStringLiteral("real")), home.file(QStringLiteral("in"))));
    const QString refused = QStringLiteral("Папка должна быть внутри папки программы: ");
    // The sibling's path starts with the home path's own text, so a plain string-prefix check
    // would take it for a folder inside home.
    const QString beside = QFileInfo(home.path()).fileName() + QStringLiteral("-beside");
    // The refused names cover "..", a relative escape, an escape after a real subfolder, absolute
    // paths outside home, and a link inside home that points outside. Each is tried with both
    // SetDirectory and Dir.
    for (const QString &folder :
         {QStringLiteral(".."), QStringLiteral("../") + beside, QStringLiteral("gens/../../") + beside,
          outside.path() + QStringLiteral("/x"), QStringLiteral("/etc"), QStringLiteral("out"),
          QStringLiteral("out/x")}) {
        for (const char *command : {"SetDirectory", "Dir"})
            EXPECT_EQ(failure(QStringList{QStringLiteral("%1(%2)").arg(QLatin1String(command), folder)}),
                      refused + folder)
                << command << " " << folder.toStdString();
    }
    // Nothing was created through the link or beside the home, and DirName kept its empty value
    // after every refusal.
    EXPECT_TRUE(QDir(outside.path()).entryList(QDir::NoDotAndDotDot | QDir::AllEntries).isEmpty());
    EXPECT_FALSE(QFileInfo::exists(home.file(QStringLiteral("../") + beside)));
    EXPECT_TRUE(runner.DirName.isEmpty());

    struct Case {
        QString folder, made;
    };
    // "in" is a link to "real", so "in/gens" is made as real/gens. An empty name selects the home
    // itself.
    const Case accepted[] = {
        {QStringLiteral("gens"), QStringLiteral("gens")},
        {QStringLiteral("in/gens"), QStringLiteral("real/gens")}, // a link that stays inside
        {QString(), QString()},
    };
    for (const Case &c : accepted) {
        runner.execute(QStringList{QStringLiteral("SetDirectory(%1)").arg(c.folder)});
        // DirName keeps the folder as it was written, "in/gens" for the link. An empty name gives
        // the home path with a trailing '/'.
        EXPECT_EQ(runner.DirName, home.path() + QLatin1Char('/') + c.folder);
        EXPECT_TRUE(QFileInfo(home.file(c.made)).isDir()) << c.folder.toStdString();
    }
}

} // namespace
