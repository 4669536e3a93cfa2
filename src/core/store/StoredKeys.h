#pragma once
// Every text that is a key in stored data: the store options (PARTS 0), a supplier's price-list
// parameters (PARTS.ETC), a user's options and grid layouts (USERS.ETC), permissions
// (USERS.DATA2) and the workstation's settings file. Users' stores and settings files hold these
// texts, so none may change with a rename of the code that uses it; StoredKeysTest pins them.
#include <QString>

namespace kelbra::key {

// Store options, in PARTS 0.
inline const QString StoreVersion = QStringLiteral("DBVersion");
inline const QString StoreCaption = QStringLiteral("StoreCapt");
inline const QString StoreCurrency = QStringLiteral("StoreCurrency");
inline const QString LookupDelay = QStringLiteral("KibitzDelay");
inline const QString BackupFolder = QStringLiteral("RezFolder");
inline const QString BackupOnExit = QStringLiteral("ReservBackupFlag");
inline const QString BackupDaily = QStringLiteral("YesterdayBackupFlag");
inline const QString BackupWeekly = QStringLiteral("WeekBackupFlag");
inline const QString RetailPercent = QStringLiteral("RetailPercent");
inline const QString UseProducer = QStringLiteral("UseProducer");
inline const QString UseEditPrices = QStringLiteral("UseEditPrices");
inline const QString MultiFilterDelimiter = QStringLiteral("DelimiterMultiFilter");
// "Y" when a blank separates the words of the name filter as the separator above does.
inline const QString MultiFilterBlank = QStringLiteral("DelimiterMultiFilterBlank");
// Followed by the column's caption ("Zakaz.UseToExcel_Код").
inline const QString OrderExportColumnPrefix = QStringLiteral("Zakaz.UseToExcel_");
inline const QString OrderAutoSave = QStringLiteral("Zakaz.UseAutoSaveExcelCalcDoc");
inline const QString OrderAutoSaveFolder = QStringLiteral("Zakaz.AutoSaveExcelCalcDocFolder");
inline const QString PriceSearchSorting = QStringLiteral("TfrmViewPrice.TypeSorting");

// A supplier's price-list parameters, in its PARTS.ETC.
inline const QString PriceListDate = QStringLiteral("PDAT");
inline const QString MappingPages = QStringLiteral("EXCEL_NUMBER_LIST");
inline const QString MappingDiscount = QStringLiteral("EXCEL_DISCOUNT_PERCENT");
inline const QString MappingPrognosisRow = QStringLiteral("PROGNOSIS_ROW");
// The mapping cell of a page (from 1) and a mapping row (from 0): "EXCEL_1_3".
inline QString mappingCell(int page, int row) {
    return QStringLiteral("EXCEL_%1_%2").arg(page).arg(row);
}

// A partner's requisites, in its PARTS.ETC (the owner's in PARTS 0 beside the store options).
inline const QString PartnerInn = QStringLiteral("INN");
inline const QString PartnerKpp = QStringLiteral("KPP");
inline const QString PartnerOgrn = QStringLiteral("OGRN");
inline const QString PartnerBik = QStringLiteral("BIK");
inline const QString PartnerAccount = QStringLiteral("ACCOUNT");
inline const QString PartnerCorrAccount = QStringLiteral("CORR_ACCOUNT");
// A partner's type, in its PARTS.ETC: "SUPPLIER", "BUYER" or "BOTH"; absent (old data) is both.
inline const QString PartnerType = QStringLiteral("PTYPE");

// A user's options, in USERS.ETC: the price search grid's own column layout,
// "TfrmViewPrice." + field + ".Width" / ".Index".
inline const QString PriceSearchColumnPrefix = QStringLiteral("TfrmViewPrice.");
inline const QString PriceSearchColumnWidth = QStringLiteral(".Width");
inline const QString PriceSearchColumnIndex = QStringLiteral(".Index");

// Grid layouts, in USERS.ETC: screen key + "|" + grid key + field + "Width" / "Index". The screen
// keys are the names these screens had when layouts were first stored.
inline const QString GridKey = QStringLiteral("TDBGrid");
inline const QString GridColumnWidth = QStringLiteral("Width");
inline const QString GridColumnIndex = QStringLiteral("Index");
inline const QString PartnersLayout = QStringLiteral("TfrmVocsSuppliers");
inline const QString UsersLayout = QStringLiteral("TfrmVocsUsers");
inline const QString UserRightsLayout = QStringLiteral("TfrmVocsUsersRights");
inline const QString PriceListsLayout = QStringLiteral("TfrmPricesBrowser");
inline const QString PriceSearchLayout = QStringLiteral("TfrmViewPrice");
inline const QString OrdersLayout = QStringLiteral("TfrmOperBrowserOrder");
inline const QString RequestsLayout = QStringLiteral("TfrmOperBrowserInOrder");
inline const QString OrderEditorLayout = QStringLiteral("TfrmOperDetailOrder");
inline const QString RequestEditorLayout = QStringLiteral("TfrmOperDetailInOrder");

// Permissions, in USERS.DATA2: a group key followed by the action's code ("TfrmViewPrice1").
inline const QString PermissionOrdering = QStringLiteral("TfrmViewPrice_");
inline const QString PermissionRequests = QStringLiteral("TfrmOperDetailInOrder");
inline const QString PermissionOrders = QStringLiteral("TfrmOperDetailOrder");
inline const QString PermissionPrices = QStringLiteral("TfrmViewPrice");
inline const QString PermissionPartners = QStringLiteral("TfrmVocsSuppliers");
inline const QString PermissionOwnerCard = QStringLiteral("TfrmVocsInsertOwner");
inline const QString PermissionUsers = QStringLiteral("VocsUsers");
inline const QString PermissionOptions = QStringLiteral("Options");
inline QString permission(const QString &group, int code) {
    return group + QString::number(code);
}
inline const QString PermissionDenied = QStringLiteral("N");
inline const QString PermissionGranted = QStringLiteral("Y");

// The workstation's settings file.
inline const QString lastUser = QStringLiteral("Logon/LastUser");
inline const QString NoStartupDialog = QStringLiteral("Startup/NoStartupDialog");
inline const QString ProgramVersion = QStringLiteral("Version/CurrVersion");
inline const QString WorkstationLocale = QStringLiteral("Workstation/Locale");
inline const QString PriceFolder = QStringLiteral("Import/PriceFolder");
// The print dialog's last choice: a printer's name, or "PDF" for "PDF файл…"; the folder of the
// last PDF written from it.
inline const QString PrintPrinter = QStringLiteral("Print/Printer");
inline const QString PrintPdfFolder = QStringLiteral("Print/PdfFolder");
inline const QString MasterStoreFolder = QStringLiteral("DB/MasterDBPath");
inline const QString masterAddress = QStringLiteral("DB/MasterIP");
inline const QString masterPort = QStringLiteral("DB/MasterPort");
inline const QString FirstStoreCaption = QStringLiteral("DB/DatabaseCaption_0");
// The server's own administrator password as older Masters and Clients kept it: still used when
// set, never written by the program.
inline const QString LegacySysdbaPassword = QStringLiteral("Firebird/SysdbaPassword");
// The Kelbra administrator's server login on a set-up Master, and the file (0600) holding its
// password.
inline const QString ServerAdminUser = QStringLiteral("Firebird/AdminUser");
inline const QString ServerAdminPasswordFile = QStringLiteral("Firebird/AdminPasswordFile");
// The server login last used on this Client.
inline const QString LastServerUser = QStringLiteral("Logon/ServerUser");
inline const QString LockTimeout = QStringLiteral("Firebird/LockTimeout");
inline const QString AdminGroup = QStringLiteral("Security/AdminGroup");
inline const QString ExcelDisabled = QStringLiteral("DisableExcel");
inline const QString CalcDisabled = QStringLiteral("DisableCalc");
inline const QString OfficeProgram = QStringLiteral("OfficeProgram");
inline const QString OfficeConnect = QStringLiteral("OfficeConnect");

} // namespace kelbra::key
