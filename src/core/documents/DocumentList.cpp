/*
 * Holds the list of documents of one kind for a period and, optionally, one partner, read through
 * a read-only transaction opened with the object. refresh rebuilds and reopens the query and keeps
 * the cursor on a document; totals counts the loaded rows and sums their purchase and sales
 * columns.
 */
#include "documents/DocumentList.h"

#include "store/StoreSession.h"

namespace kelbra {

// m_list is given m_tr, so m_tr must be declared before m_list to be constructed first.
DocumentList::DocumentList(StoreSession &ds, DocKind kind)
    : m_ds(ds), m_kind(kind), m_tr(ds.dbMain(), db::TransactionOptions::readOnly()),
      m_list(ds.dbMain(), m_tr) {}

DocumentList::~DocumentList() = default;

void DocumentList::refresh(int key) {
    // Key 0 means keep the current row: its key is taken before reopening, when the list is open
    // and on a record.
    if (key == 0 && m_list.active() && m_list.recNo() >= 0)
        key = m_list.asInteger(QStringLiteral("PRKEY"));
    QStringList sql{QStringLiteral("SELECT O.*,P.LNAM FROM OPER O, PARTS P"),
                    QStringLiteral("WHERE O.LPART=P.PRKEY and O.TYP=:ITYP"),
                    QStringLiteral("and O.DAT1 BETWEEN :SDAT and :EDAT")};
    // m_partner -1 means every partner; any other value filters to that partner.
    if (m_partner != -1)
        sql << QStringLiteral("and O.LPART=:LPART");
    sql << QStringLiteral("ORDER BY DAT1 DESC, P.LNAM");
    m_list.setSelectSql(sql.join(QLatin1Char('\n')));
    m_list.setParam(QStringLiteral("ITYP"), int(m_kind));
    m_list.setParam(QStringLiteral("SDAT"), m_period.SDAT);
    m_list.setParam(QStringLiteral("EDAT"), m_period.EDAT);
    m_list.setParam(QStringLiteral("LPART"), m_partner);
    m_list.open();
    // After reopening, the cursor moves back to that document if the list still holds it.
    if (key != 0)
        m_list.locate(QStringLiteral("PRKEY"), key);
}

// A null SUM1 or SUM2 counts as zero; count equals the number of loaded rows.
DocumentTotals DocumentList::totals() const {
    DocumentTotals t;
    const int s1 = m_list.fieldIndex(QStringLiteral("SUM1"));
    const int s2 = m_list.fieldIndex(QStringLiteral("SUM2"));
    for (int r = 0; r < m_list.recordCount(); ++r) {
        ++t.count;
        const auto add = [&](int f, Currency &to) {
            to += currencyOf(m_list.value(r, f)).value_or(Currency());
        };
        add(s1, t.purchase);
        add(s2, t.sales);
    }
    return t;
}

} // namespace kelbra
