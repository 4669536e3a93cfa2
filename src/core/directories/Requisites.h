#pragma once
// The requisites a Russian office expects on its documents (ИНН, КПП, ОГРН, БИК, расчётный and
// корреспондентский счёт), kept in a partner's parameter string (PARTS.ETC; the owner's in PARTS 0
// beside the store options) under the keys of StoredKeys.h, so no column is added to the store.
// The old МФО, ОКПО and "Расчетный счет" columns stay for old data. Threading: any.
#include <QString>

namespace kelbra {

struct Requisites {
    QString inn, kpp, ogrn, bik, account, corrAccount; // empty where not filled
    bool isEmpty() const;
    // Read from / written into a parameter string, blanks around a value dropped; the other
    // entries are kept.
    static Requisites fromParams(const QString &params);
    QString toParams(const QString &params) const;
};

} // namespace kelbra
