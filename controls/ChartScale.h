// The line chart's scales, grid, clipping, threshold split, zoom and scroll as plain code
// (no window code). Canvas pixels count from the canvas origin, x right and y up; window
// pixels are the chart window's client coordinates.
#pragma once

#include <optional>
#include <string>
#include <vector>

namespace controls {

struct ChartPoint {
    int x = 0, y = 0;
    bool operator==(const ChartPoint&) const = default;
};

struct ChartSegment {
    ChartPoint from, to;
    bool overThreshold = false;
    bool operator==(const ChartSegment&) const = default;
};

class ChartScale {
public:
    int width = 0, height = 0;   // client size
    int marginTop = 14, marginBottom = 20, marginLeft = 24, marginRight = 8;
    int xMin = 0, xMax = 0, yMin = 0, yMax = 0;
    int threshold = 80;
    int thresholdLine = 0;       // window y of the threshold
    int stepsPerView = 10;
    int xGridStep = 50000;
    int yGridStep = 20;
    unsigned xLabelDivisor = 1000000;
    int xLabelInterval = 3;
    int canvasWidth = 0;
    double xScale = 0, yScale = 0;
    double xPlotFactor = 0, yPlotFactor = 0;
    ChartPoint origin;           // canvas pixel at the plot's left and bottom edges

    // A zero-width range gives a zero scale (no division by zero); values then map to 0.
    void SetXRange(int minimum, int maximum);
    void SetYRange(int minimum, int maximum);
    void SetThreshold(int y);

    ChartPoint ValueToCanvas(ChartPoint value) const;
    ChartPoint CanvasToValue(ChartPoint canvas) const;
    ChartPoint CanvasToWindow(ChartPoint canvas, bool* inside = nullptr) const;
    ChartPoint WindowToCanvas(ChartPoint window) const;
    ChartPoint WindowToValue(ChartPoint window) const { return CanvasToValue(WindowToCanvas(window)); }
    ChartPoint ClampValue(ChartPoint value) const;

    struct GridLine {
        int x = 0;               // window x
        bool labelled = false;
        std::string label;       // "% 4.2f" of x / divisor when labelled
    };
    // The vertical grid lines inside the view, in order.
    std::vector<GridLine> VerticalLines() const;
    struct HorizontalLine {
        int y = 0;               // window y
        std::string label;       // decimal value
    };
    std::vector<HorizontalLine> HorizontalLines() const;
    // Right end of the horizontal lines.
    int HorizontalLineEnd(const std::vector<GridLine>& lines) const;

    // The drawn pieces of the curve through `points` (values), clipped at the plot's edges
    // and split at the threshold line.
    std::vector<ChartSegment> CurveSegments(const std::vector<ChartPoint>& values) const;
    // One window segment split at the threshold line (window y above the line is over).
    std::vector<ChartSegment> SplitAtThreshold(ChartPoint a, ChartPoint b) const;

    // Widening doubles the x grid step up to range / steps per view; narrowing halves it,
    // not below 1000. Resets the origin and the ranges.
    void Zoom(bool widen);
    // Moves the origin left or right by step (<= 0: half the width) within 0 .. canvas
    // width; returns the signed distance moved.
    int Scroll(bool left, int step);
};

} // namespace controls
