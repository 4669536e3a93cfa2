#include "documents/DocumentPartners.h"

#include "db/Query.h"
#include "store/StoreSession.h"

namespace kelbra {

QVector<LookupCandidate> loadDocumentPartners(StoreSession &ds) {
    QVector<LookupCandidate> list;
    db::ReadTransaction tr(ds.dbMain());
    db::Query q(ds.dbMain(), tr);
    q.setSql(QStringList{QStringLiteral("SELECT V.PRKEY, V.LNAM FROM PARTS V"),
                         QStringLiteral("WHERE (NOT V.LNAM LIKE '?%')"), QStringLiteral("ORDER BY V.LNAM")});
    q.open();
    while (!q.eof()) {
        list.push_back({q.asInteger(QStringLiteral("PRKEY")), q.asString(QStringLiteral("LNAM")).left(255)});
        q.next();
    }
    q.close();
    return list;
}

} // namespace kelbra
