#pragma once
// What a document prints and exports besides its own fields: the header and lines as stored, the
// owner card (PARTS 0) and the partner's card. Each reader takes what it reads in one read-only
// snapshot, so a save committed meanwhile, or an owner card changed meanwhile, shows whole or not
// at all; one statement per table instead of one per field.
// Threading: the thread of the store connection.
#include "directories/Requisites.h"
#include "documents/Document.h"
#include "util/Currency.h"

#include <QDate>
#include <QString>
#include <optional>
#include <vector>

namespace kelbra {

class StoreSession;

// The owner card (PARTS 0) as the forms and the exports show it.
struct OwnerCard {
    QString name, address, phone, email;
    QString bank, city, account, okpo, mfo;
    QString certificate, series, taxNumber;
    QString director, accountant; // FDIR, FBUH: the names under the signature lines
    Requisites requisites;
};

// A partner's card as the title of a form or an export shows it.
struct PartnerCard {
    QString name, address, phone;
};

struct PrintedLine {
    QString code, name, unit, producer; // unit: the order note on request lines
    std::optional<Currency> kol, cena;
    Currency amount;                   // as the editor computes it: KOL * CENA rounded to 2 decimals
    std::optional<Currency> salePrice; // PCENA, requests
    Currency saleAmount;               // KOL * PCENA rounded to 2 decimals
};

struct PrintedDocument {
    int key = 0;
    DocKind kind = DocKind::SupplierOrder;
    // False when the document's partner row is gone: the title fields then print empty.
    bool headerFound = false;
    QString number;
    QDate date;
    QString partnerName, partnerAddress, partnerPhone;
    QString partnerBank, partnerCity; // INBANK, CITY of the partner's card
    Requisites partnerRequisites;
    QString comment;
    std::vector<PrintedLine> lines; // orders by name, requests as the store returns them
    OwnerCard owner;
    // The sum of the printed line amounts, so the printed total is what the lines add up to and
    // what the editor shows.
    Currency total;
    Currency salesTotal; // the sum of the sale amounts (requests)
};

// The document with `key` as last saved: header, lines, owner and partner in one snapshot.
// "Документ не существует!" (UserError) when there is no document with the key.
PrintedDocument readPrintedDocument(StoreSession &ds, int key);

// The owner card and the card of `partner` (0 or gone: an empty card) in one snapshot: what an
// export of a document held in memory reads from the store besides the document.
struct DocumentParties {
    OwnerCard owner;
    PartnerCard partner;
};
DocumentParties readDocumentParties(StoreSession &ds, int partner);

} // namespace kelbra
