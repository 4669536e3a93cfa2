#pragma once
// The price-list browser without its window: one row per supplier that has price rows, with the
// date of its last import and whether its prices take part in ordering, and the
// "Исключить" / "В работу" toggle. Also the partner helpers the import and the tool use.
// Threading: UI thread (or any one thread per store connection).
#include <QString>
#include <functional>
#include <vector>

namespace kelbra {

class StoreSession;

struct PriceListRow {
    int PRKEY = 0;
    QString LNAM;        // "Поставщик"
    QString ETC;         // the supplier's parameter string
    QString DisplayPDat; // "Дата прайса": PDAT of the parameter string, empty when missing
    bool Excluded = false;
    // "Для заказа": "В работе" or "Исключен".
    QString inOut() const;
    // Caption of the toggle button on this row: "В работу" when excluded, else "Исключить".
    QString toggleCaption() const;
};

// The list query and the state query, joined: suppliers with price rows, by name. A supplier
// is excluded exactly when every one of its rows has INOUT 1 (NULL sorts first).
std::vector<PriceListRow> loadPriceList(StoreSession &ds);

// The toggle: INOUT = 1 (exclude) or 0 on the supplier's rows of the stored import date, in a
// transaction of its own, committed at once. A DisplayPDat that is no date raises ConvertError
// and changes nothing.
void setSupplierInOut(StoreSession &ds, int LSupp, const QString &DisplayPDat, bool exclude);

// A new partner row (key from the PARTS generator); returns its key.
int addPartner(StoreSession &ds, const QString &name);
// An entry of the partner's parameter string (PARTS.ETC), read and written back without a lock.
QString readPartnerParam(StoreSession &ds, int key, const QString &name);
void writePartnerParam(StoreSession &ds, int key, const QString &name, const QString &value);
// The whole parameter string; a change of it fails for a partner that does not exist.
QString readPartnerParams(StoreSession &ds, int key);
// The partner's parameter string changed under a lock from the read to the commit (see
// changeParamString): entries other workstations write meanwhile are kept.
void changePartnerParams(StoreSession &ds, int key, const std::function<QString(const QString &)> &change);

} // namespace kelbra
