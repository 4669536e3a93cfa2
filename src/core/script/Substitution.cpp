/*
 * Expands placeholders in script statement text and keeps the table of named script variables.
 * substituteScriptText runs the slot pass first and the variable pass second. Each pass rewrites
 * its own copy of the text and resumes searching where the last replacement began. As a result,
 * text brought in by a slot value is searched again only by the variable pass. Failures are thrown
 * rather than returned, so a caller never receives half-expanded text.
 */
#include "script/Substitution.h"

#include "util/Errors.h"
#include "util/SysUtPlus.h"

namespace kelbra {

namespace {
// A value that names itself, directly or through others, would be expanded for ever.
constexpr int MaxVariableReplacements = 10000;
} // namespace

int scriptSlotIndex(const QString &text) {
    // Out-of-range numbers are rejected here, so substituteSlots can index Values without any
    // further check. For example, "99" gives 99, while "100" or "-1" throws.
    const int n = strToInt(text);
    if (n < 0 || n >= ScriptSlotCount)
        throw KelbraError(QStringLiteral("Номер ячейки %1 вне диапазона от 0 до %2")
                              .arg(QString::number(n), QString::number(ScriptSlotCount - 1)));
    return n;
}

QString substituteSlots(const QString &text, const ScriptSlots &Values) {
    QString out = text;
    // A slot's value holds no "$", so each round removes one and the loop ends.
    for (qsizetype at = out.indexOf(u'$'); at >= 0; at = out.indexOf(u'$', at)) {
        qsizetype end = at + 1;
        // Takes the longest run of digits after "$". In "$12x" the slot is 12 and the "x" is left
        // as it is.
        while (end < out.size() && out[end] >= u'0' && out[end] <= u'9')
            ++end;
        const int slot = scriptSlotIndex(out.mid(at + 1, end - at - 1));
        out.replace(at, end - at, QString::number(Values[slot]));
    }
    return out;
}

QString substituteVariables(const QString &text, const SqlExecVars &vars) {
    QString out = text;
    int replacements = 0;
    // Nothing before the first "&" ever changes, so searching again from it is the same as
    // searching from the start.
    for (qsizetype at = out.indexOf(u'&'); at >= 0; at = out.indexOf(u'&', at)) {
        const qsizetype close = out.indexOf(u'&', at + 1);
        if (close < 0)
            throw KelbraError(QStringLiteral("Неправильное использование символа '&'"));
        const QString name = out.mid(at + 1, close - at - 1);
        const auto var =
            std::find_if(vars.begin(), vars.end(), [&](const SqlExecVar &v) { return v.name == name; });
        if (var == vars.end())
            throw KelbraError(QStringLiteral("Переменная %1 не найдена !!!").arg(name));
        // The count covers every replacement in the whole text, not one name. A long but finite
        // chain of variables therefore also stops here after 10000 replacements.
        if (++replacements > MaxVariableReplacements)
            throw KelbraError(QStringLiteral("Переменная %1 ссылается сама на себя").arg(name));
        // Example: with X = "1&Y&" and Y = "2", the text "a&X&b" becomes "a1&Y&b" and then "a12b".
        // An empty value simply removes the "&NAME&".
        out.replace(at, close - at + 1, var->value);
    }
    return out;
}

QString substituteScriptText(const QString &text, const ScriptSlots &Values, const SqlExecVars &vars) {
    return substituteVariables(substituteSlots(text, Values), vars);
}

void setScriptVar(SqlExecVars &vars, const QString &name, const QString &value, int menuCode) {
    // The comparison ignores case, so "menucode" and "MenuCode" also become the menu code as
    // decimal text.
    const QString v = value.toUpper() == QLatin1String("MENUCODE") ? QString::number(menuCode) : value;
    for (SqlExecVar &var : vars) {
        if (var.name == name) {
            var.value = v;
            return;
        }
    }
    // The limit is checked only when appending a new variable. Giving an existing name a new value
    // never throws.
    if (int(vars.size()) >= MaxScriptVariables)
        throw KelbraError(QStringLiteral("Кол-во переменных превысило 255 !!!"));
    vars.push_back({name, v});
}

} // namespace kelbra
