#pragma once
// The counter, bar and clock of a running import, as both import windows show them.
#include <QString>

class QElapsedTimer;
class QLabel;
class QProgressBar;

namespace kelbra {

// "real [prognosis]" in the counter; the bar shows the share of the prognosis, or, while the
// import runs past it (or nothing is expected), that work goes on instead of claiming 100 %.
void showImportCounter(QLabel &counter, QProgressBar &bar, int real, int prognosis, bool running);
// "hh:mm:ss" since the import started (00:00:00 before it did).
QString importElapsedText(const QElapsedTimer &started);

} // namespace kelbra
