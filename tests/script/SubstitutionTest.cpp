/*
 * Checks text substitution for scripts. "$n" is replaced by slot n, and "&name&" by a named
 * variable, with every failure thrown as KelbraError. Also checks slot-number parsing and
 * setScriptVar's rules for replacing, appending and limiting variables. A Script fixture holds one
 * set of slots and variables shared by the table of cases.
 */
#include "script/Substitution.h"
#include "util/Errors.h"

#include <gtest/gtest.h>

using namespace kelbra;

namespace {

// Every slot starts at zero except 3, 10 and 99. The variables cover several edge cases: a value
// that names another variable, a value holding a slot marker, an empty value, and a variable that
// names itself.
struct Script {
    Script() {
        slots.fill(0);
        slots[3] = 42;
        slots[10] = -5;
        slots[99] = 7;
        vars = {{QStringLiteral("A"), QStringLiteral("1")},
                {QStringLiteral("T"), QStringLiteral("PARTS")},
                {QStringLiteral("B"), QStringLiteral("&A&+&A&")}, // a value may name variables
                {QStringLiteral("D"), QStringLiteral("$3")},      // ... but its "$" stays
                {QStringLiteral("E"), QString()},
                {QStringLiteral("Self"), QStringLiteral("(&Self&)")}};
    }
    // Only KelbraError is turned into "error: " plus its message, so failures sit in the same
    // table as results. Any other exception escapes and fails the test.
    QString substitute(const char *text) const {
        try {
            return substituteScriptText(QString::fromUtf8(text), slots, vars);
        } catch (const KelbraError &e) {
            return QStringLiteral("error: ") + e.message();
        }
    }
    ScriptSlots slots;
    SqlExecVars vars;
};

// Slots are replaced before variables. This is why "&D&" leaves a literal "$3", while "&B&"
// expands its nested names to "1+1". Digits after "$" are read as one number, so "$03" is slot 3
// and "$3$3x" gives "4242x". An unset slot gives 0. A "$" with no digits is an error even inside a
// name such as RDB$DATABASE. So is a number that does not fit, or any "&" left without a matching
// close.
TEST(SubstitutionTest, SlotsFirstThenVariables) {
    struct Case {
        const char *text, *result;
    };
    const Case cases[] = {
        {"UPDATE T SET X=&A& WHERE Y=$4", "UPDATE T SET X=1 WHERE Y=0"},
        {"$3,$10,$03,$99,$0", "42,-5,42,7,0"},
        {"$3$3x", "4242x"},
        {"SELECT * FROM &T& WHERE K=$3", "SELECT * FROM PARTS WHERE K=42"},
        {"&B&", "1+1"},
        {"&D&", "$3"},
        {"[&E&]", "[]"},
        {"no markers", "no markers"},
        {"$100", "error: Номер ячейки 100 вне диапазона от 0 до 99"},
        {"RDB$DATABASE", "error: '' is not a valid integer value"},
        {"total $", "error: '' is not a valid integer value"},
        {"$99999999999", "error: '99999999999' is not a valid integer value"},
        {"&a&", "error: Переменная a не найдена !!!"}, // names are case-sensitive
        {"&&", "error: Переменная  не найдена !!!"},
        {"X=&A", "error: Неправильное использование символа '&'"},
        {"&A& & 1", "error: Неправильное использование символа '&'"},
        {"&Self&", "error: Переменная Self ссылается сама на себя"},
    };
    const Script s;
    for (const Case &k : cases)
        EXPECT_EQ(s.substitute(k.text), QString::fromUtf8(k.result)) << k.text;
}

// The valid range is 0 to 99. A number outside it throws KelbraError, while text that is not a
// number throws ConvertError.
TEST(SubstitutionTest, SlotNumbers) {
    EXPECT_EQ(scriptSlotIndex(QStringLiteral("0")), 0);
    EXPECT_EQ(scriptSlotIndex(QStringLiteral("99")), 99);
    EXPECT_THROW(scriptSlotIndex(QStringLiteral("-1")), KelbraError);
    EXPECT_THROW(scriptSlotIndex(QStringLiteral("100")), KelbraError);
    EXPECT_THROW(scriptSlotIndex(QStringLiteral("x")), ConvertError);
}

// Names are compared case-sensitively, so "V" and "v" are two variables. Setting an existing name
// replaces its value in place, and a new name is appended. The value "MenuCode" is stored as the
// last argument, "0" here. At 256 variables an existing name may still be replaced. A 257th name
// throws, and the list stays at 256.
TEST(SubstitutionTest, SetVarReplacesAppendsAndStopsAt256) {
    SqlExecVars vars;
    setScriptVar(vars, QStringLiteral("V"), QStringLiteral("menucode"), 0);
    setScriptVar(vars, QStringLiteral("v"), QStringLiteral("x"), 0);
    setScriptVar(vars, QStringLiteral("V"), QStringLiteral("y"), 0);
    ASSERT_EQ(vars.size(), 2u);
    EXPECT_EQ(vars[0].name, QStringLiteral("V"));
    EXPECT_EQ(vars[0].value, QStringLiteral("y"));
    EXPECT_EQ(vars[1].value, QStringLiteral("x"));
    setScriptVar(vars, QStringLiteral("M"), QStringLiteral("MenuCode"), 0);
    EXPECT_EQ(vars[2].value, QStringLiteral("0"));

    while (vars.size() < 256)
        setScriptVar(vars, QStringLiteral("N%1").arg(vars.size()), QStringLiteral("1"), 0);
    setScriptVar(vars, QStringLiteral("V"), QStringLiteral("still possible"), 0);
    try {
        setScriptVar(vars, QStringLiteral("one too many"), QStringLiteral("1"), 0);
        ADD_FAILURE() << "a 257th variable was accepted";
    } catch (const KelbraError &e) {
        EXPECT_EQ(e.message(), QStringLiteral("Кол-во переменных превысило 255 !!!"));
    }
    EXPECT_EQ(vars.size(), 256u);
}

} // namespace
