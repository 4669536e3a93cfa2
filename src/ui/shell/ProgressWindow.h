#pragma once
// The progress window of long exports: a fixed dialog with a running animation and the gauge
// along its bottom edge. Its users set the caption and the gauge, show it and free it.
#include "shell/GaugeBar.h"
#include "shell/Pane.h"

class QProgressBar;

namespace kelbra {

class ProgressWindow : public OwnedDialog {
    Q_OBJECT
public:
    explicit ProgressWindow(QWidget *owner);
    GaugeBar *Gauge;
    QProgressBar *aniProgress; // the copy animation: a busy bar that moves by itself
    void startAnimation();
    void centerOn(QWidget *w);
};

} // namespace kelbra
