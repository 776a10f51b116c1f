/*
 * Shows message boxes in two ways: MessageBox waits for an answer, while OwnerlessBoxes::Show
 * leaves a modeless box on screen and hands the answer to a callback. Both ask Presenter() first,
 * so an installed presenter replaces the real box on either path. StyleOf and ResultOf translate
 * between the platform's flags and results and those of wxWidgets. A worker's MessageBox call runs
 * on the UI thread through Invoke, and the installed hook leads into the same function.
 */
#include "platform/ui/MessageBoxes.h"

#include "platform/ui/UiThread.h"

#include <utility>

#include <gtk/gtk.h>
#include <wx/artprov.h>
#include <wx/button.h>
#include <wx/dialog.h>
#include <wx/msgdlg.h>
#include <wx/sizer.h>
#include <wx/statbmp.h>
#include <wx/stattext.h>

namespace platform::ui {
namespace {

// Returned by reference so that SetMessageBoxPresenter assigns the same static pointer that the
// showing code reads; null means the real boxes.
IMessageBoxPresenter*& Presenter()
{
    static IMessageBoxPresenter* presenter = nullptr;
    return presenter;
}

// The low four bits select the buttons and the next four the icon. Each group is compared as a
// whole value because MbIconWarning (0x30) contains the bits of both MbIconError and
// MbIconQuestion. For example, 0x34 gives wxYES_NO with wxICON_WARNING.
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

// A box of no owner: the text beside the icon of its flags, the buttons of its flags below.
// It tells `closed` its result once, when a button or the close box ends it, or when it is
// destroyed before (the program ends).
class OwnerlessBox : public wxDialog {
public:
    // closeResult_ is the answer when no button was pressed: IdOk for a box with OK alone,
    // otherwise IdCancel, so a Yes/No box can report IdCancel as well.
    OwnerlessBox(const wxString& text, const wxString& caption, unsigned flags, std::function<void(int)> closed)
        : wxDialog(nullptr, wxID_ANY, caption, wxDefaultPosition, wxDefaultSize, wxDEFAULT_DIALOG_STYLE),
          closed_(std::move(closed)),
          closeResult_((flags & 0x0F) == MbOk ? IdOk : IdCancel)
    {
        auto* row = new wxBoxSizer(wxHORIZONTAL);
        if (const long icon = StyleOf(flags) & wxICON_MASK) {
            const wxBitmap bitmap = wxArtProvider::GetMessageBoxIcon(static_cast<int>(icon));
            if (bitmap.IsOk())
                row->Add(new wxStaticBitmap(this, wxID_ANY, bitmap), 0, wxALIGN_CENTRE_VERTICAL | wxRIGHT, 12);
        }
        row->Add(new wxStaticText(this, wxID_ANY, text), 1, wxALIGN_CENTRE_VERTICAL);
        auto* column = new wxBoxSizer(wxVERTICAL);
        column->Add(row, 1, wxEXPAND | wxALL, 14);
        column->Add(CreateStdDialogButtonSizer(StyleOf(flags) & (wxOK | wxCANCEL | wxYES_NO)), 0,
                    wxEXPAND | wxLEFT | wxRIGHT | wxBOTTOM, 10);
        SetSizerAndFit(column);
        if ((flags & 0x0F) == MbOk)
            SetEscapeId(wxID_OK);
        // The box is modeless, so its buttons must end it here: the dialog's own handling would
        // only hide it, without telling closed_ or destroying the window.
        Bind(wxEVT_BUTTON, [this](wxCommandEvent& e) {
            switch (e.GetId()) {
            case wxID_OK: Finish(IdOk); break;
            case wxID_CANCEL: Finish(IdCancel); break;
            case wxID_YES: Finish(IdYes); break;
            case wxID_NO: Finish(IdNo); break;
            default: e.Skip(); break;
            }
        });
        Bind(wxEVT_CLOSE_WINDOW, [this](wxCloseEvent&) { Finish(closeResult_); });
        // Out of the input grab of the modal dialog that may be running: a window group of
        // its own (the window keeps the group alive).
        if (GtkWidget* widget = GetHandle(); widget && GTK_IS_WINDOW(widget)) {
            GtkWindowGroup* group = gtk_window_group_new();
            gtk_window_group_add_window(group, GTK_WINDOW(widget));
            g_object_unref(group);
        }
        Centre(wxBOTH);
    }
    ~OwnerlessBox() override { Tell(closeResult_); }

    // Destroy defers the deletion of a top-level window, so the event handler that called Finish
    // can still return into the object.
    void Finish(int result)
    {
        Tell(result);
        Hide();
        Destroy();
    }

private:
    void Tell(int result)
    {
        // Emptying closed_ before the call makes the result go out only once, even when the
        // callback leads back here or the destructor calls Tell again.
        if (auto closed = std::exchange(closed_, nullptr))
            closed(result);
    }

    std::function<void(int)> closed_;
    int closeResult_;
};

} // namespace

void OwnerlessBoxes::Show(const wxString& text, const wxString& caption, unsigned flags,
                          std::function<void(int)> closed)
{
    platform::ui::AssertUiThread();
    if (IMessageBoxPresenter* p = Presenter()) {
        const int result = p->Show(nullptr, text, caption, flags);
        if (closed)
            closed(result);
        return;
    }
    // A weak reference turns null when its window is deleted; dropping those here keeps the list
    // from growing with each box shown.
    std::erase_if(boxes_, [](const wxWeakRef<wxWindow>& box) { return !box; });
    auto* box = new OwnerlessBox(text, caption, flags, std::move(closed));
    boxes_.emplace_back(box);
    box->Show();
    box->Raise();
}

void OwnerlessBoxes::CloseAll()
{
    platform::ui::AssertUiThread();
    // Close(true) runs the box's close handler at once, so the callbacks have run before the list
    // is cleared. References already null are skipped by the cast.
    for (auto& ref : boxes_)
        if (auto* box = dynamic_cast<OwnerlessBox*>(ref.get()))
            box->Close(true);
    boxes_.clear();
}

void SetMessageBoxPresenter(IMessageBoxPresenter* presenter) { Presenter() = presenter; }

int MessageBox(wxWindow* owner, const wxString& text, const wxString& caption, unsigned flags)
{
    if (IsUiThread())
        return ShowHere(owner, text, caption, flags);
    int result = IdCancel;
    // Texts are copied for the UI thread; the owner pointer is only used there.
    const wxString t = text.Clone(), c = caption.Clone();
    // Capturing by reference relies on Invoke returning only after the lambda has run.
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
