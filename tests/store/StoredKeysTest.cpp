/*
 * Pins down the exact text behind each stored key: the named constants and the key-building
 * functions of key:: are compared one by one with the literal strings kept in users' stores and
 * settings files. Composite keys are assembled the way the code assembles them; for example
 * mappingCell(2, 13) must give "EXCEL_2_13", and a grid layout key joins the form name, "|",
 * GridKey, the column name and the width suffix.
 */
#include "store/StoredKeys.h"

#include <gtest/gtest.h>

using namespace kelbra;

// Users' stores and settings files hold these texts: a rename in the code must never move them.
TEST(StoredKeys, KeepTheirText) {
    // The permission builders do not all join the same way: PermissionOrdering with 1 must give
    // "TfrmViewPrice_1", and PermissionPrices with 1 must give "TfrmViewPrice1", so the separator
    // belongs to each permission constant and not to key::permission.
    const std::pair<QString, const char *> cases[] = {
        {key::StoreVersion, "DBVersion"},
        {key::StoreCaption, "StoreCapt"},
        {key::StoreCurrency, "StoreCurrency"},
        {key::LookupDelay, "KibitzDelay"},
        {key::BackupFolder, "RezFolder"},
        {key::BackupOnExit, "ReservBackupFlag"},
        {key::BackupDaily, "YesterdayBackupFlag"},
        {key::BackupWeekly, "WeekBackupFlag"},
        {key::RetailPercent, "RetailPercent"},
        {key::UseProducer, "UseProducer"},
        {key::UseEditPrices, "UseEditPrices"},
        {key::MultiFilterDelimiter, "DelimiterMultiFilter"},
        {key::MultiFilterBlank, "DelimiterMultiFilterBlank"},
        {key::OrderExportColumnPrefix + QStringLiteral("Код"), "Zakaz.UseToExcel_Код"},
        {key::OrderAutoSave, "Zakaz.UseAutoSaveExcelCalcDoc"},
        {key::OrderAutoSaveFolder, "Zakaz.AutoSaveExcelCalcDocFolder"},
        {key::PriceSearchSorting, "TfrmViewPrice.TypeSorting"},
        {key::PriceListDate, "PDAT"},
        {key::MappingPages, "EXCEL_NUMBER_LIST"},
        {key::MappingDiscount, "EXCEL_DISCOUNT_PERCENT"},
        {key::MappingPrognosisRow, "PROGNOSIS_ROW"},
        {key::mappingCell(2, 13), "EXCEL_2_13"},
        {key::PriceSearchColumnPrefix + QStringLiteral("LNAM") + key::PriceSearchColumnWidth,
         "TfrmViewPrice.LNAM.Width"},
        {key::PriceSearchColumnPrefix + QStringLiteral("LNAM") + key::PriceSearchColumnIndex,
         "TfrmViewPrice.LNAM.Index"},
        {key::PartnersLayout + QStringLiteral("|") + key::GridKey + QStringLiteral("LNAM") +
             key::GridColumnWidth,
         "TfrmVocsSuppliers|TDBGridLNAMWidth"},
        {key::UsersLayout + QStringLiteral("|") + key::GridKey + QStringLiteral("LNAM") +
             key::GridColumnIndex,
         "TfrmVocsUsers|TDBGridLNAMIndex"},
        {key::UserRightsLayout, "TfrmVocsUsersRights"},
        {key::PriceListsLayout, "TfrmPricesBrowser"},
        {key::PriceSearchLayout, "TfrmViewPrice"},
        {key::OrdersLayout, "TfrmOperBrowserOrder"},
        {key::RequestsLayout, "TfrmOperBrowserInOrder"},
        {key::OrderEditorLayout, "TfrmOperDetailOrder"},
        {key::RequestEditorLayout, "TfrmOperDetailInOrder"},
        {key::permission(key::PermissionOrdering, 1), "TfrmViewPrice_1"},
        {key::permission(key::PermissionRequests, 7), "TfrmOperDetailInOrder7"},
        {key::permission(key::PermissionOrders, 8), "TfrmOperDetailOrder8"},
        {key::permission(key::PermissionPrices, 1), "TfrmViewPrice1"},
        {key::permission(key::PermissionPartners, 5), "TfrmVocsSuppliers5"},
        {key::permission(key::PermissionOwnerCard, 1), "TfrmVocsInsertOwner1"},
        {key::permission(key::PermissionUsers, 1), "VocsUsers1"},
        {key::permission(key::PermissionOptions, 1), "Options1"},
        {key::PermissionDenied, "N"},
        {key::PermissionGranted, "Y"},
        {key::lastUser, "Logon/LastUser"},
        {key::NoStartupDialog, "Startup/NoStartupDialog"},
        {key::ProgramVersion, "Version/CurrVersion"},
        {key::WorkstationLocale, "Workstation/Locale"},
        {key::PriceFolder, "Import/PriceFolder"},
        {key::MasterStoreFolder, "DB/MasterDBPath"},
        {key::masterAddress, "DB/MasterIP"},
        {key::masterPort, "DB/MasterPort"},
        {key::FirstStoreCaption, "DB/DatabaseCaption_0"},
        {key::LegacySysdbaPassword, "Firebird/SysdbaPassword"},
        {key::LockTimeout, "Firebird/LockTimeout"},
        {key::AdminGroup, "Security/AdminGroup"},
        {key::ExcelDisabled, "DisableExcel"},
        {key::CalcDisabled, "DisableCalc"},
        {key::OfficeProgram, "OfficeProgram"},
        {key::OfficeConnect, "OfficeConnect"},
    };
    // The literals are decoded as UTF-8, so the Cyrillic column name in "Zakaz.UseToExcel_Код"
    // compares as the same characters the code builds.
    for (const auto &[actual, stored] : cases)
        EXPECT_EQ(actual, QString::fromUtf8(stored));
}
