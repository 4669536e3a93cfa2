#pragma once
// The command interpreter of the scripts: a line holds commands `name(parameters)` one after
// another; each name is looked up among the registered commands and its handler gets the raw
// parameter text. Knows nothing about databases; the script runner registers the commands.
#include "util/Errors.h"

#include <QString>
#include <functional>
#include <vector>

namespace kelbra {

// Failures of reading a parameter: a missing parameter or an unclosed escape.
class CommandListParseError : public KelbraError {
public:
    using KelbraError::KelbraError;
};

using CommandListProc = std::function<void(const QString &Params)>;

struct CommandsData {
    QString CommandName;
    CommandListProc commandListProc;
};

class CommandList {
public:
    // Commands of a command text are at most this long; the rest is cut off.
    static constexpr int MaxCommandLength = 255;

    explicit CommandList(bool iflgCaseSensitive = false);

    void add(const QString &iCommandName, CommandListProc iCommandListProc);

    // Runs every command of a command line. Before each command only U+0020 blanks are skipped;
    // a command reaches to its first ")". Its text is cut after 255 characters and characters
    // that Windows-1251 cannot hold become "?" before it runs.
    void executeLine(const QString &iLine);
    // Runs one command text "Name(parameters)". The name is everything before the first "(",
    // blanks included; the first registered command of that name wins.
    void executeCommand(const QString &iLine);

    // Parameter `ParamNo` (from 1) of a parameter text: parameters are separated by ","
    // and nothing is trimmed; the value comes back decoded by paramToStr.
    static QString getParamStr(int ParamNo, const QString &Params);
    // Decodes "\<decimal UTF-16 code>\" escapes.
    static QString paramToStr(const QString &Param);
    // Encodes ")", "," and "\" as "\41\", "\44\" and "\92\", so that any text is one parameter.
    static QString strToParam(const QString &Str);

    const std::vector<CommandsData> &lstCommands() const { return m_commands; }
    bool flgCaseSensitive() const { return m_caseSensitive; }

private:
    const CommandsData *find(const QString &name) const;

    std::vector<CommandsData> m_commands;
    bool m_caseSensitive;
};

} // namespace kelbra
