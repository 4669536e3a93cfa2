/*
 * Checks the helpers that turn a script into lines and find a command's body. loadScriptText
 * splits raw bytes into lines and picks the text encoding from a byte order mark, falling back to
 * Windows-1251. loadScriptFile reads a path the same way. isBlankScriptLine and stripScriptLine
 * decide which lines count as blank. readBody takes the line list and the index of a command line,
 * and returns the body lines, where it stopped, and whether a caret closed it. Most tests are
 * tables of cases, and each failure message names its input.
 */
#include "script/ScriptText.h"
#include "util/Errors.h"

#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace kelbra;

namespace {

// A CR LF pair ends one line, and so does a lone CR or a lone LF. A final line end adds no empty
// line, so "a\r\n" gives one line and "a\r\n\r\n" gives two. Empty input gives no lines. Leading
// and trailing spaces are kept, because stripping is left to the caller.
TEST(ScriptTextTest, EveryKindOfLineEndEndsALine) {
    struct Case {
        QByteArray bytes;
        QStringList lines;
    };
    const Case cases[] = {
        {"a\r\nb\rc\nd", {"a", "b", "c", "d"}},
        {"a\r\n", {"a"}},
        {"a\r\n\r\n", {"a", ""}},
        {"a\n\r", {"a", ""}}, // LF then CR are two line ends
        {"\n", {""}},
        {"", {}},
        {"  ExecSql()\r\n  SELECT 1;  \r\n^", {"  ExecSql()", "  SELECT 1;  ", "^"}},
    };
    for (const Case &k : cases)
        EXPECT_EQ(loadScriptText(k.bytes), k.lines) << k.bytes.toStdString();
}

// With no mark the bytes are read as Windows-1251. A UTF-8, UTF-16 LE or UTF-16 BE mark switches
// the decoding, and the mark is dropped from the first line. Every form must give the same three
// lines.
TEST(ScriptTextTest, Windows1251UnlessAByteOrderMarkSaysOtherwise) {
    const QString text = QStringLiteral("Comment()\nГрн. №1\n^");
    const QStringList lines = text.split(u'\n');

    const QByteArray cp1251("Comment()\r\n\xC3\xF0\xED. \xB9\x31\r\n^\r\n");
    EXPECT_EQ(loadScriptText(cp1251), lines);
    EXPECT_EQ(loadScriptText("\xEF\xBB\xBF" + text.toUtf8()), lines);

    QByteArray le("\xFF\xFE"), be("\xFE\xFF");
    // Builds the UTF-16 input by hand from each character's single code unit. Every character here
    // fits in one unit, so splitting it into a low and a high byte is enough.
    for (QChar c : text) {
        const char lo = char(c.unicode() & 0xFF), hi = char(c.unicode() >> 8);
        le += lo;
        le += hi;
        be += hi;
        be += lo;
    }
    EXPECT_EQ(loadScriptText(le), lines);
    EXPECT_EQ(loadScriptText(be), lines);
}

// A file with no mark is decoded like loadScriptText input. A path that cannot be opened throws
// KelbraError, and only the start of that message is checked.
TEST(ScriptTextTest, FilesLoadTheSameWayAndMissingOnesFail) {
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("upd.uql"));
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write("ExecSql()\r\nUPDATE PARTS SET LNAM='\xC2\xEB\xE0\xE4\xE5\xEB\xE5\xF6'\r\n^\r\n");
    f.close();
    EXPECT_EQ(loadScriptFile(path),
              (QStringList{"ExecSql()", QStringLiteral("UPDATE PARTS SET LNAM='Владелец'"), "^"}));

    try {
        loadScriptFile(dir.filePath(QStringLiteral("missing.uql")));
        ADD_FAILURE() << "a missing file loaded";
    } catch (const KelbraError &e) {
        EXPECT_TRUE(e.message().startsWith(
            QStringLiteral("Cannot open file \"%1\"").arg(dir.filePath("missing.uql"))))
            << e.what();
    }
}

// Spaces, tabs and control characters below 0x20 count as blank. A single visible character such
// as '.' makes the line non-blank. Stripping removes the same characters from both ends, including
// a trailing CR.
TEST(ScriptTextTest, BlankLinesAreStrippedOfBlanksAndControlCharacters) {
    EXPECT_TRUE(isBlankScriptLine(QString()));
    EXPECT_TRUE(isBlankScriptLine(QStringLiteral(" \t\x01\x1F ")));
    EXPECT_FALSE(isBlankScriptLine(QStringLiteral(" \t.")));
    EXPECT_EQ(stripScriptLine(QStringLiteral("\t ExecSql() \r")), QStringLiteral("ExecSql()"));
}

// The body starts on the line after commandLine. It ends at the first line that is only a caret
// after stripping. "^^" and "^ x" stay in the body, and so do blank lines. caretLine is that
// caret's index, or the list length when no caret closes the body: 3 for the three-line case and 1
// for a lone "Comment()".
TEST(ScriptTextTest, BodyRunsToTheFirstLineThatIsOnlyACaret) {
    struct Case {
        QStringList lines;
        int commandLine;
        QStringList body;
        int caretLine;
        bool closed;
    };
    const Case cases[] = {
        {{"ExecSql()", "CREATE PROCEDURE P AS", "", "  BEGIN x = :NAME; END", "  ^  ", "Comment()"},
         0,
         {"CREATE PROCEDURE P AS", "", "  BEGIN x = :NAME; END"},
         4,
         true},
        {{"ExecSql()", "^^", "\t^", "^"}, 0, {"^^"}, 2, true},
        {{"ExecSql()", "^"}, 0, {}, 1, true},
        {{"Comment()", "2.25", "^ x"}, 0, {"2.25", "^ x"}, 3, false},
        {{"Comment()"}, 0, {}, 1, false},
        {{"Comment()", "^", "ExecSql()", "SELECT 1", "^"}, 2, {"SELECT 1"}, 4, true},
    };
    for (const Case &k : cases) {
        const ScriptBody b = readBody(k.lines, k.commandLine);
        EXPECT_EQ(b.lines, k.body) << k.lines.join(u'|').toStdString();
        EXPECT_EQ(b.caretLine, k.caretLine) << k.lines.join(u'|').toStdString();
        EXPECT_EQ(b.closed, k.closed) << k.lines.join(u'|').toStdString();
    }
}

} // namespace
