#include "documents/DocumentPrinting.h"

#include "documents/DocumentEditor.h"
#include "reports/DocumentReports.h"
#include "reports/PrintChoiceDialog.h"
#include "reports/ReportPrinting.h"
#include "shell/Pane.h"
#include "util/ErrorText.h"

namespace kelbra {

void printDocumentForms(DocumentEditor &editor, QPrinter *printer) {
    StoreSession &ds = editor.document()->session();
    const int key = editor.documentKey();
    PrintChoiceDialog dlg(&editor);
    dlg.printProc = [&ds, key, printer](PrintChoiceDialog &d) {
        try {
            // Read anew for every printout: each shows the store as it is now.
            const PrintedDocument doc = readPrintedDocument(ds, key);
            runReport(documentReport(doc, documentFormOf(ds, doc.kind)), d.printAtOnce(), &d, printer);
        } catch (const std::exception &e) {
            showWarning(&d, errorText(e));
        }
    };
    dlg.confirmPrint();
}

} // namespace kelbra
