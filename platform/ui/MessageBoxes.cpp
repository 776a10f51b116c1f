#include "platform/ui/MessageBoxes.h"

#include "platform/ui/UiThread.h"

#include <wx/msgdlg.h>

namespace platform::ui {
namespace {

IMessageBoxPresenter*& Presenter()
{
    static IMessageBoxPresenter* presenter = nullptr;
    return presenter;
}

long StyleOf(unsigned flags)
{
    long style = 0;
    switch (flags & 0x0F) {
    case MbOkCancel: style |= wxOK | wxCANCEL; break;
    case MbYesNo: style |= wxYES_NO; break;
    default: style |= wxOK; break;
    }
    switch (flags & 0xF0) {
    case MbIconError: style |= wxICON_ERROR; break;
    case MbIconQuestion: style |= wxICON_QUESTION; break;
    case MbIconWarning: style |= wxICON_WARNING; break;
    case MbIconInformation: style |= wxICON_INFORMATION; break;
    default: break;
    }
    return style;
}

int ResultOf(int wxResult)
{
    switch (wxResult) {
    case wxID_OK: return IdOk;
    case wxID_CANCEL: return IdCancel;
    case wxID_YES: return IdYes;
    case wxID_NO: return IdNo;
    default: return IdCancel;
    }
}

int ShowHere(wxWindow* owner, const wxString& text, const wxString& caption, unsigned flags)
{
    if (IMessageBoxPresenter* p = Presenter())
        return p->Show(owner, text, caption, flags);
    wxMessageDialog box(owner, text, caption, StyleOf(flags));
    return ResultOf(box.ShowModal());
}

} // namespace

void SetMessageBoxPresenter(IMessageBoxPresenter* presenter) { Presenter() = presenter; }

int MessageBox(wxWindow* owner, const wxString& text, const wxString& caption, unsigned flags)
{
    if (IsUiThread())
        return ShowHere(owner, text, caption, flags);
    int result = IdCancel;
    // Texts are copied for the UI thread; the owner pointer is only used there.
    const wxString t = text.Clone(), c = caption.Clone();
    Invoke([&] { result = ShowHere(owner, t, c, flags); });
    return result;
}

void InstallMessageBoxHook()
{
    platform::SetMessageBoxHook([](const MessageBoxRequest& r) {
        return MessageBox(static_cast<wxWindow*>(r.owner), wxString::FromUTF8(r.text), wxString::FromUTF8(r.caption),
                          r.flags);
    });
}

void RemoveMessageBoxHook() { platform::SetMessageBoxHook({}); }

} // namespace platform::ui
