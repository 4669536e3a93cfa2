/*
 * Opens the print dialog over a document editor and gives it a print procedure that reads the
 * document from the store again, picks its form and runs the band report. The report goes to the
 * printer passed in, to the printer named in the dialog, or into a PDF file the person names. A
 * request offers two forms, an order only the one its kind gives. The folder of the last PDF is
 * kept in the session's ini file and suggested the next time.
 */
#include "documents/DocumentPrinting.h"

#include "documents/DocumentEditor.h"
#include "reports/DocumentReports.h"
#include "reports/PrintChoiceDialog.h"
#include "reports/ReportPrinting.h"
#include "shell/Pane.h"
#include "store/StoreSession.h"
#include "store/StoredKeys.h"
#include "util/ErrorText.h"
#include "util/FileDialogs.h"

#include <QDir>
#include <QFileInfo>
#include <QPrinter>
#include <QSettings>

namespace kelbra {

void printDocumentForms(DocumentEditor &editor, QPrinter *printer, const PrinterChoices &printers) {
    StoreSession &ds = editor.document()->session();
    const int key = editor.documentKey();
    QSettings &ini = ds.iniFile();
    PrintChoiceDialog dlg(&editor, &ini, printers);
    const bool request = editor.kind() == DocKind::CustomerRequest;
    if (request)
        dlg.setForms({QStringLiteral("Заявка"), QStringLiteral("Коммерческое предложение")});
    // The procedure returns what runReport returns, or false when the file choice is cancelled or
    // a step throws; the error is then shown over the dialog.
    dlg.printProc = [&ds, &ini, key, printer, request](PrintChoiceDialog &d) {
        try {
            // Read anew for every printout: each shows the store as it is now.
            const PrintedDocument doc = readPrintedDocument(ds, key);
            // For a request, form index 1 is the offer; index 0, and every supplier order, takes
            // the form that documentFormOf gives for the document's kind.
            const DocumentForm form =
                request && d.formIndex() == 1 ? DocumentForm::Offer : documentFormOf(ds, doc.kind);
            const BandReport report = documentReport(doc, form);
            // A printer passed in takes every printout; the dialog's PDF and printer choices are
            // then not read.
            if (printer)
                return runReport(report, d.printAtOnce(), &d, printer);
            QPrinter chosen(QPrinter::HighResolution);
            if (d.toPdf()) {
                QString folder = ini.value(key::PrintPdfFolder).toString();
                // A folder never saved, or one that is no longer a folder, falls back to the home
                // folder.
                if (folder.isEmpty() || !QFileInfo(folder).isDir())
                    folder = QDir::homePath();
                QString path = chooseSaveFile(&d, QStringLiteral("Сохранить документ в PDF"),
                                              QDir(folder).filePath(documentPdfName(doc, form)),
                                              QStringLiteral("Файлы PDF (*.pdf)"));
                // An empty path is a cancelled file choice: nothing is printed.
                if (path.isEmpty())
                    return false;
                // The suffix is compared case-insensitively, so "Заказ.PDF" stays as typed and
                // "Заказ" becomes "Заказ.pdf".
                if (!path.endsWith(QStringLiteral(".pdf"), Qt::CaseInsensitive))
                    path += QStringLiteral(".pdf");
                // The folder of the file just chosen is kept, so the next suggestion starts there.
                ini.setValue(key::PrintPdfFolder, QFileInfo(path).absolutePath());
                chosen.setOutputFormat(QPrinter::PdfFormat);
                chosen.setOutputFileName(path);
            } else {
                chosen.setPrinterName(d.printerName());
            }
            return runReport(report, d.printAtOnce(), &d, &chosen);
        } catch (const std::exception &e) {
            showWarning(&d, errorText(e));
            return false;
        }
    };
    // Runs the dialog; the function returns only once it is closed.
    dlg.confirmPrint();
}

} // namespace kelbra
