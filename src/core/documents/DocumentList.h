#pragma once
// The list of a document browser: documents of one kind dated within the browse period,
// optionally of one partner, newest first, joined with their partner (a document whose partner
// row is gone is not listed), and the totals of the status bar. Every refresh reads in a short
// read-only transaction of its own, ended before it returns, so a refresh shows what was committed
// meanwhile and the shown list holds no transaction open. Threading: UI thread.
#include "db/Dataset.h"
#include "documents/BrowsePeriod.h"
#include "documents/Document.h"

namespace kelbra {

class StoreSession;

class DocumentList {
public:
    DocumentList(StoreSession &ds, DocKind kind);
    ~DocumentList();

    DocKind kind() const { return m_kind; }
    // The partner filter: a partner key, -1 for all partners ("Все фирмы").
    int partnerFilter() const { return m_partner; }
    void setPartnerFilter(int partner) { m_partner = partner; }
    const Period &period() const { return m_period; }
    void setPeriod(const Period &p) { m_period = p; }

    // Reads the list again and stands on the document `key` (0: the current one; the first row
    // when it is not listed). Fields: OPER.* and LNAM (the partner's name).
    void refresh(int key = 0);
    db::Dataset &dataset() { return m_list; }

    // SUM1 and SUM2 of the listed documents added up (an empty sum counts as 0).
    DocumentTotals totals() const;

private:
    StoreSession &m_ds;
    DocKind m_kind;
    int m_partner = -1;
    Period m_period;
    db::Transaction m_tr;
    db::Dataset m_list;
};

} // namespace kelbra
