/*
 * Holds the gauge's limits and current value, keeps the value inside the limits after every setter
 * and signals redrawNeeded so the control repaints.
 */
#include "util/GaugeModel.h"

#include "util/Errors.h"

#include <algorithm>
#include <climits>

namespace kelbra {

namespace {
KelbraError outOfRange(int low, int high) {
    return KelbraError(QStringLiteral("Value must be between %1 and %2").arg(low).arg(high));
}
} // namespace

GaugeModel::GaugeModel(QObject *parent) : QObject(parent) {}

void GaugeModel::setMinValue(int value) {
    if (value == m_min)
        return;
    if (value > m_max)
        throw outOfRange(-INT_MAX, m_max);
    m_min = value;
    // Raising the minimum drags the value up with it: moving the minimum from 0 to 40 with value
    // 25 gives value 40.
    m_cur = std::max(m_cur, value);
    Q_EMIT redrawNeeded();
}

void GaugeModel::setMaxValue(int value) {
    if (value == m_max)
        return;
    if (value < m_min)
        throw outOfRange(m_min, INT_MAX);
    m_max = value;
    m_cur = std::min(m_cur, value);
    Q_EMIT redrawNeeded();
}

void GaugeModel::setRange(int minValue, int maxValue) {
    if (minValue > maxValue)
        throw outOfRange(minValue, INT_MAX);
    if (minValue == m_min && maxValue == m_max)
        return;
    m_min = minValue;
    m_max = maxValue;
    m_cur = std::clamp(m_cur, m_min, m_max);
    Q_EMIT redrawNeeded();
}

void GaugeModel::setProgress(int value) {
    const int before = percentDone();
    value = std::clamp(value, m_min, m_max);
    if (value == m_cur)
        return;
    m_cur = value;
    // Redraws only when the whole percentage changes: on a range of 0..1000, moving from 3 to 7
    // stays at 0% and emits nothing.
    if (percentDone() != before)
        Q_EMIT redrawNeeded();
}

void GaugeModel::addProgress(int delta) {
    // Saturate instead of wrapping round: the result is clamped to the limits anyway.
    const long long target = static_cast<long long>(m_cur) + delta;
    setProgress(int(std::clamp<long long>(target, INT_MIN, INT_MAX)));
    Q_EMIT redrawNeeded();
}

int GaugeModel::percentDone() const {
    // Reckoned in long long because max - min can exceed int: -INT_MAX to INT_MAX spans about 4.29
    // billion.
    const long long range = static_cast<long long>(m_max) - m_min;
    if (range == 0)
        return 0;
    // Truncates: with min 0 and max 200, value 50 gives 50*100/200 = 25, and value 1 gives 0.
    return int((static_cast<long long>(m_cur) - m_min) * 100 / range);
}

} // namespace kelbra
