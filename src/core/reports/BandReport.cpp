/*
 * Prints a banded report on A4 pages, either to any paged device or to a PDF file. render first
 * places the title, column header, detail and summary bands on pages, measuring wrapped texts to
 * find each band's height. It then paints each page's bands and a "page of total" footer, because
 * the total is known only after layout. Coordinates are kept in millimetres from the printable
 * area's corner until Scale converts them for the device. The column header is repeated at the top
 * of every page, and the title appears only on the first page.
 */
#include "reports/BandReport.h"

#include <QFontMetricsF>
#include <QPageLayout>
#include <QPagedPaintDevice>
#include <QPainter>
#include <QPdfWriter>
#include <algorithm>

namespace kelbra {

QFont reportFont(ReportFace face, double points, bool bold, bool italic, bool underline) {
    QFont f;
    if (face == ReportFace::Serif) {
        // The families are tried in order, so a system without the first font falls back to the
        // next one before the style hint applies.
        f.setFamilies({QStringLiteral("Times New Roman"), QStringLiteral("Liberation Serif"),
                       QStringLiteral("DejaVu Serif")});
        f.setStyleHint(QFont::Serif);
    } else {
        f.setFamilies(
            {QStringLiteral("Arial"), QStringLiteral("Liberation Sans"), QStringLiteral("DejaVu Sans")});
        f.setStyleHint(QFont::SansSerif);
    }
    f.setPointSizeF(points);
    f.setBold(bold);
    f.setItalic(italic);
    f.setUnderline(underline);
    return f;
}

ReportText &ReportBand::addText(double x, double y, double width, double minHeight, const QString &text,
                                const QFont &font, Qt::Alignment align, bool wrap) {
    ReportText t;
    t.x = x;
    t.y = y;
    t.width = width;
    t.height = minHeight;
    t.text = text;
    t.font = font;
    t.align = align;
    t.wrap = wrap;
    texts.push_back(std::move(t));
    return texts.back();
}

namespace {

// Millimetres to the device's pixels; the painter's origin is the printable area's corner.
struct Scale {
    double x, y;
    // Pixels per millimetre come from the logical DPI divided by 25.4. At 1200 dpi that gives
    // about 47.2 pixels per millimetre.
    explicit Scale(const QPaintDevice &d) : x(d.logicalDpiX() / 25.4), y(d.logicalDpiY() / 25.4) {}
    QRectF rect(double left, double top, double w, double h) const {
        return QRectF(left * x, top * y, w * x, h * y);
    }
    QPointF point(QPointF mm, double top) const { return QPointF(mm.x() * x, (mm.y() + top) * y); }
};

int textFlags(const ReportText &t) {
    // Only the horizontal part of the alignment is kept. Text always starts at the top of its box
    // and is not clipped to it.
    int flags = int(t.align & Qt::AlignHorizontal_Mask) | Qt::AlignTop | Qt::TextDontClip;
    if (t.wrap)
        flags |= Qt::TextWordWrap;
    return flags;
}

// The height a text needs, mm.
double textHeight(const ReportText &t, QPaintDevice &device, const Scale &s) {
    if (t.text.isEmpty())
        return 0;
    const QFontMetricsF fm(t.font, &device);
    // The box is nearly unbounded in height, so only the width limits the measured text. The
    // result is converted back to millimetres.
    const QRectF r = fm.boundingRect(QRectF(0, 0, t.width * s.x, 1e9), textFlags(t), t.text);
    return r.height() / s.y;
}

double bandHeight(const ReportBand &b, QPaintDevice &device, const Scale &s) {
    double h = b.height;
    for (const ReportText &t : b.texts)
        if (t.wrap)
            h = std::max(h, t.y + std::max(t.height, textHeight(t, device, s) + b.padding));
    return h;
}

bool isEmpty(const ReportBand &b) {
    return b.height <= 0 && b.texts.empty() && b.rules.empty();
}

void paintBand(QPainter &p, const ReportBand &b, double top, double height, const Scale &s) {
    for (const ReportText &t : b.texts) {
        if (t.text.isEmpty())
            continue;
        p.setFont(t.font);
        // Each text box reaches down to the band's measured bottom, so texts in one band share the
        // grown height.
        p.drawText(s.rect(t.x, top + t.y, t.width, std::max(t.height, height - t.y)), textFlags(t), t.text);
    }
    for (const ReportRule &r : b.rules)
        p.drawLine(s.point(r.from, top), s.point(r.to, top));
    for (double x : b.columnRules)
        p.drawLine(QPointF(x * s.x, top * s.y), QPointF(x * s.x, (top + height) * s.y));
    // The frame spans the whole printable width, whatever the band's texts cover.
    const double w = BandReport::PrintableWidthMm;
    if (b.frame & ReportBand::Top)
        p.drawLine(QPointF(0, top * s.y), QPointF(w * s.x, top * s.y));
    if (b.frame & ReportBand::Bottom)
        p.drawLine(QPointF(0, (top + height) * s.y), QPointF(w * s.x, (top + height) * s.y));
    if (b.frame & ReportBand::Left)
        p.drawLine(QPointF(0, top * s.y), QPointF(0, (top + height) * s.y));
    if (b.frame & ReportBand::Right)
        p.drawLine(QPointF(w * s.x, top * s.y), QPointF(w * s.x, (top + height) * s.y));
}

struct Placed {
    const ReportBand *band;
    double top, height;
};

} // namespace

bool BandReport::render(QPagedPaintDevice &device) const {
    // The page count is reset first, so a render that fails reports 0 pages.
    m_pages = 0;
    device.setPageLayout(QPageLayout(QPageSize(QPageSize::A4), QPageLayout::Portrait,
                                     QMarginsF(MarginMm, MarginMm, MarginMm, MarginMm),
                                     QPageLayout::Millimeter));
    QPainter p;
    if (!p.begin(&device))
        return false;
    const Scale s(device);

    // Lay out first: the page count is printed on every page.
    const double bodyBottom = PrintableHeightMm - FooterMm;
    const double headerHeight = bandHeight(columnHeader, device, s);
    std::vector<std::vector<Placed>> pages(1);
    double y = 0;
    if (!isEmpty(title)) {
        const double h = bandHeight(title, device, s);
        pages.back().push_back({&title, y, h});
        y += h;
    }
    auto placeHeader = [&] {
        pages.back().push_back({&columnHeader, y, headerHeight});
        y += headerHeight;
    };
    placeHeader();
    bool pageHasLines = false;
    auto place = [&](const ReportBand &b) {
        const double h = bandHeight(b, device, s);
        // A band taller than a whole page starts a page of its own and runs over its bottom.
        if (y + h > bodyBottom && pageHasLines) {
            pages.emplace_back();
            y = 0;
            placeHeader();
            pageHasLines = false;
        }
        pages.back().push_back({&b, y, h});
        y += h;
        pageHasLines = true;
    };
    for (const ReportBand &d : details)
        place(d);
    if (!isEmpty(summary))
        place(summary);

    QPen pen(Qt::black);
    pen.setWidthF(0.2 * s.x);
    const QFont footerFont = reportFont(ReportFace::Serif, 9);
    const int total = int(pages.size());
    for (int i = 0; i < total; ++i) {
        // The painter's begin already opened the first page, so only later pages call newPage. Its
        // failure ends the render early.
        if (i > 0 && !device.newPage())
            return false;
        p.setPen(pen);
        for (const Placed &pl : pages[size_t(i)])
            paintBand(p, *pl.band, pl.top, pl.height, s);
        p.setFont(footerFont);
        p.drawText(s.rect(0, bodyBottom + 1, PrintableWidthMm, FooterMm - 1),
                   Qt::AlignRight | Qt::AlignBottom, QStringLiteral("Стр. %1 из %2").arg(i + 1).arg(total));
    }
    m_pages = total;
    return p.end();
}

bool BandReport::writePdf(const QString &path) const {
    QPdfWriter pdf(path);
    pdf.setTitle(documentName);
    pdf.setCreator(QStringLiteral("Kelbra"));
    // render sets the A4 layout and margins on the writer, so the PDF gets them too.
    return render(pdf);
}

} // namespace kelbra
