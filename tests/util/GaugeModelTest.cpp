/*
 * Tests for GaugeModel, a progress value clamped between a minimum and a maximum. It shows a whole
 * percentage and emits redrawNeeded. The tests count redraws to show that setProgress signals only
 * when the shown percentage changes, while addProgress always signals. They also show that moving
 * a limit drags the value along, and that a limit which would cross the other one throws without
 * changing either limit.
 */
#include "util/GaugeModel.h"
#include "util/Errors.h"

#include <gtest/gtest.h>

using kelbra::GaugeModel;

namespace {

// Counts every redrawNeeded emission from the model.
struct Gauge {
    Gauge() {
        QObject::connect(&model, &GaugeModel::redrawNeeded, [this] { ++redraws; });
    }
    GaugeModel model;
    int redraws = 0;
};

// Calls the given setter through a member pointer and returns the KelbraError message, or "no
// error" if it did not throw.
QString limitsError(GaugeModel &m, void (GaugeModel::*set)(int), int value) {
    try {
        (m.*set)(value);
    } catch (const kelbra::KelbraError &e) {
        return e.message();
    }
    return QStringLiteral("no error");
}

TEST(GaugeModelTest, ProgressIsClampedAndRedrawnOnlyWhenThePercentageChanges) {
    Gauge g;
    g.model.setMaxValue(1000);
    // setMaxValue may already have signalled, so the count starts here.
    g.redraws = 0;

    g.model.setProgress(5); // 0.5 % still shows 0 %
    EXPECT_EQ(g.model.progress(), 5);
    EXPECT_EQ(g.redraws, 0);
    g.model.setProgress(10);
    EXPECT_EQ(g.model.percentText(), QStringLiteral("1%"));
    EXPECT_EQ(g.redraws, 1);

    g.model.setProgress(5000);
    EXPECT_EQ(g.model.progress(), 1000);
    g.model.setProgress(-3);
    EXPECT_EQ(g.model.progress(), 0);
    // Three redraws: 0% to 1%, to 100% when 5000 clamps to 1000, and back to 0% when -3 clamps to
    // 0.
    EXPECT_EQ(g.redraws, 3);

    g.model.addProgress(1); // no visible change, but adding always redraws
    EXPECT_EQ(g.model.progress(), 1);
    EXPECT_EQ(g.redraws, 4);
    // INT_MAX added to 1 still ends clamped at the maximum.
    g.model.addProgress(INT_MAX);
    EXPECT_EQ(g.model.progress(), 1000);
}

TEST(GaugeModelTest, PercentIsCutTowardZeroOverTheRange) {
    struct Case {
        int min, max, cur, percent;
    };
    // The percentage is (cur − min) × 100 / (max − min), cut toward zero: 0..3 at 2 gives 200 / 3
    // = 66. An empty range gives 0. The extreme ranges give 100 and 50, so the arithmetic must not
    // overflow int.
    const Case cases[] = {
        {0, 100, 0, 0}, {0, 3, 2, 66}, {-50, 50, 0, 50},           {10, 20, 19, 90},
        {0, 0, 0, 0},   {5, 5, 5, 0},  {0, INT_MAX, INT_MAX, 100}, {INT_MIN, INT_MAX, 0, 50},
    };
    for (const Case &k : cases) {
        GaugeModel m;
        m.setRange(k.min, k.max);
        m.setProgress(k.cur);
        EXPECT_EQ(m.percentDone(), k.percent) << k.min << ".." << k.max << " at " << k.cur;
    }
    GaugeModel empty;
    empty.setMaxValue(0);
    EXPECT_EQ(empty.percentText(), QStringLiteral("0%"));
}

TEST(GaugeModelTest, LimitsMoveTheValueAlongAndRefuseToCross) {
    GaugeModel m;
    m.setProgress(50);
    m.setMinValue(60);
    EXPECT_EQ(m.progress(), 60);
    m.setMaxValue(70);
    m.setProgress(70);
    m.setMaxValue(65);
    EXPECT_EQ(m.progress(), 65);

    // Neither failed call changes the limits, as the checks after them show.
    EXPECT_EQ(limitsError(m, &GaugeModel::setMinValue, 66),
              QStringLiteral("Value must be between -2147483647 and 65"));
    EXPECT_EQ(limitsError(m, &GaugeModel::setMaxValue, 59),
              QStringLiteral("Value must be between 60 and 2147483647"));
    EXPECT_EQ(m.minValue(), 60);
    EXPECT_EQ(m.maxValue(), 65);
    EXPECT_THROW(m.setRange(3, 2), kelbra::KelbraError);
}

} // namespace
