// CSpectrumAnalyzer: a scrolling line chart of integer (x, y) points over a grid with
// labelled axes, on a canvas wider than the window; segments above a threshold are drawn in
// a second colour. CPicShowDlg: a dialog holding one chart. UI thread only.
#pragma once

#include "controls/ChartScale.h"

#include <memory>
#include <vector>

#include <wx/bitmap.h>
#include <wx/dialog.h>
#include <wx/window.h>

class CSpectrumAnalyzer : public wxWindow {
public:
    CSpectrumAnalyzer();
    ~CSpectrumAnalyzer() override;

    bool CreateChart(const wxRect& rect, wxWindow* parent, int id, int xMin, int xMax, int yMin, int yMax);
    void DestroyChart();

    void SetXRange(int minimum, int maximum);
    void SetYRange(int minimum, int maximum);
    void SetThreshold(int y);
    // Stores the point clamped into the ranges; returns its position.
    size_t AddPoint(int x, int y);
    void ClearPoints();
    // The stored point, or (-1, -1) for no position.
    controls::ChartPoint GetPointAt(size_t position) const;
    size_t GetPointCount() const { return points_.size(); }

    void DrawGrid();
    void DrawCurve();
    void ClearCanvas();
    void DrawLabel(int x, int y, const wxString& text);
    void Zoom(bool widen);
    void Scroll(bool left, int step);

    // Where a Ctrl+click and the mouse positions go: `message` is the event type of a
    // wxCommandEvent posted to `target`, with the value point in GetInt() (x) and
    // GetExtraLong() (y).
    void SetClickTarget(wxEvtHandler* target, wxEventType message);
    void SetMoveTarget(wxEvtHandler* target, wxEventType message);
    void PostToTarget(int which, controls::ChartPoint value);

    const controls::ChartScale& Scale() const { return scale_; }
    const wxBitmap& Canvas() const { return canvas_; }

private:
    void OnPaint(wxPaintEvent& event);
    void OnLeftDown(wxMouseEvent& event);
    void OnMotion(wxMouseEvent& event);
    void OnScroll(wxScrollWinEvent& event);
    void ResetScrollBar();

    controls::ChartScale scale_;
    std::vector<controls::ChartPoint> points_;
    wxBitmap canvas_;
    int scrollPosition_ = 0;
    int lineStep_ = 10;
    wxEvtHandler* clickTarget_ = nullptr;
    wxEventType clickMessage_ = wxEVT_NULL;
    wxEvtHandler* moveTarget_ = nullptr;
    wxEventType moveMessage_ = wxEVT_NULL;
};

// The dialog of template 161 (514 x 246 dialog units; ids in ChartDialogIds.h) with OK,
// Cancel and the chart's frame.
class CPicShowDlg : public wxDialog {
public:
    explicit CPicShowDlg(wxWindow* parent);
    CSpectrumAnalyzer& Chart() { return chart_; }
    bool Accepted() const { return accepted_; }
    wxRect ChartFrame() const { return frame_; }

private:
    void OnOK(wxCommandEvent& event);
    bool accepted_ = false;
    wxRect frame_;
    CSpectrumAnalyzer chart_;   // its window is created by CreateChart, over ChartFrame()
};
