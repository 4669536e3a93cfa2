#pragma once
// "Печать" of the document editors: the print dialog, in which each "Печать" prints the
// document's form as last saved (order with or without producer, or request), at once or
// through the preview, on the printer chosen or into a PDF file the person names (suggested:
// "Заказ № N от dd.mm.yyyy.pdf" in the folder of the last one). Threading: UI thread.
#include "reports/PrintChoiceDialog.h"

class QPrinter;

namespace kelbra {

class DocumentEditor;

// Returns when the dialog is closed. `printer` null: the printer or PDF file chosen in the
// dialog; tests pass a PDF printer that every printout goes to. `printers`: what the dialog
// offers. A failure to read the document is shown over the dialog, which stays open.
void printDocumentForms(DocumentEditor &editor, QPrinter *printer = nullptr,
                        const PrinterChoices &printers = PrinterChoices::system());

} // namespace kelbra
