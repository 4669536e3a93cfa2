#pragma once
// "Печать" of the document editors: the print dialog, in which each "Печать" prints the
// document's form as last saved (order with or without producer, or request), at once or
// through the preview. Threading: UI thread.
class QPrinter;

namespace kelbra {

class DocumentEditor;

// Returns when the dialog is closed. `printer` null: the system's default printer (tests pass a
// PDF printer). A failure to read the document is shown over the dialog, which stays open.
void printDocumentForms(DocumentEditor &editor, QPrinter *printer = nullptr);

} // namespace kelbra
