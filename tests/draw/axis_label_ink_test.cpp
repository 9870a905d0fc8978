// The painted tick labels of a trigonometric axis: every negative multiple of pi is drawn with its
// minus, at every scale, counted in ink against the positive label on the other side of the origin.
#include <gtest/gtest.h>

#include <string>

#include "tests/draw/banded_axes.h"

namespace {

using bandedtest::kHeight;
using bandedtest::kWidth;

class AxisLabels : public bandedtest::BandedScene {};

// The columns of r holding a dark pixel (label ink; grid lines are light grey).
int InkColumns(const std::vector<uint8_t>& bytes, const Rect16& r) {
    int columns = 0;
    for (int x = r.left; x < r.right; ++x)
        for (int y = r.top; y < r.bottom; ++y) {
            const uint8_t* p = &bytes[(size_t(y) * kWidth + size_t(x)) * 4];
            if (p[0] + p[1] + p[2] < 3 * 110) {
                ++columns;
                break;
            }
        }
    return columns;
}

bool Inside(const Rect16& r) {
    return r.left >= 0 && r.top >= 0 && r.right <= kWidth && r.bottom <= kHeight &&
           r.right > r.left && r.bottom > r.top;
}

// Units from 0.3 to 40 cm a radian (11 to 1,500 px), 4 % apart, the origin in the view's middle:
// each negative label fully in the view has at least a minus's width (3 columns) more ink than its
// positive mirror; -pi/4 is among them.
TEST_F(AxisLabels, NegativeTrigLabelsArePaintedWithTheirMinus) {
    CanvasPort measuring(kWidth, kHeight, RGB(255, 255, 255));
    ShellViewGuard shell(&measuring.port);
    CurrentSketch->window = {0, 0, int16_t(kWidth), int16_t(kHeight)};
    GObj* o = geomtest::FreePoint(kWidth / 2, kHeight / 2);
    GObj* vx = geomtest::ValueObject(2);
    GObj* x = cstest::MakeAxis(kRowAxisLength, {o, vx}, 1, 1);
    GObj* y = cstest::MakeAxis(kRowAxisLength, {o, geomtest::ValueObject(1)}, 0, 0);
    ASSERT_TRUE(x && y);
    GObj* cs = cstest::MakeSystem(x, y, kCoordSysRectangular, 0);
    ASSERT_NE(cs, nullptr);
    MfsStyle style{};
    style.font = int16_t(FontTableFind(u"DejaVu Sans") + 1);
    style.size = 12;
    x->textStyle = style;
    AxisCopyStyle(x);
    y->hidden = 1;

    int checked = 0;
    bool quarterSeen = false;
    for (double unit = 0.3; unit < 40; unit *= 1.04) {
        reinterpret_cast<MeasureObject*>(vx)->part.num.value = unit;
        for (GObj* obj : {x, y, cs}) GObjRecompute(obj, nullptr, 0);
        const bandedtest::After painted =
            Paint(1, {0, 0, int16_t(kWidth), int16_t(kHeight)}, false);
        for (int n = 1; n < 40; ++n) {
            Rect16 negative, positive;
            if (!AxisLabelRect(x, -n, &negative) || !AxisLabelRect(x, n, &positive)) break;
            if (!Inside(negative) || !Inside(positive)) break;
            const int minus = InkColumns(painted.bytes, negative);
            const int plus = InkColumns(painted.bytes, positive);
            EXPECT_GE(minus, plus + 3) << "unit " << unit << " cm, label " << -n;
            ++checked;
            // -pi/4: a quarter turn is a whole number of labels when labels are pi/4 apart or
            // finer and the count of labels per pi is a multiple of 4.
            const AxisObject& axis = cstest::AX(x);
            const double perPi = kNumPi * axis.unit / axis.labelSpacing;
            if (std::fabs(perPi - std::round(perPi)) < 1e-6 && int(std::round(perPi)) % 4 == 0 &&
                n == int(std::round(perPi)) / 4)
                quarterSeen = true;
        }
    }
    EXPECT_GE(checked, 100);
    EXPECT_TRUE(quarterSeen);
}

}  // namespace
