// Document commands: docs (a browser's list), doc (a document as its editor shows it, its
// history, deletion), request (a new request, its lines, markup and ordering a line).
#include "CliInteraction.h"
#include "CliStore.h"
#include "documents/Document.h"
#include "documents/DocumentList.h"
#include "documents/DocumentUseCases.h"
#include "documents/RequestOrdering.h"
#include "options/Options.h"
#include "prices/PriceSearch.h"
#include "util/Errors.h"
#include "util/Workstation.h"

namespace kelbra::cli {
namespace {

// An amount as typed on this workstation, or with a point.
Currency amountArg(const QString &what, const QString &text) {
    // The workstation's own number format is tried first, and only if parseCurrency gives nothing
    // is the text read with a decimal point. A failure there becomes a UsageError that names the
    // argument, so "abc" for QTY reports "QTY: a number is needed, not abc".
    if (const auto c = parseCurrency(text))
        return *c;
    try {
        return strToCurrPoint(text);
    } catch (const std::exception &) {
        throw UsageError{QStringLiteral("%1: a number is needed, not %2").arg(what, text)};
    }
}

// Only the exact form with a two-digit day and month and a four-digit year is accepted; any other
// shape gives an invalid QDate and a UsageError.
QDate dateArg(const QString &what, const QString &text) {
    const QDate d = QDate::fromString(text, QStringLiteral("dd.MM.yyyy"));
    if (!d.isValid())
        throw UsageError{QStringLiteral("%1: a date DD.MM.YYYY is needed, not %2").arg(what, text)};
    return d;
}

// Gives empty text when the value holds no Currency, such as a null column, so a missing amount
// prints as an empty field rather than as a number.
QString amountText(const QVariant &v, int decimals = 2) {
    const std::optional<Currency> c = currencyOf(v);
    return c ? c->format(decimals) : QString();
}

// Goes through a double and the workstation's general format, so quantities print without the
// fixed decimals of amountText.
QString generalText(const QVariant &v) {
    const std::optional<Currency> c = currencyOf(v);
    return c ? Workstation::current().formatGeneral(c->toDouble()) : QString();
}

// An invalid QVariant, such as a null date column, prints as an empty field.
QString dateText(const QVariant &v) {
    return v.isValid() ? Workstation::current().formatDate(v.toDate()) : QString();
}

// Lists the browser's documents of one kind, one tab-separated line each, then a totals line.
// --kind must be order or request.
int docs(Args &args) {
    auto ds = openStore(args);
    const QString kindText = args.required(QStringLiteral("kind"));
    if (kindText != QLatin1String("order") && kindText != QLatin1String("request"))
        throw UsageError{QStringLiteral("--kind: order or request, not %1").arg(kindText)};
    const DocKind kind =
        kindText == QLatin1String("order") ? DocKind::SupplierOrder : DocKind::CustomerRequest;
    const auto from = args.option(QStringLiteral("from"));
    const auto to = args.option(QStringLiteral("to"));
    const auto partner = args.option(QStringLiteral("partner"));
    args.expectEnd();
    // The browser's start period; a period chosen covers whole days, as the period dialog's.
    Period period = defaultBrowsePeriod(QDate::currentDate());
    // Only the ends that were given replace those of the default period; with just --from, the
    // default end stays.
    if (from || to) {
        if (from)
            period.SDAT = QDateTime(dateArg(QStringLiteral("--from"), *from), QTime(0, 0));
        if (to)
            period.EDAT = QDateTime(dateArg(QStringLiteral("--to"), *to), QTime(0, 0));
        // wholeDays is applied only when a bound was typed; otherwise the period is used exactly
        // as defaultBrowsePeriod returns it.
        period = wholeDays(period);
    }
    DocumentList list(*ds, kind);
    list.setPeriod(period);
    if (partner) {
        bool ok = false;
        list.setPartnerFilter(partner->toInt(&ok));
        if (!ok)
            throw UsageError{QStringLiteral("--partner: a number is needed, not %1").arg(*partner)};
    }
    list.refresh();
    db::Dataset &d = list.dataset();
    // The cursor is moved to each row because asInteger, asString and value take only a field name
    // and read the current record.
    for (int r = 0; r < d.recordCount(); ++r) {
        d.moveTo(r);
        out() << d.asInteger(QStringLiteral("PRKEY")) << "\t" << field(d.asString(QStringLiteral("NUM")))
              << "\t" << dateText(d.value(QStringLiteral("DAT1"))) << "\t"
              << field(d.asString(QStringLiteral("LNAM"))) << "\t" << d.asString(QStringLiteral("PRN"))
              << "\t" << amountText(d.value(QStringLiteral("SUM1"))) << "\t"
              << amountText(d.value(QStringLiteral("SUM2"))) << "\n";
    }
    const DocumentTotals t = list.totals();
    out() << "ИТОГО\t" << t.purchase.format(2);
    // The totals line of an order holds only the purchase sum; a request adds the sales sum as a
    // second column.
    if (kind == DocKind::CustomerRequest)
        out() << "\t" << t.sales.format(2);
    out() << "\n";
    return 0;
}

// kindOf decides which kind of document to open; an unknown key is a UserError, not a usage error.
std::unique_ptr<Document> openDocument(StoreSession &ds, int key) {
    const std::optional<DocKind> kind = Document::kindOf(ds, key);
    if (!kind)
        throw UserError(QStringLiteral("Документ не существует!"));
    return Document::open(ds, *kind, key);
}

// Prints a header line (label, number, date, partner, and the state as a number or empty), then
// one line per document line with the columns its kind uses, then the totals.
void printDocument(Document &doc) {
    const std::optional<DocState> state = doc.docState();
    out() << documentLabel(doc.kind()).trimmed() << "\t" << field(doc.number()) << "\t"
          << Workstation::current().formatDate(doc.date().date()) << "\t" << field(doc.partnerName()) << "\t"
          << (state ? QString::number(int(*state)) : QString()) << "\n";
    db::Dataset &l = doc.lines();
    const bool order = doc.kind() == DocKind::SupplierOrder;
    // The columns differ by kind: orders start with the supplier code and end with the expiry
    // date, while requests carry markup and sale-price columns.
    const QStringList columns =
        order ? QStringList{QStringLiteral("SKOD"),     QStringLiteral("LNAM"),  QStringLiteral("EI"),
                            QStringLiteral("PRODUCER"), QStringLiteral("KOL"),   QStringLiteral("CENA"),
                            QStringLiteral("Sum"),      QStringLiteral("EXPDAT")}
              : QStringList{QStringLiteral("LNAM"),  QStringLiteral("PRODUCER"), QStringLiteral("KOL"),
                            QStringLiteral("CENA"),  QStringLiteral("Sum"),      QStringLiteral("PERCENT"),
                            QStringLiteral("PCENA"), QStringLiteral("Sum2"),     QStringLiteral("EI")};
    for (int r = 0; r < l.recordCount(); ++r) {
        QStringList cells;
        for (const QString &c : columns) {
            const QVariant v = l.value(r, l.fieldIndex(c));
            // Quantities, and an order's prices, use the general format; a request's purchase
            // price gets four decimals; sums, the markup percent and the sale price get two;
            // everything else is plain text with tabs and line breaks blanked.
            if (c == QLatin1String("KOL") || (order && c == QLatin1String("CENA")))
                cells << generalText(v);
            else if (c == QLatin1String("CENA"))
                cells << amountText(v, 4);
            else if (c == QLatin1String("Sum") || c == QLatin1String("Sum2") ||
                     c == QLatin1String("PERCENT") || c == QLatin1String("PCENA"))
                cells << amountText(v);
            else
                cells << field(db::Query::toText(v));
        }
        out() << cells.join(QLatin1Char('\t')) << "\n";
    }
    const DocumentTotals t = doc.totals();
    if (order)
        out() << "ИТОГО:\tПозиций:\t" << t.count << "\tСумма:\t" << t.purchase.format(2) << "\n";
    else
        out() << "Итого:\tПозиций\t" << t.count << "\tЗакупочная сумма\t" << t.purchase.format(2)
              << "\tПродажная сумма\t" << t.sales.format(2) << "\n";
}

// Without a verb the document is printed; history prints one line per entry with its time and
// user; delete removes the document.
int doc(Args &args) {
    auto ds = openStore(args);
    const int key = intOption(args, QStringLiteral("key"));
    const QString verb = args.optionalPositional().value_or(QString());
    // expectEnd runs before the verb is checked, so a surplus argument is reported ahead of an
    // unknown verb.
    args.expectEnd();
    if (!verb.isEmpty() && verb != QLatin1String("history") && verb != QLatin1String("delete"))
        throw UsageError{QStringLiteral("doc: expected history or delete, not %1").arg(verb)};
    auto d = openDocument(*ds, key);
    if (verb == QLatin1String("history")) {
        for (const HistoryRow &h : d->history())
            out() << h.when.toString(QStringLiteral("dd.MM.yyyy HH:mm:ss")) << "\t" << field(h.user) << "\n";
    } else if (verb == QLatin1String("delete")) {
        // The document is put into correction before remove is called.
        d->beginCorrection();
        d->remove();
    } else {
        printDocument(*d);
    }
    return 0;
}

// Unlike openDocument, this refuses a document of another kind in the same way as a missing key.
std::unique_ptr<Document> openRequest(StoreSession &ds, int key) {
    if (Document::kindOf(ds, key) != DocKind::CustomerRequest)
        throw UserError(QStringLiteral("Заявка %1 не существует!").arg(key));
    return Document::open(ds, DocKind::CustomerRequest, key);
}

// Maps the line number given with --line to its row in the lines dataset; a negative findLine
// result means the request has no such line.
int lineRow(Document &doc, int line) {
    const int row = doc.findLine(line);
    if (row < 0)
        throw UserError(QStringLiteral("В заявке нет строки %1.").arg(line));
    return row;
}

int request(Args &args) {
    auto ds = openStore(args);
    // --key is read before the verb because new does not need it; the text is parsed only once new
    // has been handled.
    const auto keyText = args.option(QStringLiteral("key"));
    const QString verb = args.positional(QStringLiteral("new|add|markup|order"));
    if (verb == QLatin1String("new")) {
        const int partner = intOption(args, QStringLiteral("partner"));
        const auto number = args.option(QStringLiteral("number"));
        args.expectEnd();
        auto doc = Document::create(*ds, DocKind::CustomerRequest);
        // Partner 0, or a key whose PARTS lookup gives empty text, is refused; the document
        // created above has not been saved at that point.
        if (partner == 0 ||
            ds->getTableFieldValueAsString(QStringLiteral("PARTS"), QStringLiteral("PRKEY"), partner)
                .isEmpty())
            throw UserError(QStringLiteral("Не указан партнер!"));
        doc->setPartner(partner);
        if (number)
            doc->setNumber(*number);
        doc->save();
        out() << doc->key() << "\n";
        return 0;
    }
    if (!keyText)
        throw UsageError{QStringLiteral("request %1 needs --key K").arg(verb)};
    bool ok = false;
    const int key = keyText->toInt(&ok);
    if (!ok)
        throw UsageError{QStringLiteral("--key: a number is needed, not %1").arg(*keyText)};
    if (verb == QLatin1String("add")) {
        const auto producer = args.option(QStringLiteral("producer"));
        const auto price = args.option(QStringLiteral("price"));
        const QString name = args.positional(QStringLiteral("NAME"));
        const Currency qty = amountArg(QStringLiteral("QTY"), args.positional(QStringLiteral("QTY")));
        args.expectEnd();
        // add checks the kind itself and passes only the key to addTypedRequestLine, whose return
        // value is printed.
        if (Document::kindOf(*ds, key) != DocKind::CustomerRequest)
            throw UserError(QStringLiteral("Заявка %1 не существует!").arg(key));
        // Without --price the line gets no purchase price (nullopt), which differs from a price of
        // zero.
        const std::optional<Currency> cena =
            price ? std::optional<Currency>(amountArg(QStringLiteral("--price"), *price)) : std::nullopt;
        out() << addTypedRequestLine(*ds, key, name, producer.value_or(QString()), qty, cena) << "\n";
        return 0;
    }
    if (verb == QLatin1String("markup")) {
        const int line = intOption(args, QStringLiteral("line"));
        const auto percent = args.option(QStringLiteral("percent"));
        const auto sale = args.option(QStringLiteral("sale"));
        args.expectEnd();
        // Exactly one of --percent and --sale must be given; both or neither is a usage error.
        if (bool(percent) == bool(sale))
            throw UsageError{QStringLiteral("request markup needs --percent P or --sale PCENA")};
        auto doc = openRequest(*ds, key);
        // Correction starts before the row lookup and the value change, and save writes that
        // change; the whole request is then printed so the result can be seen.
        doc->beginCorrection();
        const int row = lineRow(*doc, line);
        if (percent)
            doc->setLineValue(row, QStringLiteral("PERCENT"),
                              amountArg(QStringLiteral("--percent"), *percent));
        else
            doc->setLineValue(row, QStringLiteral("PCENA"), amountArg(QStringLiteral("--sale"), *sale));
        doc->save();
        printDocument(*doc);
        return 0;
    }
    // The line must pass checkRequestLineOrderable and the price key must exist; the quantity
    // defaults to one derived from the line's KOL.
    if (verb == QLatin1String("order")) {
        const int line = intOption(args, QStringLiteral("line"));
        const int priceKey = intOption(args, QStringLiteral("price"));
        const auto qty = args.option(QStringLiteral("qty"));
        args.expectEnd();
        auto doc = openRequest(*ds, key);
        doc->beginCorrection();
        const int row = lineRow(*doc, line);
        checkRequestLineOrderable(*doc, row);
        const std::optional<PriceRow> price = priceRowByKey(*ds, priceKey);
        if (!price)
            throw UserError(QStringLiteral("Строка прайс-листа %1 не найдена").arg(priceKey));
        db::Dataset &l = doc->lines();
        // The offered quantity is defaultRequestQuantity of the line's KOL, as text; --qty, when
        // given, is passed as typed instead.
        const QString offered = QString::number(
            defaultRequestQuantity(l.value(row, l.fieldIndex(QStringLiteral("KOL"))).value<Currency>()));
        CliInteraction ui;
        const auto r = orderForRequest(*ds, ui, *price, qty.value_or(offered), key, line,
                                       priceOptions::getRetailPercent(*ds));
        // An empty result ends the command with exit status 1 and nothing on standard output.
        if (!r)
            return 1;
        out() << r->order.orderKey << "\t" << field(r->note) << "\n";
        return 0;
    }
    throw UsageError{QStringLiteral("request: expected new, add, markup or order, not %1").arg(verb)};
}

// Constructing these namespace-level objects registers each command with its usage text during
// static initialization.
Registration r1("docs",
                "docs --db FILE --kind order|request [--from DD.MM.YYYY] [--to DD.MM.YYYY] [--partner K]",
                docs);
Registration r2("doc", "doc --db FILE --key K [history|delete]", doc);
Registration
    r3("request",
       "request --db FILE new --partner K [--number N] | --key K add NAME QTY [--producer P] [--price "
       "CENA] | --key K markup --line L (--percent P | --sale PCENA) | --key K order --line L --price "
       "PRICEKEY [--qty Q]",
       request);

} // namespace
} // namespace kelbra::cli
