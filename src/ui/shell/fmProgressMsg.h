#pragma once
// The progress window of long exports: a fixed dialog with a running animation and the gauge
// along its bottom edge. Its users set the caption and the gauge, show it and free it.
#include "shell/BGauges.h"
#include "shell/fmPane.h"

class QProgressBar;

namespace kelbra {

class TfrmProgressMsg : public TfrmFormUseWndParent {
    Q_OBJECT
public:
    explicit TfrmProgressMsg(QWidget *owner);
    TBGauge *Gauge;
    QProgressBar *aniProgress; // the copy animation: a busy bar that moves by itself
    void StartAnimation();
    void CenterOn(QWidget *w);
};

} // namespace kelbra
