// The console's language helpers: those of every window of the program (platform/ui/Tr.h)
// in the console's namespace.
#pragma once

#include "platform/ui/Tr.h"

namespace console {

using platform::ui::Chinese;
using platform::ui::Tr;

} // namespace console
