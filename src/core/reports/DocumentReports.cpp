/*
 * Builds the printed forms of documents as BandReport layouts: a supplier order with or without a
 * producer column, a customer request, and a commercial offer made from a request. documentReport
 * picks the builder by DocumentForm. Each builder fills the title band with the heading, partner
 * and owner blocks, the column header band with titles and column rules, one detail band per
 * document line, and a summary band with totals, a note and signature lines. writeDocumentPdf
 * reads the document from the store, chooses the form and writes the layout through
 * BandReport::writePdf, turning a refused request or a failed write into a UserError.
 */
#include "reports/DocumentReports.h"

#include "options/Options.h"
#include "reports/AmountInWords.h"
#include "store/StoreSession.h"
#include "util/Errors.h"
#include "util/NumberText.h"
#include "util/Workstation.h"

namespace kelbra {
namespace {

// "dd.mm.yyyy" with the workstation's date separator.
QString printedDate(const QDate &d) {
    // An invalid date prints as an empty text rather than as a malformed one.
    if (!d.isValid())
        return QString();
    // The separator comes from the workstation settings, so with "/" the date 5 March 2026 prints
    // as 05/03/2026.
    const QString sep = Workstation::current().dateSeparator();
    return d.toString(QStringLiteral("dd") + sep + QStringLiteral("MM") + sep + QStringLiteral("yyyy"));
}

// The fonts of the forms: 10 pt serif for ordinary text, 14 pt bold sans for headings and names, 9
// pt bold underlined sans for the partner address, 9 pt serif for the note label and 14 pt bold
// italic serif for the note itself.
QFont base() {
    return reportFont(ReportFace::Serif, 10);
}
QFont heading() {
    return reportFont(ReportFace::Sans, 14, true);
}
QFont addressFont() {
    return reportFont(ReportFace::Sans, 9, true, false, true);
}
QFont noteLabelFont() {
    return reportFont(ReportFace::Serif, 9);
}
QFont noteFont() {
    return reportFont(ReportFace::Serif, 14, true, true);
}

// A cell of a detail band: from `left` to `right` mm, wrapping.
void cell(ReportBand &b, double left, double right, const QString &text, Qt::Alignment align) {
    // Each cell starts 0.7 mm below the band's top and is at least 4 mm high. Because it wraps, a
    // long name makes the whole detail band taller, so every cell of a line shares the height of
    // the tallest one.
    b.addText(left, 0.7, right - left, 4, text, base(), align, true);
}

// Texts of a header band, each running to the next one's start (the last to the page's edge).
void headerTitles(ReportBand &b, const std::vector<std::pair<double, const char *>> &titles) {
    // Example: titles at 3 and 16 mm give the first text a width of 13 mm, and a last title at 172
    // mm runs to the printable width of 190 mm, giving it 18 mm.
    for (size_t i = 0; i < titles.size(); ++i) {
        const double x = titles[i].first;
        const double end = i + 1 < titles.size() ? titles[i + 1].first : BandReport::PrintableWidthMm;
        b.addText(x, 1, end - x, 4, QString::fromUtf8(titles[i].second), base());
    }
}

// Column geometry of an order form in mm: header titles with their start x, the x of the vertical
// rules, and the left and right bounds of each detail cell. The bounds sit slightly inside the
// rules.
struct OrderColumns {
    std::vector<std::pair<double, const char *>> titles;
    std::vector<double> rules;
    double codeLeft, codeRight, nameLeft, nameRight, unitLeft, unitRight;
    double producerLeft, producerRight; // 0, 0: no producer column
    double kolLeft, kolRight, cenaLeft, cenaRight, sumLeft, sumRight;
    double totalLeft, totalRight;
};

// Seven titles and six rules. The numbers follow the field order of OrderColumns, so a number's
// meaning is fixed by its position. The two zeros leave out the producer column, which orderReport
// skips when producerRight is not positive.
const OrderColumns kOrder{{{3, "№"},
                           {16, "Код"},
                           {49, "Наименование"},
                           {120, "Е.и."},
                           {131, "Кол-во"},
                           {145, "Цена отпускн"},
                           {172, "Сумма"}},
                          {9.5, 28.3, 117.2, 128.1, 143.1, 165.9},
                          10.6,
                          27.8,
                          29.4,
                          116.7,
                          118,
                          127.8,
                          0,
                          0,
                          129.1,
                          142.1,
                          144.2,
                          165.4,
                          167.2,
                          187.6,
                          172.5,
                          188.1};

// Eight titles and seven rules. The producer column takes its room from the name column, which
// here ends at 83.6 mm instead of 116.7 mm.
const OrderColumns kOrderWithProducer{{{2, "№"},
                                       {13, "Код"},
                                       {46, "Наименование"},
                                       {88, "Е.и."},
                                       {106, "Производитель"},
                                       {135, "Кол-во"},
                                       {148, "Цена отпуск."},
                                       {174, "Сумма"}},
                                      {9.5, 28.6, 84.4, 96.0, 133.1, 145.8, 169.1},
                                      10.3,
                                      28,
                                      29.9,
                                      83.6,
                                      85.7,
                                      95.5,
                                      97.9,
                                      132.6,
                                      137.8,
                                      144.7,
                                      147.1,
                                      168.5,
                                      170.1,
                                      188.1,
                                      172,
                                      187.6};

// The comment wraps within 167.5 mm from x 21 and `height` is only its least height, so a long
// comment makes the summary band taller.
void noteBand(ReportBand &b, double top, const QString &comment, double height) {
    b.addText(2, top + 1, 19, 4, QStringLiteral("Примечание:"), noteLabelFont());
    b.addText(21, top, 167.5, height, comment, noteFont(), Qt::AlignLeft, true);
}

// "Всего на сумму: …" across the page, wrapping.
void totalInWords(ReportBand &b, double top, const Currency &total) {
    // A width of 186 mm from x 2 ends the text at 188 mm, short of the printable edge.
    b.addText(2, top, 186, 5, totalInWordsText(total), base(), Qt::AlignLeft, true);
}

// The lines to sign on: the director and the chief accountant of the owner's card, their names
// after the line when the card has them.
void signatureLines(ReportBand &b, double top, const OwnerCard &owner,
                    const QString &first = QStringLiteral("Руководитель")) {
    // Two rows 9 mm apart: the label on the left, a rule from 42 to 100 mm lying 6 mm below the
    // row's top, and the name as "/ name /" right of the rule, or nothing. With top 24 the rows
    // start at 24 and 33, y ends at 42 and the band becomes at least 44 mm high.
    const struct {
        QString label, name;
    } rows[] = {{first, owner.director}, {QStringLiteral("Главный бухгалтер"), owner.accountant}};
    double y = top;
    for (const auto &row : rows) {
        b.addText(2, y + 2, 40, 5, row.label, base());
        b.rules.push_back({{42, y + 6}, {100, y + 6}});
        b.addText(102, y + 2, 86, 5, row.name.isEmpty() ? QString() : QStringLiteral("/ %1 /").arg(row.name),
                  base());
        y += 9;
    }
    // max keeps a band height that is already larger than the signatures need.
    b.height = std::max(b.height, y + 2);
}

// The partner's requisites carry its bank and city. The owner's requisites in ownerDetails go
// without them, because its bank has a line of its own.
QStringList partnerRequisitesLines(const PrintedDocument &doc) {
    return requisitesLines(doc.partnerRequisites, doc.partnerBank, doc.partnerCity);
}

namespace {
// One line of a form's table: framed left, right and below, with the table's column rules.
ReportBand lineBand(const std::vector<double> &rules) {
    // A detail band has no top edge: the bottom edge of the line above, or of the column header
    // that starts every page, closes it.
    ReportBand d;
    d.height = 5;
    d.frame = ReportBand::Left | ReportBand::Right | ReportBand::Bottom;
    d.columnRules = rules;
    return d;
}
} // namespace

BandReport orderReport(const PrintedDocument &doc, const OrderColumns &c) {
    BandReport r;
    ReportBand &t = r.title;
    t.height = 40;
    t.addText(59, 0, 23, 7, QStringLiteral("Заказ №"), heading());
    t.addText(82, 0, 24, 7, doc.number, heading());
    t.addText(106, 0, 8, 7, QStringLiteral("от"), heading());
    t.addText(114, 0, 76, 7, printedDate(doc.date), heading());
    t.addText(2, 11, 12, 5, QStringLiteral("Кому: "), base());
    t.addText(14, 10, 176, 7, doc.partnerName, heading());
    t.addText(2, 16, 12, 5, QStringLiteral("Адрес:"), base());
    t.addText(14, 16, 172, 11,
              partnerAddressText(DocKind::SupplierOrder, doc.partnerAddress, doc.partnerPhone), addressFont(),
              Qt::AlignLeft, true);
    t.rules.push_back({{14, 20}, {185, 20}});
    t.rules.push_back({{14, 25}, {185, 25}});
    // The supplier's requisites under its address push the owner's block down.
    const QStringList partnerLines = partnerRequisitesLines(doc);
    // Each requisites line takes 4.5 mm, plus 1 mm of space. Two lines move the owner block down
    // by 10 mm and make the title band 50 mm instead of 40 mm.
    const double shift = partnerLines.isEmpty() ? 0 : 4.5 * partnerLines.size() + 1;
    if (shift > 0)
        t.addText(14, 26, 176, shift, partnerLines.join(QLatin1Char('\n')), base(), Qt::AlignLeft, true);
    t.addText(2, 28 + shift, 13, 5, QStringLiteral("От кого:"), base());
    t.addText(15, 27 + shift, 175, 7, doc.owner.name, heading());
    // The owner details wrap, so a long block can make the title band taller than 40 mm plus the
    // shift.
    t.addText(2, 33 + shift, 184, 5, ownerDetails(doc.owner).join(QLatin1Char('\n')), base(), Qt::AlignLeft,
              true);
    // The shift is added last; the texts above were already placed with it.
    t.height += shift;

    ReportBand &h = r.columnHeader;
    h.height = 6;
    h.frame = ReportBand::All;
    h.columnRules = c.rules;
    headerTitles(h, c.titles);

    int n = 0;
    for (const PrintedLine &l : doc.lines) {
        ReportBand d = lineBand(c.rules);
        // Lines are numbered from 1 in document order. The number cell ends at 9 mm, inside the
        // first rule at 9.5 mm.
        cell(d, 0.5, 9, QString::number(++n), Qt::AlignRight);
        cell(d, c.codeLeft, c.codeRight, l.code, Qt::AlignRight);
        cell(d, c.nameLeft, c.nameRight, l.name, Qt::AlignLeft);
        cell(d, c.unitLeft, c.unitRight, l.unit, Qt::AlignHCenter);
        // Only kOrderWithProducer has a positive producerRight.
        if (c.producerRight > 0)
            cell(d, c.producerLeft, c.producerRight, l.producer, Qt::AlignLeft);
        cell(d, c.kolLeft, c.kolRight, quantityText(l.kol), Qt::AlignRight);
        cell(d, c.cenaLeft, c.cenaRight, moneyText(l.cena), Qt::AlignRight);
        cell(d, c.sumLeft, c.sumRight, moneyText(l.amount), Qt::AlignRight);
        r.details.push_back(std::move(d));
    }

    ReportBand &s = r.summary;
    s.height = 16;
    // Four rules draw a box around the label, from 9 to 22 mm across and from 0.5 to 6 mm down.
    // The total figure is placed within the bounds of the sum column.
    s.addText(9, 1, 13, 5, QStringLiteral("Итого:"), reportFont(ReportFace::Sans, 10, true),
              Qt::AlignHCenter);
    s.rules = {{{9, 0.5}, {22, 0.5}}, {{22, 0.5}, {22, 6}}, {{22, 6}, {9, 6}}, {{9, 6}, {9, 0.5}}};
    s.addText(c.totalLeft, 1, c.totalRight - c.totalLeft, 5, moneyText(doc.total), base(), Qt::AlignRight);
    // The summary stacks the totals at 1 mm, the words at 8, the note at 15 and the signatures at
    // 24; the signatures raise the band from 16 mm to 44 mm.
    totalInWords(s, 8, doc.total);
    noteBand(s, 15, doc.comment, 7);
    signatureLines(s, 24, doc.owner);
    return r;
}

// The request's lines have no prices. The last cell, from 128.2 mm to the edge, shows the line's
// unit.
BandReport requestReport(const PrintedDocument &doc) {
    BandReport r;
    ReportBand &t = r.title;
    t.height = 47;
    t.addText(72.5, 0, 29.1, 7, QStringLiteral("Заявка №"), heading());
    t.addText(101.6, 0, 23.4, 7, doc.number, heading());
    t.addText(125, 0, 8, 7, QStringLiteral("от"), heading());
    t.addText(133, 0, 57, 7, printedDate(doc.date), heading());
    t.addText(2, 16, 13, 5, QStringLiteral("От кого: "), base());
    t.addText(15, 15, 175, 7, doc.partnerName, heading());
    t.addText(2, 27, 12, 5, QStringLiteral("Адрес:"), base());
    // The address box is 85.5 mm wide and at least 15.6 mm high. The three rules below lie under
    // its lines, leaving room to write in the phone after the " тел." that partnerAddressText
    // always adds for requests.
    t.addText(14, 27, 85.5, 15.6,
              partnerAddressText(DocKind::CustomerRequest, doc.partnerAddress, doc.partnerPhone),
              addressFont(), Qt::AlignLeft, true);
    for (double y : {31.0, 35.5, 40.5})
        t.rules.push_back({{14, y}, {97, y}});
    const QStringList partnerLines = partnerRequisitesLines(doc);
    // The requisites sit right of the address at x 101 mm, so unlike in the order they push
    // nothing down.
    if (!partnerLines.isEmpty()) {
        t.addText(101, 27, 89, 4.5 * partnerLines.size(), partnerLines.join(QLatin1Char('\n')), base(),
                  Qt::AlignLeft, true);
    }

    // The last column runs to the page's edge, where the frame's right line closes it (a rule
    // short of the edge left the header's and the lines' ends open).
    static const std::vector<double> rules{9.5, 64.6, 105.8, 127.0};
    ReportBand &h = r.columnHeader;
    h.height = 6;
    h.frame = ReportBand::All;
    h.columnRules = rules;
    headerTitles(
        h, {{2, "№"}, {29, "Наименование"}, {77.5, "Производитель"}, {113, "Кол-во"}, {154, "Заказано ..."}});

    int n = 0;
    for (const PrintedLine &l : doc.lines) {
        ReportBand d = lineBand(rules);
        cell(d, 0.5, 9, QString::number(++n), Qt::AlignRight);
        cell(d, 10.1, 63.8, l.name, Qt::AlignLeft);
        cell(d, 65.1, 104, l.producer, Qt::AlignLeft);
        cell(d, 114, 120.9, quantityText(l.kol), Qt::AlignRight);
        cell(d, 128.2, 189, l.unit, Qt::AlignHCenter);
        r.details.push_back(std::move(d));
    }

    ReportBand &s = r.summary;
    s.height = 15;
    noteBand(s, 1, doc.comment, 13);
    // The signatures start at 16 mm, so y ends at 34 mm and the band grows from 15 mm to 36 mm.
    signatureLines(s, 16, doc.owner, QStringLiteral("Заявку принял"));
    return r;
}

// "Коммерческое предложение": the request's lines with their sales prices and amounts, from the
// owner to the customer.
BandReport offerReport(const PrintedDocument &doc) {
    BandReport r;
    ReportBand &t = r.title;
    t.height = 40;
    t.addText(0, 0, BandReport::PrintableWidthMm, 7, QStringLiteral("Коммерческое предложение"), heading(),
              Qt::AlignHCenter);
    t.addText(0, 7, BandReport::PrintableWidthMm, 6,
              QStringLiteral("к заявке № %1 от %2").arg(doc.number, printedDate(doc.date)), base(),
              Qt::AlignHCenter);
    t.addText(2, 15, 12, 5, QStringLiteral("Кому: "), base());
    t.addText(14, 14, 176, 7, doc.partnerName, heading());
    const QStringList partnerLines = partnerRequisitesLines(doc);
    // The same shift rule as in the order form, with the requisites starting at 21 mm, just under
    // the partner name.
    const double shift = partnerLines.isEmpty() ? 0 : 4.5 * partnerLines.size() + 1;
    if (shift > 0)
        t.addText(14, 21, 176, shift, partnerLines.join(QLatin1Char('\n')), base(), Qt::AlignLeft, true);
    t.addText(2, 23 + shift, 13, 5, QStringLiteral("От кого:"), base());
    t.addText(15, 22 + shift, 175, 7, doc.owner.name, heading());
    t.addText(2, 28 + shift, 188, 5, ownerDetails(doc.owner).join(QLatin1Char('\n')), base(), Qt::AlignLeft,
              true);
    t.height += shift;

    static const std::vector<double> rules{9.5, 84, 124, 140, 164};
    ReportBand &h = r.columnHeader;
    h.height = 6;
    h.frame = ReportBand::All;
    h.columnRules = rules;
    headerTitles(h, {{2, "№"},
                     {35, "Наименование"},
                     {92, "Производитель"},
                     {126, "Кол-во"},
                     {147, "Цена"},
                     {172, "Сумма"}});
    int n = 0;
    for (const PrintedLine &l : doc.lines) {
        ReportBand d = lineBand(rules);
        cell(d, 0.5, 9, QString::number(++n), Qt::AlignRight);
        cell(d, 10.1, 83.5, l.name, Qt::AlignLeft);
        cell(d, 84.6, 123.5, l.producer, Qt::AlignLeft);
        cell(d, 124.6, 139.4, quantityText(l.kol), Qt::AlignRight);
        // A line without a sale price leaves the price cell empty; the amount cell always shows
        // saleAmount.
        cell(d, 140.6, 163.4, l.salePrice ? moneyText(*l.salePrice) : QString(), Qt::AlignRight);
        cell(d, 164.6, 189.4, moneyText(l.saleAmount), Qt::AlignRight);
        r.details.push_back(std::move(d));
    }

    ReportBand &s = r.summary;
    s.height = 16;
    // The offer's totals use salesTotal rather than total, so both the figure and the words follow
    // the sale prices.
    s.addText(120, 1, 40, 5, QStringLiteral("Итого:"), reportFont(ReportFace::Sans, 10, true),
              Qt::AlignRight);
    s.addText(164.6, 1, 24.8, 5, moneyText(doc.salesTotal), base(), Qt::AlignRight);
    totalInWords(s, 8, doc.salesTotal);
    noteBand(s, 15, doc.comment, 7);
    signatureLines(s, 24, doc.owner);
    return r;
}

} // namespace

QStringList ownerDetails(const OwnerCard &o) {
    QStringList lines;
    // piece appends the label and value only when the value is filled, and adds no separator of
    // its own: the labels carry their spacing. A phone or e-mail without an address is not printed
    // at all.
    auto piece = [](QString &line, const char *label, const QString &value) {
        if (!value.isEmpty())
            line += QString::fromUtf8(label) + value;
    };
    if (!o.address.isEmpty()) {
        QString line = QStringLiteral("Адрес: ") + o.address;
        piece(line, "    тел: ", o.phone);
        piece(line, "    e-mail: ", o.email);
        lines << line;
    }
    if (!o.bank.isEmpty()) {
        QString line = QStringLiteral("Банк ") + o.bank;
        piece(line, " города ", o.city);
        piece(line, "  Р/С: ", o.account);
        piece(line, "  ОКПО: ", o.okpo);
        piece(line, "  МФО ", o.mfo);
        lines << line;
    }
    // The owner's requisites are listed without bank and city, since the bank line above already
    // names them.
    lines += requisitesLines(o.requisites, QString(), QString());
    QString line;
    piece(line, "Номер свидетельства: ", o.certificate);
    piece(line, "  Серия: ", o.series);
    piece(line, "  Инд.налог.номер: ", o.taxNumber);
    // This line is added even when empty, so the list is never empty.
    lines << line;
    return lines;
}

QStringList requisitesLines(const Requisites &r, const QString &bank, const QString &city) {
    QStringList lines;
    // Unlike the piece in ownerDetails, this one puts two spaces between filled pieces only, so a
    // line never starts with a separator.
    auto piece = [](QString &line, const char *label, const QString &value) {
        if (value.isEmpty())
            return;
        if (!line.isEmpty())
            line += QStringLiteral("  ");
        line += QString::fromUtf8(label) + value;
    };
    QString ids;
    piece(ids, "ИНН ", r.inn);
    piece(ids, "КПП ", r.kpp);
    piece(ids, "ОГРН ", r.ogrn);
    if (!ids.isEmpty())
        lines << ids;
    QString accounts;
    piece(accounts, "Р/с ", r.account);
    // The bank and city follow only a filled account: account "123", bank "B" and city "C" start
    // the line with "Р/с 123 в B г. C".
    if (!r.account.isEmpty() && !bank.isEmpty()) {
        accounts += QStringLiteral(" в ") + bank;
        if (!city.isEmpty())
            accounts += QStringLiteral(" г. ") + city;
    }
    piece(accounts, "К/с ", r.corrAccount);
    piece(accounts, "БИК ", r.bik);
    if (!accounts.isEmpty())
        lines << accounts;
    return lines;
}

QString totalInWordsText(const Currency &total) {
    return QStringLiteral("Всего на сумму: ") + amountInWords(total);
}

QString documentPdfName(const PrintedDocument &doc, DocumentForm form) {
    const QString kind = form == DocumentForm::Offer ? QStringLiteral("Коммерческое предложение")
                         : doc.kind == DocKind::CustomerRequest ? QStringLiteral("Заявка")
                                                                : QStringLiteral("Заказ");
    // The date uses a fixed "." rather than the workstation's separator. Example: number " 7/1 "
    // of 5 March 2026 gives "Заказ № 7-1 от 05.03.2026.pdf", trimmed first and then with "/"
    // replaced.
    QString name = QStringLiteral("%1 № %2 от %3")
                       .arg(kind, doc.number.trimmed(), doc.date.toString(QStringLiteral("dd.MM.yyyy")));
    // Characters no file system of the workstations takes.
    static const QString forbidden = QStringLiteral("/\\:*?\"<>|");
    // Control characters below code 32 are replaced as well.
    for (QChar &ch : name)
        if (forbidden.contains(ch) || ch.unicode() < 32)
            ch = QLatin1Char('-');
    return name + QStringLiteral(".pdf");
}

QString partnerAddressText(DocKind kind, const QString &address, const QString &phone) {
    if (kind == DocKind::SupplierOrder && phone.isEmpty())
        return address;
    return address + QStringLiteral(" тел.") + phone;
}

DocumentForm documentFormOf(StoreSession &ds, DocKind kind) {
    if (kind == DocKind::CustomerRequest)
        return DocumentForm::Request;
    // Only orders depend on the option. Offer is never returned here; the caller has to choose it.
    return priceOptions::getUseProducer(ds) ? DocumentForm::OrderWithProducer : DocumentForm::Order;
}

BandReport documentReport(const PrintedDocument &doc, DocumentForm form) {
    // Any form other than Request, Offer or OrderWithProducer builds the plain order.
    BandReport r = form == DocumentForm::Request             ? requestReport(doc)
                   : form == DocumentForm::Offer             ? offerReport(doc)
                   : form == DocumentForm::OrderWithProducer ? orderReport(doc, kOrderWithProducer)
                                                             : orderReport(doc, kOrder);
    // The name is chosen the same way as the kind in documentPdfName, but without the date.
    r.documentName = form == DocumentForm::Offer ? QStringLiteral("Коммерческое предложение № ")
                     : doc.kind == DocKind::CustomerRequest ? QStringLiteral("Заявка № ")
                                                            : QStringLiteral("Заказ № ");
    r.documentName += doc.number;
    return r;
}

void writeDocumentPdf(StoreSession &ds, int key, const QString &path, bool offer) {
    const PrintedDocument doc = readPrintedDocument(ds, key);
    // Checked before anything is built, so no file is written when an offer is asked of an order.
    if (offer && doc.kind != DocKind::CustomerRequest)
        throw UserError(QStringLiteral("Коммерческое предложение печатается только по заявке покупателя"));
    const BandReport report = documentReport(doc, offer ? DocumentForm::Offer : documentFormOf(ds, doc.kind));
    if (!report.writePdf(path))
        throw UserError(QStringLiteral("Не могу записать файл %1").arg(path));
}

} // namespace kelbra
