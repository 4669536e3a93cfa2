#pragma once
// Script text as lines, and the line rules the runner shares: blank lines, and bodies closed
// by a line holding only "^".
#include <QByteArray>
#include <QString>
#include <QStringList>

namespace kelbra {

// Script bytes as lines: Windows-1251 unless a UTF-8 or UTF-16 byte-order mark opens them.
// CR LF, CR and LF each end a line; a line end at the very end adds no empty line.
QStringList loadScriptText(const QByteArray &bytes);
// The same from a file; a file that cannot be read throws KelbraError. Only a regular file of at
// most kMaxScriptFileBytes is read: a device such as /dev/zero never ends, a pipe may block for
// ever, and a script of more megabytes than that is no script but a mistake.
inline constexpr qint64 kMaxScriptFileBytes = 16 * 1024 * 1024;
QStringList loadScriptFile(const QString &path);

// The line without blanks, tabs and other control characters at either end.
QString stripScriptLine(const QString &line);
bool isBlankScriptLine(const QString &line);

struct ScriptBody {
    QStringList lines; // verbatim, blank lines included
    int caretLine;     // index of the closing "^" line; the line count when there is none
    bool closed;       // false when the body ran to the end of the script
};

// The body of the command on line `commandLine`: the lines after it up to, not including, the
// first line whose stripped text is exactly "^".
ScriptBody readBody(const QStringList &lines, int commandLine);

} // namespace kelbra
