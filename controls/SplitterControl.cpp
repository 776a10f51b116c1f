/*
 * Lets the user drag a thin bar between panes and tells the parent how far it went. A press
 * captures the mouse and shows two track lines, motion moves only those lines within limits_, and
 * the release moves the bar itself and then sends EVT_SPLITTER_NOTIFY. The bar does not resize the
 * panes during a drag; the parent does that in its handler, for which the resize and shift helpers
 * at the end can serve. Positions and limits are in the parent's client coordinates.
 */
#include "controls/SplitterControl.h"

#include "platform/ui/UiThreadCheck.h"

#include <wx/dcclient.h>
#include <wx/settings.h>

wxDEFINE_EVENT(EVT_SPLITTER_NOTIFY, SplitterNotifyEvent);

namespace {

// The right and bottom edges lie one past the last pixel: x 10 with width 5 gives left 10 and
// right 15.
controls::Rect ToRect(const wxRect& r) { return {r.x, r.y, r.x + r.width, r.y + r.height}; }
wxRect ToWx(const controls::Rect& r) { return wxRect(r.left, r.top, r.Width(), r.Height()); }

} // namespace

CSplitterControl::CSplitterControl() = default;

// The track lines are children of the parent, not of the bar, so they would outlive the bar if it
// did not destroy them here. A parent that is being deleted removes its children itself.
CSplitterControl::~CSplitterControl()
{
    for (wxWindow*& line : lines_)
        if (line && !line->IsBeingDeleted() && GetParent() && !GetParent()->IsBeingDeleted())
            line->Destroy();
}

bool CSplitterControl::CreateBar(long style, const wxRect& rect, wxWindow* parent, int id)
{
    platform::ui::AssertUiThread();
    const controls::Rect given = ToRect(rect);
    orientation_ = controls::BarOrientation(given);
    const controls::Rect bar = controls::BarRect(given, orientation_);
    // Any border style of the caller is dropped because OnPaint draws the edges. The full repaint
    // on resize is needed for the same reason: the old right and bottom edges would otherwise stay
    // visible inside an enlarged bar.
    if (!wxWindow::Create(parent, id, wxPoint(bar.left, bar.top), wxSize(bar.Width(), bar.Height()),
                          (style & ~wxBORDER_MASK) | wxBORDER_NONE | wxFULL_REPAINT_ON_RESIZE))
        return false;
    SetCursor(wxCursor(orientation_ == controls::SplitterVertical ? wxCURSOR_SIZEWE : wxCURSOR_SIZENS));
    SetBackgroundStyle(wxBG_STYLE_PAINT);
    Bind(wxEVT_PAINT, &CSplitterControl::OnPaint, this);
    Bind(wxEVT_LEFT_DOWN, &CSplitterControl::OnLeftDown, this);
    Bind(wxEVT_LEFT_UP, &CSplitterControl::OnLeftUp, this);
    Bind(wxEVT_MOTION, &CSplitterControl::OnMotion, this);
    Bind(wxEVT_MOUSE_CAPTURE_LOST, &CSplitterControl::OnCaptureLost, this);
    lastCentre_ = Centre();
    SetDragRange(0, 0, -1);
    return true;
}

int CSplitterControl::Centre() const { return controls::BarCentre(ToRect(GetRect()), orientation_); }

void CSplitterControl::SetDragRange(int before, int after, int root)
{
    platform::ui::AssertUiThread();
    // The limits are worked out from the bar's present centre, so the bar must be in place before
    // this call.
    limits_ = controls::MakeDragLimits(before, after, root, Centre());
    lastCentre_ = Centre();
}

void CSplitterControl::SetDragLimits(int minimum, int maximum)
{
    platform::ui::AssertUiThread();
    limits_ = {minimum, maximum};
    lastCentre_ = Centre();
}

int CSplitterControl::SetBarType(int orientation)
{
    platform::ui::AssertUiThread();
    const int previous = orientation_;
    orientation_ = orientation;
    return previous;
}

// The owner laid the panes out again and moved the bar: the limits move with it.
void CSplitterControl::FollowLayout()
{
    // When the owner moves the centre from 200 to 250, limits of 100 to 300 become 150 to 350. A
    // layout that puts the bar where it already is changes nothing.
    const int centre = Centre();
    if (!movingItself_ && centre != lastCentre_) {
        limits_.minimum += centre - lastCentre_;
        limits_.maximum += centre - lastCentre_;
    }
    lastCentre_ = centre;
}

void CSplitterControl::DoSetSize(int x, int y, int width, int height, int sizeFlags)
{
    wxWindow::DoSetSize(x, y, width, height, sizeFlags);
    if (GetParent())
        FollowLayout();
}

void CSplitterControl::MoveBarTo(int x, int y)
{
    platform::ui::AssertUiThread();
    if (!GetParent())
        return;
    wxRect r = GetRect();
    if (orientation_ == controls::SplitterVertical)
        r.x = x - r.width / 2;
    else
        r.y = y - r.height / 2;
    // Makes FollowLayout leave the limits alone during this move; without the flag each drag would
    // shift the allowed range along with the bar.
    movingItself_ = true;
    SetSize(r);
    movingItself_ = false;
    lastCentre_ = Centre();
    Refresh();
}

int CSplitterControl::GetTrackPosition() const { return track_; }

