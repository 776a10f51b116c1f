/*
 * Keeps the main window's panes in place when a splitter bar is dragged or the client area changes
 * size. Bind routes both events: a bar's move shifts the neighbouring panes by its delta, while a
 * size change goes through Relayout, which scales some edges and recomputes others. Scaling starts
 * from the recorded client size, so RecordClientSize must run once the first layout stands; until
 * then Relayout does nothing. Relayout then records the new size itself as the base for the next
 * one.
 */
#include "console/ui/MainLayout.h"

#include <wx/frame.h>
#include <wx/notebook.h>
#include <wx/panel.h>
#include <wx/richtext/richtextctrl.h>

#include "controls/ReportCtrl.h"
#include "controls/SplitterControl.h"
#include "controls/TrueColorToolBar.h"
#include "platform/ui/UiThread.h"

namespace console {
namespace {

// A child's rectangle by its edges, in its parent's client coordinates.
struct Edges {
    // The right and bottom edges are exclusive: a pane at x 10 that is 100 wide has right 110.
    int left, top, right, bottom;
};
Edges EdgesOf(const wxWindow* w)
{
    const wxRect r = w->GetRect();
    return {r.x, r.y, r.x + r.width, r.y + r.height};
}
void MoveTo(wxWindow* w, const Edges& e)
{
    w->SetSize(e.left, e.top, e.right - e.left, e.bottom - e.top);
}
int Scaled(int value, float factor)
{
    // The cast drops the fraction, so 201 scaled by 1.5 gives 301.
    return static_cast<int>(static_cast<float>(value) * factor);
}

} // namespace

void MainLayout::Bind()
{
    platform::ui::AssertUiThread();
    parts_.client->Bind(EVT_SPLITTER_NOTIFY, [this](SplitterNotifyEvent& e) {
        if (e.notify.code == SplitterMoved) {
            if (parts_.verticalBar && e.notify.id == parts_.verticalBar->GetId())
                OnVerticalSplitterMoved(e.notify.delta);
            else if (parts_.horizontalBar && e.notify.id == parts_.horizontalBar->GetId())
                OnHorizontalSplitterMoved(e.notify.delta);
        }
        e.Skip();
    });
    parts_.client->Bind(wxEVT_SIZE, [this](wxSizeEvent& e) {
        e.Skip();
        const wxSize size = e.GetSize();
        // Ignores an empty area, as a minimized window can report, and a size the layout already
        // fits. Accepting zero would leave nothing to scale from later.
        if (size.x <= 0 || size.y <= 0 || (size.x == clientWidth && size.y == clientHeight))
            return;
        if (frame_.IsMaximized())
            RelayoutMaximized();
        else
            RelayoutRestored();
    });
}

void MainLayout::RecordClientSize()
{
    platform::ui::AssertUiThread();
    const wxSize size = parts_.client->GetClientSize();
    clientWidth = size.x;
    clientHeight = size.y;
}

void MainLayout::OnVerticalSplitterMoved(int delta)
{
    platform::ui::AssertUiThread();
    CSplitterControl::ResizeWidth(parts_.LogPane, delta, 1);
    CSplitterControl::ResizeWidth(parts_.deviceList, -delta, 2);
    CSplitterControl::ResizeWidth(parts_.pageTab, -delta, 2);
    // The horizontal bar narrows and widens with the device list and the tab control, so it gets
    // the same negated delta.
    if (parts_.horizontalBar)
        CSplitterControl::ResizeWidth(parts_.horizontalBar, -delta, 2);
    frame_.Refresh();
    // Refresh only marks the window for repainting; Update paints it at once, so the panes keep up
    // with the drag.
    frame_.Update();
    PlacePages();
}

void MainLayout::OnHorizontalSplitterMoved(int delta)
{
    platform::ui::AssertUiThread();
    CSplitterControl::ResizeHeight(parts_.deviceList, delta, 3);
    CSplitterControl::ResizeHeight(parts_.pageTab, -delta, 4);
    frame_.Refresh();
    frame_.Update();
    PlacePages();
}

void MainLayout::RelayoutMaximized()
{
    platform::ui::AssertUiThread();
    Relayout(true);
}

void MainLayout::RelayoutRestored()
{
    platform::ui::AssertUiThread();
    Relayout(false);
}

// Left edges stay put while the right edges of the device list and tab control scale with the
// width: from 1000 to 1200, a right edge at 900 moves to 1080. The horizontal split is not scaled
// but returns to the middle, so a position the operator dragged it to is lost on a size change.
void MainLayout::Relayout(bool maximized)
{
    const wxSize size = parts_.client->GetClientSize();
    const int W = size.x, H = size.y;
    if (clientWidth <= 0 || clientHeight <= 0 || W <= 0 || H <= 0)
        return;
    const float sx = static_cast<float>(W) / static_cast<float>(clientWidth);
    const float sy = static_cast<float>(H) / static_cast<float>(clientHeight);
    // With H 600 the half is 300: the device list ends at 293, the bar covers 298 to 303 and the
    // tab control starts at 305.
    const int half = H / 2;
    const int tabBottom = maximized ? 15 : 13, barRight = maximized ? 18 : 14, barBottom = maximized ? 15 : 12;

    Edges e = EdgesOf(parts_.LogPane);
    MoveTo(parts_.LogPane, {e.left, e.top, e.right, Scaled(e.bottom, sy)});
    e = EdgesOf(parts_.deviceList);
    MoveTo(parts_.deviceList, {e.left, e.top, Scaled(e.right, sx), half - 7});
    e = EdgesOf(parts_.pageTab);
    MoveTo(parts_.pageTab, {e.left, half + 5, Scaled(e.right, sx), H - tabBottom});
    if (parts_.horizontalBar) {
        e = EdgesOf(parts_.horizontalBar);
        MoveTo(parts_.horizontalBar, {e.left, half - 2, W - barRight, half + 3});
    }
    if (parts_.verticalBar) {
        e = EdgesOf(parts_.verticalBar);
        MoveTo(parts_.verticalBar, {e.left, e.top, e.right, H - barBottom});
    }
    // The tool bar spans the full width at its own preferred height, so it is not scaled.
    if (parts_.toolBar)
        parts_.toolBar->SetSize(0, 0, W, parts_.toolBar->GetBestSize().y);
    PlacePages();
    // Recorded after the panes have moved, since the factors above need the old size. Leaving it
    // out would apply the whole change again at the next relayout, to edges that were already
    // scaled.
    clientWidth = W;
    clientHeight = H;
}

void MainLayout::PlacePages()
{
    platform::ui::AssertUiThread();
    // The tab control sizes its pages to its page area; each page lays out its own list
    // or content edit when its size changes.
    if (parts_.pageTab)
        parts_.pageTab->Refresh();
}

} // namespace console
