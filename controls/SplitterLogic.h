// The splitter bar's arithmetic as plain functions (no window code).
#pragma once

namespace controls {

struct Rect {
    int left = 0, top = 0, right = 0, bottom = 0;
    int Width() const { return right - left; }
    int Height() const { return bottom - top; }
    bool operator==(const Rect&) const = default;
};

enum SplitterOrientation { SplitterVertical = 1, SplitterHorizontal = 2 };

// Orientation of a bar created over `rect`: vertical when narrower than tall.
int BarOrientation(const Rect& rect);
// The rectangle with its thin side set to 5 pixels.
Rect BarRect(Rect rect, int orientation);
// Centre across the bar (halves truncated).
int BarCentre(const Rect& rect, int orientation);

// minimum = root - before, maximum = root + after (root < 0: the bar's centre).
struct DragLimits {
    int minimum = -1, maximum = -1;
};
DragLimits MakeDragLimits(int before, int after, int root, int centre);
// Clamp into minimum .. maximum; a maximum below the minimum ends at the maximum.
int ClampAcross(int position, const DragLimits& limits);

// The static resize helpers on a rectangle in the parent's client coordinates.
// Width: flag 1 right + delta, flag 2 left - delta. Height: flag 3 bottom + delta, flag 4
// top - delta. Any other flag: unchanged.
Rect ResizeWidthRect(Rect r, int delta, int flag);
Rect ResizeHeightRect(Rect r, int delta, int flag);
Rect ShiftVerticallyRect(Rect r, int delta);
Rect OffsetRect(Rect r, int dx, int dy);   // left by dx, down by dy

} // namespace controls
