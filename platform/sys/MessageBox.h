// Message boxes for code below the windows. The program installs a hook that shows
// a real box; until then (and in tests without one) the text goes to stderr.
#pragma once

#include <functional>
#include <string>

namespace platform {

// The buttons and icons the program's boxes use: a set of buttons and at most one icon,
// combined by OR (MbYesNo | MbIconInformation). The values are those of the Windows
// message-box flags.
enum MessageBoxFlags : unsigned {
    MbOk = 0x0,
    MbOkCancel = 0x1,
    MbYesNo = 0x4,
    MbIconError = 0x10,
    MbIconQuestion = 0x20,
    MbIconWarning = 0x30,
    MbIconInformation = 0x40,
};

// Results
enum MessageBoxResult : int { IdOk = 1, IdCancel = 2, IdYes = 6, IdNo = 7 };

struct MessageBoxRequest {
    void* owner = nullptr;   // the owning window, or null
    std::string text;        // UTF-8
    std::string caption;     // UTF-8
    unsigned flags = MbOk;
};

using MessageBoxHook = std::function<int(const MessageBoxRequest&)>;

// Installs (or, with an empty function, removes) the hook. Thread safe.
void SetMessageBoxHook(MessageBoxHook hook);

// Shows the box through the hook, or writes it to stderr and returns IdOk. Thread safe;
// the hook decides on which thread the box appears.
int ShowMessageBox(const std::string& text, const std::string& caption, unsigned flags = MbOk,
                   void* owner = nullptr);

} // namespace platform
