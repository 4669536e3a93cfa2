#pragma once
// The printed forms of the documents: a supplier order without or with the producer column and
// a customer request. A form reads the store on its own (readPrintedDocument, one snapshot), so
// it shows the document as last saved (an editor's unsaved changes are not printed).
// Threading: the thread of the store connection and of the application (fonts).
#include "documents/DocumentData.h"
#include "reports/BandReport.h"
#include "util/Currency.h"

#include <QDate>
#include <QString>
#include <QStringList>
#include <optional>
#include <vector>

namespace kelbra {

class StoreSession;

enum class DocumentForm { Order, OrderWithProducer, Request };

// The text under "От кого:": up to three lines. The address line (with phone and e-mail) only
// when there is an address, the bank line only when there is a bank, the certificate line always
// (empty when the card has none of its pieces).
QStringList ownerDetails(const OwnerCard &o);

// The text right of "Адрес:". Orders add " тел." and the phone only when there is one; requests
// always print " тел.", for the phone to be written in by hand.
QString partnerAddressText(DocKind kind, const QString &address, const QString &phone);

// The form a document of this kind prints as: requests one form, orders by the UseProducer option.
DocumentForm documentFormOf(StoreSession &ds, DocKind kind);

// The pages of the form, ready to be rendered.
BandReport documentReport(const PrintedDocument &doc, DocumentForm form);

// The form the editor would print, read from the store and written as a PDF file. Raises a
// UserError when the file cannot be written.
void writeDocumentPdf(StoreSession &ds, int key, const QString &path);

} // namespace kelbra
