/*
 * Builds the progress dialog with a busy bar at the top, a stretch, and the 20-pixel gauge at the
 * bottom; its users call startAnimation and centerOn after construction.
 */
#include "shell/ProgressWindow.h"

#include <QProgressBar>
#include <QVBoxLayout>

namespace kelbra {

ProgressWindow::ProgressWindow(QWidget *owner) : OwnedDialog(owner) {
    setObjectName(QStringLiteral("frmProgressMsg"));
    setFixedSize(461, 77);
    auto *lay = new QVBoxLayout(this);
    lay->setContentsMargins(8, 8, 0, 0);
    aniProgress = new QProgressBar(this);
    // With a 0..1 range the bar stays still until startAnimation sets 0..0, which Qt draws as a
    // moving busy bar.
    aniProgress->setRange(0, 1);
    aniProgress->setTextVisible(false);
    lay->addWidget(aniProgress);
    lay->addStretch();
    Gauge = new GaugeBar(this);
    Gauge->setObjectName(QStringLiteral("Gauge"));
    Gauge->setFixedHeight(20);
    lay->addWidget(Gauge);
}

void ProgressWindow::startAnimation() {
    aniProgress->setRange(0, 0);
}

void ProgressWindow::centerOn(QWidget *w) {
    if (!w)
        return;
    const QRect g = w->frameGeometry();
    move(g.center() - rect().center());
}

} // namespace kelbra
