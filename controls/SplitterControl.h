// CSplitterControl: a thin bar that the user drags to share space between neighbouring
// windows. While the left button is held two track lines follow the mouse within the drag
// limits; on release the bar moves there and its owner (the parent) receives one
// SplitterNotify (code SplitterMoved, signed pixel distance), synchronously, as an
// EVT_SPLITTER_NOTIFY event with the bar's id. UI thread only.
//
// The limits follow the bar: when the owner lays its panes out again and so moves the bar,
// the limits move with the bar's centre.
#pragma once

#include "controls/SplitterLogic.h"

#include <wx/event.h>
#include <wx/window.h>

constexpr int SplitterMoved = 0x401;

struct SplitterNotify {
    wxWindow* bar = nullptr;   // the bar's window
    int id = 0;                // the bar's control id
    int code = SplitterMoved;
    int delta = 0;             // pixels, positive to the right (vertical bar) or down (horizontal)
};

class SplitterNotifyEvent : public wxCommandEvent {
public:
    SplitterNotifyEvent(wxEventType type = wxEVT_NULL, int id = 0) : wxCommandEvent(type, id) {}
    wxEvent* Clone() const override { return new SplitterNotifyEvent(*this); }
    SplitterNotify notify;
};

wxDECLARE_EVENT(EVT_SPLITTER_NOTIFY, SplitterNotifyEvent);

class CSplitterControl : public wxWindow {
public:
    CSplitterControl();
    ~CSplitterControl() override;

    // Creates the bar over `rect` (parent client coordinates): vertical when the rectangle is
    // narrower than tall, its thin side 5 pixels; it cannot move until SetDragRange.
    bool CreateBar(long style, const wxRect& rect, wxWindow* parent, int id);

    // minimum = root - before, maximum = root + after; a negative root is the bar's centre.
    void SetDragRange(int before, int after, int root = -1);
    void SetDragLimits(int minimum, int maximum);
    int GetMinimum() const { return limits_.minimum; }
    int GetMaximum() const { return limits_.maximum; }

    int SetBarType(int orientation);
    int GetBarType() const { return orientation_; }

    // Moves the bar so that its centre line lies at x (vertical) or y (horizontal).
    void MoveBarTo(int x, int y);

    bool IsDragging() const { return dragging_; }
    // Track position across the bar, in the parent's client coordinates.
    int GetTrackPosition() const;

    // Shows (or with show false hides) the track lines at the given parent-client position.
    virtual void DrawTrackLine(int x, int y, bool show = true);

    static void ResizeWidth(wxWindow* window, int delta, int flag);
    static void ResizeHeight(wxWindow* window, int delta, int flag);
    static void ShiftVertically(wxWindow* window, int delta);
    static void OffsetWindow(wxWindow* window, int dx, int dy);

protected:
    void DoSetSize(int x, int y, int width, int height, int sizeFlags) override;

private:
    void OnPaint(wxPaintEvent& event);
    void OnLeftDown(wxMouseEvent& event);
    void OnLeftUp(wxMouseEvent& event);
    void OnMotion(wxMouseEvent& event);
    void OnCaptureLost(wxMouseCaptureLostEvent& event);
    void FollowLayout();
    int Centre() const;
    void EndDrag(bool notify);

    bool dragging_ = false;
    bool movingItself_ = false;
    int orientation_ = controls::SplitterHorizontal;
    int track_ = 0;    // across the bar, parent client coordinates
    int start_ = 0;
    int lastCentre_ = 0;
    controls::DragLimits limits_;
    wxWindow* lines_[2] = {nullptr, nullptr};
};
