#pragma once
// Store and user options kept in parameter strings inside the store (owner row PARTS.ETC with
// PRKEY 0; the logged-on user's USERS.ETC). Never cached: every call reads the database. The
// options panes forward to these accessors, so code without windows reaches the same values.
#include "util/Currency.h"

#include <QString>
#include <QList>
#include <QPair>
#include <QStringList>
#include <functional>
#include <optional>

namespace kelbra {

namespace db {
class Transaction;
}
class TdtmdlDataStoreProto;

// Read-modify-write of the parameter string (column ETC) of row `key` of `table` (PARTS, USERS):
// the row is locked from the read to the commit, so two workstations writing different keys of
// one string keep both. A row another workstation holds is waited for a little (about two
// seconds), then the change is refused: "... ничего не сохранено ...". With `joined` the change
// runs in that open transaction instead, which its owner commits; it is not retried then.
void ChangeParamString(TdtmdlDataStoreProto &ds, const QString &table, int key,
                       const std::function<QString(const QString &)> &change, db::Transaction *joined = nullptr);

namespace TfrmOptions {
QString ReadStoreOption(TdtmdlDataStoreProto &ds, const QString &iName);
void WriteStoreOption(TdtmdlDataStoreProto &ds, const QString &iName, const QString &iValue);
QString ReadUserOption(TdtmdlDataStoreProto &ds, const QString &iName);
void WriteUserOption(TdtmdlDataStoreProto &ds, const QString &iName, const QString &iValue);
// The whole user parameter string (entries read with GetParamValue), and several entries
// written at once: a screen with many entries reads and writes the string once.
QString ReadUserOptions(TdtmdlDataStoreProto &ds);
void WriteUserOptions(TdtmdlDataStoreProto &ds, const QList<QPair<QString, QString>> &values);

// "-1"/"0" are what we write; "True"/"False" and any non-zero number are read too.
std::optional<bool> ParseBool(const QString &text);
QString BoolText(bool b);

bool GetReservBackupFlag(TdtmdlDataStoreProto &ds);
bool GetYesterdayBackupFlag(TdtmdlDataStoreProto &ds);
bool GetWeekBackupFlag(TdtmdlDataStoreProto &ds);
QString GetStoreCapt(TdtmdlDataStoreProto &ds); // the caption the store is registered under
QString GetStoreCurrency(TdtmdlDataStoreProto &ds);
int GetKibitzDelay(TdtmdlDataStoreProto &ds);
QString GetRezFolder(TdtmdlDataStoreProto &ds);
} // namespace TfrmOptions

namespace TfrmPriceOptions {
// The export columns of an order, in their fixed order.
const QStringList &ZakazExportFields();

Currency GetRetailPercent(TdtmdlDataStoreProto &ds);
void SetRetailPercent(TdtmdlDataStoreProto &ds, Currency iPercent);
bool GetUseProducer(TdtmdlDataStoreProto &ds);
bool GetUseEditPrices(TdtmdlDataStoreProto &ds);
bool GetUseAutoSaveExcelCalcDoc(TdtmdlDataStoreProto &ds);
QString GetDelimiterMultiFilter(TdtmdlDataStoreProto &ds);
bool GetUseZakazFieldsToExcel(TdtmdlDataStoreProto &ds, const QString &FieldName);
QString GetAutoSaveExcelCalcDocFolder(TdtmdlDataStoreProto &ds);
} // namespace TfrmPriceOptions

} // namespace kelbra
