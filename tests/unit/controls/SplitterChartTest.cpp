/*
 * Checks the splitter bar's arithmetic and the chart's scaling as plain calculations on rectangles
 * and points, with no window involved. The splitter cases hand literal rectangles to free
 * functions and compare what comes back. Most chart cases start from Chart500, whose canvas is
 * twice as wide as its window, so there is something to cut and scroll. A ChartScale keeps its
 * state between calls, so later checks in a test depend on the earlier ones.
 */
#include "controls/ChartScale.h"
#include "controls/SplitterLogic.h"

#include <gtest/gtest.h>

using namespace controls;

TEST(SplitterLogic, CreationAndLimits)
{
    EXPECT_EQ(BarOrientation({0, 0, 1, 300}), SplitterVertical);
    EXPECT_EQ(BarOrientation({0, 0, 50, 50}), SplitterHorizontal);   // square: horizontal
    EXPECT_EQ(BarRect({10, 20, 11, 320}, SplitterVertical), (Rect{10, 20, 15, 320}));
    EXPECT_EQ(BarRect({10, 20, 400, 21}, SplitterHorizontal), (Rect{10, 20, 400, 25}));
    EXPECT_EQ(BarCentre({103, 0, 108, 10}, SplitterVertical), 105);

    // With a root of -1 the bar's position, 105, is the base. Extents of 0 leave no room either
    // way, so 10 is pulled back to 105; extents of 80 give 105 - 80 = 25 and 105 + 80 = 185.
    const DragLimits fresh = MakeDragLimits(0, 0, -1, 105);
    EXPECT_EQ(ClampAcross(10, fresh), 105);
    const DragLimits range = MakeDragLimits(80, 80, -1, 105);
    EXPECT_EQ(ClampAcross(-500, range), 25);
    EXPECT_EQ(ClampAcross(900, range), 185);
    EXPECT_EQ(ClampAcross(100, range), 100);
    EXPECT_EQ(MakeDragLimits(230, 160, 300, 999).minimum, 70);   // a given root wins
    // The maximum is applied last: 50 is raised to 100, then lowered to 40. The other order would
    // give 100.
    EXPECT_EQ(ClampAcross(50, DragLimits{100, 40}), 40);          // maximum below minimum
}

TEST(SplitterLogic, ResizeHelpersMoveTheSharedEdge)
{
    const Rect left{0, 0, 100, 50}, right{105, 0, 300, 50};
    const int d = 30;
    EXPECT_EQ(ResizeWidthRect(left, d, 1), (Rect{0, 0, 130, 50}));
    // Mode 2 subtracts its delta from the left edge, 105 - (-30) = 135, so the two panes need
    // opposite signs to keep the gap of 5 between them.
    EXPECT_EQ(ResizeWidthRect(right, -d, 2), (Rect{135, 0, 300, 50}));
    EXPECT_EQ(ResizeWidthRect(left, d, 3), left);
    EXPECT_EQ(ResizeHeightRect(left, d, 3), (Rect{0, 0, 100, 80}));
    EXPECT_EQ(ResizeHeightRect(left, -d, 4), (Rect{0, 30, 100, 50}));
    EXPECT_EQ(ShiftVerticallyRect(left, 5), (Rect{0, 5, 100, 55}));
    // The x offset is subtracted while the y offset is added.
    EXPECT_EQ(OffsetRect(left, 5, 7), (Rect{-5, 7, 95, 57}));
}

namespace {

ChartScale Chart500()
{
    ChartScale s;
    s.width = 500;
    s.height = 200;
    s.SetXRange(0, 1000000);
    s.SetYRange(0, 200);
    s.SetThreshold(80);
    return s;
}

} // namespace

