// The main window's layout: the five panes (log pane, device list, tab control and the two
// splitter bars) after a bar moved and after a maximize or a restore, and the pages in the
// tab control. The relayout scales the panes from the client size the current layout was
// made for (clientWidth, clientHeight). UI thread.
#pragma once

#include <wx/gdicmn.h>

#include "console/ui/MainWindowParts.h"

class wxFrame;

namespace console {

class MainLayout {
public:
    MainLayout(wxFrame& frame, const MainWindowParts& parts) : frame_(frame), parts_(parts) {}

    // Follows the splitter bars' notifications and the client area's size changes.
    void Bind();
    // The client area's size now is the one the layout was made for.
    void RecordClientSize();
    wxSize ClientSize() const { return {clientWidth, clientHeight}; }

    // After the vertical bar moved by `delta` pixels (positive to the right): the log pane
    // widens by it, the right side narrows by it.
    void OnVerticalSplitterMoved(int delta);
    // After the horizontal bar moved by `delta` (positive down): the device list grows by
    // it, the tab control shrinks by it.
    void OnHorizontalSplitterMoved(int delta);
    // The proportional relayout to the client size now. Nothing before a size was
    // recorded: there is nothing to scale from.
    void RelayoutMaximized();
    void RelayoutRestored();
    // The pages take the tab control's page area.
    void PlacePages();

private:
    void Relayout(bool maximized);

    wxFrame& frame_;
    const MainWindowParts& parts_;
    int clientWidth = 0;
    int clientHeight = 0;
};

} // namespace console
