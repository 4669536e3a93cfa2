#include "reports/ReportPrinting.h"

#include "shell/Pane.h"
#include "util/WindowPlacement.h"

#include <QPrintPreviewDialog>
#include <QPrintPreviewWidget>
#include <QPrinter>
#include <algorithm>
#include <memory>

namespace kelbra {

bool runReport(const BandReport &report, bool printAtOnce, QWidget *parent, QPrinter *printer) {
    std::unique_ptr<QPrinter> own;
    if (!printer) {
        own = std::make_unique<QPrinter>(QPrinter::HighResolution);
        printer = own.get();
    }
    printer->setDocName(report.documentName);
    // Qt falls back on a PDF printer without a file when the system has no printer: that is no
    // place to print to, and saying "принтер """ would not tell the person what to do.
    const bool nowhere = printer->outputFormat() == QPrinter::PdfFormat ? printer->outputFileName().isEmpty()
                                                                        : printer->printerName().isEmpty();
    if (nowhere) {
        showWarning(parent, QStringLiteral("Принтер не выбран: выберите принтер или «PDF файл…»."));
        return false;
    }
    if (printAtOnce) {
        if (report.render(*printer))
            return true;
        showWarning(parent,
                    printer->outputFormat() == QPrinter::PdfFormat
                        ? QStringLiteral("Не удалось записать файл \"%1\".").arg(printer->outputFileName())
                        : QStringLiteral("Не удалось напечатать документ: принтер \"%1\" недоступен.")
                              .arg(printer->printerName()));
        return false;
    }
    QPrintPreviewDialog preview(printer, parent);
    preview.setObjectName(QStringLiteral("dlgPrintPreview"));
    QObject::connect(&preview, &QPrintPreviewDialog::paintRequested, &preview,
                     [&report](QPrinter *p) { report.render(*p); });
    if (auto *view = preview.findChild<QPrintPreviewWidget *>())
        view->setZoomMode(QPrintPreviewWidget::FitInView);
    // A page upright, as tall as the screen lets it be: the dialog's own size shows it the size
    // of a stamp, and no window manager is assumed to enlarge it.
    if (const QRect room = screenRoom(); !room.isEmpty())
        setFrameGeometry(
            &preview,
            fittedGeometry(QSize(std::max(preview.sizeHint().width(), room.height() * 4 / 5), room.height()),
                           room));
    preview.exec();
    return true;
}

} // namespace kelbra
