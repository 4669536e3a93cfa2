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

// Offer: "Коммерческое предложение", a customer request with its sales prices and totals.
enum class DocumentForm { Order, OrderWithProducer, Request, Offer };

// The text under "От кого:". The address line (with phone and e-mail) only when there is an
// address, the bank line only when there is a bank, the requisites lines (requisitesLines) when
// filled, the certificate line always (empty when the card has none of its pieces).
QStringList ownerDetails(const OwnerCard &o);

// The requisites that are filled, at most two lines: "ИНН … КПП … ОГРН …" and
// "Р/с … в <bank> г. <city>  К/с …  БИК …" (the bank only after an account).
QStringList requisitesLines(const Requisites &r, const QString &bank, const QString &city);

// "Всего на сумму: две тысячи … рублей 28 копеек".
QString totalInWordsText(const Currency &total);

// The file name a PDF of the form is suggested under: "Заказ № 7-1 от 05.03.2026.pdf", characters
// that no file system takes made "-".
QString documentPdfName(const PrintedDocument &doc, DocumentForm form = DocumentForm::Order);

// The text right of "Адрес:". Orders add " тел." and the phone only when there is one; requests
// always print " тел.", for the phone to be written in by hand.
QString partnerAddressText(DocKind kind, const QString &address, const QString &phone);

// The form a document of this kind prints as: requests one form, orders by the UseProducer option.
DocumentForm documentFormOf(StoreSession &ds, DocKind kind);

// The pages of the form, ready to be rendered.
BandReport documentReport(const PrintedDocument &doc, DocumentForm form);

// The form the editor would print (`offer`: the commercial offer of a request), read from the
// store and written as a PDF file. Raises a UserError when the file cannot be written, or when
// an offer is asked of an order.
void writeDocumentPdf(StoreSession &ds, int key, const QString &path, bool offer = false);

} // namespace kelbra
