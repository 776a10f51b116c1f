/*
 * Computes the bar's shape, centre and drag limits and the rectangles of moved or resized panes;
 * the functions share no state and return their results by value.
 */
#include "controls/SplitterLogic.h"

#include <algorithm>

namespace controls {

int BarOrientation(const Rect& rect) { return rect.Width() < rect.Height() ? SplitterVertical : SplitterHorizontal; }

Rect BarRect(Rect rect, int orientation)
{
    if (orientation == SplitterVertical)
        rect.right = rect.left + 5;
    else
        rect.bottom = rect.top + 5;
    return rect;
}

int BarCentre(const Rect& rect, int orientation)
{
    // A vertical bar from 100 to 105 gives 100 + 5 / 2 = 102.
    return orientation == SplitterVertical ? rect.left + rect.Width() / 2 : rect.top + rect.Height() / 2;
}

DragLimits MakeDragLimits(int before, int after, int root, int centre)
{
    if (root < 0)
        root = centre;
    return {root - before, root + after};
}

int ClampAcross(int position, const DragLimits& limits)
{
    // The maximum is applied last, so with limits 300 to 100 every position gives 100; std::clamp
    // would be undefined there.
    return std::min(std::max(position, limits.minimum), limits.maximum);
}

Rect ResizeWidthRect(Rect r, int delta, int flag)
{
    if (flag == 1)
        r.right += delta;
    else if (flag == 2)
        r.left -= delta;
    return r;
}

Rect ResizeHeightRect(Rect r, int delta, int flag)
{
    if (flag == 3)
        r.bottom += delta;
    else if (flag == 4)
        r.top -= delta;
    return r;
}

Rect ShiftVerticallyRect(Rect r, int delta)
{
    r.top += delta;
    r.bottom += delta;
    return r;
}

Rect OffsetRect(Rect r, int dx, int dy)
{
    // A positive dx moves to the left: left 100 with dx 10 becomes 90.
    r.left -= dx;
    r.right -= dx;
    r.top += dy;
    r.bottom += dy;
    return r;
}

} // namespace controls
