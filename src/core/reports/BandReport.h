#pragma once
// A small banded report: an A4 portrait page with 10 mm margins, everything placed in
// millimetres from the top left corner of the printable area (190 x 277 mm). The first page
// starts with the title band; every page starts with the column header band; one detail band per
// line follows, each as high as its tallest wrapped text and never split over two pages; the
// summary band comes after the last line; every page ends with "Стр. N из M".
// The same painting goes to a PDF file, a printer and the print preview (each is a
// QPagedPaintDevice), so what is previewed is what is printed. Needs a QGuiApplication (fonts).
// Threading: the thread of the application (fonts and painting).
#include <QFont>
#include <QPointF>
#include <QString>
#include <QStringList>
#include <vector>

class QPagedPaintDevice;
class QPainter;

namespace kelbra {

// A font by the names the forms were drawn with, falling back on their metric-compatible twins
// (Liberation) and then on DejaVu, so a machine without the Microsoft fonts prints the same
// line breaks.
enum class ReportFace { Serif, Sans };
QFont reportFont(ReportFace face, double points, bool bold = false, bool italic = false,
                 bool underline = false);

struct ReportText {
    double x = 0, y = 0; // mm from the band's top left corner
    double width = 0;    // mm
    double height = 0;   // mm; the least height, a wrapped text may need more
    QString text;
    QFont font;
    Qt::Alignment align = Qt::AlignLeft;
    bool wrap = false; // break into lines within the width (the band grows with them)
};

struct ReportRule {
    QPointF from, to; // mm from the band's top left corner
};

struct ReportBand {
    // Frame edges drawn around the whole band (its width is the printable width).
    enum Edge { None = 0, Top = 1, Left = 2, Bottom = 4, Right = 8, All = 15 };

    double height = 0; // mm; the least height
    std::vector<ReportText> texts;
    std::vector<ReportRule> rules;
    std::vector<double> columnRules; // vertical rules over the band's whole height, mm from the left
    int frame = None;
    double padding = 0.5; // mm kept under the lowest wrapped text

    ReportText &addText(double x, double y, double width, double minHeight, const QString &text,
                        const QFont &font, Qt::Alignment align = Qt::AlignLeft, bool wrap = false);
};

class BandReport {
public:
    static constexpr double PageWidthMm = 210, PageHeightMm = 297, MarginMm = 10;
    static constexpr double PrintableWidthMm = PageWidthMm - 2 * MarginMm;
    static constexpr double PrintableHeightMm = PageHeightMm - 2 * MarginMm;
    static constexpr double FooterMm = 6; // the page number line at the bottom

    ReportBand title;
    ReportBand columnHeader;
    std::vector<ReportBand> details;
    ReportBand summary;
    QString documentName; // shown by print queues and as the PDF title

    // Lays the report out for the device (sets its page layout to A4 portrait with the
    // margins), then paints every page. False when the device cannot be painted on (a printer
    // that is not there, a file that cannot be written).
    bool render(QPagedPaintDevice &device) const;
    // The report as a PDF file. False when the file cannot be written.
    bool writePdf(const QString &path) const;
    // The number of pages the last render() painted.
    int pageCount() const { return m_pages; }

private:
    mutable int m_pages = 0;
};

} // namespace kelbra
