/*
 * A fixed-size progress dialog: a progress bar on top and a gauge along the bottom.
 */
#include "shell/fmProgressMsg.h"

#include <QProgressBar>
#include <QVBoxLayout>

namespace kelbra {

TfrmProgressMsg::TfrmProgressMsg(QWidget *owner) : TfrmFormUseWndParent(owner) {
    setObjectName(QStringLiteral("frmProgressMsg"));
    setFixedSize(461, 77);
    auto *lay = new QVBoxLayout(this);
    lay->setContentsMargins(8, 8, 0, 0);
    aniProgress = new QProgressBar(this);
    // A range of 0 to 1 draws a still bar until StartAnimation runs.
    aniProgress->setRange(0, 1);
    aniProgress->setTextVisible(false);
    lay->addWidget(aniProgress);
    lay->addStretch();
    Gauge = new TBGauge(this);
    Gauge->setObjectName(QStringLiteral("Gauge"));
    Gauge->setFixedHeight(20);
    lay->addWidget(Gauge);
}

// A range of 0 to 0 turns a QProgressBar into a moving busy indicator.
void TfrmProgressMsg::StartAnimation() { aniProgress->setRange(0, 0); }

void TfrmProgressMsg::CenterOn(QWidget *w) {
    if (!w)
        return;
    const QRect g = w->frameGeometry();
    // Centres this dialog on the frame of `w`.
    move(g.center() - rect().center());
}

} // namespace kelbra
