#pragma once
// Substitution of script values into statement text: "$N" takes numbered slot N (0..99),
// "&NAME&" takes the named variable NAME. Slots are filled by the script runner with drawn
// generator values; variables by SetVar.
#include <QString>
#include <array>
#include <vector>

namespace kelbra {

// One named script variable; names compare exactly, case included.
struct SqlExecVar {
    QString name;
    QString value;
};
using SqlExecVars = std::vector<SqlExecVar>;

inline constexpr int ScriptSlotCount = 100;
inline constexpr int MaxScriptVariables = 256;
// Numbered slots; a slot nobody stored into reads as 0.
using ScriptSlots = std::array<qint64, ScriptSlotCount>;

// The slot number written as decimal text; not a number throws ConvertError, a number
// outside 0..99 throws KelbraError.
int scriptSlotIndex(const QString &text);

// Pass 1: every "$" with the digits after it becomes the slot's value in decimal.
QString substituteSlots(const QString &text, const ScriptSlots &Values);
// Pass 2: every "&NAME&" becomes the variable's value; the text is searched again from its
// start after each replacement, so a value may itself name variables.
QString substituteVariables(const QString &text, const SqlExecVars &vars);
// Both passes, slots first: a "$" that comes in with a variable's value stays as it is.
QString substituteScriptText(const QString &text, const ScriptSlots &Values, const SqlExecVars &vars);

// SetVar: the value "MENUCODE" (any case) stands for `menuCode`; an existing variable of that
// name gets the new value, otherwise one is appended, at most MaxScriptVariables of them.
void setScriptVar(SqlExecVars &vars, const QString &name, const QString &value, int menuCode);

} // namespace kelbra
