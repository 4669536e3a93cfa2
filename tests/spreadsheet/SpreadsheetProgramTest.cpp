// The program choice, with the real drivers switched on and off through the settings file.
#include "SheetFixtures.h"
#include "TestSupport.h"

#include "spreadsheet/SpreadsheetProgram.h"
#include "util/AppPaths.h"
#include "util/Interaction.h"

#include <QSettings>
#include <gtest/gtest.h>

using namespace kelbra;
using namespace kelbra::test;

namespace {

// endOfficeAfterTests runs once during static initialization, before any test. The comma
// expression lets the call sit in a namespace-scope initializer.
const bool officeEnds = (endOfficeAfterTests(), true);

// Each test gets its own TempHome and ScriptedInteraction, and both program pointers start empty.
class ProgramChoice : public ::testing::Test {
protected:
    // The settings hold the opposite of each argument. For example, installed(false, true) writes
    // DisableExcel=true and DisableCalc=false.
    void installed(bool excel, bool calc) {
        QSettings ini(AppPaths::settingsFile(), QSettings::IniFormat);
        ini.setValue(QStringLiteral("Spreadsheet/DisableExcel"), !excel);
        ini.setValue(QStringLiteral("Spreadsheet/DisableCalc"), !calc);
    }
    // Both members are handed to the selection, which creates or drops them. Tests read the
    // outcome from the pointers and from ui.log.
    bool select(const QString &question = importProgramQuestion()) {
        return selectSpreadsheetProgram(ui, nullptr, question, MicrosoftExcel, OpenOfficeCalc);
    }

    TempHome home;
    ScriptedInteraction ui;
    std::unique_ptr<BuiltInSpreadsheet> MicrosoftExcel;
    std::unique_ptr<CalcSpreadsheet> OpenOfficeCalc;
};

TEST_F(ProgramChoice, NeitherProgramWarnsAndRefuses) {
    installed(false, false);
    EXPECT_FALSE(select());
    // With both disabled, exactly one warning is logged and no program object is created.
    ASSERT_EQ(ui.log.size(), 1u);
    EXPECT_EQ(ui.log[0].kind, QStringLiteral("message"));
    EXPECT_EQ(ui.log[0].caption, Interaction::applicationTitle());
    EXPECT_EQ(ui.log[0].icon, MsgIcon::Warning);
    EXPECT_EQ(ui.log[0].text, QStringLiteral("Операция невозможна: недоступны ни встроенный модуль (xlsx, "
                                             "xls, ods, csv), ни LibreOffice Calc."));
    EXPECT_FALSE(MicrosoftExcel);
    EXPECT_FALSE(OpenOfficeCalc);
}

TEST_F(ProgramChoice, OneInstalledProgramIsUsedWithoutAQuestion) {
    installed(false, true);
    EXPECT_TRUE(select());
    EXPECT_TRUE(ui.log.empty());
    EXPECT_FALSE(MicrosoftExcel);
    ASSERT_TRUE(OpenOfficeCalc);
    EXPECT_TRUE(OpenOfficeCalc->progLoaded());

    // Reset before changing the settings, so the second call does not start with the Calc object
    // from the first.
    OpenOfficeCalc.reset();
    installed(true, false);
    EXPECT_TRUE(select());
    EXPECT_TRUE(ui.log.empty());
    EXPECT_TRUE(MicrosoftExcel);
    EXPECT_FALSE(OpenOfficeCalc);
}

TEST_F(ProgramChoice, CancellingTheQuestionKeepsBothAndShowsNothingElse) {
    installed(true, true);
    // With both enabled a question is asked. Nothing is queued in ui.items, and the call returns
    // false.
    EXPECT_FALSE(select(exportProgramQuestion()));
    ASSERT_EQ(ui.log.size(), 1u);
    EXPECT_EQ(ui.log[0].kind, QStringLiteral("item"));
    EXPECT_EQ(ui.log[0].text, QStringLiteral("Выберите программу для экспортирования"));
    // No Microsoft program runs here: the built-in engine is offered under its own name.
    EXPECT_EQ(ui.offeredItems, (QStringList{QStringLiteral("Встроенный модуль (xlsx, xls, ods, csv)"),
                                            QStringLiteral("LibreOffice Calc")}));
    EXPECT_TRUE(MicrosoftExcel);
    EXPECT_TRUE(OpenOfficeCalc);

    // Asked again with both still connected: they are kept, not made anew.
    BuiltInSpreadsheet *excel = MicrosoftExcel.get();
    CalcSpreadsheet *calc = OpenOfficeCalc.get();
    // Queuing -1 answers the next item question as a cancel, so both existing objects must survive
    // unchanged.
    ui.items.push_back(-1);
    EXPECT_FALSE(select());
    EXPECT_EQ(MicrosoftExcel.get(), excel);
    EXPECT_EQ(OpenOfficeCalc.get(), calc);
    EXPECT_EQ(ui.log.back().text, QStringLiteral("Выберите программу для импортирования"));
}

TEST_F(ProgramChoice, TheChosenProgramStaysAndTheOtherGoes) {
    installed(true, true);
    // Index 0 picks the first offered item, the built-in module held in MicrosoftExcel. Index 1
    // picks LibreOffice Calc.
    ui.items.push_back(0);
    EXPECT_TRUE(select());
    EXPECT_TRUE(MicrosoftExcel);
    EXPECT_FALSE(OpenOfficeCalc);

    MicrosoftExcel.reset();
    ui.items.push_back(1);
    EXPECT_TRUE(select());
    EXPECT_FALSE(MicrosoftExcel);
    EXPECT_TRUE(OpenOfficeCalc);
    // Two log entries, one question per select, since both programs stayed enabled throughout.
    EXPECT_EQ(ui.log.size(), 2u);
}

} // namespace
