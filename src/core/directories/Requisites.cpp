/*
 * Maps each of the six requisite keys to its Requisites member through a static table of member
 * pointers. isEmpty, fromParams and toParams all walk this one list, so a new requisite needs only
 * a new table entry.
 */
#include "directories/Requisites.h"

#include "store/StoredKeys.h"
#include "util/ParamString.h"

#include <vector>

namespace kelbra {

namespace {

struct RequisiteKey {
    const QString &key;
    QString Requisites::*field;
};
const std::vector<RequisiteKey> &requisiteKeys() {
    static const std::vector<RequisiteKey> keys{
        {key::PartnerInn, &Requisites::inn},         {key::PartnerKpp, &Requisites::kpp},
        {key::PartnerOgrn, &Requisites::ogrn},       {key::PartnerBik, &Requisites::bik},
        {key::PartnerAccount, &Requisites::account}, {key::PartnerCorrAccount, &Requisites::corrAccount}};
    return keys;
}

} // namespace

bool Requisites::isEmpty() const {
    for (const RequisiteKey &k : requisiteKeys())
        if (!(this->*k.field).isEmpty())
            return false;
    return true;
}

Requisites Requisites::fromParams(const QString &params) {
    Requisites r;
    for (const RequisiteKey &k : requisiteKeys())
        r.*k.field = getParamValue(params, k.key).trimmed();
    return r;
}

QString Requisites::toParams(const QString &params) const {
    QString s = params;
    for (const RequisiteKey &k : requisiteKeys())
        s = setParamValue(s, k.key, (this->*k.field).trimmed());
    return s;
}

} // namespace kelbra
