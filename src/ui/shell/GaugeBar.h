#pragma once
// The drawn progress gauge: a bar filled to the model's percentage with the percentage text in
// its middle, drawn inverted where the bar covers it so it stays readable at any position.
#include "util/GaugeModel.h"

#include <QColor>
#include <QWidget>

namespace kelbra {

class GaugeBar : public QWidget {
    Q_OBJECT
public:
    explicit GaugeBar(QWidget *parent = nullptr);
    GaugeModel &model() { return m_model; }
    void setMinValue(int v) { m_model.setMinValue(v); }
    void setMaxValue(int v) { m_model.setMaxValue(v); }
    void setProgress(int v) { m_model.setProgress(v); }
    void addProgress(int v) { m_model.addProgress(v); }
    QColor ForeColor = QColor(0, 0, 128);
    QColor BackColor = Qt::white;
    QSize sizeHint() const override { return {200, 20}; }

protected:
    void paintEvent(QPaintEvent *) override;

private:
    GaugeModel m_model;
};

} // namespace kelbra
