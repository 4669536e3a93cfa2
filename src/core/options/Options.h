#pragma once
// The named store and user options, read and written through the parameter strings of the store
// (store/StoreOptions.h). Never cached: every call reads the database. The options panes forward
// to these accessors, so code without windows reaches the same values.
#include "store/StoreOptions.h"
#include "util/Currency.h"

#include <QList>
#include <QPair>
#include <QString>
#include <QStringList>
#include <functional>
#include <optional>

namespace kelbra {

class StoreSession;

namespace options {
QString getStoreCapt(StoreSession &ds); // the caption the store is registered under
QString getStoreCurrency(StoreSession &ds);
int getLookupDelay(StoreSession &ds);
QString getRezFolder(StoreSession &ds);
} // namespace options

namespace priceOptions {
// The export columns of an order, in their fixed order.
const QStringList &orderExportFields();

Currency getRetailPercent(StoreSession &ds);
void setRetailPercent(StoreSession &ds, Currency iPercent);
bool getUseProducer(StoreSession &ds);
bool getUseEditPrices(StoreSession &ds);
bool getUseAutoSaveExcelCalcDoc(StoreSession &ds);
QString getDelimiterMultiFilter(StoreSession &ds);
// Whether a blank separates the name filter's words too (off: blanks are part of a word).
bool getBlankSeparatesWords(StoreSession &ds);
bool getUseOrderFieldsToExcel(StoreSession &ds, const QString &FieldName);
QString getAutoSaveExcelCalcDocFolder(StoreSession &ds);
} // namespace priceOptions

} // namespace kelbra
