/*
 * Prepares the UI thread and the message-box hook before building the main window, shows that
 * window even when its start-up returns false, and undoes both in reverse order at exit.
 */
#include "console/ui/VeltrimApp.h"

#include "console/ui/VeltrimDlg.h"
#include "platform/ui/MessageBoxes.h"
#include "platform/ui/UiThread.h"

namespace console {

bool CVeltrimApp::OnInit()
{
    platform::ui::InitUiThread();
    platform::ui::InstallMessageBoxHook();
    auto* window = new CVeltrimDlg();
    SetTopWindow(window);
    window->OnInitDialog();
    window->Show(true);
    return true;
}

int CVeltrimApp::OnExit()
{
    platform::ui::RemoveMessageBoxHook();
    platform::ui::ShutdownUiThread();
    return wxApp::OnExit();
}

} // namespace console
