#include "documents/DocumentPartners.h"

#include "store/StoreSession.h"

namespace kelbra {

QVector<LookupCandidate> loadDocumentPartners(StoreSession &ds) {
    QVector<LookupCandidate> list;
    auto nq = ds.getNomadQuery();
    nq->setSql(QStringList{QStringLiteral("SELECT V.PRKEY, V.LNAM FROM PARTS V"),
                           QStringLiteral("WHERE (NOT V.LNAM LIKE '?%')"),
                           QStringLiteral("ORDER BY V.LNAM")});
    nq->open();
    while (!nq->eof()) {
        list.push_back(
            {nq->asInteger(QStringLiteral("PRKEY")), nq->asString(QStringLiteral("LNAM")).left(255)});
        nq->next();
    }
    nq->close();
    return list;
}

} // namespace kelbra
