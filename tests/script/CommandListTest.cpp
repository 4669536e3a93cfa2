/*
 * Tests CommandList, which parses a script line into calls of registered commands with their
 * bracketed parameters. It also tests the helpers that split parameters at commas and encode or
 * decode backslash character escapes. A Recorder registers a few names whose handlers only log
 * what they receive, so each case compares the logged calls, plus any thrown error text, with what
 * is expected. paramError sorts getParamStr's failures into parser and conversion errors by
 * exception type.
 */
#include "script/CommandList.h"

#include <QStringList>

#include <gtest/gtest.h>

using namespace kelbra;

namespace {

// An interpreter whose commands record "Name:parameter text".
struct Recorder {
    // Each handler captures its name as registered, so a call logs that spelling whatever case the
    // line used.
    explicit Recorder(bool caseSensitive = false) : commands(caseSensitive) {
        for (const char *name : {"Comment", "ExecSql", "ExecSql$", "TransactionCommit", "SetVar"}) {
            const QString n = QString::fromLatin1(name);
            commands.add(n, [this, n](const QString &params) { calls << n + u':' + params; });
        }
    }
    // Runs a line; returns the calls, and the error text after them when the line fails.
    QStringList run(const QString &line) {
        calls.clear();
        try {
            // Calls made before a failure stay in calls, so a line that fails halfway shows both
            // its calls and the error.
            commands.executeLine(line);
        } catch (const KelbraError &e) {
            calls << QStringLiteral("error: ") + e.message();
        }
        return calls;
    }
    CommandList commands;
    QStringList calls;
};

TEST(CommandListTest, LineGrammar) {
    struct Case {
        const char *line;
        QStringList result;
    };
    // Leading spaces are skipped but a tab is not, and names match without regard to case by
    // default. A space before the bracket becomes part of the name. Commands may follow each other
    // with or without blanks. The "--" is not a comment: it fails at its 1-based position, which
    // is 22 after the 19 characters of TransactionCommit() and two blanks. The first closing
    // bracket ends a call, so a nested bracket splits it. Characters outside Windows-1251 become
    // "?". An empty or blank line runs nothing.
    const Case cases[] = {
        {"ExecSql()", {"ExecSql:"}},
        {"    ExecSql()", {"ExecSql:"}},
        {"\tExecSql()", {"error: Command \"\tExecSql\" not found!"}},
        {"execsql()", {"ExecSql:"}},
        {"EXECSQL$()", {"ExecSql$:"}},
        {"ExecSql ()", {"error: Command \"ExecSql \" not found!"}},
        {"TransactionCommit()TransactionCommit()", {"TransactionCommit:", "TransactionCommit:"}},
        {"TransactionCommit() TransactionCommit()   ", {"TransactionCommit:", "TransactionCommit:"}},
        {"-- note", {"error: Bracket's not found in line \"-- note\" pos 1"}},
        {"TransactionCommit()  -- note",
         {"TransactionCommit:",
          "error: Bracket's not found in line \"TransactionCommit()  -- note\" pos 22"}},
        {"Bad() ExecSql()", {"error: Command \"Bad\" not found!"}},
        {"note)", {"error: Bracket's not found in line \"note)\""}},
        {"SetVar( A , 1 )", {"SetVar: A , 1 "}},
        {"Comment(a(b)c)", {"Comment:a(b", "error: Bracket's not found in line \"c)\""}},
        {"Comment(Привет №5 €)", {"Comment:Привет №5 €"}}, // all of it fits Windows-1251
        {"Comment(Ωx😀)", {"Comment:?x?"}},
        {"", {}},
        {"   ", {}},
    };
    Recorder r;
    for (const Case &k : cases)
        EXPECT_EQ(r.run(QString::fromUtf8(k.line)), k.result) << k.line;
}

TEST(CommandListTest, CommandsAreCutAfter255Characters) {
    Recorder r;
    // The line is 7 + 247 + 1 = 255 characters. One more x makes 256, and cutting at 255 drops the
    // closing bracket.
    const QString fits = QStringLiteral("SetVar(") + QString(247, u'x') + u')';
    ASSERT_EQ(fits.size(), 255);
    EXPECT_EQ(r.run(fits), QStringList{QStringLiteral("SetVar:") + QString(247, u'x')});

    const QString tooLong = QStringLiteral("SetVar(") + QString(248, u'x') + u')';
    EXPECT_EQ(
        r.run(tooLong),
        QStringList{QStringLiteral("error: Bracket's not found in line \"%1\"").arg(tooLong.left(255))});
    // The cut counts from the command, not from the start of the line.
    EXPECT_EQ(r.run(QStringLiteral("    TransactionCommit() ") + fits).size(), 2);
}

TEST(CommandListTest, FirstRegistrationWinsAndCaseCanBeMadeToCount) {
    Recorder r;
    // A second registration of a name already present in another case is not used; the first
    // handler still answers.
    r.commands.add(QStringLiteral("comment"), [&](const QString &) { r.calls << QStringLiteral("second"); });
    EXPECT_EQ(r.run(QStringLiteral("COMMENT(x)")), QStringList{QStringLiteral("Comment:x")});

    Recorder exact(true);
    EXPECT_EQ(exact.run(QStringLiteral("ExecSql()")), QStringList{QStringLiteral("ExecSql:")});
    EXPECT_EQ(exact.run(QStringLiteral("execsql()")),
              QStringList{QStringLiteral("error: Command \"execsql\" not found!")});
}

// Returns which kind of exception getParamStr threw, with its message, or "no error" when none was
// thrown.
QString paramError(int n, const QString &params) {
    try {
        CommandList::getParamStr(n, params);
    } catch (const CommandListParseError &e) {
        return QStringLiteral("parser: ") + e.message();
    } catch (const ConvertError &e) {
        return QStringLiteral("convert: ") + e.message();
    }
    return QStringLiteral("no error");
}

TEST(CommandListTest, ParametersAreSplitAtCommasAndDecodeEscapes) {
    struct Case {
        int n;
        const char *params, *value;
    };
    // Parameters count from 1 and keep their blanks. A trailing comma gives an empty last
    // parameter, and an empty string still has a first one. A backslash pair holds a decimal code,
    // 44 for the comma, with leading zeros allowed.
    const Case cases[] = {
        {1, "A\\44\\B", "A,B"},
        {2, "A\\44\\B,C", "C"},
        {2, "a, b ,c", " b "},
        {3, "a,b,", ""},
        {1, "", ""},
        {1, "\\1088\\\\1091\\\\1073\\.", "руб."},
        {1, "x\\41\\\\92\\", "x)\\"},
        {1, "\\0065\\", "A"},
    };
    for (const Case &k : cases)
        EXPECT_EQ(CommandList::getParamStr(k.n, QString::fromUtf8(k.params)), QString::fromUtf8(k.value))
            << k.n << " of " << k.params;

    // Splitting comes before decoding, so in A\44B,C the first parameter A\44B lacks its closing
    // backslash. Empty or non-numeric codes, and codes above 65535, throw ConvertError instead.
    EXPECT_EQ(paramError(3, QStringLiteral("a,b")),
              QStringLiteral("parser: In line a,b parameter 3 not found!"));
    EXPECT_EQ(paramError(2, QString()), QStringLiteral("parser: In line  parameter 2 not found!"));
    EXPECT_EQ(paramError(1, QStringLiteral("A\\44B,C")),
              QStringLiteral("parser: Right \\ not found in parameter A\\44B !"));
    EXPECT_EQ(paramError(1, QStringLiteral("\\x\\")),
              QStringLiteral("convert: 'x' is not a valid integer value"));
    EXPECT_EQ(paramError(1, QStringLiteral("\\\\")),
              QStringLiteral("convert: '' is not a valid integer value"));
    EXPECT_EQ(paramError(1, QStringLiteral("\\65536\\")),
              QStringLiteral("convert: '65536' is not a valid character code"));
}

TEST(CommandListTest, EncodedValuesPassThroughALineUnchanged) {
    const QString first = QStringLiteral("C:\\Прайсы\\f(1),x");
    const QString second = QStringLiteral(" a\\b, ) ");
    // strToParam writes the comma, the closing bracket and the backslash as the codes 44, 41 and
    // 92, so values holding them survive both the line parser and the parameter split.
    EXPECT_EQ(CommandList::strToParam(QStringLiteral("a,b)c\\d")), QStringLiteral("a\\44\\b\\41\\c\\92\\d"));

    CommandList commands;
    QStringList got;
    commands.add(QStringLiteral("Two"), [&](const QString &p) {
        got << CommandList::getParamStr(1, p) << CommandList::getParamStr(2, p);
    });
    commands.executeLine(
        QStringLiteral("Two(%1,%2)").arg(CommandList::strToParam(first), CommandList::strToParam(second)));
    EXPECT_EQ(got, (QStringList{first, second}));
}

} // namespace
