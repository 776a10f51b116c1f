/*
 * Draws the chart into an off-screen bitmap and paints by copying that bitmap to the window.
 * Points are kept as values and scale_ turns them into canvas pixels, so a zoom or scroll changes
 * scale_, and the grid and curve are then drawn again on a cleared canvas. Adding points or
 * setting ranges draws nothing by itself; the caller follows up with the drawing calls.
 * CreateChart has to come first, because the drawing functions return at once while there is no
 * bitmap.
 */
#include "controls/SpectrumAnalyzer.h"

#include "controls/ChartDialogIds.h"
#include "platform/ui/Resources.h"
#include "platform/ui/UiThreadCheck.h"

#include <wx/button.h>
#include <wx/dcclient.h>
#include <wx/dcmemory.h>
#include <wx/statbox.h>

namespace {

const wxColour Background(0, 0, 0);
const wxColour GridColour(0, 130, 66);
const wxColour LabelColour(255, 255, 0);
const wxColour CurveColour(0, 255, 0);
const wxColour OverColour(255, 0, 0);

wxFont LabelFont() { return wxFont(wxFontInfo(wxSize(0, 14)).FaceName("Arial")); }

} // namespace

CSpectrumAnalyzer::CSpectrumAnalyzer() = default;

CSpectrumAnalyzer::~CSpectrumAnalyzer() = default;

// Works once per object: with a parent already set it returns false and leaves the chart as it
// was. The client size is read after the window exists, so border and scroll bar are already taken
// off, and canvas and ranges are set before DrawGrid needs them.
bool CSpectrumAnalyzer::CreateChart(const wxRect& rect, wxWindow* parent, int id, int xMin, int xMax, int yMin, int yMax)
{
    platform::ui::AssertUiThread();
    if (GetParent() || !wxWindow::Create(parent, id, rect.GetPosition(), rect.GetSize(), wxBORDER_SUNKEN | wxHSCROLL))
        return false;
    SetBackgroundStyle(wxBG_STYLE_PAINT);
    Bind(wxEVT_PAINT, &CSpectrumAnalyzer::OnPaint, this);
    Bind(wxEVT_LEFT_DOWN, &CSpectrumAnalyzer::OnLeftDown, this);
    Bind(wxEVT_MOTION, &CSpectrumAnalyzer::OnMotion, this);
    Bind(wxEVT_SCROLLWIN_LINEUP, &CSpectrumAnalyzer::OnScroll, this);
    Bind(wxEVT_SCROLLWIN_LINEDOWN, &CSpectrumAnalyzer::OnScroll, this);
    Bind(wxEVT_SCROLLWIN_PAGEUP, &CSpectrumAnalyzer::OnScroll, this);
    Bind(wxEVT_SCROLLWIN_PAGEDOWN, &CSpectrumAnalyzer::OnScroll, this);
    Bind(wxEVT_SCROLLWIN_THUMBTRACK, &CSpectrumAnalyzer::OnScroll, this);
    Bind(wxEVT_SCROLLWIN_THUMBRELEASE, &CSpectrumAnalyzer::OnScroll, this);

    const wxSize client = GetClientSize();
    scale_.width = client.x;
    scale_.height = client.y;
    scale_.origin = {0, 0};
    // A bitmap of zero width or height is not valid, so an empty client area still gets one pixel
    // each way.
    canvas_ = wxBitmap(std::max(client.x, 1), std::max(client.y, 1), 24);
    ClearCanvas();
    SetXRange(xMin, xMax);
    SetYRange(yMin, yMax);
    SetThreshold(scale_.threshold);
    DrawGrid();
    scrollPosition_ = 0;
    ResetScrollBar();
    return true;
}

// The parent stays set, so a later CreateChart returns false; points and canvas are kept.
void CSpectrumAnalyzer::DestroyChart()
{
    platform::ui::AssertUiThread();
    // The chart object belongs to its owner (the chart dialog holds it as a member), so
    // the window goes away from the screen while the object stays for its owner to end.
    Hide();
}

