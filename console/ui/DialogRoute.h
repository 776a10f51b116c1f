// Where the display calls aimed at one modal dialog go: to the dialog while its modal run
// lasts, and nowhere otherwise. The owner carries out every call made before an opening
// (its display queue) before it opens the route, so a call made while no dialog was open,
// or during an earlier opening, never reaches the dialog of a later one. UI thread only.
#pragma once

namespace console {

template <class Dialog>
class DialogRoute {
public:
    void Open(Dialog* dialog) { dialog_ = dialog; }
    void Close() { dialog_ = nullptr; }
    // The open dialog, or null.
    Dialog* Current() const { return dialog_; }
    // Runs fn on the open dialog; nothing when none is open.
    template <class F>
    void Apply(F&& fn) const
    {
        if (dialog_)
            fn(*dialog_);
    }

private:
    Dialog* dialog_ = nullptr;
};

} // namespace console
