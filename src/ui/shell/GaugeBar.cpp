/*
 * Paints the gauge from its GaugeModel: a frame, a filled part and the rest, with the centred
 * percentage text drawn over both. The model's redrawNeeded signal schedules a repaint.
 */
#include "shell/GaugeBar.h"

#include <QPainter>

namespace kelbra {

GaugeBar::GaugeBar(QWidget *parent) : QWidget(parent) {
    connect(&m_model, &GaugeModel::redrawNeeded, this, qOverload<>(&QWidget::update));
}

void GaugeBar::paintEvent(QPaintEvent *) {
    QPainter p(this);
    const QRect r = rect().adjusted(1, 1, -1, -1);
    p.setPen(palette().color(QPalette::Mid));
    p.drawRect(rect().adjusted(0, 0, -1, -1));
    // Integer arithmetic that rounds down: a 198-pixel interior at 37 percent fills 7326/100 = 73
    // pixels.
    const int filled = r.width() * m_model.percentDone() / 100;
    const QRect done(r.left(), r.top(), filled, r.height());
    const QRect rest(r.left() + filled, r.top(), r.width() - filled, r.height());
    p.fillRect(done, ForeColor);
    p.fillRect(rest, BackColor);
    const QString text = m_model.percentText();
    // The same text twice, each clipped to one part, in the other part's colour.
    p.save();
    p.setClipRect(rest);
    p.setPen(ForeColor);
    p.drawText(r, Qt::AlignCenter, text);
    p.restore();
    p.setClipRect(done);
    p.setPen(BackColor);
    p.drawText(r, Qt::AlignCenter, text);
}

} // namespace kelbra