void CSpectrumAnalyzer::ResetScrollBar()
{
    scrollPosition_ = 0;
    // The thumb is 200 wide and the highest position is range minus thumb, so positions run from 0
    // to canvasWidth: a width of 1000 gives a range of 1200 and a last position of 1000.
    SetScrollbar(wxHORIZONTAL, 0, 200, std::max(scale_.canvasWidth, 0) + 200);
}

void CSpectrumAnalyzer::SetXRange(int minimum, int maximum) { scale_.SetXRange(minimum, maximum); }
void CSpectrumAnalyzer::SetYRange(int minimum, int maximum) { scale_.SetYRange(minimum, maximum); }
void CSpectrumAnalyzer::SetThreshold(int y) { scale_.SetThreshold(y); }

// Clamps on entry only: points already stored keep their values when the ranges change later.
size_t CSpectrumAnalyzer::AddPoint(int x, int y)
{
    points_.push_back(scale_.ClampValue({x, y}));
    return points_.size() - 1;
}

void CSpectrumAnalyzer::ClearPoints() { points_.clear(); }

controls::ChartPoint CSpectrumAnalyzer::GetPointAt(size_t position) const
{
    return position < points_.size() ? points_[position] : controls::ChartPoint{-1, -1};
}

void CSpectrumAnalyzer::ClearCanvas()
{
    platform::ui::AssertUiThread();
    if (!canvas_.IsOk())
        return;
    wxMemoryDC dc(canvas_);
    dc.SetBackground(wxBrush(Background));
    dc.Clear();
    // A bitmap can be selected into only one DC at a time, so it is released before a paint draws
    // it.
    dc.SelectObject(wxNullBitmap);
    Refresh(false);
}

void CSpectrumAnalyzer::DrawGrid()
{
    platform::ui::AssertUiThread();
    if (!canvas_.IsOk())
        return;
    wxMemoryDC dc(canvas_);
    dc.SetPen(wxPen(GridColour));
    dc.SetFont(LabelFont());
    dc.SetTextForeground(LabelColour);
    dc.SetBackgroundMode(wxTRANSPARENT);
    const auto& s = scale_;
    const auto lines = s.VerticalLines();
    for (const auto& line : lines) {
        if (line.labelled)
            dc.DrawText(wxString::FromUTF8(line.label), line.x, s.height - s.marginBottom + 2);
        dc.DrawLine(line.x, s.marginTop, line.x, s.height - s.marginBottom + (line.labelled ? 4 : 2));
    }
    const int end = s.HorizontalLineEnd(lines);
    for (const auto& line : s.HorizontalLines()) {
        // The font is 14 pixels high, so starting 6 pixels above the line roughly centres the
        // label on it.
        dc.DrawText(wxString::FromUTF8(line.label), 2, line.y - 6);
        dc.DrawLine(s.marginLeft - 2, line.y, end, line.y);
    }
    dc.SelectObject(wxNullBitmap);
    Refresh(false);
}

void CSpectrumAnalyzer::DrawCurve()
{
    platform::ui::AssertUiThread();
    if (!canvas_.IsOk() || points_.size() < 2)
        return;
    wxMemoryDC dc(canvas_);
    const wxPen curve(CurveColour, 1), over(OverColour, 1);
    for (const auto& seg : scale_.CurveSegments(points_)) {
        dc.SetPen(seg.overThreshold ? over : curve);
        dc.DrawLine(seg.from.x, seg.from.y, seg.to.x, seg.to.y);
    }
    dc.SelectObject(wxNullBitmap);
    Refresh(false);
}

// Takes canvas pixels, not chart values. The text is not remembered, so the next ClearCanvas, also
// the one in Zoom or Scroll, wipes it.
void CSpectrumAnalyzer::DrawLabel(int x, int y, const wxString& text)
{
    platform::ui::AssertUiThread();
    if (!canvas_.IsOk())
        return;
    wxMemoryDC dc(canvas_);
    dc.SetFont(LabelFont());
    dc.SetTextForeground(LabelColour);
    dc.SetBackgroundMode(wxTRANSPARENT);
    dc.DrawText(text, x, y);
    dc.SelectObject(wxNullBitmap);
    Refresh(false);
}

