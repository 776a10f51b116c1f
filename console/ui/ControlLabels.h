// The start-ups' English texts into their templates' controls (platform/ui/Resources.h),
// in the console's namespace.
#pragma once

#include "platform/ui/Resources.h"

namespace console {

using platform::ui::SetControlLabel;
using platform::ui::SetControlLabels;

} // namespace console
