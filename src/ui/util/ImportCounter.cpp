/*
 * Writes an import's count against its prognosis into a label and bar, and formats the elapsed
 * time.
 */
#include "util/ImportCounter.h"

#include <QElapsedTimer>
#include <QLabel>
#include <QProgressBar>
#include <QTime>

namespace kelbra {

void showImportCounter(QLabel &counter, QProgressBar &bar, int real, int prognosis, bool running) {
    counter.setText(QStringLiteral("%1 [%2]").arg(real).arg(prognosis));
    if (running && real > prognosis) {
        // A 0..0 range shows a busy indicator.
        bar.setRange(0, 0);
    } else {
        // The floor of 1 keeps a zero prognosis from giving the busy range. Real is capped, so 150
        // of 100 shows a full bar.
        bar.setRange(0, qMax(prognosis, 1));
        bar.setValue(qMin(real, qMax(prognosis, 1)));
    }
}

QString importElapsedText(const QElapsedTimer &started) {
    return QTime(0, 0)
        .addMSecs(int(started.isValid() ? started.elapsed() : 0))
        .toString(QStringLiteral("hh:mm:ss"));
}

} // namespace kelbra