TEST(ChartScale, ScalesAndLabels)
{
    ChartScale s = Chart500();
    EXPECT_EQ(s.canvasWidth, 1000);
    const auto lines = s.VerticalLines();
    ASSERT_GE(lines.size(), 7u);
    std::vector<std::string> labels;
    for (const auto& l : lines)
        if (l.labelled)
            labels.push_back(l.label);
    ASSERT_GE(labels.size(), 3u);
    EXPECT_EQ(labels[0], " 0.00");
    EXPECT_EQ(labels[1], " 0.15");
    EXPECT_EQ(labels[2], " 0.30");
    EXPECT_TRUE(lines[0].labelled && !lines[1].labelled && !lines[2].labelled && lines[3].labelled);
    // round trip of a value through canvas and window
    const ChartPoint w = s.CanvasToWindow(s.ValueToCanvas({100000, 100}));
    const ChartPoint back = s.WindowToValue(w);
    // A range of 1000000 on a canvas of 1000 makes one canvas unit worth about 1000, so the
    // tolerance allows for rounding to whole units.
    EXPECT_NEAR(back.x, 100000, 3000);
    EXPECT_NEAR(back.y, 100, 3);
    EXPECT_EQ(s.ClampValue({-5, 900}), (ChartPoint{0, 200}));
}

TEST(ChartScale, ZeroWidthRangesDoNotDivideByZero)
{
    ChartScale s;
    s.width = 500;
    s.height = 200;
    s.SetXRange(7, 7);
    s.SetYRange(3, 3);
    EXPECT_EQ(s.canvasWidth, 0);
    EXPECT_EQ(s.xScale, 0);
    // With a scale of 0 a canvas point falls back to the lower end of both ranges.
    EXPECT_EQ(s.CanvasToValue({10, 10}), (ChartPoint{7, 3}));
    s.xGridStep = 0;
    s.SetXRange(0, 100);
    EXPECT_EQ(s.canvasWidth, 0);
    EXPECT_TRUE(s.VerticalLines().empty());
    ChartScale none;   // no window size yet
    none.SetXRange(0, 10);
    none.SetYRange(0, 10);
    EXPECT_EQ(none.WindowToCanvas({5, 5}), (ChartPoint{0, 0}));
}

TEST(ChartScale, ThresholdSplitsSegmentsOnTheLine)
{
    ChartScale s = Chart500();
    const int t = s.thresholdLine;
    // Canvas y grows downwards, so t + 20 lies below the threshold. The crossing is halfway, at x
    // = 40, and both parts share that point.
    const auto parts = s.SplitAtThreshold({30, t + 20}, {50, t - 20});
    ASSERT_EQ(parts.size(), 2u);
    EXPECT_FALSE(parts[0].overThreshold);
    EXPECT_TRUE(parts[1].overThreshold);
    EXPECT_EQ(parts[0].to, (ChartPoint{40, t}));
    EXPECT_EQ(parts[1].from, (ChartPoint{40, t}));
    EXPECT_TRUE(s.SplitAtThreshold({1, t}, {5, t})[0].overThreshold);   // on the line counts as above
    EXPECT_FALSE(s.SplitAtThreshold({1, t + 1}, {5, t + 9})[0].overThreshold);
    // the curve: a point beyond the view is cut at the plot's right edge
    const auto segs = s.CurveSegments({{0, 10}, {900000, 10}});
    ASSERT_EQ(segs.size(), 1u);
    EXPECT_EQ(segs[0].to.x, s.width - s.marginRight);
    EXPECT_TRUE(s.CurveSegments({{0, 10}}).empty());
}

TEST(ChartScale, ZoomAndScrollStopAtTheirLimits)
{
    ChartScale s = Chart500();
    for (int i = 0; i < 10; ++i)
        s.Zoom(true);
    EXPECT_EQ(s.xGridStep, 100000);   // a tenth of the range
    for (int i = 0; i < 20; ++i)
        s.Zoom(false);
    EXPECT_EQ(s.xGridStep, 1000);
    s = Chart500();
    EXPECT_EQ(s.Scroll(true, 10), 0);      // at origin 0 nothing moves
    // An amount of 0 means half the window, 500 / 2 = 250. The result is the distance really
    // moved, so the next call gets 1000 - 250 = 750.
    EXPECT_EQ(s.Scroll(false, 0), 250);    // half the width
    EXPECT_EQ(s.Scroll(false, 5000), 750); // stops at the canvas width
    EXPECT_EQ(s.origin.x, s.canvasWidth);
    EXPECT_EQ(s.Scroll(false, 10), 0);
    EXPECT_EQ(s.Scroll(true, 5000), -1000);
}