// Uses x for a vertical bar and y otherwise, so callers pass the same position for both. The lines
// lie one pixel to either side of it: 200 gives 199 and 201. They are made on first use and then
// only hidden and shown.
void CSplitterControl::DrawTrackLine(int x, int y, bool show)
{
    platform::ui::AssertUiThread();
    wxWindow* parent = GetParent();
    if (!parent)
        return;
    const wxRect bar = GetRect();
    for (int i = 0; i < 2; ++i) {
        if (!lines_[i]) {
            lines_[i] = new wxWindow(parent, wxID_ANY, wxDefaultPosition, wxSize(1, 1), wxBORDER_NONE);
            lines_[i]->SetBackgroundColour(wxColour(200, 200, 200));
            lines_[i]->Hide();
        }
        if (!show) {
            lines_[i]->Hide();
            continue;
        }
        const int offset = i == 0 ? -1 : 1;
        if (orientation_ == controls::SplitterVertical)
            lines_[i]->SetSize(x + offset, bar.y, 1, bar.height);
        else
            lines_[i]->SetSize(bar.x, y + offset, bar.width, 1);
        lines_[i]->Show();
        // The panes are siblings of the lines and could cover them.
        lines_[i]->Raise();
    }
}

void CSplitterControl::OnLeftDown(wxMouseEvent& event)
{
    event.Skip();
    if (!GetParent())
        return;
    dragging_ = true;
    // With the capture, motion and release still arrive here after the pointer has left the thin
    // bar.
    if (!HasCapture())
        CaptureMouse();
    track_ = start_ = Centre();
    DrawTrackLine(track_, track_);
}

void CSplitterControl::OnMotion(wxMouseEvent& event)
{
    event.Skip();
    if (!dragging_ || !GetParent())
        return;
    // The bar stays put while dragging, so its own coordinates are converted to the parent's, in
    // which the limits are kept: 30 in a bar at 200 becomes 230.
    const wxPoint inParent = GetParent()->ScreenToClient(ClientToScreen(event.GetPosition()));
    const int across = orientation_ == controls::SplitterVertical ? inParent.x : inParent.y;
    track_ = controls::ClampAcross(across, limits_);
    DrawTrackLine(track_, track_);
}

void CSplitterControl::EndDrag(bool notify)
{
    DrawTrackLine(track_, track_, false);
    dragging_ = false;
    wxWindow* owner = GetParent();
    if (!notify || !owner)
        return;
    // The bar moves before the event goes out, so the handler already sees its new place. A drag
    // from 200 to 230 reports a delta of 30, and a click without motion still reports 0.
    MoveBarTo(track_, track_);
    SplitterNotifyEvent ev(EVT_SPLITTER_NOTIFY, GetId());
    ev.SetEventObject(this);
    ev.notify.bar = this;
    ev.notify.id = GetId();
    ev.notify.code = SplitterMoved;
    ev.notify.delta = track_ - start_;
    owner->GetEventHandler()->ProcessEvent(ev);
}

void CSplitterControl::OnLeftUp(wxMouseEvent& event)
{
    event.Skip();
    // Read before the release, so a capture loss reported during ReleaseMouse cannot swallow the
    // move.
    const bool wasDragging = dragging_;
    if (HasCapture())
        ReleaseMouse();
    if (wasDragging)
        EndDrag(true);
}

void CSplitterControl::OnCaptureLost(wxMouseCaptureLostEvent&)
{
    // The drag was taken away (another window grabbed the mouse): it ends without moving.
    if (dragging_)
        EndDrag(false);
}

void CSplitterControl::OnPaint(wxPaintEvent&)
{
    wxPaintDC dc(this);
    const wxSize s = GetClientSize();
    dc.SetPen(wxPen(wxSystemSettings::GetColour(wxSYS_COLOUR_BTNHIGHLIGHT)));
    // DrawLine leaves out its end point, so the highlight stops short of the right column and
    // bottom row, which the shadow lines fill.
    dc.DrawLine(0, 0, s.x - 1, 0);
    dc.DrawLine(0, 0, 0, s.y - 1);
    dc.SetPen(wxPen(wxSystemSettings::GetColour(wxSYS_COLOUR_BTNSHADOW)));
    dc.DrawLine(0, s.y - 1, s.x, s.y - 1);
    dc.DrawLine(s.x - 1, 0, s.x - 1, s.y);
    dc.SetPen(wxPen(wxColour(200, 200, 200)));
    dc.SetBrush(wxBrush(wxColour(200, 220, 220)));
    if (s.x > 2 && s.y > 2)
        dc.DrawRectangle(1, 1, s.x - 2, s.y - 2);
}

namespace {

void MoveTo(wxWindow* window, const controls::Rect& r)
{
    window->SetSize(ToWx(r));
    window->Refresh();
}

} // namespace

// Like the three helpers below, it works on the given window and touches no state of the bar. A
// null window or one without a parent is ignored.
void CSplitterControl::ResizeWidth(wxWindow* window, int delta, int flag)
{
    platform::ui::AssertUiThread();
    if (window && window->GetParent())
        MoveTo(window, controls::ResizeWidthRect(ToRect(window->GetRect()), delta, flag));
}

void CSplitterControl::ResizeHeight(wxWindow* window, int delta, int flag)
{
    platform::ui::AssertUiThread();
    if (window && window->GetParent())
        MoveTo(window, controls::ResizeHeightRect(ToRect(window->GetRect()), delta, flag));
}

void CSplitterControl::ShiftVertically(wxWindow* window, int delta)
{
    platform::ui::AssertUiThread();
    if (window && window->GetParent())
        MoveTo(window, controls::ShiftVerticallyRect(ToRect(window->GetRect()), delta));
}

void CSplitterControl::OffsetWindow(wxWindow* window, int dx, int dy)
{
    platform::ui::AssertUiThread();
    if (window && window->GetParent())
        MoveTo(window, controls::OffsetRect(ToRect(window->GetRect()), dx, dy));
}