void CSpectrumAnalyzer::Zoom(bool widen)
{
    platform::ui::AssertUiThread();
    scale_.Zoom(widen);
    ClearCanvas();
    DrawGrid();
    DrawCurve();
    ResetScrollBar();
}

void CSpectrumAnalyzer::Scroll(bool left, int step)
{
    platform::ui::AssertUiThread();
    ClearCanvas();
    const int moved = scale_.Scroll(left, step);
    DrawGrid();
    DrawCurve();
    // Adds the distance the scale reports, not the requested step, so the thumb still matches the
    // chart when the two differ.
    scrollPosition_ += moved;
    SetScrollPos(wxHORIZONTAL, scrollPosition_);
}

void CSpectrumAnalyzer::SetClickTarget(wxEvtHandler* target, wxEventType message)
{
    clickTarget_ = target;
    clickMessage_ = message;
}

void CSpectrumAnalyzer::SetMoveTarget(wxEvtHandler* target, wxEventType message)
{
    moveTarget_ = target;
    moveMessage_ = message;
}

// A which of 1 picks the click target, any other number the move target. The event is handled
// later from the target's queue, and wxQueueEvent takes ownership of it.
void CSpectrumAnalyzer::PostToTarget(int which, controls::ChartPoint value)
{
    wxEvtHandler* target = which == 1 ? clickTarget_ : moveTarget_;
    const wxEventType message = which == 1 ? clickMessage_ : moveMessage_;
    if (!target || message == wxEVT_NULL)
        return;
    auto* event = new wxCommandEvent(message, GetId());
    event->SetInt(value.x);
    event->SetExtraLong(value.y);
    event->SetEventObject(this);
    wxQueueEvent(target, event);
}

void CSpectrumAnalyzer::OnPaint(wxPaintEvent&)
{
    // Created even without a canvas: on Windows a paint handler that makes no paint DC leaves the
    // area invalid and is called again and again.
    wxPaintDC dc(this);
    if (canvas_.IsOk())
        dc.DrawBitmap(canvas_, 0, 0);
}

void CSpectrumAnalyzer::OnLeftDown(wxMouseEvent& event)
{
    if (event.ControlDown())
        PostToTarget(1, scale_.WindowToValue({event.GetX(), event.GetY()}));
    event.Skip();
}

void CSpectrumAnalyzer::OnMotion(wxMouseEvent& event)
{
    const auto value = scale_.WindowToValue({event.GetX(), event.GetY()});
    // Only x is checked: with an x range of 0 to 100 a position at x 120 is dropped, while y is
    // passed on whatever it is.
    if (value.x >= scale_.xMin && value.x <= scale_.xMax)
        PostToTarget(2, value);
    event.Skip();
}

void CSpectrumAnalyzer::OnScroll(wxScrollWinEvent& event)
{
    const wxEventType t = event.GetEventType();
    if (t == wxEVT_SCROLLWIN_LINEUP)
        Scroll(true, lineStep_);
    else if (t == wxEVT_SCROLLWIN_LINEDOWN)
        Scroll(false, lineStep_);
    else if (t == wxEVT_SCROLLWIN_PAGEUP)
        Scroll(true, lineStep_ * 5);
    else if (t == wxEVT_SCROLLWIN_PAGEDOWN)
        Scroll(false, lineStep_ * 5);
    else
        SetScrollPos(wxHORIZONTAL, scrollPosition_);   // the thumb does not move the chart
}

CPicShowDlg::CPicShowDlg(wxWindow* parent)
{
    // Template 161: OK and Cancel at the top, a frame for the chart below them.
    platform::ui::LoadDialogTemplate(*this, parent, controls::ids::chartdialog::kTemplate);
    if (wxWindow* box = platform::ui::FindControl(this, controls::ids::chartdialog::IdChartFrame))
        frame_ = box->GetRect();
    Bind(wxEVT_BUTTON, &CPicShowDlg::OnOK, this, wxID_OK);
}

// The event is not skipped, so the default OK handling, which would close the dialog, does not
// run.
void CPicShowDlg::OnOK(wxCommandEvent&)
{
    // Noted; the dialog stays open (Cancel closes it).
    accepted_ = true;
}
