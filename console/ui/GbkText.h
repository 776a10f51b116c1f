// GBK bytes (engine and device texts) for a console window, and back: the conversion at
// the window boundary (platform/ui/GbkText.h) in the console's namespace.
#pragma once

#include "platform/ui/GbkText.h"

namespace console {

using platform::ui::FromGbk;
using platform::ui::ToGbk;

} // namespace console
