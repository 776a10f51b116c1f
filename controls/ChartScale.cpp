/*
 * Converts chart values to window pixels through an intermediate canvas, and back, and builds the
 * grid and curve pieces with the same conversions. SetXRange and SetYRange derive the scales from
 * the client size, margins and x grid step, so they must run again when those change. SetThreshold
 * comes after both because it converts with their results. Scroll moves only the origin, which
 * CanvasToWindow subtracts.
 */
#include "controls/ChartScale.h"

#include <algorithm>
#include <cstdio>

namespace controls {

// One view spans stepsPerView grid steps. With width 500 and 10 steps of 50000, a range of 1000000
// gives a canvas 1000 pixels wide and 0.001 pixel per unit. xPlotFactor then squeezes a client
// width of canvas between the margins: (500 - 8 - 24) / 500 = 0.936.
void ChartScale::SetXRange(int minimum, int maximum)
{
    xMin = minimum;
    xMax = maximum;
    const double range = static_cast<double>(maximum) - minimum;
    const double perView = static_cast<double>(stepsPerView) * xGridStep;
    canvasWidth = (range > 0 && perView > 0) ? static_cast<int>(range * width / perView) : 0;
    xScale = range > 0 ? canvasWidth / range : 0;
    xPlotFactor = width > 0 ? static_cast<double>(width - marginRight - marginLeft) / width : 0;
}

void ChartScale::SetYRange(int minimum, int maximum)
{
    yMin = minimum;
    yMax = maximum;
    const double range = static_cast<double>(maximum) - minimum;
    yScale = range > 0 ? height / range : 0;
    // Negative, because canvas y grows upward and window y downward. With height 200 the factor is
    // -0.83, so canvas y 0 lands at 180 and canvas y 200 at 14, the top margin.
    yPlotFactor = height > 0 ? static_cast<double>(marginTop + marginBottom - height) / height : 0;
}

void ChartScale::SetThreshold(int y)
{
    threshold = y;
    ChartPoint c = ValueToCanvas({xMin, y});
    c.x = origin.x;
    thresholdLine = CanvasToWindow(c).y;
}

ChartPoint ChartScale::ValueToCanvas(ChartPoint v) const
{
    return {static_cast<int>((static_cast<double>(v.x) - xMin) * xScale),
            static_cast<int>((static_cast<double>(v.y) - yMin) * yScale)};
}

// Both directions truncate, so a round trip loses detail: at 0.001 pixel per unit from xMin 0,
// value 1999 becomes pixel 1 and comes back as 1000. A zero scale gives the minimum.
ChartPoint ChartScale::CanvasToValue(ChartPoint c) const
{
    return {(xScale != 0 ? static_cast<int>(c.x / xScale) : 0) + xMin,
            (yScale != 0 ? static_cast<int>(c.y / yScale) : 0) + yMin};
}

ChartPoint ChartScale::CanvasToWindow(ChartPoint c, bool* inside) const
{
    // Tested in canvas pixels with both edges included; the returned point is computed even when
    // it is outside.
    if (inside)
        *inside = origin.x <= c.x && c.x <= origin.x + width && origin.y <= c.y && c.y <= origin.y + height;
    return {static_cast<int>((c.x - origin.x) * xPlotFactor + marginLeft),
            static_cast<int>((c.y - origin.y) * yPlotFactor + (height - marginBottom))};
}

ChartPoint ChartScale::WindowToCanvas(ChartPoint w) const
{
    return {(xPlotFactor != 0 ? static_cast<int>((w.x - marginLeft) / xPlotFactor) : 0) + origin.x,
            (yPlotFactor != 0 ? static_cast<int>((w.y + marginBottom - height) / yPlotFactor) : 0) + origin.y};
}

ChartPoint ChartScale::ClampValue(ChartPoint v) const
{
    // std::clamp needs its low bound first, and the range setters store reversed bounds as given.
    return {std::clamp(v.x, std::min(xMin, xMax), std::max(xMin, xMax)),
            std::clamp(v.y, std::min(yMin, yMax), std::max(yMin, yMax))};
}

std::vector<ChartScale::GridLine> ChartScale::VerticalLines() const
{
    std::vector<GridLine> lines;
    if (xGridStep <= 0)
        return lines;
    int counter = 0;
    // The 64-bit counter lets the last step pass xMax without overflowing an int.
    for (long long x = xMin; x <= xMax; x += xGridStep) {
        ChartPoint c = ValueToCanvas({static_cast<int>(x), yMin});
        c.y = origin.y;
        bool inside = false;
        const ChartPoint w = CanvasToWindow(c, &inside);
        if (!inside)
            continue;
        GridLine line;
        line.x = w.x;
        line.labelled = counter == 0;
        if (line.labelled) {
            char text[64];
            std::snprintf(text, sizeof text, "% 4.2f", static_cast<double>(x) / (xLabelDivisor ? xLabelDivisor : 1));
            line.label = text;
        }
        lines.push_back(line);
        // Only visible lines are counted, so the first one in view has a label after any scroll;
        // with an interval of 3, so do the fourth and seventh.
        if (++counter >= xLabelInterval)
            counter = 0;
    }
    return lines;
}

int ChartScale::HorizontalLineEnd(const std::vector<GridLine>& lines) const
{
    bool inside = false;
    ChartPoint c = ValueToCanvas({xMax, yMin});
    c.y = origin.y;
    CanvasToWindow(c, &inside);
    // With xMax in view, the horizontal lines stop at the last vertical line instead of running to
    // the right margin.
    if (!inside || lines.empty())
        return width - marginRight;
    return lines.back().x;
}

std::vector<ChartScale::HorizontalLine> ChartScale::HorizontalLines() const
{
    std::vector<HorizontalLine> lines;
    if (yGridStep <= 0)
        return lines;
    for (long long y = 0; y <= yMax; y += yGridStep) {
        ChartPoint c = ValueToCanvas({xMin, static_cast<int>(y)});
        lines.push_back({CanvasToWindow(c).y, std::to_string(y)});
    }
    return lines;
}

// Window y grows downward, so y <= t is over, and touching the line counts as over. For t = 100,
// (0,150) to (100,50) splits at (50,100). The division is safe from zero there, since the two ends
// lie on different sides.
std::vector<ChartSegment> ChartScale::SplitAtThreshold(ChartPoint a, ChartPoint b) const
{
    const int t = thresholdLine;
    if (a.y > t && b.y > t)
        return {{a, b, false}};
    if (a.y <= t && b.y <= t)
        return {{a, b, true}};
    // Crossing: the end below the line (window y > t) is drawn in the curve colour.
    const int cx = a.x + (t - a.y) * (b.x - a.x) / (b.y - a.y);
    const ChartPoint cross{cx, t};
    if (a.y > t)
        return {{a, cross, false}, {cross, b, true}};
    return {{a, cross, true}, {cross, b, false}};
}

std::vector<ChartSegment> ChartScale::CurveSegments(const std::vector<ChartPoint>& values) const
{
    std::vector<ChartSegment> out;
    if (values.size() < 2)
        return out;
    auto cut = [](ChartPoint p1, ChartPoint p2, int x) {
        // Interpolates y at the plot's edge: from (480,100) to (520,60), x = 492 gives 88. A
        // vertical segment takes the middle y, which avoids dividing by zero.
        int y = p1.x == p2.x ? (p1.y + p2.y) / 2 : p1.y + (x - p1.x) * (p1.y - p2.y) / (p1.x - p2.x);
        return ChartPoint{x, y};
    };
    for (size_t i = 0; i + 1 < values.size(); ++i) {
        bool in1 = false, in2 = false;
        ChartPoint w1 = CanvasToWindow(ValueToCanvas(values[i]), &in1);
        ChartPoint w2 = CanvasToWindow(ValueToCanvas(values[i + 1]), &in2);
        if (!in1 && !in2)
            continue;
        // Points are expected in rising x order: a segment that leaves the view is cut at the
        // right edge, one that enters at the left.
        if (in1 && !in2)
            w2 = cut(w1, w2, width - marginRight);
        else if (!in1 && in2)
            w1 = cut(w1, w2, marginLeft);
        for (const auto& s : SplitAtThreshold(w1, w2))
            out.push_back(s);
    }
    return out;
}

void ChartScale::Zoom(bool widen)
{
    if (widen) {
        const int limit = stepsPerView > 0 ? (xMax - xMin) / stepsPerView : xGridStep;
        // With range 1000000 and 10 steps the limit is 100000, so 50000 doubles once and then
        // stays. The outer max keeps a step already above the limit from shrinking.
        xGridStep = static_cast<int>(std::max<long long>(xGridStep, std::min<long long>(2LL * xGridStep, limit)));
    } else {
        xGridStep = std::max(xGridStep / 2, 1000);
    }
    origin = {0, 0};
    SetXRange(xMin, xMax);
    SetYRange(yMin, yMax);
    SetThreshold(threshold);
}

int ChartScale::Scroll(bool left, int step)
{
    if (step <= 0)
        step = width / 2;
    const int before = origin.x;
    if (left) {
        if (origin.x > 0)
            origin.x = origin.x - step < 0 ? 0 : origin.x - step;
    } else {
        if (origin.x < canvasWidth)
            origin.x = origin.x + step > canvasWidth ? canvasWidth : origin.x + step;
    }
    // The move may be shorter than asked: from 900 on a canvas of 1000, a right step of 250
    // returns 100.
    return origin.x - before;
}

} // namespace controls

