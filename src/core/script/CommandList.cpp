/*
 * Runs a line of script commands written as name(params) through registered handlers. executeLine
 * splits the line after each ")" and passes each command, reduced to Windows-1251 characters and
 * the length limit, to executeCommand. executeCommand looks the name up, ignoring case unless the
 * list was made case-sensitive, and calls the handler with the text between the brackets. Handlers
 * read their parameters with getParamStr, which splits them on commas and decodes "\code\" escapes
 * through paramToStr. strToParam writes ")", "," and "\" as such escapes, so an escaped value
 * passes the splitting intact.
 */
#include "script/CommandList.h"

#include "util/Cp1251.h"
#include "util/SysUtPlus.h"

namespace kelbra {

namespace {
// The command as the single-byte text it becomes in the store's character set: every
// character outside Windows-1251 (a surrogate pair counts as one) turns into "?", and
// the text ends after MaxCommandLength characters.
QString toCommandText(QStringView text) {
    QString out;
    out.reserve(std::min<qsizetype>(text.size(), CommandList::MaxCommandLength));
    for (qsizetype i = 0; i < text.size() && out.size() < CommandList::MaxCommandLength; ++i) {
        const QChar c = text[i];
        if (c.isHighSurrogate() && i + 1 < text.size() && text[i + 1].isLowSurrogate()) {
            out += QLatin1Char('?');
            ++i;
        } else {
            out += isCp1251Char(c) ? c : QLatin1Char('?');
        }
    }
    return out;
}
} // namespace

CommandList::CommandList(bool iflgCaseSensitive) : m_caseSensitive(iflgCaseSensitive) {}

void CommandList::add(const QString &iCommandName, CommandListProc iCommandListProc) {
    // Duplicate names are kept; find returns the one added first.
    m_commands.push_back({iCommandName, std::move(iCommandListProc)});
}

const CommandsData *CommandList::find(const QString &name) const {
    const QString key = m_caseSensitive ? name : name.toUpper();
    for (const CommandsData &c : m_commands) {
        // Without case sensitivity, each stored name is upper-cased on every lookup, and the first
        // match wins.
        if ((m_caseSensitive ? c.CommandName : c.CommandName.toUpper()) == key)
            return &c;
    }
    return nullptr;
}

void CommandList::executeLine(const QString &iLine) {
    qsizetype p = 0;
    for (;;) {
        // Only spaces are skipped; any other whitespace becomes part of the command's name.
        while (p < iLine.size() && iLine[p] == u' ')
            ++p;
        if (p >= iLine.size())
            return;
        // The first ")" after p ends the command, so "A(1) B(x)" runs "A(1)" and then "B(x)". An
        // unescaped ")" inside the parameters would end the command early.
        const qsizetype close = iLine.indexOf(u')', p);
        if (close < 0)
            throw KelbraError(QStringLiteral("Bracket's not found in line \"%1\" pos %2")
                                  .arg(iLine, QString::number(p + 1)));
        executeCommand(toCommandText(QStringView(iLine).mid(p, close - p + 1)));
        p = close + 1;
    }
}

void CommandList::executeCommand(const QString &iLine) {
    const qsizetype open = iLine.indexOf(u'(');
    const qsizetype close = iLine.indexOf(u')');
    if (open < 0 || close < 0)
        throw KelbraError(QStringLiteral("Bracket's not found in line \"%1\"").arg(iLine));
    // The name is everything before "(", including any spaces in front of the bracket.
    const QString name = iLine.left(open);
    const CommandsData *command = find(name);
    if (!command)
        throw KelbraError(QStringLiteral("Command \"%1\" not found!").arg(name));
    // When ")" comes before "(", the handler gets an empty parameter text.
    command->commandListProc(close > open ? iLine.mid(open + 1, close - open - 1) : QString());
}

QString CommandList::getParamStr(int ParamNo, const QString &Params) {
    const auto notFound = [&] {
        return CommandListParseError(
            QStringLiteral("In line %1 parameter %2 not found!").arg(Params, QString::number(ParamNo)));
    };
    if (ParamNo < 1)
        throw notFound();
    qsizetype start = 0;
    // Parameters count from 1. Example: with "a,b,c" and ParamNo 2, the first comma is at 1, so
    // start becomes 2, end is 3 and the result is "b". ParamNo 4 finds no third comma and throws.
    for (int i = 1; i < ParamNo; ++i) {
        const qsizetype comma = Params.indexOf(u',', start);
        if (comma < 0)
            throw notFound();
        start = comma + 1;
    }
    qsizetype end = Params.indexOf(u',', start);
    if (end < 0)
        end = Params.size();
    // Only literal commas separate parameters, so an escaped "\44\" stays inside its value and
    // becomes "," only here.
    return paramToStr(Params.mid(start, end - start));
}

QString CommandList::paramToStr(const QString &Param) {
    QString out;
    qsizetype p = 0;
    for (;;) {
        const qsizetype left = Param.indexOf(u'\\', p);
        if (left < 0) {
            out += QStringView(Param).mid(p);
            return out;
        }
        out += QStringView(Param).mid(p, left - p);
        const qsizetype right = Param.indexOf(u'\\', left + 1);
        if (right < 0)
            throw CommandListParseError(QStringLiteral("Right \\ not found in parameter %1 !").arg(Param));
        const QString digits = Param.mid(left + 1, right - left - 1);
        const int code = strToInt(digits);
        // The code between the backslashes has to fit one UTF-16 unit, 0 to 0xFFFF: "\44\" becomes
        // ",".
        if (code < 0 || code > 0xFFFF)
            throw ConvertError(QStringLiteral("'%1' is not a valid character code").arg(digits));
        out += QChar(char16_t(code));
        p = right + 1;
    }
}

// The decimal codes 41, 44 and 92 are ")", "," and "\", which paramToStr turns back. "(" is not
// escaped, since only ")" ends a command.
QString CommandList::strToParam(const QString &Str) {
    QString out;
    out.reserve(Str.size());
    for (QChar c : Str) {
        if (c == u')')
            out += QStringLiteral("\\41\\");
        else if (c == u',')
            out += QStringLiteral("\\44\\");
        else if (c == u'\\')
            out += QStringLiteral("\\92\\");
        else
            out += c;
    }
    return out;
}

} // namespace kelbra
