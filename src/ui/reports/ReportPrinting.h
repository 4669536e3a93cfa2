#pragma once
// A report on paper: printed at once, or shown in the print preview (zoomed to fit the page)
// from which the user prints it. Both paint through BandReport::render, as the PDF does.
// Threading: UI thread.
#include "reports/BandReport.h"

class QPrinter;
class QWidget;

namespace kelbra {

// `printer` null: the system's default printer. A printer that cannot be painted on, or none at all
// (no name, or a PDF printer without a file), is reported
// to the user with a warning over `parent`; returns false then.
bool runReport(const BandReport &report, bool printAtOnce, QWidget *parent, QPrinter *printer = nullptr);

} // namespace kelbra
