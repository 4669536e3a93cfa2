#pragma once
// The arithmetic of the progress gauge: a current value inside [minimum, maximum] shown as a
// whole percentage. The drawn control listens to redrawNeeded() and paints percentText().
// Lives on the UI thread like the control that shows it.
#include <QObject>
#include <QString>

namespace kelbra {

class GaugeModel : public QObject {
    Q_OBJECT
public:
    explicit GaugeModel(QObject *parent = nullptr);

    int minValue() const { return m_min; }
    int maxValue() const { return m_max; }
    int progress() const { return m_cur; }

    // A minimum above the maximum, or a maximum below the minimum, throws KelbraError
    // "Value must be between %d and %d" with the allowed range. A new minimum above the
    // current value raises the value to it; a new maximum below it lowers it.
    void setMinValue(int value);
    void setMaxValue(int value);
    // Both limits at once, for a range that would pass through an invalid state one at a time.
    void setRange(int minValue, int maxValue);

    // The value clamped to the limits; a redraw only when the shown percentage changes.
    void setProgress(int value);
    // setProgress(progress() + delta), and always a redraw.
    void addProgress(int delta);

    // (value - minimum) * 100 / (maximum - minimum), cut to an integer; 0 for an empty range.
    int percentDone() const;
    QString percentText() const { return QStringLiteral("%1%").arg(percentDone()); }

Q_SIGNALS:
    void redrawNeeded();

private:
    int m_min = 0;
    int m_max = 100;
    int m_cur = 0;
};

} // namespace kelbra
