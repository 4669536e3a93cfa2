/*
 * Reads what a printed document or an export needs from the store. readPrintedDocument checks the
 * document's type, then reads the header joined with the partner card, the lines and the owner
 * card. readDocumentParties reads the owner card and one partner card. Each opens its own
 * concurrency-isolation read transaction and runs every statement through one query, closing it
 * before the next setSql, so all reads come from a single snapshot. readOwner takes that query
 * from the caller and so reads inside the caller's snapshot.
 */
#include "documents/DocumentData.h"

#include "db/Query.h"
#include "store/StoreSession.h"
#include "util/Errors.h"

namespace kelbra {
namespace {

// The owner card through `q` (in the caller's snapshot); an empty card when PARTS 0 is missing.
OwnerCard readOwner(db::Query &q) {
    // Left default when row 0 is missing, so every field of the card reads empty.
    OwnerCard o;
    q.setSql(QStringLiteral("SELECT * FROM PARTS WHERE PRKEY=0"));
    q.open();
    if (!q.eof()) {
        // Looks fields up by Latin-1 name on the current row; the query stays open until the last
        // field is read.
        auto f = [&](const char *name) { return q.asString(QString::fromLatin1(name)); };
        o.name = f("LNAM");
        o.address = f("ADDRESS");
        o.phone = f("TEL");
        o.email = f("EMAIL");
        o.bank = f("INBANK");
        o.city = f("CITY");
        o.account = f("RS");
        o.okpo = f("OKPO");
        o.mfo = f("MFO");
        o.certificate = f("NUMS");
        o.series = f("SER");
        o.taxNumber = f("INDN");
        o.director = f("FDIR");
        o.accountant = f("FBUH");
        o.requisites = Requisites::fromParams(f("ETC"));
    }
    q.close();
    return o;
}

} // namespace

PrintedDocument readPrintedDocument(StoreSession &ds, int key) {
    PrintedDocument doc;
    doc.key = key;
    db::Attachment &att = ds.dbMain();
    // One snapshot for header, lines, owner and partner: a save committed meanwhile is printed
    // whole or not at all.
    db::ReadTransaction tr(att, db::Isolation::Concurrency);
    db::Query q(att, tr);

    q.setSql(QStringLiteral("SELECT TYP FROM OPER WHERE PRKEY=:PRKEY"));
    q.setParam(QStringLiteral("PRKEY"), key);
    q.open();
    // A missing OPER row reads as type 0; the check below accepts only the SupplierOrder and
    // CustomerRequest values and raises UserError for anything else.
    const int typ = q.eof() ? 0 : q.asInteger(QStringLiteral("TYP"));
    q.close();
    if (typ != int(DocKind::SupplierOrder) && typ != int(DocKind::CustomerRequest))
        throw UserError(QStringLiteral("Документ не существует!"));
    doc.kind = DocKind(typ);

    // Joined with the partner: a document whose partner row is gone prints an empty title.
    q.setSql(QStringList{QStringLiteral("SELECT O.*, P.LNAM, P.ADDRESS, P.TEL, P.INBANK, P.CITY, P.ETC"),
                         QStringLiteral("FROM OPER O, PARTS P"),
                         QStringLiteral("WHERE O.PRKEY=:PRKEY and P.PRKEY=O.LPART")});
    q.setParam(QStringLiteral("PRKEY"), key);
    q.open();
    // No row also comes back when OPER has the key but LPART names no PARTS row; headerFound then
    // stays false, and number, date and comment stay empty along with the partner fields.
    if (!q.eof()) {
        doc.headerFound = true;
        doc.number = q.asString(QStringLiteral("NUM"));
        doc.date = q.asDateTime(QStringLiteral("DAT1")).date();
        doc.comment = q.asString(QStringLiteral("COMMENT"));
        doc.partnerName = q.asString(QStringLiteral("LNAM"));
        doc.partnerAddress = q.asString(QStringLiteral("ADDRESS"));
        doc.partnerPhone = q.asString(QStringLiteral("TEL"));
        doc.partnerBank = q.asString(QStringLiteral("INBANK"));
        doc.partnerCity = q.asString(QStringLiteral("CITY"));
        doc.partnerRequisites = Requisites::fromParams(q.asString(QStringLiteral("ETC")));
    }
    q.close();

    QStringList lines{QStringLiteral("SELECT *"), QStringLiteral("FROM DETAIL D"),
                      QStringLiteral("WHERE D.LKOP=:PRKEY")};
    // Orders print sorted by line name; requests get no ORDER BY and keep whatever order the store
    // returns.
    if (doc.kind == DocKind::SupplierOrder)
        lines << QStringLiteral("ORDER BY D.LNAM");
    q.setSql(lines);
    q.setParam(QStringLiteral("PRKEY"), key);
    for (q.open(); !q.eof(); q.next()) {
        PrintedLine l;
        l.code = q.asString(QStringLiteral("SKOD"));
        l.name = q.asString(QStringLiteral("LNAM"));
        l.unit = q.asString(QStringLiteral("EI"));
        l.producer = q.asString(QStringLiteral("PRODUCER"));
        l.kol = currencyOf(q.value(QStringLiteral("KOL")));
        l.cena = currencyOf(q.value(QStringLiteral("CENA")));
        // The same lineAmount the export uses, so the printed total matches the editor's and the
        // export's; an empty KOL or CENA stays an empty optional in the line.
        l.amount = lineAmount(l.kol, l.cena);
        doc.total += l.amount;
        // Sale price and sale amount are read only for requests; order lines keep salePrice empty
        // and saleAmount at its default.
        if (doc.kind == DocKind::CustomerRequest) {
            l.salePrice = currencyOf(q.value(QStringLiteral("PCENA")));
            l.saleAmount = lineAmount(l.kol, l.salePrice);
            doc.salesTotal += l.saleAmount;
        }
        doc.lines.push_back(std::move(l));
    }
    q.close();

    // The owner card is read last through the same query, still inside this snapshot.
    doc.owner = readOwner(q);
    // Commits only while the transaction is still active, which ends the snapshot.
    if (tr.active())
        tr.commit();
    return doc;
}

DocumentParties readDocumentParties(StoreSession &ds, int partner) {
    DocumentParties p;
    db::Attachment &att = ds.dbMain();
    db::ReadTransaction tr(att, db::Isolation::Concurrency);
    db::Query q(att, tr);
    p.owner = readOwner(q);
    // Partner 0 skips the lookup and leaves the partner card empty, as does a key with no PARTS
    // row.
    if (partner != 0) {
        q.setSql(QStringLiteral("SELECT LNAM, ADDRESS, TEL FROM PARTS WHERE PRKEY=:PRKEY"));
        q.setParam(QStringLiteral("PRKEY"), partner);
        q.open();
        if (!q.eof()) {
            p.partner.name = q.asString(QStringLiteral("LNAM"));
            p.partner.address = q.asString(QStringLiteral("ADDRESS"));
            p.partner.phone = q.asString(QStringLiteral("TEL"));
        }
        q.close();
    }
    if (tr.active())
        tr.commit();
    return p;
}

} // namespace kelbra
