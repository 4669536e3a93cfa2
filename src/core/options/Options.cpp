/*
 * Reads named store options through readStoreOption and boolOption and substitutes a fixed default
 * when the stored text is empty or does not parse; only the retail percent is written back. No
 * value is kept between calls, so each getter reflects whatever another writer last stored.
 */
#include "options/Options.h"

#include "db/DbError.h"
#include "db/Query.h"
#include "store/StoreSession.h"
#include "store/StoredKeys.h"
#include "util/AppPaths.h"
#include "util/Errors.h"
#include "util/ParamString.h"
#include "util/Workstation.h"

#include <QElapsedTimer>
#include <QThread>

namespace kelbra {

namespace options {

QString getStoreCapt(StoreSession &ds) {
    return ds.DataBaseCaption;
}

QString getStoreCurrency(StoreSession &ds) {
    const QString v = readStoreOption(ds, key::StoreCurrency);
    return v.isEmpty() ? QStringLiteral("грн.") : v;
}

int getLookupDelay(StoreSession &ds) {
    bool ok = false;
    // Blanks are trimmed first, so " 300 " gives 300; empty or non-numeric text leaves ok false
    // and yields 500 (a stored negative number passes through).
    const int v = readStoreOption(ds, key::LookupDelay).trimmed().toInt(&ok);
    return ok ? v : 500;
}

QString getRezFolder(StoreSession &ds) {
    return readStoreOption(ds, key::BackupFolder);
}

} // namespace options

namespace priceOptions {

const QStringList &orderExportFields() {
    // A function-local static, built once and returned by reference, so callers share one list
    // whose order is the column order.
    static const QStringList fields{
        QStringLiteral("№ - номер по порядку"), QStringLiteral("Код"),
        QStringLiteral("Наименование товара"),  QStringLiteral("Е.и."),
        QStringLiteral("Производитель"),        QStringLiteral("Количество"),
        QStringLiteral("Цена отпускная"),       QStringLiteral("Сумма"),
        QStringLiteral("Срок годности"),
    };
    return fields;
}

Currency getRetailPercent(StoreSession &ds) {
    if (auto v = parseCurrency(options::readStoreOption(ds, key::RetailPercent)))
        return *v;
    // Reached when the stored text is missing or not a valid amount: 40 percent.
    return Currency::fromInt(40);
}

void setRetailPercent(StoreSession &ds, Currency iPercent) {
    // The workstation's general number format: no trailing zeros, its decimal separator.
    QString text = iPercent.toPlainString();
    // Written with the workstation's separator, e.g. 12.5 is stored as "12,5" where that separator
    // is a comma.
    text.replace(QLatin1Char('.'), Workstation::current().decimalSeparator());
    options::writeStoreOption(ds, key::RetailPercent, text);
}

bool getUseProducer(StoreSession &ds) {
    return options::boolOption(ds, key::UseProducer, false);
}
bool getUseEditPrices(StoreSession &ds) {
    return options::boolOption(ds, key::UseEditPrices, false);
}
bool getUseAutoSaveExcelCalcDoc(StoreSession &ds) {
    return options::boolOption(ds, key::OrderAutoSave, false);
}

QString getDelimiterMultiFilter(StoreSession &ds) {
    const QString v = options::readStoreOption(ds, key::MultiFilterDelimiter);
    return v.isEmpty() ? QStringLiteral("+") : v;
}

bool getBlankSeparatesWords(StoreSession &ds) {
    return options::boolOption(ds, key::MultiFilterBlank, false);
}

bool getUseOrderFieldsToExcel(StoreSession &ds, const QString &FieldName) {
    // Compared with the exact text of the expiry entry in orderExportFields: that column defaults
    // off, every other on; the stored key is the prefix plus the field name.
    const bool def = FieldName != QStringLiteral("Срок годности");
    return options::boolOption(ds, key::OrderExportColumnPrefix + FieldName, def);
}

QString getAutoSaveExcelCalcDocFolder(StoreSession &ds) {
    const QString v = options::readStoreOption(ds, key::OrderAutoSaveFolder);
    // Default is the program folder (which ends in a slash) plus "Export".
    return v.isEmpty() ? AppPaths::programFolderSlash() + QStringLiteral("Export") : v;
}

} // namespace priceOptions

} // namespace kelbra
