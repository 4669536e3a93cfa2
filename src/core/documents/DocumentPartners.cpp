#include "documents/DocumentPartners.h"

#include "db/Query.h"
#include "store/StoreSession.h"

namespace kelbra {

QVector<LookupCandidate> loadDocumentPartners(StoreSession &ds) {
    QVector<LookupCandidate> list;
    db::ReadTransaction tr(ds.dbMain());
    db::Query q(ds.dbMain(), tr);
    q.setSql(QStringList{QStringLiteral("SELECT V.PRKEY, V.LNAM, V.ETC FROM PARTS V"),
                         // Not the owner's own firm (PARTS 0, type 3): no document is made out to it.
                         QStringLiteral("WHERE (NOT V.LNAM LIKE '?%') AND V.PRKEY <> 0 AND V.TYP <> 3"),
                         QStringLiteral("ORDER BY V.LNAM")});
    q.open();
    while (!q.eof()) {
        // A request is made out to a buyer; a supplier-only partner is not offered.
        if (!partnerServes(partnerKindFromParams(q.asString(QStringLiteral("ETC"))), PartnerRole::Buyer)) {
            q.next();
            continue;
        }
        list.push_back({q.asInteger(QStringLiteral("PRKEY")), q.asString(QStringLiteral("LNAM")).left(255)});
        q.next();
    }
    q.close();
    return list;
}

} // namespace kelbra
